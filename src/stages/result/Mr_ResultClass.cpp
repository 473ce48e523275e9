#include "stages/result/Mr_ResultClass.h"

#include "job/NRVGlobals_Text.h"
#include "platform/Text.h"

namespace {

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

QString n(qsizetype value)
{
    return QString::number(value);
}

} // namespace

Mr_ResultClass::Mr_ResultClass(Events* owner)
    : StageFrame(owner, QStringLiteral("Mr_ResultClass"), QStringLiteral("kMrResultSays"),
                 QStringLiteral("Mr. Result says: "), QStringLiteral("Mr. Result does not have a valid WorkUnit."),
                 QStringLiteral("Mr. Result does not have a parent.")),
      m_owner(owner)
{
}

Mr_ResultClass::~Mr_ResultClass()
{
    stopAndWait();
}

void Mr_ResultClass::setOwner(Events* owner)
{
    m_owner = owner;
    setThreadOwner(owner);
}

QString Mr_ResultClass::Text(const char* constant)
{
    return namedText(kTexts, "Mr_ResultClass.", constant);
}

// ---- Frame ----

bool Mr_ResultClass::raiseStartEvent()
{
    return raise([&] { return m_owner && m_owner->ResultStart(); });
}

bool Mr_ResultClass::askParent()
{
    m = raise([&]() -> QObject* { return m_owner ? m_owner->WhoIsMyDaddy() : nullptr; });
    return m != nullptr;
}

bool Mr_ResultClass::runSteps()
{
    return Part1_BuildResultListBox();
}

void Mr_ResultClass::raiseDoneEvent(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    raise([&] {
        if (m_owner)
            m_owner->ResultDone(wu);
    });
}

void Mr_ResultClass::raiseFailedEvent(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu)
{
    if (m_owner)
        m_owner->ResultFailed(message, wu);
}

// ---- The step ----

bool Mr_ResultClass::Part1_BuildResultListBox()
{
    const QString caption = namedText(kCaptions, "kResult.", "Part1_BuildResultListBox_Caption");
    if (cancelled(raise([&] { return m_owner && m_owner->Part1_BuildResultListBox_Started(caption, 0); })))
        return false;

    const QLWorkUnitClass& job = *WUC;
    const bool unsplit = job.Type() == JobType::kUnsplit;

    // Tally: done without error, errors (with their rows); items not done count nowhere.
    qsizetype doneOk = 0;
    QStringList errorRows;
    for (const auto& item : job.QLWorkItems) {
        if (item && item->Done) {
            if (item->ErrorMessage.isEmpty())
                ++doneOk;
            else
                errorRows.append(
                    NRVGlobals::FillWith(QStringLiteral("%1   ---   %2"), {item->SourceFI.path(), item->ErrorMessage}));
        }
        checkpoint();
    }

    KTTreeNodeAttribs headline;
    headline.TextBold = true;
    const KTTreeNodeAttribs plain;
    KTTreeNodeAttribs alarm;
    alarm.TextBold = true;
    alarm.TextColor = QColor::fromRgb(kAlarmColor);

    const KTTreeNodeRef root = KTTreeNode::create(&headline);
    const auto addRow = [&](KTTreeNode& parent, const QString& value) {
        KTTreeNodeRef row = parent.AddChild(plain);
        row->Value(0, value);
        checkpoint();
        return row;
    };
    const auto addList = [&](KTTreeNode& parent, const char* constant, const QStringList& entries) {
        if (entries.isEmpty())
            return;
        KTTreeNodeRef group = addRow(parent, NRVGlobals::FillWith(Text(constant), {n(entries.size())}));
        for (const QString& entry : entries)
            addRow(*group, entry);
    };
    const auto addBlank = [&] { root->AddChild(plain); };

    if (!job.Log_Messages.isEmpty()) {
        root->Value(0, Text(unsplit ? "kFolderUnSplittingFailed" : "kFolderSplittingFailed"));
        root->Attribs->TextColor = QColor::fromRgb(kAlarmColor);
        addList(*root, "kErrorMessages", job.Log_Messages);
    } else if (!errorRows.isEmpty()) {
        root->Value(0, Text(unsplit ? "kFolderUnSplittingPartiallySuccessful" : "kFolderSplittingPartiallySuccessful"));
        root->Attribs->TextColor = QColor::fromRgb(kAlarmColor);
    } else {
        root->Value(0, Text(unsplit ? "kFolderUnSplittingSuccessful" : "kFolderSplittingSuccessful"));
    }

    addBlank();
    KTTreeNodeRef found = addRow(*root, NRVGlobals::FillWith(Text("kItemsFound"), {n(job.sTotalSourceItemsCount)}));
    addList(*found, "kAliasesFound", job.Log_Aliases_Found);
    addList(*found, "kResolvedAliases", job.Log_Aliases_Resolved);
    addList(*found, "kInvisibleFilesFound", job.Log_Invisibles_Found);

    const qsizetype skippedCount = job.Log_Aliases_Skipped.size() + job.Log_Invisibles_Skipped_DSStore.size() +
                                   job.Log_Invisibles_Skipped_Icon.size() + job.Log_Invisibles_Skipped_AllOthers.size();
    KTTreeNodeRef skipped = addRow(*root, NRVGlobals::FillWith(Text("kItemsSkipped"), {n(skippedCount)}));
    addList(*skipped, "kAliasesSkipped", job.Log_Aliases_Skipped);
    addList(*skipped, "kInvisibleFilesDSStoreSkipped", job.Log_Invisibles_Skipped_DSStore);
    addList(*skipped, "kInvisibleFilesIconsSkipped", job.Log_Invisibles_Skipped_Icon);
    addList(*skipped, "kInvisibleFilesExceptDSStoreAndIconSkipped", job.Log_Invisibles_Skipped_AllOthers);

    addList(*root, "kDuplicatesFound", job.Log_Duplicates);
    addList(*root, "kDuplicatesAutoRenamed", job.Log_Duplicates_AutoRenamed);
    addList(*root, "kDuplicatesManuallyRenamed", job.Log_Duplicates_ManualRenamed);
    addList(*root, "kDuplicatesReplaced", job.Log_Duplicates_Replaced);
    addList(*root, "kDuplicatesSkipped", job.Log_Duplicates_Skipped);
    addBlank();

    if (job.Type() == JobType::kSplit) {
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
        addRow(*root, NRVGlobals::FillWith(Text("kDestinationFoldersCreated"), {n(highest)}));
        if (leftovers > 0)
            addRow(*root, NRVGlobals::FillWith(Text("kItemsInLeftoversFolder"), {n(leftovers)}));
    }

    // A skipped duplicate is done without an error but was neither moved nor copied: it counts in neither number.
    const qsizetype duplicatesSkipped = job.Log_Duplicates_Skipped.size();
    addRow(*root, NRVGlobals::FillWith(
                      Text(job.CopyBehave == CopyMode::kMove ? "kItemsSuccessfullyMoved" : "kItemsSuccessfullyCopied"),
                      {n(doneOk - duplicatesSkipped), n(job.QLWorkItems.size() - duplicatesSkipped)}));

    if (!errorRows.isEmpty()) {
        addBlank();
        KTTreeNodeRef errors = root->AddChild(alarm);
        errors->Value(0, NRVGlobals::FillWith(Text("kUnresolvableErrors"), {n(errorRows.size())}));
        for (const QString& row : std::as_const(errorRows))
            addRow(*errors, row);
    }

    // The tree is the window's from here on; the stage keeps no reference to it.
    return !cancelled(raise([&] { return m_owner && m_owner->Part1_BuildResultListBox_Finished(root); }));
}
