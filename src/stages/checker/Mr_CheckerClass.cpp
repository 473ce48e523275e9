/*
 * Checks a split or unsplit job before it runs. Check reads the parent window's forms through m
 * and fills a new QLWorkUnitClass step by step, stopping at the first failed test. Each failure
 * goes through Failed, which logs the text to the work unit and raises CheckFailed; success raises
 * CheckDone with the filled work unit. The folder checks, ending in TakeDestination, must come
 * first: the volume, used-location and leftover checks read the destination handle that
 * DestinationLocation::hold leaves in the work unit. Texts come from the table of names and
 * defaults through Text.
 */
#include "stages/checker/Mr_CheckerClass.h"

#include "stages/checker/EarlierLeftovers.h"
#include "stages/checker/UsedLocation.h"

#include "job/DestinationLocation.h"
#include "job/Leftovers.h"
#include "job/NRVGlobals_Files.h"
#include "job/NRVGlobals_Text.h"
#include "platform/AppServices.h"
#include "platform/DescriptorBudget.h"
#include "platform/Names.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeNumbering.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The checker's texts, name and default side by side; "\r" is a carriage return.
constexpr NamedText kTexts[] = {
    {"kMrCheckerSays", "Mr. Checker says: "},
    {"kNoParent", "Mr. Checker does not have a parent."},
    {"kWrongType", "Wrong Type for Mr. Checker."},
    {"kNoSourceFolderSpecified", "No Source Folder specified."},
    {"kTooFewOpenFiles",
     "Quillet may keep only %1 files open at once, and a job needs at least %2. Raise the open files limit "
     "(ulimit -n) and start the job again."},
    {"kSourceFolderDoesNotExists", "Source Folder does not exist."},
    {"kSourceFolderIsNotVisible", "Source Folder is invisible."},
    {"kSourceFolderIsAnAlias", "Source Folder is an Alias."},
    {"kNoDestinationLocationSpecified", "No Destination Location specified."},
    {"kDestinationLocationHasAlreadyBeenUsed",
     "Could not create Destination Folders. The chosen directory already has been used for Folder Splitting."},
    {"kUsedBySplitFolders",
     "It holds folders named as this split names its folders: %1. They may hold the only copy of what a move put "
     "there: do not delete them. Choose another directory, or first bring back what they hold: UnSplit them into "
     "\"%2\" with \"Move Files\"; once nothing but empty folders is left in them, remove them and split "
     "again."},
    {"kUsedBySplitFoldersAndOthers",
     "It holds folders named as this split names its folders: %1. They may hold the only copy of what a move put "
     "there: do not delete them. It also holds \"%3\", which is none of them. Choose another directory, or first "
     "bring back what the folders hold: UnSplit them into \"%2\" with \"Move Files\"; once nothing "
     "but empty folders is left in them, remove them and split again into another directory."},
    {"kUsedByOthers", "It holds \"%1\", which is none of the folders that this split makes. Choose another directory."},
    {"kUsedBySplitFoldersOwn",
     "It holds folders named as this split names its folders: %1. They may hold the only copy of what a move put "
     "there: do not delete them."},
    {"kUsedByOtherUsersFolders",
     "It holds folders named as this split names its folders that other users made: %1. No job of the user who runs "
     "this one made them."},
    {"kAlsoOtherUsersFolders",
     "It also holds folders of such names that other users made: %1. No job of the user who runs this one made "
     "them."},
    {"kAlsoOther", "It also holds \"%1\", which is none of them."},
    {"kLeaveOtherUsersFolders", "Leave them to their owners and choose another directory."},
    {"kUnsplitOwnFoldersOnly",
     "Choose another directory, or first bring back what the folders of the user who runs the job hold: UnSplit "
     "those, and none of another user's, into \"%1\" with \"Move Files\"; once nothing but empty folders is left in "
     "them, remove them and split again into another directory."},
    {"kOwnedBy", "\"%1\" (owned by %2)"},
    {"kOwnerUnread", "\"%1\" (its owner could not be read)"},
    {"kNoSourceFoldersSpecified", "No Source Folder(s) specified."},
    {"kLotOfFoldersMessage", "You have selected a very large number of Source Folders."},
    {"kLotOfFoldersExplanation",
     "UnSplitting a very large number of Source Folders might take a long time. (Especially when the "
     "\"Automatic File/Folder Rename\" is used.)\rAre you sure ?\r\rWorkaround: Select a small number of Source "
     "Folders and unsplit them. Then select another small number of Source Folders and unsplit them again into "
     "the same Destination Folder."},
    {"kLotOfFoldersUserCancelled", "User cancelled. Number of Source Folders too large."},
    {"kOneOfTheSourceFoldersIsNil", "One of the Source Folders is nil. This could be a bug."},
    {"kOneOfTheSourceFoldersDoesNotExist", "One of the Source Folders does not exist."},
    {"kOneOfTheSourceFoldersIsNotVisible", "One of the Source Folders is invisible."},
    {"kOneOfTheSourceFoldersIsAnAlias", "One of the Source Folders is an Alias."},
    {"kDuplicateSourceFolderRemovedMessage", "Folder \"%1\" has been removed from the List of Source Folders."},
    {"kDuplicateSourceFolderRemovedExplanationSameFolder",
     "Reason: Folder \"%1\" was in the list more than once.\r(You probably dragged & dropped the same folder "
     "twice in the Source Folder Box.)"},
    {"kDuplicateSourceFolderRemovedExplanationChildOf",
     "Reason: Folder \"%1\" and its contents are already in the list, because it is a child of Folder \"%2\"."},
    {"kNoDestinationFolderSpecified", "No Destination Folder specified."},
    {"kDefineAtLeastOneCondition",
     "Define at least one Condition for the Destination Folders:\r\"Maximum Size\" or \"Maximum Number of Items\"."},
    {"kMaximumSizeNotValid", "Maximum Size is not valid."},
    {"kMaximumSizeMustBePositive", "Maximum Size is not valid. Zero and negative values are not allowed."},
    {"kMaximumNumberNotValid", "Maximum Number of Items is not valid."},
    {"kMaximumNumberMustBePositive", "Maximum Number of Items is not valid. Zero and negative values are not allowed."},
    {"kMovingNotPossibleMessage",
     "Moving the files is not possible. Should Quillet switch to the \"Copy Files\" Mode instead ?"},
    {"kMovingNotPossibleExplanationFolder",
     "The Source Folder seems to be on a Read-Only Volume (or on a Volume without write permission). Files on a "
     "Read-Only Volume can only be copied, but not moved."},
    {"kMovingNotPossibleExplanationOneOfTheFolders",
     "At least one of the Source Folders seems to be on a Read-Only Volume (or on a Volume without write "
     "permission). Files on a Read-Only Volume can only be copied, but not moved."},
    {"kMovingNotPossibleUserCancelled",
     "Moving the files is not possible. The Source Folder seems to be on a Read-Only Volume (or on a Volume "
     "without write permission). Files on a Read-Only Volume can only be copied, but not moved."},
    {"kMovingNotPossibleExplanationUnsafeFat",
     "The Source Folder \"%2\" is on %1 served by fusefat, a program whose renames and removals corrupt files on "
     "FAT12 and FAT16 volumes. Files there can only be copied, but not moved."},
    {"kMovingNotPossibleUnsafeFatUserCancelled",
     "Moving the files is not possible. The Source Folder \"%2\" is on %1 served by fusefat, a program whose "
     "renames and removals corrupt files on FAT12 and FAT16 volumes. Files there can only be copied, but not "
     "moved."},
    {"kDestinationOnUnsafeFat",
     "The Destination is on %1 served by fusefat, a program whose renames and removals corrupt files on FAT12 "
     "and FAT16 volumes; nothing was written to it. Mount the volume with the kernel's vfat file system "
     "(mount -t vfat), or choose a FAT32 or exFAT volume."},
    {"kDestinationResolvedByPath",
     "Nothing was written to the Destination Location \"%1\": %2, so the job cannot tell that the folders it writes "
     "into stay its own (another user who may write the folders under the volume could exchange them meanwhile). "
     "Choose a location whose folders under the volume no other user may write, or another volume."},
    {"kDestinationUnseenUnderPath",
     "Nothing was written to the Destination Location \"%1\": %2, so the job cannot tell that the folders it writes "
     "into stay its own. Choose another location, or another volume."},
    {"kVolumeListedAnew",
     "The volume at \"%1\" (%2) was taken as %3, but its listing shows the number that FUSE gives where the "
     "program serving the volume gives none: the job takes it as a volume that gives its entries new numbers by "
     "itself, and finds an entry there again by name only where nobody else could have put another in its place."},
    {"kVolumeListedNumbers",
     "The volume at \"%1\" (%2) was taken as FAT or exFAT, which give their entries new numbers by themselves, though "
     "its listing shows numbers of their own: it is still taken as FAT or exFAT."},
    {"kKindKeeps", "a volume whose entries keep their numbers"},
    {"kRoot", "root"},
    {"kThisUser", "the user who runs the job"},
    {"kKindUntold", "a volume whose kind could not be told"},
    {"kVolumeOneAccount",
     "The volume at \"%1\" is an sshfs mounted without default_permissions by %2: whoever may reach it acts there as "
     "its one remote account, and nothing done there reaches outside it, so the job finds an entry there again by "
     "name in any of its folders."},
    {"kBurnFoldersNotPossibleOnPanther",
     "You are running Mac OS X 10.3 \"Panther\". BurnFolders can only be created with OS X 10.4 or later."},
    {"kMinimizingAndLimitingNotPossibleMessage",
     "Minimizing and Limiting the Number of Files per folder is not supported. Should Quillet switch to the "
     "\"Alphabetical\" Mode instead ?"},
    {"kMinimizingAndLimitingNotPossibleUserCancelled",
     "Minimizing and Limiting the Number of Files per folder is not supported."},
    {"kDuplicateMenuHasWrongListindex", "DuplicateBehaveMenu has wrong ListIndex."},
    {"kAliasesMenuHasWrongListindex", "AliasesBehaveMenu has wrong ListIndex."},
    {"kUNameBehaveWrongType", "Wrong Type of uNameBehave."},
    {"kTryingToMoveMacOSFilesFailed",
     "You are trying to move important Mac OS System Files !\r%1\r\rYou do not have sufficient Permissions for "
     "that operation."},
    {"kTryingToCopyMacOSFilesMessage", "You are trying to copy important Mac OS System Files !\r%1"},
    {"kTryingToCopyMacOSFilesExplanation",
     "It is possible, that Quillet is not able to copy all of the Files you selected, due to insufficient "
     "Permissions and/or Files being already in use by the system.\rContinue anyway ?"},
    {"kTryingToCopyMacOSFilesUserCancelled", "User cancelled while trying to copy Mac OS System Files."},
    {"kSameSourceAndDestinationFolder", "Same Source and Destination Folder."},
    {"kDestinationIsInsideTheSourceFolder", "Destination Location is inside the Source Folder."},
    {"kDestinationIsInsideOneOfTheSourceFolders", "Destination Location is inside one of the Source Folders."},
    {"kEarlierLeftovers",
     "The Destination holds entries that an earlier job left behind when it was ended outright: %1. Look inside "
     "them before you delete anything."},
    {"kEarlierLeftoversAndMore", "%1 and %2 more"},
};

// More source folders than this make the checker ask before it goes on.
constexpr int kManySourceFolders = 128;
// Temporary entries of an earlier job named in a refusal; the rest are counted.
constexpr int kLeftoversNamed = 3;
// Folders of an earlier split named in a refusal; the rest are counted.
constexpr int kSplitFoldersNamed = 3;

} // namespace

// Reads one of the table's texts by its constant name, such as "kNoParent". The "Mr_CheckerClass."
// prefix and the table, whose entries carry the default texts, go to namedText with it.
QString Mr_CheckerClass::Text(const char* constant)
{
    return namedText(kTexts, "Mr_CheckerClass.", constant);
}

// Runs the tests of a job of the given type in a fixed order and returns true only when every one
// passes. CheckStarted is raised on every call, before anything can fail. Every false return has
// already raised CheckFailed through Failed, or comes from a step that did so.
bool Mr_CheckerClass::Check(int type)
{
    // Phase 1: the window disables its forms while the check runs.
    RaiseCheckStarted();

    // Phase 2: a type other than 0 or 1 throws here, before any test.
    const std::shared_ptr<QLWorkUnitClass> wu = QLWorkUnitClass::create(type);

    // Phase 3.
    m = m_owner.call(&Events::WhoIsMyDaddy);
    // Every later step reads the forms through m, so a missing parent ends the check here. The
    // work unit already exists for Failed to log into.
    if (m == nullptr)
        return Failed(Text("kNoParent"), wu);

    // Phase 4.
    if (type != JobType::kSplit && type != JobType::kUnsplit)
        return Failed(Text("kWrongType"), wu);

    // Volumes mounted since the last job, device numbers given again: the job tells its volumes afresh, by itself.
    wu->VolumeNumbers = VolumeNumbering::startJob();
    // This object lives until Check returns, so whatever InJob sets up for wu->VolumeNumbers spans
    // every test below, the failing ones included.
    const VolumeNumbering::InJob inJob(wu->VolumeNumbers);
    // A job holds its folders open as it works: with too few descriptors for them it would fail item after item.
    if (const DescriptorBudget::Measure budget = DescriptorBudget::measure(); !budget.enough())
        return Failed(NRVGlobals::FillWith(Text("kTooFewOpenFiles"),
                                           {QString::number(budget.limit), QString::number(budget.limitNeeded())}),
                      wu);

    // Phases 5 and 6: the job's folders.
    if (type == JobType::kSplit ? !CheckSplitFolders(wu) : !CheckUnsplitFolders(wu))
        return false;
    // Asked only after the folder checks, which leave the held destination (or its parent) that
    // the volume is judged by.
    if (!CheckDestinationVolume(wu))
        return false;
    // Only adds notes to the work unit's log; it cannot fail the check.
    TellVolumes(wu);

    // Phases 7 to 14: the options, each read from the form of the job's kind.
    if (type == JobType::kSplit && !CheckLimits(wu))
        return false;
    // The copy option is read for both types. The limits, sort and log copies are read only for a
    // split; the duplicate and renaming options only for an unsplit.
    if (!CheckCopyBehave(wu))
        return false;
    if (type == JobType::kSplit && !CheckSortBehave(wu))
        return false;
    if (type == JobType::kUnsplit && !CheckDuplicateBehave(wu))
        return false;
    // Returns nothing, so reading the log copies cannot end the check.
    if (type == JobType::kSplit)
        ReadLogFileCopies(wu);
    if (!CheckAliasesAndInvisibles(wu))
        return false;
    if (type == JobType::kUnsplit && !CheckRenaming(wu))
        return false;
    // Read for both types, and like ReadLogFileCopies it cannot end the check.
    ReadPreview(wu);

    // Phases 15 and 16: the safety checks.
    if (!CheckSystemFolders(wu))
        return false;
    // The last test, so a check that reaches CheckDone has passed every one before it.
    if (!CheckFinalPaths(wu))
        return false;

    // The listener gets the same work unit that every step filled; Check's own reference ends when
    // it returns.
    m_owner.call(&Events::CheckDone, wu);
    return true;
}

// Logs the message with the "Mr. Checker says: " prefix, then raises CheckFailed with the message
// alone. It returns false so that every test can end with return Failed(...).
bool Mr_CheckerClass::Failed(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu)
{
    // The log keeps the prefixed text; the listener gets the bare one.
    wu->Log_Messages.append(Text("kMrCheckerSays") + message);
    m_owner.call(&Events::CheckFailed, message, wu);
    return false;
}

// Like Failed, but a held destination is first walked for entries an earlier job left, and those
// are appended to the message. For example, with 5 found and 3 shown, the three names joined by
// commas are filled into kEarlierLeftoversAndMore with 2, then into kEarlierLeftovers.
bool Mr_CheckerClass::FailedAtDestination(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu)
{
    // Told to choose another destination, or to clear this one, the user must learn first what it may hold.
    if (!wu->DestinationLocationHeld)
        return Failed(message, wu);
    // The walk starts from the held descriptor, so it looks in the folder the job resolved, not
    // wherever the path leads now. The path only labels the names, and kLeftoversNamed (3) caps
    // how many are named.
    const EarlierLeftovers::Found found =
        EarlierLeftovers::find(wu->DestinationLocationHeld->fd(), wu->DestinationFolder.pathBytes(), kLeftoversNamed);
    // Nothing left behind: the plain message, exactly as Failed would give it.
    if (found.total == 0)
        return Failed(message, wu);
    QString named = found.shown.join(QStringLiteral(", "));
    // A count is added only when more were found than named; with a total of 3 and 3 shown, the
    // list stays as it is.
    if (found.total > found.shown.size())
        named = NRVGlobals::FillWith(Text("kEarlierLeftoversAndMore"),
                                     {named, QString::number(found.total - found.shown.size())});
    return Failed(message + QLatin1Char(' ') + NRVGlobals::FillWith(Text("kEarlierLeftovers"), {named}), wu);
}

// Checks the single split source from the split form, stores it, and takes the destination. It
// then refuses a destination that already holds entries, naming them and advising only ways that
// lose nothing.
bool Mr_CheckerClass::CheckSplitFolders(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    const FolderItem source = FormValues::folderItem(
        m->dictionary(QStringLiteral("sSourceFolderBox")).lookup(QStringLiteral("sSourceFolder"), {}));
    // An empty form field gives a null item, refused before the disk is asked anything.
    if (source.isNull())
        return Failed(Text("kNoSourceFolderSpecified"), wu);
    if (!source.exists())
        return Failed(Text("kSourceFolderDoesNotExists"), wu);
    // Stored before the visibility and alias tests, so a source that fails them still sits in the
    // work unit that CheckFailed carries.
    wu->sSourceFolder = source;
    if (!source.visible())
        return Failed(Text("kSourceFolderIsNotVisible"), wu);
    if (source.isAlias())
        return Failed(Text("kSourceFolderIsAnAlias"), wu);

    // TakeDestination fails the check itself, with kNoDestinationLocationSpecified, when the form
    // holds no destination.
    if (!TakeDestination("sDestFolderBox", "sDestFolder", "kNoDestinationLocationSpecified", wu))
        return false;

    // The location must hold no visible entry; a location that does not exist yet holds none.
    if (!wu->DestinationLocationHeld)
        return true;
    // Opened relative to the held descriptor through ".", so it is the same folder even if its
    // path now leads elsewhere.
    const UniqueFd fd(::openat(wu->DestinationLocationHeld->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A held folder that cannot be opened again is passed, not refused.
    if (!fd)
        return true;
    // kSplitFoldersNamed (3) caps the names listed; folderCount and othersFolderCount count every
    // folder found, which is why counted compares the two.
    const UsedLocation::Found used =
        UsedLocation::look(fd.get(), wu->DestinationFolder.pathBytes(), source.nameBytes(), kSplitFoldersNamed);
    if (!used.used)
        return true;
    // What is there is named, and only ways that lose nothing are advised: an unsplit only of the folders that a job
    // of this user's may have filled, never of another user's, which would bring that user's entries into the source.
    const auto counted = [](QString named, int shown, int total) {
        // Adds the count of unnamed ones. With "a" named, 1 shown and a total of 4, "a" is filled
        // into kEarlierLeftoversAndMore with 3; when the total equals the shown count, the list
        // stays as it is.
        return total > shown
                   ? NRVGlobals::FillWith(Text("kEarlierLeftoversAndMore"), {named, QString::number(total - shown)})
                   : named;
    };
    const QString sourcePath = Names::shown(source.pathWithoutSlash());
    const QString other = Names::shown(used.other);
    // Stays empty when none of the job user's folders were found; only the branches that have such
    // folders read it.
    QString named;
    if (used.folderCount > 0) {
        QStringList quoted;
        for (const QString& name : used.folders)
            quoted.append(QLatin1Char('"') + Names::shown(name) + QLatin1Char('"'));
        named = counted(quoted.join(QStringLiteral(", ")), int(used.folders.size()), used.folderCount);
    }
    QString advice;
    // There are three cases. Other users' folders are present, and the sentences are built one by
    // one. Only this user's folders are present, with one text chosen by whether a foreign entry
    // is there too. Or neither is present, and only used.other is named.
    if (used.othersFolderCount > 0) {
        QStringList owned;
        // Each other user's folder is shown with its owner when the owner could be read, else with
        // kOwnerUnread.
        for (const UsedLocation::Owned& folder : used.othersFolders)
            owned.append(folder.ownerKnown
                             ? NRVGlobals::FillWith(Text("kOwnedBy"),
                                                    {Names::shown(folder.name), Leftovers::ownerText(folder.owner)})
                             : NRVGlobals::FillWith(Text("kOwnerUnread"), {Names::shown(folder.name)}));
        const QString others =
            counted(owned.join(QStringLiteral(", ")), int(used.othersFolders.size()), used.othersFolderCount);
        QStringList sentences;
        // With own folders too, the message names those first and the other users' after them;
        // without, it names only the others'.
        if (used.folderCount > 0) {
            sentences.append(NRVGlobals::FillWith(Text("kUsedBySplitFoldersOwn"), {named}));
            sentences.append(NRVGlobals::FillWith(Text("kAlsoOtherUsersFolders"), {others}));
        } else {
            sentences.append(NRVGlobals::FillWith(Text("kUsedByOtherUsersFolders"), {others}));
        }
        // A foreign entry is named only when look reported one.
        if (!used.other.isEmpty())
            sentences.append(NRVGlobals::FillWith(Text("kAlsoOther"), {other}));
        // An unsplit is advised only when the job user's own folders exist, and only of those.
        // Otherwise the user is told to leave them to their owners.
        sentences.append(used.folderCount > 0 ? NRVGlobals::FillWith(Text("kUnsplitOwnFoldersOnly"), {sourcePath})
                                              : Text("kLeaveOtherUsersFolders"));
        advice = sentences.join(QLatin1Char(' '));
    } else if (used.folderCount > 0) {
        advice = used.other.isEmpty()
                     ? NRVGlobals::FillWith(Text("kUsedBySplitFolders"), {named, sourcePath})
                     : NRVGlobals::FillWith(Text("kUsedBySplitFoldersAndOthers"), {named, sourcePath, other});
    } else {
        advice = NRVGlobals::FillWith(Text("kUsedByOthers"), {other});
    }
    // The refusal goes through FailedAtDestination, so entries an earlier job left are named after
    // this advice. "\r\r" puts the advice two lines below the headline, as "\r" is the table's
    // line break.
    return FailedAtDestination(Text("kDestinationLocationHasAlreadyBeenUsed") + QStringLiteral("\r\r") + advice, wu);
}

// Cleans the unsplit form's source list and asks before going on with many sources. It tests each
// source, prunes repeated and nested ones, stores the rest in wu->uSourceFolder, then takes the
// destination.
bool Mr_CheckerClass::CheckUnsplitFolders(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    FormDictionary& sources = m->dictionary(QStringLiteral("uSourceFolderBox"));

    // The only change the checker makes to the form: a key that is none goes.
    for (const QVariant& key : sources.keys()) {
        if (FormValues::isNone(key) && sources.hasKey(key))
            sources.remove(key);
    }
    // Counted after the none keys were removed, so a form holding only such keys is refused as
    // empty.
    if (sources.count() == 0)
        return Failed(Text("kNoSourceFoldersSpecified"), wu);
    // Asks only above kManySourceFolders: with 129 sources the user must confirm and a refusal
    // fails the check; with 128 the check goes on without asking.
    if (sources.count() > kManySourceFolders &&
        !RaiseUserConfirmed(Text("kLotOfFoldersMessage"), Text("kLotOfFoldersExplanation")))
        return Failed(Text("kLotOfFoldersUserCancelled"), wu);

    QList<FolderItem> folders;
    // Sources are tested in the form's key order; the first failure ends the check before any
    // folder is stored.
    for (const QVariant& key : sources.keys()) {
        const FolderItem folder = FormValues::folderItem(key);
        if (folder.isNull())
            return Failed(Text("kOneOfTheSourceFoldersIsNil"), wu);
        if (!folder.exists())
            return Failed(Text("kOneOfTheSourceFoldersDoesNotExist"), wu);
        if (!folder.visible())
            return Failed(Text("kOneOfTheSourceFoldersIsNotVisible"), wu);
        if (folder.isAlias())
            return Failed(Text("kOneOfTheSourceFoldersIsAnAlias"), wu);
        folders.append(folder);
        // Lets other threads run between sources, since the list may be long.
        App::YieldToNextThread();
    }

    // Pruning may show the user one notice per removed folder before the list is stored.
    PruneSourceFolders(folders);
    wu->uSourceFolder = folders;

    // Taken after the sources, from the unsplit form's own box and field.
    return TakeDestination("uDestFolderBox", "uDestFolder", "kNoDestinationFolderSpecified", wu);
}

// Refuses a destination on a FAT volume served by fusefat, or on a volume whose path the job
// cannot trust. With neither the held location nor its parent, there is nothing to ask and the
// check passes.
bool Mr_CheckerClass::CheckDestinationVolume(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    // Asked of the location, or of the folder it is to be made in, before anything is written there.
    const std::shared_ptr<FolderHandle>& folder =
        wu->DestinationLocationHeld ? wu->DestinationLocationHeld : wu->DestinationLocationParent;
    if (!folder)
        return true;
    VolumeFacts volume;
    // untoldFat is filled alongside; only unsafeFat decides the refusal.
    volume.unsafeFat = VolumeFacts::unsafeFatAt(folder->fd(), &volume.untoldFat);
    if (volume.unsafeFat)
        return Failed(NRVGlobals::FillWith(Text("kDestinationOnUnsafeFat"), {volume.unsafeFatVolume()}), wu);
    // A volume that resolves every entry by its path (bindfs) takes what the job writes into a folder it holds there
    // wherever an exchange of the folders under it leads: the job writes there only where nobody else could exchange
    // them.
    if (const VolumeNumbering::Trust trust = VolumeNumbering::pathTrust(folder->fd()); !trust)
        return Failed(NRVGlobals::FillWith(Text(trust.why == VolumeNumbering::Distrust::CannotLookUnder ||
                                                        trust.why == VolumeNumbering::Distrust::NoMount
                                                    ? "kDestinationUnseenUnderPath"
                                                    : "kDestinationResolvedByPath"),
                                           {Names::shown(wu->DestinationFolder.pathWithoutSlash()), trust.reason()}),
                      wu);
    return true;
}

// Lets VolumeNumbering learn from the listing of each source folder and of the destination. It
// then logs each disagreement it reports, and each volume trusted throughout, as notes; a refusal
// never comes from here.
void Mr_CheckerClass::TellVolumes(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    // Before any number there is compared: the listings of the source folders and of the destination location (or of
    // the folder it is to be made in) tell whether their volumes number entries anew, whatever their kinds said.
    QList<dev_t> devices;
    // Gathers each device number once, so a volume shared by several folders gets at most one note
    // below.
    const auto tell = [&devices](int fd) {
        VolumeNumbering::tellByListing(fd);
        struct stat st;
        if (::fstat(fd, &st) == 0 && !devices.contains(st.st_dev))
            devices.append(st.st_dev);
    };
    // The split source, when set, goes before the unsplit list.
    QList<FolderItem> sources = wu->uSourceFolder;
    if (!wu->sSourceFolder.isNull())
        sources.prepend(wu->sSourceFolder);
    for (const FolderItem& source : std::as_const(sources)) {
        // Opened by path with O_NOFOLLOW, so a source whose last name is now a link is not told. A
        // source that cannot be opened is passed over.
        const UniqueFd fd(::open(source.pathBytes().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd)
            tell(fd.get());
    }
    const std::shared_ptr<FolderHandle>& location =
        wu->DestinationLocationHeld ? wu->DestinationLocationHeld : wu->DestinationLocationParent;
    // The held location, else its parent, as in CheckDestinationVolume.
    if (location)
        tell(location->fd());
    // A disagreement marked listedAnew names the kind the volume was taken as, untold or keeping
    // numbers; any other is logged as a FAT or exFAT volume whose listing shows numbers of its
    // own.
    for (const VolumeNumbering::Disagreement& d : VolumeNumbering::disagreements()) {
        const QString told = d.told == VolumeNumbering::Kind::Unknown ? Text("kKindUntold") : Text("kKindKeeps");
        wu->Log_Notes.append(d.listedAnew
                                 ? NRVGlobals::FillWith(Text("kVolumeListedAnew"), {Names::shownBytes(d.mountPoint),
                                                                                    Names::shownBytes(d.type), told})
                                 : NRVGlobals::FillWith(Text("kVolumeListedNumbers"),
                                                        {Names::shownBytes(d.mountPoint), Names::shownBytes(d.type)}));
    }
    for (const dev_t device : std::as_const(devices)) {
        QByteArray mountPoint;
        // Read only when trustedThroughout answers true. Owner 0 is shown as root, and any other
        // owner as the user who runs the job.
        uid_t owner = 0;
        if (VolumeNumbering::trustedThroughout(device, &mountPoint, &owner))
            wu->Log_Notes.append(
                NRVGlobals::FillWith(Text("kVolumeOneAccount"),
                                     {Names::shownBytes(mountPoint), owner == 0 ? Text("kRoot") : Text("kThisUser")}));
    }
}

// Reads the destination from the named box and field, such as "sDestFolderBox" and "sDestFolder"
// for a split. An empty value fails with the text named by missing; otherwise the destination is
// stored and resolved once through DestinationLocation::hold.
bool Mr_CheckerClass::TakeDestination(const char* box, const char* field, const char* missing,
                                      const std::shared_ptr<QLWorkUnitClass>& wu)
{
    const FolderItem destination =
        FormValues::folderItem(m->dictionary(QString::fromLatin1(box)).lookup(QString::fromLatin1(field), {}));
    if (destination.isNull())
        return Failed(Text(missing), wu);
    // Stored before hold, which reads it from the work unit.
    wu->DestinationFolder = destination;
    // Resolved once, here (a link the user chose included); every later look goes through what is held.
    DestinationLocation::hold(*wu);
    return true;
}

// Removes every folder that is listed twice or lies inside another listed folder, telling the user of
// each, in passes until one removes nothing. The removed folder is always the one at the inner position,
// so of a folder and a folder inside it, the inner one goes whatever their order.
void Mr_CheckerClass::PruneSourceFolders(QList<FolderItem>& folders)
{
    bool removedAny = true;
    // Repeats whole passes until one removes nothing, as a removal shifts the positions the loops
    // walk. For example, with [A/B, A]: at i=0 nothing lies inside A/B, and at i=1 A contains A/B
    // at j=0, which goes. That leaves [A], and the next pass removes nothing.
    while (removedAny) {
        removedAny = false;
        for (qsizetype i = 0; i < folders.size(); ++i) {
            // A removal shrinks the list, so i is tested again here; after a removal below i, i
            // may have reached the end.
            for (qsizetype j = 0; j < folders.size() && i < folders.size(); ++j) {
                if (j == i)
                    continue;
                // Copies, so they stay valid after removeAt changes the list.
                const FolderItem outer = folders.at(i);
                const FolderItem inner = folders.at(j);
                QString explanation;
                // Equality is tested first, so a repeated folder gets the same-folder explanation.
                if (NRVGlobals::IsEqualTo(outer, inner))
                    explanation = NRVGlobals::FillWith(Text("kDuplicateSourceFolderRemovedExplanationSameFolder"),
                                                       {Names::shown(inner.name())});
                else if (NRVGlobals::Contains(outer, inner))
                    explanation = NRVGlobals::FillWith(Text("kDuplicateSourceFolderRemovedExplanationChildOf"),
                                                       {Names::shown(inner.name()), Names::shown(outer.name())});
                else
                    continue;
                // The user is told of each removal before it happens; no answer is asked for.
                RaiseUserAcknowledges(
                    NRVGlobals::FillWith(Text("kDuplicateSourceFolderRemovedMessage"), {Names::shown(inner.name())}),
                    explanation);
                // The folder that moves into position j is not compared with folder i in this pass.
                folders.removeAt(j);
                removedAny = true;
            }
            App::YieldToNextThread(); // once per outer step: the inner steps are too short to be worth it
        }
    }
}

// Raises CheckStarted on the owner; Check calls it first, before any test.
void Mr_CheckerClass::RaiseCheckStarted()
{
    m_owner.call(&Events::CheckStarted);
}

// Returns the owner's answer to the question; CheckUnsplitFolders fails the check when it is
// false.
bool Mr_CheckerClass::RaiseUserConfirmed(const QString& message, const QString& explanation)
{
    return m_owner.call(&Events::UserConfirmed, message, explanation);
}

// Passes a notice to the owner; any result of the call is dropped.
void Mr_CheckerClass::RaiseUserAcknowledges(const QString& message, const QString& explanation)
{
    m_owner.call(&Events::UserAcknowledges, message, explanation);
}
