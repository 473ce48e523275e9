/*
 * Runs the copy stage of a job: steps 1 to 4, chained so that each runs only after the one before
 * succeeded, over per-run state that runSteps empties first and tears down through a scope guard
 * whatever the outcome. Folders the job makes are kept private while it fills them.
 * countEntriesToCome counts what is still to arrive in each one, and itemEnded and
 * folderEntryEnded count it down. When a folder's count reaches zero, giveMode gives it its owner,
 * mode, extended attributes and ACLs, and giveMadeFoldersTheirModes does the same at the end of
 * the run for any folder left over. The static helpers turn errno values and the copy command's
 * exit status into the reason texts of failure messages.
 */
#include "stages/copy/Mr_CopyClass.h"

#include "job/NRVGlobals_Files.h"
#include "job/NRVGlobals_Text.h"
#include "platform/EntryOps.h"
#include "platform/ErrorCodes.h"
#include "platform/Names.h"
#include "platform/PrivateFolders.h"
#include "platform/Text.h"
#include "stages/copy/CopyFolders.h"
#include "stages/copy/CopyGuard.h"
#include "stages/copy/CopyShell.h"
#include "stages/copy/DueNames.h"
#include "stages/copy/kCopy.h"

#include <QFile>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each entry pairs a key with its English text, looked up under the prefix "Mr_CopyClass." through
// namedText or Text(). The placeholders %1, %2 and %3 are filled by NRVGlobals::FillWith, in the
// order of the list it is given.
const NamedText kTexts[] = {
    {"kUserCancelled", "User cancelled."},
    {"kNoValidWorkUnit", "Mr. Copy does not have a valid WorkUnit."},
    {"kMrCopySays", "Mr. Copy says: "},
    {"kCouldNotCreateDestinationLocation", "Could not create Destination Location."},
    {"kCouldNotCreateParentFolderS", "Could not create Parent Folder(s)."},
    {"kCouldNotCreateDestinationFolderItem", "Could not create Destination FolderItem."},
    {"kAbsolutePathDoesNotMatch", "AbsolutePath does not match."},
    {"kCouldNotOverwriteDestinationFile", "Could not overwrite the Destination File."},
    {"kCouldNotOverwriteBecause", "Could not overwrite the Destination File: %1"},
    {"kCopyCameShort", "The copy came out shorter than the source, which did not change; the copy was removed and the "
                       "source kept."},
    {"kMovingFailed", "Moving failed. Error: %1"},
    {"kCopyingFailed", "Copying failed. Error: %1"},
    {"kTbErrorSource", "Copy/Move ToolBox said: No Source."},
    {"kTbErrorDestination", "Copy/Move ToolBox said: No Destination."},
    {"kManualRenameHeadline", "Enter a new Name for \"%1\"."},
    {"kDuplicateAskingReturnedUndefinedType",
     "Asking the User what to do with a Duplicate returned an Undefined Type of DuplicateBehave... This is a Bug."},
    {"kDuplicateHandlingReturnedUndefinedType",
     "While handling a Duplicate, the WorkUnit gave an Undefined Type of DuplicateBehave... This is a Bug."},
    {"kNoProcFileSystem",
     "Files cannot be copied or moved safely here: /proc is not the proc file system. Mount it (mount -t proc "
     "proc /proc) and start the job again."},
    {"kFolderNotAdopted",
     "Could not create Parent Folder(s). Another entry of that name appeared in the Destination while the job was "
     "making it; it was not used."},
    {"kFolderChanged",
     "A folder on the item's way was moved, replaced or removed while the job ran; nothing was copied or moved."},
    {"kItemChanged", "The item was replaced or removed while the job ran; nothing was copied or moved."},
    {"kFolderUntold", "The folder \"%1\" on the item's way was found with another number than before, on a volume "
                      "whose kind could not be told (FAT and exFAT give new numbers by themselves): the job could not "
                      "tell that it is the same folder; nothing was copied or moved, and the item is at \"%2\"."},
    {"kItemUntold", "The item was found with another number than when it was listed, on a volume whose kind could not "
                    "be told (FAT and exFAT give new numbers by themselves): the job could not tell that it is the "
                    "same item. Nothing was copied or moved; it is at \"%1\"."},
    {"kFolderNotTold", "The folder \"%1\" on the item's way was found with another number than before, on a volume "
                       "that gives entries new numbers by itself, where %3: the job could not tell that it is the same "
                       "folder; nothing was copied or moved, and the item is at \"%2\"."},
    {"kItemNotTold", "The item was found with another number than when it was listed, on a volume that gives entries "
                     "new numbers by itself, where %2: the job could not tell that it is the same item. Nothing was "
                     "copied or moved; it is at \"%1\"."},
    {"kDestinationFolderByPath",
     "Nothing was written into the Destination folder \"%1\": %2, so the job cannot tell that it stays the folder it "
     "checked (another user who may write the folders under the volume could exchange them meanwhile). The source was "
     "kept."},
    {"kSourceFolderByPath",
     "Nothing was copied or moved: %2, so the job cannot tell that the Source folder \"%1\" stays the folder it "
     "checked while it takes the item from it (another user who may write the folders under the volume could exchange "
     "them meanwhile)."},
    {"kDestinationFolderUnseenByPath",
     "Nothing was written into the Destination folder \"%1\": %2, so the job cannot tell that it stays the folder it "
     "checked. The source was kept."},
    {"kSourceFolderUnseenByPath", "Nothing was copied or moved: %2, so the job cannot tell that the Source folder "
                                  "\"%1\" stays the folder it checked while it takes the item from it."},
    {"kSourceChanged", "The source changed while it was copied; it was kept."},
    {"kSourceReplaced", "The source changed during the move."},
    {"kSourceUntoldKept", "The item arrived whole at its name, but its source was then found with another number, on a "
                          "volume whose kind could not be told (FAT and exFAT give new numbers by themselves): the job "
                          "could not tell that it is the file it moved, and kept it at \"%1\". The file may now be "
                          "at both places."},
    {"kSourceNotToldKept",
     "The item arrived whole at its name, but its source was then found with another number, on a "
     "volume that gives entries new numbers by itself, where %2: the job could not tell that it "
     "is the file it moved, and kept it at \"%1\". The file may now be at both places."},
    {"kCopiedUpNotTold",
     "The overlay copied up \"%1\" when the job renamed it and gave it another number, which breaks "
     "its link to its other names; the job could not tell it as the file checked, as %2."},
    {"kCheckedNowAt", "The file checked before the move is now at \"%1\"."},
    {"kCopiedUpAt", "What the job found at its new name is at \"%1\": the copied-up file, now a file of its own, "
                    "unless another user put another one there."},
    {"kSameNameInJob", "Another item of this job already has this name."},
    {"kNameTooLong", "The name is too long for the Destination."},
    {"kNameCharacterRefused", "The name cannot be stored on this volume (character %1)."},
    {"kNameDiffersInCase", "A name differing only in letter case is already there."},
    {"kTooLargeForVolume", "Too large for this volume's file system."},
    {"kLinksRefused", "This volume cannot hold aliases (symbolic links)."},
    {"kLinkUnread", "The Destination volume would not give back the target of the alias made there (%1), and the "
                    "length it gives the alias is not that of its target; the alias was removed and the source kept."},
    {"kLinkAltered", "The Destination volume gives back another target for the alias made there than its source's; "
                     "the alias was removed and the source kept."},
    {"kSpecialsRefused", "This volume cannot hold FIFOs, sockets or devices."},
    {"kDestinationFolderRemoved", "The Destination Folder was removed while the job ran; the source was kept."},
    {"kMovedIntoRemovedFolder",
     "The Destination Folder was removed while the job ran, with what had been moved into it."},
    {"kEntriesStayedInSource", "%1 of its entries stayed in the Source."},
    {"kEntriesAddedStayed", "Entries added while it was moved stayed in the Source: %1"},
    {"kEntriesLeftInSource",
     "Entries in the Source were renamed, moved or added while it was moved, and stayed there: \"%1\"."},
    {"kFoldersStayedInSource", "Everything of it arrived at \"%1\", but emptied folders of it stayed in the Source, "
                               "with the folders of it that hold them: %2."},
    {"kStayedFolder", "\"%1\" (%2)"},
    {"kStayedMountPoint", "a mount point"},
    {"kStayedMountedAt", "the same folder as the mount point \"%1\""},
    {"kStayedNoPermission", "no permission to remove it"},
    {"kStayedSourceFull", "the Source volume is full"},
    {"kStayedError", "Error: %1"},
    {"kStaysAs", "It stays at \"%1\"."},
    {"kLinkHidden", "The volume the alias is on would not give its target (%1), so it could not be copied: sshfs, "
                    "for one, hides targets that are absolute or go up through \"..\"."},
    {"kTwoNames", "The file has two names now, \"%1\" and \"%2\": it is one file, and either name may go."},
    {"kEarlierLeftover", "%1 was found in the Destination, left by another job that was ended outright; it was kept."},
    {"kEarlierEmptyRemoved", "\"%1\", an empty folder that another job left under a temporary name (owned by %2), "
                             "was removed."},
    {"kEarlierLeftoversRemain",
     "The Destination holds entries that an earlier job left behind when it was ended outright: %1. Each may hold the "
     "only copy of what that job moved: look inside them before you delete anything."},
    {"kReplacedStaysAs", "The entry replaced by \"%1\" could not be removed; it stays at \"%2\"."},
    {"kNotTheSourceStaysAs", "Another entry took the place of \"%1\" while it was moved and could not go back under "
                             "that name; it stays in the Source as \"%2\"."},
    {"kFolderLeftPrivate", "The folder \"%1\" that the job made stays open to its owner alone (mode 0700): it could "
                           "not be given the mode of its source folder (%2)."},
    {"kPrivateFolderKept", "The job's working folder \"%1\" could not be removed; what is in it was kept."},
    {"kVolumeKeepsNoOwners", "This volume does not record owners; other local users can change it during the job."},
    {"kVolumeCannotKeep", "The Destination volume cannot keep these attributes of the items: %1."},
    {"kVolumeHidesLinkTargets", "The Destination volume does not show the targets of aliases that are absolute or "
                                "go up through \"..\": aliases of that kind are made there with their targets as "
                                "they are, each checked by its length."},
    {"kXattrsNotKept", "\"%1\" arrived without these extended attributes, which the Destination volume refused: %2."},
    {"kXattrRefused", "The Destination volume refused the extended attribute %1 (%2); the source was kept."},
    {"kPartialCopyMayRemain", "A partial copy may remain at %1; the source was kept."},
    {"kMovedPartMayRemain", "What was moved of it may remain at %1; anything else of it stayed in the Source."},
    {"kMovedPartStaysAt", "What was moved of it stays at \"%1\"; anything else of it stayed in the Source."},
    {"kMovedRestStaysAt", "What else was moved of it stays at \"%1\"; anything else of it stayed in the Source."},
    {"kMovedNotFound", "These entries of it were moved, and were not found where the move had put them when they were "
                       "to go back; they are not in the Source: \"%1\"."},
    {"kSourceFolderNowAt", "Its Source folder was moved away from its name while the job ran; what went back is in it, "
                           "now at \"%1\"."},
    {"kSourcePartsNowAt", "Folders of it in the Source were moved away from their names while the job ran; what is in "
                          "them is now at \"%1\"."},
    {"kReplacedEntryStaysAt", "The entry it was to replace stays at \"%1\"."},
    {"kEndedMoving", "The job was ended while the item was moved: what was moved of it may be at \"%1\"; anything "
                     "else of it is still in the Source."},
    {"kEndedCopying", "The job was ended while the item was copied: a partial copy may be at \"%1\"; the source was "
                      "kept."},
    {"kEndedNaming", "The job was ended while the item was given its name: %1 at \"%2\" or still at \"%3\"."},
    {"kEndedReserved", "The job was ended while the item was given its name: %1 at \"%2\", or still at \"%3\" while "
                       "\"%2\" holds only an empty placeholder that the job made for it."},
    {"kEndedNamed", "The job was ended once the item had its name: %1 at \"%2\"."},
    {"kEndedItemWhole", "it is whole"},
    {"kEndedItemInPart", "what arrived of it is"},
    {"kEndedSourceWhole", "Its source is still whole at \"%1\"."},
    {"kEndedSourceRemoving", "The job was removing its source \"%1\", which may still be there."},
    {"kEndedSourceKept", "The source was kept."},
    {"kEndedRestInSource", "Anything else of it is still in the Source."},
    {"kEndedSettingAside", "The job was ended while the entry at \"%1\" was set aside for its replacement: its "
                           "entries are at \"%1\" and at \"%2\"; the item stayed in its Source."},
    {"kEndedRemovingReplaced", "The item arrived; the job was ended while the entry it replaced was removed: what is "
                               "left of that entry is at \"%1\"."},
    {"kEndedPuttingBack", "The item did not arrive; the job was ended while the entry it was to replace went back "
                          "from \"%1\" to \"%2\": its entries are at either."},
    {"kDestinationVolumeGone", "The Destination volume went away while the job ran (%1)."},
    {"kWorkingFolderChanged",
     "The job's working folder in the Destination was moved or replaced by someone else while the job ran."},
    {"kNameTakenMeanwhile", "Another entry took this name in the Destination while the job ran; nothing was "
                            "replaced, and the source was kept."},
    {"kReplacedEntryChanged", "The entry to be replaced was itself replaced by another one while the job ran; "
                              "nothing was replaced, and the source was kept."},
    {"kReplacedAnother", "Another entry was put at this name in the Destination at the moment the item took it, "
                         "and the item replaced it; the source was kept."},
    {"kMovedReplacedAnother", "Another entry was put at this name in the Destination at the moment the moved item "
                              "took it, and the moved item replaced it."},
    {"kOverwroteWritten", "Another program was writing to this name in the Destination while the job placed the item "
                          "there; what it wrote was replaced by the item, and the source was kept."},
    {"kMovedOverwroteWritten", "Another program was writing to this name in the Destination while the job placed the "
                               "moved item there; what it wrote was replaced by the moved item."},
    {"kReservationKept", "Could not overwrite the Destination File: \"%1\" is an empty placeholder that a job ended "
                         "outright made for \"%2\", which did not take its name; both were left as they are, and "
                         "the source was kept."},
    {"kPlaceholderLeft", "The empty placeholder the job made at %1 could not be removed."},
    {"kAsideStaysAs", "The entry at \"%1\" that was to be replaced could not go back whole under that name; what did "
                      "not stays at \"%2\"."},
    {"kUnfinishedPackage", "Could not overwrite the Destination File: \"%1\" is a package an earlier job left "
                           "unfinished while it moved entries into it; it may hold the only copy of them, and was left "
                           "as it is."},
    {"kReplacedNoMarker", "Could not overwrite the Destination File: it holds %1, which has the name of the mark a "
                          "job leaves in a folder it has not finished filling but is no such mark; what the folder "
                          "holds cannot be told, and it was left as it is."},
    {"kNoMarker", "The item holds %1, which has the name of the mark a job leaves in a folder it has not finished "
                  "filling but is no such mark: the item's own mark would meet it where it arrives. Nothing was copied "
                  "or moved; rename or remove that entry and run the job again."},
    {"kSourceUnfinished", "\"%1\" is a folder that a job left unfinished, or is filling right now: it holds that "
                          "job's mark \"%2\" (owned by %3) and may hold the only copy of entries moved into it. "
                          "Nothing was copied or moved; look inside it first."},
    {"kEntryOwnedBy", "\"%1\" (owned by %2)"},
    {"kItemLockedElsewhere", "Another job holds the item locked: it is in use. Nothing was copied or moved."},
    {"kItemLockedByAnotherProgram",
     "Another program holds the item locked: it is in use. Nothing was copied or moved."},
    {"kArrivalNotLocked", "The item could not be locked for its way to the Destination (%1): other jobs could not "
                          "tell that it is in use. Nothing was copied or moved."},
    {"kArrivalLeftUnlocked", "What arrived of the item could not be locked in the Destination (%1): other jobs could "
                             "not tell that it was in use."},
    {"kAnotherJobReplacing", "Could not overwrite the Destination File: another job is replacing this entry; it was "
                             "left as it is, and the source was kept."},
    {"kNoRoomToSetAside", "Could not overwrite the Destination File: the Destination volume has not enough free space "
                          "to set the entry to be replaced aside while the new one arrives."},
    {"kAsideExchanged", "The entry at \"%1\" that was to be replaced was set aside at \"%2\", where another entry "
                        "stood in its place afterwards: someone exchanged them. That one was neither removed nor put "
                        "back, and stays at \"%2\"."},
    {"kNotReplacedStaysAs", "An entry found at \"%1\" at the moment it was to be replaced could not go back under that "
                            "name; it stays at \"%2\"."},
    {"kSourceWorkingFolderChanged",
     "The job's working folder in the Source was moved or replaced by someone else while the job ran; the source was "
     "kept."},
    {"kSourceVolumeFull",
     "The Source volume is full: the job has no room there for its working folder, through which a moved item leaves "
     "a folder like this one; the source was kept. Free some space on the Source volume, or copy the item instead."},
    {"kCopyReplaced", "The copy was replaced while the job ran; the source was kept."},
    {"kCopyUntold", "The copy at \"%1\" was found with another number than when it was placed, on a volume whose kind "
                    "could not be told (FAT and exFAT give new numbers by themselves): the job could not tell that it "
                    "is the copy it placed. The source was kept."},
    {"kMovedUntold", "The moved item at \"%1\" was found with another number than when it was placed, on a volume "
                     "whose kind could not be told (FAT and exFAT give new numbers by themselves): the job could not "
                     "tell that it is the entry it placed there."},
    {"kCopyNotTold",
     "The copy at \"%1\" was found with another number than when it was placed, on a volume that gives "
     "entries new numbers by itself, where %2: the job could not tell that it is the copy it placed. The "
     "source was kept."},
    {"kMovedNotTold",
     "The moved item at \"%1\" was found with another number than when it was placed, on a volume that "
     "gives entries new numbers by itself, where %2: the job could not tell that it is the entry it "
     "placed there."},
    {"kMovedReplaced", "The copy was replaced while the job ran; the moved item stays in the Destination as \"%1\"."},
    {"kMovedReplacedGone",
     "The copy was replaced while the job ran; the moved item is no longer in its Destination folder."},
    {"kMovedReplacedNotTold",
     "The copy was replaced while the job ran; the moved item could not be told among the entries of its Destination "
     "folder \"%1\" (this volume gives entries new numbers by itself), where it may stand under another name."},
    {"kMovedReplacedNotToldUntold",
     "The copy was replaced while the job ran; the moved item could not be told among the entries of its Destination "
     "folder \"%1\", on a volume whose kind could not be told (FAT and exFAT give new numbers by themselves), where it "
     "may stand under another name."},
    {"kCommandCouldNotStart", "The copy command could not be started."},
    {"kCommandEndedBySignal", "The copy command was stopped by a signal."},
    {"kCommandGaveNoReason", "The copy command failed without giving a reason."},
    {"kNoCauseGiven", "The system gave no cause."},
    {"kUnsafeFatVolume",
     "The Destination is on %1 served by fusefat, a program whose renames and removals corrupt files on FAT12 "
     "and FAT16 volumes; nothing was written to it. Mount it with the kernel's vfat file system (mount -t vfat), or "
     "use a FAT32 or exFAT volume."},
    {"kDestinationLocationReplaced",
     "The Destination Location was replaced while the job ran; nothing was written there."},
    {"kDestinationLocationNotTold",
     "The Destination Location was found with another number than before, and %1: the job could not tell that it is "
     "the same folder. Nothing was written there."},
};

// Held while g_seam is replaced and while it is called, so setActSeamForTesting never swaps the
// function out during a call made from another thread.
QMutex g_seamLock;
Mr_CopyClass::ActSeam g_seam;
std::atomic<bool> g_seamSet{false}; // looked at first, so the seam costs no lock per act

} // namespace

// Hands the Stage base this file's text table, the prefix its keys are looked up under, the key of
// the prefix put before messages, the captions and their prefix, and the three events for start,
// done and failure, in that order.
Mr_CopyClass::Mr_CopyClass(Events* owner)
    : Stage(owner, {kTexts, "Mr_CopyClass.", "kMrCopySays", kCopy::captions(), "kCopy."},
            {&Events::CopyStart, &Events::CopyDone, &Events::CopyFailed})
{
}

Mr_CopyClass::~Mr_CopyClass()
{
    // Called here, in the derived destructor, while this class's own members still exist; by the
    // time the Stage base destructor runs they are already destroyed.
    stopAndWait();
}

// Picks the moving or the copying text by copyBehave and puts reason in it. A reason that parses
// whole as an integer also gets that code's description appended. For example, "13" gives "Copying
// failed. Error: 13" followed by the description of 13, while "22 - Invalid argument" does not
// parse and is used as it stands.
QString Mr_CopyClass::FailureMessage(int copyBehave, const QString& reason)
{
    const char* name = copyBehave == CopyMode::kMove ? "kMovingFailed" : "kCopyingFailed";
    QString message = NRVGlobals::FillWith(namedText(kTexts, "Mr_CopyClass.", name), {reason});
    bool isNumber = false;
    const int code = reason.toInt(&isNumber);
    if (isNumber)
        message += NRVGlobals::FolderItem_Error_Descriptions(code);
    return message;
}

// A zero errno has no cause to name and gives "-1 - " with kNoCauseGiven. Any other errno is
// mapped to the program's own code. Codes from kOtherBase up have no description of their own, so
// the errno number and its system text are given instead. Lower codes are returned as a bare
// number, which FailureMessage then parses and describes.
QString Mr_CopyClass::ErrnoReason(int err)
{
    if (err == 0)
        return QStringLiteral("-1 - ") + namedText(kTexts, "Mr_CopyClass.", "kNoCauseGiven");
    const int code = ErrorCodes::forErrno(err);
    if (code >= ErrorCodes::kOtherBase)
        return QString::number(err) + QStringLiteral(" - ") + ErrorCodes::errnoText(err);
    return QString::number(code);
}

// Success ("0") and non-numeric statuses, such as kMoveRefused, come back unchanged. For a
// failure, an errno named in the command's error output is preferred, then the output itself after
// the status. With no output at all, the status selects a fixed text: "127" gives
// kCommandCouldNotStart, "128" gives kCommandEndedBySignal, and "1" gives "1 - The copy command
// failed without giving a reason."
QString Mr_CopyClass::CommandReason(const QString& status, const QByteArray& output)
{
    bool isNumber = false;
    const int code = status.toInt(&isNumber);
    if (status == CopyShell::kSucceeded || !isNumber)
        return status;
    if (const int err = ErrorCodes::errnoInMessage(output))
        return ErrnoReason(err);
    if (!output.isEmpty())
        return status + QStringLiteral(" - ") + Names::shownBytes(output);
    const char* name = code == CopyShell::kCouldNotStart   ? "kCommandCouldNotStart"
                       : code == CopyShell::kEndedBySignal ? "kCommandEndedBySignal"
                                                           : "kCommandGaveNoReason";
    return status + QStringLiteral(" - ") + namedText(kTexts, "Mr_CopyClass.", name);
}

// The flag is set under the same lock as the function. A reader that saw the flag still set after
// the seam was cleared finds g_seam empty under the lock and calls nothing.
void Mr_CopyClass::setActSeamForTesting(ActSeam seam)
{
    QMutexLocker lock(&g_seamLock);
    g_seamSet = bool(seam);
    g_seam = std::move(seam);
}

// The relaxed load only gates the common case of no seam; the lock taken after it is what orders
// access to g_seam itself.
void Mr_CopyClass::actSeam(const char* act, const QByteArray& path)
{
    if (!g_seamSet.load(std::memory_order_relaxed))
        return;
    QMutexLocker lock(&g_seamLock);
    if (g_seam)
        g_seam(act, path);
}

// ---- Frame ----

bool Mr_CopyClass::runSteps()
{
    // The commands are pointed at held folders through /proc/self/fd; without it nothing can be done safely.
    if (!EntryOps::procFsMounted())
        return Failed(Text("kNoProcFileSystem"));
    // Both are made afresh from the work unit on every run, so nothing held by an earlier run of
    // the same object is reused.
    m_folders = std::make_unique<CopyFolders>(*WUC);
    m_guard = std::make_unique<CopyGuard>(*WUC);
    // Each per-run container starts empty, so names, made folders, placeholders and leftovers
    // recorded by a previous run on this object never reach this one.
    m_replaceResolved.clear();
    m_volumes.clear(); // each job looks at its volumes afresh, and says what they cannot keep
    m_due.reset();
    m_autoRenamed.clear();
    m_itemFolder.clear();
    m_madeFolders.clear();
    m_madeFor.clear();
    m_entriesToCome.clear();
    m_madeFolderOf.clear();
    m_unfinished.clear();
    // Cleared so that giveMadeFoldersTheirModes, which does its work once per run, does it again
    // for this run.
    m_foldersEnded = false;
    m_lookedAt.clear();
    m_leftovers.clear();
    m_reserved.clear();
    // However the run ends (done, failed, cancelled or stopped), the folders it made get their modes.
    struct Finish {
        // The guard's destructor runs on every return from runSteps, including the first failing
        // step and stack unwinding, so the teardown below never depends on how the steps ended.
        Mr_CopyClass* self;
        ~Finish()
        {
            // Modes and times first, while the held folders are still open; then the folders are
            // recorded for the logger, which also needs m_folders.
            self->giveMadeFoldersTheirModes();
            self->recordDestinationFolders();
            // The holds kept by each replacement and each placed entry are let go while m_folders,
            // which holds the folders, still exists.
            for (Replace& replace : self->m_replaceResolved)
                replace.held.reset();
            for (Placed& placed : self->m_placed)
                placed.held.reset();
            self->m_private.reset(); // removes them, before the folders they are in are let go
            self->m_due.reset();     // it uses the folders
            // Last, in the reverse order of their making above.
            self->m_guard.reset();
            self->m_folders.reset();
        }
    } finish{this};
    // Short-circuit &&: a step runs only after every earlier one returned true, and the first
    // false is the run's result.
    return Part1_BuildDestinationFolderItems() && Part2_CheckForAndResolveDuplicates() && Part3_MoveOrCopyTheFiles() &&
           Part4_CheckForAndResolveErrors();
}

void Mr_CopyClass::raiseFailedEvent(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu)
{
    // The folders get their modes before the failure is reported. m_foldersEnded then makes the
    // later call from runSteps' guard return at once.
    giveMadeFoldersTheirModes();
    Stage::raiseFailedEvent(message, wu);
}

// Counts, for each folder the job made and has not yet finished, the entries still to come into
// it: one for each item placed in it and one for each made folder directly inside it. For example,
// made folder A holds made folder B, and B holds one item: A counts 1 and B counts 1. When the
// item ends, B reaches 0 and gets its mode, then A reaches 0 and gets its own.
void Mr_CopyClass::countEntriesToCome()
{
    HeldFolders& held = m_folders->held();
    m_entriesToCome.clear();
    m_madeFolderOf.clear();
    // Maps a folder's identity to the made folder, so that a folder reached under another spelling
    // is counted as the one it is. Null identities are left out, as they could match unrelated
    // folders.
    QHash<FolderId, HeldFolders::Ref> byId;
    for (const HeldFolders::Ref ref : std::as_const(m_madeFolders)) {
        if (!m_unfinished.contains(ref))
            continue;
        m_entriesToCome.insert(ref, 0);
        if (!held.id(ref).isNull())
            byId.insert(held.id(ref), ref);
    }
    // A folder found at another name (one that differs in letter case on a volume that ignores it) is the made one.
    const auto madeFolderOf = [&](HeldFolders::Ref ref) {
        if (m_entriesToCome.contains(ref))
            return ref;
        const HeldFolders::Ref made =
            held.id(ref).isNull() ? HeldFolders::kNone : byId.value(held.id(ref), HeldFolders::kNone);
        if (made != HeldFolders::kNone)
            m_madeFolderOf.insert(ref, made);
        return made;
    };
    // Items whose folder was not made by the job (kNone from the lambda) add nothing.
    for (const HeldFolders::Ref ref : m_itemFolder)
        if (const HeldFolders::Ref made = madeFolderOf(ref); made != HeldFolders::kNone)
            ++m_entriesToCome[made];
    // The check against ref keeps a folder whose parent resolves to itself by identity from
    // counting itself as its own entry.
    for (const HeldFolders::Ref ref : std::as_const(m_madeFolders))
        if (const HeldFolders::Ref above = madeFolderOf(held.parent(ref)); above != HeldFolders::kNone && above != ref)
            ++m_entriesToCome[above];
    // Made for an item that failed further down its path: nothing is to come into it.
    QList<HeldFolders::Ref> empty;
    // Zero counts are collected first, because folderEntryEnded erases from m_entriesToCome and
    // would invalidate this iteration.
    for (auto it = m_entriesToCome.cbegin(); it != m_entriesToCome.cend(); ++it)
        if (*it == 0)
            empty.append(it.key());
    for (const HeldFolders::Ref ref : std::as_const(empty)) {
        // Set to 1 so that the decrement in folderEntryEnded reaches 0 and finishes the folder
        // now, and then counts it off the folder above.
        m_entriesToCome.insert(ref, 1);
        folderEntryEnded(ref);
    }
}

void Mr_CopyClass::itemEnded(int number)
{
    // number is 1-based, as number - 1 below shows. Zero, negative or too large numbers are
    // ignored rather than indexing out of range.
    if (number < 1 || size_t(number) > m_itemFolder.size())
        return;
    const HeldFolders::Ref folder = m_itemFolder[size_t(number - 1)];
    // A folder found under another spelling is counted under its made folder, as
    // countEntriesToCome mapped it.
    folderEntryEnded(m_madeFolderOf.value(folder, folder));
}

void Mr_CopyClass::folderEntryEnded(HeldFolders::Ref folder)
{
    // Up the folders made, as long as each one's last entry has ended.
    while (true) {
        // Stops at a folder that is not counted, or whose entries are not all done yet.
        // Decrementing in place keeps the remaining count for the next ended entry.
        const auto it = m_entriesToCome.find(folder);
        if (it == m_entriesToCome.end() || --*it > 0)
            return;
        // Erased before its mode is given, so a further call for this folder finds nothing and
        // never gives it twice.
        m_entriesToCome.erase(it);
        // Nothing more is made in it: from here on it need not be the job's alone. Where its mode cannot be given
        // now (a volume gone or read-only), the end of the run tries again.
        (void)giveMode(folder);
        // The parent has just lost one entry to come, namely this folder; the loop repeats for it,
        // under its made folder where it was mapped.
        const HeldFolders::Ref above = m_folders->held().parent(folder);
        folder = m_madeFolderOf.value(above, above);
    }
}

// Returns 0 once the folder is finished, or the errno that kept it from being finished. A folder
// left unfinished stays in m_unfinished, where giveMadeFoldersTheirModes tries it again and notes
// the failure.
int Mr_CopyClass::giveMode(HeldFolders::Ref ref)
{
    HeldFolders& held = m_folders->held();
    const HeldFolders::Use folder = held.use(ref);
    if (!folder) {
        // Removed, or moved away and something else put in its place: no longer the job's to give.
        const int err = folder.error() ? folder.error() : EIO;
        // Only a folder that is gone (ENOENT, ESTALE) counts as finished; any other error leaves
        // it to be tried again.
        if (err == ENOENT || err == ESTALE)
            folderFinished(ref);
        return err;
    }
    // A folder with no recorded Mode gets the default, whose known is false, so it gets the plain
    // folder mode below and no owner, attributes or times.
    const Mode mode = m_madeFor.value(ref);
    // Only a process with effective UID 0 can give away ownership. Any failure is ignored, as the
    // mode still follows.
    if (mode.known && ::geteuid() == 0)
        (void)::fchown(folder.fd(), mode.owner, mode.group);
    // A volume that keeps no modes (exFAT, FAT) shows every folder alike, never as 0700.
    if (::fchmod(folder.fd(), mode.known ? mode.mode & 07777 : HeldFolders::plainFolderMode()) != 0) {
        const int err = errno;
        // On a volume that keeps modes the failure is returned and the folder stays unfinished. On
        // one that keeps none, the failure is expected and passed over.
        if (mode.volumeKeepsModes)
            return err;
    }
    // Finished once it has its mode. Refused extended attributes or ACLs below are reported in
    // notes but never keep it unfinished.
    folderFinished(ref);
    if (!mode.known)
        return 0;
    // After the owner, which would clear some of them; what the volume refuses is named.
    QStringList refused;
    (void)EntryOps::writeXattrs(folder.fd(), mode.xattrs, mode.volumeKeepsXattrs,
                                [&refused](const QByteArray& attribute, int err) {
                                    refused.append(Names::shownBytes(attribute) + QStringLiteral(" (") +
                                                   ErrorCodes::errnoText(err) + QLatin1Char(')'));
                                    return 0;
                                });
    if (!refused.isEmpty())
        WUC->Log_Notes.append(NRVGlobals::FillWith(
            Text("kXattrsNotKept"), {Names::shownBytes(held.path(ref)), refused.join(QStringLiteral(", "))}));
    // After the mode, which would change an ACL's mask; a default ACL only now, so nothing made in the folder
    // during the run inherited it.
    (void)EntryOps::writeAcls(folder.fd(), mode.acls, true);
    // 0 even where attributes were refused, since those are reported in the log notes.
    return 0;
}

void Mr_CopyClass::folderFinished(HeldFolders::Ref folder)
{
    // Only folders still in m_unfinished are announced, and each is erased here, so the event is
    // raised at most once per folder.
    const auto it = m_unfinished.constFind(folder);
    if (it == m_unfinished.cend())
        return;
    // The value kept for the folder is what the event is given, read before the entry is erased.
    const qint64 told = *it;
    m_unfinished.erase(it);
    // Without the gate: for a process that may be ended at any moment, never a reason to hold the run.
    m_owner.call(&Events::Part3_MoveOrCopyTheFiles_FolderFinished, told);
}

void Mr_CopyClass::giveMadeFoldersTheirModes()
{
    // Runs at most once per run (m_foldersEnded), and only while the folders and the work unit
    // exist: it is called both from raiseFailedEvent and from runSteps' guard.
    if (!m_folders || !WUC || m_foldersEnded)
        return;
    m_foldersEnded = true;
    HeldFolders& held = m_folders->held();
    // A copy, so that sorting leaves m_madeFolders in the order the folders were made. stable_sort
    // keeps that order among folders of equal depth.
    QList<HeldFolders::Ref> order = m_madeFolders;
    // Deepest first: a folder that becomes read-only is given its mode after everything below it.
    std::stable_sort(order.begin(), order.end(),
                     [&held](HeldFolders::Ref a, HeldFolders::Ref b) { return held.depth(a) > held.depth(b); });
    for (const HeldFolders::Ref ref : std::as_const(order)) {
        if (!m_unfinished.contains(ref))
            continue;
        // Retries folders whose mode could not be given when their last entry ended, along with
        // those never counted down.
        const int err = giveMode(ref);
        // A folder that turned out to be gone was finished by giveMode and gets no note; only one
        // still unfinished is reported as left private.
        if (err && m_unfinished.contains(ref))
            WUC->Log_Notes.append(
                NRVGlobals::FillWith(Text("kFolderLeftPrivate"),
                                     {Names::shownBytes(held.path(ref)),
                                      QString::number(err) + QStringLiteral(" - ") + ErrorCodes::errnoText(err)}));
    }
    // Emptied, so an itemEnded arriving after this point finds no counts and does nothing.
    m_entriesToCome.clear();
    m_madeFolderOf.clear();
    // Last, once everything in them has its name: each entry made, renamed or removed in a folder set its time anew.
    // Deeper folders first, as their own times do not touch the folder above.
    for (const HeldFolders::Ref ref : std::as_const(order)) {
        // Times go to every made folder with a recorded Mode, including those finished earlier by
        // folderEntryEnded, because entries placed later in their parents did not touch them but
        // their own later changes did.
        const Mode mode = m_madeFor.value(ref);
        if (!mode.known)
            continue;
        const HeldFolders::Use folder = held.use(ref);
        // futimens takes the access time first and the modification time second.
        const struct timespec times[2] = {mode.accessed, mode.modified};
        if (folder)
            (void)::futimens(folder.fd(), times);
    }
}

void Mr_CopyClass::giveTimesAfterPlacing(const QLWorkItemClass& item, const Transfer& transfer)
{
    // Only a transfer that carries times, with an index into m_placed, has anything to give.
    if (!transfer.timesToGive || transfer.index < 0 || size_t(transfer.index) >= m_placed.size())
        return;
    const FolderId placed = m_placed[size_t(transfer.index)].entry;
    const HeldFolders::Use out = m_folders->held().use(transfer.destinationFolder);
    if (placed.isNull() || !out)
        return;
    // Through a descriptor of the very entry placed (O_PATH: a FIFO put there meanwhile is never opened).
    const QByteArray name = item.DestinationFI.nameBytes();
    // Opened by name, without following a link, and then checked against the identity recorded
    // when the entry was placed, so that times never go to an entry someone else put at that name.
    const UniqueFd entry(::openat(out.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!entry || ::fstat(entry.get(), &st) != 0 ||
        !VolumeNumbering::sameHeld(placed.device, placed.inode, 0, st, out.fd()))
        return;
    // A link only where what is set on it reaches the link alone.
    if (S_ISLNK(st.st_mode) && !volumeAt(transfer.destinationFolder).keepsLinkTimes)
        return;
    (void)::utimensat(entry.get(), "", transfer.timesToGive->data(), AT_EMPTY_PATH);
    // The entry's state is recorded again after its times changed, so later checks compare against
    // it as it is now.
    if (::fstat(entry.get(), &st) == 0)
        m_placed[size_t(transfer.index)].seen = VolumeNumbering::Seen::of(st);
}

void Mr_CopyClass::recordDestinationFolders()
{
    if (!m_folders || !WUC)
        return;
    // The location and the folders directly in it: where the logger puts its copies.
    HeldFolders& held = m_folders->held();
    // Each item's folder is climbed to depth 1, then that folder and every folder above it with an
    // identity is recorded by path. For example, an item folder at depth 3 records its ancestors
    // at depth 1 and depth 0. Items sharing folders only insert the same keys again.
    for (HeldFolders::Ref ref : m_itemFolder) {
        while (ref != HeldFolders::kNone && held.depth(ref) > 1)
            ref = held.parent(ref);
        for (; ref != HeldFolders::kNone; ref = held.parent(ref)) {
            if (!held.id(ref).isNull())
                WUC->DestinationFolderIds.insert(held.path(ref), held.id(ref));
        }
    }
}

// Step 2 (duplicates) is in Mr_CopyClass_Duplicates.cpp.

// ---- Step 4 ----

bool Mr_CopyClass::Part4_CheckForAndResolveErrors()
{
    // Always true, so a run whose first three steps succeeded ends as a success.
    return true;
}
