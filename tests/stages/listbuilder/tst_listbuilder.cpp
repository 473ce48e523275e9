/*
 * Qt Test cases for the list builder stage, each building a temporary tree with Tree, filling a
 * split or unsplit record with splitJob or unsplitJob and running the stage once through run(),
 * which feeds events to a ScriptedHost by way of ListBuilderHost. They then check the record's
 * items (itemTexts), its log lists (logCounts or the lists themselves), its counts, and the host's
 * recorded events with their arguments. Several cases install a static FolderItem fault hook to
 * inject read errors or swap folders mid-walk; the hook outlives the case, so each case that sets
 * it also clears it. Data-driven slots run once per row of their "_data" partner.
 */
#include "support/ListBuilderRun.h"

#include "fixtures/FsFixtures.h"
#include "fixtures/HostileTree.h"
#include "job/DestinationLocation.h"
#include "platform/Names.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ListBuilderRun;

namespace {
// The two end events run() can return, and the failure message for a walk that goes too deep; the
// message is compared verbatim with the host's failure text and the record's messages, so it must
// match the stage's wording character for character.
const QString kDone = QStringLiteral("ListBuildingDone");
const QString kFailed = QStringLiteral("ListBuildingFailed");
const QString kTooDeep = QStringLiteral("StackOverFlow. Directory Hierarchy is too deep.");
} // namespace

// Each slot with a "_data" partner is run by QTest once per row that partner adds, with the row's
// columns read back by QFETCH in the same names and types.
class TestListBuilder : public QObject {
    Q_OBJECT
private slots:
    void itemList_data();
    void itemList();
    void linkLoops_data();
    void linkLoops();
    void nestingLimit();
    void logEntriesArePaths();
    void sourceCount_data();
    void sourceCount();
    void destinationCheck_data();
    void destinationCheck();
    void readOnlyDestination_data();
    void readOnlyDestination();
    void destinationNames();
    void cancel_data();
    void cancel();
    void cancelAtNthEvent();
    void frameFailures_data();
    void frameFailures();
    void errorInsideWalkIsNotACancel();
    void progressNeverPassesTheTotal_data();
    void progressNeverPassesTheTotal();
    void killedStageStaysSilent();
    void namesThatAreNotUtf8();
    void unreadableFoldersAreNamed_data();
    void unreadableFoldersAreNamed();
    void pathLongerThanTheSystemAllows();
    void unreadableDestinationFoldersArePassedOver_data();
    void unreadableDestinationFoldersArePassedOver();
    void hostileTreeIsPlannedWhole_data();
    void hostileTreeIsPlannedWhole();
    void folderSwappedForALinkAfterItWasRead_data();
    void folderSwappedForALinkAfterItWasRead();
    void itemsKeepTheInodeThatWasSeen();
    void linkPlantedWhereTheLocationIsToBeMade();
    void earlierTemporariesAreNoItems_data();
    void earlierTemporariesAreNoItems();
};

// Split jobs over a source folder "src" beside "outside" (targets of links). Items are listed as
// "relPath/name" with marks @ alias, + package, ~ invisible; logs as counts (see logCounts).
void TestListBuilder::itemList_data()
{
    // The columns must be added in the order the rows stream their values with "<<"; a type
    // mismatch between a row value and its column aborts the test at run time.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<int>("aliases");
    QTest::addColumn<int>("invisibles");
    // Expected items in the order of the record's QLWorkItems, each as itemText renders it.
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("logs");
    // A double because ByteSize is summed as a double in itemList.
    QTest::addColumn<double>("bytes");

    // Folders and files are sorted together by name, with numbers compared by value: "Disk 2"
    // comes before "Disk 10", and "Disk 3.txt" falls between the two folders. The folders
    // themselves are no items; the empty files add no bytes.
    QTest::newRow("natural order, folders among files")
        << QStringList{"src/Disk 10/a", "src/Disk 2/b", "src/Disk 3.txt"} << 1 << 7
        << QStringList{"Disk 2/b", "Disk 3.txt", "Disk 10/a"} << "0/0/0 0/0/0/0" << 0.0;
    // Worked total: f#1 counts as one 4096-byte unit and top#4097 as two, giving 4096 * 3; the
    // folders A and B add nothing.
    QTest::newRow("relative paths and sizes") << QStringList{"src/A/B/f#1", "src/top#4097"} << 1 << 7
                                              << QStringList{"A/B/f", "top"} << "0/0/0 0/0/0/0" << 4096.0 * 3;
    // With aliases 0 both links, to a file and to a folder, are left out of the items, and each
    // lands in both the found and the skipped list, hence "2/2/0".
    QTest::newRow("aliases 0: left out, logged twice")
        << QStringList{"src/t.txt", "src/L->t.txt", "outside/F/", "src/M->../outside/F"} << 0 << 7
        << QStringList{"t.txt"} << "2/2/0 0/0/0/0" << 0.0;
    // With aliases 1 each link is an item of its own, marked "@", and counts one unit: 8192 for
    // the two, the empty t.txt adding nothing.
    QTest::newRow("aliases 1: the alias files themselves")
        << QStringList{"src/t.txt", "src/L->t.txt", "outside/F/x", "src/M->../outside/F"} << 1 << 7
        << QStringList{"M@", "L@", "t.txt"} << "2/0/0 0/0/0/0" << 8192.0;
    // The file link zzz is replaced by its target aaa.txt and sorted under the target's name
    // rather than its own. The folder link M stays an alias file at this level, so only one of the
    // two found links is resolved ("2/0/1"). Bytes: aaa.txt#10 one unit plus M one unit.
    QTest::newRow("aliases 2: a file alias becomes its target, in the target's place")
        << QStringList{"outside/aaa.txt#10", "src/zzz->../outside/aaa.txt", "src/b.txt", "outside/F/x",
                       "src/M->../outside/F"}
        << 2 << 7 << QStringList{"M@", "aaa.txt", "b.txt"} << "2/0/1 0/0/0/0" << 8192.0;
    // At aliases 3 the folder link is walked and its files appear under the target's name Photos
    // inside the link's folder A, not under "Link". The link itself adds no bytes and no item of
    // its own.
    QTest::newRow("aliases 3: a folder alias is walked under the target's name")
        << QStringList{"outside/Photos/p1", "outside/Photos/p2", "src/A/Link->../../outside/Photos", "src/A/z"} << 3
        << 7 << QStringList{"A/Photos/p1", "A/Photos/p2", "A/z"} << "1/0/1 0/0/0/0" << 0.0;
    // A linked package at aliases 3 is entered like a folder, so its inner file shows, unlike a
    // package met directly in the source, which stays one item.
    QTest::newRow("aliases 3: a package alias is walked like a folder")
        << QStringList{"outside/Tool.app/Contents/x#1", "src/T->../outside/Tool.app"} << 3 << 7
        << QStringList{"Tool.app/Contents/x"} << "1/0/1 0/0/0/0" << 4096.0;
    // At aliases 2 only file links are resolved; the package link stays one "@" item of one unit.
    QTest::newRow("aliases 2: a package alias stays an alias file")
        << QStringList{"outside/Tool.app/x", "src/T->../outside/Tool.app"} << 2 << 7 << QStringList{"T@"}
        << "1/0/0 0/0/0/0" << 4096.0;
    // A link that cannot be resolved is never left out without a trace: it goes through the alias rule under its
    // own name, and where it cannot be resolved it becomes an item for the link itself.
    QTest::newRow("a link that leads nowhere, aliases 0: found and skipped")
        << QStringList{"src/gone->nowhere", "src/f"} << 0 << 7 << QStringList{"f"} << "1/1/0 0/0/0/0" << 0.0;
    // At aliases 1 the dangling link becomes its own item, sorted after "f", and costs one unit.
    QTest::newRow("a link that leads nowhere, aliases 1: the link itself")
        << QStringList{"src/gone->nowhere", "src/f"} << 1 << 7 << QStringList{"f", "gone@"} << "1/0/0 0/0/0/0"
        << 4096.0;
    QTest::newRow("a link that leads nowhere, aliases 2: the link itself")
        << QStringList{"src/gone->nowhere", "src/f"} << 2 << 7 << QStringList{"f", "gone@"} << "1/0/0 0/0/0/0"
        << 4096.0;
    // Each of these links fails to resolve at aliases 3 in its own way: missing target,
    // self-reference, a path through a file, a two-link cycle, and a relative path out to a
    // missing target. Each falls back to one "@" item under the link's own name, so six found,
    // none resolved, and six units of bytes.
    QTest::newRow("links that lead nowhere, aliases 3: each the link itself, under its own name")
        << QStringList{"src/a/",
                       "src/m->nowhere",
                       "src/self->self",
                       "src/through->f/x",
                       "src/f",
                       "src/z",
                       "src/loop1->loop2",
                       "src/loop2->loop1",
                       "src/a/rel->../../outside/missing"}
        << 3 << 7 << QStringList{"a/rel@", "f", "loop1@", "loop2@", "m@", "self@", "through@", "z"} << "6/0/0 0/0/0/0"
        << 6 * 4096.0;
    // The relative target "../Disk 1/t" does not exist under the source, yet the link is still
    // listed as itself at aliases 2.
    QTest::newRow("a split that separated a relative link from its target: the link still goes")
        << QStringList{"src/Disk 2/l->../Disk 1/t", "src/t"} << 2 << 7 << QStringList{"Disk 2/l@", "t"}
        << "1/0/0 0/0/0/0" << 4096.0;
    // With invisibles 0 all three invisibles are found and each is skipped into its own list: one
    // .DS_Store, one icon file, one other ("3/1/1/1"). The hidden folder is not entered, so
    // "inner" never appears.
    QTest::newRow("invisibles 0: all skipped, the folder not entered")
        << QStringList{"src/.DS_Store", "src/Icon\r", "src/.hidden/inner", "src/f"} << 1 << 0 << QStringList{"f"}
        << "0/0/0 3/1/1/1" << 0.0;
    // With invisibles 7 all are admitted and the invisible files get "~". ".hidden/inner" has no
    // mark because "inner" itself is visible, and the folder is no item. Only .DS_Store#5 adds
    // bytes, one unit.
    QTest::newRow("invisibles 7: all admitted")
        << QStringList{"src/.DS_Store#5", "src/Icon\r", "src/.hidden/inner", "src/f"} << 1 << 7
        << QStringList{".DS_Store~", ".hidden/inner", "Icon\r~", "f"} << "0/0/0 3/0/0/0" << 4096.0;
    // With invisibles 1 the hidden folder is entered, but the .DS_Store inside it is still
    // skipped; both count as found ("2/1/0/0").
    QTest::newRow("invisibles 1: hidden folder entered, .DS_Store inside still skipped")
        << QStringList{"src/.hidden/.DS_Store", "src/.hidden/g"} << 1 << 1 << QStringList{".hidden/g"}
        << "0/0/0 2/1/0/0" << 0.0;
    // With invisibles 4 only .DS_Store is admitted; the other invisible and the icon file go to
    // their skipped lists ("3/0/1/1").
    QTest::newRow("invisibles 4: only .DS_Store") << QStringList{"src/.DS_Store", "src/.other", "src/Icon\r"} << 1 << 4
                                                  << QStringList{".DS_Store~"} << "0/0/0 3/0/1/1" << 0.0;
    // With invisibles 2 only the icon file is admitted, and .DS_Store and the other invisible are
    // skipped ("3/1/0/1").
    QTest::newRow("invisibles 2: only the icon file") << QStringList{"src/.DS_Store", "src/.other", "src/Icon\r"} << 1
                                                      << 2 << QStringList{"Icon\r~"} << "0/0/0 3/1/0/1" << 0.0;
    // An invisible link is kept at invisibles 0 because the alias rule decides it: it is marked
    // "@~" and does not appear in any invisible count.
    QTest::newRow("an invisible alias follows the alias rule only")
        << QStringList{"src/t", "src/.lnk->t"} << 1 << 0 << QStringList{".lnk@~", "t"} << "1/0/0 0/0/0/0" << 4096.0;
    // The package is one item that is never walked, and its size is the sum of its three 1-byte
    // files, one unit each: 12288.
    QTest::newRow("package: one item, never entered")
        << QStringList{"src/Tool.app/Contents/a#1", "src/Tool.app/Contents/b#1", "src/Tool.app/c#1"} << 1 << 7
        << QStringList{"Tool.app+"} << "0/0/0 0/0/0/0" << 12288.0;
    // A hidden package admitted at invisibles 1 carries both marks, "+~", and counts as one
    // invisible found.
    QTest::newRow("admitted invisible package")
        << QStringList{"src/.Hidden.app/x#1"} << 1 << 1 << QStringList{".Hidden.app+~"} << "0/0/0 1/0/0/0" << 4096.0;
    // A named pipe (the "|" suffix) is listed as a plain item with no mark and no bytes.
    QTest::newRow("a special file is an item")
        << QStringList{"src/pipe|"} << 1 << 7 << QStringList{"pipe"} << "0/0/0 0/0/0/0" << 0.0;
}

// Runs one split job per row and checks the item list, the log counts, the byte total, item IDs
// and that no message was written.
void TestListBuilder::itemList()
{
    QFETCH(QStringList, tree);
    QFETCH(int, aliases);
    QFETCH(int, invisibles);
    QFETCH(QStringList, items);
    QFETCH(QString, logs);
    QFETCH(double, bytes);

    Tree t;
    QVERIFY(t.build(tree));
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    // The destination "dest" is not in the tree; a split job creates it, as destinationCheck
    // shows.
    const auto wu = splitJob(t.item("src"), t.item("dest"), aliases, invisibles);
    QCOMPARE(run(stage, owner, wu), kDone);
    QCOMPARE(itemTexts(*wu), items);
    QCOMPARE(logCounts(*wu), logs);
    double total = 0;
    // ByteSize is summed exactly as the row states it, so one unit more or less on any item fails
    // the comparison.
    for (const auto& item : wu->QLWorkItems)
        total += item->ByteSize;
    QCOMPARE(total, bytes);
    // Uses the record's own ID check over the finished item list.
    QVERIFY(wu->WIsHaveValidIDs());
    // A clean run writes nothing to the message list; notes and logs are kept in separate lists.
    QVERIFY(wu->Log_Messages.isEmpty());
}

// Every row runs at aliases 3, so folder links are walked; an empty message means the row ends in
// success.
void TestListBuilder::linkLoops_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("items");

    // A link back to the source folder repeats the walk without end until the depth limit fails
    // the run; no item is listed before the failure.
    QTest::newRow("link to the source folder itself")
        << QStringList{"src/A/self->..", "src/a"} << kTooDeep << QStringList{};
    // Items listed before the failing branch stay on the record: "a" is listed before "up" leads
    // back above the source.
    QTest::newRow("link to a parent of the source")
        << QStringList{"src/a", "src/up->../.."} << kTooDeep << QStringList{"a"};
    QTest::newRow("A to B to A") << QStringList{"src/A/toB->../B", "src/B/toA->../A"} << kTooDeep << QStringList{};
    // A link to a sibling is no loop: its files come a second time, under the target's name inside
    // the link's folder.
    QTest::newRow("link to a sibling gives its files a second time")
        << QStringList{"src/A/f", "src/B/L->../A"} << QString() << QStringList{"A/f", "B/A/f"};
    // Two links to one folder are both walked with no removal of duplicates, each giving "O/x".
    QTest::newRow("two links to one outside folder both walked")
        << QStringList{"outside/O/x", "src/a->../outside/O", "src/b->../outside/O"} << QString()
        << QStringList{"O/x", "O/x"};
}

void TestListBuilder::linkLoops()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, message);
    QFETCH(QStringList, items);

    Tree t;
    QVERIFY(t.build(tree));
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    // Aliases 3 is needed for the folder links to be followed at all.
    const auto wu = splitJob(t.item("src"), t.item("dest"), 3, 7);
    const QString end = run(stage, owner, wu);
    QCOMPARE(itemTexts(*wu), items);
    // Success rows stop here; the item list was already compared above.
    if (message.isEmpty()) {
        QCOMPARE(end, kDone);
        return;
    }
    QCOMPARE(end, kFailed);
    QCOMPARE(owner.failedMessage(), message);
    QCOMPARE(host.count(kFailed), 1); // reported once, not again as a cancel
    // The failure text is also stored on the record with the stage's prefix, once.
    QCOMPARE(wu->Log_Messages, QStringList{"Mr. Listbuilder says: " + message});
}

void TestListBuilder::nestingLimit()
{
    // One tree of 1001 folder levels: from its top the walk is too deep, one level lower it is not.
    Tree t;
    // Builds a relative path of 1001 "d" folders below "src", ending in one file "deep".
    QString rel = "src";
    for (int i = 0; i < 1001; ++i)
        rel += "/d";
    QVERIFY(t.build({rel + "/deep"}));
    // Started at "src" the walk meets 1001 nested folders and fails; started at "src/d" it meets
    // 1000 and succeeds, which places the stage's limit between the two.
    for (const auto& [source, end] : {std::pair{QString("src"), kFailed}, std::pair{QString("src/d"), kDone}}) {
        ScriptedHost host;
        // The trace is not kept for this run, which raises one event per folder level.
        host.setKeepTrace(false);
        ListBuilderHost owner(host);
        Mr_ListBuilderClass stage(&owner);
        const auto wu = splitJob(t.item(source), t.item("dest"));
        QCOMPARE(run(stage, owner, wu), end);
        if (end == kFailed)
            QCOMPARE(owner.failedMessage(), kTooDeep);
        else
            QCOMPARE(wu->QLWorkItems.size(), 1);
    }
}

// Runs at aliases 3 and invisibles 0 to check that every log list holds absolute paths, with
// folders written with a trailing slash.
void TestListBuilder::logEntriesArePaths()
{
    Tree t;
    QVERIFY(t.build({"outside/Photos/p", "src/A/Link->../../outside/Photos", "src/.hidden/x", "src/gone->nowhere",
                     "src/f.txt", "src/to-file->f.txt"}));
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = splitJob(t.item("src"), t.item("dest"), 3, 0);
    QCOMPARE(run(stage, owner, wu), kDone);
    // Expected paths are rebuilt from the tree's root, which differs on every run.
    const QString src = QString::fromUtf8(t.root) + "/src/";
    const QString outside = QString::fromUtf8(t.root) + "/outside/";
    QCOMPARE(wu->Log_Aliases_Found, (QStringList{src + "A/Link", src + "to-file", src + "gone"}));
    // A resolved entry is written "link --> target", the target folder with a trailing slash.
    QCOMPARE(wu->Log_Aliases_Resolved,
             (QStringList{src + "A/Link --> " + outside + "Photos/", src + "to-file --> " + src + "f.txt"}));
    // With invisibles 0 the hidden folder is found and then skipped into the list for all others,
    // not .DS_Store or icon.
    QCOMPARE(wu->Log_Invisibles_Found, QStringList{src + ".hidden/"});
    QCOMPARE(wu->Log_Invisibles_Skipped_AllOthers, QStringList{src + ".hidden/"});
    // The resolved file alias is its target, in the alias's folder; the walked folder's files are its own; the
    // link that leads nowhere is itself.
    QCOMPARE(itemTexts(*wu), (QStringList{"A/Photos/p", "f.txt", "f.txt", "gone@"}));
    // An item from a walked folder link keeps its real path under "outside", not a path through
    // the link.
    QCOMPARE(wu->QLWorkItems[0]->SourceFI.pathBytes(), t.root + "/outside/Photos/p");
    QCOMPARE(wu->QLWorkItems[2]->SourceFI.pathBytes(), t.root + "/src/f.txt");
    // A dangling link keeps the link's own path.
    QCOMPARE(wu->QLWorkItems[3]->SourceFI.pathBytes(), t.root + "/src/gone");
}

// The source count is of entries in the source, whatever the job's options: options only change
// what becomes an item.
void TestListBuilder::sourceCount_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<int>("aliases"); // the job's options (split jobs)
    QTest::addColumn<int>("invisibles");
    QTest::addColumn<int>("count");

    // Worked count for this tree: a, b, c, d and e count five, the package P.app counts one with x
    // and y not counted, L counts one, and .DS_Store counts one, giving 8. The folder F itself is
    // not counted.
    const QStringList mixed{"src/a",       "src/b",       "src/c",    "src/F/d",      "src/F/e",
                            "src/P.app/x", "src/P.app/y", "src/L->F", "src/.DS_Store"};
    QTest::newRow("files, folder, package, alias, .DS_Store count 8") << mixed << QStringList{"src"} << 1 << 7 << 8;
    QTest::newRow("the same, aliases and invisible files left out: still 8")
        << mixed << QStringList{"src"} << 0 << 0 << 8;
    // Worked: s1 has 5 files; s2 has 1, 2, 3, 6, .7 and S/4, S/5, giving 7; the unsplit job counts
    // 12 over both.
    QTest::newRow("two sources of 5 and 7") << QStringList{"s1/1", "s1/2", "s1/3",   "s1/4",   "s1/5", "s2/1",
                                                           "s2/2", "s2/3", "s2/S/4", "s2/S/5", "s2/6", "s2/.7"}
                                            << QStringList{"s1", "s2"} << 1 << 7 << 12;
    // Invisible folders are entered like any other, whether the job takes them or not.
    const QStringList hidden{"src/.h/a", "src/.h/b", "src/.h/x/c", "src/v"};
    // a, b, x/c and v give 4 with the folders .h and x left out; the next two rows show the same 4
    // when the job leaves .h out.
    QTest::newRow("everything inside an invisible folder counts") << hidden << QStringList{"src"} << 1 << 7 << 4;
    QTest::newRow("also where the job leaves the folder out") << hidden << QStringList{"src"} << 1 << 0 << 4;
    QTest::newRow("also where it takes only .DS_Store and Icon files") << hidden << QStringList{"src"} << 1 << 6 << 4;
}

// Checks the count on the record and on the stage, the count's progress events, and the total
// passed on to the list step.
void TestListBuilder::sourceCount()
{
    QFETCH(QStringList, tree);
    QFETCH(QStringList, sources);
    QFETCH(int, aliases);
    QFETCH(int, invisibles);
    QFETCH(int, count);

    Tree t;
    // Adds an existing "dest" so that the unsplit rows, whose destination is never created, do not
    // fail their check.
    QVERIFY(t.build(tree + QStringList{"dest/"}));
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    std::shared_ptr<QLWorkUnitClass> wu;
    // One source makes a split job with the row's options; more make an unsplit job with its
    // default options.
    if (sources.size() == 1) {
        wu = splitJob(t.item(sources[0]), t.item("dest"), aliases, invisibles);
    } else {
        QList<FolderItem> folders;
        for (const QString& s : sources)
            folders.append(t.item(s));
        wu = unsplitJob(folders, t.item("dest"));
    }
    QCOMPARE(run(stage, owner, wu), kDone);
    QCOMPARE(wu->sTotalSourceItemsCount, count);
    QCOMPARE(stage.sourceItemsTotal(), count);
    QStringList counted, expected;
    // One count progress event is raised per counted entry, its first argument the running number,
    // so the list must be exactly "1" to the count.
    for (const TraceEvent& e : host.events("Part2_SourceItemsCount_ProgressUpdate"))
        counted.append(e.args.value(0));
    for (int i = 1; i <= count; ++i)
        expected.append(QString::number(i));
    QCOMPARE(counted, expected);
    // The list step's start event carries the total as its second argument.
    QCOMPARE(host.events("Part3_SourceListBuild_Started").value(0).args.value(1), QString::number(count));
}

// Destination checks: split (0) or unsplit (1), the tree, the destination, what ends the run.
void TestListBuilder::destinationCheck_data()
{
    // 0 builds a split job and 1 an unsplit one; an empty message means the run must end in
    // success.
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("existsAfter");

    // A split job creates its missing destination.
    QTest::newRow("split: missing location is created") << 0 << QStringList{"src/f"} << "dest" << QString() << true;
    // "blocker" is a plain file, so no folder can be made beneath it and the run fails before the
    // walk.
    QTest::newRow("split: location that cannot be created") << 0 << QStringList{"src/f", "blocker"} << "blocker/dest"
                                                            << "Could not create Destination Folder." << false;
    // An unsplit job requires its destination to exist already and fails without creating it.
    QTest::newRow("unsplit: missing destination is not created") << 1 << QStringList{"src/f"} << "dest"
                                                                 << "Destination Folder does not exist." << false;
    QTest::newRow("unsplit: existing destination") << 1 << QStringList{"src/f", "dest/"} << "dest" << QString() << true;
}

void TestListBuilder::destinationCheck()
{
    QFETCH(int, type);
    QFETCH(QStringList, tree);
    QFETCH(QString, destination);
    QFETCH(QString, message);
    QFETCH(bool, existsAfter);

    Tree t;
    QVERIFY(t.build(tree));
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu =
        type == 0 ? splitJob(t.item("src"), t.item(destination)) : unsplitJob({t.item("src")}, t.item(destination));
    const QString end = run(stage, owner, wu);
    // Checked for every row, so a failing row must also leave nothing behind.
    QCOMPARE(t.item(destination).isFolder(), existsAfter);
    if (message.isEmpty()) {
        QCOMPARE(end, kDone);
        if (type == 0) { // made by the job: the mode any new folder gets
            // umask can only be read by setting it, so it is set to 0 and at once put back.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            struct stat st;
            QVERIFY(::lstat((t.root + '/' + destination.toUtf8()).constData(), &st) == 0);
            // Worked: with a mask of 022 the created folder must have mode 0755, the 0777 a new
            // folder gets with the mask applied, and no extra bits.
            QCOMPARE(st.st_mode & 07777, 0777 & ~mask);
        }
        return;
    }
    QCOMPARE(end, kFailed);
    QCOMPARE(owner.failedMessage(), message);
    // A failed check ends the run before its own finish event and before the count starts.
    QCOMPARE(host.count("Part1_DestinationCheck_Finished"), 0);
    QCOMPARE(host.count("Part2_SourceItemsCount_Started"), 0);
}

void TestListBuilder::readOnlyDestination_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("split") << 0;
    QTest::newRow("unsplit") << 1;
}

void TestListBuilder::readOnlyDestination()
{
    QFETCH(int, type);
    // A small tmpfs volume that can be made read-only; where it cannot be mounted the case is
    // skipped with the fixture's reason.
    FsFixtures::TmpfsMount volume;
    if (!volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    QVERIFY(volume.makeReadOnly());
    Tree t;
    QVERIFY(t.build({"src/f"}));
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    // The destination is the read-only mount itself: it exists, so the failure comes from the
    // write test in either job type.
    const FolderItem destination = FolderItem::fromPathBytes(volume.path());
    const auto wu = type == 0 ? splitJob(t.item("src"), destination) : unsplitJob({t.item("src")}, destination);
    QCOMPARE(run(stage, owner, wu), kFailed);
    QCOMPARE(owner.failedMessage(), QString("Can not write to Destination Folder."));
}

// Checks the names an unsplit job with renaming collects from its destination, and that a reused
// stage drops them when the next job does not rename.
void TestListBuilder::destinationNames()
{
    Tree t;
    // Inside "dest" only a.txt, Sub/b.txt, Sub/a.txt and Tool.app qualify: the link, the invisible
    // folder's file and the package's inner file are not collected.
    QVERIFY(t.build({"dest/a.txt", "dest/Sub/b.txt", "dest/Sub/a.txt", "dest/Tool.app/inner", "dest/Link->a.txt",
                     "dest/.hid/c.txt", "src/f", "empty/"}));
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);

    // Renaming on: the names of visible files and packages anywhere inside, then the tag.
    QCOMPARE(run(stage, owner, unsplitJob({t.item("src")}, t.item("dest"), 4)), kDone);
    QStringList names = stage.destFolderNames();
    // The chosen tag is appended after the names, so it is taken off before sorting.
    QCOMPARE(names.takeLast(), QString("0000-"));
    names.sort();
    // Worked: two "a.txt", one from the top and one from Sub, are both kept; Tool.app counts as
    // one name; four in all.
    QCOMPARE(names, (QStringList{"Tool.app", "a.txt", "a.txt", "b.txt"}));
    QCOMPARE(host.count("Part1_DestinationCheck_AbortCheck"), 3);
    QCOMPARE(host.events("Part1_DestinationCheck_ProgressUpdate").size(), 1);
    // Raised once the walk is over: every name collected was checked, of as many.
    QCOMPARE(host.events("Part1_DestinationCheck_ProgressUpdate")[0].args, (QStringList{"4", "4"}));

    // Renaming off: no walk, and the names of the earlier job are gone.
    host.clearTrace();
    // The same stage object runs a second job, so names left from the first would show here.
    QCOMPARE(run(stage, owner, unsplitJob({t.item("src")}, t.item("dest"), 1)), kDone);
    QVERIFY(stage.destFolderNames().isEmpty());
    QStringList part1;
    for (const QString& n : host.names())
        if (n.startsWith("Part1_"))
            part1.append(n);
    // Without renaming the destination check raises only its start and finish events.
    QCOMPARE(part1, (QStringList{"Part1_DestinationCheck_Started", "Part1_DestinationCheck_Finished"}));

    // Renaming on, empty destination: one progress event (0, 0).
    host.clearTrace();
    // An empty destination still gives one progress event with zero checked of zero.
    QCOMPARE(run(stage, owner, unsplitJob({t.item("src")}, t.item("empty"), 6)), kDone);
    QCOMPARE(host.events("Part1_DestinationCheck_ProgressUpdate").size(), 1);
    QCOMPARE(host.events("Part1_DestinationCheck_ProgressUpdate")[0].args, (QStringList{"0", "0"}));
}

// A cancel answered at an event: one failure "User cancelled.", no done event, what came before stays.
void TestListBuilder::cancel_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QStringList>("items");
    // -5 is set by the test before the run, so seeing it afterwards shows that the count never
    // wrote its result.
    QTest::addColumn<int>("count"); // sTotalSourceItemsCount afterwards (-5 = untouched)

    QTest::newRow("at the start") << "ListBuildingStart" << 1 << QStringList{} << -5;
    QTest::newRow("at the destination check") << "Part1_DestinationCheck_Started" << 1 << QStringList{} << -5;
    // A cancel at the second count progress event stops the count before it writes its total.
    QTest::newRow("during the count") << "Part2_SourceItemsCount_ProgressUpdate" << 2 << QStringList{} << -5;
    // From the count's end on, the record holds the total of 4: a, b, c/d and e.
    QTest::newRow("at the count's end") << "Part2_SourceItemsCount_Finished" << 1 << QStringList{} << 4;
    QTest::newRow("at the list's start") << "Part3_SourceListBuild_Started" << 1 << QStringList{} << 4;
    // The first list progress event comes before any child, so nothing is listed yet.
    QTest::newRow("at the first progress") << "Part3_SourceListBuild_ProgressUpdate" << 1 << QStringList{} << 4;
    // Worked: list progress occurrence 1 is the opening event, 2 is at a, and 3 is at b; a cancel
    // at b's event stops before b is added, leaving only "a".
    QTest::newRow("mid-walk, before the second child")
        << "Part3_SourceListBuild_ProgressUpdate" << 3 << QStringList{"a"} << 4;
    // Worked: occurrence 4 is at folder c and 5 at c/d, so a and b are listed and d is not.
    QTest::newRow("mid-walk, inside a folder")
        << "Part3_SourceListBuild_ProgressUpdate" << 5 << QStringList{"a", "b"} << 4;
    QTest::newRow("at the list's end") << "Part3_SourceListBuild_Finished" << 1 << QStringList{"a", "b", "c/d", "e"}
                                       << 4;
}

// Answers a cancel at the row's event occurrence and checks that exactly one failure event ends
// the trace, with earlier results left in place.
void TestListBuilder::cancel()
{
    QFETCH(QString, event);
    QFETCH(int, occurrence);
    QFETCH(QStringList, items);
    QFETCH(int, count);

    Tree t;
    QVERIFY(t.build({"src/a", "src/b", "src/c/d", "src/e"}));
    ScriptedHost host;
    // The host answers true at the given occurrence of the event, which the stage takes as a
    // cancel request.
    host.answerAt(event, occurrence, true);
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = splitJob(t.item("src"), t.item("dest"));
    // The sentinel the rows compare against when the count never finished.
    wu->sTotalSourceItemsCount = -5;
    QCOMPARE(run(stage, owner, wu), kFailed);
    QCOMPARE(owner.failedMessage(), QString("User cancelled."));
    // The failure event hands back the same record object that was run.
    QCOMPARE(owner.failedRecord(), wu);
    QCOMPARE(host.count(kFailed), 1);
    QCOMPARE(host.count(kDone), 0);
    QCOMPARE(host.names().last(), kFailed);
    QCOMPARE(wu->Log_Messages, QStringList{"Mr. Listbuilder says: User cancelled."});
    QCOMPARE(itemTexts(*wu), items);
    QCOMPARE(wu->sTotalSourceItemsCount, count);
}

void TestListBuilder::cancelAtNthEvent()
{
    Tree t;
    QVERIFY(t.build({"src/a", "src/b", "src/c"}));
    ScriptedHost host;
    // Start, check (2), count (5), list start, progress 0, a: the 12th event is the progress at b.
    host.cancelAtEvent(12);
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = splitJob(t.item("src"), t.item("dest"));
    QCOMPARE(run(stage, owner, wu), kFailed);
    // The twelve events up to the cancel plus the failure event.
    QCOMPARE(host.eventCount(), 13);
    // Lines are indexed from zero, so index 11 is the twelfth event, at b, with 2 of 3.
    QCOMPARE(host.lines().at(11), QString("Part3_SourceListBuild_ProgressUpdate(2, 3)"));
    QCOMPARE(host.lines().last(), QString("ListBuildingFailed(User cancelled., wu)"));
    // The cancel at b's event leaves only "a", as in cancel.
    QCOMPARE(itemTexts(*wu), QStringList{"a"});
}

void TestListBuilder::frameFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("trace");

    // Without a record the stage raises its start and fails at once, the record shown as "none".
    QTest::newRow("no record") << "none"
                               << "Mr. ListBuilder does not have a valid WorkUnit."
                               << QStringList{"ListBuildingStart()",
                                              "ListBuildingFailed(Mr. ListBuilder does not have a valid WorkUnit., "
                                              "none)"};
    // Folders alone give no items; an empty trace list means the trace is not compared for this
    // row.
    QTest::newRow("only folders: no items") << "folders"
                                            << "No items found." << QStringList{};
    // An empty source runs every step and then fails: the count is 0 and the list step still
    // raises one progress event of 0 and 0.
    QTest::newRow("empty source") << "empty"
                                  << "No items found."
                                  << QStringList{"ListBuildingStart()",
                                                 "Part1_DestinationCheck_Started(Checking Destination Folder)",
                                                 "Part1_DestinationCheck_Finished()",
                                                 "Part2_SourceItemsCount_Started(Counting Source Items)",
                                                 "Part2_SourceItemsCount_Finished()",
                                                 "Part3_SourceListBuild_Started(Checking Source Folder, 0)",
                                                 "Part3_SourceListBuild_ProgressUpdate(0, 0)",
                                                 "Part3_SourceListBuild_Finished()",
                                                 "ListBuildingFailed(No items found., wu)"};
}

void TestListBuilder::frameFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(QStringList, trace);

    Tree t;
    QVERIFY(t.build({"folders/A/B/", "folders/C/", "empty/"}));
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    std::shared_ptr<QLWorkUnitClass> wu;
    // With "none" the record stays null and run() adds that null record to the stage.
    if (kind != "none")
        wu = splitJob(t.item(kind), t.item("dest"));
    QCOMPARE(run(stage, owner, wu), kFailed);
    QCOMPARE(owner.failedMessage(), message);
    // Only rows with a trace compare the host's rendered event lines.
    if (!trace.isEmpty())
        QCOMPARE(host.lines(), trace);
    if (wu) {
        QCOMPARE(wu->Log_Messages, QStringList{"Mr. Listbuilder says: " + message});
        // The host holds the record through its last failure, so any count above 2 means the stage
        // still holds it.
        QCOMPARE(wu.use_count(), 2); // the test and the host's last failure: the stage has let go
    } else {
        // The failure for a missing record carries no record.
        QVERIFY(!owner.failedRecord());
    }
}

void TestListBuilder::errorInsideWalkIsNotACancel()
{
    Tree t;
    QVERIFY(t.build({"src/a", "src/b"}));
    ScriptedHost host;
    // Throws from the host's handler at the progress event with done 2, the event at b, on the
    // stage's thread.
    host.onEvent([](const TraceEvent& e) {
        if (e.name == "Part3_SourceListBuild_ProgressUpdate" && e.args.value(0) == "2")
            throw std::runtime_error("Out of file handles.");
    });
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = splitJob(t.item("src"), t.item("dest"));
    QCOMPARE(run(stage, owner, wu), kFailed);
    // The exception's text becomes the failure message, and only one failure is raised, not a
    // second one as a cancel.
    QCOMPARE(owner.failedMessage(), QString("Out of file handles."));
    QCOMPARE(host.count(kFailed), 1);
    // The throw at b's event leaves only "a" listed.
    QCOMPARE(itemTexts(*wu), QStringList{"a"});
}

// The item list step counts what the count counted: one event per child visited (each a point to cancel at), its
// done never past the total, and the total reached once every item counted was met.
void TestListBuilder::progressNeverPassesTheTotal_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("sources"); // one: a split job; more: an unsplit job of these folders
    QTest::addColumn<int>("aliases");
    QTest::addColumn<QString>("progress"); // each event's done, in order
    QTest::addColumn<int>("total");

    // Worked: the opening 0, then a gives 1, folders b and c stay at 1, d gives 2 and e gives 3,
    // against a total of 3.
    QTest::newRow("folders are no items")
        << QStringList{"src/a", "src/b/c/d", "src/b/e"} << QStringList{"src"} << 1 << "0 1 1 1 2 3" << 3;
    // Worked: the opening 0, Tool.app gives 1 without its content being walked, and z gives 2.
    QTest::newRow("a package is one item")
        << QStringList{"src/Tool.app/Contents/x", "src/z"} << QStringList{"src"} << 1 << "0 1 2" << 2;
    // Seven parts, each with Sub/f and g: two items per part, fourteen in all.
    QStringList parts, seven;
    for (int i = 1; i <= 7; ++i) {
        parts << QStringLiteral("P%1/Sub/f").arg(i) << QStringLiteral("P%1/g").arg(i);
        seven << QStringLiteral("P%1").arg(i);
    }
    // Each part's first event comes before its walk, with the items checked so far.
    QTest::newRow("an unsplit of seven parts")
        << parts << seven << 1 << "0 0 0 1 2 2 2 3 4 4 4 5 6 6 6 7 8 8 8 9 10 10 10 11 12 12 12 13 14" << 14;
    // Worked: the opening 0, A stays at 0, the link gives 1, its walked files p1 and p2 stay at 1,
    // and z gives 2; the total counts only the link and z.
    QTest::newRow("a folder reached through a link is the link's one item")
        << QStringList{"outside/Photos/p1", "outside/Photos/p2", "src/A/Link->../../outside/Photos", "src/A/z"}
        << QStringList{"src"} << 3 << "0 0 1 1 1 2" << 2;
}

void TestListBuilder::progressNeverPassesTheTotal()
{
    QFETCH(QStringList, tree);
    QFETCH(QStringList, sources);
    QFETCH(int, aliases);
    QFETCH(QString, progress);
    QFETCH(int, total);

    Tree t;
    QVERIFY(t.build(tree + QStringList{"dest/"}));
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    std::shared_ptr<QLWorkUnitClass> wu;
    if (sources.size() == 1) {
        wu = splitJob(t.item(sources.first()), t.item("dest"), aliases);
    } else {
        QList<FolderItem> folders;
        for (const QString& source : sources)
            folders.append(t.item(source));
        wu = unsplitJob(folders, t.item("dest"));
    }
    // At the end of a run the record's total must equal the row's total.
    QCOMPARE(run(stage, owner, wu), kDone);
    QCOMPARE(wu->sTotalSourceItemsCount, total);
    QStringList done;
    for (const TraceEvent& e : host.events("Part3_SourceListBuild_ProgressUpdate")) {
        // Every list progress event carries the same total as its second argument, so done is
        // checked against a fixed total.
        QCOMPARE(e.args.value(1), QString::number(total));
        done.append(e.args.value(0));
    }
    QCOMPARE(done.join(' '), progress);
    // The done event's only argument is the record, rendered as "wu".
    QCOMPARE(host.events(kDone)[0].args, QStringList{"wu"});
}

void TestListBuilder::killedStageStaysSilent()
{
    Tree t;
    QVERIFY(t.build({"src/a", "src/b", "src/c"}));
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    // Kills the stage from the host's handler at the event for b.
    host.onEvent([&](const TraceEvent& e) {
        if (e.name == "Part3_SourceListBuild_ProgressUpdate" && e.args.value(0) == "2")
            stage.Kill(); // on the stage's own thread: the run unwinds here
    });
    const auto wu = splitJob(t.item("src"), t.item("dest"));
    // run() is not used because a killed stage raises no end event for waitForEnd to catch.
    stage.AddWorkUnit(wu);
    QVERIFY(stage.Run());
    QVERIFY(stage.waitUntilFinished(10000));
    // A killed stage raises neither a done nor a failure event.
    QCOMPARE(host.count(kDone) + host.count(kFailed), 0);
    QCOMPARE(host.names().last(), QString("Part3_SourceListBuild_ProgressUpdate"));
    QCOMPARE(itemTexts(*wu), QStringList{"a"});
    // Once the host's register changes have been applied, nothing is left registered.
    QVERIFY(host.registerControl()->waitUntilApplied(5000));
    QVERIFY(host.registerControl()->registered().isEmpty());
    QCOMPARE(wu.use_count(), 1); // the record was let go
}

void TestListBuilder::namesThatAreNotUtf8()
{
    Tree t;
    QVERIFY(t.build({"src/"}));
    // A file whose two-byte name is not valid UTF-8, written directly in bytes beside the tree.
    QVERIFY(FsFixtures::writeFile(t.root + "/src/\xff\xfe", 3));
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = splitJob(t.item("src"), t.item("dest"));
    QCOMPARE(run(stage, owner, wu), kDone);
    QCOMPARE(wu->QLWorkItems.size(), 1);
    // The item's path keeps the name's raw bytes rather than a converted form.
    QCOMPARE(wu->QLWorkItems[0]->SourceFI.pathBytes(), t.root + "/src/\xff\xfe");
    // The 3-byte file counts as one 4096-byte unit.
    QCOMPARE(wu->QLWorkItems[0]->ByteSize, 4096.0);
    QVERIFY(FolderItem::fromPathBytes(t.root + "/src").removeTree()); // the temporary folder cannot remove that name
}

// Every folder or entry that the walk cannot read is named with its reason in the job's messages; the rest of the
// source is still listed. Faults: "operation relative-path errno" for the folder item's seam.
void TestListBuilder::unreadableFoldersAreNamed_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("messages"); // ROOT stands for the tree's folder
    QTest::addColumn<QString>("end");

    const QString said = QStringLiteral("Mr. Listbuilder says: ");
    // Errno 5 on the list of "src/bad" makes the folder appear in one message with its system
    // text; a and z are still listed.
    QTest::newRow("a folder that cannot be read")
        << QStringList{"src/a", "src/bad/x", "src/z"} << QStringList{"list src/bad 5"} << QStringList{"a", "z"}
        << QStringList{said + "Could not read Folder \"ROOT/src/bad/\": "
                              "Input/output error"}
        << kDone;
    QTest::newRow("an entry that cannot be looked at")
        << QStringList{"src/a", "src/mid", "src/z"} << QStringList{"stat src/mid 5"} << QStringList{"a", "z"}
        << QStringList{said + "Could not read Item \"ROOT/src/mid\": Input/output error"} << kDone;
    // When stat fails for every entry of a folder, the folder is named once, not each entry.
    QTest::newRow("a folder none of whose entries can be looked at")
        << QStringList{"src/a", "src/priv/x", "src/priv/y"} << QStringList{"stat src/priv/x 13", "stat src/priv/y 13"}
        << QStringList{"a"} << QStringList{said + "Could not read Folder \"ROOT/src/priv/\": Permission denied"}
        << kDone;
    // Errno 2 on stat means the entry vanished after its folder was read; it is dropped with no
    // message and no item.
    QTest::newRow("an entry gone since the read is no fault")
        << QStringList{"src/a", "src/gone"} << QStringList{"stat src/gone 2"} << QStringList{"a"} << QStringList{}
        << kDone;
    // The folder reached through a link at aliases 3 is named by its real path under "outside".
    QTest::newRow("a folder reached through a link")
        << QStringList{"outside/O/x", "src/L->../outside/O", "src/a"} << QStringList{"list outside/O 5"}
        << QStringList{"a"} << QStringList{said + "Could not read Folder \"ROOT/outside/O/\": Input/output error"}
        << kDone;
    // An unreadable source leaves no items, so the read message is followed by the stage's "No
    // items found." failure.
    QTest::newRow("the source folder itself")
        << QStringList{"src/a"} << QStringList{"list src 13"} << QStringList{}
        << QStringList{said + "Could not read Folder \"ROOT/src/\": Permission denied", said + "No items found."}
        << kFailed;
}

void TestListBuilder::unreadableFoldersAreNamed()
{
    QFETCH(QStringList, tree);
    QFETCH(QStringList, faults);
    QFETCH(QStringList, items);
    QFETCH(QStringList, messages);
    QFETCH(QString, end);

    Tree t;
    QVERIFY(t.build(tree));
    // Faults are keyed by absolute path, split by operation; a row's errno is what the hook
    // returns for that path.
    QHash<QByteArray, int> listFaults, statFaults;
    for (const QString& fault : std::as_const(faults)) {
        const QStringList parts = fault.split(' ');
        (parts[0] == "list" ? listFaults : statFaults).insert(t.root + '/' + parts[1].toUtf8(), parts[2].toInt());
    }
    // The hook returns an errno for the stage to treat as the result of a list or stat on that
    // path; 0 leaves the real call to run.
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        if (qstrcmp(operation, "list") == 0)
            return listFaults.value(path);
        return qstrcmp(operation, "stat") == 0 ? statFaults.value(path) : 0;
    });
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = splitJob(t.item("src"), t.item("dest"), 3, 7);
    const QString ended = run(stage, owner, wu);
    // Cleared at once after the run, before any QCOMPARE can return early and leave the static
    // hook set.
    FolderItem::setFaultHook(nullptr);
    QCOMPARE(ended, end);
    QCOMPARE(itemTexts(*wu), items);
    // ROOT in the expected messages is replaced with the tree's real path before comparing.
    QCOMPARE(wu->Log_Messages, messages.replaceInStrings("ROOT", QString::fromUtf8(t.root)));
}

// An unsplit with rename tags reads the whole destination for the names a tag must not repeat. What it cannot read
// there is passed over without a message (a name a tag would repeat is still met as a duplicate), so a job whose
// items all arrive is a success; the names it can read still count.
void TestListBuilder::unreadableDestinationFoldersArePassedOver_data()
{
    // The fault is parsed as operation, a path below the tree, and an errno.
    QTest::addColumn<QString>("fault"); // "operation relative-path errno"
    QTest::addColumn<int>("nameBehave");
    QTest::addColumn<QStringList>("names"); // the destination's names found, sorted, the tag left out

    // Sub cannot be listed, so b.txt is missing and only a.txt is collected.
    QTest::newRow("a folder inside that cannot be opened") << "list dest/Sub 13" << 2 << QStringList{"a.txt"};
    // The destination itself cannot be listed: no names, and the job still succeeds.
    QTest::newRow("the destination itself") << "list dest 13" << 6 << QStringList{};
    // b.txt is Sub's only entry, so its failing stat leaves Sub with nothing collected.
    QTest::newRow("a folder none of whose entries can be looked at")
        << "stat dest/Sub/b.txt 13" << 4 << QStringList{"a.txt"};
    // A failing stat on a.txt drops only that name, and b.txt inside Sub is still collected.
    QTest::newRow("an entry that cannot be looked at") << "stat dest/a.txt 5" << 4 << QStringList{"b.txt"};
    // With renaming off the destination is not walked, so the fault is never met and no names or
    // tag are collected.
    QTest::newRow("renaming off: the destination is not read") << "list dest/Sub 5" << 1 << QStringList{};
}

void TestListBuilder::unreadableDestinationFoldersArePassedOver()
{
    QFETCH(QString, fault);
    QFETCH(int, nameBehave);
    QFETCH(QStringList, names);

    Tree t;
    QVERIFY(t.build({"dest/a.txt", "dest/Sub/b.txt", "src/f"}));
    const QStringList parts = fault.split(' ');
    const QByteArray faultPath = t.root + '/' + parts[1].toUtf8();
    // Injects the errno only for the one path and operation of the row.
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        return path == faultPath && parts[0] == QLatin1String(operation) ? parts[2].toInt() : 0;
    });
    // Clears the static hook however the case ends, including on an early return from a failed
    // QCOMPARE.
    const auto cleanup = qScopeGuard([] { FolderItem::setFaultHook(nullptr); });
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = unsplitJob({t.item("src")}, t.item("dest"), nameBehave);
    QCOMPARE(run(stage, owner, wu), kDone);
    QCOMPARE(itemTexts(*wu), QStringList{"f"});
    QStringList found = stage.destFolderNames();
    // With renaming on, the chosen tag is the last name and is not part of the row's list.
    if (nameBehave != 1)
        found.removeLast(); // the tag chosen
    found.sort();
    QCOMPARE(found, names);
    // Unreadable parts of the destination add nothing to the job's messages.
    QCOMPARE(wu->Log_Messages, QStringList());
}

// A folder whose path is longer than the system allows cannot be read by its path: named, not skipped silently.
void TestListBuilder::pathLongerThanTheSystemAllows()
{
    Tree t;
    QVERIFY(t.build({"src/a"}));
    // Twenty levels of 250-byte names, made relative to each folder: the deepest paths pass PATH_MAX.
    int fd = ::open((t.root + "/src").constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    // Worked: 20 names of 250 bytes plus a slash each add 5020 bytes below "src", beyond the usual
    // 4096-byte PATH_MAX on Linux.
    for (int level = 0; level < 20; ++level) {
        const QByteArray name(250, char('a' + level));
        QVERIFY(::mkdirat(fd, name.constData(), 0755) == 0);
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        QVERIFY(next >= 0);
        fd = next;
    }
    const int file = ::openat(fd, "deep", O_WRONLY | O_CREAT, 0644);
    QVERIFY(file >= 0);
    ::close(file);
    ::close(fd);

    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = splitJob(t.item("src"), t.item("dest"));
    QCOMPARE(run(stage, owner, wu), kDone);
    QCOMPARE(itemTexts(*wu), QStringList{"a"});
    // Exactly one message, for the first folder that cannot be read by its path; "a" is still
    // listed.
    QCOMPARE(wu->Log_Messages.size(), 1);
    QVERIFY2(wu->Log_Messages[0].startsWith("Mr. Listbuilder says: Could not read Folder \"" +
                                            QString::fromUtf8(t.root) + "/src/" + QString(250, 'a')),
             qPrintable(wu->Log_Messages[0]));
    // The message ends with the system's text for ENAMETOOLONG.
    QVERIFY2(wu->Log_Messages[0].endsWith("\": File name too long"), qPrintable(wu->Log_Messages[0]));
    // Taken down from the bottom, relative to each folder, as it was made: no path reaches that deep.
    QList<int> folders{::open((t.root + "/src").constData(), O_RDONLY | O_DIRECTORY)};
    for (int level = 0; level < 20; ++level)
        folders.append(
            ::openat(folders.last(), QByteArray(250, char('a' + level)).constData(), O_RDONLY | O_DIRECTORY));
    QVERIFY(::unlinkat(folders.last(), "deep", 0) == 0);
    for (int level = 19; level >= 0; --level) {
        ::close(folders.takeLast());
        // Each folder is removed from its parent's descriptor after its own descriptor is closed,
        // from the deepest up.
        QVERIFY(::unlinkat(folders.last(), QByteArray(250, char('a' + level)).constData(), AT_REMOVEDIR) == 0);
    }
    ::close(folders.takeLast());
}

// Every entry of a tree of hostile names is in the plan or in the result's lists, under a name that gives back its
// bytes (a name with a byte-order mark beside the same name without is a name of its own).
void TestListBuilder::hostileTreeIsPlannedWhole_data()
{
    // Links kept as links, left out, and resolved with folder links walked.
    QTest::addColumn<int>("aliases");
    QTest::newRow("links as links") << 1;
    QTest::newRow("links left out") << 0;
    QTest::newRow("links resolved") << 3;
}

void TestListBuilder::hostileTreeIsPlannedWhole()
{
    QFETCH(int, aliases);
    Tree t;
    QVERIFY(t.build({"src/"}));
    // Builds the fixture's hostile tree below "src"; its entries list each path with its kind.
    const FsFixtures::HostileTree tree = FsFixtures::buildHostileTree(t.root + "/src");
    QVERIFY(tree.ok);
    // Restores write permission and removes the tree by its own path-byte walk, because
    // QTemporaryDir cannot remove these names.
    const auto cleanup = qScopeGuard([&] {
        tree.makeWritable();
        FolderItem::fromPathBytes(t.root + "/src").removeTree(); // names the temporary folder cannot remove
    });

    ScriptedHost host;
    host.setKeepTrace(false);
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = splitJob(t.item("src"), t.item("dest"), aliases, 7);
    QCOMPARE(run(stage, owner, wu), kDone);
    QCOMPARE(wu->Log_Messages, QStringList{}); // root reads every folder

    // What must be somewhere: every file, every link, a package as one; nothing inside a package.
    const QByteArray src = t.root + "/src/";
    QList<QByteArray> expected, reported;
    for (const FsFixtures::HostileEntry& e : tree.entries) {
        // Folders and entries inside the package are never items.
        if (e.path.startsWith("links/Tool.app/") || e.kind == FsFixtures::HostileEntry::Folder)
            continue;
        // At aliases 0 links are left out of the items and expected in the skipped log instead.
        if (e.kind == FsFixtures::HostileEntry::Link && aliases == 0)
            reported.append(src + e.path);
        else if (e.kind == FsFixtures::HostileEntry::Link && aliases == 3 && !e.leadsNowhere)
            continue; // resolved: its target stands in its place (checked below by count)
        else
            expected.append(src + e.path);
    }
    // Outside aliases 3 the package is expected as one item under its own path.
    if (aliases != 3)
        expected.append(src + "links/Tool.app");
    QList<QByteArray> planned;
    for (const auto& item : wu->QLWorkItems) {
        planned.append(item->SourceFI.pathBytes());
        // The name and the folders of the plan give back the entry's own bytes.
        QCOMPARE(Names::toBytes(item->SourceName),
                 item->SourceFI.pathBytes().mid(item->SourceFI.pathBytes().lastIndexOf('/') + 1));
    }
    QList<QByteArray> skipped;
    // Skipped log entries are strings, converted back to bytes so they compare with the fixture's
    // paths.
    for (const QString& path : std::as_const(wu->Log_Aliases_Skipped))
        skipped.append(Names::toBytes(path));
    std::sort(expected.begin(), expected.end());
    std::sort(reported.begin(), reported.end());
    std::sort(skipped.begin(), skipped.end());
    if (aliases == 3) {
        // Resolved links bring their targets (a folder link its files): everything expected is there, and more.
        for (const QByteArray& path : std::as_const(expected))
            QVERIFY2(planned.contains(path), path.constData());
        // At aliases 3 the planned list may hold more than expected, so its content is checked one
        // way and the resolved links by count.
        QCOMPARE(wu->Log_Aliases_Resolved.size(), 5);
    } else {
        std::sort(planned.begin(), planned.end());
        // For the other levels the plan must match the expected paths exactly, nothing missing and
        // nothing extra.
        QCOMPARE(planned, expected);
    }
    // Both lists are empty except at aliases 0.
    QCOMPARE(skipped, reported);
    // Collects names of items directly in the "names" folder of the hostile tree.
    QSet<QString> names;
    for (const auto& item : wu->QLWorkItems)
        if (item->SourceRelPath == QStringList{QStringLiteral("names")})
            names.insert(item->SourceName);
    QVERIFY(names.contains(QStringLiteral("a.txt")));
    // A name with a U+FEFF prefix must be kept as a separate item from the name without it.
    QVERIFY(names.contains(QString(QChar(0xFEFF)) + QStringLiteral("a.txt")));
}

// Another user swaps a folder of the source for a link to a private folder of root's once its parent was read and
// before the walk goes down into it (at the seam before a folder is read). The walk goes down by descriptor from
// the folder it read, so the private folder's names reach neither the count ("Items Found") nor the plan.
void TestListBuilder::folderSwappedForALinkAfterItWasRead_data()
{
    // The swap is done at the first or second listing of src/sub/deep; the row's comment says the
    // first listing is the count's and the second the list step's.
    QTest::addColumn<int>("when"); // the swap at the first reading of src/sub/deep (the count) or the second (list)
    QTest::addColumn<QStringList>("items");

    // Swapped during the count: the list step later finds src/sub as a link and lists it as one
    // "@" item at aliases 1.
    QTest::newRow("while counting") << 1 << QStringList{"a", "sub@"};
    // Swapped during the list step: the walk still lists the folder's file f under its original
    // relative path.
    QTest::newRow("while listing") << 2 << QStringList{"a", "sub/deep/f"};
}

void TestListBuilder::folderSwappedForALinkAfterItWasRead()
{
    QFETCH(int, when);
    QFETCH(QStringList, items);

    Tree t;
    QVERIFY(t.build({"src/a", "src/sub/deep/f", "private/deep/s1", "private/deep/s2", "private/deep/s3"}));
    // The private folder is readable by its owner only.
    QVERIFY(::chmod((t.root + "/private").constData(), 0700) == 0);
    const QByteArray deep = t.root + "/src/sub/deep";
    int readings = 0;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        // At the chosen listing, the real src/sub is moved aside and a symlink to the private
        // folder is put in its place.
        if (qstrcmp(operation, "list") == 0 && path == deep && ++readings == when) {
            ::rename((t.root + "/src/sub").constData(), (t.root + "/moved").constData());
            ::symlink((t.root + "/private").constData(), (t.root + "/src/sub").constData());
        }
        return 0;
    });
    const auto cleanup = qScopeGuard([] { FolderItem::setFaultHook(nullptr); });
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = splitJob(t.item("src"), t.item("dest"), 1, 7);
    QCOMPARE(run(stage, owner, wu), kDone);
    // src/sub/deep is listed no more than the chosen number of times, so the swap happens once.
    QCOMPARE(readings, when);
    QCOMPARE(wu->sTotalSourceItemsCount, 2); // a and f, as they were when read
    QCOMPARE(itemTexts(*wu), items);
    // No item may point into the private folder, whichever step saw the swap.
    for (const auto& item : std::as_const(wu->QLWorkItems))
        QVERIFY2(!item->SourceFI.pathBytes().contains("/private/"), item->SourceFI.pathBytes().constData());
}

// Every item carries the inode the list builder looked at (for a resolved link, its target's), and every folder
// an item comes from its identity, for the copy stage to check against.
void TestListBuilder::itemsKeepTheInodeThatWasSeen()
{
    Tree t;
    QVERIFY(t.build({"src/f", "src/Tool.app/x", "src/L->f", "outside/g", "src/M->../outside/g"}));
    // Aliases 1 keeps L and M as links; aliases 2 replaces them with f and outside/g; in both the
    // plan has four items.
    for (const int aliases : {1, 2}) {
        ScriptedHost host;
        ListBuilderHost owner(host);
        Mr_ListBuilderClass stage(&owner);
        const auto wu = splitJob(t.item("src"), t.item("dest"), aliases, 7);
        QCOMPARE(run(stage, owner, wu), kDone);
        QCOMPARE(wu->QLWorkItems.size(), 4);
        for (const auto& item : std::as_const(wu->QLWorkItems)) {
            struct stat st;
            // lstat on the item's own path; for a resolved link that path is the target's, so the
            // inode is the target's.
            QVERIFY(::lstat(item->SourceFI.pathBytes().constData(), &st) == 0);
            QCOMPARE(item->SourceInode, quint64(st.st_ino));
            // stat follows links on the parent path, and the folder identity stored under that
            // path must match it.
            QVERIFY(::stat(item->SourceFI.parent().pathBytes().constData(), &st) == 0);
            QCOMPARE(wu->SourceFolderIds.value(item->SourceFI.parent().pathBytes()), FolderId::of(st));
        }
    }
}

// The location was missing at the check; someone puts a link to another folder under its name before the job makes
// it. The job makes it only as a folder of its own from the folder it holds: the link is not followed.
void TestListBuilder::linkPlantedWhereTheLocationIsToBeMade()
{
    Tree t;
    QVERIFY(t.build({"src/f", "victim/"}));
    const auto wu = splitJob(t.item("src"), t.item("dest"));
    // The record holds its destination location in the state the destination check leaves it in.
    DestinationLocation::hold(*wu); // as the checker does
    // The symlink is planted after the hold, under the name the job is to create.
    QVERIFY(::symlink((t.root + "/victim").constData(), (t.root + "/dest").constData()) == 0);
    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    QCOMPARE(run(stage, owner, wu), kFailed);
    QCOMPARE(owner.failedMessage(), QString("Could not create Destination Folder."));
    // "dest" is still the planted link.
    QVERIFY(t.item("dest").isAlias());
    // The job created nothing through the link: the linked folder is still empty.
    QCOMPARE(t.item("victim").listChildren().size(), 0);
}

// An entry under a job's temporary name (".quillet-move-…", or an older build's ".quillet-" and 16 hex digits), left
// by an earlier job that was ended outright, is no item of a later job: the job reads as it would without it, whatever
// its options, and the entry is named in its notes. So is a package still marked unfinished (here every "left.app").
// An empty temporary folder holds nothing: it is removed, with a note. A package goes whole, with any temporary
// inside it, named too. Names that only begin like one (".quillet-notes.txt") are the user's.
void TestListBuilder::earlierTemporariesAreNoItems_data()
{
    QTest::addColumn<int>("type"); // 0 split of "src", 1 unsplit of "P1" and "P2"
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<int>("aliases");
    QTest::addColumn<int>("invisibles");
    QTest::addColumn<QStringList>("notes"); // the paths each note names, below the tree, joined with " in "

    // Temporary names built from a kind word and sixteen hex digits, matched by the pattern in
    // earlierTemporariesAreNoItems.
    const QByteArray t1 = ".quillet-copy-0000000000000001", t2 = ".quillet-move-0000000000000002",
                     t3 = ".quillet-aside-0000000000000003", t4 = ".quillet-passing-0000000000000004",
                     t5 = ".quillet-copy-0000000000000005", t6 = ".quillet-move-0000000000000006",
                     t7 = ".quillet-work-0000000000000007", t8 = ".quillet-move-0000000000000008",
                     t9 = ".quillet-move-0000000000000009", t10 = ".quillet-copy-000000000000000a",
                     t11 = ".quillet-move-000000000000000b";
    // Turns the byte names into the QString lines the tree fixture takes.
    const auto l = [](const QByteArray& line) { return QString::fromUtf8(line); };
    // P1 holds a temporary in the older form, ".quillet-" and sixteen hex digits, beside ordinary
    // files.
    const QStringList parts{"P1/a#3", "P1/b", "P1/.quillet-00000000deadbeef#120000", "P2/sub/c", "P2/.hidden"};
    QTest::newRow("unsplit: a partial file beside a part's files")
        << 1 << parts << 1 << 7 << QStringList{"P1/.quillet-00000000deadbeef"};
    // With invisible files left out, the temporary still reads as if absent: the log counts match
    // the tree without it.
    QTest::newRow("split, invisible files left out: neither found nor skipped")
        << 0 << QStringList{"src/f", l("src/" + t1 + "#5"), "src/.other"} << 1 << 0 << QStringList{l("src/" + t1)};
    QTest::newRow("split, invisible files taken")
        << 0 << QStringList{"src/f", l("src/" + t1 + "#5"), "src/.other"} << 1 << 7 << QStringList{l("src/" + t1)};
    QTest::newRow("a temporary folder deep down is not entered")
        << 0 << QStringList{l("src/A/B/" + t2 + "/x#9"), l("src/A/B/" + t2 + "/y"), "src/A/B/g", l("src/A/" + t3)} << 1
        << 7 << QStringList{l("src/A/" + t3), l("src/A/B/" + t2)};
    QTest::newRow("a temporary link") << 0 << QStringList{"src/f", l("src/" + t4 + "->f")} << 1 << 7
                                      << QStringList{l("src/" + t4)};
    // At aliases 2 a link to a temporary file is not resolved; the plain tree keeps the link too,
    // so the two runs match and only the temporary is noted.
    QTest::newRow("a link is not resolved to a temporary file: it goes as a link that leads nowhere")
        << 0 << QStringList{"src/f", l("src/L->../outside/" + t5), l("outside/" + t5 + "#7")} << 2 << 7
        << QStringList{l("outside/" + t5)};
    QTest::newRow("nor walked into a temporary folder")
        << 0 << QStringList{"src/f", l("src/L->../outside/" + t6), l("outside/" + t6 + "/x")} << 3 << 7
        << QStringList{l("outside/" + t6)};
    QTest::newRow("nor resolved to a file inside a temporary folder")
        << 0 << QStringList{"src/f", l("src/L->../outside/" + t11 + "/x"), l("outside/" + t11 + "/x#7")} << 2 << 7
        << QStringList{l("outside/" + t11)};
    // A temporary inside a folder reached through a link is noted by its real path under
    // "outside".
    QTest::newRow("a linked folder that is walked: its temporary stays")
        << 0 << QStringList{"src/L->../outside/F", "outside/F/g", l("outside/F/" + t7)} << 3 << 7
        << QStringList{l("outside/F/" + t7)};
    // The package is one item whatever it holds; each temporary directly inside it is noted
    // together with the package as "temporary in package", but the temporary nested inside another
    // temporary is not noted.
    QTest::newRow("a package goes whole, with the temporary inside it")
        << 0 << QStringList{"src/P.app/x#1", l("src/P.app/Contents/" + t10), l("src/P.app/" + t9 + "/" + t8)} << 1 << 7
        << QStringList{l("src/P.app/" + t9 + " in src/P.app"), l("src/P.app/Contents/" + t10 + " in src/P.app")};
    // None of these match the pattern: "12" is not sixteen digits, uppercase hex is not matched,
    // "moved-" is not one of the kind words, and "notes" has no digits; so they are items and
    // there are no notes.
    QTest::newRow("the user's own names that only begin like a temporary are items")
        << 0
        << QStringList{"src/f",
                       "src/.quillet-notes.txt#5",
                       "src/.quillet-move-12#3",
                       "src/.quillet-0123456789ABCDEF#4",
                       "src/.quillet-moved-0123456789abcdef#6",
                       "src/d/.quillet-notes/x#2"}
        << 1 << 7 << QStringList{};
    // Empty temporary folders in both forms are removed with a note ending "(removed)"; the empty
    // temporary file is noted but kept.
    QTest::newRow("an empty temporary folder is removed, with a note; an empty file is kept")
        << 0
        << QStringList{"src/A/g", l("src/A/" + t7 + "/"), "src/A/.quillet-0123456789abcdef/", "src/B/h",
                       l("src/B/" + t2)}
        << 1 << 7
        << QStringList{l("src/A/" + t7 + " (removed)"), "src/A/.quillet-0123456789abcdef (removed)", l("src/B/" + t2)};
    // Each "left.app" holds an unfinished marker and is left out whole; x.app has no marker and is
    // an item.
    QTest::newRow("a package a job left unfinished is no item; a package without the marker is")
        << 1 << QStringList{"P1/a#3",        "P1/left.app/.quillet-unfinished-move",     "P1/left.app/in#9",
                            "P1/x.app/in#2", "P2/sub/left.app/.quillet-unfinished-copy", "P2/sub/c#1"}
        << 1 << 7 << QStringList{"P1/left.app", "P2/sub/left.app"};
    // Same for a split job: the marked folder is not entered, so its g#4 never shows.
    QTest::newRow("a folder a job left unfinished is not entered")
        << 0 << QStringList{"src/f", "src/left.app/.quillet-unfinished-move", "src/left.app/g#4"} << 1 << 7
        << QStringList{"src/left.app"};
}

void TestListBuilder::earlierTemporariesAreNoItems()
{
    QFETCH(int, type);
    QFETCH(QStringList, tree);
    QFETCH(int, aliases);
    QFETCH(int, invisibles);
    QFETCH(QStringList, notes);

    // The same tree without the temporaries and the packages left unfinished (a link to one stays, and then leads
    // nowhere). Those in a package are empty: its size is the same without them.
    static const QRegularExpression temporary(
        QStringLiteral("/(\\.quillet-((copy|move|aside|work|passing)-)?[0-9a-f]{16}|left\\.app)([/#=|]|$)"));
    QStringList without;
    for (const QString& line : std::as_const(tree)) {
        // Only the part before "->" is tested, so a link line pointing at a temporary stays in the
        // plain tree.
        if (!line.section(QStringLiteral("->"), 0, 0).contains(temporary))
            without.append(line);
    }
    struct Read {
        QStringList items, sources, notes, messages;
        QString logs;
        double bytes = 0;
        int count = 0, progress = 0;
    };
    // Builds, prepares and runs one tree; any failing step returns an empty Read, which the
    // comparisons below then reject.
    const auto read = [&](const QStringList& lines) {
        Read r;
        Tree t;
        if (!t.build(lines + QStringList{"dest/"}))
            return r;
        for (const QString& line : lines) {
            // Temporary folders get mode 0700, the mode the row's comment says a job makes its
            // folders with.
            if (line.endsWith('/') && line.contains(temporary)) // as a job makes its folders
                ::chmod((t.root + '/' + line.toUtf8()).constData(), 0700);
        }
        // Places the unfinished markers through the fixture; failure ends the read early.
        if (!FsFixtures::markersAsAJobMakesThem(t.root))
            return r;
        ScriptedHost host;
        ListBuilderHost owner(host);
        Mr_ListBuilderClass stage(&owner);
        auto wu = type == 0 ? splitJob(t.item("src"), t.item("dest"), aliases, invisibles)
                            : unsplitJob({t.item("P1"), t.item("P2")}, t.item("dest"));
        if (run(stage, owner, wu) != kDone)
            return r;
        const QString root = QString::fromUtf8(t.root) + '/';
        r.items = itemTexts(*wu);
        for (const auto& item : wu->QLWorkItems) {
            // Source paths are kept relative to the tree's root so the two runs, with different
            // roots, compare equal.
            r.sources.append(item->SourceFI.path().remove(root));
            r.bytes += item->ByteSize;
        }
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
        // Each note is reduced to its quoted paths, relative to the root and joined with " in ",
        // with " (removed)" when it reports a removal.
        for (const QString& note : std::as_const(wu->Log_Notes)) {
            QStringList paths;
            for (const QRegularExpressionMatch& m : quoted.globalMatch(note))
                paths.append(m.captured(1).remove(root));
            r.notes.append(paths.join(QStringLiteral(" in ")) +
                           (note.contains(QStringLiteral("was removed")) ? QStringLiteral(" (removed)") : QString()));
            // A note not about an earlier job is also kept in full, so any unexpected note makes
            // the note comparison fail.
            if (!note.contains(QStringLiteral("earlier job")))
                r.notes.append(note);
        }
        r.messages = wu->Log_Messages;
        // Left-out entries count as messages too, so none may appear in either run.
        for (const auto& entry : std::as_const(wu->Log_Items_LeftOut))
            r.messages.append(entry.path + entry.reason);
        r.logs = logCounts(*wu);
        r.count = wu->sTotalSourceItemsCount;
        // The number of list progress events must not change when temporaries are present.
        r.progress = host.count("Part3_SourceListBuild_ProgressUpdate");
        return r;
    };
    const Read with = read(tree);
    const Read plain = read(without);
    // Guards against both reads failing and comparing equal as empty.
    QVERIFY(!plain.items.isEmpty());
    QCOMPARE(with.items, plain.items);
    QCOMPARE(with.sources, plain.sources);
    QCOMPARE(with.bytes, plain.bytes);
    QCOMPARE(with.logs, plain.logs);
    QCOMPARE(with.count, plain.count);
    QCOMPARE(with.progress, plain.progress);
    QCOMPARE(with.messages, QStringList());
    QCOMPARE(plain.messages, QStringList());
    QCOMPARE(plain.notes, QStringList());
    // Only the run with temporaries may have notes, exactly those of the row.
    QCOMPARE(with.notes, notes);
}

// Runs the test object without a GUI application; the moc include is needed because the class with
// Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestListBuilder)
#include "tst_listbuilder.moc"
