// Every item the list builder found is accounted for at the job's end: copied, skipped, failed or left out, each
// record naming its item and every failure its reason, and the counts add up to the items found.
#include "support/JobRecords.h"

#include "fixtures/FsFixtures.h"
#include "platform/FolderItem.h"
#include "stages/copy/Mr_CopyClass.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>

class TestAccounting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { FolderItem::setFaultHook(nullptr); }
    void everyItemFoundIsAccountedFor_data();
    void everyItemFoundIsAccountedFor();
    void invisibleFoldersCountWhole_data();
    void invisibleFoldersCountWhole();
    void itemTakenAwayAfterItsRecord_data();
    void itemTakenAwayAfterItsRecord();
    void earlierJobsPartialStaysInItsPart_data();
    void earlierJobsPartialStaysInItsPart();
    void nameTakenAtThePlacing_data();
    void nameTakenAtThePlacing();

private:
    QTemporaryDir m_home; // the log folder and settings of the runs
};

void TestAccounting::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
}

void TestAccounting::everyItemFoundIsAccountedFor_data()
{
    QTest::addColumn<QList<QByteArray>>("tree");
    QTest::addColumn<QList<QByteArray>>("faults");    // "operation path errno": a folder or entry that cannot be read
    QTest::addColumn<QList<QByteArray>>("arguments"); // ROOT stands for the tree's folder
    QTest::addColumn<QStringList>("items");           // the item records, ROOT for the tree's folder

    const QList<QByteArray> split{"split", "ROOT/S", "ROOT/out", "--max-items", "5"};
    const QString out = QStringLiteral("ROOT/out/S   1 of 1/");
    // A folder that may be read but not searched, as another user than root meets it.
    QTest::newRow("a folder whose entries cannot be looked at")
        << QList<QByteArray>{"S/a=1", "S/priv/x=2", "S/priv/y=3"}
        << QList<QByteArray>{"stat S/priv/x " + QByteArray::number(EACCES),
                             "stat S/priv/y " + QByteArray::number(EACCES)}
        << split
        << QStringList{out + "a\tok", "ROOT/S/priv/x\tleft out: Could not be read: Permission denied",
                       "ROOT/S/priv/y\tleft out: Could not be read: Permission denied"};
    QTest::newRow("one entry that cannot be looked at")
        << QList<QByteArray>{"S/a=1", "S/mid=2", "S/z=3"} << QList<QByteArray>{"stat S/mid " + QByteArray::number(EIO)}
        << split
        << QStringList{out + "a\tok", out + "z\tok", "ROOT/S/mid\tleft out: Could not be read: Input/output error"};
    QTest::newRow("unsplit: a source folder meets a file of its name")
        << QList<QByteArray>{"D/sub=file", "A/g=1", "A/sub/f=2"} << QList<QByteArray>{}
        << QList<QByteArray>{"unsplit", "ROOT/D", "ROOT/A"}
        << QStringList{"ROOT/D/g\tok", "ROOT/D/sub/f\terror: Could not create Parent Folder(s)."};
    QTest::newRow("a link to a folder that cannot be read")
        << QList<QByteArray>{"S/a=1", "S/L->../outside/O", "outside/O/x=2"}
        << QList<QByteArray>{"list outside/O " + QByteArray::number(EIO)}
        << QList<QByteArray>{"split", "ROOT/S", "ROOT/out", "--max-items", "5", "--aliases", "3"}
        << QStringList{out + "a\tok", "ROOT/S/L\tleft out: Could not be read: Input/output error"};
}

void TestAccounting::everyItemFoundIsAccountedFor()
{
    QFETCH(QList<QByteArray>, tree);
    QFETCH(QList<QByteArray>, faults);
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QStringList, items);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    QVERIFY(FsFixtures::build(root, tree));
    QHash<QByteArray, int> injected; // by "operation path"
    for (const QByteArray& fault : std::as_const(faults)) {
        const QList<QByteArray> parts = fault.split(' ');
        injected.insert(parts[0] + ' ' + root + '/' + parts[1], parts[2].toInt());
    }
    FolderItem::setFaultHook([&injected](const char* operation, const QByteArray& path) {
        return injected.value(operation + (' ' + path));
    });
    for (QByteArray& argument : arguments)
        argument.replace("ROOT", root);

    const JobRecords::Outcome run = JobRecords::run(arguments);
    QCOMPARE(run.usageError, QString());
    QCOMPARE(run.status, int(JobRun::kItemErrors));
    QCOMPARE(run.of("item"), items.replaceInStrings("ROOT", QString::fromUtf8(root)));

    // The counts add up: every item found is ok, skipped, failed, not done or left out, and shown in the result.
    const QStringList done = run.of("done");
    QCOMPARE(done.size(), 1);
    const QRegularExpressionMatch counts =
        QRegularExpression("^(\\d+) ok, (\\d+) skipped, (\\d+) failed, (\\d+) not done, (\\d+) left out$")
            .match(done[0]);
    QVERIFY2(counts.hasMatch(), qPrintable(done[0]));
    int accounted = 0;
    for (int i = 1; i <= 5; ++i)
        accounted += counts.captured(i).toInt();
    const int found = run.resultNumber("Items Found: ");
    QCOMPARE(accounted, found);
    QCOMPARE(found, int(items.size()));
    const int failed = counts.captured(3).toInt() + counts.captured(5).toInt();
    QCOMPARE(run.resultNumber("Unresolvable Errors: "), failed);
    QCOMPARE(run.resultNumber("Items Successfully Copied: " + counts.captured(1) + " of "), found);
}

void TestAccounting::invisibleFoldersCountWhole_data()
{
    QTest::addColumn<QByteArray>("invisibles"); // the --invisibles bits
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("copied");
    QTest::newRow("left out: the folder and .dot skipped, what it holds still found") << QByteArray("0") << 2 << 2;
    QTest::newRow("taken: every entry in it is an item") << QByteArray("7") << 0 << 5;
}

// "Items Found" counts what the source holds, whatever the job takes: a left-out invisible folder's entries are
// found, though only the folder is skipped. The copied count is of the items taken.
void TestAccounting::invisibleFoldersCountWhole()
{
    QFETCH(QByteArray, invisibles);
    QFETCH(int, skipped);
    QFETCH(int, copied);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    QVERIFY(FsFixtures::build(root, {"S/.hid/f1=1", "S/.hid/x/f2=2", "S/a/f3=3", "S/f4=4", "S/.dot=5"}));
    const JobRecords::Outcome run =
        JobRecords::run({"split", root + "/S", root + "/out", "--max-items", "10", "--invisibles", invisibles});
    QCOMPARE(run.usageError, QString());
    QCOMPARE(run.resultNumber("Items Found: "), 5);
    QCOMPARE(run.resultNumber("Items Skipped: "), skipped);
    QCOMPARE(run.resultNumber("Items Successfully Copied: " + QString::number(copied) + " of "), copied);
}

void TestAccounting::itemTakenAwayAfterItsRecord_data()
{
    QTest::addColumn<QByteArray>("mode");    // --move or nothing
    QTest::addColumn<QByteArray>("takenTo"); // where another user renames the first item's entry, from ROOT
    QTest::addColumn<QString>("outcome");    // its final record
    QTest::newRow("a copy taken out of its folder")
        << QByteArray() << QByteArray("elsewhere")
        << QString("error: The copy was replaced while the job ran; the source was kept.");
    QTest::newRow("a moved item renamed in its folder")
        << QByteArray("--move") << QByteArray("out/S   1 of 1/a2")
        << QString("error: The copy was replaced while the job ran; the moved item stays in the Destination as "
                   "\"a2\".");
}

// An item's record is written as it arrives; where its entry is taken away before the copy step ends, a later
// record gives its final outcome, so the last record of every item tells what the disk holds.
void TestAccounting::itemTakenAwayAfterItsRecord()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, takenTo);
    QFETCH(QString, outcome);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    QVERIFY(FsFixtures::build(root, {"S/a=1", "S/b=2", "S/c=3"}));
    const QByteArray placed = root + "/out/S   1 of 1/a";
    int places = 0;
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray&) {
        if (qstrcmp(act, "place") == 0 && ++places == 2 && ::rename(placed, root + '/' + takenTo) != 0)
            qWarning("the first item could not be taken away");
    });
    const auto noSeam = qScopeGuard([] { Mr_CopyClass::setActSeamForTesting({}); });
    QList<QByteArray> arguments{"split", root + "/S", root + "/out", "--max-items", "5"};
    if (!mode.isEmpty())
        arguments.append(mode);
    const JobRecords::Outcome run = JobRecords::run(arguments);
    QCOMPARE(run.status, int(JobRun::kItemErrors));
    const QString out = QString::fromUtf8(root) + "/out/S   1 of 1/";
    QCOMPARE(run.of("item"), (QStringList{out + "a\tok", out + "b\tok", out + "c\tok", out + "a\t" + outcome}));
    QCOMPARE(run.of("done"), QStringList{"2 ok, 0 skipped, 1 failed, 0 not done, 0 left out"});
    QVERIFY(!FsFixtures::lexists(placed));
    QCOMPARE(FsFixtures::readFile(root + '/' + takenTo), QByteArray("1"));
}

void TestAccounting::earlierJobsPartialStaysInItsPart_data()
{
    QTest::addColumn<QByteArray>("mode"); // --move or nothing
    QTest::newRow("copy") << QByteArray();
    QTest::newRow("move") << QByteArray("--move");
}

// A split part holds the partial file that a split ended outright left under its temporary name. The unsplit of the
// parts leaves it where it is and names it; otherwise the job reads as if it were not there, and succeeds.
void TestAccounting::earlierJobsPartialStaysInItsPart()
{
    QFETCH(QByteArray, mode);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    const QByteArray partial = root + "/P1/.quillet-00000000deadbeef";
    QVERIFY(FsFixtures::build(root, {"P1/a=1", "P1/b=2", "P2/sub/c=3", "D/"}));
    QVERIFY(FsFixtures::writeFile(partial, QByteArray(120000, 'p')));
    QList<QByteArray> arguments{"unsplit", root + "/D", root + "/P1", root + "/P2"};
    if (!mode.isEmpty())
        arguments.append(mode);
    const JobRecords::Outcome run = JobRecords::run(arguments);
    QCOMPARE(run.status, int(JobRun::kDone));
    const QString d = QString::fromUtf8(root) + "/D/";
    QCOMPARE(run.of("item"), (QStringList{d + "a\tok", d + "b\tok", d + "sub/c\tok"}));
    QCOMPARE(run.of("done"), QStringList{"3 ok, 0 skipped, 0 failed, 0 not done, 0 left out"});
    QCOMPARE(run.of("message"), QStringList());
    QCOMPARE(run.resultNumber("Items Found: "), 3);
    QCOMPARE(run.resultNumber("Invisible Files Found: "), -1);
    QVERIFY2(run.of("result").value(0).startsWith("0\tFolder UnSplitting Successful !"),
             qPrintable(run.of("result").value(0)));
    const QStringList notes = run.of("note");
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes[0].contains('"' + QString::fromUtf8(partial) + '"') && notes[0].contains("earlier job"),
             qPrintable(notes[0]));
    QCOMPARE(FsFixtures::readFile(partial), QByteArray(120000, 'p'));
    QVERIFY(!FsFixtures::lexists(root + "/D/.quillet-00000000deadbeef"));
}

void TestAccounting::nameTakenAtThePlacing_data()
{
    QTest::addColumn<QByteArray>("dup");
    QTest::addColumn<QByteArray>("mode"); // --move or nothing
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("done");
    QTest::addColumn<QStringList>("duplicates"); // the result's rows about duplicates
    for (const QByteArray& mode : {QByteArray(), QByteArray("--move")}) {
        const QByteArray label = mode.isEmpty() ? "copy" : "move";
        QTest::newRow("auto rename, " + label)
            << QByteArray("auto") << mode << QStringList{"ROOT/D/a\tok", "ROOT/D/b 1\tok"}
            << QString("2 ok, 0 skipped, 0 failed, 0 not done, 0 left out")
            << QStringList{"1\tDuplicates Found: 1", "2\tROOT/D/b", "1\tDuplicates Auto Renamed: 1",
                           "2\tROOT/D/b --> b 1"};
        QTest::newRow("skip, " + label) << QByteArray("skip") << mode
                                        << QStringList{"ROOT/D/a\tok", "ROOT/D/b\tskipped"}
                                        << QString("1 ok, 1 skipped, 0 failed, 0 not done, 0 left out")
                                        << QStringList{"1\tDuplicates Found: 1", "2\tROOT/D/b",
                                                       "1\tDuplicates Skipped: 1", "2\tROOT/D/b"};
    }
}

// Another job takes an item's name right before this one places the item there: the records, the counts and the
// result tell the duplicate it then is, under the name it arrived under, or as skipped.
void TestAccounting::nameTakenAtThePlacing()
{
    QFETCH(QByteArray, dup);
    QFETCH(QByteArray, mode);
    QFETCH(QStringList, items);
    QFETCH(QString, done);
    QFETCH(QStringList, duplicates);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    QVERIFY(FsFixtures::build(root, {"S/a=1", "S/b=2", "D/"}));
    const QByteArray taken = root + "/D/b";
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray& path) {
        if (qstrcmp(act, "place") == 0 && path == taken && !FsFixtures::writeFile(taken, "theirs"))
            qWarning("the name could not be taken");
    });
    const auto noSeam = qScopeGuard([] { Mr_CopyClass::setActSeamForTesting({}); });
    QList<QByteArray> arguments{"unsplit", root + "/D", root + "/S", "--dup", dup};
    if (!mode.isEmpty())
        arguments.append(mode);
    const JobRecords::Outcome run = JobRecords::run(arguments);
    QCOMPARE(run.status, int(JobRun::kDone));
    const QString rootText = QString::fromUtf8(root);
    QCOMPARE(run.of("item"), items.replaceInStrings("ROOT", rootText));
    QCOMPARE(run.of("done"), QStringList{done});
    QStringList rows; // their depth and text
    for (const QString& row : run.of("result").filter(QRegularExpression("Duplicates|/D/b")))
        rows.append(row.section(QLatin1Char('\t'), 0, 1));
    QCOMPARE(rows, duplicates.replaceInStrings("ROOT", rootText));
    QCOMPARE(FsFixtures::readFile(taken), QByteArray("theirs"));
}

QTEST_GUILESS_MAIN(TestAccounting)
#include "tst_accounting.moc"
