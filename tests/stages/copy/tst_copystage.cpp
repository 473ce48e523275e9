// The copy stage on real temporary folders: its frame and events, the destination structure, copy and move of
// every kind of item, hostile names, the guards that keep a job from losing its own files, failures of full and
// read-only volumes, the retry through the file system, and cancel.
#include "support/CopyRun.h"

#include "fixtures/ChildRun.h"

#include "platform/ErrorCodes.h"
#include "stages/copy/CopyShell.h"

#include <QtTest>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>

using namespace CopyRun;
using FsFixtures::lexists;
using FsFixtures::readFile;

namespace {

// Turns a row's mode label into the copy behaviour a job takes: "move" gives 2 and anything else
// gives 1. The failure-message rows show that 1 reads as "Copying" and 2 as "Moving".
int modeOf(const QByteArray& mode)
{
    return mode == "move" ? 2 : 1;
}

// Reads the outcome the stage left on an item. An empty string means the item went through; any
// text is the reason it did not.
QString errorOf(const std::shared_ptr<QLWorkItemClass>& item)
{
    return item->ErrorMessage;
}

// The text a split job leaves on an item when a numbered folder on its way already stood in the
// destination. Several tests compare against it, so the wording is kept in one place.
const QString kNotAdopted =
    QStringLiteral("Could not create Parent Folder(s). Another entry of that name appeared in the "
                   "Destination while the job was making it; it was not used.");

// The tail of the error for an item whose path runs through a folder that changed.
// moveCopiesWhatLiesOutsideTheSource expects it after "Moving failed. Error: ".
const QString kFolderChanged = QStringLiteral(
    "A folder on the item's way was moved, replaced or removed while the job ran; nothing was copied or moved.");

// The cp of the test seam, the file-system fault hook and the act seam are reset at the end of every test.
struct SeamReset {
    // Locals are destroyed in reverse order of declaration. A SeamReset declared after the objects
    // its hooks capture by reference therefore clears the hooks before those objects go.
    ~SeamReset()
    {
        CopyShell::setProgramsForTesting({}, {});
        FolderItem::setFaultHook(nullptr);
        Mr_CopyClass::setActSeamForTesting(nullptr);
    }
};

} // namespace

// Each private slot is one QtTest test. A slot named X_data fills the table of rows, and X runs
// once per row, taking each column with QFETCH.
class TestCopyStage : public QObject {
    Q_OBJECT

private slots:
    void frameEnds_data();
    void frameEnds();
    void noRegisterRaisesNothing();
    void eventsOfAWholeRun_data();
    void eventsOfAWholeRun();
    void cancelStopsAtOnce_data();
    void cancelStopsAtOnce();
    void stopMidMoveKeepsWhatArrivedUnderItsName_data();
    void stopMidMoveKeepsWhatArrivedUnderItsName();
    void destinationStructure_data();
    void destinationStructure();
    void copiesAndMoves_data();
    void copiesAndMoves();
    void hostileNames_data();
    void hostileNames();
    void existingDestinationHoldingTheSource_data();
    void existingDestinationHoldingTheSource();
    void sameDestinationTwice_data();
    void sameDestinationTwice();
    void existingDestinations_data();
    void existingDestinations();
    void moveCopiesWhatLiesOutsideTheSource();
    void moveAcrossTwoMountsOfOneVolume_data();
    void moveAcrossTwoMountsOfOneVolume();
    void entriesAddedDuringAMoveStay_data();
    void entriesAddedDuringAMoveStay();
    void emptiedFoldersThatCannotLeave_data();
    void emptiedFoldersThatCannotLeave();
    void failingVolume_data();
    void failingVolume();
    void fullDisk_data();
    void fullDisk();
    void noRoomForAFolder_data();
    void noRoomForAFolder();
    void retryThroughFileSystem_data();
    void retryThroughFileSystem();
    void missingSource_data();
    void missingSource();
    void failureMessages_data();
    void failureMessages();
    void failureReasons_data();
    void failureReasons();
    void sourceChangedWhileCopied_data();
    void sourceChangedWhileCopied();
    void destinationFolderRemoved_data();
    void destinationFolderRemoved();
    void namesTooLong_data();
    void namesTooLong();
};

// ---- Frame ----

void TestCopyStage::frameEnds_data()
{
    // withRecord decides whether the stage is handed a work unit at all. cancelAtStart is the
    // host's answer to the CopyStart event.
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<bool>("cancelAtStart");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("logged");

    // Answering true to CopyStart cancels the run, and the work unit's log receives the message
    // with the "Mr. Copy says: " prefix.
    QTest::newRow("start answered True") << true << true << "User cancelled."
                                         << QStringList{"Mr. Copy says: User cancelled."};
    // With no work unit the stage fails with its own message, and there is no unit whose log could
    // receive it.
    QTest::newRow("no record") << false << false << "Mr. Copy does not have a valid WorkUnit." << QStringList{};
    // With no record and a cancel together, the cancel is the message reported, not the missing
    // record.
    QTest::newRow("no record, cancelled first") << false << true << "User cancelled." << QStringList{};
}

void TestCopyStage::frameEnds()
{
    QFETCH(bool, withRecord);
    QFETCH(bool, cancelAtStart);
    QFETCH(QString, message);
    QFETCH(QStringList, logged);

    // As the rows of this file use it, build() reads "path=content" as a file, a trailing "/" as a
    // folder, "->" as a link, "#N" as a file of N bytes and "|" as a pipe.
    Tree tree;
    QVERIFY(tree.build({"src/a=1"}));
    Rig rig;
    // The host's reply to CopyStart decides whether the run is cancelled before any step.
    rig.host.answer("CopyStart", cancelAtStart);
    auto wu = job(0, tree.item("src"), tree.item("dst"), 1);
    addItem(*wu, tree.item("src/a"), {"Out"}, "a");

    // run() gives the name of the event the run ended with. Passing nullptr exercises the path
    // with no work unit.
    QCOMPARE(run(rig.stage, rig.owner, withRecord ? wu : nullptr), QString("CopyFailed"));
    QCOMPARE(rig.owner.failedMessage(), message);
    QCOMPARE(rig.owner.failedRecord() != nullptr, withRecord);
    // Only the two frame events are raised, with no step event between them, on every row.
    QCOMPARE(rig.host.names(), (QStringList{"CopyStart", "CopyFailed"}));
    QCOMPARE(wu->Log_Messages, logged);
    // A run that ends at the frame never makes the destination location.
    QVERIFY(!lexists(tree.path("dst")));
}

void TestCopyStage::noRegisterRaisesNothing()
{
    Tree tree;
    QVERIFY(tree.build({"src/a=1"}));
    Rig rig;
    // A host without a register: the stage still runs to its end, but it must raise nothing.
    rig.host.setWithRegister(false);
    auto wu = job(0, tree.item("src"), tree.item("dst"), 1);
    addItem(*wu, tree.item("src/a"), {"Out"}, "a");
    // Here the stage is given its unit, started and awaited directly, with a 30000 ms limit.
    rig.stage.AddWorkUnit(wu);
    QVERIFY(rig.stage.Run());
    QVERIFY(rig.stage.waitUntilFinished(30000));
    QCOMPARE(rig.host.eventCount(), 0);
    QVERIFY(!lexists(tree.path("dst")));
    // The item stays not done and nothing was copied: without a register the stage leaves the job
    // untouched.
    QVERIFY(!wu->QLWorkItems[0]->Done);
}

void TestCopyStage::eventsOfAWholeRun_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("lines");

    // Step 1 announces a total of 3 but reports progress only at 1 and 3. The second item, done
    // beforehand, gets no update here either.
    const QStringList step1{
        "CopyStart()", "Part1_BuildDestinationFolderItems_Started(Building Destination Folder Structure, 3)",
        "Part1_BuildDestinationFolderItems_ProgressUpdate(1, 3)",
        "Part1_BuildDestinationFolderItems_ProgressUpdate(3, 3)", "Part1_BuildDestinationFolderItems_Finished()"};
    // In step 3 the pre-done item 2 raises only ItemEnded(2). Items 1 and 3 each raise
    // ItemPlacing, ProgressUpdate and ItemEnded, in that order, and the run closes with Finished
    // and then CopyDone.
    const QStringList step3Tail{"Part3_MoveOrCopyTheFiles_ItemPlacing(1)",
                                "Part3_MoveOrCopyTheFiles_ProgressUpdate(1, 3)",
                                "Part3_MoveOrCopyTheFiles_ItemEnded(1)",
                                "Part3_MoveOrCopyTheFiles_ItemEnded(2)",
                                "Part3_MoveOrCopyTheFiles_ItemPlacing(3)",
                                "Part3_MoveOrCopyTheFiles_ProgressUpdate(3, 3)",
                                "Part3_MoveOrCopyTheFiles_ItemEnded(3)",
                                "Part3_MoveOrCopyTheFiles_Finished()",
                                "CopyDone(wu)"};
    // Type 0 names step 3 "Folder Splitting" and type 1 "Folder UnSplitting"; everything else in
    // the expected sequence is the same.
    QTest::newRow("split") << 0
                           << step1 + QStringList{"Part3_MoveOrCopyTheFiles_Started(Folder Splitting, 3)"} + step3Tail;
    QTest::newRow("unsplit") << 1
                             << step1 + QStringList{"Part3_MoveOrCopyTheFiles_Started(Folder UnSplitting, 3)"} +
                                    step3Tail;
}

void TestCopyStage::eventsOfAWholeRun()
{
    QFETCH(int, type);
    QFETCH(QStringList, lines);

    Tree tree;
    QVERIFY(tree.build({"src/a=A", "src/b=B", "src/sub/c=C"}));
    Rig rig;
    // The last argument 1 makes this a copy, so the sources stay in place.
    auto wu = job(type, tree.item("src"), tree.item("dst"), 1);
    addItem(*wu, tree.item("src/a"), {"Out 1"}, "a");
    auto done = addItem(*wu, tree.item("src/b"), {"Out 1"}, "b");
    done->Done = true; // an item done before the stage: passed over with no progress update, only its end
    // The third item lies two folders deep, so step 1 must make "Out 2/sub" before step 3 places
    // it.
    addItem(*wu, tree.item("src/sub/c"), {"Out 2", "sub"}, "c");

    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    // The duplicate step's own events belong to its tests; here only that it runs for unsplit jobs.
    QStringList seen;
    // Part2 lines are filtered out of the sequence and counted separately below.
    for (const QString& line : rig.host.lines())
        if (!line.startsWith(QLatin1String("Part2_")))
            seen.append(line);
    QCOMPARE(seen, lines);
    // The duplicate step runs exactly once for an unsplit job and never for a split one.
    QCOMPARE(rig.host.count("Part2_CheckForAndResolveDuplicates_Started"), type == 1 ? 1 : 0);
    QCOMPARE(rig.host.count("Part2_CheckForAndResolveDuplicates_Finished"), type == 1 ? 1 : 0);
    QCOMPARE(readFile(tree.path("dst/Out 1/a")), QByteArray("A"));
    QCOMPARE(readFile(tree.path("dst/Out 2/sub/c")), QByteArray("C"));
    // b was marked done before the stage ran, so it is never copied.
    QVERIFY(!lexists(tree.path("dst/Out 1/b")));
    // After placing, the item's DestinationFI points at the path where it landed.
    QCOMPARE(wu->QLWorkItems[2]->DestinationFI, tree.item("dst/Out 2/sub/c"));
    // A run with no failures writes nothing to the work unit's log.
    QVERIFY(wu->Log_Messages.isEmpty());
}

void TestCopyStage::cancelStopsAtOnce_data()
{
    // event is the event the host answers true to, which cancels the run. occurrence is which
    // raising of that event gets the answer.
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("copied");       // items at their destination afterwards
    QTest::addColumn<int>("done");         // items marked done
    QTest::addColumn<QString>("lastStep"); // the last step event raised before CopyFailed

    // A cancel anywhere in step 1, or at the start of step 3, leaves nothing copied and nothing
    // marked done.
    QTest::newRow("step 1 start") << "Part1_BuildDestinationFolderItems_Started" << 1 << 0 << 0
                                  << "Part1_BuildDestinationFolderItems_Started";
    QTest::newRow("step 1 second item") << "Part1_BuildDestinationFolderItems_ProgressUpdate" << 2 << 0 << 0
                                        << "Part1_BuildDestinationFolderItems_ProgressUpdate";
    QTest::newRow("step 1 finish") << "Part1_BuildDestinationFolderItems_Finished" << 1 << 0 << 0
                                   << "Part1_BuildDestinationFolderItems_Finished";
    QTest::newRow("step 3 start") << "Part3_MoveOrCopyTheFiles_Started" << 1 << 0 << 0
                                  << "Part3_MoveOrCopyTheFiles_Started";
    // A cancel answered at the Nth progress update of step 3 leaves exactly N items copied and
    // done. For example, occurrence 3 leaves a, b and c at the destination and d untouched.
    QTest::newRow("mid-copy, after the first item")
        << "Part3_MoveOrCopyTheFiles_ProgressUpdate" << 1 << 1 << 1 << "Part3_MoveOrCopyTheFiles_ProgressUpdate";
    QTest::newRow("mid-copy, after the third item")
        << "Part3_MoveOrCopyTheFiles_ProgressUpdate" << 3 << 3 << 3 << "Part3_MoveOrCopyTheFiles_ProgressUpdate";
    // A cancel answered at step 3's end comes after all four items, so all four arrived and are
    // done.
    QTest::newRow("step 3 finish") << "Part3_MoveOrCopyTheFiles_Finished" << 1 << 4 << 4
                                   << "Part3_MoveOrCopyTheFiles_Finished";
}

void TestCopyStage::cancelStopsAtOnce()
{
    QFETCH(QString, event);
    QFETCH(int, occurrence);
    QFETCH(int, copied);
    QFETCH(int, done);
    QFETCH(QString, lastStep);

    // Each row runs twice, once copying and once moving, each time with a fresh tree and rig.
    for (const QByteArray& mode : {QByteArray("copy"), QByteArray("move")}) {
        Tree tree;
        // Four files of 70000 bytes each, so an item can be checked by size wherever it ended up.
        QVERIFY(tree.build({"src/a#70000", "src/b#70000", "src/c#70000", "src/d#70000"}));
        Rig rig;
        // Only that one occurrence is answered true. Earlier raisings of the same event pass
        // without a cancel.
        rig.host.answerAt(event, occurrence, true);
        auto wu = job(0, tree.item("src"), tree.item("dst"), modeOf(mode));
        const QList<QByteArray> names{"a", "b", "c", "d"};
        for (const QByteArray& name : names)
            addItem(*wu, tree.item("src/" + name), {"Out"}, name);

        QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyFailed"));
        QCOMPARE(rig.owner.failedMessage(), QString("User cancelled."));
        QCOMPARE(wu->Log_Messages, QStringList{"Mr. Copy says: User cancelled."});
        const QStringList seen = rig.host.names();
        // The last event is CopyFailed, so the one before it is the step event the cancel was
        // answered at. No further step event followed the cancel.
        QCOMPARE(seen.value(seen.size() - 2), lastStep);
        int arrived = 0, marked = 0;
        for (int i = 0; i < names.size(); ++i) {
            const bool there = lexists(tree.path("dst/Out/" + names[i]));
            arrived += there ? 1 : 0;
            marked += wu->QLWorkItems[i]->Done ? 1 : 0;
            // Nothing is lost, and an item after the cancel is untouched in its source.
            QCOMPARE(readFile(there && mode == "move" ? tree.path("dst/Out/" + names[i]) : tree.path("src/" + names[i]))
                         .size(),
                     70000);
            // Items from index copied onward were never reached: they are absent at the
            // destination and carry no error.
            if (i >= copied) {
                QVERIFY(!there);
                QVERIFY(wu->QLWorkItems[i]->ErrorMessage.isEmpty());
            }
        }
        // The counts tie the row together: copied items arrived and the same number were marked
        // done.
        QCOMPARE(arrived, copied);
        QCOMPARE(marked, done);
    }
}

// A stop at a checkpoint inside the move of a package (the window closed, a new job): what has arrived takes the
// item's name, the rest stays in the source, and no temporary entry is left.
void TestCopyStage::stopMidMoveKeepsWhatArrivedUnderItsName_data()
{
    QTest::addColumn<int>("stopAt");           // the entry inside the package whose move stops the run (1-based)
    QTest::addColumn<QStringList>("expected"); // what stands in the destination folder afterwards
    // A stop before the first entry leaves no P.app at all. A stop before the second leaves P.app
    // holding only what arrived.
    QTest::newRow("before the first entry") << 1 << QStringList{};
    QTest::newRow("before the second entry") << 2 << QStringList{"P.app"};
}

void TestCopyStage::stopMidMoveKeepsWhatArrivedUnderItsName()
{
    QFETCH(int, stopAt);
    QFETCH(QStringList, expected);
    // Onto another volume a package goes entry by entry (within one volume it is renamed in one step).
    FsFixtures::TmpfsMount volume(4 * 1024 * 1024);
    if (!volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    // The hook below captures rig, which is declared after this guard and so is destroyed before
    // it. For that reason the hook is also cleared explicitly once the run ends.
    const SeamReset reset;
    Tree tree;
    QVERIFY(tree.build({"src/P.app/one=1", "src/P.app/two=2", "src/P.app/three=3"}));
    Rig rig;
    // Behaviour 2 moves, and the location lies on the tmpfs, so the package crosses volumes.
    auto wu = job(0, tree.item("src"), FolderItem::fromPathBytes(volume.path()), 2);
    addItem(*wu, tree.item("src/P.app"), {"Out"}, "P.app");
    // The stage stops itself as it comes to that entry.
    int seen = 0;
    // The hook sees each file-system operation with its path. Moves of entries inside P.app are
    // counted, and the stage is killed at the stopAt-th one. Returning 0 injects no fault.
    FolderItem::setFaultHook([&rig, &seen, stopAt](const char* operation, const QByteArray& path) {
        if (QByteArrayView(operation) == "move" && path.contains("P.app/") && ++seen == stopAt)
            rig.stage.Kill();
        return 0;
    });
    rig.stage.AddWorkUnit(wu);
    QVERIFY(rig.stage.Run());
    // Waited on directly with a 120000 ms limit, because the stop comes from inside the run.
    QVERIFY(rig.stage.waitUntilFinished(120000));
    FolderItem::setFaultHook(nullptr);

    QStringList out;
    // Collects the names standing in the destination's Out folder after the stop.
    for (const FolderItem::Entry& e : FolderItem::fromPathBytes(volume.path() + "/Out").listChildren())
        out.append(e.name());
    QCOMPARE(out, expected);
    int arrived = 0;
    for (const QByteArray& name : {QByteArray("one"), QByteArray("two"), QByteArray("three")}) {
        const bool there = lexists(volume.path() + "/Out/P.app/" + name);
        arrived += there ? 1 : 0;
        QVERIFY2(there != lexists(tree.path("src/P.app/" + name)), name.constData()); // in one place, never lost
    }
    // Entries before the stop arrived and the rest did not: stopAt 1 gives 0 and stopAt 2 gives 1.
    QCOMPARE(arrived, stopAt - 1);
}

// ---- Step 1: destination structure ----

void TestCopyStage::destinationStructure_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("itemError");  // of the one item ("" = copied)
    QTest::addColumn<bool>("locationAfter"); // the destination location exists afterwards
    QTest::addColumn<int>("step1Progress");  // progress events of step 1

    // "no items" and "all done" raise step 1's start and finish but make nothing and report no
    // progress. A missing location is made again, with one update.
    QTest::newRow("no items: nothing made") << "empty"
                                            << "CopyDone"
                                            << "" << false << 0;
    QTest::newRow("all done: location not looked at") << "all done"
                                                      << "CopyDone"
                                                      << "" << false << 0;
    QTest::newRow("location made again") << "location missing"
                                         << "CopyDone"
                                         << "" << true << 1;
    QTest::newRow("unsplit: folders already there are used") << "folders exist"
                                                             << "CopyDone"
                                                             << "" << true << 1;
    // A split job meeting an Out that already stands refuses it. The item fails with kNotAdopted,
    // and step 1 reports no progress.
    QTest::newRow("split: a folder already there is not taken over") << "numbered folder exists"
                                                                     << "CopyDone" << kNotAdopted << true << 0;
    // Without the location's parent the whole job fails, and the location stays absent.
    QTest::newRow("location cannot be made") << "location parent missing"
                                             << "CopyFailed"
                                             << "" << false << 0;
    QTest::newRow("location is a file") << "location is a file"
                                        << "CopyFailed"
                                        << "" << true << 0;
    // A file, or a link, in place of a needed folder fails only that item; the job still ends with
    // CopyDone.
    QTest::newRow("file in a folder's place") << "obstacle"
                                              << "CopyDone"
                                              << "Could not create Parent Folder(s)." << true << 0;
    QTest::newRow("link in a folder's place") << "link obstacle"
                                              << "CopyDone"
                                              << "Could not create Parent Folder(s)." << true << 0;
    QTest::newRow("planned path differs") << "mismatch"
                                          << "CopyDone"
                                          << "AbsolutePath does not match." << true << 0;
    QTest::newRow("name cannot be a path") << "bad name"
                                           << "CopyDone"
                                           << "Could not create Destination FolderItem." << true << 0;
}

void TestCopyStage::destinationStructure()
{
    QFETCH(QString, setup);
    QFETCH(QString, end);
    QFETCH(QString, itemError);
    QFETCH(bool, locationAfter);
    QFETCH(int, step1Progress);

    Tree tree;
    // "elsewhere/" is the folder the link obstacle points at. It is checked afterwards to be still
    // empty.
    QVERIFY(tree.build({"src/a=A", "elsewhere/"}));
    QByteArray location = "dst";
    // The location is put under a parent that does not exist, so the stage cannot make it.
    if (setup == "location parent missing")
        location = "missing/dst";
    // Both setups pre-make Out/deep and a file keep. Only the unsplit "folders exist" row may use
    // them.
    if (setup == "folders exist" || setup == "numbered folder exists")
        QVERIFY(tree.build({"dst/Out/deep/", "dst/Out/keep=K"}));
    if (setup == "location is a file")
        QVERIFY(tree.build({"dst=file"}));
    if (setup == "obstacle")
        QVERIFY(tree.build({"dst/Out=file"}));
    if (setup == "link obstacle")
        QVERIFY(tree.build({"dst/", "dst/Out->../elsewhere"}));
    if (setup == "mismatch" || setup == "bad name")
        QVERIFY(tree.build({"dst/"}));

    Rig rig;
    // "folders exist" is the only unsplit row; every other setup runs as a split job.
    auto wu = job(setup == "folders exist" ? 1 : 0, tree.item("src"), tree.item(location), 1);
    if (setup != "empty") {
        // The one item is planned to Out/deep/a under the location.
        auto item = addItem(*wu, tree.item("src/a"), {"Out", "deep"}, "a");
        if (setup == "all done")
            item->Done = true;
        if (setup == "mismatch")
            item->DestinationAbsolutePath = QString::fromUtf8(tree.path("dst/Other/deep/a"));
        if (setup == "bad name")
            item->DestinationName = "..";
    }

    QCOMPARE(run(rig.stage, rig.owner, wu), end);
    QCOMPARE(rig.host.count("Part1_BuildDestinationFolderItems_ProgressUpdate"), step1Progress);
    QCOMPARE(lexists(tree.path(location)), locationAfter);
    // When the location fails, the message reaches both the owner and the log, and step 3 never
    // starts.
    if (end == "CopyFailed") {
        QCOMPARE(rig.owner.failedMessage(), QString("Could not create Destination Location."));
        QCOMPARE(wu->Log_Messages, QStringList{"Mr. Copy says: Could not create Destination Location."});
        QCOMPARE(rig.host.count("Part3_MoveOrCopyTheFiles_Started"), 0);
        return;
    }
    // With no item handled, only step 1's start and finish are left to check.
    if (setup == "empty" || setup == "all done") {
        QCOMPARE(rig.host.count("Part1_BuildDestinationFolderItems_Started"), 1);
        QCOMPARE(rig.host.count("Part1_BuildDestinationFolderItems_Finished"), 1);
        return;
    }
    const auto item = wu->QLWorkItems[0];
    // The item is marked done even when it failed. Done means it was handled, and ErrorMessage
    // carries the outcome.
    QVERIFY(item->Done);
    QCOMPARE(item->ErrorMessage, itemError);
    if (itemError.isEmpty()) {
        QCOMPARE(readFile(tree.path("dst/Out/deep/a")), QByteArray("A"));
        if (setup == "folders exist")
            QCOMPARE(readFile(tree.path("dst/Out/keep")), QByteArray("K"));
    } else {
        // A failed item gets no DestinationFI and no step 3 progress.
        QVERIFY(item->DestinationFI.isNull());
        QCOMPARE(rig.host.count("Part3_MoveOrCopyTheFiles_ProgressUpdate"), 0);
        QVERIFY(listing(tree.path("elsewhere")).isEmpty()); // nothing went through the link
        // A folder that was not adopted keeps exactly what it held before.
        if (setup == "numbered folder exists")
            QCOMPARE(listing(tree.path("dst/Out")), (QStringList{"deep/", "keep=K"}));
    }
    // Every row copies (behaviour 1), so the source file is always left intact.
    QCOMPARE(readFile(tree.path("src/a")), QByteArray("A"));
}

// ---- Step 3: copy and move of every kind of item ----

void TestCopyStage::copiesAndMoves_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QList<QByteArray>>("tree"); // below src; the first entry is the item
    QTest::addColumn<QByteArray>("item");

    // The package holds a nested file, a link inside it and an empty folder, so each must arrive
    // as it was.
    const QList<QByteArray> package{"Tool.app/", "Tool.app/Contents/Info.plist=<plist/>",
                                    "Tool.app/Contents/MacOS/tool=binary", "Tool.app/Contents/Current->MacOS",
                                    "Tool.app/Contents/Empty/"};
    // Every kind of item runs in both modes.
    for (const QByteArray mode : {"copy", "move"}) {
        QTest::newRow((mode + ": file").constData())
            << mode << QList<QByteArray>{"doc.txt=hello"} << QByteArray("doc.txt");
        QTest::newRow((mode + ": empty file").constData()) << mode << QList<QByteArray>{"empty"} << QByteArray("empty");
        QTest::newRow((mode + ": large file").constData())
            << mode << QList<QByteArray>{"big#3000000"} << QByteArray("big");
        QTest::newRow((mode + ": package").constData()) << mode << package << QByteArray("Tool.app");
        QTest::newRow((mode + ": link to a file").constData())
            << mode << QList<QByteArray>{"link->doc.txt", "doc.txt=x"} << QByteArray("link");
        // An absolute link to a folder must arrive as a link and never be followed.
        QTest::newRow((mode + ": link to a folder").constData())
            << mode << QList<QByteArray>{"dlink->/usr"} << QByteArray("dlink");
        QTest::newRow((mode + ": broken link").constData())
            << mode << QList<QByteArray>{"broken->nowhere"} << QByteArray("broken");
        QTest::newRow((mode + ": pipe").constData()) << mode << QList<QByteArray>{"pipe|"} << QByteArray("pipe");
    }
}

void TestCopyStage::copiesAndMoves()
{
    QFETCH(QByteArray, mode);
    QFETCH(QList<QByteArray>, tree);
    QFETCH(QByteArray, item);

    Tree t;
    QList<QByteArray> lines;
    // Every row's lines are given relative to src, so the prefix is added here.
    for (const QByteArray& line : tree)
        lines.append("src/" + line);
    QVERIFY(t.build(lines));
    // A mode and a time of their own, to be kept.
    const QByteArray source = t.path("src/" + item);
    ::lchown(source.constData(), 1234, 2345);
    const mode_t kind = lstatOf(source).st_mode;
    // Links are skipped because chmod follows a link to its target.
    if (!S_ISLNK(kind))
        ::chmod(source.constData(), S_ISDIR(kind) ? 0750 : 0640);
    const struct timespec times[2] = {{1000000000, 0}, {1100000000, 500}};
    ::utimensat(AT_FDCWD, source.constData(), times, AT_SYMLINK_NOFOLLOW);
    const struct stat before = lstatOf(source);
    const QByteArray targetBefore = linkTarget(source);
    // A folder's content (never listed through a link).
    const QStringList content = S_ISDIR(before.st_mode) ? listing(t.path("src"), item) : QStringList();
    // A snapshot of the whole source, so a copy can be shown to have changed nothing in it.
    const QStringList wholeBefore = listing(t.path("src"));

    Rig rig;
    auto wu = job(0, t.item("src"), t.item("dst"), modeOf(mode));
    // The destination folder's name contains blanks.
    auto entry = addItem(*wu, t.item("src/" + item), {"Out 1 of 1"}, item);
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QCOMPARE(errorOf(entry), QString());
    QVERIFY(entry->Done);

    const QByteArray arrived = t.path("dst/Out 1 of 1/" + item);
    // The arrived entry is compared with the source as it was: type and mode bits, size, mtime to
    // the second, and owner.
    const struct stat after = lstatOf(arrived);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_uid, before.st_uid);
    // A link must keep its target text. A regular file must arrive with all its bytes.
    if (S_ISLNK(before.st_mode))
        QCOMPARE(linkTarget(arrived), targetBefore);
    else if (S_ISREG(before.st_mode))
        QCOMPARE(readFile(arrived).size(), qsizetype(before.st_size));
    if (S_ISDIR(before.st_mode))
        QCOMPARE(listing(t.path("dst/Out 1 of 1"), item), content);
    // A copy leaves src exactly as it was. A move must remove the entry itself, which lexists
    // checks without following links.
    if (mode == "copy") {
        QCOMPARE(listing(t.path("src")), wholeBefore);
    } else {
        QVERIFY(!lexists(source));
    }
}

// ---- Moves the rename refuses ----

// Two mounts of one volume: one device number, yet a rename between them is refused (EXDEV). Every item is moved
// all the same, files and folders with all they hold, and reported moved.
void TestCopyStage::moveAcrossTwoMountsOfOneVolume_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("split") << 0;
    QTest::newRow("unsplit") << 1;
}

void TestCopyStage::moveAcrossTwoMountsOfOneVolume()
{
    QFETCH(int, type);
    // One 4 MiB tmpfs is the single volume; a bind mount of its "in" folder becomes the second
    // mount.
    FsFixtures::TmpfsMount volume(4 * 1024 * 1024);
    if (!volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    QVERIFY(FsFixtures::build(volume.path(), {"src/a.txt=hello", "src/big#300000", "src/folder/x=1",
                                              "src/folder/sub/y=2", "src/folder/ln->x", "src/link->a.txt", "in/"}));
    // bindMount returns the mounted path, or an empty array where binding is refused.
    const QByteArray bind = volume.bindMount("in");
    if (bind.isEmpty())
        QSKIP("mount --bind is not allowed here (needs root and mount rights)");
    const QByteArray source = volume.path() + "/src";
    const QStringList before = listing(source);

    Rig rig;
    // The source lies on the volume and the location is its bind mount. Behaviour 2 moves.
    auto wu = job(type, FolderItem::fromPathBytes(source), FolderItem::fromPathBytes(bind), 2);
    // Split items go into Out, while unsplit items go straight into the location.
    const QList<QByteArray> folder = type == 0 ? QList<QByteArray>{"Out"} : QList<QByteArray>{};
    QList<std::shared_ptr<QLWorkItemClass>> items;
    for (const QByteArray name : {"a.txt", "big", "folder", "link"})
        items.append(addItem(*wu, FolderItem::fromPathBytes(source + '/' + name), folder, name));
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    for (const auto& item : std::as_const(items))
        QVERIFY2(item->Done && item->ErrorMessage.isEmpty(), qPrintable(item->ErrorMessage));
    // The destination must hold exactly what the source held, and the source must end empty.
    QCOMPARE(listing(type == 0 ? bind + "/Out" : bind), before);
    QCOMPARE(listing(source), QStringList{});
}

// Entries put into a folder while it is moved entry by entry (another volume, or another mount of the same one)
// were never copied: they stay in the source, and the item fails naming them.
void TestCopyStage::entriesAddedDuringAMoveStay_data()
{
    QTest::addColumn<bool>("sameVolume");
    QTest::newRow("another volume") << false;
    QTest::newRow("another mount of the volume") << true;
}

void TestCopyStage::entriesAddedDuringAMoveStay()
{
    QFETCH(bool, sameVolume);
    FsFixtures::TmpfsMount volume(4 * 1024 * 1024);
    if (!volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    Tree t;
    // For the same-volume case everything lies on the tmpfs and the location is its bind mount.
    // Otherwise the source is in the test tree and the location is the tmpfs.
    const QByteArray top = sameVolume ? volume.path() : t.root;
    QVERIFY(FsFixtures::build(top, {"src/folder/x=1", "src/folder/sub/y=2", "in/"}));
    const QByteArray location = sameVolume ? volume.bindMount("in") : volume.path();
    if (location.isEmpty())
        QSKIP("mount --bind is not allowed here (needs root and mount rights)");
    // Declared after top and the mounts, so the hook that captures them is cleared first.
    SeamReset reset;
    // When the move reaches folder/x, a new file is written into the source folder after its
    // listing was already taken.
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        if (QByteArray(operation) == "move" && path == top + "/src/folder/x")
            FsFixtures::writeFile(top + "/src/folder/new", QByteArray("late"));
        return 0;
    });

    Rig rig;
    auto wu = job(0, FolderItem::fromPathBytes(top + "/src"), FolderItem::fromPathBytes(location), 2);
    auto item = addItem(*wu, FolderItem::fromPathBytes(top + "/src/folder"), {"Out"}, "folder");
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    // The item fails and the error names the entry that was added.
    QCOMPARE(errorOf(item), QString("Entries added while it was moved stayed in the Source: new"));
    // The added file stays in the source folder. The destination holds every original entry and
    // nothing more.
    QCOMPARE(listing(top + "/src"), (QStringList{"folder/", "folder/new=late"}));
    QCOMPARE(listing(location + "/Out"), (QStringList{"folder/", "folder/sub/", "folder/sub/y=2", "folder/x=1"}));
}

// A package moved to another volume entry by entry, all of which arrives, but whose emptied source folders cannot
// leave the source (as mv cannot remove them): a volume mounted in it or at it, a bind mount of one of its folders at
// another (met after or before the folder itself), a folder in an immutable one. The item fails, and its text says
// that everything arrived, and where, and names each folder that stayed with why; what did not arrive (an entry added
// meanwhile) outweighs that.
void TestCopyStage::emptiedFoldersThatCannotLeave_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<QStringList>("sourceAfter"); // below src/; "1" and "2": a package's two folders, as listed
    QTest::addColumn<QStringList>("arrived");     // below Out/
    QTest::addColumn<QStringList>("stayed");      // the folders named, "{S}" for src/x.app; none: the reason given

    // Every row expects the same arrival: the package with its numbered folder "1" holding g.
    const QStringList whole{"x.app/", "x.app/1/", "x.app/1/g=below"};
    // The second folder is removed and a tmpfs is mounted on the first. The emptied mount point
    // cannot leave.
    QTest::newRow("a volume mounted in it") << QByteArray("mounted in") << QStringList{"x.app/", "x.app/1/"} << whole
                                            << QStringList{"\"{S}/1\" (a mount point)"};
    // The package itself is a mount point, so it stays even after everything in it moved.
    QTest::newRow("the package a volume's mount point")
        << QByteArray("mounted at") << QStringList{"x.app/"} << whole << QStringList{"\"{S}\" (a mount point)"};
    // The second folder is a bind of the first. It is met after the first has already been
    // emptied.
    QTest::newRow("a bind mount met after the folder it shows")
        << QByteArray("bind after") << QStringList{"x.app/", "x.app/2/"} << whole
        << QStringList{"\"{S}/2\" (a mount point)"};
    // The first folder is a bind of the second, so both stay. The second is named as the same
    // folder as the mount point.
    QTest::newRow("a bind mount met before the folder it shows")
        << QByteArray("bind before") << QStringList{"x.app/", "x.app/1/", "x.app/2/"} << whole
        << QStringList{"\"{S}/1\" (a mount point)", "\"{S}/2\" (the same folder as the mount point \"{S}/1\")"};
    QTest::newRow("a folder in an immutable one") << QByteArray("immutable") << QStringList{"x.app/", "x.app/1/"}
                                                  << whole << QStringList{"\"{S}/1\" (no permission to remove it)"};
    // When an entry was added meanwhile, that message outweighs the folders that stayed, so no
    // folder is named.
    QTest::newRow("a volume mounted in it, and an entry added meanwhile")
        << QByteArray("mounted in, added") << QStringList{"x.app/", "x.app/1/", "x.app/new=late"} << whole
        << QStringList();
}

void TestCopyStage::emptiedFoldersThatCannotLeave()
{
    QFETCH(QByteArray, how);
    QFETCH(QStringList, sourceAfter);
    QFETCH(QStringList, arrived);
    QFETCH(QStringList, stayed);

    // Two 1 MiB volumes, so the package moves entry by entry rather than by one rename.
    FsFixtures::TmpfsMount sourceVolume(1024 * 1024), destinationVolume(1024 * 1024);
    if (!sourceVolume.ok() || !destinationVolume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    const QByteArray src = sourceVolume.path() + "/src";
    const QByteArray package = src + "/x.app";
    // The folders a and b are made only so that the volume's own listing order can be read back
    // below.
    QVERIFY(FsFixtures::build(sourceVolume.path(), {"src/x.app/a/", "src/x.app/b/"}));
    // The package's two folders as the volume lists them: "1" is the one the move goes into first.
    QList<QByteArray> listed;
    if (DIR* dir = ::opendir(package.constData())) {
        while (const dirent* e = ::readdir(dir))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                listed.append(e->d_name);
        ::closedir(dir);
    }
    QCOMPARE(listed.size(), 2);
    const QByteArray first = package + '/' + listed[0], second = package + '/' + listed[1];

    // Mounts of the test's own, undone before the volumes go.
    struct Mounts {
        QList<QByteArray> at;
        QByteArray immutable;
        ~Mounts()
        {
            // The immutable flag is cleared first, since an immutable folder's entries cannot be
            // removed when the volume is cleaned up.
            if (!immutable.isEmpty())
                FsFixtures::setImmutable(immutable, false);
            // Mounts come off in reverse order, so one made on top of another goes first.
            // MNT_DETACH detaches even a busy mount.
            for (qsizetype i = at.size() - 1; i >= 0; --i)
                ::umount2(at[i].constData(), MNT_DETACH);
        }
    } mounts;
    // With an empty bindOf a fresh 64 KiB tmpfs is mounted. Otherwise bindOf is bind-mounted at
    // path. Only mounts that succeeded are recorded for undoing.
    const auto mountAt = [&](const QByteArray& path, const QByteArray& bindOf) {
        const bool mounted = bindOf.isEmpty()
                                 ? ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=65536") == 0
                                 : ::mount(bindOf.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted)
            mounts.at.append(path);
        return mounted;
    };
    QByteArray filled = first; // where the file below goes
    bool ready = true;
    if (how.startsWith("mounted in")) {
        // The package is left with one folder, which becomes a volume's mount point.
        ready = ::rmdir(second.constData()) == 0 && mountAt(first, {});
    } else if (how == "mounted at") {
        // Both folders are removed, the package becomes a mount point, and the first folder is
        // remade inside the new volume.
        ready = ::rmdir(first.constData()) == 0 && ::rmdir(second.constData()) == 0 && mountAt(package, {}) &&
                ::mkdir(first.constData(), 0755) == 0;
    } else if (how == "bind after") {
        // The first folder is bound at the second's place, so both show the same content.
        ready = mountAt(second, first);
    } else if (how == "bind before") {
        // The second folder is bound at the first. g goes into the second, the real folder behind
        // both.
        ready = mountAt(first, second);
        filled = second;
    } else if (how == "immutable") {
        // The package keeps one folder. The flag set below keeps that folder from being removed.
        ready = ::rmdir(second.constData()) == 0;
    }
    // Any refused rmdir or mount skips the row rather than failing it.
    if (!ready)
        QSKIP("mounting is not allowed here (needs root and mount rights)");
    QVERIFY(FsFixtures::writeFile(filled + "/g", "below"));
    // The flag is set only after g is written, because afterwards the package's entries can no
    // longer change.
    if (how == "immutable") {
        if (!FsFixtures::setImmutable(package, true))
            QSKIP("the immutable flag (chattr +i) cannot be set here");
        mounts.immutable = package;
    }
    // Declared after mounts, so the hook is cleared before the mounts are undone.
    SeamReset reset;
    if (how.endsWith("added"))
        FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
            if (QByteArray(operation) == "move" && path == first + "/g")
                FsFixtures::writeFile(package + "/new", QByteArray("late"));
            return 0;
        });

    Rig rig;
    auto wu = job(0, FolderItem::fromPathBytes(src), FolderItem::fromPathBytes(destinationVolume.path()), 2);
    auto item = addItem(*wu, FolderItem::fromPathBytes(package), {"Out"}, "x.app");
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY(item->Done);
    // Named in the order of their paths.
    stayed.replaceInStrings(QStringLiteral("{S}/1"), QString::fromUtf8(first));
    stayed.replaceInStrings(QStringLiteral("{S}/2"), QString::fromUtf8(second));
    stayed.replaceInStrings(QStringLiteral("{S}"), QString::fromUtf8(package));
    // Sorted after substitution, because the real paths decide the order.
    stayed.sort();
    // With no folders named, the added-entry message is expected. Otherwise the text names where
    // everything arrived and each folder that stayed.
    const QString expected =
        stayed.isEmpty()
            ? QString("Entries added while it was moved stayed in the Source: new")
            : QString("Everything of it arrived at \"%1\", but emptied folders of it stayed in the Source, with the "
                      "folders of it that hold them: %2.")
                  .arg(QString::fromUtf8(destinationVolume.path() + "/Out/x.app"), stayed.join(QStringLiteral(", ")));
    QCOMPARE(errorOf(item), expected);
    // Turns "/1/" and "/2/" into the names the volume listed, then sorts the result.
    const auto numbered = [&](QStringList lines) {
        lines.replaceInStrings(QStringLiteral("/1/"), QStringLiteral("/") + QString::fromUtf8(listed[0]) + '/');
        lines.replaceInStrings(QStringLiteral("/2/"), QStringLiteral("/") + QString::fromUtf8(listed[1]) + '/');
        lines.sort();
        return lines;
    };
    QCOMPARE(listing(src), numbered(sourceAfter));
    QCOMPARE(listing(destinationVolume.path() + "/Out"), numbered(arrived));
}

// ---- Hostile names ----

void TestCopyStage::hostileNames_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("folder"); // the destination folder's name

    // Each name is something a shell would read as quoting, a separator, a command, a pattern, a
    // variable, a redirection or an option, or a name with control characters or bytes that are
    // not UTF-8.
    const QList<QPair<const char*, QByteArray>> names{
        {"blank", "two words .txt"},
        {"single quote", "it's"},
        {"double quote", "say \"hi\""},
        {"command substitution", "$(touch pwned1)"},
        {"backtick", "`touch pwned2`"},
        {"semicolon", "a; touch pwned3"},
        {"ampersand", "a & touch pwned4 &"},
        {"pipe", "a | touch pwned5"},
        {"star", "*"},
        {"newline", "line\nbreak"},
        {"carriage return", "Icon\r"},
        {"leading dash", "-rf"},
        {"option lookalike", "--help"},
        {"not UTF-8", "caf\xe9 \xff\xfe"},
        {"dollar variable", "$HOME"},
        {"redirect", "> pwned6"},
    };
    // Each name runs in both modes under a plain folder. One last row also gives the folder a
    // hostile name.
    for (const QByteArray mode : {"copy", "move"}) {
        for (const auto& [label, name] : names)
            QTest::newRow((mode + ": " + label).constData()) << mode << name << QByteArray("Out 1 of 1");
        QTest::newRow((mode + ": hostile folder too").constData())
            << mode << QByteArray("$(touch pwned7); x") << QByteArray("-x `touch pwned8` \xe9");
    }
}

void TestCopyStage::hostileNames()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, folder);

    Tree t;
    QVERIFY(t.build({"src/", "dst/", "cwd/"}));
    // The content carries the name, so the arrival can be checked byte for byte.
    const QByteArray source = t.path("src/" + name);
    QVERIFY(FsFixtures::writeFile(source, QByteArray("content of ") + name));
    // A package with the same name inside, so a folder goes the same way.
    const QByteArray package = t.path("src/" + name + ".app");
    QVERIFY(::mkdir(package.constData(), 0755) == 0);
    QVERIFY(FsFixtures::writeFile(package + "/" + name, "inner"));

    // The command must carry the name: a fallback through the file system would hide a mangled argument.
    SeamReset reset;
    // Counted atomically, because the hook is called from within the stage's run rather than from
    // this function.
    QAtomicInt fallbacks;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        // Only file-system copy and move attempts on the source file itself are counted.
        if (path == source && (qstrcmp(operation, "copy") == 0 || qstrcmp(operation, "move") == 0))
            fallbacks.fetchAndAddOrdered(1);
        return 0;
    });
    // The working folder is moved to an empty one, so a stray file made relative to it would show.
    // It is restored right after the run.
    const QString oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromUtf8(t.path("cwd"))));
    Rig rig;
    auto wu = job(0, t.item("src"), t.item("dst"), modeOf(mode));
    auto file = addItem(*wu, FolderItem::fromPathBytes(source), {folder}, name);
    auto bundle = addItem(*wu, FolderItem::fromPathBytes(package), {folder}, name + ".app");
    const QString end = run(rig.stage, rig.owner, wu);
    QDir::setCurrent(oldCwd);

    QCOMPARE(end, QString("CopyDone"));
    QCOMPARE(errorOf(file), QString());
    QCOMPARE(errorOf(bundle), QString());
    // A move is never handed to a command: its one attempt is the file system's.
    QCOMPARE(fallbacks.loadRelaxed(), mode == "move" ? 1 : 0);
    const QByteArray arrived = t.path("dst/" + folder + "/" + name);
    QCOMPARE(readFile(arrived), QByteArray("content of ") + name);
    QCOMPARE(readFile(arrived + ".app/" + name), QByteArray("inner"));
    // Exactly these two entries, byte for byte: nothing else was made anywhere.
    QCOMPARE(FolderItem::fromPathBytes(t.path("dst/" + folder)).count(), 2);
    QCOMPARE(FolderItem::fromPathBytes(t.path("dst")).count(), 1);
    QCOMPARE(FolderItem::fromPathBytes(t.path("cwd")).count(), 0);
    QCOMPARE(FolderItem::fromPathBytes(t.path("src")).count(), mode == "move" ? 0 : 2);
    // Every marker a shell would have made is also checked under /tmp.
    for (int i = 1; i <= 8; ++i)
        QVERIFY(!lexists(QByteArray("/tmp/pwned") + QByteArray::number(i)));
}

// ---- Guards: nothing of the job is ever removed ----

void TestCopyStage::existingDestinationHoldingTheSource_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("type");

    // A split never takes over a folder it did not make; an unsplit uses it, and the Replace answered for the
    // duplicate is refused by the guard.
    for (const int type : {0, 1}) {
        for (const QByteArray mode : {"copy", "move"}) {
            // Each row's name states the job type and the mode.
            const QByteArray prefix = (type == 0 ? "split, " : "unsplit, ") + mode;
            QTest::newRow((prefix + ": destination folder holds the source folder").constData())
                << mode << "holds" << type;
            QTest::newRow((prefix + ": destination is the source item by another path").constData())
                << mode << "same file" << type;
            QTest::newRow((prefix + ": destination is the source folder itself").constData())
                << mode << "is the folder" << type;
        }
    }
}

void TestCopyStage::existingDestinationHoldingTheSource()
{
    QFETCH(QByteArray, mode);
    QFETCH(QString, shape);
    QFETCH(int, type);

    Tree t;
    std::shared_ptr<QLWorkUnitClass> wu;
    std::shared_ptr<QLWorkItemClass> item;
    QByteArray kept; // a file of the source that must survive
    if (shape == "holds") {
        // The item "x" goes to L/Out/x, where a folder stands that holds the source folder.
        QVERIFY(t.build({"L/Out/x/S/x=precious", "L/Out/x/S/more=also"}));
        // The source folder is L/Out/x/S, and the item is planned to L/Out/x, a folder that holds
        // the source. Taking that folder over would reach the source.
        wu = job(0, t.item("L/Out/x/S"), t.item("L"), modeOf(mode));
        item = addItem(*wu, t.item("L/Out/x/S/x"), {"Out"}, "x");
        kept = t.path("L/Out/x/S/x");
    } else if (shape == "same file") {
        // The location is a link into the source's parent: L/Out/f and real/Out/f are one file.
        QVERIFY(t.build({"real/Out/f=precious", "L->real"}));
        // L is a link to real, so the planned L/Out/f is the source file itself.
        wu = job(0, t.item("real/Out"), t.item("L"), modeOf(mode));
        item = addItem(*wu, t.item("real/Out/f"), {"Out"}, "f");
        kept = t.path("real/Out/f");
    } else {
        // The item is planned onto the source folder's own path.
        QVERIFY(t.build({"L/Out/S/f=precious"}));
        wu = job(0, t.item("L/Out/S"), t.item("L"), modeOf(mode));
        // Naming the item S under Out plans it onto L/Out/S, the source folder.
        item = addItem(*wu, t.item("L/Out/S/f"), {"Out"}, "S");
        kept = t.path("L/Out/S/f");
    }
    Rig rig;
    // For an unsplit row a second job is made with the same folders and behaviour. The host
    // answers 3 to the duplicate question, the item is added again to that job, and that job is
    // run.
    if (type == 1) {
        auto unsplit = job(1, wu->sSourceFolder, wu->DestinationFolder, wu->CopyBehave);
        unsplit->uDuplicateBehave = 1;
        rig.host.answer("Part2_CheckForAndResolveDuplicates_DuplicateFound", 3);
        item = addItem(*unsplit, item->SourceFI, {"Out"}, bytesOf(item->DestinationName));
        wu = unsplit;
    }
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY(item->Done);
    // A split job refuses the folder, while an unsplit job refuses the overwrite. Either way the
    // source file keeps its content and nothing is placed.
    QCOMPARE(item->ErrorMessage, type == 0 ? kNotAdopted : QString("Could not overwrite the Destination File."));
    QCOMPARE(readFile(kept), QByteArray("precious"));
    QCOMPARE(rig.host.count("Part3_MoveOrCopyTheFiles_ProgressUpdate"), 0);
}

void TestCopyStage::sameDestinationTwice_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("type");
    for (const QByteArray mode : {"copy", "move"}) {
        QTest::newRow((mode + ": unsplit, two sources").constData()) << mode << 1;
        QTest::newRow((mode + ": split, one plan twice").constData()) << mode << 0;
    }
}

void TestCopyStage::sameDestinationTwice()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, type);

    Tree t;
    // Same-named files and packages come from two sources. Their contents show which one was
    // placed; S2's package is added before S1's.
    QVERIFY(t.build(
        {"S1/same=first", "S2/same=second", "S2/pkg.app/in=first package", "S1/pkg.app/in=second package", "D/"}));
    auto wu = job(type, t.item("S1"), t.item("D"), modeOf(mode));
    // Both folders are the job's sources, as an unsplit job gathers them.
    wu->uSourceFolder = {t.item("S1"), t.item("S2")};
    const QList<QByteArray> folder = type == 0 ? QList<QByteArray>{"Out"} : QList<QByteArray>{};
    auto a = addItem(*wu, t.item("S1/same"), folder, "same");
    auto b = addItem(*wu, t.item("S2/same"), folder, "same");
    auto c = addItem(*wu, t.item("S2/pkg.app"), folder, "pkg.app");
    auto d = addItem(*wu, t.item("S1/pkg.app"), folder, "pkg.app");
    wu->uDuplicateBehave = 4; // unsplit: skip duplicates; a split job has none to resolve
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    // Split items land in D/Out and unsplit items in D.
    const QByteArray at = type == 0 ? "D/Out/" : "D/";
    QCOMPARE(errorOf(a), QString());
    QCOMPARE(errorOf(c), QString());
    // The second of each pair is handled but not placed.
    for (const auto& second : {b, d}) {
        QVERIFY(second->Done);
        // Split: step 3 refuses to remove what the job placed itself, and says so; unsplit: never placed at all.
        if (type == 0)
            QCOMPARE(errorOf(second), QString("Another item of this job already has this name."));
    }
    QCOMPARE(readFile(t.path(at + "same")), QByteArray("first"));
    QCOMPARE(readFile(t.path(at + "pkg.app/in")), QByteArray("first package"));
    // The second of each stays in its source, whatever the mode.
    QCOMPARE(readFile(t.path("S2/same")), QByteArray("second"));
    QCOMPARE(readFile(t.path("S1/pkg.app/in")), QByteArray("second package"));
    // Only the first "same" may leave its source, and only when moving.
    QCOMPARE(lexists(t.path("S1/same")), mode == "copy");
}

void TestCopyStage::existingDestinations_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("existing"); // what stands at the destination before the job
    QTest::addColumn<QString>("itemError");
    QTest::addColumn<QByteArray>("afterwards"); // content of D/.../f afterwards

    // Split: a numbered folder already there was not made by this job and is never taken over.
    QTest::newRow("split: a folder already there keeps its file")
        << 0 << QByteArray("old=x") << kNotAdopted << QByteArray("x");
    QTest::newRow("split: a folder already there keeps its folder")
        << 0 << QByteArray("old/") << kNotAdopted << QByteArray();
    // Unsplit: the existing file is the user's; with "Skip" it is never removed.
    QTest::newRow("unsplit: the user's file stays") << 1 << QByteArray("old=x") << "*" << QByteArray("x");
}

void TestCopyStage::existingDestinations()
{
    QFETCH(int, type);
    QFETCH(QByteArray, existing);
    QFETCH(QString, itemError);
    QFETCH(QByteArray, afterwards);

    Tree t;
    QVERIFY(t.build({"S/f=new"}));
    const QByteArray where = type == 0 ? "D/Out/" : "D/";
    // What already stands is either a folder holding inside=x or a file holding x.
    if (existing.endsWith('/'))
        QVERIFY(t.build({where + "f/inside=x"}));
    else
        QVERIFY(t.build({where + "f=x"}));
    // Behaviour 2 moves, so whether the source left is checked at the end.
    auto wu = job(type, t.item("S"), t.item("D"), 2);
    // Behaviour 4 skips duplicates in the unsplit row.
    wu->uDuplicateBehave = 4;
    auto item = addItem(*wu, t.item("S/f"), type == 0 ? QList<QByteArray>{"Out"} : QList<QByteArray>{}, "f");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY(item->Done);
    if (itemError != "*") // "*": skipped or refused, as the duplicate step decides
        QCOMPARE(errorOf(item), itemError);
    // For the folder row, reading f as a file is expected to give an empty array.
    QCOMPARE(readFile(t.path(where + "f")), afterwards);
    if (existing.endsWith('/'))
        QCOMPARE(readFile(t.path(where + "f/inside")), QByteArray("x"));
    // The source counts as moved only if the new content arrived. Every row here keeps the old
    // content, so the source stays.
    const bool moved = afterwards == "new";
    QCOMPARE(lexists(t.path("S/f")), !moved); // moved only when it went
}

void TestCopyStage::moveCopiesWhatLiesOutsideTheSource()
{
    Tree t;
    QVERIFY(t.build({"outside/t=target", "outside/dir/u=inside a linked folder", "S/n=normal", "S/l->../outside/t",
                     "S/dl->../outside/dir", "S/kept->../outside/t"}));
    // A move job on S with items both inside and outside it.
    auto wu = job(0, t.item("S"), t.item("D"), 2);
    // As the list builder gives them: a resolved file link by its target, a linked folder's entries by their
    // real path, an alias file as the link itself.
    auto resolved = addItem(*wu, t.item("outside/t"), {"Out"}, "t");
    auto inLinkedFolder = addItem(*wu, t.item("outside/dir/u"), {"Out", "dir"}, "u");
    auto normal = addItem(*wu, t.item("S/n"), {"Out"}, "n");
    auto alias = addItem(*wu, t.item("S/kept"), {"Out"}, "kept");
    // A path through a link of the source that the walk never entered: nothing is taken through it.
    auto viaLinkPath = addItem(*wu, t.item("S/dl/u"), {"Out", "dl"}, "u");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    // The resolved, linked-folder, normal and alias items all succeed.
    for (const auto& item : {resolved, inLinkedFolder, normal, alias})
        QCOMPARE(errorOf(item), QString());
    // An item reached through a link of the source is refused.
    QCOMPARE(errorOf(viaLinkPath), QString("Moving failed. Error: ") + kFolderChanged);
    QCOMPARE(readFile(t.path("D/Out/t")), QByteArray("target"));
    QCOMPARE(readFile(t.path("D/Out/dir/u")), QByteArray("inside a linked folder"));
    // Nothing was placed under the link path.
    QVERIFY(!lexists(t.path("D/Out/dl/u")));
    // Items lying outside S are copied, not moved: their originals stay.
    QCOMPARE(readFile(t.path("outside/t")), QByteArray("target"));
    QCOMPARE(readFile(t.path("outside/dir/u")), QByteArray("inside a linked folder"));
    QVERIFY(!lexists(t.path("S/n")));
    QVERIFY(!lexists(t.path("S/kept"))); // the alias file itself lies in the source: it moves
    // The alias arrives as a link with the same target text.
    QCOMPARE(linkTarget(t.path("D/Out/kept")), QByteArray("../outside/t"));
}

// ---- Failures of the destination volume ----

void TestCopyStage::failingVolume_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");

    // Unsplit: the folder is there and used; split: the job's own folder cannot be made.
    QTest::newRow("copy a file") << QByteArray("copy") << QByteArray("f") << 1
                                 << "Copying failed. Error: 102 - Access denied.";
    QTest::newRow("copy a package") << QByteArray("copy") << QByteArray("p.app") << 1
                                    << "Copying failed. Error: 102 - Access denied.";
    QTest::newRow("move a file") << QByteArray("move") << QByteArray("f") << 1
                                 << "Moving failed. Error: 102 - Access denied.";
    QTest::newRow("move a package") << QByteArray("move") << QByteArray("p.app") << 1
                                    << "Moving failed. Error: 102 - Access denied.";
    QTest::newRow("split, move a file") << QByteArray("move") << QByteArray("f") << 0
                                        << "Could not create Parent Folder(s). Error: 102 - Access denied.";
}

void TestCopyStage::failingVolume()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, item);
    QFETCH(int, type);
    QFETCH(QString, message);

    // A 1 MiB tmpfs that is made read-only below.
    FsFixtures::TmpfsMount volume(1024 * 1024);
    if (!volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    // The unsplit rows pre-make Out so the folder exists before the volume turns read-only.
    if (type == 1)
        QVERIFY(FsFixtures::build(volume.path(), {"Out/"}));
    QVERIFY(volume.makeReadOnly());
    Tree t;
    QVERIFY(t.build({"S/f=data", "S/p.app/a=1", "S/p.app/b/c=2"}));
    const QStringList before = listing(t.path("S"));
    auto wu = job(type, t.item("S"), FolderItem::fromPathBytes(volume.path()), modeOf(mode));
    auto entry = addItem(*wu, t.item("S/" + item), {"Out"}, item);
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY(entry->Done);
    QCOMPARE(entry->ErrorMessage, message);
    // The source is untouched even when moving.
    QCOMPARE(listing(t.path("S")), before);
    // The progress count equals the type. Unsplit reaches placing and reports 1 update; split
    // fails at the folder and reports 0.
    QCOMPARE(rig.host.count("Part3_MoveOrCopyTheFiles_ProgressUpdate"), type);
}

void TestCopyStage::fullDisk_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("copy") << QByteArray("copy");
    QTest::newRow("move") << QByteArray("move");
}

void TestCopyStage::fullDisk()
{
    QFETCH(QByteArray, mode);

    // Roughly 1048576 bytes. a and b take 800000, leaving about 248000. c (400000) cannot fit, nor
    // can the whole package (300000). One entry of 150000 fits in a move, then d (60000) fits in
    // what is left.
    FsFixtures::TmpfsMount volume(1024 * 1024);
    if (!volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    Tree t;
    // a and b fill most of the volume; c does not fit after them (a package neither); d still does.
    QVERIFY(t.build({"S/a#400000", "S/b#400000", "S/c#400000", "S/p.app/x#150000", "S/p.app/y#150000", "S/d#60000"}));
    auto wu = job(0, t.item("S"), FolderItem::fromPathBytes(volume.path()), modeOf(mode));
    const QList<QByteArray> names{"a", "b", "c", "p.app", "d"};
    for (const QByteArray& name : names)
        addItem(*wu, t.item("S/" + name), {"Out"}, name);
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    // Exact expected wording, with the mode's verb.
    const QString noSpace = QString(mode == "move" ? "Moving" : "Copying") +
                            " failed. Error: -1429 - Not enough free space on the Destination Volume.";
    // A package moved in part says how much of it stayed behind.
    const QString partly = mode == "move" ? noSpace + " 1 of its entries stayed in the Source." : noSpace;
    // The expected errors in item order a, b, c, p.app, d.
    const QStringList expected{"", "", noSpace, partly, ""};
    QStringList errors;
    for (const auto& item : wu->QLWorkItems)
        errors.append(item->ErrorMessage);
    QCOMPARE(errors, expected);
    const QByteArray out = volume.path() + "/Out/";
    QCOMPARE(readFile(out + "a").size(), 400000);
    QCOMPARE(readFile(out + "d").size(), 60000);
    // A failed copy leaves no partial file behind.
    QVERIFY(!lexists(out + "c")); // no partial copy left behind
    QCOMPARE(readFile(t.path("S/c")).size(), 400000);
    // Nothing lost: every byte is in the source or the destination, in full.
    qint64 packageBytes = readFile(t.path("S/p.app/x")).size() + readFile(t.path("S/p.app/y")).size() +
                          readFile(out + "p.app/x").size() + readFile(out + "p.app/y").size();
    QCOMPARE(packageBytes, 300000);
    if (mode == "copy") {
        // A copy of the package that cannot fit leaves none of it. A move has already taken a and
        // d from the source.
        QVERIFY(!lexists(out + "p.app"));
    } else {
        QVERIFY(!lexists(t.path("S/a")));
        QVERIFY(!lexists(t.path("S/d")));
    }
}

// A folder the volume has no room for says so, whatever the item.
void TestCopyStage::noRoomForAFolder_data()
{
    // Uses the same copy and move rows as fullDisk.
    fullDisk_data();
}

void TestCopyStage::noRoomForAFolder()
{
    QFETCH(QByteArray, mode);

    // Room for Out and nothing more.
    FsFixtures::TmpfsMount volume(1024 * 1024, 2);
    if (!volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    Tree t;
    QVERIFY(t.build({"S/sub/f=data"}));
    auto wu = job(0, t.item("S"), FolderItem::fromPathBytes(volume.path()), modeOf(mode));
    // The item needs Out/sub, a second folder the volume has no room for.
    auto entry = addItem(*wu, t.item("S/sub/f"), {"Out", "sub"}, "f");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QCOMPARE(entry->ErrorMessage, QString("Could not create Parent Folder(s). Error: -1429 - Not enough free space on "
                                          "the Destination Volume."));
    // The source stays, since nothing was placed.
    QCOMPARE(readFile(t.path("S/sub/f")), QByteArray("data"));
}

// ---- The retry through the file system ----

void TestCopyStage::retryThroughFileSystem_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("program");  // stands in for cp or mv
    QTest::addColumn<int>("fileSystemFault"); // errno of the file-system attempt, 0 = none
    QTest::addColumn<QString>("message");

    // When cp fails or cannot start, the file system copies instead, and the item succeeds.
    QTest::newRow("cp fails, the file system copies") << QByteArray("copy") << QByteArray("/bin/false") << 0 << "";
    QTest::newRow("cp cannot start, the file system copies")
        << QByteArray("copy") << QByteArray("/nonexistent/cp") << 0 << "";
    // An executable of no known format (ENOEXEC) starts nothing, as a missing one.
    QTest::newRow("cp of no known format, the file system copies")
        << QByteArray("copy") << QByteArray("bin/cp") << 0 << "";
    // When both fail, the message is the file-system attempt's, not cp's.
    QTest::newRow("both fail: the file system's reason")
        << QByteArray("copy") << QByteArray("/bin/false") << EIO << "Copying failed. Error: -36 - I/O error";
    // A move never runs the command: the file system's one attempt is the move.
    QTest::newRow("move: mv is not run, the file system moves")
        << QByteArray("move") << QByteArray("/bin/false") << 0 << "";
    QTest::newRow("move: the file system fails")
        << QByteArray("move") << QByteArray("/bin/false") << EIO << "Moving failed. Error: -36 - I/O error";
    QTest::newRow("other errors keep their number, with the system's words")
        << QByteArray("copy") << QByteArray("/bin/false") << EXDEV
        << "Copying failed. Error: 18 - Invalid cross-device link";
    QTest::newRow("a volume whose daemon is gone") << QByteArray("move") << QByteArray("/bin/false") << ENOTCONN
                                                   << "Moving failed. Error: 107 - Transport endpoint is not connected";
}

void TestCopyStage::retryThroughFileSystem()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, program);
    QFETCH(int, fileSystemFault);
    QFETCH(QString, message);

    Tree t;
    // bin/cp is a text file made executable, for the row where the program cannot be run.
    QVERIFY(t.build({"S/f=data", "bin/cp=not a program"}));
    QVERIFY(::chmod(t.path("bin/cp").constData(), 0755) == 0);
    // A relative program is taken inside the tree.
    if (!program.startsWith('/'))
        program = t.path(program);
    // After the tree: the hook captures what follows by reference and must be gone before the tree's cleanup.
    SeamReset reset;
    CopyShell::setProgramsForTesting(program, program);
    const QByteArray source = t.path("S/f");
    QAtomicInt attempts;
    // Attempts on S/f are counted, and the row's errno is returned as that attempt's fault.
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        if (path == source && (qstrcmp(operation, "copy") == 0 || qstrcmp(operation, "move") == 0)) {
            attempts.fetchAndAddOrdered(1);
            return fileSystemFault;
        }
        return 0;
    });
    auto wu = job(0, t.item("S"), t.item("D"), modeOf(mode));
    auto item = addItem(*wu, t.item("S/f"), {"Out"}, "f");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QCOMPARE(item->ErrorMessage, message);
    QCOMPARE(attempts.loadRelaxed(), 1); // exactly one attempt through the file system
    // The file arrives only when no error was reported.
    QCOMPARE(lexists(t.path("D/Out/f")), message.isEmpty());
    // The source stays when copying, and also after any failure.
    QCOMPARE(lexists(source), mode == "copy" || !message.isEmpty());
}

void TestCopyStage::missingSource_data()
{
    QTest::addColumn<int>("copyBehave");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("message");

    // A cleared SourceFI gives the ToolBox's "No Source" text.
    QTest::newRow("no source item, copy") << 1 << false << "Copying failed. Error: Copy/Move ToolBox said: No Source.";
    QTest::newRow("no source item, move") << 2 << false << "Moving failed. Error: Copy/Move ToolBox said: No Source.";
    // A source gone since planning: cp fails, then the file system says why.
    QTest::newRow("vanished source, copy") << 1 << true << "Copying failed. Error: 101 - File not found.";
    QTest::newRow("vanished source, move") << 2 << true << "Moving failed. Error: 101 - File not found.";
    // Behaviour 7 is worded as copying.
    QTest::newRow("undefined copy behaviour copies") << 7 << true << "Copying failed. Error: 101 - File not found.";
}

void TestCopyStage::missingSource()
{
    QFETCH(int, copyBehave);
    QFETCH(bool, given);
    QFETCH(QString, message);

    Tree t;
    QVERIFY(t.build({"S/"}));
    auto wu = job(0, t.item("S"), t.item("D"), copyBehave);
    // S/gone is never created, so the source has vanished since planning.
    auto item = addItem(*wu, t.item("S/gone"), {"Out"}, "gone");
    // A default FolderItem stands for having no source at all.
    if (!given)
        item->SourceFI = FolderItem();
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY(item->Done);
    QCOMPARE(item->ErrorMessage, message);
    QVERIFY(!lexists(t.path("D/Out/gone")));
}

void TestCopyStage::failureMessages_data()
{
    QTest::addColumn<int>("copyBehave");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("message");

    // The mode gives the verb, and the reason follows. A code the program knows gets its text
    // after " - ", while "1" and "-1" stay bare.
    QTest::newRow("known code") << 1 << "-43"
                                << "Copying failed. Error: -43 - File not found";
    QTest::newRow("move wording") << 2 << "-1429"
                                  << "Moving failed. Error: -1429 - Not enough free space on the Destination Volume.";
    QTest::newRow("exit status has no suffix") << 1 << "1"
                                               << "Copying failed. Error: 1";
    QTest::newRow("-1 has no suffix") << 2 << "-1"
                                      << "Moving failed. Error: -1";
    // A reason that is not a number passes through as it is.
    QTest::newRow("a text is no number") << 1 << "Copy/Move ToolBox said: No Destination."
                                         << "Copying failed. Error: Copy/Move ToolBox said: No Destination.";
    // The reason is not treated as a format string: "%1" appears literally, and copyBehave 0 is
    // worded as copying.
    QTest::newRow("a placeholder in the reason stays") << 0 << "%1"
                                                       << "Copying failed. Error: %1";
}

void TestCopyStage::failureMessages()
{
    QFETCH(int, copyBehave);
    QFETCH(QString, reason);
    QFETCH(QString, message);
    QCOMPARE(Mr_CopyClass::FailureMessage(copyBehave, reason), message);
}

// Every reason a failed attempt can give reads as words: an errno the program has no code of its own for comes
// with the system's text, and a command's failure with its own message or what its status tells.
void TestCopyStage::failureReasons_data()
{
    QTest::addColumn<int>("err");           // an errno, or -1 for a command's result
    QTest::addColumn<QString>("status");    // the command's exit status
    QTest::addColumn<QByteArray>("output"); // the last line of its error output
    QTest::addColumn<QString>("message");

    // A plain errno gives its own number with the system's text.
    QTest::newRow("ENOTCONN") << ENOTCONN << "" << QByteArray()
                              << "Copying failed. Error: 107 - Transport endpoint is not connected";
    QTest::newRow("ENODEV") << ENODEV << "" << QByteArray() << "Copying failed. Error: 19 - No such device";
    QTest::newRow("EEXIST") << EEXIST << "" << QByteArray() << "Copying failed. Error: 17 - File exists";
    QTest::newRow("ESTALE") << ESTALE << "" << QByteArray() << "Copying failed. Error: 116 - Stale file handle";
    // EIO maps to the program's own code.
    QTest::newRow("a code of the program's own")
        << EIO << "" << QByteArray() << "Copying failed. Error: -36 - I/O error";
    // An errno of 0 becomes -1 with a fixed phrase.
    QTest::newRow("no errno at all") << 0 << "" << QByteArray()
                                     << "Copying failed. Error: -1 - The system gave no cause.";
    // cp's last error line is read back to its errno. A line naming the out-of-space error maps to
    // the program's free-space code.
    QTest::newRow("cp names an errno") << -1 << "1"
                                       << QByteArray("cp: error reading '/proc/self/fd/3': Transport endpoint is not "
                                                     "connected")
                                       << "Copying failed. Error: 107 - Transport endpoint is not connected";
    QTest::newRow("cp names a coded errno")
        << -1 << "1" << QByteArray("cp: error writing '/proc/self/fd/4': No space left on device")
        << "Copying failed. Error: -1429 - Not enough free space on the Destination Volume.";
    // Other output follows the exit status. Empty output, status 127 and status 128 each get a
    // fixed phrase.
    QTest::newRow("cp says something else")
        << -1 << "1" << QByteArray("cp: cannot do that") << "Copying failed. Error: 1 - cp: cannot do that";
    QTest::newRow("cp says nothing") << -1 << "1" << QByteArray()
                                     << "Copying failed. Error: 1 - The copy command failed without giving a reason.";
    QTest::newRow("cp could not start") << -1 << "127" << QByteArray()
                                        << "Copying failed. Error: 127 - The copy command could not be started.";
    QTest::newRow("cp was killed") << -1 << "128" << QByteArray()
                                   << "Copying failed. Error: 128 - The copy command was stopped by a signal.";
}

void TestCopyStage::failureReasons()
{
    QFETCH(int, err);
    QFETCH(QString, status);
    QFETCH(QByteArray, output);
    QFETCH(QString, message);
    // err at 0 or above goes through ErrnoReason, and -1 goes through CommandReason with status
    // and output.
    const QString reason = err >= 0 ? Mr_CopyClass::ErrnoReason(err) : Mr_CopyClass::CommandReason(status, output);
    QCOMPARE(Mr_CopyClass::FailureMessage(CopyMode::kCopy, reason), message);
}

// ---- A source that changes while it is copied ----

void TestCopyStage::sourceChangedWhileCopied_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("otherVolume");
    // Done right after the file was copied: by a stand-in for cp after the real cp, or, in a move (which runs no
    // command), just before the source is removed.
    QTest::addColumn<QByteArray>("change");

    // Each kind of change is tried for a copy and for a move to another volume.
    for (const QByteArray change : {"write at the head", "truncate", "append"}) {
        QTest::newRow(("copy, " + change).constData()) << QByteArray("copy") << false << change;
        QTest::newRow(("move to another volume, " + change).constData()) << QByteArray("move") << true << change;
    }
}

void TestCopyStage::sourceChangedWhileCopied()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, otherVolume);
    QFETCH(QByteArray, change);

    FsFixtures::TmpfsMount volume(4 * 1024 * 1024);
    // The volume is needed only for moves, so only those rows skip without it.
    if (otherVolume && !volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    Tree t;
    // f changes and g does not, so the two can be told apart.
    QVERIFY(t.build({"S/f#100000", "S/g=steady"}));
    const QByteArray source = t.path("S/f");
    // An old time, so that a change made a moment after the file was written shows in its time as well.
    const struct timeval old[2] = {{1500000000, 0}, {1500000000, 0}};
    QVERIFY(::utimes(source.constData(), old) == 0);
    SeamReset reset;
    // Overwrites the first bytes without truncating. The other rows truncate the file to 10 bytes
    // or append to it.
    QByteArray act = "printf CHANGED-HEAD | dd of='" + source + "' conv=notrunc status=none";
    if (change == "truncate")
        act = "truncate -s 10 '" + source + "'";
    if (change == "append")
        act = "printf more >> '" + source + "'";
    const QByteArray program = t.path("cp-then-change.sh");
    // Only the item f is changed; g copies as ever.
    QVERIFY(FsFixtures::writeFile(program, "#!/bin/sh\n/bin/cp \"$@\" || exit $?\n[ -e '" + t.path("changed") +
                                               "' ] || { touch '" + t.path("changed") + "'; " + act + "; }\n"));
    QVERIFY(::chmod(program.constData(), 0755) == 0);
    CopyShell::setProgramsForTesting(program, program);
    // In a move no command runs, so the change is made when the source is about to be removed.
    Mr_CopyClass::setActSeamForTesting([&](const char* what, const QByteArray& path) {
        if (qstrcmp(what, "remove") == 0 && path == source)
            ChildRun::runShell(act);
    });
    const QByteArray before = readFile(source);

    const FolderItem location = otherVolume ? FolderItem::fromPathBytes(volume.path()) : t.item("D");
    auto wu = job(0, t.item("S"), location, modeOf(mode));
    auto f = addItem(*wu, t.item("S/f"), {"Out"}, "f");
    auto g = addItem(*wu, t.item("S/g"), {"Out"}, "g");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    // f is kept with its change, g goes through, and no copy of f stays in Out.
    QCOMPARE(errorOf(f), QString("The source changed while it was copied; it was kept."));
    QCOMPARE(errorOf(g), QString());
    // The source stays with its change; no copy of either version is left.
    QVERIFY(lexists(source));
    QVERIFY(readFile(source) != before);
    const QByteArray out = location.pathBytes() + "/Out/";
    QCOMPARE(listing(out), QStringList{"g=steady"});
    QCOMPARE(lexists(t.path("S/g")), mode == "copy");
}

// ---- The destination folder removed while the job runs ----

void TestCopyStage::destinationFolderRemoved_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("act"); // before which act of the second item the folder goes
    QTest::addColumn<QString>("second"); // the second item's error
    // The text for an item whose source survived the folder's removal.
    const QString kept = QStringLiteral("The Destination Folder was removed while the job ran; the source was kept.");
    QTest::newRow("copy") << QByteArray("copy") << QByteArray("open") << kept;
    QTest::newRow("move") << QByteArray("move") << QByteArray("open") << kept;
    // The whole location goes once the second item is whole under its temporary name.
    QTest::newRow("copy, at the rename into place") << QByteArray("copy") << QByteArray("place") << kept;
    // In a move, b was already placed when the whole location went, so its message says the moved
    // content went with it.
    QTest::newRow("move, at the rename into place")
        << QByteArray("move") << QByteArray("place")
        << QStringLiteral("The Destination Folder was removed while the job ran, with what had been moved into it.");
}

void TestCopyStage::destinationFolderRemoved()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, act);
    QFETCH(QString, second);

    Tree t;
    QVERIFY(t.build({"S/a=1", "S/b=2", "S/p.app/c=3"}));
    SeamReset reset;
    // After the first item has its name, the folder it went into goes, with it.
    Mr_CopyClass::setActSeamForTesting([&](const char* what, const QByteArray& path) {
        // On opening S/b, D/Out is removed, after a already stands in it.
        if (act == "open" && qstrcmp(what, "open") == 0 && path == t.path("S/b"))
            t.item("D/Out").removeTree();
        // On placing D/Out/b, the whole of D is removed.
        if (act == "place" && qstrcmp(what, "place") == 0 && path == t.path("D/Out/b"))
            t.item("D").removeTree();
    });
    auto wu = job(0, t.item("S"), t.item("D"), modeOf(mode));
    auto a = addItem(*wu, t.item("S/a"), {"Out"}, "a");
    auto b = addItem(*wu, t.item("S/b"), {"Out"}, "b");
    auto p = addItem(*wu, t.item("S/p.app"), {"Out"}, "p.app");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    // Cleared right after the run, so no later act can trigger it.
    Mr_CopyClass::setActSeamForTesting(nullptr);

    QCOMPARE(errorOf(a), QString());
    QCOMPARE(errorOf(b), second);
    // p.app always finds its folder gone and keeps its source.
    QCOMPARE(errorOf(p), QString("The Destination Folder was removed while the job ran; the source was kept."));
    // a leaves the source only in a move. b leaves only when it was moved into the removed folder.
    QStringList sources{"a=1", "b=2", "p.app/", "p.app/c=3"};
    if (mode == "move")
        sources.removeAll(QStringLiteral("a=1"));
    if (second.endsWith(QStringLiteral("moved into it.")))
        sources.removeAll(QStringLiteral("b=2"));
    QCOMPARE(listing(t.path("S")), sources);
}

// ---- Names the destination cannot take ----

void TestCopyStage::namesTooLong_data()
{
    QTest::addColumn<QByteArray>("where"); // what became too long: the item's name or its folder's

    QTest::newRow("item name (a rename tag added to a long name)") << QByteArray("item");
    QTest::newRow("folder name (a long source folder's numbered folder)") << QByteArray("folder");
}

void TestCopyStage::namesTooLong()
{
    QFETCH(QByteArray, where);

    Tree t;
    // 250 bytes plus " tag 1" makes 256 bytes, one more than the 255 bytes a Linux file name may
    // hold.
    const QByteArray longName = QByteArray(250, 'n');
    QVERIFY(t.build({"S/" + longName + "=x", "S/ok=y"}));
    auto wu = job(0, t.item("S"), t.item("D"), 2);
    const QByteArray tooLong = longName + " tag 1";
    auto item = where == "item" ? addItem(*wu, t.item("S/" + longName), {"Out"}, tooLong)
                                : addItem(*wu, t.item("S/" + longName), {tooLong}, longName);
    // A second, short item must still succeed.
    auto ok = addItem(*wu, t.item("S/ok"), {"Out"}, "ok");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QCOMPARE(errorOf(item), QString("The name is too long for the Destination."));
    QCOMPARE(errorOf(ok), QString());
    // The source stays with its content, although the job moves.
    QCOMPARE(readFile(t.path("S/" + longName)), QByteArray("x"));
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestCopyStage)
#include "tst_copystage.moc"
