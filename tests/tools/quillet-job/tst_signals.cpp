// quillet-job takes SIGINT, SIGTERM and SIGHUP as the user's cancel: the item in progress is finished, the records
// of a cancelled job are written, no temporary of the job stays behind and nothing is lost; a second signal ends it
// at once, with a record of every item that had arrived, and the temporary it leaves is kept and named by the next
// job that meets it. The job is held before an act on disk (QUILLET_JOB_PAUSE_BEFORE) so that the signal arrives at
// a known point of a copy or move. A signal ignored at the start (nohup) stays ignored, and one that comes once the
// result is being made cancels nothing. Only a signal cancels: a job started without its standard descriptors, whose
// messages could otherwise reach the watcher, runs to its end as any other.
#include "SignalCancel.h"
#include "fixtures/FsFixtures.h"
#include "fixtures/FuseStub.h"
#include "fixtures/TreeSnapshot.h"
#include "fixtures/VolumeMount.h"
#include "platform/ThreadAnnotations.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QMultiMap>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QWaitCondition>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every regular file below the folders, by name (names are unique in these fixtures), with its content.
QMultiMap<QString, QByteArray> filesIn(const QStringList& folders)
{
    QMultiMap<QString, QByteArray> out;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            out.insert(it.fileName(), FsFixtures::readFile(it.filePath().toUtf8()));
        }
    }
    return out;
}

// Every entry below folder whose name is one of the job's temporary names.
QStringList temporariesIn(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(QLatin1String(".quillet-")))
            out.append(it.filePath());
    }
    return out;
}

// Removes folder where nothing but empty folders are in it, as rmdir does, from the deepest up.
bool removeEmptied(const QString& folder)
{
    const QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!entry.isDir() || entry.isSymLink() || !removeEmptied(entry.filePath()))
            return false;
    }
    return ::rmdir(QFile::encodeName(folder).constData()) == 0;
}

// One quillet-job run with its own log and preferences folders below home. endedAtOnce: the test ends it with a
// second signal.
class JobProcess {
public:
    // output: a file that the job's standard output goes to instead of the test. closedAtStart: standard descriptors
    // the job is started without; descriptorsTo: a file that the job lists its descriptors in as it copies.
    JobProcess(const QString& home, const QStringList& arguments, const QByteArray& pauseBefore = {},
               int ignoredSignal = 0, bool endedAtOnce = false, const QString& output = {},
               const QList<int>& closedAtStart = {}, const QString& descriptorsTo = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        if (!pauseBefore.isEmpty())
            environment.insert(QStringLiteral("QUILLET_JOB_PAUSE_BEFORE"), QString::fromLatin1(pauseBefore));
        if (!descriptorsTo.isEmpty())
            environment.insert(QStringLiteral("QUILLET_JOB_LIST_DESCRIPTORS"), descriptorsTo);
        // A second signal ends the job at once, its workers unjoined on purpose: under the thread sanitizer that
        // is no leak to report. Every other job joins its threads, which the sanitizer checks.
        if (const QString options = environment.value(QStringLiteral("TSAN_OPTIONS"));
            endedAtOnce && !options.isEmpty())
            environment.insert(QStringLiteral("TSAN_OPTIONS"), options + QStringLiteral(":report_thread_leaks=0"));
        m_process.setProcessEnvironment(environment);
        m_process.setReadChannel(QProcess::StandardError);
        if (ignoredSignal || !closedAtStart.isEmpty())
            m_process.setChildProcessModifier([ignoredSignal, closedAtStart] {
                if (ignoredSignal) // as nohup starts it
                    ::signal(ignoredSignal, SIG_IGN);
                for (const int fd : closedAtStart) // as quillet-job ... <&- >&- 2>&- starts it
                    ::close(fd);
            });
        if (!output.isEmpty())
            m_process.setStandardOutputFile(output);
        m_process.start(QStringLiteral(QUILLET_JOB), arguments);
    }
    ~JobProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
    }

    // Waits until the job has said text on its standard error; false when it ended first.
    bool waitForSaid(const QByteArray& text)
    {
        while (!m_err.contains(text)) {
            if (!m_process.waitForReadyRead(120000))
                return false;
            m_err += m_process.readAllStandardError();
        }
        return true;
    }
    void signal(int number) const { ::kill(pid_t(m_process.processId()), number); }
    void release() { m_process.write("\n"); }
    // Whether the job ends within ms.
    bool endsWithin(int ms) { return m_process.waitForFinished(ms); }
    // The exit status; -1 for an end by a signal.
    int finish()
    {
        m_process.waitForFinished(-1);
        m_out = m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // The records of one kind ("item", "note", ...): the fields after the kind.
    QList<QStringList> records(const QString& kind) const
    {
        QList<QStringList> out;
        for (const QByteArray& line : m_out.split('\n')) {
            QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
            if (fields.size() > 1 && fields.takeFirst() == kind)
                out.append(fields);
        }
        return out;
    }
    QByteArray said() const { return m_out + m_err; }
    QByteArray saidOnStandardError() const { return m_err; }

private:
    QProcess m_process;
    QByteArray m_err;
    QByteArray m_out;
};

} // namespace

class TestSignals : public QObject {
    Q_OBJECT

private slots:
    // The signals' actions around a job: one ignored at the start stays ignored, any other is the cancel while the
    // job runs and gets its earlier action back at the end. First, before any job process is started: the thread
    // sanitizer does not let a process start a thread once it has forked.
    void earlierActionsAreKept_data()
    {
        QTest::addColumn<int>("earlier"); // 0 the default action, 1 ignored, 2 another handler
        QTest::newRow("default") << 0;
        QTest::newRow("ignored, as under nohup") << 1;
        QTest::newRow("another handler") << 2;
    }

    void earlierActionsAreKept()
    {
        QFETCH(int, earlier);
        static void (*const kOther)(int) = [](int) {};
        void (*const before)(int) = earlier == 0 ? SIG_DFL : earlier == 1 ? SIG_IGN : kOther;
        const auto actionOf = [](int signal) {
            struct sigaction now = {};
            ::sigaction(signal, nullptr, &now);
            return now.sa_handler;
        };
        const int cancelling[] = {SIGINT, SIGTERM, SIGHUP};
        for (const int signal : cancelling)
            ::signal(signal, before);
        const auto restore = qScopeGuard([&] {
            for (const int signal : cancelling)
                ::signal(signal, SIG_DFL);
        });
        {
            const SignalCancel cancel([](int) {});
            for (const int signal : cancelling) {
                if (before == SIG_IGN)
                    QVERIFY2(actionOf(signal) == SIG_IGN, strsignal(signal));
                else
                    QVERIFY2(actionOf(signal) != before && actionOf(signal) != SIG_IGN, strsignal(signal));
            }
        }
        for (const int signal : cancelling)
            QVERIFY2(actionOf(signal) == before, strsignal(signal));
    }

    // A byte that reaches the watcher's pipe from anything but a handler (a message written to a descriptor that
    // took the pipe's number) cancels nothing; the signal that comes after it is told once, by its own number. Before
    // any job process is started, as above.
    void onlyASignalNotedCancels()
    {
        // The write ends of the process's pipes.
        const auto pipesWrittenTo = [] {
            QSet<int> out;
            for (const QString& name : QDir(QStringLiteral("/proc/self/fd"))
                                           .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                char target[64] = {};
                const int fd = name.toInt();
                if (::readlink(("/proc/self/fd/" + name.toLatin1()).constData(), target, sizeof target - 1) > 0 &&
                    std::strncmp(target, "pipe:", 5) == 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY)
                    out.insert(fd);
            }
            return out;
        };
        const QSet<int> before = pipesWrittenTo();
        QMutex lock;
        QWaitCondition toldOne;
        QList<int> told;
        const SignalCancel cancel([&](int signal) {
            const QMutexLocker locked(&lock);
            told.append(signal);
            toldOne.wakeAll();
        });
        const QSet<int> made = pipesWrittenTo() - before;
        QCOMPARE(made.size(), 1);
        const unsigned char stray = 'g'; // 103, as "Unknown signal 103"
        QCOMPARE(::write(*made.cbegin(), &stray, 1), ssize_t(1));
        ::raise(SIGTERM);
        const QMutexLocker locked(&lock);
        QElapsedTimer waited;
        waited.start();
        while (told.isEmpty() && waited.elapsed() < 10000)
            ThreadAnnotations::wait(toldOne, lock, QDeadlineTimer(100));
        QCOMPARE(told, QList<int>{SIGTERM});
    }

    void signalCancelsAfterTheItemInProgress_data()
    {
        QTest::addColumn<QString>("kind");        // split, unsplit
        QTest::addColumn<QStringList>("options"); // further options of the job
        QTest::addColumn<QByteArray>("pauseAt");  // the act before which the signal arrives
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("replaces"); // the destination holds an entry that the first item replaces
        const QString move = QStringLiteral("--move");
        QTest::newRow("split copy, SIGINT while a copy waits for its name")
            << "split" << QStringList{} << QByteArray("place") << SIGINT << false;
        QTest::newRow("split move, SIGTERM while a move waits for its name")
            << "split" << QStringList{move} << QByteArray("place") << SIGTERM << false;
        QTest::newRow("split copy, SIGHUP before the copy starts")
            << "split" << QStringList{} << QByteArray("copy") << SIGHUP << false;
        QTest::newRow("unsplit move, SIGHUP while a move waits for its name")
            << "unsplit" << QStringList{move} << QByteArray("place") << SIGHUP << false;
        QTest::newRow("unsplit move, SIGINT before the file is renamed")
            << "unsplit" << QStringList{move} << QByteArray("move") << SIGINT << false;
        QTest::newRow("unsplit replace, SIGTERM while the replaced entry waits for its removal")
            << "unsplit" << QStringList{QStringLiteral("--dup"), QStringLiteral("replace")} << QByteArray("remove")
            << SIGTERM << true;
    }

    void signalCancelsAfterTheItemInProgress()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, pauseAt);
        QFETCH(int, signal);
        QFETCH(bool, replaces);

        QTemporaryDir work;
        const QString w = work.path();
        const QString a = w + QStringLiteral("/A"), b = w + QStringLiteral("/B"), to = w + QStringLiteral("/to");
        // The first item is large enough that its copy is real work; its name sorts first in both kinds of job.
        for (const QString& folder : {a, b, to})
            QVERIFY(::mkdir(folder.toUtf8().constData(), 0755) == 0);
        QVERIFY(FsFixtures::build(a.toUtf8(), {"a1#4000000", "a2=two", "a3=three", "sub/a4=four"}));
        QVERIFY(FsFixtures::build(b.toUtf8(), {"b1=b one", "b2=b two"}));
        if (replaces)
            QVERIFY(FsFixtures::writeFile((to + QStringLiteral("/a1")).toUtf8(), QByteArray("the old a1")));
        const QStringList sources = kind == QLatin1String("split") ? QStringList{a} : QStringList{a, b};
        const QMultiMap<QString, QByteArray> before = filesIn(sources);

        const QStringList arguments = kind == QLatin1String("split")
                                          ? QStringList{kind, a, to, QStringLiteral("--max-items"), QStringLiteral("2")}
                                          : QStringList{kind, to, a, b};
        JobProcess job(w, arguments + options, pauseAt);
        QVERIFY2(job.waitForSaid("paused before " + pauseAt), job.said().constData());
        job.signal(signal);
        QVERIFY2(job.waitForSaid("is cancelled"), job.said().constData());
        job.release();
        QCOMPARE(job.finish(), 128 + signal);

        // The records of a cancelled job: the failure, every item, the counts and the result.
        QVERIFY2(job.said().contains("failed\tUser cancelled."), job.said().constData());
        const int items = kind == QLatin1String("split") ? 4 : 6;
        QCOMPARE(job.records(QStringLiteral("item")).size(), items);
        const QList<QStringList> done = job.records(QStringLiteral("done"));
        QCOMPARE(done.size(), 1);
        // "N ok, N skipped, N failed, N not done, N left out": the item in progress arrived, the ones after it were
        // left alone.
        const QRegularExpressionMatch counts =
            QRegularExpression(QStringLiteral("^(\\d+) ok, 0 skipped, 0 failed, (\\d+) not done, 0 left out$"))
                .match(done[0][0]);
        QVERIFY2(counts.hasMatch() && counts.captured(1).toInt() >= 1 && counts.captured(2).toInt() >= 1,
                 qPrintable(done[0][0]));
        QVERIFY(!job.records(QStringLiteral("result")).isEmpty());

        // Nothing of the job's own stays, and every file is whole in its source or its destination.
        QCOMPARE(temporariesIn(w), QStringList());
        const QMultiMap<QString, QByteArray> after = filesIn(sources + QStringList{to});
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.values(it.key()).contains(*it), qPrintable(it.key()));
    }

    // A second signal ends the job at once; what it leaves under a temporary name is kept by the next job that
    // writes into that folder, and named in its records as what it holds; where that may be the only copy of what
    // was moved, that job is no success while it is there. A copy's leftover holds nothing the source lacks.
    void secondSignalEndsAtOnceAndTheLeftoverIsNamed_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status"); // of the next job
        QTest::addColumn<QString>("what");
        QTest::newRow("copy") << QStringList{} << 0 << QStringLiteral("a partial copy: its source was kept");
        QTest::newRow("move") << QStringList{QStringLiteral("--move")} << 3
                              << QStringLiteral("entries a job was moving: it may hold their only copy");
    }
    void secondSignalEndsAtOnceAndTheLeftoverIsNamed()
    {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, what);
        QTemporaryDir work;
        const QString w = work.path();
        const QString a = w + QStringLiteral("/A"), to = w + QStringLiteral("/to");
        for (const QString& folder : {a, to})
            QVERIFY(::mkdir(folder.toUtf8().constData(), 0755) == 0);
        QVERIFY(FsFixtures::build(a.toUtf8(), {"a1=one", "a2=two"}));
        const QStringList arguments = QStringList{QStringLiteral("unsplit"), to, a} + options;
        QList<QStringList> items;
        {
            JobProcess job(w, arguments, "place", 0, true);
            QVERIFY2(job.waitForSaid("paused before place"), job.said().constData());
            job.signal(SIGTERM);
            QVERIFY2(job.waitForSaid("is cancelled"), job.said().constData());
            job.signal(SIGINT);
            QCOMPARE(job.finish(), 128 + SIGINT); // never released: it ended at once
            items = job.records(QStringLiteral("item"));
        }
        const QStringList left = temporariesIn(to);
        QCOMPARE(left.size(), 1);
        // A move half way says where its item is.
        if (status == 0)
            QCOMPARE(items, QList<QStringList>());
        else
            QVERIFY(items.size() == 1 && items[0].join('\t').contains(left[0]));
        const QByteArray content = FsFixtures::readFile(left[0].toUtf8());

        JobProcess again(w, arguments);
        QCOMPARE(again.finish(), status);
        QCOMPARE(temporariesIn(to), left);
        QCOMPARE(FsFixtures::readFile(left[0].toUtf8()), content);
        const QList<QStringList> notes = again.records(QStringLiteral("note"));
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes[0][0].contains('"' + left[0] + "\" (" + what + "; owned by root)"), qPrintable(notes[0][0]));
        QVERIFY2(again.said().contains("Notes: 1"), again.said().constData());
        const QList<QStringList> messages = again.records(QStringLiteral("message"));
        QCOMPARE(messages.size(), status == 0 ? 0 : 1);
        if (status != 0)
            QVERIFY2(messages[0][0].contains(left[0]), qPrintable(messages[0][0]));
        for (const QStringList& record : again.records(QStringLiteral("item")))
            QCOMPARE(record.value(1), QStringLiteral("ok")); // the items themselves arrived
    }

    // A second signal halfway through a move of many files: every item that has arrived at its name has its record,
    // every record names an item that is there, and the item on its way is named where it waits.
    void secondSignalLeavesTheRecordOfEveryArrival()
    {
        QTemporaryDir work;
        const QString w = work.path();
        const QString a = w + QStringLiteral("/A"), to = w + QStringLiteral("/to");
        for (const QString& folder : {a, to})
            QVERIFY(::mkdir(folder.toUtf8().constData(), 0755) == 0);
        QList<QByteArray> files;
        for (int i = 0; i < 300; ++i)
            files.append(QByteArray("f") + QByteArray::number(i).rightJustified(3, '0') + "=content " +
                         QByteArray::number(i));
        QVERIFY(FsFixtures::build(a.toUtf8(), files));
        const QMultiMap<QString, QByteArray> before = filesIn({a});

        JobProcess job(w,
                       {QStringLiteral("split"), a, to, QStringLiteral("--max-items"), QStringLiteral("100"),
                        QStringLiteral("--move")},
                       "place:151", 0, true);
        QVERIFY2(job.waitForSaid("paused before place"), job.said().constData());
        job.signal(SIGTERM);
        QVERIFY2(job.waitForSaid("is cancelled"), job.said().constData());
        job.signal(SIGINT);
        QCOMPARE(job.finish(), 128 + SIGINT); // never released: it ended at once

        QStringList arrived;
        QDirIterator found(to, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            found.next();
            if (!found.fileName().startsWith(QLatin1String(".quillet-")))
                arrived.append(found.filePath());
        }
        QList<QStringList> records = job.records(QStringLiteral("item"));
        QCOMPARE(records.size(), 151);
        const QStringList onItsWay = records.takeLast();
        QStringList recorded;
        for (const QStringList& record : std::as_const(records)) {
            QCOMPARE(record.value(1), QStringLiteral("ok"));
            recorded.append(record.value(0));
        }
        arrived.sort();
        QCOMPARE(recorded, arrived); // in item order, which is the order of the names here
        QCOMPARE(arrived.size(), 150);
        const QStringList waiting = temporariesIn(to);
        QCOMPARE(waiting.size(), 1);
        QVERIFY2(onItsWay.value(0).endsWith(QLatin1String("/f150")), qPrintable(onItsWay.value(0)));
        QVERIFY2(onItsWay.value(1).startsWith(QLatin1String("error: The job was ended while the item was moved")) &&
                     onItsWay.value(1).contains(waiting[0]),
                 qPrintable(onItsWay.value(1)));
        // The folders still private (0700) are the ones named: the first, filled, has its mode already.
        const QList<QStringList> notes = job.records(QStringLiteral("note"));
        QCOMPARE(notes.size(), 1);
        QStringList privateFolders;
        for (const QString& folder : QDir(to).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            struct stat st {};
            QVERIFY(::stat((to + QLatin1Char('/') + folder).toUtf8().constData(), &st) == 0);
            if ((st.st_mode & 07777) == 0700) {
                privateFolders.append(folder);
                QVERIFY2(notes[0][0].contains(to + QLatin1Char('/') + folder), qPrintable(notes[0][0]));
            }
        }
        QCOMPARE(privateFolders, (QStringList{"A   2 of 3", "A   3 of 3"}));
        // Nothing is lost: the item in progress waits under its temporary name.
        const QList<QByteArray> after = filesIn({a, to}).values();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.contains(*it), qPrintable(it.key()));
    }

    // A reader that has stopped reading (a pager at its first page): the output is full when a second signal comes.
    // The job still ends within the end's limit, with any number of signals, and what the output could not take of
    // the records that say where things are goes to standard error. A move half way, ended at once; a Replace whose
    // old entry is being removed, ended at the hold's limit.
    void secondSignalWithAStoppedReader_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<int>("signalCount"); // how many, one after another
        QTest::addColumn<QString>("said");    // how the item's record begins
        const QString moved = QStringLiteral("error: The job was ended while the item was moved");
        QTest::newRow("a move half way, two signals") << false << 2 << moved;
        QTest::newRow("a move half way, three signals") << false << 3 << moved;
        QTest::newRow("a replaced entry being removed, three signals")
            << true << 3
            << QStringLiteral("error: The item arrived; the job was ended while the entry it replaced was removed");
    }

    void secondSignalWithAStoppedReader()
    {
        QFETCH(bool, replace);
        QFETCH(int, signalCount);
        QFETCH(QString, said);
#ifdef __SANITIZE_THREAD__
        // The held end is ended by the watcher thread or the limit's timer, outside any cancel signal's handler;
        // under the thread sanitizer that job was seen not to end at all. The rows ended in a handler still run.
        if (replace)
            QSKIP("a held end with a stopped reader does not end under the thread sanitizer; checked in other builds");
#endif
        QTemporaryDir work;
        const QString w = work.path();
        const QString a = w + QStringLiteral("/A"), to = w + QStringLiteral("/to");
        for (const QString& folder : {a, to})
            QVERIFY(::mkdir(folder.toUtf8().constData(), 0755) == 0);
        QList<QByteArray> files;
        for (int i = 0; i < 300; ++i)
            files.append("d" + QByteArray::number(i / 10) + "/f" + QByteArray::number(i).rightJustified(3, '0') +
                         "=content " + QByteArray::number(i));
        QVERIFY(FsFixtures::build(a.toUtf8(), files));
        if (replace)
            QVERIFY(FsFixtures::build(to.toUtf8(), {"d0/f000=old"}));
        const QStringList arguments =
            replace ? QStringList{QStringLiteral("unsplit"), to, a, QStringLiteral("--dup"), QStringLiteral("replace")}
                    : QStringList{QStringLiteral("split"), a, to, QStringLiteral("--max-items"), QStringLiteral("100"),
                                  QStringLiteral("--move")};

        int pipe[2];
        QVERIFY(::pipe2(pipe, O_CLOEXEC) == 0);
        const auto ends = qScopeGuard([&pipe] {
            ::close(pipe[0]);
            ::close(pipe[1]);
        });
        JobProcess job(w, arguments, replace ? "remove" : "place:151", 0, true,
                       QStringLiteral("/proc/self/fd/") + QString::number(pipe[1]));
        QVERIFY2(job.waitForSaid("paused before"), job.said().constData());
        // What the job wrote so far is in the pipe, unread; the rest of its room is filled through a description of
        // the test's own, which alone does not wait.
        {
            const int filler = ::open(QByteArray("/proc/self/fd/" + QByteArray::number(pipe[1])).constData(),
                                      O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(filler >= 0);
            const QByteArray block(4096, 'x');
            while (::write(filler, block.constData(), size_t(block.size())) > 0) {
            }
            const bool full = errno == EAGAIN;
            while (::write(filler, block.constData(), 1) > 0) {
            }
            ::close(filler);
            QVERIFY(full);
        }
        job.signal(SIGTERM);
        QVERIFY2(job.waitForSaid("is cancelled"), job.said().constData());
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        job.signal(SIGINT);
        for (int more = 2; more < signalCount; ++more) {
            QTest::qWait(100);
            job.signal(SIGHUP);
        }
        const bool ended = job.endsWithin(10000);
        const qint64 took = sinceSecond.elapsed();
        QVERIFY2(ended, "still running 10 s after the second signal");
        QVERIFY2(took < 3000, qPrintable(QStringLiteral("ended %1 ms after the second signal").arg(took)));
        QCOMPARE(job.finish(), 128 + SIGINT);

        // Standard error has what the output could not take: the item half way, and the folders still private.
        const QString err = QString::fromUtf8(job.saidOnStandardError());
        QVERIFY2(err.contains(QLatin1String("did not all reach the output (it took nothing more within the limit)")),
                 qPrintable(err));
        QStringList items;
        for (const QString& line : err.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("item\t")))
                items.append(line);
        QCOMPARE(items.size(), 1);
        QVERIFY2(items[0].section(QLatin1Char('\t'), 2).startsWith(said), qPrintable(items[0]));
        const QStringList waiting = temporariesIn(to);
        QVERIFY(!waiting.isEmpty());
        for (const QString& temporary : waiting)
            QVERIFY2(items[0].contains(temporary), qPrintable(items[0]));
        if (!replace)
            QVERIFY2(err.contains(QLatin1String("\nnote\tThe job was ended at once: these folders it made stay open")),
                     qPrintable(err));
    }

    // A reader that closes the job's output (quillet-job ... | head), or an output on a full disk, ends nothing: the
    // job goes on to its end without its records, says so once, and its status tells that the output was cut, unless an
    // item failed: that status stays. Whatever became of the records, standard error tells how the job went.
    // The look at what type of FAT a fusefat volume is waits where the programs of the volumes it looks at stop
    // answering: a second signal still ends the job at once. The volume is uid 4242's, whose program holds a file of
    // root's (handed to it) and a path on a second volume of its own; both programs stop while the job is held in the
    // look, before it reads the first of them.
    void secondSignalEndsTheJobWhileTheFatLookWaits()
    {
        QTemporaryDir work;
        const QString w = work.path();
        const QString a = w + QStringLiteral("/A");
        QVERIFY(::mkdir(a.toUtf8().constData(), 0755) == 0);
        QVERIFY(FsFixtures::build(a.toUtf8(), {"a1=one"}));
        const QByteArray handed = w.toUtf8() + "/handed";
        QVERIFY(FsFixtures::writeFile(handed, "root's") && ::chmod(handed.constData(), 0600) == 0);
        FsFixtures::FuseStub::Options theirs;
        theirs.uid = 4242;
        theirs.gid = 4242;
        theirs.allowOther = true;
        FsFixtures::FuseStub other(theirs);
        if (!other.ok())
            QSKIP(other.skipReason().constData());
        FsFixtures::FuseStub::Options options = theirs;
        options.hold = {handed};
        options.holdPathAfter = {other.path() + "/f"};
        FsFixtures::FuseStub volume(options);
        QVERIFY2(volume.ok(), volume.skipReason().constData());

        JobProcess job(w, {QStringLiteral("unsplit"), QString::fromUtf8(volume.path() + "/D"), a}, "entry-boot sector",
                       0, true);
        QVERIFY2(job.waitForSaid("paused before entry-boot sector"), job.said().constData());
        // Where a check fails, the programs answer again before the job is killed and waited for: a process the kernel
        // holds in a wait on a stopped program ends only once that program answers.
        const auto resume = qScopeGuard([&volume, &other] {
            volume.resume();
            other.resume();
        });
        QVERIFY(volume.stop() && other.stop());
        job.release();
        QVERIFY2(!job.endsWithin(500), job.said().constData()); // it waits on them
        job.signal(SIGTERM);
        ::usleep(200 * 1000);
        job.signal(SIGTERM);
        QVERIFY2(job.endsWithin(2000), "the second signal did not end the job while the look waited");
        QCOMPARE(job.finish(), 128 + SIGTERM);
    }

    void closedOutputEndsNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("pauseAt"); // where the output is closed
        QTest::addColumn<bool>("fullDisk");      // the output is a file on a full disk, not a pipe closed at pauseAt
        QTest::addColumn<bool>("oneFails");      // the last item's source is gone at pauseAt
        QTest::addColumn<int>("status");
        const QString move = QStringLiteral("--move");
        QTest::newRow("unsplit move, closed after two items")
            << "unsplit" << QStringList{move} << QByteArray("place:3") << false << false << 4;
        QTest::newRow("split move, closed after two items")
            << "split" << QStringList{move} << QByteArray("place:3") << false << false << 4;
        QTest::newRow("unsplit copy, closed before the first copy")
            << "unsplit" << QStringList{} << QByteArray("copy") << false << false << 4;
        QTest::newRow("split move, closed once every item is done")
            << "split" << QStringList{move} << QByteArray("result") << false << false << 4;
        QTest::newRow("split move, closed after two items, an item fails")
            << "split" << QStringList{move} << QByteArray("place:3") << false << true << 3;
        QTest::newRow("unsplit move, closed after two items, an item fails")
            << "unsplit" << QStringList{move} << QByteArray("place:3") << false << true << 3;
        QTest::newRow("split move, records to a full disk")
            << "split" << QStringList{move} << QByteArray("place:3") << true << false << 4;
        QTest::newRow("unsplit copy, records to a full disk, an item fails")
            << "unsplit" << QStringList{} << QByteArray("copy") << true << true << 3;
    }

    void closedOutputEndsNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, pauseAt);
        QFETCH(bool, fullDisk);
        QFETCH(bool, oneFails);
        QFETCH(int, status);

        QTemporaryDir work;
        const QString w = work.path();
        const QString s = w + QStringLiteral("/S"), to = w + QStringLiteral("/to");
        for (const QString& folder : {s, to})
            QVERIFY(::mkdir(folder.toUtf8().constData(), 0755) == 0);
        QList<QByteArray> files;
        for (int i = 0; i < 60; ++i)
            files.append("d" + QByteArray::number(i / 20) + "/f" + QByteArray::number(i).rightJustified(2, '0') +
                         (i % 7 == 0 ? "#300000" : "=content " + QByteArray::number(i)));
        QVERIFY(FsFixtures::build(s.toUtf8(), files));
        QMultiMap<QString, QByteArray> before = filesIn({s});

        // The records go to a pipe that the test closes at the pause, or to a file on a disk with room for less
        // than the plan.
        std::optional<FsFixtures::TmpfsMount> disk;
        int pipe[2] = {-1, -1};
        QString output;
        if (fullDisk) {
            disk.emplace(4096);
            if (!disk->ok())
                QSKIP(FsFixtures::TmpfsMount::skipReason());
            output = QString::fromUtf8(disk->path()) + QStringLiteral("/records");
        } else {
            QVERIFY(::pipe2(pipe, O_CLOEXEC) == 0);
            output = QStringLiteral("/proc/self/fd/") + QString::number(pipe[1]);
        }
        auto readEnd = qScopeGuard([&pipe] {
            if (pipe[0] >= 0)
                ::close(pipe[0]);
        });
        const QStringList arguments =
            kind == QLatin1String("split")
                ? QStringList{kind, s, to, QStringLiteral("--max-items"), QStringLiteral("25")}
                : QStringList{kind, to, s};
        JobProcess job(w, arguments + options, pauseAt, 0, false, output);
        if (pipe[1] >= 0)
            ::close(pipe[1]);
        QVERIFY2(job.waitForSaid("paused before " + pauseAt.split(':').first()), job.said().constData());
        if (oneFails) {
            QVERIFY(::unlink((s + QStringLiteral("/d2/f59")).toUtf8().constData()) == 0);
            before.remove(QStringLiteral("f59"));
        }
        if (pipe[0] >= 0) {
            readEnd.dismiss();
            ::close(pipe[0]); // as head does once it has its lines
        }
        job.release();
        QCOMPARE(job.finish(), status);

        // The job went to its end: every item whole at its destination, nothing of the job's own left.
        QCOMPARE(temporariesIn(w), QStringList());
        const QStringList destinations =
            kind == QLatin1String("split")
                ? QStringList{to + QStringLiteral("/S   1 of 3"), to + QStringLiteral("/S   2 of 3"),
                              to + QStringLiteral("/S   3 of 3")}
                : QStringList{to};
        const QMultiMap<QString, QByteArray> arrived = filesIn(destinations);
        QCOMPARE(arrived.keys(), before.keys());
        QCOMPARE(arrived, before);
        const bool moved = options.contains(QStringLiteral("--move"));
        QCOMPARE(filesIn({s}).size(), moved ? 0 : before.size());
        const QByteArray err = job.saidOnStandardError();
        QCOMPARE(err.count(fullDisk ? "quillet-job: the records could not be written (28 - No space left on device)"
                                    : "quillet-job: the output was closed"),
                 1);
        // How it went, on standard error: the result's headline and how many items failed.
        const QRegularExpressionMatch outcome =
            QRegularExpression(QStringLiteral("\\nquillet-job: outcome: (Folder (Un)?Splitting [^;]+); items: (\\d+) "
                                              "ok, 0 skipped, (\\d+) failed, 0 not done, 0 left out\\n"))
                .match(QString::fromUtf8(err));
        QVERIFY2(outcome.hasMatch(), err.constData());
        QCOMPARE(outcome.captured(3).toInt(), oneFails ? 59 : 60);
        QCOMPARE(outcome.captured(4).toInt(), oneFails ? 1 : 0);
    }

    // A job started without standard input, output or error (quillet-job ... <&- >&- 2>&-) runs as any other: those
    // numbers are /dev/null while it copies, never a descriptor of its own, so nothing it writes there reaches one;
    // every item arrives whole, and a closed output is told by the status, as an output closed on the way is.
    void closedStandardDescriptorsChangeNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("move");
        QTest::addColumn<QList<int>>("closed");
        const QList<QPair<const char*, QList<int>>> closings = {{"stdin closed", {STDIN_FILENO}},
                                                                {"stdout closed", {STDOUT_FILENO}},
                                                                {"stderr closed", {STDERR_FILENO}},
                                                                {"all three closed", {0, 1, 2}}};
        for (const char* kind : {"split", "unsplit"})
            for (const bool move : {false, true})
                for (const auto& [name, closed] : closings)
                    QTest::addRow("%s %s, %s", kind, move ? "move" : "copy", name) << kind << move << closed;
    }

    void closedStandardDescriptorsChangeNothing()
    {
        QFETCH(QString, kind);
        QFETCH(bool, move);
        QFETCH(QList<int>, closed);

        QTemporaryDir work;
        const QString w = work.path();
        const QString a = w + QStringLiteral("/A"), b = w + QStringLiteral("/B"), to = w + QStringLiteral("/to");
        for (const QString& folder : {a, b, to})
            QVERIFY(::mkdir(folder.toUtf8().constData(), 0755) == 0);
        QList<QByteArray> inA, inB;
        for (int i = 0; i < 30; ++i) {
            const QByteArray file = (i % 3 == 0 && i < 15 ? "sub/f" : "f") +
                                    QByteArray::number(i).rightJustified(2, '0') +
                                    (i % 7 == 0 ? "#300000" : "=content " + QByteArray::number(i));
            (i < 15 || kind == QLatin1String("split") ? inA : inB).append(file);
        }
        QVERIFY(FsFixtures::build(a.toUtf8(), inA));
        if (!inB.isEmpty())
            QVERIFY(FsFixtures::build(b.toUtf8(), inB));
        const QStringList sources = kind == QLatin1String("split") ? QStringList{a} : QStringList{a, b};
        const QMultiMap<QString, QByteArray> before = filesIn(sources);
        QCOMPARE(before.size(), 30);

        QStringList arguments = kind == QLatin1String("split")
                                    ? QStringList{kind, a, to, QStringLiteral("--max-items"), QStringLiteral("10")}
                                    : QStringList{kind, to, a, b};
        if (move)
            arguments.append(QStringLiteral("--move"));
        const QString listed = w + QStringLiteral("/descriptors");
        JobProcess job(w, arguments, {}, 0, false, {}, closed, listed);
        QVERIFY2(job.endsWithin(60000), "still running after 60 s");
        const bool outputClosed = closed.contains(STDOUT_FILENO);
        QCOMPARE(job.finish(), outputClosed ? 4 : 0);

        // While it copied, each number it was started without was /dev/null.
        QMap<int, QString> descriptors;
        for (const QByteArray& line : FsFixtures::readFile(listed.toUtf8()).split('\n'))
            if (const qsizetype tab = line.indexOf('\t'); tab > 0)
                descriptors.insert(line.left(tab).toInt(), QString::fromUtf8(line.mid(tab + 1)));
        QVERIFY2(!descriptors.isEmpty(), "no descriptors listed");
        for (const int fd : closed)
            QCOMPARE(descriptors.value(fd), QStringLiteral("/dev/null"));

        // Every item arrived whole, nothing of the job's own is left, and a move left nothing in its sources.
        QCOMPARE(filesIn({to}), before);
        QCOMPARE(filesIn(sources).size(), move ? 0 : before.size());
        QCOMPARE(temporariesIn(w), QStringList());

        // What it said, where that reached the test.
        const QByteArray err = job.saidOnStandardError();
        if (!outputClosed)
            QCOMPARE(job.records(QStringLiteral("done")),
                     QList<QStringList>{{QStringLiteral("30 ok, 0 skipped, 0 failed, 0 not done, 0 left out")}});
        if (!closed.contains(STDERR_FILENO)) {
            QVERIFY2(err.contains("quillet-job: outcome: Folder ") &&
                         err.contains("; items: 30 ok, 0 skipped, 0 failed, 0 not done, 0 left out"),
                     err.constData());
            QCOMPARE(err.count("quillet-job: the output was closed at the start"), outputClosed ? 1 : 0);
            QVERIFY2(!err.contains("could not be written") && !err.contains("cancel"), err.constData());
        }
    }

    // A second signal while a moved file is given its name on another volume, held longer than the end may wait: the
    // item's record names where the file is, every path it names is there, and one of them holds the file whole.
    // Once it has its name (its source being removed), and on a stick without RENAME_NOREPLACE while the name holds
    // only the job's reservation, the copy beside it under a name tied to it.
    void secondSignalNamesWhereTheFileIs_data()
    {
        QTest::addColumn<int>("kind"); // FsFixtures::VolumeKind of the destination
        QTest::addColumn<QByteArray>("pauseAt");
        QTest::addColumn<QString>("said"); // how the item's record begins
        QTest::newRow("its source being removed")
            << int(FsFixtures::VolumeKind::Tmpfs) << QByteArray("remove:2")
            << QStringLiteral("error: The job was ended once the item had its name");
        QTest::newRow("its name reserved on exFAT")
            << int(FsFixtures::VolumeKind::Exfat) << QByteArray("placement-checked:3") // after the volume's probe
            << QStringLiteral("error: The job was ended while the item was given its name");
    }

    void secondSignalNamesWhereTheFileIs()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, pauseAt);
        QFETCH(QString, said);
        QTemporaryDir work;
        const QString w = work.path();
        FsFixtures::VolumeMount mount{FsFixtures::VolumeKind(kind)};
        if (!mount.ok())
            QSKIP(mount.skipReason().constData());
        const QString s = w + QStringLiteral("/S"), to = QString::fromUtf8(mount.path());
        QVERIFY(::mkdir(s.toUtf8().constData(), 0755) == 0);
        QVERIFY(FsFixtures::build(s.toUtf8(), {"a1#200000", "a2#200000", "a3#200000"}));
        const QByteArray content = FsFixtures::readFile((s + QStringLiteral("/a2")).toUtf8());

        JobProcess job(w,
                       {QStringLiteral("split"), s, to, QStringLiteral("--max-items"), QStringLiteral("10"),
                        QStringLiteral("--move")},
                       pauseAt, 0, true);
        QVERIFY2(job.waitForSaid("paused before"), job.said().constData());
        job.signal(SIGTERM);
        QVERIFY2(job.waitForSaid("is cancelled"), job.said().constData());
        job.signal(SIGINT);
        QCOMPARE(job.finish(), 128 + SIGINT); // held, then ended once the hold's limit passed

        const QList<QStringList> records = job.records(QStringLiteral("item"));
        QCOMPARE(records.size(), 2);
        const QString item = to + QStringLiteral("/S   1 of 1/a2");
        QCOMPARE(records[1].value(0), item);
        const QString record = records[1].value(1);
        QVERIFY2(record.startsWith(said), qPrintable(record));
        const QStringList named = record.split(QLatin1Char('"')).filter(QLatin1String("/"));
        QVERIFY2(named.contains(item), qPrintable(record));
        QVERIFY2(named.contains(s + QStringLiteral("/a2")), qPrintable(record));
        bool whole = false;
        for (const QString& path : named) {
            QVERIFY2(FsFixtures::lexists(path.toUtf8()), qPrintable(path));
            whole = whole || FsFixtures::readFile(path.toUtf8()) == content;
        }
        QVERIFY(whole);
        for (const QString& temporary : temporariesIn(to))
            QVERIFY2(named.contains(temporary), qPrintable(temporary)); // nothing of the job's is left unnamed
    }

    // A move onto a stick without RENAME_NOREPLACE, killed outright while an item's name holds only the job's empty
    // reservation, its copy beside it under a name tied to it. The way back that the refusal advises (an unsplit with a
    // move back into the source) takes neither as an item and replaces nothing with them, with --dup replace as with
    // auto: every source file is whole at its name again (the user's own empty file, moved before the kill, too),
    // nothing empty is added, and the reservation and its copy are named where they stay.
    void aReservationLeftByAKilledJobIsNoItem_data()
    {
        QTest::addColumn<QString>("dup");
        QTest::newRow("replace") << QStringLiteral("replace");
        QTest::newRow("auto") << QStringLiteral("auto");
    }

    void aReservationLeftByAKilledJobIsNoItem()
    {
        QFETCH(QString, dup);
        QTemporaryDir work;
        const QString w = work.path();
        FsFixtures::VolumeMount mount(FsFixtures::VolumeKind::Exfat);
        if (!mount.ok())
            QSKIP(mount.skipReason().constData());
        const QString s = w + QStringLiteral("/S"), to = QString::fromUtf8(mount.path());
        QVERIFY(::mkdir(s.toUtf8().constData(), 0755) == 0);
        QVERIFY(FsFixtures::build(s.toUtf8(), {"a/empty=", "a/f1#300000", "a/f2#300000", "b/f3#300000"}));
        const QMultiMap<QString, QByteArray> before = filesIn({s});
        {
            JobProcess job(w,
                           {QStringLiteral("split"), s, to, QStringLiteral("--max-items"), QStringLiteral("10"),
                            QStringLiteral("--move")},
                           "placement-checked:3", 0, true); // the volume's probe, "empty", then "f1"
            QVERIFY2(job.waitForSaid("paused before placement-checked"), job.said().constData());
            job.signal(SIGKILL);
            QCOMPARE(job.finish(), -1);
        }
        const QString part = to + QStringLiteral("/S   1 of 1");
        const QString reservation = part + QStringLiteral("/a/f1");
        QCOMPARE(QFileInfo(reservation).size(), 0);
        const QStringList left = temporariesIn(to);
        QCOMPARE(left.size(), 1);
        const QString copy = left[0];
        QCOMPARE(FsFixtures::readFile(copy.toUtf8()), before.value(QStringLiteral("f1")));

        JobProcess back(w,
                        {QStringLiteral("unsplit"), s, part, QStringLiteral("--move"), QStringLiteral("--dup"), dup});
        back.finish();
        for (const QStringList& record : back.records(QStringLiteral("item")))
            QVERIFY2(record.value(1) == QLatin1String("ok"), qPrintable(record.join('\t')));
        QCOMPARE(filesIn({s}), before);
        QStringList noted;
        for (const QStringList& note : back.records(QStringLiteral("note")))
            noted.append(note.value(0));
        const QString notes = noted.join('\n');
        QVERIFY2(notes.contains('"' + reservation +
                                QStringLiteral("\" (an empty placeholder that a job made at this name "
                                               "for \"") +
                                copy + '"'),
                 qPrintable(notes));
        QVERIFY2(notes.contains('"' + copy + QStringLiteral("\" (entries a job was moving")), qPrintable(notes));
        QCOMPARE(QFileInfo(reservation).size(), 0);
        QCOMPARE(FsFixtures::readFile(copy.toUtf8()), before.value(QStringLiteral("f1")));
    }

    // A second signal while a Replace is half way, held longer than the end may wait: the record written as the job
    // ends says where the entries are, and the disk matches it. The entry replaced being removed (ext4, which swaps
    // the two), and a package on a FAT stick being set aside entry by entry.
    void secondSignalDuringAReplaceLeavesARecord_data()
    {
        QTest::addColumn<bool>("onFat");
        QTest::addColumn<QByteArray>("pauseAt");
        QTest::addColumn<QString>("said"); // how the item's record begins
        QTest::newRow("the replaced package being removed")
            << false << QByteArray("remove")
            << QStringLiteral("error: The item arrived; the job was ended while the entry it replaced was removed");
        QTest::newRow("a package being set aside on a stick")
            << true << QByteArray("entry-move:2") << QStringLiteral("error: The job was ended while the entry at");
    }

    void secondSignalDuringAReplaceLeavesARecord()
    {
        QFETCH(bool, onFat);
        QFETCH(QByteArray, pauseAt);
        QFETCH(QString, said);
        QTemporaryDir work;
        const QString w = work.path();
        std::optional<FsFixtures::VolumeMount> mount;
        QString to = w + QStringLiteral("/to");
        if (onFat) {
            mount.emplace(FsFixtures::VolumeKind::Fat);
            if (!mount->ok())
                QSKIP(mount->skipReason().constData());
            to = QString::fromUtf8(mount->path()) + QStringLiteral("/to");
        }
        const QString s = w + QStringLiteral("/S");
        for (const QString& folder : {to, s})
            QVERIFY(::mkdir(folder.toUtf8().constData(), 0755) == 0);
        QVERIFY(FsFixtures::build(to.toUtf8(), {"P.app/old1=one", "P.app/old2=two", "P.app/old3=three"}));
        QVERIFY(FsFixtures::build(s.toUtf8(), {"P.app/new1=new one", "P.app/new2=new two"}));

        JobProcess job(w, {QStringLiteral("unsplit"), to, s, QStringLiteral("--dup"), QStringLiteral("replace")},
                       pauseAt, 0, true);
        QVERIFY2(job.waitForSaid("paused before"), job.said().constData());
        job.signal(SIGTERM);
        QVERIFY2(job.waitForSaid("is cancelled"), job.said().constData());
        job.signal(SIGINT);
        QCOMPARE(job.finish(), 128 + SIGINT); // held, then ended once the hold's limit passed

        const QList<QStringList> records = job.records(QStringLiteral("item"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].value(0), to + QStringLiteral("/P.app"));
        QVERIFY2(records[0].value(1).startsWith(said), qPrintable(records[0].value(1)));
        // Every place the record names holds entries of the item or of the package it replaces, and together with
        // the name and the source they hold every file.
        const QStringList named = records[0].value(1).split(QLatin1Char('"')).filter(QLatin1String("/"));
        QVERIFY(!named.isEmpty());
        for (const QString& path : named)
            QVERIFY2(path.startsWith(to + QLatin1Char('/')), qPrintable(path));
        QStringList places = named + QStringList{to + QStringLiteral("/P.app"), s};
        places.removeDuplicates();
        const QMultiMap<QString, QByteArray> found = filesIn(places);
        QCOMPARE(found.uniqueKeys(), (QStringList{"new1", "new2", "old1", "old2", "old3"}));
        const QStringList left = temporariesIn(to);
        for (const QString& temporary : left)
            QVERIFY2(named.contains(temporary), qPrintable(temporary)); // nothing of the job's is left unnamed
    }

    // The same split started again after a move, whole or stopped by a signal, is refused: nothing on disk changes,
    // and the refusal names the folders that hold what was moved, says they may hold its only copy, and advises an
    // unsplit with a move back into the source. Followed, that leaves nothing in the folders but empty folders, and
    // once they are removed the split runs: every item ok, every entry of the tree as it was.
    void aRefusedRerunNamesWhatWasMovedAndItsWayBack_data()
    {
        QTest::addColumn<QByteArray>("pauseAt"); // where SIGTERM stops the first split; empty: it ends whole
        QTest::newRow("after a whole move") << QByteArray();
        QTest::newRow("after a move stopped by SIGTERM") << QByteArray("move:5");
    }

    void aRefusedRerunNamesWhatWasMovedAndItsWayBack()
    {
        QFETCH(QByteArray, pauseAt);
        using namespace TreeSnapshot;

        QTemporaryDir work;
        const QString w = work.path();
        const QString src = w + QStringLiteral("/src"), to = w + QStringLiteral("/to");
        for (const QString& folder : {src, to})
            QVERIFY(::mkdir(folder.toUtf8().constData(), 0755) == 0);
        QVERIFY(FsFixtures::build(src.toUtf8(),
                                  {"a1#300000", "a2=two", "a3=three", "b/b1=b one", "b/b2=b two", "b/deeper/b3=b three",
                                   "c->a2", "d/d1=d one", "e=e", "f#70000", "g/g1=g one", "h=h"}));
        QVERIFY(::chmod((src + QStringLiteral("/a3")).toUtf8().constData(), 0600) == 0);
        QVERIFY(::chmod((src + QStringLiteral("/b/deeper")).toUtf8().constData(), 0700) == 0);
        QMap<QByteArray, Entry> before;
        snapshot(src.toUtf8(), {}, before);
        const QStringList split{QStringLiteral("split"),
                                src,
                                to,
                                QStringLiteral("--max-items"),
                                QStringLiteral("3"),
                                QStringLiteral("--move"),
                                QStringLiteral("--aliases"),
                                QStringLiteral("1")};
        const auto everything = [&w] {
            QMap<QByteArray, Entry> all;
            snapshot(w.toUtf8(), {}, all);
            return all;
        };

        {
            JobProcess first(w, split, pauseAt);
            if (!pauseAt.isEmpty()) {
                QVERIFY2(first.waitForSaid("paused before move"), first.said().constData());
                first.signal(SIGTERM);
                QVERIFY2(first.waitForSaid("is cancelled"), first.said().constData());
                first.release();
            }
            QCOMPARE(first.finish(), pauseAt.isEmpty() ? 0 : 128 + SIGTERM);
        }
        const QMap<QByteArray, Entry> moved = everything();
        QVERIFY(moved.contains("to/src   1 of 4/a1"));
        // Stopped, the job left the rest in the source.
        const bool leftInSource = std::any_of(moved.keyBegin(), moved.keyEnd(), [&moved](const QByteArray& path) {
            return path.startsWith("src/") && moved.value(path).kind == "file";
        });
        QCOMPARE(leftInSource, !pauseAt.isEmpty());

        // The same job again: refused, and nothing changes.
        JobProcess again(w, split);
        QCOMPARE(again.finish(), 1);
        const QList<QStringList> failed = again.records(QStringLiteral("failed"));
        QCOMPARE(failed.size(), 1);
        const QString refusal = failed[0].value(0);
        QVERIFY2(refusal.startsWith(QStringLiteral("Could not create Destination Folders. The chosen directory already "
                                                   "has been used for Folder Splitting.")),
                 qPrintable(refusal));
        for (const QString& said : {QStringLiteral("\"src   1 of 4\", \"src   2 of 4\", \"src   3 of 4\""),
                                    QStringLiteral("only copy"), QStringLiteral("UnSplit them into \"") + src + '"'})
            QVERIFY2(refusal.contains(said), qPrintable(refusal));
        QVERIFY2(!refusal.contains(QStringLiteral("delete all")), qPrintable(refusal));
        QCOMPARE(everything(), moved);

        // The way back: an unsplit with a move into the source, then the emptied folders removed (the folders in them
        // are no items: they stay, empty).
        QStringList folders;
        for (const QString& name : QDir(to).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            folders << to + '/' + name;
        QVERIFY(folders.size() >= 2);
        JobProcess back(w,
                        QStringList{QStringLiteral("unsplit"), src} + folders + QStringList{QStringLiteral("--move")});
        QVERIFY2(back.finish() == 0, back.said().constData());
        for (const QString& folder : std::as_const(folders))
            QVERIFY2(removeEmptied(folder), qPrintable(folder));
        QMap<QByteArray, Entry> returned;
        snapshot(src.toUtf8(), {}, returned);
        QCOMPARE(returned, before);

        // Split again: every item ok, every entry there as it was in the source.
        JobProcess last(w, split);
        QVERIFY2(last.finish() == 0, last.said().constData());
        const QList<QStringList> items = last.records(QStringLiteral("item"));
        QVERIFY(!items.isEmpty());
        for (const QStringList& item : items)
            QVERIFY2(item.value(1) == QLatin1String("ok"), qPrintable(item.join('\t')));
        QList<QByteArray> parts;
        for (const QString& name : QDir(to).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            parts << (to + '/' + name).toUtf8();
        QCOMPARE(snapshotOf(parts), before);
        QCOMPARE(temporariesIn(w), QStringList());
    }

    // A signal that cancels nothing leaves the job to end as it went, with its own status: SIGHUP to a job started
    // under nohup, and a signal that comes while the result is being made.
    void signalThatCancelsNothing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("ignored");        // ignored at the start
        QTest::addColumn<QByteArray>("pauseAt"); // where the signal arrives
        QTest::newRow("SIGHUP under nohup, before the copy starts") << SIGHUP << SIGHUP << QByteArray("copy");
        QTest::newRow("SIGTERM while the result is made") << SIGTERM << 0 << QByteArray("result");
        QTest::newRow("SIGHUP while the result is made") << SIGHUP << 0 << QByteArray("result");
    }

    void signalThatCancelsNothing()
    {
        QFETCH(int, signal);
        QFETCH(int, ignored);
        QFETCH(QByteArray, pauseAt);

        QTemporaryDir work;
        const QString w = work.path();
        const QString a = w + QStringLiteral("/A"), to = w + QStringLiteral("/to");
        for (const QString& folder : {a, to})
            QVERIFY(::mkdir(folder.toUtf8().constData(), 0755) == 0);
        QVERIFY(FsFixtures::build(a.toUtf8(), {"a1#400000", "a2=two", "a3=three", "sub/a4=four"}));
        const QMultiMap<QString, QByteArray> before = filesIn({a});

        JobProcess job(w, {QStringLiteral("split"), a, to, QStringLiteral("--max-items"), QStringLiteral("2")}, pauseAt,
                       ignored);
        QVERIFY2(job.waitForSaid("paused before " + pauseAt), job.said().constData());
        job.signal(signal);
        // An ignored signal is gone once kill() returns; a handled one is told of on standard error.
        if (!ignored)
            QVERIFY2(job.waitForSaid(QByteArray("quillet-job: ") + strsignal(signal)), job.said().constData());
        job.release();
        QCOMPARE(job.finish(), 0);

        QVERIFY2(!job.said().contains("User cancelled."), job.said().constData());
        const QList<QStringList> done = job.records(QStringLiteral("done"));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0][0], QStringLiteral("4 ok, 0 skipped, 0 failed, 0 not done, 0 left out"));
        const QList<QStringList> result = job.records(QStringLiteral("result"));
        QVERIFY(!result.isEmpty());
        QCOMPARE(result[0].value(1), QStringLiteral("Folder Splitting Successful !"));
        QVERIFY(!job.records(QStringLiteral("log")).isEmpty());
        const QMultiMap<QString, QByteArray> after = filesIn({to});
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.values(it.key()).contains(*it), qPrintable(it.key()));
    }
};

QTEST_GUILESS_MAIN(TestSignals)
#include "tst_signals.moc"
