// The result stage: the rows and colours of the result tree for every outcome, its events and its failures.
#include "host/ScriptedHost.h"
#include "host/ScriptedResultOwner.h"
#include "stages/result/Mr_ResultClass.h"

#include <QtTest>

namespace {

// Builds one work item for a scenario. Done and ErrorMessage set the outcome the tree reports, and
// pool becomes its DestinationPool. With prepared false, DestinationFI is left unset, as for an
// item that was planned but never given a destination.
std::shared_ptr<QLWorkItemClass> item(const QString& source, bool done, const QString& error = {}, int pool = 0,
                                      bool prepared = true)
{
    auto it = std::make_shared<QLWorkItemClass>();
    it->SourceFI = FolderItem(source);
    it->Done = done;
    it->ErrorMessage = error;
    it->DestinationPool = pool;
    if (prepared)
        it->DestinationFI = FolderItem(QStringLiteral("/dest/") + it->SourceFI.name());
    return it;
}

void add(QLWorkUnitClass& job, const std::shared_ptr<QLWorkItemClass>& it)
{
    job.QLWorkItemsAppendNew(it);
}

// Returns the work unit for one scenario name, or an empty pointer for a name it does not know. In
// the expected rows, create(0) jobs are headed "Splitting" and list "Destination Folders Created";
// create(1) jobs are headed "UnSplitting" and do not. CopyBehave 1 reads "Copied" and 2 reads
// "Moved".
std::shared_ptr<QLWorkUnitClass> makeJob(const QString& scenario)
{
    if (scenario == "split success") {
        auto job = QLWorkUnitClass::create(0);
        job->CopyBehave = 1;
        // sTotalSourceItemsCount is the number shown as "Items Found". It need not equal the
        // number of work items, which gives the "of" total.
        job->sTotalSourceItemsCount = 3;
        // Pools 1, 2 and 2 are two distinct folders, so the tree reports "Destination Folders
        // Created: 2".
        add(*job, item("/src/a", true, {}, 1));
        add(*job, item("/src/b", true, {}, 2));
        add(*job, item("/src/c", true, {}, 2));
        return job;
    }
    if (scenario == "split move, lists and leftovers") {
        auto job = QLWorkUnitClass::create(0);
        job->CopyBehave = 2;
        // The four skip lists hold 1 + 1 + 1 + 2 entries, which is the "Items Skipped: 5"
        // expected. The found and resolved lists are shown but are not added to that sum.
        job->sTotalSourceItemsCount = 7;
        job->Log_Aliases_Found = {"/src/l1", "/src/l2"};
        job->Log_Aliases_Resolved = {"/src/l1 --> /else/t"};
        job->Log_Invisibles_Found = {"/src/.x"};
        job->Log_Aliases_Skipped = {"/src/l2"};
        job->Log_Invisibles_Skipped_DSStore = {"/src/.DS_Store"};
        job->Log_Invisibles_Skipped_Icon = {"/src/Icon\r"};
        job->Log_Invisibles_Skipped_AllOthers = {"/src/.x", "/src/.y"};
        add(*job, item("/src/a", true, {}, 1));
        // Pool -1 marks the leftovers folder. These two count under "Items In Leftovers Folder"
        // and not as a created folder, yet they are still among the "3 of 3" moved.
        add(*job, item("/src/big1", true, {}, -1));
        add(*job, item("/src/big2", true, {}, -1));
        return job;
    }
    if (scenario == "all leftovers") {
        auto job = QLWorkUnitClass::create(0);
        job->CopyBehave = 1;
        job->sTotalSourceItemsCount = 2;
        // With every item in pool -1, no destination folder is counted ("Destination Folders
        // Created: 0"), while both items still count as copied.
        add(*job, item("/src/big1", true, {}, -1));
        add(*job, item("/src/big2", true, {}, -1));
        return job;
    }
    if (scenario == "partial success") {
        auto job = QLWorkUnitClass::create(1);
        job->CopyBehave = 1;
        job->sTotalSourceItemsCount = 3;
        add(*job, item("/src/a.txt", true));
        // A done item that carries an error message is a failure. It drops the copied count to 2
        // of 3, turns the heading red and "Partially Successful", and is listed as "source   ---
        // message".
        add(*job, item("/src/b.txt", true, "Copying failed. Error: 1"));
        add(*job, item("/src/c.txt", true));
        return job;
    }
    if (scenario == "entries left out") {
        auto job = QLWorkUnitClass::create(1);
        job->CopyBehave = 1;
        job->sTotalSourceItemsCount = 4;
        add(*job, item("/src/a.txt", true));
        add(*job, item("/src/b.txt", true, "Copying failed. Error: 1"));
        // Each left-out entry is a path and its reason. Both entries count in the "of" total (2
        // items + 2 left out = 4) and among the three failures.
        job->Log_Items_LeftOut = {{"/src/priv/x", "Could not be read: Permission denied"},
                                  {"/src/priv/y", "Could not be read: Permission denied"}};
        return job;
    }
    if (scenario == "list builder failure") {
        auto job = QLWorkUnitClass::create(0);
        job->CopyBehave = 1;
        // A job with one log message and no items gets a "Failed" heading, lists the message, and
        // reads 0 for every count it never set.
        job->Log_Messages = {"Mr. Listbuilder says: No items found."};
        return job;
    }
    if (scenario == "copy cancelled half-way") {
        auto job = QLWorkUnitClass::create(0);
        job->CopyBehave = 1;
        job->sTotalSourceItemsCount = 3;
        job->Log_Messages = {"Mr. Copy says: User cancelled."};
        // Only a done item with no error counts as copied, so the two unfinished items give 1 of
        // 3. They carry no error message, so they add no "Unresolvable Errors" entry.
        add(*job, item("/src/a", true, {}, 1));
        add(*job, item("/src/b", false, {}, 2, false)); // planned, never prepared
        add(*job, item("/src/c", false, {}, 3, false));
        return job;
    }
    if (scenario == "failure and item errors") {
        auto job = QLWorkUnitClass::create(1);
        job->CopyBehave = 2;
        job->sTotalSourceItemsCount = 2;
        // When log messages and an item error are both present, the heading is "Failed" rather
        // than "Partially Successful", and the item error is still listed under its own heading.
        job->Log_Messages = {"Mr. Logger says: Could not find LogFolder.", "Mr. Result says: User cancelled."};
        add(*job, item("/src/a", true, "Moving failed. Error: 101 - File not found."));
        add(*job, item("/src/b", true));
        return job;
    }
    if (scenario == "skipped duplicates") {
        auto job = QLWorkUnitClass::create(1);
        job->CopyBehave = 1;
        job->sTotalSourceItemsCount = 10;
        for (int i = 0; i < 10; ++i)
            add(*job, item(QStringLiteral("/src/f%1").arg(i), true));
        // The two skipped duplicates leave both sides of the count: 10 items minus 2 gives "8 of
        // 8".
        job->Log_Duplicates = {"/dest/f3", "/dest/f7"};
        job->Log_Duplicates_Skipped = {"/dest/f3", "/dest/f7"};
        return job;
    }
    if (scenario == "renamed and replaced") {
        auto job = QLWorkUnitClass::create(1);
        job->CopyBehave = 1;
        job->sTotalSourceItemsCount = 3;
        for (int i = 0; i < 3; ++i)
            add(*job, item(QStringLiteral("/src/f%1").arg(i), true));
        // Renamed or replaced duplicates were still written, so all three count: "3 of 3".
        job->Log_Duplicates = {"/dest/f0", "/dest/f1", "/dest/f2"};
        job->Log_Duplicates_AutoRenamed = {"/dest/f0 --> f0 1"};
        job->Log_Duplicates_ManualRenamed = {"/dest/f1 --> mine"};
        job->Log_Duplicates_Replaced = {"/dest/f2"};
        return job;
    }
    return {};
}

// Encodes one expected row in the form rows() is compared against: depth, text, colour as six hex
// digits and flags, separated by tabs. "b" marks bold and "-" no flags; the default row is plain
// black.
QString row(int depth, const QString& text, const char* colour = "000000", const char* flags = "-")
{
    return QString::number(depth) + '\t' + text + '\t' + colour + '\t' + flags;
}
// The colour expected on failure headings and on the "Unresolvable Errors" heading.
const char* kRed = "AA0000";

} // namespace

class TestResult : public QObject {
    Q_OBJECT
private slots:
    void tree_data();
    void tree();
    void eventsOfASuccessfulRun();
    void failures_data();
    void failures();
    void laterRunShowsTheEarlierFailure();
    void rowsHaveTheirOwnAttributes();
};

// Each row names a makeJob scenario and the whole tree expected from it, root first, with each
// heading followed by its own entries.
void TestResult::tree_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("rows");

    // An empty list gets no heading at all, so a plain success shows only the counts and the blank
    // spacer rows.
    QTest::newRow("split success") << "split success"
                                   << QStringList{row(0, "Folder Splitting Successful !", "000000", "b"),
                                                  row(1, ""),
                                                  row(1, "Items Found: 3"),
                                                  row(1, "Items Skipped: 0"),
                                                  row(1, ""),
                                                  row(1, "Destination Folders Created: 2"),
                                                  row(1, "Items Successfully Copied: 3 of 3")};
    // Found lists sit under "Items Found" and skip lists under "Items Skipped". Each list heading
    // is at depth 2 and its entries are at depth 3.
    QTest::newRow("split move, lists and leftovers")
        << "split move, lists and leftovers"
        << QStringList{row(0, "Folder Splitting Successful !", "000000", "b"),
                       row(1, ""),
                       row(1, "Items Found: 7"),
                       row(2, "Aliases Found: 2"),
                       row(3, "/src/l1"),
                       row(3, "/src/l2"),
                       row(2, "Resolved Aliases: 1"),
                       row(3, "/src/l1 --> /else/t"),
                       row(2, "Invisible Files Found: 1"),
                       row(3, "/src/.x"),
                       row(1, "Items Skipped: 5"),
                       row(2, "Aliases skipped: 1"),
                       row(3, "/src/l2"),
                       row(2, "Invisible \".DSStore\" Files Skipped: 1"),
                       row(3, "/src/.DS_Store"),
                       row(2, "Invisible \"Icon\" Files Skipped: 1"),
                       row(3, "/src/Icon\\r"), // the name's carriage return shown as the records show it
                       row(2, "Invisible Files (except \".DSStore\" and \"Icon\") Skipped: 2"),
                       row(3, "/src/.x"),
                       row(3, "/src/.y"),
                       row(1, ""),
                       row(1, "Destination Folders Created: 1"),
                       row(1, "Items In Leftovers Folder: 2"),
                       row(1, "Items Successfully Moved: 3 of 3")};
    QTest::newRow("all leftovers") << "all leftovers"
                                   << QStringList{row(0, "Folder Splitting Successful !", "000000", "b"),
                                                  row(1, ""),
                                                  row(1, "Items Found: 2"),
                                                  row(1, "Items Skipped: 0"),
                                                  row(1, ""),
                                                  row(1, "Destination Folders Created: 0"),
                                                  row(1, "Items In Leftovers Folder: 2"),
                                                  row(1, "Items Successfully Copied: 2 of 2")};
    QTest::newRow("partial success") << "partial success"
                                     << QStringList{row(0, "Folder UnSplitting Partially Successful !", kRed, "b"),
                                                    row(1, ""),
                                                    row(1, "Items Found: 3"),
                                                    row(1, "Items Skipped: 0"),
                                                    row(1, ""),
                                                    row(1, "Items Successfully Copied: 2 of 3"),
                                                    row(1, ""),
                                                    row(1, "Unresolvable Errors: 1", kRed, "b"),
                                                    row(2, "/src/b.txt   ---   Copying failed. Error: 1")};
    // Found but never taken in: each counts among the items and the failures, named with its reason.
    QTest::newRow("entries left out") << "entries left out"
                                      << QStringList{
                                             row(0, "Folder UnSplitting Partially Successful !", kRed, "b"),
                                             row(1, ""),
                                             row(1, "Items Found: 4"),
                                             row(1, "Items Skipped: 0"),
                                             row(1, ""),
                                             row(1, "Items Successfully Copied: 1 of 4"),
                                             row(1, ""),
                                             row(1, "Unresolvable Errors: 3", kRed, "b"),
                                             row(2, "/src/b.txt   ---   Copying failed. Error: 1"),
                                             row(2, "/src/priv/x   ---   Could not be read: Permission denied"),
                                             row(2, "/src/priv/y   ---   Could not be read: Permission denied")};
    // Any Log_Messages entry adds a counted "Error Messages" heading right under the root, before
    // the first blank row.
    QTest::newRow("list builder failure") << "list builder failure"
                                          << QStringList{row(0, "Folder Splitting Failed !", kRed, "b"),
                                                         row(1, "Error Messages: 1"),
                                                         row(2, "Mr. Listbuilder says: No items found."),
                                                         row(1, ""),
                                                         row(1, "Items Found: 0"),
                                                         row(1, "Items Skipped: 0"),
                                                         row(1, ""),
                                                         row(1, "Destination Folders Created: 0"),
                                                         row(1, "Items Successfully Copied: 0 of 0")};
    // Only the folder of the one prepared item was made; the plan's 3 folders never were.
    QTest::newRow("copy cancelled half-way") << "copy cancelled half-way"
                                             << QStringList{row(0, "Folder Splitting Failed !", kRed, "b"),
                                                            row(1, "Error Messages: 1"),
                                                            row(2, "Mr. Copy says: User cancelled."),
                                                            row(1, ""),
                                                            row(1, "Items Found: 3"),
                                                            row(1, "Items Skipped: 0"),
                                                            row(1, ""),
                                                            row(1, "Destination Folders Created: 1"),
                                                            row(1, "Items Successfully Copied: 1 of 3")};
    QTest::newRow("failure and item errors")
        << "failure and item errors"
        << QStringList{row(0, "Folder UnSplitting Failed !", kRed, "b"),
                       row(1, "Error Messages: 2"),
                       row(2, "Mr. Logger says: Could not find LogFolder."),
                       row(2, "Mr. Result says: User cancelled."),
                       row(1, ""),
                       row(1, "Items Found: 2"),
                       row(1, "Items Skipped: 0"),
                       row(1, ""),
                       row(1, "Items Successfully Moved: 1 of 2"),
                       row(1, ""),
                       row(1, "Unresolvable Errors: 1", kRed, "b"),
                       row(2, "/src/a   ---   Moving failed. Error: 101 - File not found.")};
    // The row name adds the expected count; the scenario key is the one makeJob knows.
    QTest::newRow("skipped duplicates, 8 of 8") << "skipped duplicates"
                                                << QStringList{row(0, "Folder UnSplitting Successful !", "000000", "b"),
                                                               row(1, ""),
                                                               row(1, "Items Found: 10"),
                                                               row(1, "Items Skipped: 0"),
                                                               row(1, "Duplicates Found: 2"),
                                                               row(2, "/dest/f3"),
                                                               row(2, "/dest/f7"),
                                                               row(1, "Duplicates Skipped: 2"),
                                                               row(2, "/dest/f3"),
                                                               row(2, "/dest/f7"),
                                                               row(1, ""),
                                                               row(1, "Items Successfully Copied: 8 of 8")};
    // Duplicate headings sit at depth 1 with their entries at depth 2, unlike the skip lists. Each
    // non-empty duplicate list gets its own heading.
    QTest::newRow("renamed and replaced") << "renamed and replaced"
                                          << QStringList{row(0, "Folder UnSplitting Successful !", "000000", "b"),
                                                         row(1, ""),
                                                         row(1, "Items Found: 3"),
                                                         row(1, "Items Skipped: 0"),
                                                         row(1, "Duplicates Found: 3"),
                                                         row(2, "/dest/f0"),
                                                         row(2, "/dest/f1"),
                                                         row(2, "/dest/f2"),
                                                         row(1, "Duplicates Auto Renamed: 1"),
                                                         row(2, "/dest/f0 --> f0 1"),
                                                         row(1, "Duplicates Manually Renamed: 1"),
                                                         row(2, "/dest/f1 --> mine"),
                                                         row(1, "Duplicates Replaced: 1"),
                                                         row(2, "/dest/f2"),
                                                         row(1, ""),
                                                         row(1, "Items Successfully Copied: 3 of 3")};
}

// Runs the stage on one scenario and checks the end event, the flattened tree, that the done event
// hands back the very record passed in, and that the record's messages are unchanged.
void TestResult::tree()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, rows);

    ScriptedHost host;
    ScriptedResultOwner owner(host);
    Mr_ResultClass stage(&owner);
    auto job = makeJob(scenario);
    const QStringList messagesBefore = job->Log_Messages;
    stage.AddWorkUnit(job);
    stage.Run();
    // waitForEnd gives the name of the event that ended the run. The stage is then given a bounded
    // wait to finish before its tree is read.
    QCOMPARE(owner.waitForEnd(), QStringLiteral("ResultDone"));
    QVERIFY(stage.waitUntilFinished(5000));

    QCOMPARE(ScriptedResultOwner::rows(owner.tree()), rows);
    // Comparing shared_ptr values compares the pointers, so this requires the very object passed
    // in, not a copy.
    QCOMPARE(owner.doneRecord(), job);
    QCOMPARE(job->Log_Messages, messagesBefore); // only read
    // A blank row has no value at all.
    QCOMPARE(owner.tree()->Child(owner.tree()->Child(0)->ValueCount() == 0 ? 0 : 1)->ValueCount(), 0);
}

// Checks the exact order of host events on success, and that the stage keeps no reference to the
// record afterwards.
void TestResult::eventsOfASuccessfulRun()
{
    ScriptedHost host;
    ScriptedResultOwner owner(host);
    Mr_ResultClass stage(&owner);
    auto job = makeJob("split success");
    stage.AddWorkUnit(job);
    QVERIFY(stage.Run());
    QCOMPARE(owner.waitForEnd(), QStringLiteral("ResultDone"));
    QVERIFY(stage.waitUntilFinished(5000));
    // The stage asks for its parent right after starting and before building. The build step
    // reports its label and 0, then hands over its tree, then the done event follows.
    QCOMPARE(host.lines(), (QStringList{"ResultStart()", "WhoIsMyDaddy()",
                                        "Part1_BuildResultListBox_Started(Building Result List, 0)",
                                        "Part1_BuildResultListBox_Finished(tree)", "ResultDone(wu)"}));
    QCOMPARE(job.use_count(), 2); // the test and the done event's copy: the stage has let go of it
}

// Each failure case gives what to break, the message the owner must receive, whether a tree had
// already reached the owner, the log line expected and the event names seen.
void TestResult::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("treeHanded");
    QTest::addColumn<QString>("logged"); // the line added to the record's Log_Messages, or empty
    QTest::addColumn<QStringList>("events");

    // Apart from "no parent" and "no job", setup names the event the host answers with true, which
    // ends the run as a user cancel.
    QTest::newRow("start cancelled") << "ResultStart"
                                     << "User cancelled." << false << "Mr. Result says: User cancelled."
                                     << QStringList{"ResultStart", "ResultFailed"};
    QTest::newRow("no parent") << "no parent"
                               << "Mr. Result does not have a parent." << false
                               << "Mr. Result says: Mr. Result does not have a parent."
                               << QStringList{"ResultStart", "WhoIsMyDaddy", "ResultFailed"};
    // Without a work unit there is no record to log into, so logged is empty and is not checked.
    QTest::newRow("no job") << "no job"
                            << "Mr. Result does not have a valid WorkUnit." << false << ""
                            << QStringList{"ResultStart", "WhoIsMyDaddy", "ResultFailed"};
    QTest::newRow("step start cancelled")
        << "Part1_BuildResultListBox_Started"
        << "User cancelled." << false << "Mr. Result says: User cancelled."
        << QStringList{"ResultStart", "WhoIsMyDaddy", "Part1_BuildResultListBox_Started", "ResultFailed"};
    // Only a cancel at the finish step comes after the tree has been handed over, so only this
    // case has treeHanded true.
    QTest::newRow("step finish cancelled")
        << "Part1_BuildResultListBox_Finished"
        << "User cancelled." << true << "Mr. Result says: User cancelled."
        << QStringList{"ResultStart", "WhoIsMyDaddy", "Part1_BuildResultListBox_Started",
                       "Part1_BuildResultListBox_Finished", "ResultFailed"};
}

void TestResult::failures()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(bool, treeHanded);
    QFETCH(QString, logged);
    QFETCH(QStringList, events);

    ScriptedHost host;
    ScriptedResultOwner owner(host);
    Mr_ResultClass stage(&owner);
    auto job = makeJob("partial success");
    // "no parent" removes the owner's parent. Every other case except "no job" scripts a true
    // answer to the named event.
    if (setup == "no parent")
        owner.setWithParent(false);
    else if (setup != "no job")
        host.answer(setup, true);
    // "no job" leaves the stage with no work unit at all.
    if (setup != "no job")
        stage.AddWorkUnit(job);
    stage.Run();
    QCOMPARE(owner.waitForEnd(), QStringLiteral("ResultFailed"));
    QVERIFY(stage.waitUntilFinished(5000));

    QCOMPARE(owner.failedMessage(), message);
    QCOMPARE(bool(owner.tree()), treeHanded);
    QCOMPARE(host.names(), events);
    if (setup == "no job") {
        QVERIFY(!owner.failedRecord());
        QVERIFY(job->Log_Messages.isEmpty());
    } else {
        QCOMPARE(owner.failedRecord(), job);
        // The partial success record starts with no messages, so a failure must append exactly one
        // line.
        QCOMPARE(job->Log_Messages, QStringList{logged});
    }
}

// A failed run writes its cancel into the record's messages. Running the same record again on the
// same stage must succeed and show that earlier failure at the top of the tree.
void TestResult::laterRunShowsTheEarlierFailure()
{
    ScriptedHost host;
    ScriptedResultOwner owner(host);
    Mr_ResultClass stage(&owner);
    auto job = makeJob("split success");
    // Only the first run's finish event is answered with a cancel. The first run therefore fails,
    // and the second, answered normally, ends in ResultDone.
    host.answerAt("Part1_BuildResultListBox_Finished", 1, true);
    stage.AddWorkUnit(job);
    stage.Run();
    QCOMPARE(owner.waitForEnd(), QStringLiteral("ResultFailed"));
    QVERIFY(stage.waitUntilFinished(5000));

    // The window runs the stage again on the same record (and the same stage object).
    stage.AddWorkUnit(job);
    stage.Run();
    QCOMPARE(host.waitFor({"ResultDone"}, 10000), QStringLiteral("ResultDone"));
    QVERIFY(stage.waitUntilFinished(5000));
    // The second tree starts with "Failed" and the line the first run appended, although this run
    // itself succeeded.
    const QStringList rows = ScriptedResultOwner::rows(owner.tree());
    QCOMPARE(rows.mid(0, 3), (QStringList{row(0, "Folder Splitting Failed !", kRed, "b"), row(1, "Error Messages: 1"),
                                          row(2, "Mr. Result says: User cancelled.")}));
    // Each run asks for its parent again rather than keeping the first answer.
    QCOMPARE(host.count("WhoIsMyDaddy"), 2);
}

// Checks that each tree node owns its attributes, so a change to one node's colour does not show
// up in another node.
void TestResult::rowsHaveTheirOwnAttributes()
{
    ScriptedHost host;
    ScriptedResultOwner owner(host);
    Mr_ResultClass stage(&owner);
    stage.AddWorkUnit(makeJob("partial success"));
    stage.Run();
    QCOMPARE(owner.waitForEnd(), QStringLiteral("ResultDone"));
    QVERIFY(stage.waitUntilFinished(5000));
    const KTTreeNodeRef root = owner.tree();
    // Changing the root's colour changes no other row.
    root->Attribs->TextColor = 0x0000FFu;
    // In the partial success tree the last root child is the red "Unresolvable Errors" heading,
    // and child 1 is "Items Found: 3" (child 0 is the spacer). Both would follow the root's new
    // colour if attributes were shared.
    const KTTreeNodeRef errors = root->Child(root->ChildCount() - 1);
    QCOMPARE(errors->Attribs->TextColor, 0xAA0000u);
    QCOMPARE(root->Child(1)->Attribs->TextColor, 0x000000u);
    QVERIFY(!root->Child(1)->Attribs->TextBold);
    // The root handed to the owner has no parent.
    QVERIFY(root->IsRoot());
}

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
