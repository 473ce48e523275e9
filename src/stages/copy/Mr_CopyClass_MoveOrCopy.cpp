// Step 3 of the copy stage: every item that is not done is moved or copied onto its destination item.
#include "job/NRVGlobals_Files.h"
#include "job/NRVGlobals_Text.h"
#include "platform/ErrorCodes.h"
#include "stages/copy/CopyGuard.h"
#include "stages/copy/CopyShell.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/copy/kCopy.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// After a folder or package has been moved entry by entry: its emptied folders leave the source, and each
// destination folder takes the owner of the folder it stands for (the routine keeps mode and times).
// rmdir never removes anything but an empty folder, so an entry that stayed behind keeps its folders.
void finishFolderMove(const FolderItem& source, const FolderItem& destination)
{
    for (const FolderItem::Entry& entry : source.listChildren()) {
        if (entry.info.isFolder())
            finishFolderMove(entry.item(), destination.childBytes(entry.nameBytes));
    }
    struct stat st;
    if (::lstat(source.pathBytes().constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (::geteuid() == 0)
            (void)::lchown(destination.pathBytes().constData(), st.st_uid, st.st_gid);
        (void)::rmdir(source.pathBytes().constData());
    }
}

// The existing entry that an item replaces is renamed to a free name beside it until the replacement has
// arrived, so a failed or stopped copy gives it back. A null item: it could not be renamed (then it stays).
FolderItem moveAside(const FolderItem& existing)
{
    const FolderItem folder = existing.parent();
    if (folder.isNull())
        return {};
    for (int n = 1; n < 1000; ++n) {
        const FolderItem aside = folder.childBytes(".quillet-replacing-" + QByteArray::number(qint64(::getpid())) +
                                                   '-' + QByteArray::number(n));
        if (::renameat2(AT_FDCWD, existing.pathBytes().constData(), AT_FDCWD, aside.pathBytes().constData(),
                        RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return {};
        // A file system without the no-replace flag: test the name first.
        if (aside.info().exists())
            continue;
        return ::rename(existing.pathBytes().constData(), aside.pathBytes().constData()) == 0 ? aside : FolderItem();
    }
    return {};
}

// Gives the set-aside entry its place back, where nothing has arrived there.
void putBack(const FolderItem& aside, const FolderItem& destination)
{
    if (aside.isNull())
        return;
    if (::renameat2(AT_FDCWD, aside.pathBytes().constData(), AT_FDCWD, destination.pathBytes().constData(),
                    RENAME_NOREPLACE) != 0 &&
        (errno == EINVAL || errno == ENOSYS) && !destination.info().exists())
        (void)::rename(aside.pathBytes().constData(), destination.pathBytes().constData());
}

} // namespace

bool Mr_CopyClass::Part3_MoveOrCopyTheFiles()
{
    const auto& items = WUC->QLWorkItems;
    const int n = int(items.size());
    const bool unsplit = WUC->Type() == JobType::kUnsplit;
    const char* caption = unsplit ? "Part3_UnSplitMoveOrCopyTheFiles_Caption" : "Part3_SplitMoveOrCopyTheFiles_Caption";
    if (cancelled(
            raise([&] { return m_owner && m_owner->Part3_MoveOrCopyTheFiles_Started(kCopy::Caption(caption), n); })))
        return false;

    // Anything but a move is a copy.
    const int jobMode = WUC->CopyBehave == CopyMode::kMove ? CopyMode::kMove : CopyMode::kCopy;
    for (int k = 1; k <= n; ++k) {
        QLWorkItemClass& item = *items[k - 1];
        if (item.Done) {
            checkpoint();
            continue;
        }
        const FolderItem destination = item.DestinationFI;
        FolderItem aside; // the entry being replaced, kept until its replacement has arrived
        if (!destination.isNull() && destination.info().exists()) {
            // An unsplit destination is the user's own folder: an existing entry goes only where the duplicate
            // was resolved as Replace. Nothing of the job itself is ever removed.
            const bool mayReplace = !unsplit || m_replaceResolved.contains(k - 1);
            if (mayReplace && m_guard->mayRemove(destination))
                aside = moveAside(destination);
            if (aside.isNull()) {
                item.Done = true;
                item.ErrorMessage = Text("kCouldNotOverwriteDestinationFile");
                checkpoint();
                continue;
            }
        }

        // A link inside the source must not let a move take files from elsewhere.
        const int mode =
            jobMode == CopyMode::kMove && !m_guard->liesInsideSources(item.SourceFI) ? CopyMode::kCopy : jobMode;
        QString r;
        try {
            r = TB(item.SourceFI, destination, mode);
        } catch (...) {
            putBack(aside, destination); // a stopped copy has taken back what it made
            throw;
        }
        item.Done = true;
        if (r == CopyShell::kSucceeded) {
            if (!aside.isNull())
                NRVGlobals::DeleteFileOrFolder(aside);
            item.ErrorMessage.clear();
            m_guard->notePlaced(destination);
            // Only once the replacement has arrived, and only where an entry was there to be replaced (a clash
            // between two items of the job replaces nothing on disk: the other item is a skipped duplicate).
            if (const auto replaced = m_replaceResolved.constFind(k - 1);
                unsplit && !aside.isNull() && replaced != m_replaceResolved.cend())
                WUC->Log_Duplicates_Replaced.append(*replaced);
        } else {
            putBack(aside, destination);
            item.ErrorMessage = FailureMessage(WUC->CopyBehave, r);
        }
        if (cancelled(raise([&] { return m_owner && m_owner->Part3_MoveOrCopyTheFiles_ProgressUpdate(k, n); })))
            return false;
        checkpoint();
    }

    if (cancelled(raise([&] { return m_owner && m_owner->Part3_MoveOrCopyTheFiles_Finished(); })))
        return false;
    return true;
}

QString Mr_CopyClass::TB(const FolderItem& source, const FolderItem& destination, int mode)
{
    if (source.isNull())
        return Text("kTbErrorSource");
    if (destination.isNull())
        return Text("kTbErrorDestination");
    if (mode != CopyMode::kMove)
        mode = CopyMode::kCopy;

    // Only what this call puts at the destination is ever taken back.
    const bool destinationWasFree = !destination.info().exists();
    // A folder or package is moved entry by entry by the program's own routine: its entries arrive one by one
    // and a failure keeps what has arrived, with the rest still in the source.
    const bool folderMove = mode == CopyMode::kMove && source.info().isFolder();
    // The order of attempts: the command first, then once more through the file system when it failed. (Systems
    // before 10.4 sent packages and items with a resource fork through the file system first; OSVersion() never
    // reports one here, and no item has a resource fork.)
    bool useFileSystem = folderMove;
    QString r;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (useFileSystem) {
            const bool ok = mode == CopyMode::kMove ? NRVGlobals::MoveFileOrFolder(source, destination)
                                                    : NRVGlobals::CopyFileOrFolder(source, destination);
            const int code = source.lastErrorCode();
            r = code != ErrorCodes::kNone ? QString::number(code)
                : ok                      ? QString(CopyShell::kSucceeded)
                                          : QString(kFailedWithoutCode);
            useFileSystem = folderMove;
        } else {
            r = CopyShell::runToEnd(mode, source, destination);
            if (r != CopyShell::kSucceeded)
                useFileSystem = true;
        }
        if (r == CopyShell::kSucceeded) {
            if (folderMove)
                finishFolderMove(source, destination);
            return r;
        }
        if (destinationWasFree)
            takeBackAttempt(source, destination, mode);
        checkpoint();
    }
    return r;
}

void Mr_CopyClass::takeBackAttempt(const FolderItem& source, const FolderItem& destination, int mode)
{
    const FileInfo arrived = destination.info();
    if (!arrived.exists())
        return;
    const FileInfo original = source.info();
    // The same entry under another name (a case-insensitive destination): it is the source itself.
    if (original.exists() && original.device == arrived.device && original.inode == arrived.inode)
        return;
    if (mode == CopyMode::kMove) {
        // A moved folder keeps what arrived, its source entries are gone; a single file whose source is gone has
        // arrived whole (a command can fail after its work, e.g. on the attributes).
        if (original.isFolder() || !original.exists())
            return;
    }
    destination.removeTree();
}
