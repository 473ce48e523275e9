/*
 * Drives the sort stage through a scripted host and owner, and checks the pools, pool names,
 * destination names and paths it gives each item, plus the host events it raises. splitJob builds
 * a split record (unit type 0) from item rows, while the unsplit tests build type-1 records by
 * hand. SortRun hands a record to the stage, runs it, and waits first for the owner's final event
 * and then for the stage's thread. Only after that do the tests read the items' Destination fields
 * and the host's event lines. Host answers scripted before the run make the stage cancel at a
 * chosen event.
 */
#include "host/ScriptedSortOwner.h"
#include "stages/sort/Mr_SortClass.h"

#include <QtTest>

namespace {

// The split destination and source folder. Pool names are built from the source folder's last
// name, so an item in pool 3 of 12 lands under "/Disk/Out/Photos   03 of 12".
const QString kOut = QStringLiteral("/Disk/Out");
const QString kPhotos = QStringLiteral("/Disk/In/Photos");
// Bytes per megabyte (2^20). With this factor a limit of 10 * kMB is shown as "10.0 MB" in the
// oversized question.
constexpr double kMB = 1048576.0;

// One item row: its name, byte size (4096 unless given), the folders between the source folder and
// the item, and the tag that unsplit naming puts in front of names.
struct ItemSpec {
    QString name;
    double bytes = 4096;
    QStringList relPath;
    QString tag;
};

// Builds a type-0 (split) record from Photos into Out with CopyBehave 1. maxBehave works as bits,
// as the oversized tests use it: bit 1 turns on the size limit maxBytes and bit 2 the item limit
// maxItems. sortBehave 2 is the minimize packing.
std::shared_ptr<QLWorkUnitClass> splitJob(int sortBehave, int maxBehave, double maxBytes, double maxItems,
                                          const QList<ItemSpec>& items)
{
    auto job = QLWorkUnitClass::create(0);
    job->sSourceFolder = FolderItem(kPhotos);
    job->DestinationFolder = FolderItem(kOut);
    job->CopyBehave = 1;
    job->sSortBehave = sortBehave;
    job->sMaxBehave = maxBehave;
    job->sMaxBytes = maxBytes;
    job->sMaxItems = maxItems;
    for (const ItemSpec& row : items) {
        auto item = std::make_shared<QLWorkItemClass>();
        item->SourceName = row.name;
        item->ByteSize = row.bytes;
        item->SourceRelPath = row.relPath;
        item->Tag = row.tag;
        // Items keep the order of the rows, so the tests index QLWorkItems by row.
        job->QLWorkItemsAppendNew(item);
    }
    return job;
}

// Runs the sort on the job with the host's script; the name of its last event (SortingDone or SortingFailed).
struct SortRun {
    ScriptedHost host; // before the stage: its register outlives the stage's thread
    // Declared between the host and the stage, so members are destroyed in reverse order: the
    // stage first, then its owner, then the host.
    ScriptedSortOwner owner{host};
    Mr_SortClass sort{&owner};

    QString run(const std::shared_ptr<QLWorkUnitClass>& job)
    {
        sort.AddWorkUnit(job);
        sort.Run();
        // Waits up to ten seconds for SortingDone or SortingFailed, then for the thread itself.
        // The items are only read after the stage can no longer write them.
        const QString end = owner.waitForEnd(10000);
        sort.waitUntilFinished(10000);
        return end;
    }
};

// Test data writes the spaces of pool names as middle dots so they can be counted. For example,
// "Photos···03·of·12" becomes "Photos   03 of 12", with three spaces before the number.
QString dots(QString text)
{
    return text.replace(QStringLiteral("·"), QStringLiteral(" "));
}

} // namespace

class tst_SortStage : public QObject {
    Q_OBJECT
private slots:
    void splitNames_data();
    void splitNames();
    void unsplitNames_data();
    void unsplitNames();
    void unsplitEvents();
    void oversizedQuestion_data();
    void oversizedQuestion();
    void allOversizedGoToLeftovers();
    void packingThroughTheStage();
    void failures_data();
    void failures();
    void burnFolders();
    void unsafeNamesNeverLeaveTheDestination();
};

void tst_SortStage::splitNames_data()
{
    QTest::addColumn<int>("folders");
    QTest::addColumn<int>("pool");
    QTest::addColumn<QStringList>("relPath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("poolName");
    QTest::addColumn<QString>("path");

    // The pool number is zero-padded to the width of the folder count: 12 folders give "03", 9
    // give "3", 10 give "01", and 100 give "007". Pool -1 is the leftovers folder, which has no
    // count in its name.
    QTest::newRow("12, pool 3, deep") << 12 << 3 << QStringList{"2006", "May"} << "img.jpg" << dots("Photos···03·of·12")
                                      << dots("/Disk/Out/Photos···03·of·12/2006/May/img.jpg");
    QTest::newRow("12, pool 12, top") << 12 << 12 << QStringList{} << "a.txt" << dots("Photos···12·of·12")
                                      << dots("/Disk/Out/Photos···12·of·12/a.txt");
    QTest::newRow("12, leftovers") << 12 << -1 << QStringList{"Video"} << "big.mov" << dots("Photos·Leftovers")
                                   << dots("/Disk/Out/Photos·Leftovers/Video/big.mov");
    QTest::newRow("9, pool 3") << 9 << 3 << QStringList{} << "a.txt" << dots("Photos···3·of·9")
                               << dots("/Disk/Out/Photos···3·of·9/a.txt");
    QTest::newRow("10, pool 1") << 10 << 1 << QStringList{} << "a.txt" << dots("Photos···01·of·10")
                                << dots("/Disk/Out/Photos···01·of·10/a.txt");
    QTest::newRow("100, pool 7") << 100 << 7 << QStringList{} << "a.txt" << dots("Photos···007·of·100")
                                 << dots("/Disk/Out/Photos···007·of·100/a.txt");
    QTest::newRow("1, pool 1") << 1 << 1 << QStringList{} << "a.txt" << dots("Photos···1·of·1")
                               << dots("/Disk/Out/Photos···1·of·1/a.txt");
    // A package such as Tool.app is one item, and its name passes through unchanged.
    QTest::newRow("a package keeps its name") << 2 << 2 << QStringList{"Apps"} << "Tool.app" << dots("Photos···2·of·2")
                                              << dots("/Disk/Out/Photos···2·of·2/Apps/Tool.app");
}

void tst_SortStage::splitNames()
{
    QFETCH(int, folders);
    QFETCH(int, pool);
    QFETCH(QStringList, relPath);
    QFETCH(QString, name);
    QFETCH(QString, poolName);
    QFETCH(QString, path);

    // One item per folder (item limit 1); the row's item sits in its pool, or over the size limit.
    QList<ItemSpec> specs;
    // Items f1..fN of 4096 bytes each, with an item limit of 1. So with sortBehave 1, item i lands
    // alone in pool i, and there are exactly N pools.
    for (int i = 1; i <= folders; ++i)
        specs.append({QStringLiteral("f%1").arg(i), 4096, {}, {}});
    // For pool -1 the target is 2 MB, over the 1 MB limit, and is appended after the N filler
    // items. Otherwise it replaces filler f<pool>; for example, pool 3 of 12 overwrites specs[2].
    const ItemSpec target{name, pool == -1 ? 2 * kMB : 4096, relPath, {}};
    if (pool == -1)
        specs.append(target);
    else
        specs[pool - 1] = target;
    auto job = splitJob(1, 3, kMB, 1, specs);

    SortRun run;
    QCOMPARE(run.run(job), QStringLiteral("SortingDone"));
    // A leftover item sits at index `folders`, after all the fillers; any other target sits at
    // index pool - 1.
    const auto& item = *job->QLWorkItems[pool == -1 ? folders : pool - 1];
    QCOMPARE(item.DestinationPool, pool);
    QCOMPARE(item.DestinationPoolName, poolName);
    // The relative destination path is the pool folder followed by the item's source folders.
    QCOMPARE(item.DestinationRelPath, QStringList{poolName} + relPath);
    QCOMPARE(item.DestinationName, name);
    QCOMPARE(item.DestinationAbsolutePath.text(), path);
    QCOMPARE(item.SourceRelPath, relPath); // an independent copy was extended, not the source path
    // Holds for every item, including those directly in the pool folder with an empty relPath.
    for (const auto& each : job->QLWorkItems)
        QVERIFY(!each->DestinationAbsolutePath.endsWith(u'/'));
}

void tst_SortStage::unsplitNames_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("tagFolders");
    QTest::addColumn<QStringList>("relPath");
    QTest::addColumn<QStringList>("destRelPath");
    QTest::addColumn<QString>("destName");
    QTest::addColumn<QString>("path");

    const QStringList ab{"a", "b"};
    QTest::newRow("tag, files only") << "0001-" << false << ab << ab << "0001-photo.jpg"
                                     << "/Disk/Merged/a/b/0001-photo.jpg";
    QTest::newRow("tag, folders too") << "0001-" << true << ab << QStringList{"0001-a", "0001-b"} << "0001-photo.jpg"
                                      << "/Disk/Merged/0001-a/0001-b/0001-photo.jpg";
    QTest::newRow("no tag, folders on") << "" << true << ab << ab << "photo.jpg"
                                        << "/Disk/Merged/a/b/photo.jpg";
    QTest::newRow("no tag, folders off") << "" << false << ab << ab << "photo.jpg"
                                         << "/Disk/Merged/a/b/photo.jpg";
    QTest::newRow("directly in its source folder")
        << "0001-" << true << QStringList{} << QStringList{} << "0001-photo.jpg"
        << "/Disk/Merged/0001-photo.jpg";
}

void tst_SortStage::unsplitNames()
{
    QFETCH(QString, tag);
    QFETCH(bool, tagFolders);
    QFETCH(QStringList, relPath);
    QFETCH(QStringList, destRelPath);
    QFETCH(QString, destName);
    QFETCH(QString, path);

    // A type-1 (unsplit) record has no pools. The tag is put in front of the item's name, and also
    // in front of each of its folders when uNameTagFoldersBehave is set. An empty tag changes
    // nothing either way.
    auto job = QLWorkUnitClass::create(1);
    job->DestinationFolder = FolderItem(QStringLiteral("/Disk/Merged"));
    job->uNameTagFoldersBehave = tagFolders;
    auto item = std::make_shared<QLWorkItemClass>();
    item->SourceName = QStringLiteral("photo.jpg");
    item->SourceRelPath = relPath;
    item->Tag = tag;
    job->QLWorkItemsAppendNew(item);

    SortRun run;
    QCOMPARE(run.run(job), QStringLiteral("SortingDone"));
    QCOMPARE(item->DestinationRelPath, destRelPath);
    QCOMPARE(item->DestinationName, destName);
    QCOMPARE(item->DestinationAbsolutePath.text(), path);
    QCOMPARE(item->DestinationPool, 0);
    QVERIFY(item->DestinationPoolName.isEmpty());
}

void tst_SortStage::unsplitEvents()
{
    auto job = QLWorkUnitClass::create(1);
    job->DestinationFolder = FolderItem(QStringLiteral("/Disk/Merged"));
    // Three unsized items with no size limit. The event list below therefore has no
    // oversized-check step, only the sorting step.
    for (const char* name : {"x", "y", "z"}) {
        auto item = std::make_shared<QLWorkItemClass>();
        item->SourceName = QString::fromLatin1(name);
        job->QLWorkItemsAppendNew(item);
    }
    {
        SortRun run;
        QCOMPARE(run.run(job), QStringLiteral("SortingDone"));
        // An unsplit sort reports its item count (3) at the start and raises one progress update
        // per item, from 1 to 3, before Finished.
        QCOMPARE(run.host.lines(),
                 (QStringList{"SortingStart()", "Part2_Sort_Started(Sorting Items, 3)",
                              "Part2_Sort_ProgressUpdate(1, 3)", "Part2_Sort_ProgressUpdate(2, 3)",
                              "Part2_Sort_ProgressUpdate(3, 3)", "Part2_Sort_Finished()", "SortingDone(wu)"}));
    }
    {
        SortRun run; // a cancel between two items
        // Answering true to the second progress update cancels the run. The stage fails with the
        // cancel message, never raises Finished, and adds the message to the record's log with its
        // "Mr. Sort says: " prefix.
        run.host.answerAt(QStringLiteral("Part2_Sort_ProgressUpdate"), 2, true);
        QCOMPARE(run.run(job), QStringLiteral("SortingFailed"));
        QCOMPARE(run.owner.failedMessage(), QStringLiteral("User cancelled."));
        QCOMPARE(run.host.count(QStringLiteral("Part2_Sort_Finished")), 0);
        QCOMPARE(job->Log_Messages.last(), QStringLiteral("Mr. Sort says: User cancelled."));
    }
}

void tst_SortStage::oversizedQuestion_data()
{
    QTest::addColumn<int>("maxBehave");
    QTest::addColumn<QList<double>>("sizesMB");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("explanation");
    QTest::addColumn<QString>("end");

    const QString single = QStringLiteral("One File is larger than the Maximum Size of the Destination Folders !");
    const QString singleWhy = QStringLiteral(
        "Maximum Size of Destination Folders: 10.0 MB\rLarge File: 12.0 MB\r\rThis File will end up in a seperate "
        "folder called \"Leftovers\". Are you sure this is what you want ?");
    const QString three = QStringLiteral("3 Files are larger than the Maximum Size of the Destination Folders !");
    const QString threeWhy = QStringLiteral(
        "Maximum Size of Destination Folders: 10.0 MB\rLargest File: 30.0 MB\r\rThese Files will end up in a seperate "
        "folder called \"Leftovers\". Are you sure this is what you want ?");

    // An item exactly at the 10 MB limit is not over it, so no question is asked and the run goes
    // on.
    QTest::newRow("none over, exactly the maximum") << 1 << QList<double>{10, 1} << QVariant() << ""
                                                    << ""
                                                    << "SortingDone";
    // Answer 2 goes on and answer 1 cancels, as the rows show. With no scripted answer, the run
    // also goes on.
    QTest::newRow("one over, yes") << 1 << QList<double>{1, 12} << QVariant(2) << single << singleWhy << "SortingDone";
    QTest::newRow("one over, unanswered")
        << 1 << QList<double>{1, 12} << QVariant() << single << singleWhy << "SortingDone";
    // Three of the four sizes (11, 30, 20) are over 10 MB. The plural message counts them, and the
    // explanation names only the largest, 30.0 MB.
    QTest::newRow("three over, no") << 1 << QList<double>{11, 30, 2, 20} << QVariant(1) << three << threeWhy
                                    << "SortingFailed";
    // Without a size limit nothing is over, whatever the sizes.
    QTest::newRow("item limit alone, large items") << 2 << QList<double>{11, 30} << QVariant(1) << ""
                                                   << ""
                                                   << "SortingDone";
}

void tst_SortStage::oversizedQuestion()
{
    QFETCH(int, maxBehave);
    QFETCH(QList<double>, sizesMB);
    QFETCH(QVariant, answer);
    QFETCH(QString, message);
    QFETCH(QString, explanation);
    QFETCH(QString, end);

    QList<ItemSpec> specs;
    for (double mb : sizesMB)
        specs.append({QStringLiteral("f%1").arg(specs.size()), mb * kMB, {}, {}});
    // A limit whose bit is off is passed as 0. With maxBehave 2, only the 10-item limit applies.
    auto job = splitJob(1, maxBehave, (maxBehave & 1) ? 10 * kMB : 0, (maxBehave & 2) ? 10 : 0, specs);
    SortRun run;
    if (answer.isValid())
        run.host.answer(QStringLiteral("Part1_FilesBigger_UserConfirm"), answer);
    QCOMPARE(run.run(job), end);

    const auto questions = run.host.events(QStringLiteral("Part1_FilesBigger_UserConfirm"));
    QCOMPARE(questions.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(questions.first().args, (QStringList{message, explanation}));
    // The oversized step starts in every row, even with the item limit alone, and its second
    // argument is "0".
    QCOMPARE(run.host.events(QStringLiteral("Part1_FilesBigger_Started")).first().args,
             (QStringList{"Checking for Files too big for Destination Folders", "0"}));
    if (end == QStringLiteral("SortingFailed")) {
        const QString why = QStringLiteral(
            "Asking about Files being larger than the Mximum Size of the Destination Folder: User cancelled.");
        QCOMPARE(run.owner.failedMessage(), why);
        QCOMPARE(job->Log_Messages, QStringList{QStringLiteral("Mr. Sort says: ") + why});
        QCOMPARE(run.host.count(QStringLiteral("Part1_FilesBigger_Finished")), 0);
        QCOMPARE(run.host.count(QStringLiteral("Part2_Sort_Started")), 0);
        // After cancelling at the question, no item has been given a pool: DestinationPool stays
        // 0.
        for (const auto& item : job->QLWorkItems)
            QCOMPARE(item->DestinationPool, 0);
    } else {
        QCOMPARE(run.host.count(QStringLiteral("Part1_FilesBigger_Finished")), 1);
    }
}

void tst_SortStage::allOversizedGoToLeftovers()
{
    // With both sort behaviours, items all over the 1 MB limit (item limit 0, off) go to pool -1.
    // No numbered pool exists, so no name contains " of ".
    for (int sortBehave : {1, 2}) {
        auto job = splitJob(sortBehave, 1, kMB, 0, {{"a", 2 * kMB, {}, {}}, {"b", 3 * kMB, {"sub"}, {}}});
        SortRun run;
        QCOMPARE(run.run(job), QStringLiteral("SortingDone"));
        for (const auto& item : job->QLWorkItems) {
            QCOMPARE(item->DestinationPool, -1);
            QCOMPARE(item->DestinationPoolName, QStringLiteral("Photos Leftovers"));
            QVERIFY(!item->DestinationAbsolutePath.contains(QStringLiteral(" of ")));
        }
        QCOMPARE(job->QLWorkItems[1]->DestinationAbsolutePath.text(),
                 QStringLiteral("/Disk/Out/Photos Leftovers/sub/b"));
    }
}

void tst_SortStage::packingThroughTheStage()
{
    // Example 4 of the minimize packing, through the stage: pools, names and the step's events.
    QList<ItemSpec> specs;
    // 325 MB in total with at most 100 MB and 3 items per pool needs at least 4 pools. The
    // expected packing is A+G = 100, B+F = 100, C+E = 80, and D+H = 45, each pool holding two
    // items.
    const double sizes[] = {90, 80, 50, 40, 30, 20, 10, 5};
    for (int i = 0; i < 8; ++i)
        specs.append({QString(QChar(u'A' + i)), sizes[i] * kMB, {}, {}});
    auto job = splitJob(2, 3, 100 * kMB, 3, specs);
    SortRun run;
    QCOMPARE(run.run(job), QStringLiteral("SortingDone"));
    const int pools[] = {1, 2, 3, 4, 3, 2, 1, 4};
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(job->QLWorkItems[i]->DestinationPool, pools[i]);
        QCOMPARE(job->QLWorkItems[i]->DestinationName, specs[i].name);
        // With 4 pools the single-digit number is not padded.
        QCOMPARE(job->QLWorkItems[i]->DestinationPoolName, QStringLiteral("Photos   %1 of 4").arg(pools[i]));
    }
    // Split packing reports 0 at its start and raises no progress updates, unlike the unsplit
    // sort.
    QCOMPARE(run.host.lines(), (QStringList{"SortingStart()",
                                            "Part1_FilesBigger_Started(Checking for Files too big for Destination "
                                            "Folders, 0)",
                                            "Part1_FilesBigger_Finished()", "Part2_Sort_Started(Sorting Items, 0)",
                                            "Part2_Sort_Finished()", "SortingDone(wu)"}));
}

void tst_SortStage::failures_data()
{
    QTest::addColumn<int>("sortBehave");
    QTest::addColumn<int>("maxBehave");
    QTest::addColumn<QString>("cancelEvent"); // answered True
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("assigned"); // items got their pools
    QTest::addColumn<bool>("named");    // items got their paths
    QTest::addColumn<QStringList>("notRaised");

    const QString cancelled = QStringLiteral("User cancelled.");
    // A row's cancelEvent is answered true, which makes the stage fail there. notRaised lists
    // events the stage must not reach after that point.
    QTest::newRow("start cancelled") << 1 << 1 << "SortingStart" << cancelled << false << false
                                     << QStringList{"Part1_FilesBigger_Started", "Part2_Sort_Started"};
    QTest::newRow("oversized step start cancelled") << 1 << 1 << "Part1_FilesBigger_Started" << cancelled << false
                                                    << false << QStringList{"Part1_FilesBigger_Finished"};
    QTest::newRow("oversized step finish cancelled")
        << 1 << 2 << "Part1_FilesBigger_Finished" << cancelled << false << false << QStringList{"Part2_Sort_Started"};
    QTest::newRow("packing start cancelled")
        << 2 << 1 << "Part2_Sort_Started" << cancelled << false << false << QStringList{"Part2_Sort_Finished"};
    // A cancel at the last step still fails the run, even though every item already has its pool
    // and path.
    QTest::newRow("cancel after naming") << 2 << 3 << "Part2_Sort_Finished" << cancelled << true << true
                                         << QStringList{"SortingDone"};
    QTest::newRow("minimize with the item limit alone")
        << 2 << 2 << ""
        << "Error 99 - Change Programmer. MaxBehave = items is not supposed to run in Minimize Mode." << false << false
        << QStringList{"Part2_Sort_Finished"};
    QTest::newRow("unknown sort behaviour")
        << 0 << 1 << ""
        << "Pool Number = 0" << false << false << QStringList{"Part2_Sort_Finished"};
}

void tst_SortStage::failures()
{
    QFETCH(int, sortBehave);
    QFETCH(int, maxBehave);
    QFETCH(QString, cancelEvent);
    QFETCH(QString, message);
    QFETCH(bool, assigned);
    QFETCH(bool, named);
    QFETCH(QStringList, notRaised);

    // Two small items, well within the 10 MB and 2-item limits, so only the scripted cancel or the
    // row's settings can make the run fail.
    auto job = splitJob(sortBehave, maxBehave, 10 * kMB, 2, {{"a", 4096, {}, {}}, {"b", 8192, {"s"}, {}}});
    SortRun run;
    if (!cancelEvent.isEmpty())
        run.host.answer(cancelEvent, true);
    QCOMPARE(run.run(job), QStringLiteral("SortingFailed"));
    QCOMPARE(run.owner.failedMessage(), message);
    // The failure hands back the very record that was run, as the same shared pointer.
    QCOMPARE(run.owner.failedRecord(), job);
    // The log holds exactly one entry: the failure message with the stage's prefix.
    QCOMPARE(job->Log_Messages, QStringList{QStringLiteral("Mr. Sort says: ") + message});
    for (const QString& event : notRaised)
        QVERIFY2(run.host.count(event) == 0, qPrintable(event));
    for (const auto& item : job->QLWorkItems) {
        QCOMPARE(item->DestinationPool != 0, assigned);
        QCOMPARE(!item->DestinationAbsolutePath.isEmpty(), named);
    }
}

void tst_SortStage::burnFolders()
{
    auto job = splitJob(1, 1, kMB, 0, {{"a", 4096, {"s"}, {}}});
    // With CopyBehave 3 the pool folder on disk gets the ".fpbf" suffix in the relative and
    // absolute paths, while DestinationPoolName keeps the bare name.
    job->CopyBehave = 3;
    SortRun run;
    QCOMPARE(run.run(job), QStringLiteral("SortingDone"));
    const auto& item = *job->QLWorkItems.first();
    QCOMPARE(item.DestinationPoolName, QStringLiteral("Photos   1 of 1"));
    QCOMPARE(item.DestinationRelPath, (QStringList{"Photos   1 of 1.fpbf", "s"}));
    QCOMPARE(item.DestinationAbsolutePath.text(), QStringLiteral("/Disk/Out/Photos   1 of 1.fpbf/s/a"));
}

void tst_SortStage::unsafeNamesNeverLeaveTheDestination()
{
    // Names come from folder listings and are never "..", but a record filled otherwise must not lead a copy
    // outside the destination.
    auto job = splitJob(1, 1, kMB, 0, {{"a", 4096, {".."}, {}}});
    SortRun run;
    // A ".." folder in the source path makes the sort fail, and the item gets no absolute path.
    QCOMPARE(run.run(job), QStringLiteral("SortingFailed"));
    QVERIFY(job->QLWorkItems.first()->DestinationAbsolutePath.isEmpty());

    SortRun noRecord;
    // A null record fails right after SortingStart, and the host sees "none" where the record
    // would be named.
    QCOMPARE(noRecord.run(nullptr), QStringLiteral("SortingFailed"));
    QCOMPARE(noRecord.owner.failedMessage(), QStringLiteral("Mr. Sort does not have a valid WorkUnit."));
    QCOMPARE(noRecord.host.lines(),
             (QStringList{"SortingStart()", "SortingFailed(Mr. Sort does not have a valid WorkUnit., none)"}));
}

// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(tst_SortStage)
#include "tst_sortstage.moc"
