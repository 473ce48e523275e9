#include "stages/listbuilder/Mr_ListBuilderClass.h"

#include "job/Globals_Files.h"
#include "job/JobCodes.h"
#include "job/Leftovers.h"
#include "job/NRVGlobals_Text.h"
#include "job/SortNumericalKT_Module.h"
#include "platform/DescriptorBudget.h"
#include "platform/ErrorCodes.h"
#include "platform/Names.h"
#include "platform/PathBytes.h"
#include "platform/Temporaries.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeFacts.h"
#include "platform/VolumeNumbering.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kStackOverFlow = QStringLiteral("StackOverFlow. Directory Hierarchy is too deep.");
const QString kDSStore = QStringLiteral(".DS_Store");
const QString kIconFile = QStringLiteral("Icon\r");

// Whether the entry at path has one of the job's temporary names.
bool isTemporary(const QByteArray& path)
{
    return Temporaries::kindOf(QByteArrayView(path).sliced(path.lastIndexOf('/') + 1)).has_value();
}

// The temporary entry on the way to target that the way from the link does not pass too (a source given inside
// one is the user's choice), or empty when there is none.
QByteArray temporaryOnTheWay(const QByteArray& target, const QByteArray& link)
{
    qsizetype shared = 0; // the length of the leading folders both share
    for (qsizetype i = 0; i < target.size() && i < link.size() && target[i] == link[i]; ++i) {
        if (target[i] == '/')
            shared = i + 1;
    }
    for (qsizetype start = shared; start < target.size();) {
        qsizetype end = target.indexOf('/', start);
        if (end < 0)
            end = target.size();
        if (Temporaries::kindOf(QByteArrayView(target).sliced(start, end - start)))
            return target.left(end);
        start = end + 1;
    }
    return {};
}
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
    if (cancelledBy(&Events::Part3_SourceListBuild_Started, caption, total))
        return false;
    if (cancelledBy(&Events::Part3_SourceListBuild_ProgressUpdate, 0, total))
        return false;

    // Every item the count found, and then some where links are walked: the list grows once, not step by step.
    WUC->QLWorkItemsReserve(WUC->QLWorkItems.size() + total);
    // Where the source folders really are, to name a link's target from the source folder that holds it.
    m_sourceRoots.clear();
    const QList<FolderItem> roots =
        WUC->Type() == JobType::kSplit ? QList<FolderItem>{WUC->sSourceFolder} : WUC->uSourceFolder;
    for (const FolderItem& root : roots) {
        const QByteArray real = root.isNull() ? QByteArray() : PathBytes::real(root.pathBytes());
        if (!real.isEmpty())
            m_sourceRoots.append({real, root.pathBytes()});
    }
    std::sort(m_sourceRoots.begin(), m_sourceRoots.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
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

    if (cancelledBy(&Events::Part3_SourceListBuild_Finished))
        return false;
    return true;
}

Mr_ListBuilderClass::Walk Mr_ListBuilderClass::walkSource(const FolderItem& sourceFolder, const QString& tag)
{
    m_walkChain.clear();
    m_walkDepth = 0;
    m_sourceDevice = 0;
    m_folders.clear();
    if (sourceFolder.isNull())
        return Walk::Ok;
    struct Clear {
        WalkFolders& folders;
        ~Clear() { folders.clear(); }
    } clear{m_folders};
    FileInfo info;
    if (const int err = m_folders.enterTop(sourceFolder.pathBytes(), nullptr, &info)) {
        reportUnreadableFolder(sourceFolder.pathBytes(), err);
        return Walk::Ok;
    }
    m_sourceDevice = info.device;
    // A move writes to its source anyway (its working folders): a volume whose kind could not be told is told there
    // by what it keeps, before the walk finds folders again by name.
    if (WUC->CopyBehave == CopyMode::kMove)
        VolumeFacts::learnNumbering(m_folders.fd());
    // The copy stage opens the source folder by its path and checks its number, which where numbers do not last
    // (FAT, exFAT, sshfs, an overlay's folders) lasts only while something holds the folder (its subfolders are found
    // again by name from it); so does a volume whose kind could not be told.
    if (VolumeNumbering::renumbers(dev_t(info.device)) || VolumeNumbering::untold(dev_t(info.device)))
        if (auto held = FolderHandle::adopt(::fcntl(m_folders.fd(), F_DUPFD_CLOEXEC, 3))) {
            DescriptorBudget::opened();
            WUC->SourceFoldersHeld.append(std::move(held));
        }
    // The chain starts with the source folder's parents, found through ".." from its descriptor, so that a link
    // to any of them is a loop.
    for (const FolderId& id : foldersAbove(m_folders.fd()))
        m_walkChain.push_back(id);
    return LB_GetFIInfo(sourceFolder, info, QStringList(), false, sourceFolder, tag);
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

    // Each child is read once, through the folder's descriptor: its lstat comes with the listing, a link's target
    // is resolved here.
    QList<FolderItem::UnreadEntry> unreadable;
    QList<FolderItem::WalkEntry>& entries = m_walkEntries; // free again before the walk goes deeper
    int err = 0;
    const int fd = m_folders.fd(&err);
    if (fd >= 0)
        err = FolderItem::listForWalkAt(fd, folder.pathBytes(), entries, unreadable);
    else
        entries.clear();
    // An earlier job's temporaries and unfinished packages are no items of this one: each stays where it is, named;
    // what a running job uses is passed over, and an empty temporary folder removed.
    struct Leftover {
        QByteArray path;
        Leftovers::Found found;
    };
    std::vector<Leftover> leftovers;
    QList<QByteArray> removed;
    unreadable.removeIf([&](const FolderItem::UnreadEntry& entry) {
        if (!isTemporary(entry.pathBytes))
            return false;
        Leftovers::Found found;
        found.name = entry.pathBytes.sliced(entry.pathBytes.lastIndexOf('/') + 1);
        found.kind = Temporaries::kindOf(found.name);
        leftovers.push_back({entry.pathBytes, found});
        return true;
    });
    // Nor is the empty reservation a job ended outright left at an item's name: the temporary beside it that was to
    // take the name is tied to it.
    Leftovers::Ties ties;
    for (const FolderItem::WalkEntry& entry : std::as_const(entries))
        Leftovers::addTie(ties, entry.nameBytes());
    entries.removeIf([&](const FolderItem::WalkEntry& entry) {
        Leftovers::Found found;
        if (fd >= 0 && !ties.isEmpty() &&
            Leftovers::lookReserved(fd, entry.nameBytes().toByteArray(), ties, &found) == Leftovers::Look::Left) {
            leftovers.push_back({entry.pathBytes, found});
            return true;
        }
        if (fd < 0 ||
            !(isTemporary(entry.pathBytes) || (entry.info.isFolder() && Leftovers::mayBeMarked(entry.nameBytes()))))
            return false;
        switch (Leftovers::look(fd, entry.nameBytes().toByteArray(), true, true, &found)) {
        case Leftovers::Look::None:
            return false;
        case Leftovers::Look::Left:
            leftovers.push_back({entry.pathBytes, found});
            break;
        case Leftovers::Look::Removed:
            WUC->Log_Notes.append(NRVGlobals::FillWith(
                Text("kEarlierEmptyRemoved"), {Names::shownBytes(entry.pathBytes), Leftovers::ownerText(found.owner)}));
            break;
        case Leftovers::Look::InUse:
        case Leftovers::Look::Empty:
            break;
        }
        return true;
    });
    std::sort(leftovers.begin(), leftovers.end(), [](const Leftover& a, const Leftover& b) { return a.path < b.path; });
    for (const Leftover& leftover : leftovers)
        noteEarlierLeftover(leftover.path, leftover.found);
    reportUnreadableListing(folder.pathBytes(), err, entries.isEmpty(), unreadable);
    // The count found these too: each stays in the record with its reason.
    for (const FolderItem::UnreadEntry& entry : std::as_const(unreadable))
        WUC->Log_Items_LeftOut.append(
            {PathBytes::text(entry.pathBytes),
             NRVGlobals::FillWith(Text("kItemLeftOut"), {ErrorCodes::errnoText(entry.error)})});
    std::vector<Child> children;
    children.reserve(size_t(entries.size()));
    for (FolderItem::WalkEntry& entry : entries) {
        Child child;
        child.entry = std::move(entry);
        // A link that leads nowhere (its target missing, a loop, a folder on the way that cannot be searched)
        // stays a child under its own name: the alias rule decides what becomes of it.
        if (child.entry.info.isAlias())
            resolveLink(fd, child);
        child.sortName = child.target.isNull() ? child.entry.name() : child.target.name();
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
        const FolderItem::WalkEntry& entry = child.entry;
        // Done counts what the count counted, so that it never passes the total: no plain folder, and nothing
        // inside a folder reached through a link (the count took the link as one item). Every child is still a
        // point to cancel at.
        const bool plainFolder = entry.info.isFolder() && !FolderItem::isPackageName(child.sortName);
        if (!plainFolder && !inResolvedAlias)
            ++lb_SourceItems_Build;
        if (raiseEvent(&Events::Part3_SourceListBuild_ProgressUpdate, lb_SourceItems_Build, total))
            return Walk::Cancelled;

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
            // A package goes whole: an earlier job's temporary inside it goes with it, named.
            const FolderItem item = entry.item();
            QList<QByteArray> inside;
            appendItem(item, child.sortName, relPath, Globals::GetFileLength_InByte_RoundedTo4K(item, &inside),
                       !visible, false, true, tag, entry.info);
            std::sort(inside.begin(), inside.end());
            for (const QByteArray& path : std::as_const(inside))
                WUC->Log_Notes.append(
                    NRVGlobals::FillWith(Text("kEarlierLeftoverInPackage"),
                                         {Names::shownBytes(path), Names::shown(item.pathWithoutSlash())}));
        } else if (entry.info.isFolder()) {
            // Entered from this folder's descriptor, and only as the very folder listed here: a folder renamed or
            // swapped for a link since is not walked.
            if (const int enterErr = m_folders.enter(entry.nameBytes(), entry.pathBytes, &entry.info)) {
                reportUnreadableFolder(entry.pathBytes, enterErr, m_folders.fd());
                checkpoint();
                continue;
            }
            QStringList below = relPath;
            below.append(child.sortName);
            const Walk walk = LB_GetFIInfo(entry.item(), entry.info, below, inResolvedAlias, root, tag);
            m_folders.leave();
            if (walk != Walk::Ok)
                return walk;
        } else {
            appendItem(entry.item(), child.sortName, relPath, double(entry.info.sizeOnDisk()), !visible, false, false,
                       tag, entry.info);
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
    const int behave = WUC->AliasesBehave;
    const bool resolvesFile =
        !targetIsFolder && (behave == AliasesMode::kResolveFiles || behave == AliasesMode::kResolveFilesAndFolders);
    // A file taken in the link's place is copied from the folder where it really is, held by its identity.
    const bool leadsNowhere = child.target.isNull() || (resolvesFile && !noteTargetFolder(child));

    WUC->Log_Aliases_Found.append(aliasPath);
    if (behave == AliasesMode::kLeaveOut) {
        WUC->Log_Aliases_Skipped.append(aliasPath);
        return Walk::Ok;
    }
    // A link that leads nowhere cannot be resolved: it goes as the link itself, as a folder link does under 2.
    if (behave == AliasesMode::kAsAliasFiles || (behave == AliasesMode::kResolveFiles && targetIsFolder) ||
        leadsNowhere) {
        appendItem(entry.item(), aliasName, relPath, double(entry.info.sizeOnDisk()), aliasInvisible, true, false, tag,
                   entry.info);
        return Walk::Ok;
    }
    if (behave != AliasesMode::kResolveFiles && behave != AliasesMode::kResolveFilesAndFolders)
        return Walk::Ok;

    WUC->Log_Aliases_Resolved.append(aliasPath + QStringLiteral(" --> ") + child.target.path());
    if (targetIsFolder) {
        // The target's own name stands in the link's place in the relative path.
        // Opened where the link led, once, and only as the folder found there.
        if (const int err = m_folders.enterTop(child.target.pathBytes(), &child.targetInfo)) {
            reportUnreadableFolder(child.target.pathBytes(), err);
            // The count took the link for one item: it stays in the record with the reason.
            WUC->Log_Items_LeftOut.append(
                {aliasPath, NRVGlobals::FillWith(Text("kItemLeftOut"), {ErrorCodes::errnoText(err)})});
            return Walk::Ok;
        }
        QStringList below = relPath;
        below.append(child.sortName);
        const Walk walk = LB_GetFIInfo(child.target, child.targetInfo, below, true, root, tag);
        m_folders.leave();
        return walk;
    }
    appendItem(child.target, child.sortName, relPath, double(child.targetInfo.sizeOnDisk()),
               !FolderItem::isVisibleName(child.sortName), false, false, tag, child.targetInfo);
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

void Mr_ListBuilderClass::reportUnreadableFolder(const QByteArray& folderPath, int err, int parentFd)
{
    const QString path = Names::shownBytes(folderPath);
    // Found again with another number where that may be the volume's own doing: its kind could not be told, or its
    // numbers do not last and nobody could tell that no other user put another folder there.
    QString why = ErrorCodes::errnoText(err);
    if (err == ESTALE) {
        const VolumeNumbering::Trust trust =
            parentFd >= 0 ? VolumeNumbering::trustIn(parentFd) : VolumeNumbering::Trust{};
        if (trust.why == VolumeNumbering::Distrust::Untold ||
            (parentFd < 0 && m_sourceDevice != 0 && VolumeNumbering::untold(dev_t(m_sourceDevice))))
            why = Text("kFolderFoundUntold");
        else if (!trust && trust.why != VolumeNumbering::Distrust::NumbersLast)
            why = NRVGlobals::FillWith(Text("kFolderFoundNotTold"), {trust.reason()});
    }
    reportUnreadable(NRVGlobals::FillWith(Text("kCouldNotReadFolder"), {path.endsWith('/') ? path : path + '/', why}));
}

void Mr_ListBuilderClass::reportUnreadableListing(const QByteArray& folderPath, int err, bool nothingListed,
                                                  const QList<FolderItem::UnreadEntry>& unreadable)
{
    if (err != 0) {
        reportUnreadableFolder(folderPath, err);
    } else if (nothingListed && !unreadable.isEmpty()) {
        // Nothing in it could be looked at (a folder that may be read but not searched): the folder is the news.
        reportUnreadableFolder(folderPath, unreadable.first().error);
    } else {
        for (const FolderItem::UnreadEntry& entry : unreadable)
            reportUnreadable(NRVGlobals::FillWith(
                Text("kCouldNotReadItem"), {Names::shownBytes(entry.pathBytes), ErrorCodes::errnoText(entry.error)}));
    }
}

void Mr_ListBuilderClass::resolveLink(int dirFd, Child& child)
{
    const auto byPath = [&child] {
        FileInfo info;
        const FolderItem found = child.entry.item().resolve(&info);
        if (!found.isNull() && info.exists()) {
            child.target = found;
            child.targetInfo = info;
        }
    };
    const int behave = WUC->AliasesBehave;
    if (behave != AliasesMode::kResolveFiles && behave != AliasesMode::kResolveFilesAndFolders) {
        // Taken as the link itself (or left out): the target only gives the name the link is sorted under.
        byPath();
        return;
    }
    // Followed by the system itself from the folder that holds the link, so the link's own place cannot be
    // re-routed meanwhile; the target is then named where it really is.
    const QByteArray name = child.entry.nameBytes().toByteArray();
    UniqueFd target(dirFd < 0 ? -1 : ::openat(dirFd, name.constData(), O_PATH | O_CLOEXEC));
    if (!target)
        return; // leads nowhere
    struct stat st;
    const bool looked = ::fstat(target.get(), &st) == 0;
    char buffer[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(target.get());
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    target.reset();
    if (!looked)
        return;
    QByteArray real = n > 0 && n < ssize_t(sizeof buffer) ? QByteArray(buffer, n) : QByteArray();
    if (!real.startsWith('/') || real.endsWith(" (deleted)")) {
        // No proc file system to tell where it is: the link followed by its path.
        byPath();
    } else {
        child.target = FolderItem::fromPathBytes(sourceTerms(real));
        child.targetInfo = FileInfo::of(st);
    }
    // A link is never followed to an earlier job's temporary, nor into one: it goes as a link that leads nowhere.
    const QByteArray temporary =
        child.target.isNull() ? QByteArray() : temporaryOnTheWay(child.target.pathBytes(), child.entry.pathBytes);
    if (!temporary.isEmpty()) {
        Leftovers::Found found;
        found.name = temporary.sliced(temporary.lastIndexOf('/') + 1);
        found.kind = Temporaries::kindOf(found.name);
        struct stat st;
        if (::lstat(temporary.constData(), &st) == 0) { // for its owner only: nothing is done with it
            found.owner = st.st_uid;
            found.ownerKnown = true;
        }
        noteEarlierLeftover(temporary, found);
        child.target = FolderItem();
        child.targetInfo = FileInfo();
    }
}

void Mr_ListBuilderClass::noteEarlierLeftover(const QByteArray& path, const Leftovers::Found& found)
{
    WUC->Log_Notes.append(
        NRVGlobals::FillWith(Text("kEarlierLeftover"), {Leftovers::named(PathBytes::text(path), found)}));
}

QByteArray Mr_ListBuilderClass::sourceTerms(const QByteArray& realPath) const
{
    for (const auto& [real, given] : m_sourceRoots) {
        if (realPath == real)
            return given;
        if (PathBytes::liesWithin(realPath, real))
            return PathBytes::join(given, QByteArrayView(realPath).sliced(real == "/" ? 1 : real.size() + 1));
    }
    return realPath;
}

bool Mr_ListBuilderClass::noteTargetFolder(const Child& child)
{
    const QByteArray folderPath = child.target.parent().pathBytes();
    if (folderPath.isEmpty())
        return false;
    // A folder the walk has entered already keeps the identity it was entered with; the system named the target's
    // place through the link's own descriptor just now.
    if (WUC->SourceFolderIds.contains(folderPath))
        return true;
    const UniqueFd folder(::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return false;
    struct stat held, target;
    const bool same =
        ::fstat(folder.get(), &held) == 0 &&
        ::fstatat(folder.get(), child.target.nameBytes().constData(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
        quint64(target.st_dev) == child.targetInfo.device && quint64(target.st_ino) == child.targetInfo.inode;
    if (!same)
        return false;
    WUC->SourceFolderIds.insert(folderPath, FolderId::of(held));
    return true;
}

void Mr_ListBuilderClass::appendItem(const FolderItem& source, const QString& name, const QStringList& relPath,
                                     double byteSize, bool invisible, bool alias, bool bundle, const QString& tag,
                                     const FileInfo& seen)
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
    item->SourceInode = seen.inode;
    item->SourceKind = seen.mode & S_IFMT;
    item->SourceLength = seen.length;
    item->SourceMTimeNs = seen.mtimeNs;
    WUC->QLWorkItemsAppendNew(item);
}
