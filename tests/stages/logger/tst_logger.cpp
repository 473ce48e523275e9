// The logger stage: the log file's exact bytes and name, its copies into the destination, the event trace, and the
// failures (cancel, missing folders, a full disk).
#include "fixtures/FsFixtures.h"
#include "host/ScriptedHost.h"
#include "host/ScriptedLoggerOwner.h"
#include "job/Globals_Startup.h"
#include "platform/Names.h"
#include "stages/logger/Mr_LoggerClass.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <QScopeGuard>
#include <QSemaphore>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every Run's clock returns this time, so the log file's name is known before the run.
const QDateTime kWhen(QDate(2007, 3, 14), QTime(9, 5, 30));
// The expected name: the clock's time with dashes for colons, then the source folder's name, then
// " LogFile.txt". sameSecondNames shows the numbered form used for a second file with the same
// time.
const QByteArray kLogName = "2007-03-14 09-05-30 Photos LogFile.txt";

// One item as the copy stage leaves it: "folder/folder/name" below the source folder, the destination folder that
// received it, and the error of a failed item.
struct ItemSpec {
    // The defaults let a row be written with one, two or three strings. An empty pool creates no
    // destination folder; an empty error marks a succeeded item.
    ItemSpec(const char* sourcePath = "", const char* poolName = "", const char* errorMessage = "")
        : source(QString::fromUtf8(sourcePath)), pool(QString::fromUtf8(poolName)),
          error(QString::fromUtf8(errorMessage))
    {
    }
    QString source;
    QString pool;
    QString error;
};

} // namespace

// Lets QFETCH carry QList<ItemSpec>. The macro has to sit at global scope, which is why the
// anonymous namespace is closed around it.
Q_DECLARE_METATYPE(ItemSpec)

namespace {

// One expected log line. The path is the item's folders joined by ':', then ':' and its name, so
// an item at the top reads ":b.txt".
QByteArray line(const QByteArray& path, const QByteArray& wording, const QByteArray& pool)
{
    return "---     " + path + "     " + wording + " to Folder:     " + pool;
}

// Lists only files, sorted by name and including hidden ones. A folder that does not exist gives
// an empty list.
QStringList namesIn(const QByteArray& folder)
{
    return QDir(QString::fromUtf8(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Members are initialised in declaration order. dir must come first, because root reads its path
// and source and destination are built from root.
struct Fixture {
    QTemporaryDir dir;
    QByteArray root = dir.path().toUtf8();
    QByteArray source = root + "/Photos";
    QByteArray destination = root + "/out";

    // A split job whose source files exist under Photos and whose destination folders exist under out.
    std::shared_ptr<QLWorkUnitClass> job(const QList<ItemSpec>& items, int copyBehave = 1)
    {
        // Type 0 is the split unit the logger writes for; nothingToLog builds a type 1 unit for
        // the unsplit case.
        auto wu = QLWorkUnitClass::create(0);
        wu->sSourceFolder = FolderItem::fromPathBytes(source);
        wu->DestinationFolder = FolderItem::fromPathBytes(destination);
        wu->CopyBehave = copyBehave;
        FsFixtures::build(root, {"Photos/", "out/"});
        for (const ItemSpec& row : items) {
            auto item = std::make_shared<QLWorkItemClass>();
            // "2006/May/img 2.jpg" gives the name "img 2.jpg" and the relative path {"2006",
            // "May"}.
            QStringList parts = row.source.split(QLatin1Char('/'));
            item->SourceName = parts.takeLast();
            item->SourceRelPath = parts;
            item->SourceFI = FolderItem::fromPathBytes(source + '/' + row.source.toUtf8());
            // The source file really exists, as do the destination pool folders below, for the
            // checks that look at the disk.
            FsFixtures::build(source, {row.source.toUtf8()});
            item->DestinationPoolName = row.pool;
            if (!row.pool.isEmpty())
                FsFixtures::build(destination, {row.pool.toUtf8() + '/'});
            item->DestinationName = item->SourceName;
            item->ErrorMessage = row.error;
            // Every item is done. A failed one is told apart only by its ErrorMessage.
            item->Done = true;
            wu->QLWorkItemsAppendNew(item);
        }
        return wu;
    }
};

// The declaration order builds host, then owner on top of host, then stage on top of owner;
// destruction runs in reverse, so the stage goes first.
struct Run {
    ScriptedHost host;
    ScriptedLoggerOwner owner{host};
    Mr_LoggerClass stage{&owner};

    Run()
    {
        stage.setClock([] { return kWhen; });
    }

    // Returns the name of the end event the owner saw. It then waits for the stage's thread, so
    // the test reads files only once the stage has stopped.
    QString start(const std::shared_ptr<QLWorkUnitClass>& job)
    {
        stage.AddWorkUnit(job);
        stage.Run();
        const QString end = owner.waitForEnd();
        stage.waitUntilFinished(30000);
        return end;
    }
    QStringList events(const QString& name) const
    {
        QStringList out;
        for (const TraceEvent& e : host.events(name))
            out.append(e.line());
        return out;
    }
};

} // namespace

class TestLogger : public QObject {
    Q_OBJECT

private slots:
    // XDG_DATA_HOME must point into the temporary folder before AppSupportFolderCheck, so the log
    // folder is created there and not in the user's data folder.
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        QVERIFY(Globals::AppSupportFolderCheck());
        m_logs = Globals::LogFolder().pathBytes();
        QCOMPARE(m_logs, m_data.path().toUtf8() + "/Quillet/Logs");
    }

    // Empties the log folder before each test, so namesIn sees only files from the current test.
    void init() { clearLogs(); }

    void logBytes_data()
    {
        QTest::addColumn<int>("copyBehave");
        QTest::addColumn<QByteArray>("wording");
        QTest::newRow("copy") << 1 << QByteArray("copied");
        QTest::newRow("move") << 2 << QByteArray("moved");
        // Only 2 is worded "moved"; 0, like 1, is worded "copied".
        QTest::newRow("any other value reads as copy") << 0 << QByteArray("copied");
    }

    void logBytes()
    {
        QFETCH(int, copyBehave);
        QFETCH(QByteArray, wording);
        Fixture f;
        Run run;
        const auto job = f.job({{"b.txt", "Photos 1 of 2"},
                                {"2006/May/img 10.jpg", "Photos 2 of 2"},
                                {"bad.txt", "Photos 1 of 2", "Copying failed. Error: 102 - Access denied."},
                                {"2006/May/img 2.jpg", "Photos 2 of 2"},
                                {"2006/big.iso", "Photos Leftovers"}},
                               copyBehave);
        QCOMPARE(run.start(job), QStringLiteral("LoggerDone"));
        // Exactly one log file, named from the fixed clock and the source folder "Photos".
        QCOMPARE(namesIn(m_logs), QStringList{QString::fromUtf8(kLogName)});
        // Natural order over whole lines, LF between them, nothing after the last; the failed item has no line.
        const QByteArray expected = line("2006:May:img 2.jpg", wording, "Photos 2 of 2") + '\n' +
                                    line("2006:May:img 10.jpg", wording, "Photos 2 of 2") + '\n' +
                                    line("2006:big.iso", wording, "Photos Leftovers") + '\n' +
                                    line(":b.txt", wording, "Photos 1 of 2");
        QCOMPARE(FsFixtures::readFile(m_logs + '/' + kLogName), expected);
        QCOMPARE(run.stage.lastLogFile().pathBytes(), m_logs + '/' + kLogName);
        // Step 1 reports the logged positions only: 3 is the failed item.
        QCOMPARE(run.events("Part1_BuildLogFile_ProgressUpdate"),
                 (QStringList{"Part1_BuildLogFile_ProgressUpdate(1, 5)", "Part1_BuildLogFile_ProgressUpdate(2, 5)",
                              "Part1_BuildLogFile_ProgressUpdate(4, 5)", "Part1_BuildLogFile_ProgressUpdate(5, 5)"}));
        // The whole trace in order. Step 2's total of 4 differs from step 1's total of 5.
        QCOMPARE(
            run.host.lines(),
            (QStringList{"LoggerStart()", "Part1_BuildLogFile_Started(Building LogFile, 5)",
                         "Part1_BuildLogFile_ProgressUpdate(1, 5)", "Part1_BuildLogFile_ProgressUpdate(2, 5)",
                         "Part1_BuildLogFile_ProgressUpdate(4, 5)", "Part1_BuildLogFile_ProgressUpdate(5, 5)",
                         "Part1_BuildLogFile_Finished()", "Part2_SaveAndDistributeLogFile_Started(Saving LogFile, 4)",
                         "Part2_SaveAndDistributeLogFile_ProgressUpdate(1, 4)",
                         "Part2_SaveAndDistributeLogFile_ProgressUpdate(2, 4)",
                         "Part2_SaveAndDistributeLogFile_ProgressUpdate(4, 4)",
                         "Part2_SaveAndDistributeLogFile_Finished()", "LoggerDone(wu)"}));
        // A successful run adds nothing to the unit's messages.
        QVERIFY(job->Log_Messages.isEmpty());
        QCOMPARE(namesIn(f.destination), QStringList{}); // no copy asked for
    }

    void moveJobCopiedItemsKeepCopyWording()
    {
        // A move job copies an item whose source lies outside the source folder (a resolved link's target).
        Fixture f;
        Run run;
        // A moved item whose folder the move emptied and took away is still worded as moved.
        const auto job =
            f.job({{"a.txt", "Photos 1 of 1"}, {"t.txt", "Photos 1 of 1"}, {"gone/g.txt", "Photos 1 of 1"}}, 2);
        // The second item's source now lies outside the source folder, so the move job words it
        // "copied".
        FsFixtures::build(f.root, {"elsewhere/t.txt"});
        job->QLWorkItems[1]->SourceFI = FolderItem::fromPathBytes(f.root + "/elsewhere/t.txt");
        // The folder is removed after the job is built, so the item still names it as its relative
        // path.
        QVERIFY(FolderItem::fromPathBytes(f.source + "/gone").removeTree());
        QCOMPARE(run.start(job), QStringLiteral("LoggerDone"));
        QCOMPARE(FsFixtures::readFile(m_logs + '/' + kLogName), line(":a.txt", "moved", "Photos 1 of 1") + '\n' +
                                                                    line(":t.txt", "copied", "Photos 1 of 1") + '\n' +
                                                                    line("gone:g.txt", "moved", "Photos 1 of 1"));
    }

    void rawNameBytesAreKept()
    {
        Fixture f;
        Run run;
        const auto job = f.job({{"x", "Photos 1 of 1"}});
        // The logger must write the name's raw bytes to the file unchanged.
        job->QLWorkItems[0]->SourceName = Names::fromBytes("caf\xe9 \xc3\xa9");
        QCOMPARE(run.start(job), QStringLiteral("LoggerDone"));
        QCOMPARE(FsFixtures::readFile(m_logs + '/' + kLogName), line(":caf\xe9 \xc3\xa9", "copied", "Photos 1 of 1"));
    }

    void sameSecondNames()
    {
        Fixture f;
        // Each pass uses a fresh Run but the same fixture and the same clock, so all three runs
        // want the same name.
        for (int i = 0; i < 3; ++i) {
            Run run;
            QCOMPARE(run.start(f.job({{"a", "Photos 1 of 1"}})), QStringLiteral("LoggerDone"));
        }
        // Sorting by name puts ' ' before '.', which is why the numbered files come before the
        // unnumbered one.
        QCOMPARE(namesIn(m_logs),
                 (QStringList{"2007-03-14 09-05-30 Photos LogFile 1.txt", "2007-03-14 09-05-30 Photos LogFile 2.txt",
                              "2007-03-14 09-05-30 Photos LogFile.txt"}));
    }

    void sourceNameWithColon()
    {
        Fixture f;
        // Set before job(), which reads source. In the log name, the colon from the folder name
        // becomes a dash.
        f.source = f.root + "/Trip: Rome";
        Run run;
        QCOMPARE(run.start(f.job({{"a", "Trip- Rome 1 of 1"}})), QStringLiteral("LoggerDone"));
        QCOMPARE(namesIn(m_logs), QStringList{"2007-03-14 09-05-30 Trip- Rome LogFile.txt"});
    }

    void nothingToLog_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<ItemSpec>>("items");
        QTest::addColumn<QStringList>("trace");
        QTest::newRow("unsplit job: done at once")
            << 1 << QList<ItemSpec>{{"a", "x"}} << QStringList{"LoggerStart()", "LoggerDone(wu)"};
        QTest::newRow("every item failed")
            << 0 << QList<ItemSpec>{{"a", "P 1 of 1", "Copying failed. Error: 101"}}
            << QStringList{"LoggerStart()", "Part1_BuildLogFile_Started(Building LogFile, 1)",
                           "Part1_BuildLogFile_Finished()", "LoggerDone(wu)"};
        QTest::newRow("no items") << 0 << QList<ItemSpec>{}
                                  << QStringList{"LoggerStart()", "Part1_BuildLogFile_Started(Building LogFile, 0)",
                                                 "Part1_BuildLogFile_Finished()", "LoggerDone(wu)"};
    }

    void nothingToLog()
    {
        QFETCH(int, type);
        QFETCH(QList<ItemSpec>, items);
        QFETCH(QStringList, trace);
        Fixture f;
        auto job = f.job(items);
        // Builds an unsplit unit with the same items and copies requested. The expected trace
        // shows it ends straight after starting.
        if (type == 1) {
            auto unsplit = QLWorkUnitClass::create(1);
            unsplit->DestinationFolder = job->DestinationFolder;
            unsplit->QLWorkItems = job->QLWorkItems;
            unsplit->sLogFileSingleCopy = unsplit->sLogFileMultipleCopies = true;
            job = unsplit;
        }
        // Copies are requested in every row, yet with nothing logged no file appears anywhere.
        job->sLogFileSingleCopy = job->sLogFileMultipleCopies = true;
        Run run;
        QCOMPARE(run.start(job), QStringLiteral("LoggerDone"));
        QCOMPARE(run.host.lines(), trace);
        QCOMPARE(namesIn(m_logs), QStringList{});
        QCOMPARE(namesIn(f.destination), QStringList{});
    }

    void copies_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<QList<QByteArray>>("present"); // already in the destination before the run
        QTest::addColumn<QStringList>("expected");      // files below the destination location afterwards

        const QString log = QString::fromUtf8(kLogName);
        const QString log1 = "2007-03-14 09-05-30 Photos LogFile 1.txt";
        QTest::newRow("single copy") << true << false << QList<QByteArray>{} << QStringList{log};
        QTest::newRow("copies into every destination folder")
            << false << true << QList<QByteArray>{}
            << QStringList{"Photos 1 of 2/" + log, "Photos 2 of 2/" + log, "Photos Leftovers/" + log};
        QTest::newRow("both") << true << true << QList<QByteArray>{}
                              << QStringList{log, "Photos 1 of 2/" + log, "Photos 2 of 2/" + log,
                                             "Photos Leftovers/" + log};
        // An entry "path=mine" builds a file holding "mine", as the check after the run reads it.
        // The logger leaves such a file alone and takes the numbered name.
        QTest::newRow("a file of that name is kept: the copy takes the next free name")
            << true << true << QList<QByteArray>{kLogName + "=mine", "Photos 2 of 2/" + kLogName + "=mine"}
            << QStringList{log1,
                           log,
                           "Photos 1 of 2/" + log,
                           "Photos 2 of 2/" + log1,
                           "Photos 2 of 2/" + log,
                           "Photos Leftovers/" + log};
    }

    void copies()
    {
        QFETCH(bool, single);
        QFETCH(bool, multiple);
        QFETCH(QList<QByteArray>, present);
        QFETCH(QStringList, expected);
        Fixture f;
        // Folders named by failed items are still listed; each folder gets one copy however many items it holds.
        const auto job = f.job({{"a", "Photos 1 of 2"},
                                {"b", "Photos 1 of 2"},
                                {"c", "Photos 2 of 2", "Copying failed. Error: 101"},
                                {"d", "Photos Leftovers"},
                                {"e", "Photos 1 of 2"}});
        job->sLogFileSingleCopy = single;
        job->sLogFileMultipleCopies = multiple;
        // Puts any files from the row into place before the run.
        QVERIFY(FsFixtures::build(f.destination, present));
        Run run;
        QCOMPARE(run.start(job), QStringLiteral("LoggerDone"));

        QStringList found;
        QDirIterator it(QString::fromUtf8(f.destination), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(QString::fromUtf8(f.destination)).relativeFilePath(it.next()));
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
        const QByteArray logText = FsFixtures::readFile(m_logs + '/' + kLogName);
        QVERIFY(!logText.isEmpty());
        for (const QString& rel : std::as_const(found)) {
            const QByteArray content = FsFixtures::readFile(f.destination + '/' + rel.toUtf8());
            // Each file found is either the log text or a file that was there before the run.
            QVERIFY2(content == logText || content == "mine", qPrintable(rel));
        }
        for (const QByteArray& mine : std::as_const(present))
            QCOMPARE(FsFixtures::readFile(f.destination + '/' + mine.left(mine.indexOf('='))), QByteArray("mine"));
        // Every row asks for a single copy or for copies into each folder, and the expected count
        // depends only on the multiple setting.
        QCOMPARE(run.host.count("Part2_SaveAndDistributeLogFile_ProgressUpdate"), multiple ? 4 : 3);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("cancelEvent");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QString>("change"); // what happens to "Photos 2 of 2" after the copy stage
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("logWritten");
        QTest::addColumn<QStringList>("copies");

        const QString log = QString::fromUtf8(kLogName);
        // answerAt answers true at the given occurrence of that event, which the stage takes as a
        // cancel.
        QTest::newRow("start cancelled") << "LoggerStart" << 1 << ""
                                         << "User cancelled." << false << QStringList{};
        QTest::newRow("cancel while building") << "Part1_BuildLogFile_ProgressUpdate" << 2 << ""
                                               << "User cancelled." << false << QStringList{};
        QTest::newRow("cancel on milestone 2 keeps the file and the first copy")
            << "Part2_SaveAndDistributeLogFile_ProgressUpdate" << 2 << ""
            << "User cancelled." << true << QStringList{log};
        // The single copy still lands at the top of the destination, but no pool folder gets one.
        QTest::newRow("a destination folder is missing: no copy into any folder")
            << "" << 0 << "missing"
            << "Could not create List of Destination Folders." << true << QStringList{log};
        // Another user swaps a destination folder: nothing is written through a link or into a folder that is
        // not the one the copy stage made.
        QTest::newRow("a destination folder became a link")
            << "" << 0 << "link"
            << "Could not create List of Destination Folders." << true << QStringList{log};
        QTest::newRow("a destination folder was replaced by another")
            << "" << 0 << "replaced"
            << "Could not create List of Destination Folders." << true << QStringList{log};
    }

    void failures()
    {
        QFETCH(QString, cancelEvent);
        QFETCH(int, occurrence);
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(bool, logWritten);
        QFETCH(QStringList, copies);
        Fixture f;
        const auto job = f.job({{"a", "Photos 1 of 2"}, {"b", "Photos 2 of 2"}});
        job->sLogFileSingleCopy = job->sLogFileMultipleCopies = true;
        // As the copy stage records them.
        for (const QByteArray& folder :
             {f.destination, f.destination + "/Photos 1 of 2", f.destination + "/Photos 2 of 2"}) {
            struct stat st;
            QVERIFY(::stat(folder.constData(), &st) == 0);
            // Each folder path is keyed to the identity stat reports now, before the second pool
            // folder is changed below.
            job->DestinationFolderIds.insert(folder, FolderId::of(st));
        }
        const QByteArray second = f.destination + "/Photos 2 of 2";
        QVERIFY(FsFixtures::build(f.root, {"elsewhere/"}));
        if (change == "missing")
            QVERIFY(::rmdir(second.constData()) == 0);
        if (change == "link")
            QVERIFY(::rmdir(second.constData()) == 0 &&
                    ::symlink((f.root + "/elsewhere").constData(), second.constData()) == 0);
        // The renamed folder keeps its contents outside, and a new empty folder takes the old path
        // with a different identity.
        if (change == "replaced")
            QVERIFY(::rename(second.constData(), (f.root + "/elsewhere/moved").constData()) == 0 &&
                    ::mkdir(second.constData(), 0755) == 0);
        Run run;
        if (!cancelEvent.isEmpty())
            run.host.answerAt(cancelEvent, occurrence, true);
        QCOMPARE(run.start(job), QStringLiteral("LoggerFailed"));
        QCOMPARE(run.host.lines().last(), "LoggerFailed(" + message + ", wu)");
        // The message reaches the unit's log with the stage's prefix.
        QCOMPARE(job->Log_Messages, QStringList{"Mr. Logger says: " + message});
        QCOMPARE(run.host.count("LoggerDone"), 0);
        QCOMPARE(namesIn(m_logs).size(), logWritten ? 1 : 0);
        QStringList found;
        QDirIterator it(QString::fromUtf8(f.destination), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(QString::fromUtf8(f.destination)).relativeFilePath(it.next()));
        QCOMPARE(found, copies);
        // Nothing may have been written through the link or into the moved folder.
        QDirIterator outside(QString::fromUtf8(f.root + "/elsewhere"), QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(!outside.hasNext());
    }

    // Another local user puts a FIFO where the log file was written, before its copy: the copy reads the file the
    // logger wrote and holds, never what has its name now, so nothing waits for a writer.
    void fifoAtTheLogFileName()
    {
        Fixture f;
        const auto job = f.job({{"a", "Photos 1 of 1"}});
        job->sLogFileSingleCopy = true;
        const QByteArray log = m_logs + '/' + kLogName;
        // Removes whatever is left at the log path, FIFO included, however the test ends.
        const auto removeFifo = qScopeGuard([&] { ::unlink(log.constData()); });
        Run run;
        std::atomic<bool> swapped{false};
        // The callback runs when the host receives an event. It swaps the file for a FIFO right
        // after the first copy milestone is reported.
        run.host.onEvent([&](const TraceEvent& e) {
            if (e.name == "Part2_SaveAndDistributeLogFile_ProgressUpdate" && e.args.value(0) == "1")
                swapped = ::unlink(log.constData()) == 0 && ::mkfifo(log.constData(), 0666) == 0;
        });
        run.stage.AddWorkUnit(job);
        QVERIFY(run.stage.Run());
        const QString end = run.owner.waitForEnd(20000);
        if (end.isEmpty()) {
            // Let a reader stuck on the FIFO go, so that the stage can end, then report the hang.
            const int writer = ::open(log.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
            run.stage.waitUntilFinished(30000);
            QFAIL("the logger waited on a FIFO put at the log file's name");
        }
        // Proves the swap happened, so the pass is not just a run that never met the FIFO.
        QVERIFY(swapped);
        QCOMPARE(end, QStringLiteral("LoggerDone"));
        QCOMPARE(FsFixtures::readFile(f.destination + '/' + kLogName), line(":a", "copied", "Photos 1 of 1"));
    }

    // A stop while the log file is being copied into the destination location (its name taken there, so the copy
    // moves on to the next name, a yield point) leaves no descriptor open.
    void stopDuringTheCopyLeaksNoDescriptor()
    {
        Fixture f;
        auto job = f.job({{"a", "Photos 1 of 1"}});
        job->sLogFileSingleCopy = true;
        // The file already at the log name forces the copy on to the next free name.
        QVERIFY(FsFixtures::build(f.destination, {kLogName + "=mine"}));
        // The /proc listing counts the same way both times, so any descriptor the listing itself
        // uses cancels out.
        const qsizetype before = openDescriptors();
        {
            // The block ends the Run before counting, so the stage and host are gone by then.
            Run run;
            QSemaphore suspended;
            run.host.onEvent([&](const TraceEvent& e) {
                if (e.name == "Part2_SaveAndDistributeLogFile_ProgressUpdate" && e.args.value(0) == "1") {
                    run.stage.Suspend(); // held at its next yield point, inside the copy
                    suspended.release();
                }
            });
            run.stage.AddWorkUnit(job);
            QVERIFY(run.stage.Run());
            QVERIFY(suspended.tryAcquire(1, 30000));
            // Kill is sent while the stage is held inside the copy.
            run.stage.Kill();
            QVERIFY(run.stage.waitUntilFinished(30000));
            QCOMPARE(run.host.count("LoggerDone"), 0);
        }
        // Drops the unit too, so only descriptors left open by the stage could change the count.
        job.reset();
        QCOMPARE(openDescriptors(), before);
    }

    void noJob()
    {
        Run run;
        // A null unit fails at once, and the failure names no unit ("none").
        QCOMPARE(run.start(nullptr), QStringLiteral("LoggerFailed"));
        QCOMPARE(run.host.lines(),
                 (QStringList{"LoggerStart()", "LoggerFailed(Mr. Logger does not have a valid WorkUnit., none)"}));
    }

    void fullDisk()
    {
        // The log folder on a volume too small for the text: the write fails with the no-space code.
        FsFixtures::TmpfsMount volume(8 * 1024);
        if (!volume.ok())
            QSKIP(FsFixtures::TmpfsMount::skipReason());
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", volume.path());
        QVERIFY(Globals::AppSupportFolderCheck());
        Fixture f;
        QList<ItemSpec> items;
        for (int i = 0; i < 400; ++i)
            items.append(
                ItemSpec(qPrintable(QStringLiteral("file %1 with a long enough name.txt").arg(i)), "Photos 1 of 1"));
        const auto job = f.job(items);
        Run run;
        const QString end = run.start(job);
        // The old value is restored before any check, since a failing QCOMPARE returns early and
        // would leave later tests on the small volume.
        qputenv("XDG_DATA_HOME", oldXdg);
        QVERIFY(Globals::AppSupportFolderCheck());
        QCOMPARE(end, QStringLiteral("LoggerFailed"));
        QCOMPARE(run.owner.failedMessage(),
                 QStringLiteral("Could not write to LogFile.\r\rTextOutputStream Error: -1429"));
    }

    void readOnlyLogFolder()
    {
        FsFixtures::TmpfsMount volume(64 * 1024);
        if (!volume.ok())
            QSKIP(FsFixtures::TmpfsMount::skipReason());
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", volume.path());
        QVERIFY(Globals::AppSupportFolderCheck());
        // The log folder exists first; only creating the file inside it then fails.
        QVERIFY(volume.makeReadOnly());
        Fixture f;
        Run run;
        const QString end = run.start(f.job({{"a", "Photos 1 of 1"}}));
        qputenv("XDG_DATA_HOME", oldXdg);
        QVERIFY(Globals::AppSupportFolderCheck());
        QCOMPARE(end, QStringLiteral("LoggerFailed"));
        QCOMPARE(run.owner.failedMessage(),
                 QStringLiteral("Could not create new LogFile.\r\rTextOutputStream Error: 102"));
    }

private:
    // Counts this process's open descriptors through Linux's /proc.
    static qsizetype openDescriptors()
    {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
            .size();
    }

    void clearLogs()
    {
        for (const QString& name : namesIn(m_logs))
            QFile::remove(QString::fromUtf8(m_logs) + '/' + name);
    }

    // Lives for the whole test case, holding the log folder every test writes into.
    QTemporaryDir m_data;
    QByteArray m_logs;
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
