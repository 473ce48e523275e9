// Step 3 of the copy stage: every item that is not done is moved or copied onto its destination item.
// All of it happens relative to the folders the stage holds: an attempt fills a fresh temporary name in the
// destination folder, and only then does the entry take its name, without replacing anything that appeared there
// meanwhile. An entry being replaced is swapped out in one step and removed by descriptor, once it has been found
// to be the very entry that was checked.
#include "job/JobCodes.h"
#include "job/NRVGlobals_Files.h"
#include "job/NRVGlobals_Text.h"
#include "platform/EntryOps.h"
#include "platform/ErrorCodes.h"
#include "platform/Names.h"
#include "stages/copy/CopyFolders.h"
#include "stages/copy/CopyGuard.h"
#include "stages/copy/CopyShell.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/copy/kCopy.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// A folder that is no longer the one held reads as a clear reason; any other errno as its code.
bool folderChanged(int err)
{
    return err == ESTALE || err == ELOOP || err == ENOTDIR;
}

// The very entry that was checked: the same inode, and still of the same kind (a freed inode number is soon given
// to whatever is made next, a link planted in its place among them).
bool sameEntry(const struct stat& a, const struct stat& b)
{
    return FolderId::of(a) == FolderId::of(b) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

bool isPackage(const struct stat& st, const QByteArray& name)
{
    return S_ISDIR(st.st_mode) && FolderItem::isPackageName(Names::fromBytes(name));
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

    HeldFolders& held = m_folders->held();
    // Anything but a move is a copy.
    const int jobMode = WUC->CopyBehave == CopyMode::kMove ? CopyMode::kMove : CopyMode::kCopy;
    for (int k = 1; k <= n; ++k) {
        QLWorkItemClass& item = *items[k - 1];
        if (item.Done) {
            checkpoint();
            continue;
        }
        const FolderItem destination = item.DestinationFI;
        Transfer transfer;
        if (size_t(k - 1) < m_itemFolder.size())
            transfer.destinationFolder = m_itemFolder[size_t(k - 1)];
        const CopyFolders::Source source = m_folders->source(item.SourceFI);
        transfer.sourceFolder = source.folder;
        transfer.sourceName = source.name;

        // What stands at the destination now, seen through the held folder.
        struct stat existing;
        bool replacing = false;
        bool refused = false;
        if (!destination.isNull() && transfer.destinationFolder != HeldFolders::kNone) {
            const HeldFolders::Use out = held.use(transfer.destinationFolder);
            if (out && EntryOps::statAt(out.fd(), destination.nameBytes(), &existing) == 0) {
                // An unsplit destination is the user's own folder: an existing entry goes only where the duplicate
                // was resolved as Replace. Nothing of the job itself is ever removed.
                const auto resolved = m_replaceResolved.constFind(k - 1);
                bool mayReplace = !unsplit || resolved != m_replaceResolved.cend();
                if (mayReplace && unsplit && resolved->automatic) {
                    struct stat sourceStat {};
                    const HeldFolders::Use in = held.use(transfer.sourceFolder);
                    const bool sourceIsPackage = in &&
                                                 EntryOps::statAt(in.fd(), transfer.sourceName, &sourceStat) == 0 &&
                                                 S_ISDIR(sourceStat.st_mode);
                    const bool plainFolder = S_ISDIR(existing.st_mode) && !isPackage(existing, destination.nameBytes());
                    mayReplace = !plainFolder && sourceIsPackage == isPackage(existing, destination.nameBytes());
                }
                replacing = mayReplace &&
                            m_guard->mayRemove(held, transfer.destinationFolder, destination.nameBytes(), existing);
                refused = !replacing;
            }
        }
        if (refused) {
            item.Done = true;
            item.ErrorMessage = Text("kCouldNotOverwriteDestinationFile");
            checkpoint();
            continue;
        }

        // A link inside the source must not let a move take files from elsewhere.
        const int mode = jobMode == CopyMode::kMove && !source.insideSources ? CopyMode::kCopy : jobMode;
        QString r;
        try {
            r = TB(item.SourceFI, destination, mode, transfer);
        } catch (...) {
            // Stopped: a copy has taken back what it made; what a move has brought over takes its name where that
            // is free, else goes back to its source.
            if (transfer.arrived && mode == CopyMode::kMove)
                place(item, transfer, mode, nullptr);
            else if (transfer.arrived)
                takeBackAttempt(transfer, CopyMode::kCopy);
            throw;
        }
        item.Done = true;
        if (r == CopyShell::kSucceeded) {
            if (place(item, transfer, mode, replacing ? &existing : nullptr)) {
                item.ErrorMessage.clear();
                // Only once the replacement has arrived, and only where an entry was there to be replaced (a clash
                // between two items of the job replaces nothing on disk: the other item is a skipped duplicate).
                if (const auto replaced = m_replaceResolved.constFind(k - 1);
                    unsplit && replacing && replaced != m_replaceResolved.cend())
                    WUC->Log_Duplicates_Replaced.append(replaced->line);
            }
        } else {
            // What a failed move brought over keeps its name where that is free (the rest stays in the source),
            // else goes back; nothing is replaced for it.
            if (transfer.arrived)
                place(item, transfer, mode, nullptr);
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

QString Mr_CopyClass::TB(const FolderItem& source, const FolderItem& destination, int mode, Transfer& transfer)
{
    if (source.isNull())
        return Text("kTbErrorSource");
    if (destination.isNull())
        return Text("kTbErrorDestination");
    if (mode != CopyMode::kMove)
        mode = CopyMode::kCopy;
    HeldFolders& held = m_folders->held();
    const auto reasonFor = [this](int err) {
        return folderChanged(err) ? Text("kFolderChanged") : QString::number(ErrorCodes::forErrno(err));
    };

    // A folder or package goes by the program's own routine, entry by entry through held folders; a file, link or
    // special file by one command.
    bool folderItem = false;
    {
        const HeldFolders::Use in = held.use(transfer.sourceFolder);
        if (!in)
            return reasonFor(in.error());
        struct stat st;
        folderItem = EntryOps::statAt(in.fd(), transfer.sourceName, &st) == 0 && S_ISDIR(st.st_mode);
    }
    // The order of attempts: the command first, then once more through the file system when it failed. (Systems
    // before 10.4 sent packages and items with a resource fork through the file system first; OSVersion() never
    // reports one here, and no item has a resource fork.)
    bool useFileSystem = folderItem;
    QString r;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        r = CopyShell::kSucceeded;
        transfer.temporaryName = EntryOps::temporaryName();
        transfer.arrived = false;
        HeldFolders::Use in = held.use(transfer.sourceFolder);
        HeldFolders::Use out = held.use(transfer.destinationFolder);
        if (!in || !out)
            return reasonFor(!in ? in.error() : out.error());
        if (useFileSystem) {
            EntryOps::Options options;
            options.specials = folderItem ? EntryOps::Specials::Recreate : EntryOps::Specials::Refuse;
            options.checkpoint = [this] { checkpoint(); };
            options.fault = [](const char* operation, const QByteArray& path) {
                return FolderItem::faultFor(operation, path);
            };
            options.sourcePathForTexts = held.path(transfer.sourceFolder);
            const EntryOps::Failure failure =
                mode == CopyMode::kMove
                    ? EntryOps::move(in.fd(), transfer.sourceName, out.fd(), transfer.temporaryName, options,
                                     &transfer.arrived)
                    : EntryOps::copy(in.fd(), transfer.sourceName, out.fd(), transfer.temporaryName, options);
            if (mode == CopyMode::kCopy)
                transfer.arrived = !failure;
            if (failure)
                r = reasonFor(failure.err);
            useFileSystem = folderItem;
        } else {
            r = CopyShell::runToEnd(mode, source, destination,
                                    {in.fd(), transfer.sourceName, out.fd(), transfer.temporaryName});
            struct stat st;
            transfer.arrived = EntryOps::statAt(out.fd(), transfer.temporaryName, &st) == 0;
            if (r != CopyShell::kSucceeded)
                useFileSystem = true;
        }
        if (r == CopyShell::kSucceeded)
            return r;
        in = {};
        out = {};
        takeBackAttempt(transfer, mode);
        // What a move brought over stays (its source entries are gone); it is not tried again.
        if (transfer.arrived)
            return r;
        checkpoint();
    }
    return r;
}

void Mr_CopyClass::takeBackAttempt(Transfer& transfer, int mode)
{
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use out = held.use(transfer.destinationFolder);
    struct stat arrived;
    if (!out || EntryOps::statAt(out.fd(), transfer.temporaryName, &arrived) != 0) {
        transfer.arrived = false;
        return;
    }
    if (mode == CopyMode::kMove) {
        // A single file whose source is gone has arrived whole (a command can fail after its work, e.g. on the
        // attributes), and a moved folder keeps what arrived: neither is taken back.
        const HeldFolders::Use in = held.use(transfer.sourceFolder);
        struct stat original;
        if (!in || EntryOps::statAt(in.fd(), transfer.sourceName, &original) != 0 || S_ISDIR(original.st_mode))
            return;
    }
    // Only the temporary entry, and only while it is the one just looked at.
    const FolderId id = FolderId::of(arrived);
    EntryOps::removeTree(out.fd(), transfer.temporaryName, &id);
    struct stat st;
    transfer.arrived = EntryOps::statAt(out.fd(), transfer.temporaryName, &st) == 0;
}

bool Mr_CopyClass::place(QLWorkItemClass& item, Transfer& transfer, int mode, const struct stat* replacing)
{
    HeldFolders& held = m_folders->held();
    const QByteArray name = item.DestinationFI.nameBytes();
    const QByteArray& temporary = transfer.temporaryName;
    const auto fail = [&] {
        takeBackPlaced(transfer, mode, temporary);
        item.ErrorMessage = Text("kCouldNotOverwriteDestinationFile");
        if (transfer.arrived) // could not go back to its source: it is said where it is
            item.ErrorMessage +=
                QStringLiteral(" It stays in the Destination as \"%1\".").arg(Names::fromBytes(temporary));
        return false;
    };
    const auto placed = [&](int dirfd) {
        struct stat st;
        if (EntryOps::statAt(dirfd, name, &st) == 0)
            m_guard->notePlaced(FolderId::of(st));
        transfer.arrived = false;
        return true;
    };
    HeldFolders::Use out = held.use(transfer.destinationFolder);
    if (!out)
        return fail();
    const QByteArray path = held.path(transfer.destinationFolder) + '/' + name;

    if (replacing) {
        const FolderId checked = FolderId::of(*replacing);
        actSeam("replace", path);
        // One step: the new entry takes the name, the old one the temporary name.
        int err = EntryOps::exchange(out.fd(), temporary, out.fd(), name);
        if (err == 0) {
            struct stat old;
            if (EntryOps::statAt(out.fd(), temporary, &old) == 0 && sameEntry(old, *replacing)) {
                actSeam("remove", held.path(transfer.destinationFolder) + '/' + temporary);
                EntryOps::removeTree(out.fd(), temporary, &checked);
                return placed(out.fd());
            }
            // Not the entry that was checked: it goes back where it was, untouched.
            if (EntryOps::exchange(out.fd(), temporary, out.fd(), name) != 0) {
                item.ErrorMessage = Text("kCouldNotOverwriteDestinationFile");
                transfer.arrived = false;
                return false;
            }
            return fail();
        }
        if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
            // A volume that cannot swap: the old entry is set aside under a new name, checked there, and removed
            // only once the new one has its name.
            const QByteArray aside = EntryOps::temporaryName();
            if (EntryOps::renameNoReplace(out.fd(), name, out.fd(), aside) != 0)
                return fail();
            struct stat old;
            if (EntryOps::statAt(out.fd(), aside, &old) != 0 || !sameEntry(old, *replacing)) {
                EntryOps::renameNoReplace(out.fd(), aside, out.fd(), name);
                return fail();
            }
            if (EntryOps::renameNoReplace(out.fd(), temporary, out.fd(), name) != 0) {
                EntryOps::renameNoReplace(out.fd(), aside, out.fd(), name);
                return fail();
            }
            actSeam("remove", held.path(transfer.destinationFolder) + '/' + aside);
            EntryOps::removeTree(out.fd(), aside, &checked);
            return placed(out.fd());
        }
        if (err != ENOENT)
            return fail();
        // The old entry has gone meanwhile: the name is taken as below.
    }

    actSeam("place", path);
    // Never over anything that appeared meanwhile, whatever it is (a link, a FIFO, a folder).
    if (EntryOps::renameNoReplace(out.fd(), temporary, out.fd(), name) != 0)
        return fail();
    return placed(out.fd());
}

void Mr_CopyClass::takeBackPlaced(Transfer& transfer, int mode, const QByteArray& at)
{
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use out = held.use(transfer.destinationFolder);
    struct stat st;
    if (!out || EntryOps::statAt(out.fd(), at, &st) != 0) {
        transfer.arrived = false;
        return;
    }
    if (mode != CopyMode::kMove) {
        const FolderId id = FolderId::of(st);
        EntryOps::removeTree(out.fd(), at, &id);
        transfer.arrived = false;
        return;
    }
    // A moved entry goes back to its source; where it cannot, it stays under the temporary name, never lost.
    const HeldFolders::Use in = held.use(transfer.sourceFolder);
    if (!in)
        return;
    bool back = false;
    transfer.arrived = bool(EntryOps::move(out.fd(), at, in.fd(), transfer.sourceName, {}, &back));
}
