// Step 3 of the copy stage: every item that is not done is moved or copied onto its destination item.
// All of it happens relative to the folders the stage holds: an attempt fills a fresh temporary name in the
// destination folder, and only once it is whole does the entry take its name, without replacing anything that
// appeared there meanwhile, and only while it is the entry the attempt made. On a volume that cannot rename without
// replacing, the name is reserved first; a folder is made at its own name exclusively and never renamed where the
// volume loses what a renamed folder holds.
// An entry being replaced is swapped out (or set aside) and removed by
// descriptor, once it has been found to be the very entry that was checked. A regular file is only ever read through
// the descriptor of the very file that was checked, and a move removes only that file, unchanged, once its copy has
// its name.
#include "job/JobCodes.h"
#include "job/Leftovers.h"
#include "job/NRVGlobals_Files.h"
#include "job/NRVGlobals_Text.h"
#include "platform/EntryOps.h"
#include "platform/ErrorCodes.h"
#include "platform/Names.h"
#include "platform/PrivateFolders.h"
#include "platform/Temporaries.h"
#include "platform/UniqueFd.h"
#include "stages/copy/CopyFolders.h"
#include "stages/copy/CopyGuard.h"
#include "stages/copy/CopyShell.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/copy/kCopy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// What stands under the markers' names in the folder name in folderFd, while it is the entry looked at as st (ESTALE
// where it is not). foldsCase: names that differ from a marker's in letter case alone are no markers, and count as
// entries of a marker's name (a volume that folds case takes them as one).
Temporaries::Markers markersIn(int folderFd, const QByteArray& name, const struct stat& st, bool foldsCase)
{
    Temporaries::Markers markers;
    const UniqueFd folder(::openat(folderFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (!folder || ::fstat(folder.get(), &opened) != 0) {
        markers.err = errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? ESTALE : errno;
        return markers;
    }
    if (!EntryOps::sameEntry(opened, st)) {
        markers.err = ESTALE;
        return markers;
    }
    markers = Temporaries::markersAt(folderFd, folder.get());
    if (!foldsCase || markers.err)
        return markers;
    QList<QByteArray> names;
    if (const int err = EntryOps::listNames(folder.get(), &names)) {
        markers.err = err;
        return markers;
    }
    for (const QByteArray& entry : std::as_const(names)) {
        for (const char* marker : {Temporaries::kUnfinishedMoveMarker, Temporaries::kUnfinishedCopyMarker}) {
            struct stat other;
            if (entry != marker && qstricmp(entry.constData(), marker) == 0 &&
                ::fstatat(folder.get(), entry.constData(), &other, AT_SYMLINK_NOFOLLOW) == 0)
                markers.others.append({entry, quint32(other.st_uid)});
        }
    }
    return markers;
}

// One more sentence of an item's reason.
void addSentence(QString& text, const QString& more)
{
    if (more.isEmpty())
        return;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    text += more;
}

// A folder that is no longer the one held reads as a clear reason; any other errno as its code.
bool folderChanged(int err)
{
    return err == ESTALE || err == ELOOP || err == ENOTDIR;
}

// The very entry looked at before (born: when it was made, -1 where the volume does not say), found in the open folder
// folderFd: its inode and kind, and its birth time where both are known (a freed inode number is soon given to
// whatever is made next, another job's entry among them). On a volume that resolves every entry by its path (bindfs)
// over one whose numbers say nothing even of what the job holds, its kind, length and time where the folder is
// trusted (VolumeNumbering::sameHeldEntry).
bool stillTheEntry(const struct stat& now, qint64 nowBorn, const struct stat& before, qint64 born, int folderFd)
{
    return (EntryOps::sameEntry(now, before) && (nowBorn < 0 || born < 0 || nowBorn == born)) ||
           (VolumeNumbering::resolvesByPath(now.st_dev) && !EntryOps::sameEntry(now, before) &&
            VolumeNumbering::sameHeldEntry(before, now, folderFd));
}

// What the job made, found again at a name in the open folder folderFd (VolumeNumbering::sameHeld): the same number;
// on a volume that resolves every entry by its path (bindfs) over one whose numbers say nothing even of what the job
// holds (exFAT), an entry of the same volume where the folder is trusted: the job writes into no other folder there
// (byPathRefusal), and nobody else could have put another entry there.
bool isMade(const struct stat& st, const FolderId& made, int folderFd)
{
    return !made.isNull() && VolumeNumbering::sameHeld(made.device, made.inode, 0, st, folderFd);
}

// The number removeTree must find at a name in the open folder folderFd before it removes anything there: none where
// numbers say nothing and the entry was told by its look just before, in a folder nobody else may write.
const FolderId* expectedAt(const FolderId& id, int folderFd)
{
    return VolumeNumbering::resolvesByPath(dev_t(id.device)) && VolumeNumbering::trustIn(folderFd) ? nullptr : &id;
}

// The same for an entry looked at in an earlier stage and not held since, found again in the open folder folderFd:
// where numbers last only while something holds an entry, it is told by its kind, length and time (where trusted).
bool foundAgain(const struct stat& now, qint64 nowBorn, const struct stat& before, qint64 born, int folderFd)
{
    return VolumeNumbering::sameFound(before, now, folderFd) && (nowBorn < 0 || born < 0 || nowBorn == born);
}

bool isPackage(const struct stat& st, const QByteArray& name)
{
    return S_ISDIR(st.st_mode) && FolderItem::isPackageName(Names::fromBytes(name));
}

bool isSpecial(mode_t mode)
{
    const mode_t kind = mode & S_IFMT;
    return kind != S_IFREG && kind != S_IFDIR && kind != S_IFLNK;
}

// Whether a FIFO, socket or device lies anywhere below the folder name in dirfd.
bool specialBelow(int dirfd, const QByteArray& name)
{
    bool found = false;
    EntryOps::forEachBelow(dirfd, name, [&found](const struct stat& st) {
        found = isSpecial(st.st_mode);
        return !found;
    });
    return found;
}

// The longest name the folder's volume takes, in bytes.
qsizetype nameLimit(int folderFd)
{
    struct statvfs fs;
    if (::fstatvfs(folderFd, &fs) == 0 && fs.f_namemax > 0 && fs.f_namemax < 255)
        return qsizetype(fs.f_namemax);
    return 255;
}

// A held folder that has been removed (its descriptor still open) has no links left.
bool removedFolder(int folderFd)
{
    struct stat st;
    return ::fstat(folderFd, &st) == 0 && st.st_nlink == 0;
}

// What a descriptor on a volume that has gone answers (a FUSE daemon that ended, a device pulled out).
bool volumeGone(int err)
{
    return err == ENOTCONN || err == ECONNABORTED || err == EIO || err == ENODEV;
}

} // namespace

bool Mr_CopyClass::Part3_MoveOrCopyTheFiles()
{
    const auto& items = WUC->QLWorkItems;
    const int n = int(items.size());
    const bool unsplit = WUC->Type() == JobType::kUnsplit;
    const char* caption = unsplit ? "Part3_UnSplitMoveOrCopyTheFiles_Caption" : "Part3_SplitMoveOrCopyTheFiles_Caption";
    if (cancelledBy(&Events::Part3_MoveOrCopyTheFiles_Started, kCopy::Caption(caption), n))
        return false;

    HeldFolders& held = m_folders->held();
    // Anything but a move is a copy.
    const int jobMode = WUC->CopyBehave == CopyMode::kMove ? CopyMode::kMove : CopyMode::kCopy;
    m_placed.clear(); // lets go of what an earlier run held
    m_placed.resize(size_t(n));
    // Said for every item of a move before it begins: looked up once.
    m_endedTexts = {Text("kEndedCopying"), Text("kEndedMoving")};
    // Every turn that goes on to the next item tells the owner that this one has ended, also one that continues early;
    // its folder then expects one entry less.
    for (int k = 1; k <= n; itemEnded(k), raiseEvent(&Events::Part3_MoveOrCopyTheFiles_ItemEnded, k), ++k) {
        QLWorkItemClass& item = *items[k - 1];
        // What earlier jobs left where the item was due is named whatever became of the item: one skipped as a
        // duplicate may stand beside an unfinished package at its name, or an entry set aside from it.
        const HeldFolders::Ref itemFolder =
            size_t(k - 1) < m_itemFolder.size() ? m_itemFolder[size_t(k - 1)] : HeldFolders::kNone;
        noteEarlierLeftovers(m_folders->location());
        noteEarlierLeftovers(itemFolder);
        if (item.Done) {
            checkpoint();
            continue;
        }
        FolderItem destination = item.DestinationFI;
        QByteArray name = destination.nameBytes();
        Transfer transfer;
        transfer.index = k - 1;
        transfer.destinationFolder = itemFolder;
        const CopyFolders::Source source = m_folders->source(item.SourceFI);
        transfer.sourceFolder = source.folder;
        transfer.sourceName = source.name;
        transfer.sourcePlanned = {0, item.SourceInode, item.SourceKind, item.SourceLength, item.SourceMTimeNs};

        // What stands at the destination now, seen through the held folder, and what the volume can take.
        struct stat existing;
        bool replacing = false;
        QString refusal =
            byPathRefusal(transfer, jobMode == CopyMode::kMove && !source.insideSources ? CopyMode::kCopy : jobMode);
        if (!destination.isNull() && transfer.destinationFolder != HeldFolders::kNone && refusal.isEmpty()) {
            const VolumeFacts& volume = volumeAt(transfer.destinationFolder);
            if (!volume.renameNoReplace && !volume.renameKeepsFolderContents) {
                // Some volumes without such a rename (FAT through FUSE) lose what a renamed folder holds: anything
                // but a file is made at its own name there. Elsewhere it arrives under a name of the job's, so that a
                // volume going away meanwhile leaves the name as it was.
                struct stat sourceStat;
                const HeldFolders::Use in = held.use(transfer.sourceFolder);
                transfer.atFinalName = !(in && EntryOps::statAt(in.fd(), transfer.sourceName, &sourceStat) == 0 &&
                                         S_ISREG(sourceStat.st_mode));
            }
            const HeldFolders::Use out = held.use(transfer.destinationFolder);
            if (out)
                refusal = volume.unsafeFat ? unsafeVolumeText(volume) : nameProblem(name, out.fd(), volume);
            // Held (O_PATH) until the item ends, so that the Replace tells it by its number also on FAT or exFAT,
            // where an entry nothing holds gets another one once the kernel forgets it.
            if (out && refusal.isEmpty())
                transfer.replacingHeld.reset(::openat(out.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            const bool there = transfer.replacingHeld && ::fstat(transfer.replacingHeld.get(), &existing) == 0;
            // Taken since step 2 looked, with auto rename or Skip: the item is the duplicate it now is.
            const TakenName settled =
                there && unsplit ? takenName(transfer, out.fd(), false, &refusal) : TakenName::Fails;
            if (settled == TakenName::Skipped) {
                skipTakenName(k - 1);
                checkpoint();
                continue;
            }
            if (settled == TakenName::Renamed) {
                destination = item.DestinationFI;
                name = destination.nameBytes();
            }
            if (there && refusal.isEmpty() && settled != TakenName::Renamed) {
                refusal = existingProblem(transfer.destinationFolder, out.fd(), name, existing, volume);
                // An unsplit destination is the user's own folder: an existing entry goes only where the duplicate
                // was resolved as Replace. Nothing of the job itself is ever removed.
                const auto resolved = m_replaceResolved.find(k - 1);
                const bool replaceAsked = !unsplit || resolved != m_replaceResolved.end();
                bool mayReplace = refusal.isEmpty() && replaceAsked;
                // Only the entry the user was asked about: another one there now (another job's, say) stays.
                transfer.replacingBorn = EntryOps::birthTime(out.fd(), name);
                if (mayReplace && unsplit && resolved->entry) {
                    // Held since it was resolved, it is told by its number; else by what the volume lets it keep.
                    struct stat heldStat;
                    const bool same =
                        resolved->held && ::fstat(resolved->held->fd.get(), &heldStat) == 0
                            ? stillTheEntry(existing, transfer.replacingBorn, heldStat, resolved->born, out.fd())
                            : foundAgain(existing, transfer.replacingBorn, *resolved->entry, resolved->born, out.fd());
                    if (!same)
                        refusal = Text("kReplacedEntryChanged");
                }
                if (resolved != m_replaceResolved.end())
                    resolved->held.reset(); // from here transfer.replacingHeld holds what is there
                mayReplace = mayReplace && refusal.isEmpty();
                if (mayReplace && unsplit && resolved->automatic) {
                    struct stat sourceStat {};
                    const HeldFolders::Use in = held.use(transfer.sourceFolder);
                    const bool sourceIsPackage = in &&
                                                 EntryOps::statAt(in.fd(), transfer.sourceName, &sourceStat) == 0 &&
                                                 S_ISDIR(sourceStat.st_mode);
                    const bool plainFolder = S_ISDIR(existing.st_mode) && !isPackage(existing, name);
                    mayReplace = !plainFolder && sourceIsPackage == isPackage(existing, name);
                }
                // An earlier job's temporary, or a package an earlier move left unfinished at its name, may hold the
                // only copy of moved entries: it is never replaced. Nor is one holding an entry of a marker's name that
                // is no marker: what it holds cannot be told.
                if (mayReplace && refusal.isEmpty() && S_ISDIR(existing.st_mode))
                    refusal = replacedMarkersProblem(transfer, out.fd(), name, existing, volume);
                replacing = mayReplace && refusal.isEmpty() && !Temporaries::kindOf(name) &&
                            m_guard->mayRemove(held, transfer.destinationFolder, name, existing);
                if (refusal.isEmpty() && !replacing)
                    refusal = Text(replaceAsked ? "kCouldNotOverwriteDestinationFile" : "kNameTakenMeanwhile");
            }
            // Too large for the volume, or a special file it cannot hold: told before anything is made there.
            struct stat sourceStat;
            const HeldFolders::Use in = refusal.isEmpty() && (volume.largestFile >= 0 || !volume.holdsSpecials)
                                            ? held.use(transfer.sourceFolder)
                                            : HeldFolders::Use();
            if (in && EntryOps::statAt(in.fd(), transfer.sourceName, &sourceStat) == 0) {
                if (volume.largestFile >= 0 && S_ISREG(sourceStat.st_mode) && sourceStat.st_size > volume.largestFile)
                    refusal = Text("kTooLargeForVolume");
                if (!volume.holdsSpecials &&
                    (isSpecial(sourceStat.st_mode) ||
                     (S_ISDIR(sourceStat.st_mode) && specialBelow(in.fd(), transfer.sourceName))))
                    refusal = Text("kSpecialsRefused");
            }
            // A folder item is marked unfinished where it arrives: an entry of the marker's name of its own would meet
            // that marker there.
            if (refusal.isEmpty())
                refusal = sourceMarkersProblem(transfer, volume);
        }
        if (!replacing)
            transfer.replacingHeld.reset(); // held only for the Replace
        if (!refusal.isEmpty()) {
            item.Done = true;
            item.ErrorMessage = refusal;
            checkpoint();
            continue;
        }

        // Where the entry is made at its own name, the one it replaces is set aside first.
        Aside aside;
        if (replacing && transfer.atFinalName) {
            if (const QString why = setAside(transfer, name, existing, &aside); !why.isEmpty()) {
                item.Done = true;
                item.ErrorMessage = why;
                checkpoint();
                continue;
            }
            replacing = !aside.name.isEmpty(); // gone meanwhile: nothing is replaced
            transfer.aside = aside.name;
        }

        // A link inside the source must not let a move take files from elsewhere.
        const int mode = jobMode == CopyMode::kMove && !source.insideSources ? CopyMode::kCopy : jobMode;
        QString r;
        TakenName settled = TakenName::Fails;
        try {
            r = TB(item.SourceFI, destination, mode, transfer);
            // Another entry took the name it is made at after the look above: the duplicate it now is.
            while (transfer.nameTaken) {
                const HeldFolders::Use out = held.use(transfer.destinationFolder);
                QString why;
                settled = out ? takenName(transfer, out.fd(), false, &why) : TakenName::Fails;
                if (!why.isEmpty())
                    transfer.message = why;
                if (settled != TakenName::Renamed)
                    break;
                destination = item.DestinationFI;
                transfer.message.clear();
                r = TB(item.SourceFI, destination, mode, transfer);
            }
        } catch (...) {
            // Stopped: a copy has taken back what it made; what a move has brought over takes its name where that
            // is free, else goes back to its source. Whatever stands at the temporary name counts, also where the
            // attempt was stopped before it could say so; a folder that nothing has reached yet just goes (rmdir
            // takes nothing that is in it).
            if (!transfer.atFinalName && !transfer.temporaryName.isEmpty()) {
                const HeldFolders::Use out = held.use(transfer.destinationFolder);
                struct stat there;
                transfer.arrived = out && EntryOps::statAt(out.fd(), transfer.temporaryName, &there) == 0 &&
                                   !(S_ISDIR(there.st_mode) &&
                                     ::unlinkat(out.fd(), transfer.temporaryName.constData(), AT_REMOVEDIR) == 0);
                // Stopped before the attempt could say what it made: what it has just found there counts.
                if (transfer.arrived && transfer.made.isNull())
                    transfer.made = FolderId::of(there);
            }
            // A Replace ends with the whole old entry or the whole new one at the name: what a stopped move brought
            // over goes back to its source, and the old entry stays (or comes back).
            const bool placing = transfer.arrived && mode == CopyMode::kMove && !replacing;
            if (placing) {
                // The moved item has its name now (or says why not): it is done, whatever the stop leaves undone; a
                // folder stopped halfway says what stayed in its source.
                if (place(item, transfer, mode, nullptr)) {
                    item.ErrorMessage.clear();
                    if (const int stayed = stayedInSource(transfer))
                        item.ErrorMessage =
                            Text("kUserCancelled") + QLatin1Char(' ') +
                            NRVGlobals::FillWith(Text("kEntriesStayedInSource"), {QString::number(stayed)});
                } else if (transfer.skipped) {
                    skipTakenName(k - 1);
                }
                item.Done = true;
            } else if (transfer.arrived && mode == CopyMode::kMove && !transfer.foreign) {
                takeBackPlaced(transfer, transfer.sourceToRemove ? CopyMode::kCopy : CopyMode::kMove,
                               transfer.temporaryName);
                if (transfer.arrived || !transfer.remains.isEmpty()) {
                    item.Done = true;
                    item.ErrorMessage = Text("kUserCancelled");
                    noteStaysAt(item, transfer);
                }
            } else if (transfer.arrived) {
                takeBackAttempt(transfer, CopyMode::kCopy);
            }
            if (!aside.name.isEmpty())
                endAside(item, transfer, aside, false);
            if (placing || transfer.halfway)
                m_owner.call(&Events::Part3_MoveOrCopyTheFiles_ItemEnded, k);
            throw;
        }
        if (settled == TakenName::Skipped) {
            skipTakenName(k - 1); // nothing of it was made: its source is whole
            checkpoint();
            continue;
        }
        item.Done = true;
        bool arrivedWhole = false;
        if (r == CopyShell::kSucceeded) {
            transfer.succeeded = true;
            if (place(item, transfer, mode, replacing && aside.name.isEmpty() ? &existing : nullptr)) {
                arrivedWhole = true;
                item.ErrorMessage.clear();
                if (!transfer.xattrsNotKept.isEmpty())
                    WUC->Log_Notes.append(NRVGlobals::FillWith(Text("kXattrsNotKept"),
                                                               {Names::shown(destination.pathWithoutSlash()),
                                                                transfer.xattrsNotKept.join(QStringLiteral(", "))}));
                // Only once the replacement has arrived, and only where an entry was there to be replaced (a clash
                // between two items of the job replaces nothing on disk: the other item is a skipped duplicate).
                if (const auto replaced = m_replaceResolved.constFind(k - 1);
                    unsplit && replacing && replaced != m_replaceResolved.cend())
                    WUC->Log_Duplicates_Replaced.append(replaced->line);
            } else if (transfer.skipped) {
                skipTakenName(k - 1);
            }
        } else {
            // What a failed move brought over keeps its name where that is free (the rest stays in the source), else
            // goes back to its source; nothing is replaced for it. Where a Replace was asked it always goes back, so
            // that the name holds the whole old entry, never part of the new one.
            const QString why = transfer.message.isEmpty() ? FailureMessage(WUC->CopyBehave, r) : transfer.message;
            bool keptName = false;
            QString placing; // what keeping the name had to say, beside why the item failed
            if (transfer.arrived && !transfer.foreign) {
                if (replacing) {
                    takeBackPlaced(transfer, transfer.sourceToRemove ? CopyMode::kCopy : CopyMode::kMove,
                                   transfer.temporaryName);
                } else {
                    keptName = place(item, transfer, mode, nullptr);
                    placing = item.ErrorMessage;
                }
            }
            // Everything arrived and has the item's name: said so, with the emptied folders that stayed in the Source
            // (else the reason why they stayed stands, beside what became of what arrived).
            item.ErrorMessage = keptName && !transfer.foldersStayed.isEmpty()
                                    ? NRVGlobals::FillWith(
                                          Text("kFoldersStayedInSource"),
                                          {Names::shown(item.DestinationFI.pathWithoutSlash()), transfer.foldersStayed})
                                    : why;
            if (placing != why)
                addSentence(item.ErrorMessage, placing);
            if (keptName && transfer.stayed > 0)
                item.ErrorMessage += QLatin1Char(' ') + NRVGlobals::FillWith(Text("kEntriesStayedInSource"),
                                                                             {QString::number(transfer.stayed)});
            noteStaysAt(item, transfer);
            noteRemains(item, transfer);
        }
        giveTimesAfterPlacing(item, transfer);
        if (!aside.name.isEmpty())
            endAside(item, transfer, aside, arrivedWhole);
        if (cancelledBy(&Events::Part3_MoveOrCopyTheFiles_ProgressUpdate, k, n))
            return false;
        checkpoint();
    }

    verifyPlaced();
    endPrivateFolders();
    endEarlierLeftovers();
    if (cancelledBy(&Events::Part3_MoveOrCopyTheFiles_Finished))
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

    // The source as it is now: it must still be the entry the list builder saw.
    struct stat st;
    {
        const HeldFolders::Use in = held.use(transfer.sourceFolder);
        if (!in)
            return reasonFor(in.error(), transfer);
        if (EntryOps::statAt(in.fd(), transfer.sourceName, &st) != 0)
            return reasonFor(errno, transfer);
        // Where the source's numbers last only while something holds the entry, the list builder's look is matched
        // by kind, length and time.
        transfer.sourcePlanned.device = quint64(st.st_dev);
        if (transfer.sourcePlanned.inode != 0 && !VolumeNumbering::sameFound(transfer.sourcePlanned, st, in.fd()))
            return transfer.message = itemChangedText(transfer.sourcePlanned, st, transfer, in.fd());
    }
    transfer.sourceSeen = st;

    // The order of attempts: the command first, then once more through the file system when it failed. A folder,
    // package, link or special file goes by the program's own routine both times. A move is never handed to a
    // command (mv copies by path where a rename is refused): it takes the file-system attempt alone. (Systems
    // before 10.4 sent packages and items with a resource fork through the file system first; OSVersion() never
    // reports one here, and no item has a resource fork.)
    const bool regular = S_ISREG(st.st_mode);
    QString r;
    for (int attempt = mode == CopyMode::kMove ? 2 : 1; attempt <= 2; ++attempt) {
        // The name says what a job ended outright leaves there: a partial copy, or moved entries.
        transfer.temporaryName =
            transfer.atFinalName
                ? destination.nameBytes()
                : Temporaries::freshName(mode == CopyMode::kMove ? Temporaries::Kind::Move : Temporaries::Kind::Copy);
        transfer.arrivalLock.release();
        // Where the folder is found again by name (FAT, exFAT), what the attempt puts there is the job's.
        held.notePut(transfer.destinationFolder, transfer.temporaryName);
        // What a move takes from its source, or an entry made at the item's own name, is half way until the item
        // ends: said first, for a runner that may be ended at once.
        if (mode == CopyMode::kMove || transfer.atFinalName || !transfer.aside.isEmpty())
            tellHalfway(transfer, arrivingText(transfer, mode));
        transfer.arrived = false;
        transfer.whole = false;
        transfer.foreign = false;
        transfer.made = {};
        transfer.madeHeld.reset();
        transfer.mayHaveMade = false;
        transfer.moving = false;
        transfer.nameTaken = false;
        transfer.sourceToRemove.reset();
        transfer.sourcePin.reset();
        transfer.timesToGive.reset();
        transfer.arrival = EntryOps::Arrival();
        transfer.stays.clear();
        transfer.sourceAt.clear();
        transfer.sourcePartsAt.clear();
        transfer.notFound.clear();
        r = regular ? transferFile(source, destination, mode, transfer, st, attempt == 1)
                    : transferEntry(mode, transfer, S_ISDIR(st.st_mode), st);
        if (r == CopyShell::kSucceeded || transfer.foreign)
            return r;
        // Made at its own name, which another entry had taken first: nothing of this attempt stands there.
        if (transfer.nameTaken)
            return transfer.message = Text("kNameTakenMeanwhile");
        takeBackAttempt(transfer, mode);
        // What a move brought over stays (its source entries are gone), a reason of the destination's or the
        // source's own does not change with another try, and where a partial entry could not be removed the
        // volume cannot be written.
        if (transfer.arrived || !transfer.message.isEmpty() || !transfer.remains.isEmpty())
            return r;
        checkpoint();
    }
    return r;
}

int Mr_CopyClass::useBoth(const Transfer& transfer, HeldFolders::Use& in, HeldFolders::Use& out)
{
    HeldFolders& held = m_folders->held();
    in = held.use(transfer.sourceFolder);
    out = held.use(transfer.destinationFolder);
    return !in ? in.error() : !out ? out.error() : 0;
}

QString Mr_CopyClass::reasonFor(int err, Transfer& transfer)
{
    // What a volume without room may answer a write with (sshfs): where the destination shows none, that is why.
    if (err == EIO && transfer.destinationFolder != HeldFolders::kNone)
        if (const HeldFolders::Use out = m_folders->held().use(transfer.destinationFolder);
            out && VolumeFacts::full(err, out.fd()))
            err = ENOSPC;
    if (const QString text = destinationReason(err, transfer); !text.isEmpty())
        return transfer.message = text;
    return folderChanged(err) ? folderChangedText(transfer) : ErrnoReason(err);
}

QString Mr_CopyClass::folderChangedText(const Transfer& transfer)
{
    const HeldFolders& held = m_folders->held();
    for (const HeldFolders::Ref way : {transfer.sourceFolder, transfer.destinationFolder}) {
        VolumeNumbering::Trust why;
        if (const HeldFolders::Ref untold = held.untoldRefusal(way, &why); untold != HeldFolders::kNone) {
            const QString folder = Names::shownBytes(held.path(untold));
            const QString item = Names::shownBytes(held.path(transfer.sourceFolder) + '/' + transfer.sourceName);
            if (why.why == VolumeNumbering::Distrust::Untold)
                return NRVGlobals::FillWith(Text("kFolderUntold"), {folder, item});
            return NRVGlobals::FillWith(Text("kFolderNotTold"), {folder, item, why.reason()});
        }
    }
    return Text("kFolderChanged");
}

QString Mr_CopyClass::itemChangedText(const VolumeNumbering::Seen& was, const struct stat& now,
                                      const Transfer& transfer, int folderFd)
{
    if (!VolumeNumbering::foundUntold(was, now, folderFd))
        return Text("kItemChanged");
    const QString path = Names::shownBytes(m_folders->held().path(transfer.sourceFolder) + '/' + transfer.sourceName);
    const VolumeNumbering::Trust trust = VolumeNumbering::trustIn(folderFd, &now);
    if (trust.why == VolumeNumbering::Distrust::Untold || trust.reason().isEmpty())
        return NRVGlobals::FillWith(Text("kItemUntold"), {path});
    return NRVGlobals::FillWith(Text("kItemNotTold"), {path, trust.reason()});
}

QString Mr_CopyClass::sourceReplacedText(const Transfer& transfer, const struct stat& copied)
{
    // The copy of the file as it was checked has the item's name; what stands at the source's name was kept. Where the
    // volume gives entries new numbers by itself, the job may only have been unable to tell it.
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use in = held.use(transfer.sourceFolder);
    struct stat now;
    if (!in || EntryOps::statAt(in.fd(), transfer.sourceName, &now) != 0 ||
        !VolumeNumbering::foundUntold(VolumeNumbering::Seen::of(copied), now, in.fd()))
        return Text("kSourceReplaced");
    const QString source = Names::shownBytes(held.path(transfer.sourceFolder) + '/' + transfer.sourceName);
    const VolumeNumbering::Trust trust = VolumeNumbering::trustIn(in.fd(), &now);
    if (trust.why == VolumeNumbering::Distrust::Untold || trust.reason().isEmpty())
        return NRVGlobals::FillWith(Text("kSourceUntoldKept"), {source});
    return NRVGlobals::FillWith(Text("kSourceNotToldKept"), {source, trust.reason()});
}

QString Mr_CopyClass::byPathRefusal(const Transfer& transfer, int mode)
{
    HeldFolders& held = m_folders->held();
    if (transfer.destinationFolder != HeldFolders::kNone) {
        // A folder that cannot be opened says why where it is used.
        if (const HeldFolders::Use out = held.use(transfer.destinationFolder))
            if (const QString text = byPathFolderRefusal(transfer.destinationFolder, out.fd(), false); !text.isEmpty())
                return text;
    }
    if (mode == CopyMode::kMove && transfer.sourceFolder != HeldFolders::kNone)
        if (const HeldFolders::Use in = held.use(transfer.sourceFolder))
            return byPathFolderRefusal(transfer.sourceFolder, in.fd(), true);
    return {};
}

QString Mr_CopyClass::byPathFolderRefusal(HeldFolders::Ref folder, int fd, bool source)
{
    if (m_writableByPath.contains(folder))
        return {};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {}; // a folder that cannot be looked at says why where it is used
    const VolumeNumbering::Trust trust = VolumeNumbering::pathTrust(fd, &st);
    if (trust) {
        m_writableByPath.insert(folder);
        return {};
    }
    const bool unseen =
        trust.why == VolumeNumbering::Distrust::CannotLookUnder || trust.why == VolumeNumbering::Distrust::NoMount;
    return NRVGlobals::FillWith(Text(source   ? (unseen ? "kSourceFolderUnseenByPath" : "kSourceFolderByPath")
                                     : unseen ? "kDestinationFolderUnseenByPath"
                                              : "kDestinationFolderByPath"),
                                {Names::shownBytes(m_folders->held().path(folder)), trust.reason()});
}

QString Mr_CopyClass::destinationReason(int err, const Transfer& transfer)
{
    if (transfer.destinationFolder == HeldFolders::kNone)
        return {};
    if (err == ENOENT) {
        const HeldFolders::Use out = m_folders->held().use(transfer.destinationFolder);
        if (!out ? out.error() == ENOENT : removedFolder(out.fd()))
            return Text("kDestinationFolderRemoved");
    }
    return volumeGone(err) ? destinationGone(transfer) : QString();
}

QString Mr_CopyClass::destinationGone(const Transfer& transfer)
{
    if (transfer.destinationFolder == HeldFolders::kNone)
        return {};
    const HeldFolders::Use out = m_folders->held().use(transfer.destinationFolder);
    // A FUSE volume whose daemon has gone still answers fstat from what the kernel keeps of the folder; statfs always
    // asks the volume itself.
    struct stat st;
    struct statfs fs;
    const int err = !out                            ? out.error()
                    : ::fstat(out.fd(), &st) != 0   ? errno
                    : ::fstatfs(out.fd(), &fs) != 0 ? errno
                                                    : 0;
    if (!volumeGone(err))
        return {};
    return NRVGlobals::FillWith(Text("kDestinationVolumeGone"),
                                {QString::number(err) + QStringLiteral(" - ") + ErrorCodes::errnoText(err)});
}

QString Mr_CopyClass::commandReason(const QString& status, const QByteArray& output, Transfer& transfer,
                                    std::initializer_list<int> worked)
{
    bool isNumber = false;
    status.toInt(&isNumber);
    if (status == CopyShell::kSucceeded || !isNumber)
        return status;
    // The destination first: where its volume has gone, cp's last words are about something else (its -f removal).
    if (const QString gone = destinationGone(transfer); !gone.isEmpty())
        return transfer.message = gone;
    if (const int err = ErrorCodes::errnoInMessage(output))
        return reasonFor(err, transfer);
    // Silent: what the command worked on may tell (a volume whose daemon is gone answers ENOTCONN).
    for (const int fd : worked) {
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) != 0)
            return reasonFor(errno, transfer);
    }
    return CommandReason(status, output);
}

QString Mr_CopyClass::transferFile(const FolderItem& source, const FolderItem& destination, int mode,
                                   Transfer& transfer, const struct stat& seen, bool byCommand)
{
    HeldFolders& held = m_folders->held();
    const VolumeFacts& volume = volumeAt(transfer.destinationFolder);
    HeldFolders::Use in, out;
    if (const int err = useBoth(transfer, in, out))
        return reasonFor(err, transfer);
    // A destination volume that has gone already: nothing is made there, nor said to remain.
    if (const QString gone = destinationGone(transfer); !gone.isEmpty())
        return transfer.message = gone;
    if (!byCommand) {
        const QByteArray path = held.path(transfer.sourceFolder) + '/' + transfer.sourceName;
        if (const int err = FolderItem::faultFor(mode == CopyMode::kMove ? "move" : "copy", path))
            return reasonFor(err, transfer);
    }

    // The file as it was checked: opened without following a link and without reading it (a FIFO or a device put
    // in its place is never opened for reading), then looked at through that descriptor.
    const QByteArray sourcePath = held.path(transfer.sourceFolder) + '/' + transfer.sourceName;
    actSeam("open", sourcePath);
    UniqueFd file(::openat(in.fd(), transfer.sourceName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        return reasonFor(errno, transfer);
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0)
        return transfer.message = Text("kItemChanged");
    if (!VolumeNumbering::sameFound(seen, opened, in.fd()))
        return transfer.message = itemChangedText(VolumeNumbering::Seen::of(seen), opened, transfer, in.fd());
    if (!volume.renameKeepsTimes)
        transfer.timesToGive = std::array{opened.st_atim, opened.st_mtim};

    if (mode == CopyMode::kMove) {
        // The file itself is renamed between the held folders, never over anything (where the volume has no such
        // rename: a second name made exclusively, then the first removed). Refused across volumes, and across two
        // mounts of one volume (EXDEV), or where the volume has no links: then it is copied below.
        actSeam("move", sourcePath);
        transfer.moving = true;
        EntryOps::NoReplace renamed;
        const int err =
            EntryOps::renameNoReplace(in.fd(), transfer.sourceName, out.fd(), transfer.temporaryName, &renamed);
        const bool copyInstead =
            err == EXDEV ||
            (!volume.renameNoReplace && (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK));
        if (renamed.secondNameLeft) {
            // Linked at the new name and neither name could go again: the file has both.
            transfer.foreign = true;
            return transfer.message = reasonFor(err, transfer) + QLatin1Char(' ') +
                                      NRVGlobals::FillWith(Text("kTwoNames"),
                                                           {Names::shownBytes(sourcePath),
                                                            Names::shownBytes(held.path(transfer.destinationFolder) +
                                                                              '/' + transfer.temporaryName)});
        }
        if (err == 0) {
            // A volume whose numbers do not last may give the new name a number of its own (sshfs): there the file is
            // told by its kind, length and time, in a folder nobody else may write.
            struct stat moved;
            const bool looked = EntryOps::statAt(out.fd(), transfer.temporaryName, &moved) == 0;
            if (!looked || VolumeNumbering::sameFound(opened, moved, out.fd(), true, in.fd())) {
                transfer.arrived = true;
                transfer.made = FolderId::of(looked ? moved : opened); // renamed within one volume: the same inode
                transfer.whole = true;                                 // renamed: the file checked is there whole
                // Held for a putting back: the very file renamed, wherever its name goes; where its new name has a
                // number of its own (a second name on sshfs), the entry at that name, whose number lasts only while
                // it is held.
                struct stat heldStat;
                if (renamed.held && ::fstat(renamed.held.get(), &heldStat) == 0) {
                    transfer.made = FolderId::of(heldStat);
                    transfer.arrival.made.reset(::fcntl(renamed.held.get(), F_DUPFD_CLOEXEC, 3));
                    transfer.arrival.madeId = transfer.made;
                    transfer.madeHeld = std::move(renamed.held);
                } else {
                    transfer.arrival.made.reset(::fcntl(file.get(), F_DUPFD_CLOEXEC, 3));
                    transfer.arrival.madeId = FolderId::of(opened);
                }
                transfer.arrival.sourceSeen = opened;
                transfer.arrival.renamedWhole = true;
                return CopyShell::kSucceeded;
            }
            // Someone else's entry had the name: it goes back, or stays where it arrived and is named. Or an overlay
            // copied the file up as it was renamed, which gave it another number, where others may write the folder.
            const VolumeNumbering::Seen was = VolumeNumbering::Seen::of(opened);
            const bool copiedUp = VolumeNumbering::copiedUp(was, moved, out.fd()) &&
                                  VolumeNumbering::foundUntold(was, moved, out.fd(), true, in.fd());
            QString why = copiedUp ? NRVGlobals::FillWith(Text("kCopiedUpNotTold"),
                                                          {Names::shownBytes(sourcePath),
                                                           VolumeNumbering::copiedUpDistrust(in.fd(), out.fd(), moved)})
                                   : Text("kSourceReplaced");
            const QByteArray staying = held.path(transfer.destinationFolder) + '/' + transfer.temporaryName;
            const bool back =
                EntryOps::renameNoReplace(out.fd(), transfer.temporaryName, in.fd(), transfer.sourceName) == 0;
            // The file checked, where someone gave it another name meanwhile.
            struct stat checked;
            if (const QByteArray checkedAt = EntryOps::pathOf(file.get());
                ::fstat(file.get(), &checked) == 0 && checked.st_nlink > 0 && !checkedAt.isEmpty() &&
                checkedAt != sourcePath && checkedAt != staying)
                why += QLatin1Char(' ') + NRVGlobals::FillWith(Text("kCheckedNowAt"), {Names::shownBytes(checkedAt)});
            if (back && !copiedUp)
                return transfer.message = why;
            transfer.foreign = !back;
            return transfer.message = why + QLatin1Char(' ') +
                                      (copiedUp ? NRVGlobals::FillWith(Text("kCopiedUpAt"),
                                                                       {Names::shownBytes(back ? sourcePath : staying)})
                                                : NRVGlobals::FillWith(Text("kStaysAs"), {Names::shownBytes(staying)}));
        }
        transfer.moving = false;
        if (!copyInstead) {
            EntryOps::Failure failure = EntryOps::Failure::fromErrno(err);
            failure.name = transfer.temporaryName;
            const QString text = failureText(failure, out.fd(), volume);
            return text.isEmpty() ? reasonFor(err, transfer) : (transfer.message = text);
        }
    }

    // A copy (also a move the rename refused): from the verified descriptor into a file made here exclusively.
    QString r = CopyShell::kSucceeded;
    actSeam("copy", sourcePath);
    // cp is not asked for extended attributes where the volume keeps no user.* ones; it may keep the others.
    if (byCommand && !volume.keepsXattrs && EntryOps::holdsXattrs(file.get()))
        byCommand = false;
    if (byCommand) {
        // Also where the open fails: a volume that goes at that moment may have made the file all the same.
        transfer.mayHaveMade = true;
        const UniqueFd target(::openat(out.fd(), transfer.temporaryName.constData(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target) {
            EntryOps::Failure failure = EntryOps::Failure::fromErrno(errno);
            failure.name = transfer.temporaryName;
            const QString text = failureText(failure, out.fd(), volume);
            return text.isEmpty() ? reasonFor(failure.err, transfer) : (transfer.message = text);
        }
        struct stat made;
        if (::fstat(target.get(), &made) == 0)
            transfer.made = FolderId::of(made);
        transfer.madeHeld.reset(::fcntl(target.get(), F_DUPFD_CLOEXEC, 3));
        transfer.arrived = true;
        QByteArray said;
        r = CopyShell::runToEnd(CopyMode::kCopy, source, destination,
                                {-1, {}, -1, {}, file.get(), target.get(), volume.cpPreserve()}, &said);
        if (r != CopyShell::kSucceeded)
            return commandReason(r, said, transfer, {file.get(), target.get(), in.fd(), out.fd()});
        // Whole and unchanged: the copy holds as many bytes as the file had when it was checked, and the file
        // still has its length and time.
        struct stat copy;
        const bool sourceChanged = EntryOps::changedSince(file.get(), opened);
        const int copyLooked = ::fstat(target.get(), &copy) == 0 ? 0 : errno;
        if (sourceChanged || copyLooked || copy.st_size != opened.st_size) {
            removeMade(transfer, out.fd());
            // A copy that cannot be looked at, or came out short, is the destination's doing where its volume went.
            if (const QString gone = destinationGone(transfer); !gone.isEmpty())
                return transfer.message = gone;
            if (copyLooked && !sourceChanged)
                return reasonFor(copyLooked, transfer);
            return transfer.message = Text(sourceChanged ? "kSourceChanged" : "kCopyCameShort");
        }
    } else {
        // The program's own routine reads the very file checked, reopened through its descriptor.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
        const UniqueFd reading(::open(self.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat now;
        if (!reading)
            return reasonFor(errno, transfer);
        if (::fstat(reading.get(), &now) != 0 || !VolumeNumbering::sameHeldEntry(opened, now, in.fd()) ||
            EntryOps::changedSince(reading.get(), opened))
            return transfer.message = Text("kSourceChanged");
        EntryOps::Options options = entryOptions(volume, false);
        onXattrRefused(options, mode, transfer);
        options.keepMade = &transfer.madeHeld;
        transfer.mayHaveMade = true;
        const EntryOps::Failure failure =
            EntryOps::copyOpenFile(reading.get(), out.fd(), transfer.temporaryName, options, &transfer.made);
        if (failure) {
            const QString text = failureText(failure, out.fd(), volume);
            return text.isEmpty() ? reasonFor(failure.err, transfer) : (transfer.message = text);
        }
        transfer.arrived = true;
    }
    transfer.whole = true;
    // A move to another volume: the source goes once the copy has its name, and only while it is the very file
    // copied, unchanged (see place()).
    if (mode == CopyMode::kMove) {
        transfer.sourceToRemove = opened;
        transfer.sourcePin = std::move(file);
    }
    return r;
}

EntryOps::Failure Mr_CopyClass::removeMovedSource(Transfer& transfer)
{
    if (!transfer.sourceToRemove)
        return {};
    const struct stat copied = *transfer.sourceToRemove;
    transfer.sourceToRemove.reset();
    const UniqueFd pin = std::move(transfer.sourcePin);
    HeldFolders& held = m_folders->held();
    // Only once it is certain to be the very file copied, unchanged: looked at inside a private folder of the job's.
    HeldFolders::Use siding;
    const int sidingError = privateFolderIn(transfer.sourceFolder, siding);
    actSeam("remove", held.path(transfer.sourceFolder) + '/' + transfer.sourceName);
    const HeldFolders::Use in = held.use(transfer.sourceFolder);
    if (!in)
        return EntryOps::Failure::fromErrno(in.error() ? in.error() : EIO);
    // EEXIST: the private folder made was moved or replaced by someone else.
    EntryOps::Failure removal =
        sidingError == EEXIST ? EntryOps::Failure::privateChanged()
        : sidingError         ? EntryOps::Failure::fromErrno(sidingError)
                              : EntryOps::removeCopied(in.fd(), transfer.sourceName, copied, siding.fd(), pin.get());
    // No room on the source's volume for the private folder, or for the entry in it.
    if (removal.cause == EntryOps::Failure::Cause::Errno && removal.name.isEmpty() &&
        VolumeFacts::full(removal.err, in.fd()))
        removal = EntryOps::removeCopiedWithoutRoom(in.fd(), transfer.sourceName, copied, pin.get());
    if (removal && !removal.name.isEmpty())
        noteKeptInSource(transfer.sourceFolder, transfer.sourceName, removal.name);
    return removal;
}

QString Mr_CopyClass::lockArrival(int mode, Transfer& transfer, int sourceFd, int destinationFd,
                                  const struct stat& checked)
{
    // Anything else is made there by the walk, which locks the folder it makes before anything goes in, or fails
    // (EntryOps::Options::arrivalLock): the folder it is made in is never opened for that, as a drop box that the job
    // may write but not read takes folder items too.
    struct stat destination;
    if (::fstat(destinationFd, &destination) != 0)
        return reasonFor(errno, transfer);
    if (mode != CopyMode::kMove || transfer.atFinalName || destination.st_dev != checked.st_dev)
        return {};
    // Renamed whole, the folder arrives as itself: locked here, it is locked there. Should the rename be refused, the
    // walk locks the folder it makes in its place.
    const UniqueFd folder(
        ::openat(sourceFd, transfer.sourceName.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (!folder)
        return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? (transfer.message = Text("kItemChanged"))
                                                                     : reasonFor(errno, transfer);
    if (::fstat(folder.get(), &opened) != 0)
        return reasonFor(errno, transfer);
    if (!VolumeNumbering::sameFound(checked, opened, sourceFd))
        return transfer.message = itemChangedText(VolumeNumbering::Seen::of(checked), opened, transfer, sourceFd);
    const int err = Temporaries::lockTaken(folder.get(), &transfer.arrivalLock);
    // A job's lock bears its mark; any other is another program's (one that cannot be told stays a job's, as ever).
    int unasked = 0;
    if (err == EWOULDBLOCK)
        return transfer.message =
                   Text(FolderLock::heldByAJob(folder.get(), &unasked) || unasked ? "kItemLockedElsewhere"
                                                                                  : "kItemLockedByAnotherProgram");
    return err ? NRVGlobals::FillWith(Text("kArrivalNotLocked"), {lockErrorText(err)}) : QString();
}

QString Mr_CopyClass::arrivalNotLocked(int err)
{
    return NRVGlobals::FillWith(Text("kArrivalLeftUnlocked"), {lockErrorText(err)});
}

QString Mr_CopyClass::lockErrorText(int err)
{
    return QString::number(err) + QStringLiteral(" - ") + ErrorCodes::errnoText(err);
}

QString Mr_CopyClass::sourceMarkersProblem(Transfer& transfer, const VolumeFacts& volume)
{
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use in = held.use(transfer.sourceFolder);
    struct stat st;
    if (!in || EntryOps::statAt(in.fd(), transfer.sourceName, &st) != 0 || !S_ISDIR(st.st_mode))
        return {}; // the attempt tells why it cannot be looked at
    const Temporaries::Markers markers = markersIn(in.fd(), transfer.sourceName, st, !volume.caseSensitive);
    if (markers.err == ESTALE)
        return Text("kItemChanged");
    if (markers.err)
        return FailureMessage(WUC->CopyBehave, ErrnoReason(markers.err));
    const QByteArray path = held.path(transfer.sourceFolder) + '/' + transfer.sourceName;
    if (!markers.others.isEmpty())
        return NRVGlobals::FillWith(Text("kNoMarker"), {markerEntries(path, markers)});
    if (markers.unfinished != Temporaries::Unfinished::None) {
        const QByteArray marker = markers.unfinished == Temporaries::Unfinished::Move
                                      ? Temporaries::kUnfinishedMoveMarker
                                      : Temporaries::kUnfinishedCopyMarker;
        return NRVGlobals::FillWith(
            Text("kSourceUnfinished"),
            {Names::shownBytes(path), Names::shownBytes(path + '/' + marker), Leftovers::ownerText(markers.owner)});
    }
    return {};
}

QString Mr_CopyClass::replacedMarkersProblem(Transfer& transfer, int folderFd, const QByteArray& name,
                                             const struct stat& existing, const VolumeFacts& volume)
{
    const QByteArray path = m_folders->held().path(transfer.destinationFolder) + '/' + name;
    const Temporaries::Markers markers = markersIn(folderFd, name, existing, !volume.caseSensitive);
    if (markers.err == ESTALE)
        return Text("kReplacedEntryChanged");
    if (markers.err)
        return overwriteFailed(markers.err);
    if (!markers.others.isEmpty())
        return NRVGlobals::FillWith(Text("kReplacedNoMarker"), {markerEntries(path, markers)});
    if (markers.unfinished == Temporaries::Unfinished::Move)
        return NRVGlobals::FillWith(Text("kUnfinishedPackage"), {Names::shownBytes(path)});
    return {};
}

QString Mr_CopyClass::markerEntries(const QByteArray& folderPath, const Temporaries::Markers& markers)
{
    QStringList named;
    for (const Temporaries::Markers::Entry& entry : markers.others)
        named.append(NRVGlobals::FillWith(Text("kEntryOwnedBy"), {Names::shownBytes(folderPath + '/' + entry.name),
                                                                  Leftovers::ownerText(entry.owner)}));
    return named.join(QStringLiteral(", "));
}

QString Mr_CopyClass::transferEntry(int mode, Transfer& transfer, bool folderItem, const struct stat& checked)
{
    HeldFolders& held = m_folders->held();
    const VolumeFacts& volume = volumeAt(transfer.destinationFolder);
    HeldFolders::Use in, out;
    if (const int err = useBoth(transfer, in, out))
        return reasonFor(err, transfer);
    // A destination volume that has gone already: nothing is made there, nor said to remain.
    if (const QString gone = destinationGone(transfer); !gone.isEmpty())
        return transfer.message = gone;
    if (!volume.renameKeepsTimes && !transfer.atFinalName)
        transfer.timesToGive = std::array{checked.st_atim, checked.st_mtim};
    EntryOps::Options options = entryOptions(volume, folderItem);
    onXattrRefused(options, mode, transfer);
    options.sourcePathForTexts = held.path(transfer.sourceFolder);
    options.checked = &checked;
    options.arrivalLock = &transfer.arrivalLock;
    HeldFolders::Use siding;
    options.privateFolder = [&](int* fd) {
        const int err = privateFolderIn(transfer.sourceFolder, siding);
        *fd = err ? -1 : siding.fd();
        return err;
    };
    // Locked before anything moves, so that other jobs tell it is in use from its first moment there.
    if (S_ISDIR(checked.st_mode))
        if (const QString why = lockArrival(mode, transfer, in.fd(), out.fd(), checked); !why.isEmpty())
            return transfer.message = why;
    // A folder made at the item's own name says, while it is being filled, that it is unfinished.
    if (transfer.atFinalName)
        options.marker =
            mode == CopyMode::kMove ? Temporaries::kUnfinishedMoveMarker : Temporaries::kUnfinishedCopyMarker;
    EntryOps::Failure failure;
    if (mode == CopyMode::kMove) {
        transfer.mayHaveMade = true;
        transfer.moving = true;
        failure = EntryOps::move(in.fd(), transfer.sourceName, out.fd(), transfer.temporaryName, options,
                                 &transfer.arrived, &transfer.made, &transfer.arrival);
        // What arrived is what the move holds, whatever another user has put at the name since.
        struct stat arrived;
        // A folder renamed there whole arrived locked (see lockArrival), as one made there is; one that is not (the
        // lock was let go for another folder made on the way) is locked now, or the item fails.
        int unlocked = 0;
        if (transfer.arrived && !transfer.arrival.isNull()) {
            transfer.made = transfer.arrival.madeId;
            struct stat held;
            if (::fstat(transfer.arrival.made.get(), &held) == 0 && S_ISDIR(held.st_mode) &&
                !transfer.arrivalLock.held())
                unlocked = Temporaries::lockTaken(transfer.arrival.made.get(), &transfer.arrivalLock);
        } else if (transfer.arrived && EntryOps::statAt(out.fd(), transfer.temporaryName, &arrived) == 0) {
            transfer.made = FolderId::of(arrived);
            if (S_ISDIR(arrived.st_mode) && !transfer.arrivalLock.held()) {
                const UniqueFd folder(::openat(out.fd(), transfer.temporaryName.constData(),
                                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                struct stat opened;
                unlocked = !folder ? errno
                           : ::fstat(folder.get(), &opened) != 0 || !isMade(opened, transfer.made, out.fd())
                               ? ESTALE
                               : Temporaries::lockTaken(folder.get(), &transfer.arrivalLock);
            }
        }
        if (!failure && unlocked)
            return transfer.message = arrivalNotLocked(unlocked);
    } else {
        transfer.mayHaveMade = true;
        options.keepMade = &transfer.madeHeld;
        failure =
            EntryOps::copy(in.fd(), transfer.sourceName, out.fd(), transfer.temporaryName, options, &transfer.made);
        transfer.arrived = !failure;
    }
    if (!failure)
        return CopyShell::kSucceeded;
    // The folder made for it could not be locked: it went again before anything moved (one that stayed is named as
    // what the attempt made).
    if (failure.cause == EntryOps::Failure::Cause::ArrivalUnlocked)
        return transfer.message = NRVGlobals::FillWith(Text("kArrivalNotLocked"), {lockErrorText(failure.err)});
    // What stands at the temporary name is someone else's folder, put there in the job's place: nothing of the
    // attempt's is there.
    if (failure.cause == EntryOps::Failure::Cause::StagingChanged && failure.name == transfer.temporaryName) {
        transfer.mayHaveMade = false;
        transfer.arrived = false;
    }
    // Made at its own name exclusively, where another entry was first: nothing was made there, and something else
    // stands there.
    struct stat there;
    transfer.nameTaken = transfer.atFinalName && failure.err == EEXIST && !transfer.arrived && transfer.made.isNull() &&
                         EntryOps::statAt(out.fd(), transfer.temporaryName, &there) == 0;
    if (mode == CopyMode::kMove && transfer.arrived && failure.cause == EntryOps::Failure::Cause::SourceReplaced &&
        failure.name == transfer.temporaryName) {
        // Another entry took the item's name and was renamed in its place: it stays where it arrived, named.
        transfer.foreign = true;
        return transfer.message =
                   Text("kSourceReplaced") + QLatin1Char(' ') +
                   NRVGlobals::FillWith(Text("kStaysAs"), {Names::shownBytes(held.path(transfer.destinationFolder) +
                                                                             '/' + transfer.temporaryName)});
    }
    // Copied up by an overlay as it was renamed and not told there: it stays where it arrived, named by the reason.
    if (mode == CopyMode::kMove && transfer.arrived && failure.cause == EntryOps::Failure::Cause::CopiedUp)
        transfer.foreign = true;
    if (mode == CopyMode::kMove && !failure.name.isEmpty() &&
        (failure.cause == EntryOps::Failure::Cause::SourceReplaced ||
         failure.cause == EntryOps::Failure::Cause::SourceChanged))
        noteKeptInSource(transfer.sourceFolder, transfer.sourceName, failure.name);
    transfer.stayed = failure.stayed;
    if (failure.cause == EntryOps::Failure::Cause::FoldersStayed)
        transfer.foldersStayed = stayedFoldersText(failure.folders);
    const QString text = failureText(failure, out.fd(), volume);
    return text.isEmpty() ? reasonFor(failure.err, transfer) : (transfer.message = text);
}

void Mr_CopyClass::takeBackAttempt(Transfer& transfer, int mode)
{
    // A folder a move made and holds keeps what arrived in it, wherever it stands now: its name tells nothing (another
    // user may have moved it away, or put another entry there), and the putting back goes through what is held.
    struct stat made;
    if (mode == CopyMode::kMove && transfer.arrived && !transfer.arrival.isNull() &&
        ::fstat(transfer.arrival.made.get(), &made) == 0 && S_ISDIR(made.st_mode))
        return;
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use out = held.use(transfer.destinationFolder);
    struct stat arrived;
    const int seen =
        out ? EntryOps::statAt(out.fd(), transfer.temporaryName, &arrived) : (out.error() != 0 ? out.error() : EIO);
    if (seen != 0) {
        // Not there, or the volume cannot say: what this attempt made there may still stand.
        if (seen != ENOENT && (transfer.mayHaveMade || !transfer.made.isNull()))
            transfer.remains = held.path(transfer.destinationFolder) + '/' + transfer.temporaryName;
        transfer.arrived = false;
        return;
    }
    // Only what the attempt made is ever taken back: another entry at the temporary name was put there by someone
    // else (an entry of this job's among them) and stays as it is. One made but never identified (the volume failed
    // at once) may be the attempt's own: it stays, named.
    if (!isMade(arrived, transfer.made, out.fd())) {
        if (transfer.made.isNull() && transfer.mayHaveMade)
            transfer.remains = held.path(transfer.destinationFolder) + '/' + transfer.temporaryName;
        transfer.arrived = false;
        return;
    }
    if (mode == CopyMode::kMove) {
        // A file renamed here has arrived whole (a command can fail after its work, e.g. on the attributes), and
        // a moved folder keeps what arrived: neither is taken back. A file copied in part is, whatever became of
        // its source (on a volume that has gone, the source cannot even be looked at).
        if (transfer.whole)
            return;
        if (!S_ISREG(arrived.st_mode)) {
            const HeldFolders::Use in = held.use(transfer.sourceFolder);
            struct stat original;
            if (!in || EntryOps::statAt(in.fd(), transfer.sourceName, &original) != 0 || S_ISDIR(original.st_mode))
                return;
        }
    }
    removeMade(transfer, out.fd());
}

void Mr_CopyClass::removeMade(Transfer& transfer, int folderFd)
{
    struct stat st;
    if (!transfer.made.isNull())
        EntryOps::removeTree(folderFd, transfer.temporaryName, expectedAt(transfer.made, folderFd));
    const int seen = EntryOps::statAt(folderFd, transfer.temporaryName, &st);
    transfer.arrived = false;
    if (seen == ENOENT)
        return;
    // Still there (or the volume cannot say): never placed, and named in the item's reason.
    if (seen != 0 || isMade(st, transfer.made, folderFd))
        transfer.remains = m_folders->held().path(transfer.destinationFolder) + '/' + transfer.temporaryName;
}

bool Mr_CopyClass::place(QLWorkItemClass& item, Transfer& transfer, int mode, const struct stat* replacing)
{
    HeldFolders& held = m_folders->held();
    QByteArray name = item.DestinationFI.nameBytes(); // another one where the item is auto renamed here
    const QByteArray& temporary = transfer.temporaryName;
    // The entry itself has left its source (renamed, or moved entry by entry); a move that copied a file still has
    // it, and its copy goes as a copy.
    const bool moved = mode == CopyMode::kMove && !transfer.sourceToRemove;
    const int takeBackMode = moved ? CopyMode::kMove : CopyMode::kCopy;
    QByteArray asideLeft; // the path of an entry set aside for a Replace that could not go back under its name
    const auto fail = [&](const QString& why) {
        takeBackPlaced(transfer, takeBackMode, temporary);
        item.ErrorMessage = why;
        if (!asideLeft.isEmpty())
            addSentence(item.ErrorMessage,
                        NRVGlobals::FillWith(Text("kReplacedEntryStaysAt"), {Names::shownBytes(asideLeft)}));
        if (transfer.arrived) // could not go back to its source: it is said where it is
            addSentence(item.ErrorMessage,
                        NRVGlobals::FillWith(Text("kStaysAs"), {quotedPaths(stayingPaths(transfer))}));
        else
            noteRemains(item, transfer);
        noteSourceAt(item, transfer);
        if (!transfer.reservationLeft.isEmpty())
            addSentence(item.ErrorMessage,
                        NRVGlobals::FillWith(Text("kPlaceholderLeft"), {Names::shownBytes(transfer.reservationLeft)}));
        return false;
    };
    const auto replaced = [&] { return fail(replacedText(transfer.destinationFolder, transfer.made, moved)); };
    m_owner.call(&Events::Part3_MoveOrCopyTheFiles_ItemPlacing, transfer.index + 1);
    const HeldFolders::Use out = held.use(transfer.destinationFolder);
    const auto placed = [&](const struct stat& st) {
        const FolderId entry = FolderId::of(st);
        m_guard->notePlaced(entry);
        // Where numbers do not last (FAT, exFAT, sshfs, a file on an overlay's layer or one the move's rename had an
        // overlay copy up), also by name.
        const VolumeNumbering::Kind numbering =
            VolumeNumbering::shownOnLayer(out.fd(), st) ||
                    (moved &&
                     VolumeNumbering::copiedUp(VolumeNumbering::Seen::of(transfer.arrival.sourceSeen), st, out.fd()))
                ? VolumeNumbering::Kind::Renumbers
                : VolumeNumbering::kindAt(out.fd(), st.st_dev);
        if (numbering == VolumeNumbering::Kind::Anew || numbering == VolumeNumbering::Kind::Renumbers) {
            m_guard->notePlacedName(held, transfer.destinationFolder, name);
            held.notePut(transfer.destinationFolder, name);
        }
        if (transfer.index >= 0 && size_t(transfer.index) < m_placed.size()) { // a moved item's source is gone
            Placed& record = m_placed[size_t(transfer.index)];
            record = {entry, mode == CopyMode::kMove, VolumeNumbering::Seen::of(st), nullptr};
            // Still held by the attempt, the entry at the name is the one placed while it has that number. (A volume
            // that resolves by path shows a held entry as whatever stands at its path, with the number the volume
            // under it gives: there the last look tells it by what it looks like.)
            if (numbering != VolumeNumbering::Kind::Keeps && !VolumeNumbering::resolvesByPath(st.st_dev))
                record.held = holdPlaced(out.fd(), name, entry);
        }
        transfer.arrived = false;
    };
    if (!out)
        return fail(placeReason(out.error(), transfer, moved, replacing));
    // Before the rename: the temporary name still holds what the attempt made. Someone who may rename entries in
    // this folder could have put another entry there (a copy placed earlier, a link): that one never takes the
    // item's name.
    struct stat st;
    if (const int err = EntryOps::statAt(out.fd(), temporary, &st))
        return err == ENOENT && !removedFolder(out.fd()) ? replaced()
                                                         : fail(placeReason(err, transfer, moved, replacing));
    if (!isMade(st, transfer.made, out.fd()))
        return replaced();
    // What the attempt made still stands at the temporary name (after a rename onto the item's name that failed).
    const auto stillMade = [&] {
        struct stat now;
        return EntryOps::statAt(out.fd(), temporary, &now) == 0 && isMade(now, transfer.made, out.fd());
    };
    // Made at its own name: it has it already.
    if (transfer.atFinalName) {
        placed(st);
        return true;
    }
    const VolumeFacts& volume = volumeAt(transfer.destinationFolder);
    QByteArray path = held.path(transfer.destinationFolder) + '/' + name;
    // After the rename: the name holds what the attempt made (0), someone else's entry (-1), or the errno of the look.
    const auto atName = [&](struct stat* now) {
        const int err = EntryOps::statAt(out.fd(), name, now);
        return err == ENOENT || (err == 0 && !isMade(*now, transfer.made, out.fd())) ? -1 : err;
    };
    // A move that copied a file: its source goes now that the copy has the name. False where the source stays whole
    // (the copy then gives the name back); *why: the item's error, also where the copy stays (another entry took
    // the source's name, so the copy is the only one of the file moved).
    const auto sourceGone = [&](QString* why, const QByteArray& replaced) {
        // From here a job ended at once leaves the item at its name.
        const bool removing = bool(transfer.sourceToRemove);
        const std::optional<struct stat> copied = transfer.sourceToRemove;
        if (transfer.halfway)
            tellHalfway(transfer, namingText(transfer, mode, Naming::Taken, name, {}, replaced));
        const EntryOps::Failure removal = removeMovedSource(transfer);
        if (!removal) {
            if (removing && transfer.halfway)
                tellHalfway(transfer, namingText(transfer, mode, Naming::Taken, name, {}, replaced));
            return true;
        }
        if (removal.cause == EntryOps::Failure::Cause::SourceReplaced) {
            *why = copied ? sourceReplacedText(transfer, *copied) : Text("kSourceReplaced");
            return true;
        }
        const QString text = failureText(removal, out.fd(), volume);
        const QString reason = text.isEmpty() ? reasonFor(removal.err, transfer) : QString();
        *why = !text.isEmpty()               ? text
               : !transfer.message.isEmpty() ? transfer.message
                                             : FailureMessage(WUC->CopyBehave, reason);
        return false;
    };
    const auto done = [&](const struct stat& now, const QString& why) {
        placed(now);
        item.ErrorMessage = why;
        return why.isEmpty();
    };

    // Why the name is not free: one of this job's own, a name differing in letter case, or an entry that appeared.
    const auto taken = [&] {
        struct stat there;
        const QString problem = EntryOps::statAt(out.fd(), name, &there) == 0
                                    ? existingProblem(transfer.destinationFolder, out.fd(), name, there, volume)
                                    : QString();
        return fail(problem.isEmpty() ? Text("kNameTakenMeanwhile") : problem);
    };
    // Onto the item's own name, which others may want too: never over anything there (see renameUnlessTaken).
    bool overwroteWritten = false;
    const auto renameOntoName = [&](const QByteArray& from, bool* replacedAnother) {
        EntryOps::Placement placement;
        // Where the name is reserved first, the entry waits beside it under a name tied to it.
        placement.tied = [&](const QByteArray& tied) {
            if (transfer.halfway)
                tellHalfway(transfer, namingText(transfer, mode, Naming::Reserved, name, tied));
        };
        actSeam("place", path);
        if (transfer.halfway)
            tellHalfway(transfer, namingText(transfer, mode, Naming::Taking, name, from));
        const int err = EntryOps::renameUnlessTaken(out.fd(), from, out.fd(), name, &placement);
        if (!placement.stillTied.isEmpty())
            transfer.temporaryName = placement.stillTied;
        if (placement.reservationLeft)
            transfer.reservationLeft = path;
        overwroteWritten = placement.overwroteWritten;
        if (replacedAnother)
            *replacedAnother = placement.replacedAnother || placement.overwroteWritten;
        return err;
    };
    // The item took the name, but the entry it replaced there was not the job's reservation as made: someone put
    // another entry at the name at that very moment, or wrote into the reservation. The item stays; a copied source
    // is kept.
    const auto replacedAnotherEntry = [&](const struct stat& now) {
        placed(now);
        transfer.sourceToRemove.reset();
        transfer.sourcePin.reset();
        item.ErrorMessage = overwroteWritten ? Text(moved ? "kMovedOverwroteWritten" : "kOverwroteWritten")
                                             : Text(moved ? "kMovedReplacedAnother" : "kReplacedAnother");
        return false;
    };

    if (replacing) {
        actSeam("replace", path);
        // Only the very entry the Replace was asked about is ever moved from the name, not even for a moment another
        // job's entry or reservation that stands there now.
        struct stat there;
        const int seen = EntryOps::statAt(out.fd(), name, &there);
        if (seen == 0 &&
            !stillTheEntry(there, EntryOps::birthTime(out.fd(), name), *replacing, transfer.replacingBorn, out.fd()))
            return fail(Text("kReplacedEntryChanged"));
        if (seen != 0 && seen != ENOENT)
            return fail(placeReason(seen, transfer, moved, true));
        if (seen == ENOENT)
            replacing = nullptr; // gone meanwhile: the name is taken as below
    }
    if (replacing) {
        const FolderId checked = FolderId::of(*replacing);
        // One step: the new entry takes the name, the old one the temporary name.
        int err = EntryOps::exchange(out.fd(), temporary, out.fd(), name);
        if (err == 0) {
            struct stat old, now;
            const bool oldChecked = EntryOps::statAt(out.fd(), temporary, &old) == 0 &&
                                    VolumeNumbering::sameHeldEntry(*replacing, old, out.fd());
            const int ours = atName(&now);
            QString why;
            if (oldChecked && ours == 0 && sourceGone(&why, temporary)) {
                tellHalfway(transfer, removingText(transfer, temporary));
                actSeam("remove", held.path(transfer.destinationFolder) + '/' + temporary);
                if (EntryOps::removeTree(out.fd(), temporary, expectedAt(checked, out.fd())) != 0 &&
                    EntryOps::statAt(out.fd(), temporary, &old) == 0)
                    noteLeftover(item, temporary);
                return done(now, why);
            }
            // Not the entries that were checked, or the source stays whole: each goes back where it was.
            if (EntryOps::exchange(out.fd(), temporary, out.fd(), name) != 0) {
                item.ErrorMessage = Text("kCouldNotOverwriteDestinationFile");
                transfer.arrived = false;
                return false;
            }
            if (!why.isEmpty())
                return fail(why);
            return ours == 0 || !oldChecked ? fail(Text("kCouldNotOverwriteDestinationFile")) : replaced();
        }
        if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
            // A volume that cannot swap: the old entry is set aside under a fresh name of the job's, checked there,
            // and removed only once the new one has its name; where the new one does not arrive it goes back, never
            // over anything that took the name meanwhile.
            const QByteArray aside = Temporaries::freshName(Temporaries::Kind::Aside);
            transfer.aside = aside;
            tellHalfway(transfer, arrivingText(transfer, mode));
            // Held from here on: whatever becomes of the names, the old entry is told by this descriptor.
            UniqueFd old(::openat(out.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat opened;
            if (!old || ::fstat(old.get(), &opened) != 0 ||
                !VolumeNumbering::sameHeldEntry(*replacing, opened, out.fd()))
                return fail(Text("kReplacedEntryChanged"));
            if (const int err = EntryOps::renameToFresh(out.fd(), name, out.fd(), aside))
                return fail(overwriteFailed(err));
            const auto putBack = [&] {
                EntryOps::Placement placement;
                QByteArray at;
                if (putAsideBack(out.fd(), aside, name, old.get(), &placement, &at) != 0)
                    asideLeft = !at.isEmpty() ? at
                                              : held.path(transfer.destinationFolder) + '/' +
                                                    (placement.stillTied.isEmpty() ? aside : placement.stillTied);
                else if (!volume.renameKeepsTimes) // the volume stamped it twice: its own times again
                    giveTimes(out.fd(), name, *replacing, {replacing->st_atim, replacing->st_mtim});
                if (placement.reservationLeft)
                    transfer.reservationLeft = path;
            };
            if (!stillAt(out.fd(), aside, old.get())) {
                // Not the entry looked at that was renamed aside: it goes back as it is, never over anything.
                EntryOps::Placement placement;
                if (EntryOps::renameUnlessTaken(out.fd(), aside, out.fd(), name, &placement) != 0)
                    WUC->Log_Notes.append(NRVGlobals::FillWith(
                        Text("kNotReplacedStaysAs"),
                        {Names::shownBytes(path),
                         Names::shownBytes(held.path(transfer.destinationFolder) + '/' +
                                           (placement.stillTied.isEmpty() ? aside : placement.stillTied))}));
                return fail(Text("kReplacedEntryChanged"));
            }
            bool replacedAnother = false;
            if (const int renamed = renameOntoName(temporary, &replacedAnother)) {
                putBack();
                if (renamed == EEXIST)
                    return taken();
                return renamed == ENOENT && !removedFolder(out.fd()) && !stillMade()
                           ? replaced()
                           : fail(namingReason(renamed, transfer, out.fd(), name, moved, true));
            }
            struct stat now;
            if (const int ours = atName(&now)) {
                putBack();
                return ours < 0 ? replaced() : fail(placeReason(ours, transfer, moved, true));
            }
            if (replacedAnother) {
                noteLeftover(item, aside); // the name is the item's now: the old entry stays aside, named
                return replacedAnotherEntry(now);
            }
            QString why;
            if (!sourceGone(&why, {})) {
                if (EntryOps::renameToFresh(out.fd(), name, out.fd(), temporary) == 0)
                    putBack();
                else
                    noteLeftover(item, aside);
                return fail(why);
            }
            tellHalfway(transfer, removingText(transfer, aside));
            actSeam("remove", held.path(transfer.destinationFolder) + '/' + aside);
            struct stat left;
            if (EntryOps::removeTree(out.fd(), aside, expectedAt(checked, out.fd())) != 0 &&
                EntryOps::statAt(out.fd(), aside, &left) == 0)
                noteLeftover(item, aside);
            return done(now, why);
        }
        if (err != ENOENT)
            return fail(placeReason(err, transfer, moved, true));
        // The old entry has gone meanwhile: the name is taken as below.
    }

    // Never over anything that appeared meanwhile, whatever it is (a link, a FIFO, a folder, another job's entry).
    bool replacedAnother = false;
    int err = 0;
    for (;;) {
        err = renameOntoName(temporary, &replacedAnother);
        if (err != EEXIST)
            break;
        // Another item of the job, a name differing in letter case, or another entry took the name meanwhile: with
        // auto rename or Skip, the item is the duplicate it now is.
        QString why;
        const TakenName settled = takenName(transfer, out.fd(), moved, &why);
        if (settled == TakenName::Renamed) {
            name = item.DestinationFI.nameBytes();
            path = held.path(transfer.destinationFolder) + '/' + name;
            continue;
        }
        if (settled == TakenName::Skipped) {
            fail(Text("kNameTakenMeanwhile"));
            // Skipped only where what arrived has gone back whole; else it fails, saying where it is.
            transfer.skipped = !transfer.arrived && transfer.remains.isEmpty() && transfer.reservationLeft.isEmpty();
            return false;
        }
        return why.isEmpty() ? taken() : fail(why);
    }
    if (err) {
        if (err == ENAMETOOLONG)
            return fail(Text("kNameTooLong"));
        // The temporary entry went between the look and the rename; where it is still there, the volume refused the
        // name or had no room for it.
        if (err == ENOENT && !removedFolder(out.fd()) && !stillMade())
            return replaced();
        return fail(namingReason(err, transfer, out.fd(), name, moved, false));
    }
    struct stat now;
    if (const int ours = atName(&now))
        return ours < 0 ? replaced() : fail(placeReason(ours, transfer, moved, false));
    if (replacedAnother)
        return replacedAnotherEntry(now);
    QString why;
    if (!sourceGone(&why, {})) {
        // The source stays whole: its copy leaves the name again.
        takeBackPlaced(transfer, CopyMode::kCopy, name);
        item.ErrorMessage = why;
        noteRemains(item, transfer);
        return false;
    }
    return done(now, why);
}

void Mr_CopyClass::takeBackPlaced(Transfer& transfer, int mode, const QByteArray& at)
{
    // A moved entry goes back to its source through what the move held since it began, whatever the names in the
    // Destination are by now.
    if (mode == CopyMode::kMove && !transfer.arrival.isNull())
        return putBackMoved(transfer, at);
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use out = held.use(transfer.destinationFolder);
    struct stat st;
    const int seen = out ? EntryOps::statAt(out.fd(), at, &st) : (out.error() != 0 ? out.error() : EIO);
    if (seen != 0) {
        // What the attempt made may still stand there where it cannot be looked at any more.
        if (seen != ENOENT && (transfer.mayHaveMade || !transfer.made.isNull()))
            transfer.remains = held.path(transfer.destinationFolder) + '/' + at;
        transfer.arrived = false;
        return;
    }
    // Only the entry the attempt made: anything else found at the name is someone else's, and stays.
    if (!isMade(st, transfer.made, out.fd())) {
        transfer.arrived = false;
        return;
    }
    if (mode != CopyMode::kMove) {
        transfer.temporaryName = at;
        removeMade(transfer, out.fd());
        return;
    }
    // A move that kept no record of what it took (its entry could not be held): it stays where it is, named.
}

void Mr_CopyClass::putBackMoved(Transfer& transfer, const QByteArray& at)
{
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use in = held.use(transfer.sourceFolder);
    const HeldFolders::Use out = held.use(transfer.destinationFolder);
    EntryOps::Arrival& arrival = transfer.arrival;
    if (!in || !out) {
        // Nothing can go back: what arrived stays, named by where it is.
        const QByteArray path = EntryOps::pathOf(arrival.made.get());
        transfer.stays = path.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{path};
        transfer.arrived = true;
        return;
    }
    // The folder that arrived is the job's own again, closed to everyone else, before anything leaves it.
    struct stat made;
    if (::fstat(arrival.made.get(), &made) == 0 && S_ISDIR(made.st_mode) && (made.st_mode & 07777) != 0700)
        (void)::fchmod(arrival.made.get(), 0700);
    EntryOps::Options options = entryOptions(volumeAt(transfer.sourceFolder), true);
    options.checkpoint = nullptr; // once begun, never left half done by a stop
    options.renameKeepsFolderContents = volumeAt(transfer.destinationFolder).renameKeepsFolderContents;
    options.marker = Temporaries::kUnfinishedMoveMarker;
    options.sourcePathForTexts = held.path(transfer.destinationFolder) + '/' + at;
    // An entry copied back to another volume leaves the Destination through a private folder of the job's there.
    HeldFolders::Use siding;
    options.privateFolder = [&](int* fd) {
        const int err = privateFolderIn(transfer.destinationFolder, siding);
        *fd = err ? -1 : siding.fd();
        return err;
    };
    const EntryOps::PutBack back = EntryOps::putBack(arrival, in.fd(), transfer.sourceName, out.fd(), at, options);
    transfer.stays = back.stays;
    transfer.sourceAt = back.sourceAt;
    transfer.sourcePartsAt = back.sourcePartsAt;
    // Named where they were taken from.
    const QByteArray source = held.path(transfer.sourceFolder) + '/' + transfer.sourceName;
    transfer.notFound.clear();
    for (const QByteArray& below : back.notFound)
        transfer.notFound.append(source + '/' + below);
    transfer.arrived = !back.stays.isEmpty();
}

QList<QByteArray> Mr_CopyClass::stayingPaths(const Transfer& transfer)
{
    if (!transfer.stays.isEmpty())
        return transfer.stays;
    return {m_folders->held().path(transfer.destinationFolder) + '/' + transfer.temporaryName};
}

QString Mr_CopyClass::quotedPaths(const QList<QByteArray>& paths)
{
    QStringList texts;
    for (const QByteArray& path : paths)
        texts.append(Names::shownBytes(path));
    return texts.join(QStringLiteral("\", \""));
}

QString Mr_CopyClass::stayedFoldersText(const QList<EntryOps::StayedFolder>& folders) const
{
    QStringList texts;
    for (const EntryOps::StayedFolder& folder : folders) {
        QString why;
        if (folder.mountPoint == folder.path) {
            why = Text("kStayedMountPoint");
        } else if (!folder.mountPoint.isEmpty()) {
            why = NRVGlobals::FillWith(Text("kStayedMountedAt"), {Names::shownBytes(folder.mountPoint)});
        } else if (folder.err == EPERM || folder.err == EACCES) {
            why = Text("kStayedNoPermission");
        } else if (folder.err == ENOSPC || folder.err == EDQUOT) {
            why = Text("kStayedSourceFull");
        } else {
            QString code = ErrnoReason(folder.err);
            bool isNumber = false;
            if (const int number = code.toInt(&isNumber); isNumber)
                code += NRVGlobals::FolderItem_Error_Descriptions(number);
            if (code.endsWith(QLatin1Char('.')))
                code.chop(1);
            why = NRVGlobals::FillWith(Text("kStayedError"), {code});
        }
        texts.append(NRVGlobals::FillWith(Text("kStayedFolder"), {Names::shownBytes(folder.path), why}));
    }
    return texts.join(QStringLiteral(", "));
}

QString Mr_CopyClass::setAside(Transfer& transfer, const QByteArray& name, const struct stat& replacing, Aside* aside)
{
    *aside = Aside();
    const HeldFolders::Ref folder = transfer.destinationFolder;
    const qint64 born = transfer.replacingBorn;
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use out = held.use(folder);
    if (!out)
        return Text("kCouldNotOverwriteDestinationFile");
    const VolumeFacts& volume = volumeAt(folder);
    actSeam("replace", held.path(folder) + '/' + name);
    // Only the very entry the Replace was asked about leaves the name: another job's entry or reservation that
    // stands there now is never moved, not even for a moment.
    struct stat st;
    if (const int err = EntryOps::statAt(out.fd(), name, &st))
        return err == ENOENT ? QString() : Text("kCouldNotOverwriteDestinationFile"); // gone: nothing to set aside
    if (!stillTheEntry(st, EntryOps::birthTime(out.fd(), name), replacing, born, out.fd()))
        return Text("kReplacedEntryChanged");
    const QByteArray fresh = Temporaries::freshName(Temporaries::Kind::Aside);
    const std::array<struct timespec, 2> times{replacing.st_atim, replacing.st_mtim};
    if (S_ISDIR(replacing.st_mode) && !volume.renameKeepsFolderContents) {
        // A volume that loses what a renamed folder holds (FAT through FUSE): the folder's entries go one by one into
        // a new folder of the job's, and come back the same way. The folder is held and locked meanwhile: another
        // job replacing this very entry at the same time finds it locked and leaves it as it is.
        const UniqueFd entry(::openat(out.fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!entry || ::fstat(entry.get(), &opened) != 0 ||
            !VolumeNumbering::sameHeldEntry(replacing, opened, out.fd()))
            return Text("kReplacedEntryChanged");
        if (const int err = aside->lock.take(entry.get()))
            return Text(err == EWOULDBLOCK ? "kAnotherJobReplacing" : "kCouldNotOverwriteDestinationFile");
        // Locked while it still had its name: no other job has begun to set it aside.
        if (EntryOps::statAt(out.fd(), name, &st) != 0 || !VolumeNumbering::sameHeldEntry(replacing, st, out.fd()))
            return Text("kReplacedEntryChanged");
        // From here on, until the item has ended, the entry at the name is on its way somewhere.
        m_owner.call(&Events::Part3_MoveOrCopyTheFiles_ItemPlacing, transfer.index + 1);
        tellHalfway(transfer, NRVGlobals::FillWith(Text("kEndedSettingAside"),
                                                   {Names::shownBytes(held.path(folder) + '/' + name),
                                                    Names::shownBytes(held.path(folder) + '/' + fresh)}));
        EntryOps::Options options = entryOptions(volume, true);
        options.renameNoReplace = false;
        options.renameKeepsFolderContents = false;
        options.checked = &replacing;
        options.checkpoint = nullptr; // once begun, never left half done by a stop
        bool arrived = false;
        const EntryOps::Failure failure =
            EntryOps::move(out.fd(), name, out.fd(), fresh, options, &arrived, nullptr, &aside->arrival);
        if (!aside->arrival.isNull())
            (void)aside->asideLock.take(aside->arrival.made.get());
        if (failure) {
            // What went over goes back into the folder it came from, which stayed (a failed move leaves it), through
            // the descriptors held since.
            if (arrived && !aside->arrival.isNull()) {
                options.checked = nullptr;
                options.sourcePathForTexts = held.path(folder) + '/' + fresh;
                const EntryOps::PutBack back =
                    EntryOps::putBack(aside->arrival, out.fd(), name, out.fd(), fresh, options);
                if (!back.stays.isEmpty())
                    WUC->Log_Notes.append(
                        NRVGlobals::FillWith(Text("kAsideStaysAs"), {Names::shownBytes(held.path(folder) + '/' + name),
                                                                     quotedPaths(back.stays)}));
            } else if (arrived) {
                WUC->Log_Notes.append(
                    NRVGlobals::FillWith(Text("kAsideStaysAs"), {Names::shownBytes(held.path(folder) + '/' + name),
                                                                 Names::shownBytes(held.path(folder) + '/' + fresh)}));
            }
            return Text(failure.err == ENOSPC || failure.err == EDQUOT ? "kNoRoomToSetAside"
                                                                       : "kCouldNotOverwriteDestinationFile");
        }
        if (aside->arrival.isNull() || ::fstat(aside->arrival.made.get(), &st) != 0)
            return Text("kCouldNotOverwriteDestinationFile");
        aside->name = fresh;
        aside->entry = st;
        aside->byEntries = true;
        aside->times = times;
        return {};
    }
    m_owner.call(&Events::Part3_MoveOrCopyTheFiles_ItemPlacing, transfer.index + 1);
    tellHalfway(transfer,
                NRVGlobals::FillWith(Text("kEndedSettingAside"), {Names::shownBytes(held.path(folder) + '/' + name),
                                                                  Names::shownBytes(held.path(folder) + '/' + fresh)}));
    // One rename onto a fresh name of the job's, a folder with all it holds; the entry held from before it, so that it
    // is told by its descriptor whatever becomes of the names.
    aside->held.reset(::openat(out.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (!aside->held || ::fstat(aside->held.get(), &opened) != 0 ||
        !VolumeNumbering::sameHeldEntry(replacing, opened, out.fd()))
        return Text("kReplacedEntryChanged");
    if (const int err = EntryOps::renameToFresh(out.fd(), name, out.fd(), fresh))
        return overwriteFailed(err);
    if (EntryOps::statAt(out.fd(), fresh, &st) != 0 || !stillAt(out.fd(), fresh, aside->held.get())) {
        // Not the entry that was checked (swapped in at the last moment): it goes back, untouched, never over
        // anything that took the name meanwhile.
        EntryOps::Placement placement;
        if (EntryOps::renameUnlessTaken(out.fd(), fresh, out.fd(), name, &placement) != 0)
            WUC->Log_Notes.append(NRVGlobals::FillWith(
                Text("kNotReplacedStaysAs"),
                {Names::shownBytes(held.path(folder) + '/' + name),
                 Names::shownBytes(held.path(folder) + '/' +
                                   (placement.stillTied.isEmpty() ? fresh : placement.stillTied))}));
        return Text("kReplacedEntryChanged");
    }
    aside->name = fresh;
    aside->entry = st;
    aside->times = times;
    return {};
}

void Mr_CopyClass::endAside(QLWorkItemClass& item, Transfer& transfer, Aside& aside, bool arrived)
{
    const HeldFolders::Ref folder = transfer.destinationFolder;
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use out = held.use(folder);
    const QByteArray asidePath = held.path(folder) + '/' + aside.name;
    struct stat st;
    const int seen = out ? EntryOps::statAt(out.fd(), aside.name, &st) : (out.error() ? out.error() : EIO);
    if (seen != 0 && !aside.byEntries) {
        // Where the volume cannot be looked at any more (it went away), the entry may still stand there: named.
        if (seen != ENOENT)
            asideStays(item, {asidePath});
        return;
    }
    if (seen == 0 && !aside.byEntries && !VolumeNumbering::sameHeldEntry(aside.entry, st, out.fd())) {
        // Someone exchanged it for another entry: that one is neither removed nor put at the name, and is named.
        WUC->Log_Notes.append(
            NRVGlobals::FillWith(Text("kAsideExchanged"),
                                 {Names::shown(item.DestinationFI.pathWithoutSlash()), Names::shownBytes(asidePath)}));
        return;
    }
    const QByteArray name = item.DestinationFI.nameBytes();
    const VolumeFacts& volume = volumeAt(folder);
    if (arrived) {
        tellHalfway(transfer, removingText(transfer, aside.name));
        actSeam("remove", asidePath);
        const FolderId id = FolderId::of(aside.entry);
        if (seen == ENOENT || EntryOps::removeTree(out.fd(), aside.name, expectedAt(id, out.fd())) == 0)
            return;
        noteLeftover(item, aside.name);
        return;
    }
    tellHalfway(transfer,
                NRVGlobals::FillWith(Text("kEndedPuttingBack"), {Names::shownBytes(asidePath),
                                                                 Names::shown(item.DestinationFI.pathWithoutSlash())}));
    if (aside.byEntries) {
        // Back under its name only where that is free: a new folder made there exclusively, filled entry by entry
        // from the folder held since it was set aside.
        if (!out) {
            asideStays(item, {EntryOps::pathOf(aside.arrival.made.get())});
            return;
        }
        EntryOps::Options options = entryOptions(volume, true);
        options.renameNoReplace = false;
        options.renameKeepsFolderContents = false;
        options.checkpoint = nullptr; // also on the way out of a stopped job
        options.sourcePathForTexts = asidePath;
        const EntryOps::PutBack back = EntryOps::putBack(aside.arrival, out.fd(), name, out.fd(), aside.name, options);
        if (!back.stays.isEmpty())
            asideStays(item, back.stays); // what could not go back (all of it where the name was taken)
        return;
    }
    EntryOps::Placement placement;
    QByteArray at;
    if (putAsideBack(out.fd(), aside.name, name, aside.held.get(), &placement, &at) == 0) {
        // Back under its own name, with its own times where the volume stamps what it renames.
        if (!volume.renameKeepsTimes)
            giveTimes(out.fd(), name, aside.entry, aside.times);
        return;
    }
    if (placement.reservationLeft && !item.ErrorMessage.isEmpty())
        item.ErrorMessage +=
            QLatin1Char(' ') +
            NRVGlobals::FillWith(Text("kPlaceholderLeft"), {Names::shown(item.DestinationFI.pathWithoutSlash())});
    asideStays(item, {!at.isEmpty()                   ? at
                      : placement.stillTied.isEmpty() ? asidePath
                                                      : held.path(folder) + '/' + placement.stillTied});
}

bool Mr_CopyClass::stillAt(int folderFd, const QByteArray& name, int held)
{
    struct stat there, entry;
    return held >= 0 && ::fstat(held, &entry) == 0 && EntryOps::statAt(folderFd, name, &there) == 0 &&
           VolumeNumbering::sameHeldEntry(entry, there, folderFd);
}

int Mr_CopyClass::putAsideBack(int folderFd, const QByteArray& aside, const QByteArray& name, int held,
                               EntryOps::Placement* placement, QByteArray* at)
{
    struct stat entry;
    if (held < 0 || ::fstat(held, &entry) != 0) {
        // Not held: by its fresh name, where it is still the entry set aside.
        return EntryOps::renameUnlessTaken(folderFd, aside, folderFd, name, placement);
    }
    const auto whereNow = [&] { *at = EntryOps::pathOf(held); };
    if (!S_ISDIR(entry.st_mode)) {
        // A second name for the very entry held, made exclusively; then its fresh name goes, while it names that entry.
        int err = ::linkat(held, "", folderFd, name.constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
        if ((err == ENOENT || err == EPERM) && EntryOps::procFsMounted()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(held);
            err = ::linkat(AT_FDCWD, self.constData(), folderFd, name.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        }
        if (err == 0) {
            if (stillAt(folderFd, aside, held))
                (void)::unlinkat(folderFd, aside.constData(), 0);
            return 0;
        }
        if (err == EEXIST) {
            whereNow();
            return err;
        }
    }
    // Renamed, and looked at where it arrived: another entry swapped in for it meanwhile leaves the name again.
    if (!stillAt(folderFd, aside, held)) {
        whereNow();
        return ESTALE;
    }
    if (const int err = EntryOps::renameUnlessTaken(folderFd, aside, folderFd, name, placement)) {
        whereNow();
        return err;
    }
    if (stillAt(folderFd, name, held))
        return 0;
    (void)EntryOps::renameToFresh(folderFd, name, folderFd, Temporaries::freshName(Temporaries::Kind::Aside));
    whereNow();
    return ESTALE;
}

void Mr_CopyClass::tellHalfway(Transfer& transfer, const QString& state)
{
    transfer.halfway = true;
    m_owner.call(&Events::Part3_MoveOrCopyTheFiles_ItemHalfway, transfer.index + 1, state);
}

QString Mr_CopyClass::arrivingText(const Transfer& transfer, int mode)
{
    const QByteArray here = m_folders->held().path(transfer.destinationFolder) + '/';
    QString& ended = m_endedTexts[mode == CopyMode::kMove ? 1 : 0];
    if (ended.isEmpty())
        ended = Text(mode == CopyMode::kMove ? "kEndedMoving" : "kEndedCopying");
    QString text = NRVGlobals::FillWith(ended, {Names::shownBytes(here + transfer.temporaryName)});
    if (!transfer.aside.isEmpty())
        text += QLatin1Char(' ') +
                NRVGlobals::FillWith(Text("kReplacedEntryStaysAt"), {Names::shownBytes(here + transfer.aside)});
    return text;
}

QString Mr_CopyClass::namingText(const Transfer& transfer, int mode, Naming naming, const QByteArray& name,
                                 const QByteArray& at, const QByteArray& replaced)
{
    const HeldFolders& held = m_folders->held();
    const QByteArray here = held.path(transfer.destinationFolder) + '/';
    const bool whole = transfer.succeeded || transfer.whole;
    const QString item = Text(whole ? "kEndedItemWhole" : "kEndedItemInPart");
    const QString there = Names::shownBytes(here + name);
    QString text = naming == Naming::Taken
                       ? NRVGlobals::FillWith(Text("kEndedNamed"), {item, there})
                       : NRVGlobals::FillWith(Text(naming == Naming::Reserved ? "kEndedReserved" : "kEndedNaming"),
                                              {item, there, Names::shownBytes(here + at)});
    // A move that copied a file removes its source once the copy has its name; one that moved the entry itself left
    // in the Source only what did not arrive.
    QString source;
    if (transfer.sourceToRemove)
        source =
            NRVGlobals::FillWith(Text(naming == Naming::Taken ? "kEndedSourceRemoving" : "kEndedSourceWhole"),
                                 {Names::shownBytes(held.path(transfer.sourceFolder) + '/' + transfer.sourceName)});
    else if (mode != CopyMode::kMove)
        source = Text("kEndedSourceKept");
    else if (!whole)
        source = Text("kEndedRestInSource");
    if (!source.isEmpty())
        text += QLatin1Char(' ') + source;
    const QByteArray& other = replaced.isEmpty() ? transfer.aside : replaced;
    if (!other.isEmpty())
        text +=
            QLatin1Char(' ') + NRVGlobals::FillWith(Text("kReplacedEntryStaysAt"), {Names::shownBytes(here + other)});
    return text;
}

QString Mr_CopyClass::removingText(const Transfer& transfer, const QByteArray& replaced)
{
    return NRVGlobals::FillWith(
        Text("kEndedRemovingReplaced"),
        {Names::shownBytes(m_folders->held().path(transfer.destinationFolder) + '/' + replaced)});
}

void Mr_CopyClass::asideStays(QLWorkItemClass& item, const QList<QByteArray>& asidePaths)
{
    // The item's own record says where the entry it was to replace is; without an error of its own (a stopped
    // job), the job's notes do.
    if (!item.ErrorMessage.isEmpty()) {
        if (!item.ErrorMessage.endsWith(QLatin1Char('.')))
            item.ErrorMessage += QLatin1Char('.');
        item.ErrorMessage +=
            QLatin1Char(' ') + NRVGlobals::FillWith(Text("kReplacedEntryStaysAt"), {quotedPaths(asidePaths)});
        return;
    }
    WUC->Log_Notes.append(NRVGlobals::FillWith(
        Text("kAsideStaysAs"), {Names::shown(item.DestinationFI.pathWithoutSlash()), quotedPaths(asidePaths)}));
}

void Mr_CopyClass::giveTimes(int folderFd, const QByteArray& name, const struct stat& entry,
                             const std::array<struct timespec, 2>& times)
{
    // Through a descriptor of that very entry (O_PATH: a FIFO put there meanwhile is never opened). Never a link: only
    // volumes that stamp what they rename need this, and those hold none, while on another volume a FUSE server may
    // take the times to what the link names (see VolumeFacts::keepsLinkTimes).
    const UniqueFd fd(::openat(folderFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !VolumeNumbering::sameHeldEntry(entry, st, folderFd) ||
        S_ISLNK(st.st_mode))
        return;
    (void)::utimensat(fd.get(), "", times.data(), AT_EMPTY_PATH);
}

QString Mr_CopyClass::placeReason(int err, Transfer& transfer, bool moved, bool replace)
{
    // A removed folder or a volume that has gone says so; any other refusal reads as a failed overwrite where a
    // Replace was asked (with the volume's reason), else as the failure it is.
    const QString text = destinationReason(err, transfer);
    if (text.isEmpty())
        return replace ? overwriteFailed(err)
                       : FailureMessage(WUC->CopyBehave,
                                        folderChanged(err) ? folderChangedText(transfer) : ErrnoReason(err));
    // What was moved into a folder that is gone has gone with it.
    return moved && err == ENOENT ? Text("kMovedIntoRemovedFolder") : text;
}

QString Mr_CopyClass::namingReason(int err, Transfer& transfer, int folderFd, const QByteArray& name, bool moved,
                                   bool replace)
{
    // The name first: it is refused also where there is room (exFAT answers ENOENT for it, full or not).
    if (destinationReason(err, transfer).isEmpty()) {
        const VolumeFacts& volume = volumeAt(transfer.destinationFolder);
        EntryOps::Failure failure = EntryOps::Failure::fromErrno(err);
        failure.name = name;
        if (const QString text = failureText(failure, folderFd, volume); !text.isEmpty())
            return text;
        if (const QString text = nameProblem(name, folderFd, volume); !text.isEmpty())
            return text;
        if (VolumeFacts::full(err, folderFd))
            err = ENOSPC;
    }
    return placeReason(err, transfer, moved, replace);
}

QString Mr_CopyClass::folderNotMade(int err, int folderFd)
{
    const QString text = Text("kCouldNotCreateParentFolderS");
    if (err == 0)
        return text;
    const QString reason = ErrnoReason(VolumeFacts::full(err, folderFd) ? ENOSPC : err);
    bool isNumber = false;
    const int code = reason.toInt(&isNumber);
    return text + QStringLiteral(" Error: ") + reason +
           (isNumber ? NRVGlobals::FolderItem_Error_Descriptions(code) : QString());
}

QString Mr_CopyClass::overwriteFailed(int err)
{
    // The volume's refusal (an overlay's lower layer, say) is said with its cause.
    if (err == 0)
        return Text("kCouldNotOverwriteDestinationFile");
    return NRVGlobals::FillWith(Text("kCouldNotOverwriteBecause"), {ErrnoReason(err)});
}

QString Mr_CopyClass::replacedText(HeldFolders::Ref folder, const FolderId& made, bool moved, bool told)
{
    if (!moved)
        return Text("kCopyReplaced");
    // The moved entry itself was taken from its name: where it stands now, if it is still in the folder.
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use out = held.use(folder);
    struct stat folderStat;
    const VolumeNumbering::Kind numbering =
        out && ::fstat(out.fd(), &folderStat) == 0 ? VolumeNumbering::kindIn(out.fd()) : VolumeNumbering::Kind::Keeps;
    // Where numbers do not last, an entry nothing held may have another number by now, and another entry the one it
    // had: no entry there can be told to be the item, however much it looks like it.
    if (!told && numbering != VolumeNumbering::Kind::Keeps)
        return NRVGlobals::FillWith(
            Text(numbering == VolumeNumbering::Kind::Unknown ? "kMovedReplacedNotToldUntold" : "kMovedReplacedNotTold"),
            {Names::shownBytes(held.path(folder))});
    QList<QByteArray> names;
    if (!made.isNull() && out && EntryOps::listNames(out.fd(), &names) == 0) {
        std::sort(names.begin(), names.end());
        for (const QByteArray& name : std::as_const(names)) {
            struct stat st;
            if (EntryOps::statAt(out.fd(), name, &st) == 0 && FolderId::of(st) == made)
                return NRVGlobals::FillWith(Text("kMovedReplaced"), {Names::shownBytes(name)});
        }
    }
    return Text("kMovedReplacedGone");
}

void Mr_CopyClass::verifyPlaced()
{
    HeldFolders& held = m_folders->held();
    const auto& items = WUC->QLWorkItems;
    for (size_t i = 0; i < m_placed.size() && i < size_t(items.size()) && i < m_itemFolder.size(); ++i) {
        Placed& placed = m_placed[i];
        const std::unique_ptr<HeldEntry> entry = std::move(placed.held); // let go once looked at
        QLWorkItemClass& item = *items[qsizetype(i)];
        if (placed.entry.isNull() || !item.ErrorMessage.isEmpty())
            continue;
        const HeldFolders::Use out = held.use(m_itemFolder[i]);
        struct stat st;
        // A folder removed, or a volume gone, since the item arrived takes nothing from what the job did.
        if (!out || removedFolder(out.fd()))
            continue;
        const int seen = EntryOps::statAt(out.fd(), item.DestinationFI.nameBytes(), &st);
        if (seen != 0 && seen != ENOENT)
            continue;
        if (entry) {
            // Held since it was placed, it keeps its number wherever it is, also where numbers do not last: the
            // number alone tells it. (A FUSE volume may not answer for a held entry that was removed: that one kept
            // the number it was placed with, which no other entry is given while it is held.)
            struct stat now;
            const FolderId number = ::fstat(entry->fd.get(), &now) == 0 ? FolderId::of(now) : placed.entry;
            if (seen == 0 && FolderId::of(st) == number)
                continue;
            item.ErrorMessage = replacedText(m_itemFolder[i], number, placed.moved, true);
        } else if (seen == 0 && VolumeNumbering::sameFound(placed.seen, st, out.fd())) {
            // Nothing holds a placed entry any more: where numbers do not last, told by its kind, length and time
            // where nobody else may write.
            continue;
        } else if (seen == 0 && VolumeNumbering::foundUntold(placed.seen, st, out.fd())) {
            // Where the volume's kind could not be told, or the folder is not trusted, another number is no proof that
            // the entry is another one.
            if (const VolumeNumbering::Trust trust = VolumeNumbering::trustIn(out.fd(), &st);
                trust.why != VolumeNumbering::Distrust::Untold && !trust.reason().isEmpty()) {
                item.ErrorMessage =
                    NRVGlobals::FillWith(Text(placed.moved ? "kMovedNotTold" : "kCopyNotTold"),
                                         {Names::shown(item.DestinationFI.pathWithoutSlash()), trust.reason()});
                checkpoint();
                continue;
            }
            item.ErrorMessage = NRVGlobals::FillWith(Text(placed.moved ? "kMovedUntold" : "kCopyUntold"),
                                                     {Names::shown(item.DestinationFI.pathWithoutSlash())});
        } else {
            item.ErrorMessage = replacedText(m_itemFolder[i], placed.entry, placed.moved, false);
        }
        checkpoint();
    }
}

void Mr_CopyClass::noteEarlierLeftovers(HeldFolders::Ref folder)
{
    if (folder == HeldFolders::kNone || m_lookedAt.contains(folder))
        return;
    m_lookedAt.insert(folder);
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use in = held.use(folder);
    if (!in)
        return;
    const QByteArray path = held.path(folder);
    // Temporaries, and packages that may be left unfinished; what a running job uses is none of this job's.
    std::vector<QByteArray> names;
    Leftovers::Ties ties;
    FolderItem::forEachChildKindAt(in.fd(), path, [&names, &ties](QByteArrayView name, bool isFolder) {
        if (Temporaries::kindOf(name) || (isFolder && Leftovers::mayBeMarked(name)))
            names.push_back(name.toByteArray());
        Leftovers::addTie(ties, name);
        return true;
    });
    // An empty reservation at an item's name beside the temporary tied to it, which never took it: named, and never
    // replaced (see existingProblem).
    std::vector<Leftovers::Found> reserved;
    if (!ties.isEmpty())
        FolderItem::forEachChildKindAt(in.fd(), path, [&](QByteArrayView name, bool) {
            Leftovers::Found found;
            if (Leftovers::lookReserved(in.fd(), name.toByteArray(), ties, &found) == Leftovers::Look::Left)
                reserved.push_back(std::move(found));
            return true;
        });
    std::sort(reserved.begin(), reserved.end(),
              [](const Leftovers::Found& a, const Leftovers::Found& b) { return a.name < b.name; });
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : std::as_const(names)) {
        Leftovers::Found found;
        switch (Leftovers::look(in.fd(), name, true, true, &found)) {
        case Leftovers::Look::Left:
            WUC->Log_Notes.append(NRVGlobals::FillWith(Text("kEarlierLeftover"),
                                                       {Leftovers::named(Names::fromBytes(path + '/' + name), found)}));
            m_leftovers.push_back({folder, found});
            break;
        case Leftovers::Look::Removed:
            WUC->Log_Notes.append(
                NRVGlobals::FillWith(Text("kEarlierEmptyRemoved"),
                                     {Names::shownBytes(path + '/' + name), Leftovers::ownerText(found.owner)}));
            break;
        case Leftovers::Look::None:
        case Leftovers::Look::InUse:
        case Leftovers::Look::Empty:
            break;
        }
    }
    for (const Leftovers::Found& found : reserved) {
        WUC->Log_Notes.append(NRVGlobals::FillWith(
            Text("kEarlierLeftover"), {Leftovers::named(Names::fromBytes(path + '/' + found.name), found)}));
        m_reserved[folder].insert(found.name, found.reservedFor);
    }
}

void Mr_CopyClass::endEarlierLeftovers()
{
    // One that is still there at the end, and no running job holds now, is no passing entry of a job beside this
    // one: where it may hold the only copy of what an earlier job moved, a job that leaves it in its Destination is no
    // success. A partial copy was named in the notes, and is all.
    HeldFolders& held = m_folders->held();
    QStringList remaining;
    for (const Leftover& leftover : std::as_const(m_leftovers)) {
        const HeldFolders::Use in = held.use(leftover.folder);
        Leftovers::Found now;
        if (!in || Leftovers::look(in.fd(), leftover.found.name, true, false, &now) != Leftovers::Look::Left ||
            (now.ownerKnown && now.id != leftover.found.id) || !Leftovers::mayHoldOnlyCopy(now))
            continue;
        remaining.append(
            Leftovers::named(Names::fromBytes(held.path(leftover.folder) + '/' + leftover.found.name), now));
    }
    m_leftovers.clear();
    WUC->Log_EarlierLeftovers.append(remaining);
    if (!remaining.isEmpty())
        WUC->Log_Messages.append(Text("kMrCopySays") + NRVGlobals::FillWith(Text("kEarlierLeftoversRemain"),
                                                                            {remaining.join(QStringLiteral(", "))}));
}

void Mr_CopyClass::noteRemains(QLWorkItemClass& item, const Transfer& transfer)
{
    // Where the volume has gone nothing can be removed there: the reason says what may stand there.
    if (transfer.remains.isEmpty())
        return;
    if (!item.ErrorMessage.endsWith(QLatin1Char('.')))
        item.ErrorMessage += QLatin1Char('.');
    item.ErrorMessage +=
        QLatin1Char(' ') + NRVGlobals::FillWith(Text(transfer.moving ? "kMovedPartMayRemain" : "kPartialCopyMayRemain"),
                                                {Names::shownBytes(transfer.remains)});
}

int Mr_CopyClass::stayedInSource(const Transfer& transfer)
{
    const HeldFolders::Use in = m_folders->held().use(transfer.sourceFolder);
    struct stat st;
    if (!in || !transfer.sourceSeen || EntryOps::statAt(in.fd(), transfer.sourceName, &st) != 0 ||
        !S_ISDIR(st.st_mode) || !EntryOps::sameEntry(st, *transfer.sourceSeen))
        return 0;
    int count = 0;
    EntryOps::forEachBelow(in.fd(), transfer.sourceName, [&count](const struct stat& below) {
        count += S_ISDIR(below.st_mode) ? 0 : 1;
        return true;
    });
    return count;
}

void Mr_CopyClass::noteStaysAt(QLWorkItemClass& item, const Transfer& transfer)
{
    noteSourceAt(item, transfer);
    if (!transfer.arrived || transfer.foreign || transfer.temporaryName.isEmpty())
        return;
    if (!item.ErrorMessage.isEmpty() && !item.ErrorMessage.endsWith(QLatin1Char('.')))
        item.ErrorMessage += QLatin1Char('.');
    // Beside entries not found, only the rest of what was moved is there.
    item.ErrorMessage +=
        QLatin1Char(' ') +
        NRVGlobals::FillWith(Text(transfer.notFound.isEmpty() ? "kMovedPartStaysAt" : "kMovedRestStaysAt"),
                             {quotedPaths(stayingPaths(transfer))});
}

void Mr_CopyClass::noteSourceAt(QLWorkItemClass& item, const Transfer& transfer)
{
    const auto add = [&item](const QString& text) {
        if (item.ErrorMessage.contains(text))
            return;
        if (!item.ErrorMessage.isEmpty() && !item.ErrorMessage.endsWith(QLatin1Char('.')))
            item.ErrorMessage += QLatin1Char('.');
        item.ErrorMessage += QLatin1Char(' ') + text;
    };
    if (!transfer.sourceAt.isEmpty())
        add(NRVGlobals::FillWith(Text("kSourceFolderNowAt"), {Names::shownBytes(transfer.sourceAt)}));
    if (!transfer.sourcePartsAt.isEmpty())
        add(NRVGlobals::FillWith(Text("kSourcePartsNowAt"), {quotedPaths(transfer.sourcePartsAt)}));
    if (!transfer.notFound.isEmpty())
        add(NRVGlobals::FillWith(Text("kMovedNotFound"), {quotedPaths(transfer.notFound)}));
}

int Mr_CopyClass::privateFolderIn(HeldFolders::Ref folder, HeldFolders::Use& use)
{
    HeldFolders& held = m_folders->held();
    if (!m_private)
        m_private = std::make_unique<PrivateFolders>(held);
    int err = 0;
    const HeldFolders::Ref made = m_private->inside(folder, &err);
    if (made == HeldFolders::kNone)
        return err ? err : EIO;
    use = held.use(made);
    return use ? 0 : use.error() ? use.error() : EIO;
}

void Mr_CopyClass::endPrivateFolders()
{
    if (!m_private)
        return;
    m_private->removeAll();
    for (const QByteArray& path : m_private->kept())
        WUC->Log_Notes.append(NRVGlobals::FillWith(Text("kPrivateFolderKept"), {Names::shownBytes(path)}));
    m_private.reset();
}

void Mr_CopyClass::noteKeptInSource(HeldFolders::Ref folder, const QByteArray& name, const QByteArray& keptAs)
{
    const QByteArray above = m_folders->held().path(folder);
    WUC->Log_Notes.append(
        NRVGlobals::FillWith(Text("kNotTheSourceStaysAs"),
                             {Names::shownBytes(above + '/' + name), Names::shownBytes(above + '/' + keptAs)}));
}

void Mr_CopyClass::noteLeftover(const QLWorkItemClass& item, const QByteArray& aside)
{
    // The item itself arrived (or stays in its source): the entry that was to go is named, never lost.
    WUC->Log_Notes.append(NRVGlobals::FillWith(
        Text("kReplacedStaysAs"), {Names::shown(item.DestinationFI.pathWithoutSlash()),
                                   Names::shownBytes(item.DestinationFI.parent().pathBytes() + '/' + aside)}));
}

// ---- What the destination volume can take ----

const VolumeFacts& Mr_CopyClass::volumeAt(HeldFolders::Ref folder)
{
    static const VolumeFacts unknown;
    const HeldFolders::Use in = m_folders->held().use(folder);
    struct stat st;
    if (!in || ::fstat(in.fd(), &st) != 0)
        return unknown;
    const quint64 device = quint64(st.st_dev);
    if (const auto known = m_volumes.constFind(device); known != m_volumes.constEnd())
        return *known;
    VolumeFacts facts = VolumeFacts::probe(in.fd());
    if (m_volumes.isEmpty())
        WUC->DestinationVolume = facts; // the first folder looked at is the location or lies in it
    if (facts.error == 0) {
        if (!facts.keepsOwners)
            WUC->Log_Notes.append(Text("kVolumeKeepsNoOwners"));
        const QStringList notKept = facts.notKept();
        if (!notKept.isEmpty())
            WUC->Log_Notes.append(
                NRVGlobals::FillWith(Text("kVolumeCannotKeep"), {notKept.join(QStringLiteral(", "))}));
        if (facts.symlinks && !facts.showsEveryLinkTarget)
            WUC->Log_Notes.append(Text("kVolumeHidesLinkTargets"));
    }
    return *m_volumes.insert(device, facts);
}

EntryOps::Options Mr_CopyClass::entryOptions(const VolumeFacts& volume, bool folderItem)
{
    EntryOps::Options options = volume.entryOptions();
    // cp -R recreated special files as what they are; the program's own routine does the same.
    options.specials = EntryOps::Specials::Recreate;
    Q_UNUSED(folderItem);
    options.checkpoint = [this] { checkpoint(); };
    options.fault = [](const char* operation, const QByteArray& path) { return FolderItem::faultFor(operation, path); };
    return options;
}

void Mr_CopyClass::onXattrRefused(EntryOps::Options& options, int mode, Transfer& transfer)
{
    transfer.xattrsNotKept.clear();
    options.xattrRefused = [mode, &transfer](const QByteArray& attribute, int err) {
        if (mode == CopyMode::kMove)
            return err; // never at the cost of the attribute
        transfer.xattrsNotKept.append(Names::shownBytes(attribute) + QStringLiteral(" (") + ErrorCodes::errnoText(err) +
                                      QLatin1Char(')'));
        return 0;
    };
}

QString Mr_CopyClass::unsafeVolumeText(const VolumeFacts& volume)
{
    return NRVGlobals::FillWith(Text("kUnsafeFatVolume"), {volume.unsafeFatVolume()});
}

QString Mr_CopyClass::nameProblem(const QByteArray& name, int folderFd, const VolumeFacts& volume)
{
    volume.learnCharacters(folderFd, name);
    if (const QString c = volume.refusedCharacterIn(name); !c.isEmpty())
        return NRVGlobals::FillWith(Text("kNameCharacterRefused"), {c});
    if (name.size() > nameLimit(folderFd))
        return Text("kNameTooLong");
    return {};
}

QString Mr_CopyClass::existingProblem(HeldFolders::Ref folder, int folderFd, const QByteArray& name,
                                      const struct stat& existing, const VolumeFacts& volume)
{
    if (!volume.caseSensitive) {
        // Found under this name, but listed under another that differs in letter case only: never replaced. A name
        // listed under neither appeared while the folder was read (a listing may miss entries renamed meanwhile).
        QList<QByteArray> names;
        if (EntryOps::listNames(folderFd, &names) == 0 && !names.contains(name)) {
            const QString folded = Names::fromBytes(name).toCaseFolded();
            const bool caseVariant = std::any_of(names.cbegin(), names.cend(), [&folded](const QByteArray& listed) {
                return Names::fromBytes(listed).toCaseFolded() == folded;
            });
            return Text(caseVariant ? "kNameDiffersInCase" : "kNameTakenMeanwhile");
        }
    }
    if (m_guard->placed(FolderId::of(existing)) || m_guard->placedName(folder, name))
        return Text("kSameNameInJob");
    // What an earlier job was to put there is at the temporary tied to it: the reservation goes with it, by hand.
    if (const auto reserved = m_reserved.constFind(folder); reserved != m_reserved.cend())
        if (const auto copy = reserved->constFind(name); copy != reserved->cend()) {
            Leftovers::Found now;
            if (Leftovers::lookReserved(folderFd, name, {{Temporaries::tieFor(name), *copy}}, &now) ==
                Leftovers::Look::Left)
                return NRVGlobals::FillWith(Text("kReservationKept"),
                                            {Names::shownBytes(m_folders->held().path(folder) + '/' + name),
                                             Names::shownBytes(m_folders->held().path(folder) + '/' + *copy)});
        }
    return {};
}

QString Mr_CopyClass::failureText(const EntryOps::Failure& failure, int folderFd, const VolumeFacts& volume)
{
    switch (failure.cause) {
    case EntryOps::Failure::Cause::SourceChanged:
        return Text("kSourceChanged");
    case EntryOps::Failure::Cause::SourceReplaced:
        return Text("kSourceReplaced");
    case EntryOps::Failure::Cause::Unchecked:
        return Text("kItemChanged");
    case EntryOps::Failure::Cause::LinkRefused:
        return Text("kLinksRefused");
    case EntryOps::Failure::Cause::LinkUnread:
        return NRVGlobals::FillWith(Text("kLinkUnread"), {ErrorCodes::errnoText(failure.err)});
    case EntryOps::Failure::Cause::LinkAltered:
        return Text("kLinkAltered");
    case EntryOps::Failure::Cause::LinkHidden:
        return NRVGlobals::FillWith(Text("kLinkHidden"), {ErrorCodes::errnoText(failure.err)});
    case EntryOps::Failure::Cause::CopiedUp:
        return NRVGlobals::FillWith(Text("kCopiedUpNotTold"),
                                    {Names::shownBytes(failure.added.value(0)), failure.reason}) +
               QLatin1Char(' ') +
               NRVGlobals::FillWith(Text("kCopiedUpAt"), {Names::shownBytes(failure.added.value(1))});
    case EntryOps::Failure::Cause::TwoNames:
        return ErrorCodes::errnoText(failure.err) + QStringLiteral(". ") +
               NRVGlobals::FillWith(Text("kTwoNames"), {Names::shownBytes(failure.added.value(0)),
                                                        Names::shownBytes(failure.added.value(1))});
    case EntryOps::Failure::Cause::SpecialRefused:
        return Text("kSpecialsRefused");
    case EntryOps::Failure::Cause::XattrRefused:
        return NRVGlobals::FillWith(Text("kXattrRefused"),
                                    {Names::shownBytes(failure.name), ErrorCodes::errnoText(failure.err)});
    case EntryOps::Failure::Cause::EntriesAdded: {
        QStringList names;
        for (const QByteArray& name : failure.added)
            names.append(Names::shownBytes(name));
        return NRVGlobals::FillWith(Text("kEntriesAddedStayed"), {names.join(QStringLiteral(", "))});
    }
    case EntryOps::Failure::Cause::EntriesLeft:
        return NRVGlobals::FillWith(Text("kEntriesLeftInSource"), {quotedPaths(failure.added)});
    case EntryOps::Failure::Cause::StagingChanged:
        return Text("kWorkingFolderChanged");
    case EntryOps::Failure::Cause::PrivateChanged:
        return Text("kSourceWorkingFolderChanged");
    case EntryOps::Failure::Cause::SourceFull:
        return Text("kSourceVolumeFull");
    case EntryOps::Failure::Cause::ArrivalUnlocked:
        return NRVGlobals::FillWith(Text("kArrivalNotLocked"), {lockErrorText(failure.err)});
    case EntryOps::Failure::Cause::FoldersStayed: // told once it is known where it arrived
    case EntryOps::Failure::Cause::Errno:
        break;
    }
    const int err = failure.err;
    if (err == ENAMETOOLONG)
        return Text("kNameTooLong");
    if (err == EFBIG)
        return Text("kTooLargeForVolume");
    if (!failure.name.isEmpty()) {
        if (err == ENOENT || err == EPERM || err == EINVAL || err == EILSEQ || err == EACCES) {
            volume.learnCharacters(folderFd, failure.name);
            if (const QString c = volume.refusedCharacterIn(failure.name); !c.isEmpty())
                return NRVGlobals::FillWith(Text("kNameCharacterRefused"), {c});
        }
        // A volume that keeps names as Unicode (exFAT, FAT) cannot take a byte that is not UTF-8.
        if (err == EINVAL || err == EILSEQ) {
            for (const QChar ch : Names::fromBytes(failure.name)) {
                if (ch.unicode() >= 0xDC80 && ch.unicode() <= 0xDCFF)
                    return NRVGlobals::FillWith(
                        Text("kNameCharacterRefused"),
                        {QStringLiteral("\\x") +
                         QString::number(ch.unicode() - 0xDC00, 16).toUpper().rightJustified(2, QLatin1Char('0'))});
            }
        }
    }
    if (err == ENOENT && removedFolder(folderFd))
        return Text("kDestinationFolderRemoved");
    return {};
}
