/*
 * Builds the result tree of a job from its record and hands it to the owner in
 * Part1_BuildResultListBox_Finished. The single step tallies the items done, plus entries left
 * out, into successes and error rows. It then picks the headline by outcome and adds, in order:
 * messages and notes, found and skipped groups, duplicate groups, split folder counts, the moved
 * or copied count, and the failed items. Each added row runs checkpoint, so the step can stop at
 * any row. askParent only records whether WhoIsMyDaddy returned a window.
 */
#include "stages/result/Mr_ResultClass.h"

#include "job/NRVGlobals_Text.h"
#include "platform/Names.h"
#include "platform/Text.h"

namespace {

// The names the step passes to Text; the texts take %1 and %2 from NRVGlobals::FillWith.
const NamedText kTexts[] = {
    {"kUserCancelled", "User cancelled."},
    {"kNoValidWorkUnit", "Mr. Result does not have a valid WorkUnit."},
    {"kNoParent", "Mr. Result does not have a parent."},
    {"kMrResultSays", "Mr. Result says: "},
    {"kFolderUnSplittingSuccessful", "Folder UnSplitting Successful !"},
    {"kFolderSplittingSuccessful", "Folder Splitting Successful !"},
    {"kFolderUnSplittingFailed", "Folder UnSplitting Failed !"},
    {"kFolderSplittingFailed", "Folder Splitting Failed !"},
    {"kErrorMessages", "Error Messages: %1"},
    {"kNotes", "Notes: %1"},
    {"kItemsFound", "Items Found: %1"},
    {"kAliasesFound", "Aliases Found: %1"},
    {"kResolvedAliases", "Resolved Aliases: %1"},
    {"kInvisibleFilesFound", "Invisible Files Found: %1"},
    {"kItemsSkipped", "Items Skipped: %1"},
    {"kAliasesSkipped", "Aliases skipped: %1"},
    {"kInvisibleFilesDSStoreSkipped", "Invisible \".DSStore\" Files Skipped: %1"},
    {"kInvisibleFilesIconsSkipped", "Invisible \"Icon\" Files Skipped: %1"},
    {"kInvisibleFilesExceptDSStoreAndIconSkipped", "Invisible Files (except \".DSStore\" and \"Icon\") Skipped: %1"},
    {"kDuplicatesFound", "Duplicates Found: %1"},
    {"kDuplicatesAutoRenamed", "Duplicates Auto Renamed: %1"},
    {"kDuplicatesManuallyRenamed", "Duplicates Manually Renamed: %1"},
    {"kDuplicatesReplaced", "Duplicates Replaced: %1"},
    {"kDuplicatesSkipped", "Duplicates Skipped: %1"},
    {"kItemsSuccessfullyMoved", "Items Successfully Moved: %1 of %2"},
    {"kItemsSuccessfullyCopied", "Items Successfully Copied: %1 of %2"},
    {"kDestinationFoldersCreated", "Destination Folders Created: %1"},
    {"kItemsInLeftoversFolder", "Items In Leftovers Folder: %1"},
    {"kUnresolvableErrors", "Unresolvable Errors: %1"},
    {"kFolderSplittingPartiallySuccessful", "Folder Splitting Partially Successful !"},
    {"kFolderUnSplittingPartiallySuccessful", "Folder UnSplitting Partially Successful !"},
};

const NamedText kCaptions[] = {
    {"Part1_BuildResultListBox_Caption", "Building Result List"},
};

QString number(qsizetype value)
{
    return QString::number(value);
}

// Items done without an error, and a row for each item that failed; items not done count nowhere.
struct ItemTally {
    qsizetype doneOk = 0;
    QStringList errorRows;
};

} // namespace

Mr_ResultClass::Mr_ResultClass(Events* owner)
    : Stage(owner, {kTexts, "Mr_ResultClass.", "kMrResultSays", kCaptions, "kResult."},
            {&Events::ResultStart, &Events::ResultDone, &Events::ResultFailed})
{
}

Mr_ResultClass::~Mr_ResultClass()
{
    stopAndWait();
}

// ---- Frame ----

bool Mr_ResultClass::askParent()
{
    // The answer is kept in m; a null answer makes the parent check fail.
    m = raiseEvent(&Events::WhoIsMyDaddy);
    return m != nullptr;
}

bool Mr_ResultClass::runSteps()
{
    return Part1_BuildResultListBox();
}

// ---- The step ----

bool Mr_ResultClass::Part1_BuildResultListBox()
{
    const QString caption = Caption("Part1_BuildResultListBox_Caption");
    // The start event carries the caption and a total of 0; a true answer stops the step.
    if (cancelledBy(&Events::Part1_BuildResultListBox_Started, caption, 0))
        return false;

    const QLWorkUnitClass& job = *WUC;
    const bool unsplit = job.Type() == JobType::kUnsplit;

    ItemTally tally;
    // Null items and items not done are passed over. An item that is done counts as a success only
    // when its ErrorMessage is empty; otherwise its row reads "path   ---   message".
    for (const auto& item : job.QLWorkItems) {
        if (item && item->Done) {
            if (item->ErrorMessage.isEmpty())
                ++tally.doneOk;
            else
                tally.errorRows.append(NRVGlobals::FillWith(QStringLiteral("%1   ---   %2"),
                                                            {Names::shown(item->SourceFI.path()), item->ErrorMessage}));
        }
        checkpoint();
    }
    // Entries found but never taken in count as items that failed, each named with its reason.
    for (const QLWorkUnitClass::LeftOutEntry& entry : job.Log_Items_LeftOut) {
        tally.errorRows.append(
            NRVGlobals::FillWith(QStringLiteral("%1   ---   %2"), {Names::shown(entry.path), entry.reason}));
        checkpoint();
    }

    KTTreeNodeAttribs headline;
    headline.TextBold = true;
    const KTTreeNodeRef root = KTTreeNode::create(&headline);
    // Job-level messages outrank item errors: any message gives the failed headline, item errors
    // alone give the partial one, and neither gives success. The alarm colour goes with both
    // failure headlines.
    if (!job.Log_Messages.isEmpty()) {
        root->Value(0, Text(unsplit ? "kFolderUnSplittingFailed" : "kFolderSplittingFailed"));
        root->Attribs->TextColor = kAlarmColor;
        // false: these messages are shown as written, not as paths.
        addList(*root, "kErrorMessages", job.Log_Messages, false);
    } else if (!tally.errorRows.isEmpty()) {
        root->Value(0, Text(unsplit ? "kFolderUnSplittingPartiallySuccessful" : "kFolderSplittingPartiallySuccessful"));
        root->Attribs->TextColor = kAlarmColor;
    } else {
        root->Value(0, Text(unsplit ? "kFolderUnSplittingSuccessful" : "kFolderSplittingSuccessful"));
    }

    // What the destination could not keep: worth knowing, no failure.
    if (!job.Log_Notes.isEmpty())
        addList(*root, "kNotes", job.Log_Notes, false);
    // Rows without a value serve as blank lines between sections.
    root->AddChild();
    addFoundAndSkipped(*root, job);
    addDuplicates(*root, job);
    root->AddChild();
    // Only split jobs make numbered and leftovers folders.
    if (!unsplit)
        addFolderCounts(*root, job);

    // A skipped duplicate is done without an error but was neither moved nor copied: it counts in neither number.
    const qsizetype duplicatesSkipped = job.Log_Duplicates_Skipped.size();
    // Skipped duplicates leave both numbers. With 10 items, 1 left-out entry, 8 done without error
    // and 2 duplicates skipped, the row reads 6 of 9.
    addRow(*root, NRVGlobals::FillWith(
                      Text(job.CopyBehave == CopyMode::kMove ? "kItemsSuccessfullyMoved" : "kItemsSuccessfullyCopied"),
                      {number(tally.doneOk - duplicatesSkipped),
                       number(job.QLWorkItems.size() + job.Log_Items_LeftOut.size() - duplicatesSkipped)}));

    // The error section comes last: a blank row, then a bold alarm-coloured heading with the
    // count, and the error rows below it.
    if (!tally.errorRows.isEmpty()) {
        root->AddChild();
        KTTreeNodeAttribs alarm;
        alarm.TextBold = true;
        alarm.TextColor = kAlarmColor;
        KTTreeNodeRef errors = root->AddChild(alarm);
        errors->Value(0, NRVGlobals::FillWith(Text("kUnresolvableErrors"), {number(tally.errorRows.size())}));
        for (const QString& row : std::as_const(tally.errorRows))
            addRow(*errors, row);
    }

    // The tree is the window's from here on; the stage keeps no reference to it.
    return !cancelledBy(&Events::Part1_BuildResultListBox_Finished, root);
}

KTTreeNodeRef Mr_ResultClass::addRow(KTTreeNode& parent, const QString& value)
{
    // Rows get default attributes, and each one is a checkpoint.
    KTTreeNodeRef row = parent.AddChild();
    row->Value(0, value);
    checkpoint();
    return row;
}

void Mr_ResultClass::addList(KTTreeNode& parent, const char* constant, const QStringList& entries, bool paths)
{
    // An empty list adds nothing, not even its heading.
    if (entries.isEmpty())
        return;
    KTTreeNodeRef group = addRow(parent, NRVGlobals::FillWith(Text(constant), {number(entries.size())}));
    for (const QString& entry : entries)
        addRow(*group, paths ? Names::shown(entry) : entry);
}

void Mr_ResultClass::addFoundAndSkipped(KTTreeNode& root, const QLWorkUnitClass& job)
{
    KTTreeNodeRef found = addRow(root, NRVGlobals::FillWith(Text("kItemsFound"), {number(job.sTotalSourceItemsCount)}));
    addList(*found, "kAliasesFound", job.Log_Aliases_Found);
    addList(*found, "kResolvedAliases", job.Log_Aliases_Resolved);
    addList(*found, "kInvisibleFilesFound", job.Log_Invisibles_Found);

    // The heading's count is the sum of its four groups, so it agrees with the lists shown below
    // it.
    const qsizetype skippedCount = job.Log_Aliases_Skipped.size() + job.Log_Invisibles_Skipped_DSStore.size() +
                                   job.Log_Invisibles_Skipped_Icon.size() + job.Log_Invisibles_Skipped_AllOthers.size();
    KTTreeNodeRef skipped = addRow(root, NRVGlobals::FillWith(Text("kItemsSkipped"), {number(skippedCount)}));
    addList(*skipped, "kAliasesSkipped", job.Log_Aliases_Skipped);
    addList(*skipped, "kInvisibleFilesDSStoreSkipped", job.Log_Invisibles_Skipped_DSStore);
    addList(*skipped, "kInvisibleFilesIconsSkipped", job.Log_Invisibles_Skipped_Icon);
    addList(*skipped, "kInvisibleFilesExceptDSStoreAndIconSkipped", job.Log_Invisibles_Skipped_AllOthers);
}

void Mr_ResultClass::addDuplicates(KTTreeNode& root, const QLWorkUnitClass& job)
{
    // Each non-empty duplicate list becomes its own group at the top level.
    addList(root, "kDuplicatesFound", job.Log_Duplicates);
    addList(root, "kDuplicatesAutoRenamed", job.Log_Duplicates_AutoRenamed);
    addList(root, "kDuplicatesManuallyRenamed", job.Log_Duplicates_ManualRenamed);
    addList(root, "kDuplicatesReplaced", job.Log_Duplicates_Replaced);
    addList(root, "kDuplicatesSkipped", job.Log_Duplicates_Skipped);
}

void Mr_ResultClass::addFolderCounts(KTTreeNode& root, const QLWorkUnitClass& job)
{
    // Folders count only where the copy stage prepared an item's destination: a job that failed before
    // copying made none, whatever the plan said.
    qint32 highest = 0;
    qsizetype leftovers = 0;
    for (const auto& item : job.QLWorkItems) {
        if (item) {
            if (item->DestinationPool == PoolNumber::kLeftovers)
                ++leftovers;
            else if (!item->DestinationFI.isNull() && item->DestinationPool > highest)
                highest = item->DestinationPool;
        }
        checkpoint();
    }
    addRow(root, NRVGlobals::FillWith(Text("kDestinationFoldersCreated"), {number(highest)}));
    // The leftovers row appears only when some item went there.
    if (leftovers > 0)
        addRow(root, NRVGlobals::FillWith(Text("kItemsInLeftoversFolder"), {number(leftovers)}));
}
