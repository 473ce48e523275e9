// Step 1 of the copy stage: the destination location, the folders on every item's path, the destination items.
// Every folder is held once found or made, and reached by descriptor from then on; a folder the job must make is
// made by the job, never taken over from whoever put something of that name there meanwhile.
#include "job/DestinationLocation.h"
#include "job/JobCodes.h"
#include "job/NRVGlobals_Files.h"
#include "job/NRVGlobals_Text.h"
#include "platform/EntryOps.h"
#include "platform/Names.h"
#include "platform/Text.h"
#include "platform/VolumeNumbering.h"
#include "stages/copy/CopyFolders.h"
#include "stages/copy/CopyGuard.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/copy/kCopy.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

bool isUsableName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// The path of the source folder that the destination folder at level stands for, or empty where none can be
// told: a split's numbered folder stands for the source folder itself, each folder below for the item's source
// folder at the same place in its relative path (found up the item's own path, name by name).
QByteArray sourceFolderFor(const QLWorkUnitClass& job, const QLWorkItemClass& item, int level)
{
    const int offset = int(item.DestinationRelPath.size() - item.SourceRelPath.size());
    if (level < offset)
        return job.Type() == JobType::kSplit && level == 0 ? job.sSourceFolder.pathBytes() : QByteArray();
    QByteArray path = item.SourceFI.parent().pathBytes();
    for (int j = int(item.SourceRelPath.size()) - 1; j >= 0 && !path.isEmpty(); --j) {
        if (Names::fromBytes(path.mid(path.lastIndexOf('/') + 1)) != item.SourceRelPath[j])
            return {};
        if (j == level - offset)
            return path;
        path = FolderItem::fromPathBytes(path).parent().pathBytes();
    }
    return {};
}

} // namespace

void Mr_CopyClass::noteMade(HeldFolders::Ref made, const QByteArray& sourceFolder)
{
    HeldFolders& held = m_folders->held();
    m_madeFolders.append(made);
    m_guard->noteMadeFolder(held.id(made));
    // The mode and times are read now, while the source folder is surely there and as it was (a move empties it).
    Mode mode;
    if (!sourceFolder.isEmpty()) {
        if (const HeldFolders::Use from = held.use(m_folders->sourceFolder(sourceFolder))) {
            struct stat st;
            if (::fstat(from.fd(), &st) == 0) {
                mode.known = true;
                mode.mode = quint32(st.st_mode);
                mode.owner = quint32(st.st_uid);
                mode.group = quint32(st.st_gid);
                mode.acls = EntryOps::readAcls(from.fd(), true);
                mode.xattrs = EntryOps::readXattrs(from.fd());
                mode.accessed = st.st_atim;
                mode.modified = st.st_mtim;
            }
        }
    }
    // Its parent's volume, looked at before it was made (the folder itself may not be open).
    const VolumeFacts& volume = volumeAt(held.parent(made));
    mode.volumeKeepsModes = volume.keepsModes;
    mode.volumeKeepsXattrs = volume.keepsXattrs;
    m_madeFor.insert(made, mode);
    m_unfinished.insert(made, ++m_foldersTold);
    // Without the gate, as soon as it is made: a process ended at once names it.
    m_owner.call(&Events::Part3_MoveOrCopyTheFiles_FolderUnfinished, m_foldersTold, Names::fromBytes(held.path(made)));
}

HeldFolders::Ref Mr_CopyClass::folderFor(QLWorkItemClass& item, int level, HeldFolders::Ref parent,
                                         const QByteArray& name, QString& error)
{
    HeldFolders& held = m_folders->held();
    if (!isUsableName(name)) {
        error = Text("kCouldNotCreateParentFolderS");
        return HeldFolders::kNone;
    }
    // Already held: made earlier in this run, or an existing folder already looked at.
    if (const HeldFolders::Ref known = held.find(parent, name); known != HeldFolders::kNone)
        return known;
    const VolumeFacts& volume = volumeAt(parent);
    HeldFolders::Use in = held.use(parent);
    if (!in) {
        // Moved, replaced or removed; anything else (no descriptor left) is no change of the folder's.
        const int err = in.error();
        const bool changed = err == ESTALE || err == ENOENT || err == ELOOP || err == ENOTDIR;
        const HeldFolders::Ref untold = err == ESTALE ? held.untoldRefusal(parent) : HeldFolders::kNone;
        error = untold != HeldFolders::kNone
                    ? NRVGlobals::FillWith(Text("kFolderUntold"), {Names::shownBytes(held.path(untold)),
                                                                   Names::shown(item.SourceFI.pathWithoutSlash())})
                    : Text(changed ? "kFolderChanged" : "kCouldNotCreateParentFolderS");
        return HeldFolders::kNone;
    }
    // Nothing is made in a folder another user could exchange under the volume (bindfs) meanwhile.
    if (const QString refusal = byPathFolderRefusal(parent, in.fd(), false); !refusal.isEmpty()) {
        error = refusal;
        return HeldFolders::kNone;
    }
    // A name the volume cannot hold fails with that reason, not as a folder that could not be made; so does a
    // volume whose program corrupts files there.
    if (const QString problem = volume.unsafeFat ? unsafeVolumeText(volume) : nameProblem(name, in.fd(), volume);
        !problem.isEmpty()) {
        error = problem;
        return HeldFolders::kNone;
    }
    struct stat st;
    const int looked = EntryOps::statAt(in.fd(), name, &st);
    const QByteArray path = held.path(parent) + '/' + name;
    if (looked == ENOENT) {
        in = {};
        actSeam("mkdir", path);
        int err = 0;
        const HeldFolders::Ref made = held.make(parent, name, &err, volume.keepsOwners);
        if (made == HeldFolders::kNone) {
            // Made, but no descriptor was left to open it: still the job's own, checked when it is next used.
            if (const HeldFolders::Ref ours = held.find(parent, name); ours != HeldFolders::kNone && held.made(ours))
                noteMade(ours, sourceFolderFor(*WUC, item, level));
            EntryOps::Failure failure = EntryOps::Failure::fromErrno(err);
            failure.name = name;
            const HeldFolders::Use again = held.use(parent);
            const QString text = again ? failureText(failure, again.fd(), volume) : QString();
            error = !text.isEmpty() ? text
                    : err == EEXIST ? Text("kFolderNotAdopted")
                    : again         ? folderNotMade(err, again.fd())
                                    : Text("kCouldNotCreateParentFolderS");
            return HeldFolders::kNone;
        }
        noteMade(made, sourceFolderFor(*WUC, item, level));
        return made;
    }
    // A file or a link in a folder's place is not a folder (a link would lead the items elsewhere).
    if (looked != 0 || !S_ISDIR(st.st_mode)) {
        error = Text("kCouldNotCreateParentFolderS");
        return HeldFolders::kNone;
    }
    // A split makes every folder below its location: one that is there already is someone else's.
    if (WUC->Type() == JobType::kSplit) {
        error = Text("kFolderNotAdopted");
        return HeldFolders::kNone;
    }
    const HeldFolders::Ref existing = held.child(parent, name, FolderId::of(st));
    in = {};
    if (!held.use(existing)) {
        error = Text("kCouldNotCreateParentFolderS");
        return HeldFolders::kNone;
    }
    return existing;
}

bool Mr_CopyClass::Part1_BuildDestinationFolderItems()
{
    const auto& items = WUC->QLWorkItems;
    const int n = int(items.size());
    if (cancelledBy(&Events::Part1_BuildDestinationFolderItems_Started,
                    kCopy::Caption("Part1_BuildDestinationFolderItems_Caption"), n))
        return false;

    m_itemFolder.assign(size_t(n), HeldFolders::kNone);
    HeldFolders& held = m_folders->held();
    // Neighbours in the list mostly share their folder: a path made for the last item is used again without
    // another look at the disk.
    QStringList lastRelPath;
    HeldFolders::Ref lastFolder = HeldFolders::kNone;
    FolderItem lastFolderItem;
    for (int k = 1; k <= n; ++k) {
        QLWorkItemClass& item = *items[k - 1];
        if (item.Done) {
            checkpoint();
            continue;
        }
        // Looked at for every item, through the folder that held its name at the check: the location must still be
        // the one held. One that was missing then, or is gone since with nothing in its place, is made here from
        // that folder, and nothing held inside the old one is used again; whatever else stands at its name (a link,
        // a file, a folder the job did not make) is never taken nor followed.
        const FolderItem location = WUC->DestinationFolder;
        if (location.isNull())
            return Failed(Text("kCouldNotCreateDestinationLocation"));
        DestinationLocation::hold(*WUC);
        DestinationLocation::State state = DestinationLocation::look(*WUC);
        if (state == DestinationLocation::State::Missing || state == DestinationLocation::State::Gone) {
            if (state == DestinationLocation::State::Gone) {
                m_folders->dropLocation();
                lastFolder = HeldFolders::kNone;
            }
            actSeam("mkdir", location.pathBytes());
            if (DestinationLocation::make(*WUC) == 0)
                state = DestinationLocation::State::Held;
        }
        if (state == DestinationLocation::State::Replaced) {
            item.Done = true;
            item.ErrorMessage = Text("kDestinationLocationReplaced");
            checkpoint();
            continue;
        }
        if (state == DestinationLocation::State::Untold) {
            item.Done = true;
            item.ErrorMessage =
                NRVGlobals::FillWith(Text("kDestinationLocationNotTold"),
                                     {VolumeNumbering::trustIn(WUC->DestinationLocationHeld->fd()).reason()});
            checkpoint();
            continue;
        }
        if (state != DestinationLocation::State::Held || !held.use(m_folders->location()))
            return Failed(Text("kCouldNotCreateDestinationLocation"));

        HeldFolders::Ref folder = HeldFolders::kNone;
        FolderItem folderItem;
        QString error;
        if (lastFolder != HeldFolders::kNone && item.DestinationRelPath == lastRelPath) {
            folder = lastFolder;
            folderItem = lastFolderItem;
        } else {
            lastFolder = HeldFolders::kNone;
            folder = m_folders->location();
            folderItem = location;
            for (int level = 0; level < item.DestinationRelPath.size(); ++level) {
                const QString& name = item.DestinationRelPath[level];
                folder = folderFor(item, level, folder, Names::toBytes(name), error);
                folderItem = folderItem.child(name);
                if (folder == HeldFolders::kNone || folderItem.isNull())
                    break;
                checkpoint();
            }
            if (folder == HeldFolders::kNone || folderItem.isNull()) {
                item.Done = true;
                item.ErrorMessage = error.isEmpty() ? Text("kCouldNotCreateParentFolderS") : error;
                checkpoint();
                continue;
            }
            lastRelPath = item.DestinationRelPath;
            lastFolder = folder;
            lastFolderItem = folderItem;
        }

        const FolderItem destination = folderItem.child(item.DestinationName);
        if (destination.isNull()) {
            item.Done = true;
            item.ErrorMessage = Text("kCouldNotCreateDestinationFolderItem");
            checkpoint();
            continue;
        }
        if (!textEquals(destination.pathWithoutSlash(), item.DestinationAbsolutePath)) {
            item.Done = true;
            item.ErrorMessage = Text("kAbsolutePathDoesNotMatch");
            checkpoint();
            continue;
        }
        item.DestinationFI = destination;
        m_itemFolder[size_t(k - 1)] = folder;
        if (cancelledBy(&Events::Part1_BuildDestinationFolderItems_ProgressUpdate, k, n))
            return false;
        checkpoint();
    }

    countEntriesToCome();
    if (cancelledBy(&Events::Part1_BuildDestinationFolderItems_Finished))
        return false;
    return true;
}
