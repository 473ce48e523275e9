#pragma once
#include "job/JobCodes.h"
#include "job/Leftovers.h"
#include "job/Stage.h"
#include "platform/EntryOps.h"
#include "platform/FolderLock.h"
#include "platform/HeldFolders.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeFacts.h"
#include "platform/VolumeNumbering.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

class CopyFolders;
class CopyGuard;
class DueNames;
class PrivateFolders;

// The copy stage's owner interface: the job window; tests and the runner use a scripted owner. Every event comes on
// the stage's thread; a Boolean answer True means the user has cancelled.
class Mr_CopyClassEvents : public RegisteredThread::Events {
public:
    virtual void CopyFailed(const QString& /*message*/, std::shared_ptr<QLWorkUnitClass> /*WUC*/) {}
    virtual void CopyDone(std::shared_ptr<QLWorkUnitClass> /*WUC*/) {}
    virtual bool CopyStart() { return false; }
    virtual bool Part1_BuildDestinationFolderItems_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part1_BuildDestinationFolderItems_Finished() { return false; }
    virtual bool Part2_CheckForAndResolveDuplicates_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
    virtual bool Part2_CheckForAndResolveDuplicates_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part3_MoveOrCopyTheFiles_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part1_BuildDestinationFolderItems_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
    virtual bool Part3_MoveOrCopyTheFiles_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
    virtual bool Part2_CheckForAndResolveDuplicates_Finished() { return false; }
    virtual bool Part3_MoveOrCopyTheFiles_Finished() { return false; }
    // Step 3 is through with the item at list position number (1-based): done before the step, refused, moved or
    // copied; raised as the step goes on to the next item, so not for one after whose progress update the user
    // cancelled. Its Done and ErrorMessage are set; only the step's final check of what was placed (an entry taken
    // away since) can still change them.
    virtual void Part3_MoveOrCopyTheFiles_ItemEnded(int /*number*/) {}
    // Item number is about to be given its name in its Destination folder; Part3_MoveOrCopyTheFiles_ItemEnded follows.
    // Raised without the pause gate or the stop rule, so that nothing holds the item between the two.
    virtual void Part3_MoveOrCopyTheFiles_ItemPlacing(int /*number*/) {}
    // Item number's name was taken by another entry after step 2 looked, and the job skips duplicates: it is skipped
    // as the duplicate it now is (done without an error, its source kept). Raised before
    // Part3_MoveOrCopyTheFiles_ItemEnded, without the pause gate or the stop rule.
    virtual void Part3_MoveOrCopyTheFiles_ItemSkipped(int /*number*/) {}
    // Item number is half way (its entries partly moved, a partial copy at its name, an entry it replaces set aside
    // or being removed): state says where its entries are should the job be ended at once before the item ends.
    // Raised before each such change; Part3_MoveOrCopyTheFiles_ItemEnded says the item has ended.
    virtual void Part3_MoveOrCopyTheFiles_ItemHalfway(int /*number*/, const QString& /*state*/) {}
    // A folder the stage made, open to the job's user alone (0700) until it is given its source folder's mode: what a
    // process ended at once would leave so. folder numbers it for Part3_MoveOrCopyTheFiles_FolderFinished (no other
    // folder made by the stage has that number), path says where it is. Raised as step 1 makes it.
    virtual void Part3_MoveOrCopyTheFiles_FolderUnfinished(qint64 /*folder*/, const QString& /*path*/) {}
    // The folder numbered so has its mode now (as step 3 ends the last entry meant for it, or at the end of the run,
    // before CopyFailed where the run fails), or is no longer the job's to give one (removed, or something else in its
    // place). Those the end of the run cannot give their modes are never finished, and are named in the job's notes.
    // Both events come one per folder and change, without the pause gate or the stop rule, so that keeping the set
    // costs the owner no more than the change, however many folders there are.
    virtual void Part3_MoveOrCopyTheFiles_FolderFinished(qint64 /*folder*/) {}
    // The duplicate pane's answer (Mr_CopyClass::kForAllDuplicates, kAbortJob).
    virtual int Part2_CheckForAndResolveDuplicates_DuplicateFound(FolderItem /*source*/, FolderItem /*destination*/,
                                                                  int /*number*/, int /*total*/)
    {
        return 0;
    }
    // The rename prompt: Mr_CopyClass::kRenamed with the new name in name, or kSkipFile.
    virtual int Part2_CheckForAndResolveDuplicates_ManualRename(const QString& /*headline*/, QString& /*name*/,
                                                                int /*selStart*/, int /*selLength*/)
    {
        return 0;
    }
    // Declared and answered by the window, never raised.
    virtual bool Part4_CheckForAndResolveErrors_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part4_CheckForAndResolveErrors_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
    virtual bool Part4_CheckForAndResolveErrors_Finished() { return false; }
};

// The copy stage: makes a planned job real on disk. Creates the destination folders and gives every item its
// destination item (step 1), resolves unsplit duplicates (step 2), moves or copies every item that is not done
// (step 3, one outside command per item with one retry through the file system) and ends with CopyDone.
// Every item failure is kept on the item with a readable reason; only a cancel or a missing destination
// location stops the stage. Runs on its own worker; every event goes through the owner interface.
class Mr_CopyClass : public Stage<Mr_CopyClassEvents> {
public:
    using Events = Mr_CopyClassEvents;

    // Answers of Part2_CheckForAndResolveDuplicates_DuplicateFound: a DuplicateMode that settles this duplicate
    // (kAutoRename .. kManualRename), that mode + kForAllDuplicates to settle every remaining one alike, or
    // kAbortJob.
    static constexpr int kForAllDuplicates = DuplicateAnswer::kForAll;
    static constexpr int kAbortJob = DuplicateAnswer::kAbort;
    // Answers of Part2_CheckForAndResolveDuplicates_ManualRename: kRenamed with the new name, or "Skip File".
    static constexpr int kRenamed = RenameAnswer::kRenamed;
    static constexpr int kSkipFile = RenameAnswer::kSkipFile;

    explicit Mr_CopyClass(Events* owner = nullptr);
    ~Mr_CopyClass() override;

    // The item error text of a failed move or copy: "Copying failed. Error: %1" or "Moving failed. Error: %1"
    // filled with the reason, followed by the error code's description when the reason is a code.
    static QString FailureMessage(int copyBehave, const QString& reason);
    // The reason for an errno, never a bare number: the program's error code where it has one (its description
    // follows in the message), else the errno with the system's text ("107 - Transport endpoint is not connected").
    static QString ErrnoReason(int err);
    // The reason for a command's result (its exit status and the last line of its error output): the errno its
    // message ends in, else the status with the command's own words or with what the status tells.
    static QString CommandReason(const QString& status, const QByteArray& output);

    // Test seam between the stage's checks and its acts: called right before each act on disk ("mkdir" of a
    // destination folder, "open" of a source file found to be a file, "copy" of the file opened, "move" of a file
    // within its volume, "place" of an item under its name, "replace" of an existing entry, "remove" of a
    // replaced entry) with the path it concerns, so a test can change the disk there as another user could.
    using ActSeam = std::function<void(const char* act, const QByteArray& path)>;
    static void setActSeamForTesting(ActSeam seam);
    // Test seam for volumes that fold letter case: while set, the duplicate step takes every destination volume to
    // fold it, two names being one entry where the seam answers true, in place of asking the volume.
    using FoldSeam = std::function<bool(const QByteArray& a, const QByteArray& b)>;
    static void setFoldSeamForTesting(FoldSeam seam);

protected:
    bool runSteps() override;
    // The failure event is the run's last: the folders the run made are given their modes before it.
    void raiseFailedEvent(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu) override;

private:
    bool Part1_BuildDestinationFolderItems();
    bool Part2_CheckForAndResolveDuplicates();
    bool Part3_MoveOrCopyTheFiles();
    bool Part4_CheckForAndResolveErrors();
    // Where one item goes: its source and destination folders as the stage holds them, and the name in the
    // destination folder that an attempt fills: a fresh temporary name, from which the entry takes the item's name
    // once it is whole. A folder going to a volume that cannot rename without replacing and loses what a renamed
    // folder holds (FAT through FUSE) is made at its own name exclusively and never renamed.
    struct Transfer {
        int index = -1; // the item's position in the list
        HeldFolders::Ref sourceFolder = HeldFolders::kNone;
        QByteArray sourceName;
        // The entry the list builder saw (its inode 0 when not known); its device is the source folder's.
        VolumeNumbering::Seen sourcePlanned;
        HeldFolders::Ref destinationFolder = HeldFolders::kNone;
        QByteArray temporaryName;
        bool atFinalName = false; // temporaryName is the item's own name
        bool arrived = false;     // something of this item stands at temporaryName
        FolderId made;            // what the attempt made at temporaryName, where known
        // A copy: what it made, held (O_PATH) until the item has ended, so that it keeps its identity on volumes that
        // number entries anew once nothing holds them (FAT, exFAT).
        UniqueFd madeHeld;
        bool mayHaveMade = false;   // the attempt has begun to make an entry at temporaryName
        QString message;            // a reason that is the item's whole error text
        int stayed = 0;             // a folder move that failed: its entries left in the source
        QString foldersStayed;      // a folder move that brought everything over: its emptied source folders that
                                    // stayed, each with why (see EntryOps::Failure::Cause::FoldersStayed)
        bool whole = false;         // a regular file: all of it arrived at temporaryName
        bool succeeded = false;     // the attempt ended well: all of the item arrived
        QByteArray remains;         // the path of what the attempt made and could not remove (the volume is gone)
        QByteArray reservationLeft; // the path of an empty placeholder the job made at the item's name and left
        QByteArray aside;           // the fresh name of the entry a Replace has set aside, while it is there
        bool halfway = false;       // the owner was told the item is half way (see tellHalfway)
        qint64 replacingBorn = -1;  // when the entry a Replace takes was made (see EntryOps::birthTime)
        UniqueFd replacingHeld;     // the entry at the item's name as looked at when the item began (O_PATH)
        bool foreign = false;       // what arrived is not the item (another entry took its name): it stays as it is
        bool moving = false;        // the attempt moves the entry itself: what arrived has left the source
        bool skipped = false;       // the name was taken at the placing under Skip: what arrived went back whole
        bool nameTaken = false;     // made at its own name (atFinalName), which another entry had taken first
        QStringList xattrsNotKept;  // a copy: extended attributes the destination refused, with why
        // A move that copied a file: the source as it was copied, and a descriptor of it; removed only once the copy
        // has the item's name.
        std::optional<struct stat> sourceToRemove;
        std::optional<struct stat> sourceSeen; // the source entry as the attempt looked at it
        UniqueFd sourcePin;
        // The source's access and modification times, where the volume loses them when the entry takes its name.
        std::optional<std::array<struct timespec, 2>> timesToGive;
        // A move: what it made and took, held since it began, for putting it back (see EntryOps::putBack).
        EntryOps::Arrival arrival;
        // After a putting back: the path, as it is now, of what holds what did not go back, and where the source
        // folder is now where it is no longer at its name.
        QList<QByteArray> stays;
        QByteArray sourceAt;
        QList<QByteArray> sourcePartsAt;
        // And the full paths in the source of what the move took and the putting back did not find (see
        // EntryOps::PutBack::notFound).
        QList<QByteArray> notFound;
        // The folder the attempt made at temporaryName (or the source folder it renames there whole), locked from
        // before anything of it moves until the item has ended, so that other jobs tell it is in use (see lockArrival
        // and EntryOps::Options::arrivalLock).
        FolderLock arrivalLock;
    };
    // Moves (mode CopyMode::kMove) or copies (any other mode) one item to the destination (under the transfer's
    // temporary name in the item's destination folder): CopyShell::kSucceeded or the reason (an exit status, an
    // error code or a text).
    QString TB(const FolderItem& source, const FolderItem& destination, int mode, Transfer& transfer);
    // One attempt for a regular file: copied from a verified descriptor (by the command or the program's own
    // routine), or moved by renaming it between the held folders; where the rename is refused (another volume,
    // another mount of the same one) the move copies it and removes the very entry copied, unchanged.
    QString transferFile(const FolderItem& source, const FolderItem& destination, int mode, Transfer& transfer,
                         const struct stat& seen, bool byCommand);
    // One attempt for a folder, package, link or special file, by the program's own routine; checked: the entry as
    // the item was checked, which every act by its name must still find.
    QString transferEntry(int mode, Transfer& transfer, bool folderItem, const struct stat& checked);
    // A folder item is locked from before anything of it moves until it has ended, so that other jobs tell it is in use
    // (see Transfer::arrivalLock): where a move may rename it whole, the source folder itself (the lock goes with it);
    // else the walk locks the folder it makes (the destination folder itself is never opened for it). Empty, or the
    // item's error: a lock that cannot be taken, or that a job or another program holds, fails the item before
    // anything moves.
    QString lockArrival(int mode, Transfer& transfer, int sourceFd, int destinationFd, const struct stat& checked);
    // The item's error where a folder arrived that could not be locked afterwards (err: why).
    QString arrivalNotLocked(int err);
    static QString lockErrorText(int err);
    // The item's error where its source is a folder holding an entry of a marker's name (see Temporaries::Markers):
    // one that is no marker (another user's file, say), or a marker (a folder a job left unfinished, or fills right
    // now); empty where there is none. Looked at before anything of the item moves, copy and move alike.
    QString sourceMarkersProblem(Transfer& transfer, const VolumeFacts& volume);
    // The item's error where the folder name in folderFd that a Replace would take (while it is existing) holds a
    // move's marker, or an entry of a marker's name that is no marker; empty where it may be replaced.
    QString replacedMarkersProblem(Transfer& transfer, int folderFd, const QByteArray& name,
                                   const struct stat& existing, const VolumeFacts& volume);
    // "\"path\" (owned by whom)" for each entry of a marker's name that is no marker.
    QString markerEntries(const QByteArray& folderPath, const Temporaries::Markers& markers);
    // The private folder a move renames a copied source entry into before it removes it, inside the held source
    // folder (made on first need, one per folder and run); 0 and its descriptor kept open in use, or errno.
    int privateFolderIn(HeldFolders::Ref folder, HeldFolders::Use& use);
    // Removes the run's private folders; any that must stay (something was left in it) is named in the job's notes.
    void endPrivateFolders();
    // An entry found in the place of a moved item's source, which could not go back under its name: named in the
    // job's notes with the name it stays under in the source folder.
    void noteKeptInSource(HeldFolders::Ref folder, const QByteArray& name, const QByteArray& keptAs);
    // The reason for an errno: a clear text where the destination folder was removed or a folder on the way
    // changed, else the error code (a code of the program's own, whose words follow it in the message, or the
    // errno with the system's text).
    QString reasonFor(int err, Transfer& transfer);
    // kFolderChanged, or where a folder on the transfer's way was refused only for a number that a volume of untold
    // kind may have given it (HeldFolders::untoldRefusal), a text that says the job could not tell.
    QString folderChangedText(const Transfer& transfer);
    // kItemChanged for a source entry that is no longer the one looked at before, or where it could still be that one
    // on a volume of untold kind (VolumeNumbering::foundUntold), a text that says the job could not tell and where
    // the item is.
    QString itemChangedText(const VolumeNumbering::Seen& was, const struct stat& now, const Transfer& transfer,
                            int folderFd);
    // On a volume that resolves every entry by its path (bindfs) a held folder follows its path, wherever another
    // user's exchange of the folders under the volume leads it: nothing is written into a folder there (nor, for a
    // move, taken from one) that is not trusted (VolumeNumbering::trustIn). The item's whole error text where its
    // destination folder, or the source folder a move takes it from, is such a folder; else empty.
    // Why the source of a file moved by copying was kept once the copy had its name (EntryOps Cause::SourceReplaced).
    QString sourceReplacedText(const Transfer& transfer, const struct stat& copied);
    QString byPathRefusal(const Transfer& transfer, int mode);
    // The same for the held folder (open as fd) the job would write into, or take a moved entry from (source).
    QString byPathFolderRefusal(HeldFolders::Ref folder, int fd, bool source);
    // The reason for a command's result: the error code of the errno its message ends in (or that one of the
    // descriptors it worked on answers), else its exit status with the command's own words.
    QString commandReason(const QString& status, const QByteArray& output, Transfer& transfer,
                          std::initializer_list<int> worked);
    // The item's whole error text where the destination folder was removed (err ENOENT) or its volume has gone
    // (err one that a volume no longer there answers); else empty.
    QString destinationReason(int err, const Transfer& transfer);
    // The item's whole error text where the held destination folder answers as a volume no longer there does
    // (a FUSE daemon that ended, a device pulled out); else empty.
    QString destinationGone(const Transfer& transfer);
    // Removes what the attempt made at the temporary name while it is that entry; what cannot be removed (or
    // looked at) is kept in the transfer's remains.
    void removeMade(Transfer& transfer, int folderFd);
    // Opens the item's source and destination folders; 0 or the errno of the one that could not be.
    int useBoth(const Transfer& transfer, HeldFolders::Use& in, HeldFolders::Use& out);
    // After a failed attempt: removes what the attempt left at the temporary name, never what arrived for good.
    void takeBackAttempt(Transfer& transfer, int mode);
    // Gives the entry at the temporary name the item's name, while it is the entry the attempt made (before the
    // rename and after it); a failure leaves nothing of it behind. A move that copied a file removes its source
    // only once the copy has the name.
    bool place(QLWorkItemClass& item, Transfer& transfer, int mode, const struct stat* replacing);
    // What becomes of an item whose name an entry that step 2 did not resolve has taken (free when step 2 looked, or
    // taken at the placing): the item is the duplicate it now is. With auto rename (the job's, or step 2's answer for
    // the item) it takes the next name free in its folder as the volume compares names, and free among the names the
    // job's items are due at: Renamed, logged as auto renamed under that name. With Skip: Skipped, once what arrived
    // has gone back (see skipTakenName). Else it fails as before: Fails, with *why where the reason is not the name
    // being taken (no free name fits, the folder cannot be looked at; moved: the entry has left its source).
    enum class TakenName { Fails, Renamed, Skipped };
    TakenName takenName(Transfer& transfer, int folderFd, bool moved, QString* why);
    // The item at index is done as a skipped duplicate, its source kept: counted as such, and told to the owner.
    void skipTakenName(int index);
    // A placed entry cannot stay: copies are removed, moved entries go back to their source; only the entry the
    // attempt made, never another one found at its name.
    void takeBackPlaced(Transfer& transfer, int mode, const QByteArray& at);
    // A move's entries go back to their source through what the move held (see EntryOps::putBack); what cannot is
    // kept in the transfer's stays, by path.
    void putBackMoved(Transfer& transfer, const QByteArray& at);
    // The path of what a move brought over that stays in the Destination (see noteStaysAt).
    QList<QByteArray> stayingPaths(const Transfer& transfer);
    // Paths for a text that quotes its place holder: "a", "b" where there are two.
    static QString quotedPaths(const QList<QByteArray>& paths);
    // Emptied source folders that stayed, each quoted with why: "a" (a mount point), "b" (...).
    QString stayedFoldersText(const QList<EntryOps::StayedFolder>& folders) const;
    // An entry set aside for a Replace: its fresh name and what stands there (a folder set aside entry by entry is a
    // new folder of the job's).
    struct Aside {
        QByteArray name;
        struct stat entry {};
        bool byEntries = false;
        std::array<struct timespec, 2> times{}; // its access and modification times before it was set aside
        // Set aside entry by entry: what went where, held for putting it back, and the locks that tell other jobs
        // that the entry is being replaced.
        EntryOps::Arrival arrival;
        FolderLock lock;
        FolderLock asideLock;
        UniqueFd held; // set aside by one rename: the entry itself, held since before the rename
    };
    // Where a folder is made at its own name on a volume that cannot swap or rename without replacing: the entry to
    // be replaced (only while it is the one the Replace was asked about, made at born) goes to a fresh name before the
    // item is made at its name; a folder entry by entry. Empty, or the item's error; *aside stays empty where the entry
    // has gone.
    QString setAside(Transfer& transfer, const QByteArray& name, const struct stat& replacing, Aside* aside);
    // Puts a set-aside entry back (the item did not arrive; never over anything that took the name) or removes it
    // (the item arrived); a leftover that cannot go is named in the job's notes.
    void endAside(QLWorkItemClass& item, Transfer& transfer, Aside& aside, bool arrived);
    // Whether name in folderFd is, right now, the entry held as held.
    static bool stillAt(int folderFd, const QByteArray& name, int held);
    // Puts an entry set aside by one rename (held: a descriptor of it since before that) back under name in folderFd,
    // never over anything there, nor anything but the entry held: 0, or errno with the path where that entry is now in
    // *at.
    static int putAsideBack(int folderFd, const QByteArray& aside, const QByteArray& name, int held,
                            EntryOps::Placement* placement, QByteArray* at);
    // Tells the owner where the item's entries stand should the job be ended at once from here on (see
    // Part3_MoveOrCopyTheFiles_ItemHalfway), and the texts for it: on its way to the temporary name (with the entry
    // it replaces, where that is set aside), and the entry it replaced being removed.
    void tellHalfway(Transfer& transfer, const QString& state);
    QString arrivingText(const Transfer& transfer, int mode);
    // The same while the item is given its name: where it is (name, or still at the temporary name at, which is
    // tied to name while name holds only the job's reservation), where its source is, and where the entry it replaces
    // is (replaced, else the one set aside).
    enum class Naming { Taking, Reserved, Taken };
    QString namingText(const Transfer& transfer, int mode, Naming naming, const QByteArray& name,
                       const QByteArray& at = {}, const QByteArray& replaced = {});
    QString removingText(const Transfer& transfer, const QByteArray& replaced);
    // A move that copied a file: its source goes, while it is the file copied, unchanged.
    EntryOps::Failure removeMovedSource(Transfer& transfer);
    // The item's whole error text where the entry the attempt made no longer has its name (someone else renamed
    // it or put another entry in its place). A moved entry is looked for in its folder by its number, made: where
    // told, that of an entry the job has held since it was made, or one on a volume whose numbers last. Where they
    // do not last and the entry was not held, no entry there tells it: the text says it could not be told.
    QString replacedText(HeldFolders::Ref folder, const FolderId& made, bool moved, bool told = true);
    // The item's whole error text for an errno met while placing (moved: the entry has left its source; replace: a
    // Replace was asked).
    QString placeReason(int err, Transfer& transfer, bool moved, bool replace);
    // As placeReason, for an errno met while giving the item its name where what the attempt made still stands at
    // its temporary name: the volume refused the name, or had no room for it; nothing replaced anything.
    QString namingReason(int err, Transfer& transfer, int folderFd, const QByteArray& name, bool moved, bool replace);
    // A folder that could not be made in the open folder folderFd, with the volume's answer (err; a full volume says
    // so, whatever it answered).
    QString folderNotMade(int err, int folderFd);
    // The item's whole error text for a Replace the destination refused (err: its errno, 0 where none is known).
    QString overwriteFailed(int err);
    // At the end of the step: an item reads ok only while its own entry still has its name (another user who may
    // rename entries in a destination folder can take it away after it was placed). Lets go of the placed entries
    // held.
    void verifyPlaced();
    // What another job ended outright left in a folder this job writes into (see Leftovers): each temporary and
    // package left unfinished is named in the job's notes and kept, as it may hold the only copy of a moved item; an
    // empty temporary folder is removed, with a note; what a running job uses is passed over. Each folder an item is
    // due in is looked at once, before this job puts a temporary entry of its own there, whatever became of the item
    // (one skipped as a duplicate too).
    void noteEarlierLeftovers(HeldFolders::Ref folder);
    // At the end of the step: those still there that may hold the only copy of something (anything but a partial
    // copy) and that no running job holds now are named in a message of the job's, which then is no success.
    void endEarlierLeftovers();
    // What an attempt made and could not remove is named in the item's reason.
    void noteRemains(QLWorkItemClass& item, const Transfer& transfer);
    // What a move brought over that could neither keep the item's name nor go back to its source is named in the
    // item's reason, by its path.
    void noteStaysAt(QLWorkItemClass& item, const Transfer& transfer);
    // A putting back that filled the source folder where it is now, no longer at its name, or that did not find
    // entries the move took: said in the item's reason.
    void noteSourceAt(QLWorkItemClass& item, const Transfer& transfer);
    // A folder moved in part: the files still in its source folder (0 where that is gone or another one).
    int stayedInSource(const Transfer& transfer);
    // A replaced entry that could not be removed is named in the job's notes.
    void noteLeftover(const QLWorkItemClass& item, const QByteArray& aside);
    // An entry set aside for a Replace that could not go back (whole) under its name, the item having failed (or
    // the job stopped): named by its path in the item's reason, else in the job's notes.
    void asideStays(QLWorkItemClass& item, const QList<QByteArray>& asidePaths);
    // Gives the entry name in folderFd these access and modification times, while it is the entry looked at.
    static void giveTimes(int folderFd, const QByteArray& name, const struct stat& entry,
                          const std::array<struct timespec, 2>& times);
    // What the destination volume holding folder keeps and refuses: probed once per volume and job; what it
    // cannot keep is noted once in the job's log.
    const VolumeFacts& volumeAt(HeldFolders::Ref folder);
    EntryOps::Options entryOptions(const VolumeFacts& volume, bool folderItem);
    // An extended attribute the destination refuses for one entry: a copy arrives without it (kept in the transfer,
    // for the job's notes), a move fails and keeps its source.
    void onXattrRefused(EntryOps::Options& options, int mode, Transfer& transfer);
    // The item's whole error text for a name the destination cannot take (a refused character, too long), or
    // empty.
    QString nameProblem(const QByteArray& name, int folderFd, const VolumeFacts& volume);
    // Why nothing is written to a volume whose program corrupts files there (VolumeFacts::unsafeFat).
    QString unsafeVolumeText(const VolumeFacts& volume);
    // Why an existing entry at the item's name must stay: one of this job's own, or a name differing only in
    // letter case; empty when neither.
    QString existingProblem(HeldFolders::Ref folder, int folderFd, const QByteArray& name, const struct stat& existing,
                            const VolumeFacts& volume);
    // The item's whole error text for a failure the destination explains (name, size, links, a removed folder, a
    // changed source), or empty where the error code says it.
    QString failureText(const EntryOps::Failure& failure, int folderFd, const VolumeFacts& volume);
    // Destination folders: one name below a held folder, made by the job or (unsplit) used as it is.
    HeldFolders::Ref folderFor(QLWorkItemClass& item, int level, HeldFolders::Ref parent, const QByteArray& name,
                               QString& error);
    // Each folder the stage made takes the mode (and, as root, the owner) and the times of the source folder it
    // stands for: the times at the end of the run, the rest as soon as everything meant for it has arrived (see
    // folderEntryEnded) or else at the end. One that cannot be given its mode then is named in the job's notes.
    // Once per run.
    void giveMadeFoldersTheirModes();
    // After step 1: how many entries are still to come into each folder the stage made (the items placed in it and
    // the made folders inside it); one that expects none is given its mode at once.
    void countEntriesToCome();
    // Item number (1-based) has ended, whatever became of it: its destination folder expects one entry less.
    void itemEnded(int number);
    // One entry of the made folder has ended; the last one gives the folder its mode, and so counts as an entry of
    // the folder above.
    void folderEntryEnded(HeldFolders::Ref folder);
    // The source folder's owner, mode, extended attributes and ACLs onto the made folder (not its times); 0 or the
    // errno of why it keeps 0700.
    int giveMode(HeldFolders::Ref folder);
    // The made folder is no longer unfinished (given its mode, or no longer the job's): the owner is told.
    void folderFinished(HeldFolders::Ref folder);
    // The entry placed for the transfer gets back the times its volume replaced when it took its name.
    void giveTimesAfterPlacing(const QLWorkItemClass& item, const Transfer& transfer);
    void noteMade(HeldFolders::Ref made, const QByteArray& sourceFolder);
    void recordDestinationFolders();
    static void actSeam(const char* act, const QByteArray& path);

    std::unique_ptr<CopyFolders> m_folders;     // every folder the run acts in
    std::unique_ptr<CopyGuard> m_guard;         // the run's safety rules
    std::unique_ptr<PrivateFolders> m_private;  // inside source folders that a move removes entries from
    std::vector<HeldFolders::Ref> m_itemFolder; // the destination folder of each item, by list position
    QList<HeldFolders::Ref> m_madeFolders;
    struct Mode {
        bool known = false; // the source folder it stands for could be looked at
        quint32 mode = 0;
        quint32 owner = 0;
        quint32 group = 0;
        EntryOps::Acls acls;
        EntryOps::Xattrs xattrs;
        struct timespec accessed {};
        struct timespec modified {};
        // What the made folder's volume keeps, told while it is surely there.
        bool volumeKeepsModes = true;
        bool volumeKeepsXattrs = true;
    };
    QHash<HeldFolders::Ref, Mode> m_madeFor; // a made folder: the mode of the source folder it stands for
    QHash<quint64, VolumeFacts> m_volumes;   // by device
    // Made folders still waiting for entries (counted after step 1), by how many are still to come; a folder held
    // under another name (one differing in letter case on a volume that ignores it) counts for the made one.
    QHash<HeldFolders::Ref, int> m_entriesToCome;
    QHash<HeldFolders::Ref, HeldFolders::Ref> m_madeFolderOf;
    // Made folders not yet given their modes, with the number the owner was told each by.
    QHash<HeldFolders::Ref, qint64> m_unfinished;
    qint64 m_foldersTold = 0;            // never reset: numbers stay apart across runs
    bool m_foldersEnded = false;         // giveMadeFoldersTheirModes has run
    std::array<QString, 2> m_endedTexts; // arrivingText's texts for a copy and a move, looked up once a run
    // An entry held open (counted in the descriptor budget while it lives).
    struct HeldEntry {
        explicit HeldEntry(UniqueFd descriptor);
        ~HeldEntry();
        HeldEntry(const HeldEntry&) = delete;
        HeldEntry& operator=(const HeldEntry&) = delete;
        UniqueFd fd;
    };
    struct Placed {
        FolderId entry;     // the entry given the item's name
        bool moved = false; // it is the moved item itself (its source is gone)
        // As it was once it had its name (and its times): where the volume numbers entries anew and it is not held,
        // what tells it later at its name.
        VolumeNumbering::Seen seen;
        // Where the volume's numbers do not last, the entry itself, held (O_PATH) from its placing until the last look
        // while the budget has room: it keeps its number wherever it is renamed, so that only this tells it there
        // once it has left its name.
        std::unique_ptr<HeldEntry> held;
    };
    std::vector<Placed> m_placed;      // by list position
    QSet<HeldFolders::Ref> m_lookedAt; // folders searched for an earlier job's temporaries
    // Folders looked at for byPathFolderRefusal that may be written: on another volume, or trusted there (only root
    // and the job's user could change that, which the job does not).
    QSet<HeldFolders::Ref> m_writableByPath;
    struct Leftover {
        HeldFolders::Ref folder = HeldFolders::kNone;
        Leftovers::Found found;
    };
    std::vector<Leftover> m_leftovers; // the leftovers found there
    // The reservations found there, by name, with the temporary tied to each.
    QHash<HeldFolders::Ref, QHash<QByteArray, QByteArray>> m_reserved;
    // The entry name in the item's destination folder held, where it is still the entry looked at and the budget
    // has room; else null.
    std::shared_ptr<HeldEntry> holdResolved(int index, const QByteArray& name, const std::optional<struct stat>& entry);
    // The entry name in folderFd held, where it is the entry placed and the budget has room; else null.
    static std::unique_ptr<HeldEntry> holdPlaced(int folderFd, const QByteArray& name, const FolderId& placed);
    // Items whose existing destination step 2 resolved as Replace, by list position (an ID need not be unique
    // in a record that did not get its items through QLWorkItemsAppendNew): only those may be removed in an
    // unsplit job. line: logged under "Duplicates Replaced" once the replacement is placed. automatic: the
    // form's behaviour or an answer for all, which never replaces a plain folder or a package by a non-package
    // (or the other way round); an answer for this one duplicate does.
    struct Replace {
        QString line;
        bool automatic = true;
        std::optional<struct stat> entry; // the entry at the name when the duplicate was resolved
        qint64 born = -1;                 // and when it was made (see EntryOps::birthTime)
        // That very entry held (O_PATH) until its item begins, while the descriptor budget has room: a volume may
        // give an entry nothing holds another number (FAT, exFAT, an overlay's folders), so that only a held one is
        // told by its number.
        std::shared_ptr<HeldEntry> held;
    };
    QHash<int, Replace> m_replaceResolved;
    // The names the job's items are due at (step 2 on), and the items step 2 renamed automatically: the name before
    // that, the path logged, and the position of its line under "Duplicates Auto Renamed", by list position.
    std::unique_ptr<DueNames> m_due;
    struct AutoRenamed {
        QString name;
        QString path;
        qsizetype line = 0;
    };
    QHash<int, AutoRenamed> m_autoRenamed;
};
