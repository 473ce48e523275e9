// The file hasher: digest texts, progress fractions, packages, items that cannot be read, stop and restart.
#include "fixtures/ChildRun.h"
#include "fixtures/FsFixtures.h"
#include "fixtures/ThreadStat.h"
#include "host/ScriptedHasherOwner.h"
#include "host/ScriptedHost.h"
#include "stages/hasher/Hasher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kNotPossible = QStringLiteral("Not\rPossible");

// The expected text, written out independently: every byte in upper-case hex without a leading zero.
QString expectedText(const QByteArray& content)
{
    const QByteArray d = QCryptographicHash::hash(content, QCryptographicHash::Md5);
    QString out;
    for (int i = 0; i < 16; ++i)
        out += (i == 8 ? QStringLiteral("\n") : QString()) + QString::asprintf("%X", unsigned(quint8(d[i])));
    return out;
}

int openDescriptorsOn(const QByteArray& path)
{
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& e : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(e)).toUtf8() == path)
            ++n;
    return n;
}

// Counts the opens of one entry (not through O_PATH, which opens nothing) from the moment it is made.
class OpenWatch {
public:
    explicit OpenWatch(const QByteArray& path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_watching = m_fd >= 0 && ::inotify_add_watch(m_fd, path.constData(), IN_OPEN) >= 0;
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_watching; }
    int opens() const
    {
        int n = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                n += (event->mask & IN_OPEN) != 0;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return n;
    }

private:
    int m_fd;
    bool m_watching = false;
};

// The I/O class of one thread (1 real time, 2 best effort, 3 idle; 0 none set: best effort by its nice value).
int ioClassOf(pid_t tid)
{
    const long value = ::syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, tid);
    return value < 0 ? -1 : int(value >> 13);
}

} // namespace

class TestHasher : public QObject {
    Q_OBJECT
private slots:
    void results_data();
    void results();
    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();
    void digestTextForm();
    void runsBelowTheJob();
    void killWhileReading();
    void restartDropsTheOldRun();
    void killedBeforeItStarts();
    void noEventBeginsAfterKill();
    void liveAndRunEnded_data();
    void liveAndRunEnded();
    void deleteFromOwnWorkerAborts();
    void ownerChangedDuringRun();
};

void TestHasher::results_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<double>>("fractions");
    QTest::addColumn<QString>("result"); // "<digest>" = the digest of content

    const QString digest = QStringLiteral("<digest>");
    // MD5 of "abc" is 90 01 50 98 3c d2 4f b0 d6 96 3f 7d 28 e1 7f 72: the 01 is one digit.
    QTest::newRow("abc") << "file" << QByteArray("abc") << QList<double>{0.0, 1024.0, 1.0}
                         << QStringLiteral("90150983CD24FB0\nD6963F7D28E17F72");
    // MD5 of nothing is d4 1d 8c d9 8f 00 b2 04 e9 80 09 98 ec f8 42 7e: 00, 04 and 09 take one digit each.
    QTest::newRow("empty") << "file" << QByteArray() << QList<double>{0.0, 1.0}
                           << QStringLiteral("D41D8CD98F0B24\nE980998ECF8427E");
    QTest::newRow("5 MiB") << "file" << QByteArray(5 * 1024 * 1024, 'q') << QList<double>{0.0, 0.8, 1.6, 1.0} << digest;
    QTest::newRow("exactly 4 MiB") << "file" << QByteArray(4194304, 'r') << QList<double>{0.0, 1.0, 1.0} << digest;
    QTest::newRow("package") << "package" << QByteArray() << QList<double>{} << QStringLiteral("Bundle");
    QTest::newRow("folder, not a package") << "folder" << QByteArray() << QList<double>{0.0} << kNotPossible;
    QTest::newRow("link to a file") << "link" << QByteArray("abc") << QList<double>{0.0} << kNotPossible;
    QTest::newRow("fifo") << "fifo" << QByteArray() << QList<double>{0.0} << kNotPossible;
    QTest::newRow("device") << "device" << QByteArray() << QList<double>{0.0} << kNotPossible;
    QTest::newRow("missing") << "missing" << QByteArray() << QList<double>{} << QString();
    QTest::newRow("no file") << "none" << QByteArray() << QList<double>{} << QString();
}

void TestHasher::results()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QList<double>, fractions);
    QFETCH(QString, result);

    QTemporaryDir dir;
    const QByteArray root = dir.path().toUtf8();
    FolderItem item;
    if (kind == "file") {
        QVERIFY(FsFixtures::writeFile(root + "/f.bin", content));
        item = FolderItem::fromPathBytes(root + "/f.bin");
    } else if (kind == "package") {
        QVERIFY(FsFixtures::build(root, {"Tool.app/Contents/x=abc"}));
        item = FolderItem::fromPathBytes(root + "/Tool.app");
    } else if (kind == "folder") {
        QVERIFY(FsFixtures::build(root, {"Plain/x=abc"}));
        item = FolderItem::fromPathBytes(root + "/Plain");
    } else if (kind == "link") {
        QVERIFY(FsFixtures::writeFile(root + "/target", content));
        QCOMPARE(::symlink("target", (root + "/link").constData()), 0);
        item = FolderItem::fromPathBytes(root + "/link");
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo((root + "/pipe").constData(), 0644), 0);
        item = FolderItem::fromPathBytes(root + "/pipe");
    } else if (kind == "device") {
        if (!FolderItem(QStringLiteral("/dev/zero")).isSpecial())
            QSKIP("/dev/zero is not available here");
        item = FolderItem(QStringLiteral("/dev/zero"));
    } else if (kind == "missing") {
        item = FolderItem::fromPathBytes(root + "/gone");
    }
    if (result == "<digest>")
        result = expectedText(content);

    ScriptedHost host;
    ScriptedHasherOwner owner(host);
    Hasher hasher(&owner);
    hasher.file = item;
    hasher.Run();
    QVERIFY2(owner.waitForDone(20000), "the hasher never finished");
    QVERIFY(hasher.waitUntilFinished(5000));

    QCOMPARE(owner.fractions(), fractions);
    QCOMPARE(owner.results(), QStringList{result});
    QCOMPARE(host.names().last(), QStringLiteral("Done"));
    if (!item.isNull())
        QCOMPARE(openDescriptorsOn(item.pathBytes()), 0);
}

void TestHasher::onlyRegularFilesAreOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("result"); // "<digest>" = the digest of "abc"
    QTest::newRow("a regular file") << "file" << QStringLiteral("<digest>");
    QTest::newRow("a link: never followed") << "link" << kNotPossible;
    QTest::newRow("a FIFO") << "fifo" << kNotPossible;
    QTest::newRow("a device") << "device" << kNotPossible;
    QTest::newRow("a socket") << "socket" << kNotPossible;
    QTest::newRow("a folder") << "folder" << kNotPossible;
}

// A link shows "Not Possible" and its target is never opened; a FIFO, socket or device is never opened at all
// (opening a device can act on it, a FIFO can wake its writer). A regular file is opened once.
void TestHasher::onlyRegularFilesAreOpened()
{
    QFETCH(QString, kind);
    QFETCH(QString, result);
    QTemporaryDir dir;
    const QByteArray root = dir.path().toUtf8();
    QByteArray item = root + "/item";
    QByteArray watched = item;
    if (kind == "file") {
        QVERIFY(FsFixtures::writeFile(item, QByteArray("abc")));
    } else if (kind == "link") {
        watched = root + "/target";
        QVERIFY(FsFixtures::writeFile(watched, QByteArray("abc")));
        QCOMPARE(::symlink("target", item.constData()), 0);
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(item.constData(), 0644), 0);
    } else if (kind == "device") {
        if (::mknod(item.constData(), S_IFCHR | 0644, makedev(1, 3)) != 0) // what /dev/null is
            QSKIP("no device node can be made here (not root?)");
    } else if (kind == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(item.size()) < sizeof address.sun_path);
        qstrcpy(address.sun_path, item.constData());
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(QString::fromUtf8(item)));
    }
    const OpenWatch watch(watched);
    QVERIFY(watch.watching());

    ScriptedHost host;
    ScriptedHasherOwner owner(host);
    Hasher hasher(&owner);
    hasher.file = FolderItem::fromPathBytes(item);
    hasher.Run();
    QVERIFY2(owner.waitForDone(20000), "the hasher never finished");
    QVERIFY(hasher.waitUntilFinished(5000));
    QCOMPARE(owner.results(), QStringList{result == "<digest>" ? expectedText("abc") : result});
    QCOMPARE(watch.opens(), kind == "file" ? 1 : 0);
}

void TestHasher::digestTextForm()
{
    // Two lines of eight bytes; a zero byte is the single digit 0, 10 is "A", 255 is "FF".
    QByteArray d(16, '\0');
    d[1] = 10;
    d[7] = char(255);
    d[8] = 16;
    QCOMPARE(Hasher::digestText(d), QStringLiteral("0A00000FF\n100000000"));
}

// A hash yields to the job: its thread takes a nice value 10 above the main thread's (at most 19), whatever the
// nice of the thread that starts it, and the idle I/O class; the thread that started it keeps its own.
void TestHasher::runsBelowTheJob()
{
    QTemporaryDir dir;
    const QByteArray path = dir.path().toUtf8() + "/f.bin";
    QVERIFY(FsFixtures::writeFile(path, QByteArray("abc")));
    struct Owner : Hasher::Events {
        std::atomic<int> nice{-100};
        std::atomic<int> ioClass{-100};
        void ProgressUpdate(double) override
        {
            nice = ThreadStat::niceOf(ThreadStat::self());
            ioClass = ioClassOf(ThreadStat::self());
        }
    } owner;
    const int main = ThreadStat::niceOf(::getpid());
    Hasher hasher(&owner);
    hasher.file = FolderItem::fromPathBytes(path);
    // Started by a thread that runs below the main thread already, as a stage does.
    int starterNice = -100;
    int starterIoClass = -100;
    bool finished = false;
    std::thread starter([&] {
        ::setpriority(PRIO_PROCESS, id_t(ThreadStat::self()), qMin(main + 7, 19));
        hasher.Run();
        finished = hasher.waitUntilFinished(20000);
        starterNice = ThreadStat::niceOf(ThreadStat::self());
        starterIoClass = ioClassOf(ThreadStat::self());
    });
    const int ioBefore = ioClassOf(ThreadStat::self());
    starter.join();
    QVERIFY(finished);
    QCOMPARE(owner.nice.load(), qMin(main + 10, 19));
    QCOMPARE(owner.ioClass.load(), 3);
    QCOMPARE(starterNice, qMin(main + 7, 19));
    QCOMPARE(starterIoClass, ioBefore);
}

void TestHasher::killWhileReading()
{
    QTemporaryDir dir;
    const QByteArray path = dir.path().toUtf8() + "/big.bin";
    QVERIFY(FsFixtures::writeFile(path, QByteArray(6 * Hasher::kBlockSize, 'k')));

    ScriptedHost host;
    ScriptedHasherOwner owner(host);
    Hasher hasher(&owner);
    // The first block's progress stops the run from the hasher's own thread: nothing may follow it.
    host.onEvent([&](const TraceEvent& e) {
        if (e.name == "ProgressUpdate" && e.args.value(0) != "0")
            hasher.Kill();
    });
    hasher.file = FolderItem::fromPathBytes(path);
    hasher.Run();
    QVERIFY(hasher.waitUntilFinished(20000));
    QCOMPARE(owner.fractions(), (QList<double>{0.0, 1.0 / 6.0}));
    QVERIFY(owner.results().isEmpty());
    QVERIFY(!hasher.isRunning());
    QCOMPARE(openDescriptorsOn(path), 0);
}

void TestHasher::restartDropsTheOldRun()
{
    QTemporaryDir dir;
    const QByteArray first = dir.path().toUtf8() + "/first.bin";
    const QByteArray second = dir.path().toUtf8() + "/second.bin";
    QVERIFY(FsFixtures::writeFile(first, QByteArray("one")));
    QVERIFY(FsFixtures::writeFile(second, QByteArray("two")));

    ScriptedHost host;
    ScriptedHasherOwner owner(host);
    Hasher hasher(&owner);
    QSemaphore firstStarted, letFirstGo;
    // The first run is held in its first event while the window starts the next duplicate's run.
    host.onEvent([&](const TraceEvent& e) {
        if (e.name == "ProgressUpdate" && Hasher::currentRun() == 1) {
            firstStarted.release();
            letFirstGo.acquire();
        }
    });
    hasher.file = FolderItem::fromPathBytes(first);
    hasher.Run();
    QVERIFY(firstStarted.tryAcquire(1, 10000));
    const quint64 firstRun = hasher.generation();
    hasher.file = FolderItem::fromPathBytes(second);
    hasher.Run(); // never waits for the held run
    QVERIFY(hasher.generation() > firstRun);
    QVERIFY(!hasher.isLive(firstRun));
    QVERIFY(owner.waitForDone(10000));
    letFirstGo.release();
    QVERIFY(hasher.waitUntilFinished(10000));
    QCOMPARE(owner.results(), QStringList{expectedText("two")});
}

void TestHasher::killedBeforeItStarts()
{
    QTemporaryDir dir;
    const QByteArray path = dir.path().toUtf8() + "/f.bin";
    QVERIFY(FsFixtures::writeFile(path, QByteArray(3 * Hasher::kBlockSize, 'z')));
    ScriptedHost host;
    ScriptedHasherOwner owner(host);
    {
        Hasher hasher(&owner);
        hasher.Kill(); // nothing running: nothing happens
        hasher.file = FolderItem::fromPathBytes(path);
        hasher.Run();
        hasher.Kill();
        QVERIFY(hasher.waitUntilFinished(10000));
        QVERIFY(!hasher.isRunning());
    }
    QVERIFY(owner.results().isEmpty());
}

// The window kills the hashers from the GUI thread while they run; once Kill has returned, no handler of
// the killed run may be running or start. Many hashers run at once and are killed at different points of
// their runs; each handler takes a moment, so a Kill that does not wait for it is seen.
void TestHasher::noEventBeginsAfterKill()
{
    QTemporaryDir dir;
    const QByteArray path = dir.path().toUtf8() + "/f.bin";
    QVERIFY(FsFixtures::writeFile(path, QByteArray("abc")));

    struct Owner : Hasher::Events {
        std::atomic<bool> killReturned{false};
        std::atomic<int> events{0};
        std::atomic<int> late{0};
        void ProgressUpdate(double) override { note(); }
        void Done(const QString&) override { note(); }
        void note()
        {
            for (int i = 0; i < 20; ++i)
                std::this_thread::yield();
            if (killReturned)
                ++late;
            ++events;
        }
    };
    constexpr int kAtOnce = 16;
    int late = 0, events = 0;
    for (int round = 0; round < 100; ++round) {
        std::array<Owner, kAtOnce> owners;
        {
            std::vector<std::unique_ptr<Hasher>> hashers;
            for (Owner& owner : owners) {
                hashers.push_back(std::make_unique<Hasher>(&owner));
                hashers.back()->file = FolderItem::fromPathBytes(path);
                hashers.back()->Run();
            }
            for (int i = 0; i < kAtOnce; ++i) {
                for (int spin = 0; spin < (round + i) % 32; ++spin)
                    std::this_thread::yield();
                hashers[i]->Kill();
                owners[i].killReturned = true;
            }
        }
        for (const Owner& owner : owners) {
            late += owner.late;
            events += owner.events;
        }
    }
    QVERIFY(events > 0); // some runs were killed part-way, not all before their first event
    QCOMPARE(late, 0);
}

// The same rule as the stages': a finished run stays live (its Done is taken) until a newer run or a Kill; every
// run, also a killed one, is told as ended on the receiver's thread once its worker is done.
void TestHasher::liveAndRunEnded_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("firstLive");
    QTest::addColumn<int>("runs");
    QTest::newRow("finished") << "" << true << 1;
    QTest::newRow("killed after it finished") << "kill" << false << 1;
    QTest::newRow("killed while reading") << "kill early" << false << 1;
    QTest::newRow("run again") << "run" << false << 2;
}

void TestHasher::liveAndRunEnded()
{
    QFETCH(QString, then);
    QFETCH(bool, firstLive);
    QFETCH(int, runs);

    QTemporaryDir dir;
    const QByteArray path = dir.path().toUtf8() + "/big.bin";
    QVERIFY(FsFixtures::writeFile(path, QByteArray(2 * Hasher::kBlockSize, 'k')));
    ScriptedHost host;
    ScriptedHasherOwner owner(host);
    Hasher hasher(&owner);
    QSemaphore inFirstEvent, goOn;
    if (then == "kill early")
        host.onEvent([&](const TraceEvent&) {
            inFirstEvent.release();
            goOn.acquire();
        });
    QObject receiver;
    QList<quint64> ended;
    QList<bool> runningThen;
    hasher.setRunEndedReceiver(&receiver, [&](quint64 generation) {
        QVERIFY(QThread::currentThread() == receiver.thread());
        ended.append(generation);
        runningThen.append(hasher.isRunning());
    });

    hasher.file = FolderItem::fromPathBytes(path);
    hasher.Run();
    const quint64 first = hasher.generation();
    if (then == "kill early") {
        QVERIFY(inFirstEvent.tryAcquire(1, 10000));
        goOn.release(); // Kill waits for the handler that is running
        hasher.Kill();
    } else {
        QVERIFY(owner.waitForDone(20000));
        QVERIFY(hasher.waitUntilFinished(10000));
        if (then == "kill")
            hasher.Kill();
        if (then == "run")
            hasher.Run();
    }
    QVERIFY(hasher.waitUntilFinished(20000));
    QCOMPARE(hasher.isLive(first), firstLive);
    if (then == "run")
        QVERIFY(hasher.isLive(hasher.generation()));
    QTRY_COMPARE(ended.size(), runs);
    QCOMPARE(ended.first(), first);
    QVERIFY(!runningThen.contains(true));
}

// An owner that deletes its hasher inside one of its events: the run would go on on freed memory. It stops the
// program at once with a message saying what happened (in a child process here).
void TestHasher::deleteFromOwnWorkerAborts()
{
    if (qEnvironmentVariableIsSet("QUILLET_SELF_DELETE_CHILD")) {
        QTemporaryDir dir;
        const QByteArray path = dir.path().toUtf8() + "/f.bin";
        QVERIFY(FsFixtures::writeFile(path, QByteArray("abc")));
        ScriptedHost host;
        ScriptedHasherOwner owner(host);
        auto* hasher = new Hasher(&owner);
        host.onEvent([&](const TraceEvent&) { delete hasher; });
        hasher->file = FolderItem::fromPathBytes(path);
        hasher->Run();
        host.waitFor({"Done"}, 20000);
        QFAIL("the hasher was deleted from its own worker and nothing stopped the program");
    }
    const QString problem =
        ChildRun::abortsWith("deleteFromOwnWorkerAborts", "QUILLET_SELF_DELETE_CHILD", "destroyed from its own worker");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// The owner may be changed while a run goes on: every event goes to one owner or the other, none is lost.
void TestHasher::ownerChangedDuringRun()
{
    QTemporaryDir dir;
    const QByteArray path = dir.path().toUtf8() + "/big.bin";
    QVERIFY(FsFixtures::writeFile(path, QByteArray(3 * Hasher::kBlockSize, 'o')));
    ScriptedHost hostA, hostB;
    ScriptedHasherOwner ownerA(hostA), ownerB(hostB);
    Hasher hasher(&ownerA);
    hasher.file = FolderItem::fromPathBytes(path);
    hasher.Run();
    for (int i = 0; hasher.isRunning(); ++i)
        hasher.setOwner(i % 2 ? &ownerA : &ownerB);
    QVERIFY(hasher.waitUntilFinished(20000));
    // Progress 0, one per block, the final 1.0, and Done.
    QCOMPARE(hostA.eventCount() + hostB.eventCount(), 6);
    QCOMPARE(ownerA.results().size() + ownerB.results().size(), 1);
}

QTEST_GUILESS_MAIN(TestHasher)
#include "tst_hasher.moc"
