#include "stages/listbuilder/Mr_ListBuilderClass.h"

#include "job/Globals_Files.h"
#include "job/NRVGlobals_Text.h"
#include "job/SortNumericalKT_Module.h"
#include "platform/ErrorCodes.h"
#include "platform/PathBytes.h"
#include "platform/Text.h"

#include <algorithm>
#include <sys/stat.h>

namespace {
const QString kStackOverFlow = QStringLiteral("StackOverFlow. Directory Hierarchy is too deep.");
const QString kDSStore = QStringLiteral(".DS_Store");
const QString kIconFile = QStringLiteral("Icon\r");
} // namespace

bool Mr_ListBuilderClass::Part3_SourceListBuild()
{
    QString caption;
    if (WUC->Type() == JobType::kSplit)
        caption = Caption("Part3_SourceListBuild_Split_Caption");
    else if (WUC->uNameBehave == NameMode::kOff)
        caption = Caption("Part3_SourceListBuild_Unsplit_Caption");
    else
        caption = Caption("Part3_SourceListBuild_Unsplit_NB_Caption");

    const int total = lb_SourceItems_Total;
    if (cancelled(raise([&] { return m_owner && m_owner->Part3_SourceListBuild_Started(caption, total); })))
        return false;
    if (cancelled(raise([&] { return m_owner && m_owner->Part3_SourceListBuild_ProgressUpdate(0, total); })))
        return false;

    // Every item the count found, and then some where links are walked: the list grows once, not step by step.
    WUC->QLWorkItemsReserve(WUC->QLWorkItems.size() + total);
    Walk walk = Walk::Ok;
    if (WUC->Type() == JobType::kSplit) {
        walk = walkSource(WUC->sSourceFolder, QString());
    } else {
        const QList<FolderItem> sources = WUC->uSourceFolder;
        for (const FolderItem& source : sources) {
            walk = LB_CreateTag(source);
            if (walk != Walk::Ok)
                break;
            checkpoint();
        }
    }
    m_walkEntries = QList<FolderItem::WalkEntry>();
    if (walk == Walk::Failed)
        return false; // the walk has reported its failure once
    if (walk == Walk::Cancelled)
        return Failed(kUserCancelled());

    if (cancelled(raise([&] { return m_owner && m_owner->Part3_SourceListBuild_Finished(); })))
        return false;
    return true;
}

Mr_ListBuilderClass::Walk Mr_ListBuilderClass::walkSource(const FolderItem& sourceFolder, const QString& tag)
{
    // The chain starts with the source folder's parents, so that a link to any of them is a loop.
    m_walkChain.clear();
    m_walkDepth = 0;
    if (sourceFolder.isNull())
        return Walk::Ok;
    QByteArray up = sourceFolder.pathBytes();
    struct stat st;
    FolderId last{0, 0};
    for (int guard = 0; guard < 4096; ++guard) {
        up += "/..";
        if (::stat(up.constData(), &st) != 0)
            break;
        const FolderId id{quint64(st.st_dev), quint64(st.st_ino)};
        if (id == last)
            break; // the top of the file system is its own parent
        m_walkChain.push_back(id);
        last = id;
    }
    return LB_GetFIInfo(sourceFolder, sourceFolder.info(), QStringList(), false, sourceFolder, tag);
}

bool Mr_ListBuilderClass::enterFolder(const FileInfo& info)
{
    const FolderId id{info.device, info.inode};
    const bool loops = std::find(m_walkChain.begin(), m_walkChain.end(), id) != m_walkChain.end();
    if (loops || m_walkDepth > kMaxFolderLevels) {
        Failed(kStackOverFlow);
        return false;
    }
    m_walkChain.push_back(id);
    ++m_walkDepth;
    return true;
}

void Mr_ListBuilderClass::leaveFolder()
{
    m_walkChain.pop_back();
    --m_walkDepth;
}

Mr_ListBuilderClass::Walk Mr_ListBuilderClass::LB_GetFIInfo(const FolderItem& folder, const FileInfo& folderInfo,
                                                            const QStringList& relPath, bool inResolvedAlias,
                                                            const FolderItem& root, const QString& tag)
{
    if (!enterFolder(folderInfo))
        return Walk::Failed;
    // The copy stage acts only in the folders seen here.
    WUC->SourceFolderIds.insert(folder.pathBytes(), {folderInfo.device, folderInfo.inode});
    struct Leave {
        Mr_ListBuilderClass* self;
        ~Leave() { self->leaveFolder(); }
    } leave{this};

    // Each child is read once: its lstat comes with the listing, a link's target is resolved here.
    QList<FolderItem::UnreadEntry> unreadable;
    QList<FolderItem::WalkEntry>& entries = m_walkEntries; // free again before the walk goes deeper
    folder.listForWalk(entries, unreadable);
    reportUnreadableListing(folder, entries.isEmpty(), unreadable);
    std::vector<Child> children;
    children.reserve(size_t(entries.size()));
    for (FolderItem::WalkEntry& entry : entries) {
        Child child;
        if (entry.info.isAlias()) {
            // A link that leads nowhere (its target missing, a loop, a folder on the way that cannot be searched)
            // stays a child under its own name: the alias rule decides what becomes of it.
            child.target = entry.item().resolve(&child.targetInfo);
            if (child.target.isNull() || !child.targetInfo.exists())
                child.target = FolderItem();
        }
        child.sortName = child.target.isNull() ? entry.name() : child.target.name();
        child.entry = std::move(entry);
        children.push_back(std::move(child));
        checkpoint();
    }
    entries.clear();
    // Natural order of the names (a link under its target's name); equal keys in the order of the entries' own
    // name bytes.
    std::vector<int> order(children.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&children](int a, int b) {
        const Child& first = children[size_t(a)];
        const Child& second = children[size_t(b)];
        const int byKey = SortNumericalKT_Module::CompareNumerical(first.sortName, second.sortName);
        if (byKey != 0)
            return byKey < 0;
        return first.entry.nameBytes() < second.entry.nameBytes();
    });

    const int total = lb_SourceItems_Total;
    for (const int index : order) {
        const Child& child = children[size_t(index)];
        ++lb_SourceItems_Build;
        const int done = lb_SourceItems_Build;
        if (raise([&] { return m_owner && m_owner->Part3_SourceListBuild_ProgressUpdate(done, total); }))
            return Walk::Cancelled;

        const FolderItem::WalkEntry& entry = child.entry;
        if (entry.info.isAlias()) {
            const Walk walk = applyAliasRule(child, relPath, root, tag);
            if (walk != Walk::Ok)
                return walk;
            checkpoint();
            continue;
        }
        const bool visible = FolderItem::isVisibleName(child.sortName);
        if (!visible && !admitInvisible(child)) {
            checkpoint();
            continue;
        }
        if (entry.info.isFolder() && FolderItem::isPackageName(child.sortName)) {
            const FolderItem item = entry.item();
            appendItem(item, child.sortName, relPath, Globals::GetFileLength_InByte_RoundedTo4K(item), !visible, false,
                       true, tag);
        } else if (entry.info.isFolder()) {
            QStringList below = relPath;
            below.append(child.sortName);
            const Walk walk = LB_GetFIInfo(entry.item(), entry.info, below, inResolvedAlias, root, tag);
            if (walk != Walk::Ok)
                return walk;
        } else {
            appendItem(entry.item(), child.sortName, relPath, double(entry.info.sizeOnDisk()), !visible, false, false,
                       tag);
        }
        checkpoint();
    }
    return Walk::Ok;
}

Mr_ListBuilderClass::Walk Mr_ListBuilderClass::applyAliasRule(const Child& child, const QStringList& relPath,
                                                              const FolderItem& root, const QString& tag)
{
    const FolderItem::WalkEntry& entry = child.entry;
    const QString aliasPath = entry.path();
    const QString aliasName = entry.name();
    const bool aliasInvisible = !FolderItem::isVisibleName(aliasName);
    const bool targetIsFolder = child.targetInfo.isFolder(); // packages count as folders here
    const bool leadsNowhere = child.target.isNull();
    const int behave = WUC->AliasesBehave;

    WUC->Log_Aliases_Found.append(aliasPath);
    if (behave == AliasesMode::kLeaveOut) {
        WUC->Log_Aliases_Skipped.append(aliasPath);
        return Walk::Ok;
    }
    // A link that leads nowhere cannot be resolved: it goes as the link itself, as a folder link does under 2.
    if (behave == AliasesMode::kAsAliasFiles || (behave == AliasesMode::kResolveFiles && targetIsFolder) ||
        leadsNowhere) {
        appendItem(entry.item(), aliasName, relPath, double(entry.info.sizeOnDisk()), aliasInvisible, true, false, tag);
        return Walk::Ok;
    }
    if (behave != AliasesMode::kResolveFiles && behave != AliasesMode::kResolveFilesAndFolders)
        return Walk::Ok;

    WUC->Log_Aliases_Resolved.append(aliasPath + QStringLiteral(" --> ") + child.target.path());
    if (targetIsFolder) {
        // The target's own name stands in the link's place in the relative path.
        QStringList below = relPath;
        below.append(child.sortName);
        return LB_GetFIInfo(child.target, child.targetInfo, below, true, root, tag);
    }
    appendItem(child.target, child.sortName, relPath, double(child.targetInfo.sizeOnDisk()),
               !FolderItem::isVisibleName(child.sortName), false, false, tag);
    return Walk::Ok;
}

bool Mr_ListBuilderClass::admitInvisible(const Child& child)
{
    const QString path = child.entry.path();
    const QString& name = child.sortName;
    WUC->Log_Invisibles_Found.append(path);
    int bit = InvisiblesBits::kOthers;
    QStringList* skipped = &WUC->Log_Invisibles_Skipped_AllOthers;
    if (textEquals(name, kDSStore)) {
        bit = InvisiblesBits::kDSStore;
        skipped = &WUC->Log_Invisibles_Skipped_DSStore;
    } else if (textEquals(name, kIconFile)) {
        bit = InvisiblesBits::kIconFiles;
        skipped = &WUC->Log_Invisibles_Skipped_Icon;
    }
    if (WUC->InvisiblesBehave & bit)
        return true;
    skipped->append(path); // a skipped folder is not entered
    return false;
}

void Mr_ListBuilderClass::reportUnreadable(const QString& message)
{
    WUC->Log_Messages.append(Text("kMrListBuilderSays") + message);
}

void Mr_ListBuilderClass::reportUnreadableListing(const FolderItem& folder, bool nothingListed,
                                                  const QList<FolderItem::UnreadEntry>& unreadable)
{
    if (folder.lastErrorCode() != 0) {
        reportUnreadable(NRVGlobals::FillWith(Text("kCouldNotReadFolder"), {folder.path(), folder.lastErrorText()}));
    } else if (nothingListed && !unreadable.isEmpty()) {
        // Nothing in it could be looked at (a folder that may be read but not searched): the folder is the news.
        reportUnreadable(NRVGlobals::FillWith(Text("kCouldNotReadFolder"),
                                              {folder.path(), ErrorCodes::errnoText(unreadable.first().error)}));
    } else {
        for (const FolderItem::UnreadEntry& entry : unreadable)
            reportUnreadable(NRVGlobals::FillWith(
                Text("kCouldNotReadItem"), {PathBytes::text(entry.pathBytes), ErrorCodes::errnoText(entry.error)}));
    }
}

void Mr_ListBuilderClass::appendItem(const FolderItem& source, const QString& name, const QStringList& relPath,
                                     double byteSize, bool invisible, bool alias, bool bundle, const QString& tag)
{
    auto item = std::make_shared<QLWorkItemClass>();
    item->SourceFI = source;
    item->SourceName = name;
    item->SourceRelPath = relPath; // a value of its own: no two items share one list
    item->ByteSize = byteSize;
    item->Invisible = invisible;
    item->Alias = alias;
    item->Bundle = bundle;
    item->Tag = tag;
    WUC->QLWorkItemsAppendNew(item);
}
