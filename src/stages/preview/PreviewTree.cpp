/*
 * Builds the preview tree: the destination as it will look once the job is done, with the size
 * column held as text. A Builder needs createRoot first, since every later call works below
 * m_root. It then takes the existing content (addExistingContent) and each job item (placeItem),
 * and calls finish last. finish sorts the tree and fills in folder totals with CalculateSize,
 * which only fills nodes whose size is still empty. Icon keys come from names and kinds, through a
 * MimeKeys cache owned by the builder, and m_yield runs after each unit of work. describe flattens
 * any tree into text rows.
 */
#include "stages/preview/PreviewTree.h"

#include "job/Globals_Files.h"
#include "stages/preview/MimePatterns.h"
#include "tree/NodeIcon.h"

#include <cmath>
#include <vector>

namespace PreviewTree {

// Answers from the cache only for names whose icon depends on nothing but their extension: names a
// wider pattern may match are always sent to NodeIcon, and all names without an extension share
// one answer.
QString MimeKeys::forFileName(const QString& name)
{
    if (MimePatterns::otherPatternMayMatch(name))
        return NodeIcon::keyForFileName(name);
    // A dot that begins the name starts no extension (".pdf" is an invisible file, not a PDF): such a name goes
    // with the names without one, as the MIME database takes it.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // lastIndexOf gives -1 when there is no dot and 0 for a leading dot; both reuse the key
    // computed for the first such name. A name ending in a dot ("a.", dot 1) is cached under the
    // empty extension.
    if (dot <= 0) {
        if (m_noDot.isNull())
            m_noDot = NodeIcon::keyForFileName(name);
        return m_noDot;
    }
    const QString extension = name.mid(dot + 1); // as written: a pattern may mind the case
    // The first name with a given extension asks NodeIcon and stores its answer, and later names
    // reuse it. "x.PDF" and "x.pdf" are separate entries.
    auto known = m_byExtension.constFind(extension);
    if (known == m_byExtension.constEnd())
        known = m_byExtension.insert(extension, NodeIcon::keyForFileName(name));
    return *known;
}

// New items: the colour tells whether the item is invisible, and italics mark an alias.
KTTreeNodeAttribs itemAttribs(bool invisible, bool alias)
{
    KTTreeNodeAttribs a;
    a.TextColor = invisible ? kInvisibleText : kNewText;
    a.TextItalic = alias;
    return a;
}

// Entries already in the destination, coloured apart from new items by the same two flags.
KTTreeNodeAttribs existingAttribs(bool invisible, bool alias)
{
    KTTreeNodeAttribs a;
    a.TextColor = invisible ? kExistingInvisibleText : kExistingText;
    a.TextItalic = alias;
    return a;
}

KTTreeNodeAttribs existingFolderAttribs()
{
    return existingAttribs(false, false);
}

// Order decides: an alias shows the link icon even when it points to a package, and only then do
// Bundle or a package name give the package icon.
QString iconKeyForItem(const QLWorkItemClass& item, MimeKeys* mime)
{
    const QString name = item.SourceFI.name();
    if (item.Alias)
        return NodeIcon::linkKey();
    if (item.Bundle || FolderItem::isPackageName(name))
        return NodeIcon::packageKey();
    return mime ? mime->forFileName(name) : NodeIcon::keyForFileName(name);
}

// Folders never reach the MIME lookup; a package is a folder shown with the package icon.
QString iconKeyForEntry(const FolderItem::Entry& entry, MimeKeys* mime)
{
    if (entry.info.isAlias())
        return NodeIcon::linkKey();
    if (entry.info.isFolder())
        return entry.isPackage() ? NodeIcon::packageKey() : NodeIcon::folderKey();
    return mime ? mime->forFileName(entry.name()) : NodeIcon::keyForFileName(entry.name());
}

QString iconKeyForFolderName(const QString& name)
{
    return FolderItem::isPackageName(name) ? NodeIcon::packageKey() : NodeIcon::folderKey();
}

bool isCustomIconName(const QString& name)
{
    // Only the exact name with the trailing carriage return matches: a plain "Icon" does not.
    return name == QLatin1String("Icon\r");
}

QString sizeText(double bytes)
{
    // Sizes are whole numbers of bytes: the integer conversion is exact and far cheaper than the double one.
    if (bytes == std::floor(bytes) && std::fabs(bytes) < 9007199254740992.0)
        return QString::number(qint64(bytes));
    return QString::number(bytes, 'f', 0);
}

double sizeValue(const QString& text)
{
    bool whole = false;
    // Integer text such as "4096" reads back exactly. Anything else, including text too large for
    // qint64, is read as a double, and text that is no number at all gives 0.
    const qint64 bytes = text.toLongLong(&whole);
    return whole ? double(bytes) : text.toDouble();
}

// ---- Builder ----

Builder::Builder(QString normalFolder, std::function<void()> yield)
    : m_normalFolder(std::move(normalFolder)), m_yield(std::move(yield))
{
    // The four flag combinations are built once; placing a node then only indexes the tables with
    // its two bools as 0 or 1.
    for (int invisible = 0; invisible < 2; ++invisible) {
        for (int alias = 0; alias < 2; ++alias) {
            m_itemAttribs[invisible][alias] = itemAttribs(invisible, alias);
            m_existingAttribs[invisible][alias] = existingAttribs(invisible, alias);
        }
    }
    // An empty function is replaced by a no-op, so the builder calls m_yield without checking it.
    if (!m_yield)
        m_yield = [] {};
}

KTTreeNode* Builder::createRoot(const FolderItem& destination)
{
    // Replaces any earlier root; the picture is set only in finish.
    m_root = KTTreeNode::create();
    m_root->Value(0, destination.name());
    return m_root.get();
}

KTTreeNode* Builder::folderOnPath(KTTreeNode* node, const QString& name, const KTTreeNodeAttribs& attribs)
{
    // An existing child of that name is reused, so items and existing entries in one folder share
    // one node. A new folder always gets the normal-folder picture, which a custom icon file may
    // override later.
    if (KTTreeNode* found = node->findChild(name))
        return found;
    const KTTreeNodeRef child = node->AddChild(attribs);
    child->Value(0, name);
    child->Attribs->NodePicture = m_normalFolder;
    return child.get();
}

void Builder::addExistingContent(const FolderItem& destination)
{
    // A destination given through a link is taken as its target, once; everything below is read with
    // lstat only, so a link inside (even to a folder above) stays a leaf and the walk cannot grow.
    const FolderItem folder = destination.resolve();
    // A destination that cannot be resolved, or is not a folder, adds nothing.
    if (folder.isNull() || !folder.isFolder())
        return;

    // A folder met on the walk; it gets its node only once a leaf is found below it.
    struct Folder {
        QString name;
        int parent = -1;
        KTTreeNode* node = nullptr;
    };
    // Index 0 is the destination itself and maps to the root, which always has a node. Every other
    // folder records its parent's index, so the chain up from any folder ends there.
    std::vector<Folder> folders{{QString(), -1, m_root.get()}};
    struct Pending {
        FolderItem::Entry entry;
        int folder;
    };
    // Entries waiting to be visited, each with the index of its folder. The stack is taken from
    // the back, so the walk is depth first.
    std::vector<Pending> stack;

    auto pushEntries = [&](const FolderItem& listed, int folderIndex) {
        const QList<FolderItem::Entry> entries = listed.listChildren();
        stack.reserve(stack.size() + size_t(entries.size()));
        for (const auto& entry : entries) {
            stack.push_back({entry, folderIndex});
            m_yield();
        }
    };
    const KTTreeNodeAttribs folderAttribs = existingFolderAttribs();
    // Walks up to the nearest folder that has a node, then creates the missing ones top down. For
    // a file in a/b/c with no nodes yet, missing is [c, b, a], and a, b, c are created in that
    // order. A folder with nothing but empty folders below it never gets a node.
    auto nodeOf = [&](int index) {
        // The chain of folders still without a node, created top down.
        std::vector<int> missing;
        for (int i = index; !folders[size_t(i)].node; i = folders[size_t(i)].parent)
            missing.push_back(i);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            Folder& f = folders[size_t(*it)];
            f.node = folderOnPath(folders[size_t(f.parent)].node, f.name, folderAttribs);
            m_yield();
        }
        return folders[size_t(index)].node;
    };

    pushEntries(folder, 0);
    while (!stack.empty()) {
        const Pending pending = std::move(stack.back());
        stack.pop_back();
        const FolderItem::Entry& entry = pending.entry;
        // Packages are not descended into: they fall to the leaf branch and show as one entry.
        if (entry.info.isFolder() && !entry.isPackage()) {
            folders.push_back({entry.name(), pending.folder, nullptr});
            pushEntries(entry.item(), int(folders.size()) - 1);
        } else {
            KTTreeNode* parent = nodeOf(pending.folder);
            const QString name = entry.name();
            const KTTreeNodeRef leaf = parent->AddChild(m_existingAttribs[!entry.visible()][entry.info.isAlias()]);
            leaf->Value(0, name);
            // A package is sized from its whole content, rounded to 4K, because sizeOnDisk is not
            // used for it.
            const double size = entry.isPackage() ? Globals::GetFileLength_InByte_RoundedTo4K(entry.item())
                                                  : double(entry.info.sizeOnDisk());
            leaf->Value(1, sizeText(size));
            leaf->Attribs->NodePicture = iconKeyForEntry(entry, &m_mime);
            // The folder holding the custom icon file takes the package or folder icon by that
            // folder's own name; for index 0 this is the resolved destination's name.
            if (isCustomIconName(name))
                parent->Attribs->NodePicture =
                    iconKeyForFolderName(pending.folder == 0 ? folder.name() : folders[size_t(pending.folder)].name);
        }
        m_yield();
    }
}

void Builder::placeItem(const QLWorkItemClass& item)
{
    KTTreeNode* node = m_root.get();
    // Default attributes only apply to path folders created here; folders that are already present
    // keep their colours.
    const KTTreeNodeAttribs folderAttribs;
    for (const QString& name : item.DestinationRelPath) {
        node = folderOnPath(node, name, folderAttribs);
        m_yield();
    }
    // A clash with an existing entry or with an earlier item leaves one node, marked with the
    // duplicate background.
    if (KTTreeNode* met = node->findChild(item.DestinationName)) {
        // The item gets no node; the entry it would meet shows the duplicate mark.
        met->Attribs->TextBackground = kDuplicateBackground;
        met->Attribs->UseCustomBackground = true;
        m_yield();
        return;
    }
    const KTTreeNodeRef child = node->AddChild(m_itemAttribs[item.Invisible][item.Alias]);
    child->Value(0, item.DestinationName);
    child->Value(1, sizeText(item.ByteSize));
    child->Attribs->NodePicture = iconKeyForItem(item, &m_mime);
    // Here the folder's kind is judged by the source parent's name, not by the destination path.
    if (isCustomIconName(item.SourceFI.name()))
        node->Attribs->NodePicture = iconKeyForFolderName(item.SourceFI.parent().name());
    m_yield();
}

void Builder::finish()
{
    m_root->Attribs->NodePicture = m_normalFolder;
    // Sorting before CalculateSize is independent of it, but CalculateSize must come after every
    // item is placed: a folder that already has a total is never visited again.
    m_root->Sort(0, true, true);
    CalculateSize(m_root.get(), m_yield);
}

// ---- Rows ----

QList<QStringList> describe(const KTTreeNode* root)
{
    QList<QStringList> rows;
    if (!root)
        return rows;
    // Keeps the low 24 bits as six upper-case hex digits, e.g. 0x1C00C0 gives "1C00C0".
    auto colour = [](quint32 c) { return QStringLiteral("%1").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper(); };
    std::vector<std::pair<const KTTreeNode*, int>> stack{{root, 0}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        QString styles;
        QString background = QStringLiteral("-");
        QString text = QStringLiteral("000000");
        if (node->Attribs) {
            const KTTreeNodeAttribs& a = *node->Attribs;
            if (a.TextBold)
                styles += QLatin1Char('b');
            if (a.TextItalic)
                styles += QLatin1Char('i');
            if (a.TextUnderline)
                styles += QLatin1Char('u');
            text = colour(a.TextColor);
            if (a.UseCustomBackground)
                background = colour(a.TextBackground);
        }
        if (styles.isEmpty())
            styles = QStringLiteral("-");
        rows.append({QString::number(depth), node->Value(0), node->Value(1), text, styles, background});
        // Children are pushed last first so they pop in their own order, giving a preorder that
        // matches the tree.
        for (int i = node->ChildCount() - 1; i >= 0; --i)
            stack.emplace_back(node->Child(i).get(), depth + 1);
    }
    return rows;
}

// ---- Sizes ----

void CalculateSize(KTTreeNode* node, const std::function<void()>& yield)
{
    // A null node, or a node whose size is already set, is left as it is.
    if (!node || !node->Value(1).isEmpty())
        return;
    // Depth first without recursion: a folder's total is known once all its children are.
    struct Frame {
        KTTreeNode* node;
        int next;
        double total;
    };
    std::vector<Frame> stack{{node, 0, 0.0}};
    while (!stack.empty()) {
        // top is taken anew on each pass because push_back may move the frames; the code continues
        // right after pushing, so it never uses top after a push.
        Frame& top = stack.back();
        if (top.next < top.node->ChildCount()) {
            KTTreeNode* child = top.node->Child(top.next).get();
            // An empty size column marks a folder whose total is needed first. Null children are
            // skipped but still advance next.
            if (child && child->Value(1).isEmpty()) {
                stack.push_back({child, 0, 0.0});
                continue;
            }
            if (child)
                top.total += sizeValue(child->Value(1));
            ++top.next;
            if (yield)
                yield();
            continue;
        }
        // The parent adds the value read back from the written text. For children of 100 and 4096
        // the folder shows "4196", and its parent adds 4196.
        const QString total = sizeText(top.total);
        top.node->Value(1, total);
        stack.pop_back();
        if (!stack.empty()) {
            stack.back().total += sizeValue(total);
            ++stack.back().next;
            if (yield)
                yield();
        }
    }
}

} // namespace PreviewTree
