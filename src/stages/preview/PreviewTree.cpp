#include "stages/preview/PreviewTree.h"

#include "job/Globals_Files.h"
#include "tree/NodeIcon.h"

#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <bitset>
#include <cmath>
#include <vector>

namespace PreviewTree {

namespace {

// The MIME glob patterns other than a plain "*.ext" (ext without '.', '*', '?' or '['), lowercased and sorted by
// the check each needs. A name that none of them can match takes its type from its last extension alone.
// Built once per process; only read afterwards, from any stage thread.
class OtherNamePatterns {
public:
    OtherNamePatterns()
    {
        QStringList wildcards;
        const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
        for (const QMimeType& type : types) {
            for (const QString& pattern : type.globPatterns()) {
                const QString p = pattern.toLower();
                const qsizetype stars = p.count(QLatin1Char('*'));
                const bool special = p.contains(QLatin1Char('?')) || p.contains(QLatin1Char('['));
                if (!special && stars == 1 && p.startsWith(QLatin1Char('*'))) {
                    const QString suffix = p.mid(1);
                    const qsizetype dot = suffix.lastIndexOf(QLatin1Char('.'));
                    if (dot == 0)
                        continue; // plain "*.ext": its answer goes with the extension
                    if (dot < 0)
                        m_bareSuffixes.append(suffix); // "*~"
                    else
                        m_suffixesByExtension[suffix.mid(dot + 1)].append(suffix); // "*.tar.gz" under "gz"
                } else if (!special && stars == 1 && p.endsWith(QLatin1Char('*'))) {
                    m_prefixes.append(p.chopped(1)); // "readme*"
                } else if (!special && stars == 0) {
                    m_literals.insert(p); // "makefile"
                } else {
                    wildcards.append(pattern); // "*.[1-9]", as written: a pattern may mind the case
                }
            }
        }
        m_bareSuffixes.removeDuplicates();
        m_prefixes.removeDuplicates();
        wildcards.removeDuplicates();
        for (const QString& p : std::as_const(wildcards))
            m_wildcards.push_back(Wildcard(p));
    }

    // True when one of the patterns could match the name (letter case ignored, which only widens the test).
    bool mayMatch(const QString& name) const
    {
        const QString lower = name.toLower();
        if (m_literals.contains(lower))
            return true;
        for (const QString& prefix : m_prefixes)
            if (lower.startsWith(prefix))
                return true;
        for (const QString& suffix : m_bareSuffixes)
            if (lower.endsWith(suffix))
                return true;
        const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) {
            const auto found = m_suffixesByExtension.constFind(lower.mid(dot + 1));
            if (found != m_suffixesByExtension.constEnd())
                for (const QString& suffix : *found)
                    if (lower.endsWith(suffix))
                        return true;
        }
        for (const Wildcard& wildcard : m_wildcards)
            if (wildcard.mayMatch(name, lower))
                return true;
        return false;
    }

private:
    QSet<QString> m_literals;
    QStringList m_prefixes;
    QStringList m_bareSuffixes;
    QHash<QString, QStringList> m_suffixesByExtension;

    // A pattern with '?', '[' or several '*', tested by its expression only when two cheap necessary conditions
    // hold: the name holds the pattern's longest literal run and ends in a character its last token allows.
    class Wildcard {
    public:
        explicit Wildcard(const QString& pattern)
            : m_expression(QRegularExpression::wildcardToRegularExpression(pattern),
                           QRegularExpression::CaseInsensitiveOption)
        {
            m_expression.optimize(); // compiled here, once: later matches only read it
            if (pattern.contains(QLatin1Char('\\')))
                return; // an escape: no conditions, the expression decides
            QString run;
            QString longest;
            enum { Literal, Any, Class } last = Any;
            std::bitset<128> classChars;
            bool simpleClass = false;
            for (qsizetype i = 0; i < pattern.size(); ++i) {
                const QChar c = pattern.at(i);
                if (c == QLatin1Char('*') || c == QLatin1Char('?')) {
                    run.clear();
                    last = Any;
                } else if (c == QLatin1Char('[')) {
                    const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 1);
                    if (close < 0)
                        return; // not a plain class: no conditions
                    classChars.reset();
                    simpleClass = parseClass(QStringView(pattern).mid(i + 1, close - i - 1), classChars);
                    run.clear();
                    last = Class;
                    i = close;
                } else {
                    run += c;
                    if (run.size() > longest.size())
                        longest = run;
                    last = Literal;
                }
            }
            // Compared with the lowercased name, lowercased the same way.
            m_literal = longest.toLower();
            if (last == Literal) {
                m_lastKind = LastIs::Char;
                m_lastChar = QString(pattern.back()).toLower().back();
            } else if (last == Class && simpleClass) {
                m_lastKind = LastIs::InClass;
                m_lastClass = classChars;
            }
        }

        bool mayMatch(const QString& name, const QString& lower) const
        {
            if (!m_literal.isEmpty() && !lower.contains(m_literal))
                return false;
            if (m_lastKind != LastIs::Any) {
                if (lower.isEmpty())
                    return false;
                const QChar end = lower.back();
                if (m_lastKind == LastIs::Char && end != m_lastChar)
                    return false;
                if (m_lastKind == LastIs::InClass && (end.unicode() >= 128 || !m_lastClass.test(end.unicode())))
                    return false;
            }
            return m_expression.match(lower).hasMatch() || (lower != name && m_expression.match(name).hasMatch());
        }

    private:
        // A class of ASCII letters, digits and ranges of them, lowercased; false for anything else.
        static bool parseClass(QStringView content, std::bitset<128>& chars)
        {
            if (content.isEmpty() || content.front() == QLatin1Char('!') || content.front() == QLatin1Char('^'))
                return false;
            auto plain = [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); };
            for (qsizetype i = 0; i < content.size(); ++i) {
                const QChar from = content.at(i);
                if (!plain(from))
                    return false;
                QChar to = from;
                if (i + 2 < content.size() && content.at(i + 1) == QLatin1Char('-')) {
                    to = content.at(i + 2);
                    if (!plain(to) || to < from)
                        return false;
                    i += 2;
                }
                for (char16_t u = from.unicode(); u <= to.unicode(); ++u)
                    chars.set(QChar(u).toLower().unicode());
            }
            return true;
        }

        enum class LastIs { Any, Char, InClass };
        QRegularExpression m_expression;
        QString m_literal; // lowercased, as the pattern is
        LastIs m_lastKind = LastIs::Any;
        QChar m_lastChar;
        std::bitset<128> m_lastClass;
    };
    std::vector<Wildcard> m_wildcards;
};

const OtherNamePatterns& otherNamePatterns()
{
    static const OtherNamePatterns patterns;
    return patterns;
}

} // namespace

QString MimeKeys::forFileName(const QString& name)
{
    if (otherNamePatterns().mayMatch(name))
        return NodeIcon::keyForFileName(name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        if (m_noDot.isNull())
            m_noDot = NodeIcon::keyForFileName(name);
        return m_noDot;
    }
    const QString extension = name.mid(dot + 1); // as written: a pattern may mind the case
    auto known = m_byExtension.constFind(extension);
    if (known == m_byExtension.constEnd())
        known = m_byExtension.insert(extension, NodeIcon::keyForFileName(name));
    return *known;
}

KTTreeNodeAttribs itemAttribs(bool invisible, bool alias)
{
    KTTreeNodeAttribs a;
    a.TextColor = QColor::fromRgb(invisible ? kInvisibleText : kNewText);
    a.TextItalic = alias;
    return a;
}

KTTreeNodeAttribs existingAttribs(bool invisible, bool alias)
{
    KTTreeNodeAttribs a;
    a.TextColor = QColor::fromRgb(invisible ? kExistingInvisibleText : kExistingText);
    a.TextItalic = alias;
    return a;
}

KTTreeNodeAttribs existingFolderAttribs()
{
    return existingAttribs(false, false);
}

QString iconKeyForItem(const QLWorkItemClass& item, MimeKeys* mime)
{
    const QString name = item.SourceFI.name();
    if (item.Alias)
        return NodeIcon::linkKey();
    if (item.Bundle || FolderItem::isPackageName(name))
        return NodeIcon::packageKey();
    return mime ? mime->forFileName(name) : NodeIcon::keyForFileName(name);
}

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
    const qint64 bytes = text.toLongLong(&whole);
    return whole ? double(bytes) : text.toDouble();
}

// ---- Builder ----

Builder::Builder(QString normalFolder, std::function<void()> yield)
    : m_normalFolder(std::move(normalFolder)), m_yield(std::move(yield))
{
    for (int invisible = 0; invisible < 2; ++invisible) {
        for (int alias = 0; alias < 2; ++alias) {
            m_itemAttribs[invisible][alias] = itemAttribs(invisible, alias);
            m_existingAttribs[invisible][alias] = existingAttribs(invisible, alias);
        }
    }
    if (!m_yield)
        m_yield = [] {};
}

KTTreeNode* Builder::createRoot(const FolderItem& destination)
{
    m_root = KTTreeNode::create();
    m_root->Value(0, destination.name());
    return m_root.get();
}

KTTreeNode* Builder::folderOnPath(KTTreeNode* node, const QString& name, const KTTreeNodeAttribs& attribs)
{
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
    if (folder.isNull() || !folder.isFolder())
        return;

    // A folder met on the walk; it gets its node only once a leaf is found below it.
    struct Folder {
        QString name;
        int parent = -1;
        KTTreeNode* node = nullptr;
    };
    std::vector<Folder> folders{{QString(), -1, m_root.get()}};
    struct Pending {
        FolderItem::Entry entry;
        int folder;
    };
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
        if (entry.info.isFolder() && !entry.isPackage()) {
            folders.push_back({entry.name(), pending.folder, nullptr});
            pushEntries(entry.item(), int(folders.size()) - 1);
        } else {
            KTTreeNode* parent = nodeOf(pending.folder);
            const QString name = entry.name();
            const KTTreeNodeRef leaf = parent->AddChild(m_existingAttribs[!entry.visible()][entry.info.isAlias()]);
            leaf->Value(0, name);
            const double size = entry.isPackage() ? Globals::GetFileLength_InByte_RoundedTo4K(entry.item())
                                                  : double(entry.info.sizeOnDisk());
            leaf->Value(1, sizeText(size));
            leaf->Attribs->NodePicture = iconKeyForEntry(entry, &m_mime);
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
    const KTTreeNodeAttribs folderAttribs;
    for (const QString& name : item.DestinationRelPath) {
        node = folderOnPath(node, name, folderAttribs);
        m_yield();
    }
    if (KTTreeNode* met = node->findChild(item.DestinationName)) {
        // The item gets no node; the entry it would meet shows the duplicate mark.
        met->Attribs->TextBackground = QColor::fromRgb(kDuplicateBackground);
        met->Attribs->UseCustomBackground = true;
        m_yield();
        return;
    }
    const KTTreeNodeRef child = node->AddChild(m_itemAttribs[item.Invisible][item.Alias]);
    child->Value(0, item.DestinationName);
    child->Value(1, sizeText(item.ByteSize));
    child->Attribs->NodePicture = iconKeyForItem(item, &m_mime);
    if (isCustomIconName(item.SourceFI.name()))
        node->Attribs->NodePicture = iconKeyForFolderName(item.SourceFI.parent().name());
    m_yield();
}

void Builder::finish()
{
    m_root->Attribs->NodePicture = m_normalFolder;
    m_root->Sort(0, true, true);
    CalculateSize(m_root.get(), m_yield);
}

// ---- Rows ----

QList<QStringList> describe(const KTTreeNode* root)
{
    QList<QStringList> rows;
    if (!root)
        return rows;
    auto colour = [](const QColor& c) {
        return QStringLiteral("%1").arg(c.rgb() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
    };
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
        for (int i = node->ChildCount() - 1; i >= 0; --i)
            stack.emplace_back(node->Child(i).get(), depth + 1);
    }
    return rows;
}

// ---- Sizes ----

void CalculateSize(KTTreeNode* node, const std::function<void()>& yield)
{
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
        Frame& top = stack.back();
        if (top.next < top.node->ChildCount()) {
            KTTreeNode* child = top.node->Child(top.next).get();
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
