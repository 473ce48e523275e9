// Every program that a job or a window starts runs with the soft open-files limit this program was started with,
// not the one it raised for its own folders, and with the descriptors it is given and no other, also where this
// program inherited some without close-on-exec: a stand-in for each program writes down what it got.
#include "fixtures/FsFixtures.h"
#include "platform/ChildProcess.h"
#include "platform/DescriptorBudget.h"
#include "platform/gui/Desktop.h"
#include "stages/copy/CopyShell.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Low enough to tell from any raised limit.
constexpr rlim_t kStartLimit = 200;

// A descriptor this program holds as if it had inherited it: no close-on-exec.
constexpr int kHighStray = 500;

// A program that writes its soft open-files limit, its arguments and its open descriptors (all but its own script,
// found by builtins alone: no descriptor opened while looking) to `seen`, whole or not at all.
bool writeStandIn(const QByteArray& path, const QByteArray& seen)
{
    return FsFixtures::writeFile(path,
                                 "#!/bin/sh\n"
                                 "fds=\n"
                                 "n=0\n"
                                 "while [ $n -lt 1024 ]; do\n"
                                 "    [ -e /proc/$$/fd/$n ] && ! [ /proc/$$/fd/$n -ef \"$0\" ] && fds=\"$fds $n\"\n"
                                 "    n=$((n + 1))\n"
                                 "done\n"
                                 "echo \"$(ulimit -Sn) $* |$fds\" > '" +
                                     seen + ".part' && mv '" + seen + ".part' '" + seen + "'\n") &&
           ::chmod(path.constData(), 0755) == 0;
}

// An executable file that no exec can start: no known format, no "#!".
bool writeNoProgram(const QByteArray& path)
{
    return FsFixtures::writeFile(path, "not a program\n") && ::chmod(path.constData(), 0755) == 0;
}

// Descriptors without close-on-exec, one at the lowest free number and one high, held while a test runs.
class Strays {
public:
    Strays()
    {
        m_low = ::open("/dev/null", O_RDONLY);
        m_high = m_low >= 0 ? ::dup2(m_low, kHighStray) : -1;
    }
    ~Strays()
    {
        for (const int fd : {m_low, m_high}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Strays(const Strays&) = delete;
    Strays& operator=(const Strays&) = delete;
    bool ok() const
    {
        return m_low >= 0 && m_high == kHighStray && ::fcntl(m_low, F_GETFD) == 0 && ::fcntl(m_high, F_GETFD) == 0;
    }

private:
    int m_low = -1;
    int m_high = -1;
};
} // namespace

class TestStartedPrograms : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Started with a low soft limit under a higher hard one, then raised as the program's main() raises it.
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        struct rlimit low = m_saved;
        low.rlim_cur = kStartLimit;
        if (low.rlim_max != RLIM_INFINITY && low.rlim_max < 4 * kStartLimit)
            low.rlim_max = 4 * kStartLimit;
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
            QSKIP("The hard open-files limit cannot be raised above 800 here.");
        QCOMPARE(DescriptorBudget::raiseLimit(), 0);
        struct rlimit raised {};
        ::getrlimit(RLIMIT_NOFILE, &raised);
        QVERIFY(raised.rlim_cur > kStartLimit);
        // No session bus: the desktop's hand-offs go to the program for addresses, found on PATH.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        m_path = qgetenv("PATH");
    }
    void cleanupTestCase() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    void cleanup()
    {
        CopyShell::setProgramsForTesting({}, {});
        ChildProcess::setCloseRangeForTesting(true);
        qputenv("PATH", m_path);
    }

    void eachGetsTheLimitAndOnlyItsDescriptors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("oneByOne"); // the descriptors marked as where the kernel has no close_range
        QTest::newRow("the copy stage's cp of a file") << "cp file" << false;
        QTest::newRow("the copy stage's cp of a folder") << "cp folder" << false;
        QTest::newRow("a web address") << "address https://example.org/quillet.php" << false;
        QTest::newRow("a mail address") << "address mailto:someone@example.org" << false;
        QTest::newRow("the log folder, no file manager") << "folder" << false;
        QTest::newRow("an item shown, no file manager") << "reveal" << false;
        QTest::newRow("cp of a file, marked one by one") << "cp file" << true;
        QTest::newRow("a web address, marked one by one") << "address https://example.org/quillet.php" << true;
    }

    void eachGetsTheLimitAndOnlyItsDescriptors()
    {
        QFETCH(QString, path);
        QFETCH(bool, oneByOne);
        ChildProcess::setCloseRangeForTesting(!oneByOne);
        const Strays strays;
        QVERIFY(strays.ok());
        QTemporaryDir dir;
        const QByteArray root = dir.path().toUtf8();
        const QByteArray seen = root + "/seen";
        QVERIFY(FsFixtures::build(root, {"bin/", "from/f=x", "from/folder/g=y", "to/"}));
        const QString kind = path.section(QLatin1Char(' '), 0, 0);
        const QString what = path.section(QLatin1Char(' '), 1);

        QByteArray expected = QByteArray::number(qulonglong(kStartLimit)) + ' ';
        if (kind == QLatin1String("cp")) {
            QVERIFY(writeStandIn(root + "/bin/cp", seen));
            CopyShell::setProgramsForTesting(root + "/bin/cp", root + "/bin/cp");
            CopyShell::Held held;
            int files[2] = {-1, -1};
            if (what == QLatin1String("file")) {
                files[0] = ::open((root + "/from/f").constData(), O_PATH | O_CLOEXEC);
                files[1] = ::open((root + "/to/f").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                QVERIFY(files[0] >= 0 && files[1] >= 0);
                held.sourceFile = files[0];
                held.destinationFile = files[1];
                expected += "-f -p -- /proc/self/fd/3 /proc/self/fd/4";
            } else {
                expected += "-fpR -T --remove-destination -- /proc/self/fd/3/folder /proc/self/fd/4/folder";
            }
            expected += " | 0 1 2 3 4"; // its input, output, error output and the two it works on
            const QString result =
                CopyShell::runToEnd(1, FolderItem::fromPathBytes(root + "/from/" + (what == "file" ? "f" : "folder")),
                                    FolderItem::fromPathBytes(root + "/to/" + (what == "file" ? "f" : "folder")), held);
            for (const int fd : files) {
                if (fd >= 0)
                    ::close(fd);
            }
            QCOMPARE(result, QString(CopyShell::kSucceeded));
        } else {
            // The desktop's program for addresses, first on PATH.
            QVERIFY(writeStandIn(root + "/bin/xdg-open", seen));
            qputenv("PATH", root + "/bin:" + m_path);
            bool opened = false;
            bool failed = false;
            const Desktop::Failed onFailure = [&failed](const MessageLayer::Message&) { failed = true; };
            if (kind == QLatin1String("address")) {
                opened = Desktop::openAddress(QUrl(what), onFailure);
                expected += what.toUtf8();
            } else if (kind == QLatin1String("folder")) {
                opened = Desktop::openFolder(FolderItem::fromPathBytes(root + "/to/"), onFailure);
                expected += "file://" + root + "/to";
            } else {
                opened = Desktop::revealItem(FolderItem::fromPathBytes(root + "/from/f"), onFailure);
                expected += "file://" + root + "/from"; // the folder that holds it
            }
            expected += " | 0 1 2";
            QVERIFY(opened);
            QVERIFY(!failed);
        }
        QTRY_VERIFY_WITH_TIMEOUT(FsFixtures::lexists(seen), 10000);
        QCOMPARE(FsFixtures::readFile(seen), expected + '\n');
    }

    // An executable that no exec can start is told at once from one that started and failed: the copy stage then
    // copies by its own routine, and the window says that no program answered. The reason comes back through a
    // pipe that the child holds above the descriptors it is given, past every descriptor it marks.
    void aProgramThatCannotStartIsTold_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<bool>("oneByOne");
        QTest::newRow("cp") << QByteArray("cp") << false;
        QTest::newRow("cp, marked one by one") << QByteArray("cp") << true;
        QTest::newRow("xdg-open") << QByteArray("xdg-open") << false;
        QTest::newRow("xdg-open, marked one by one") << QByteArray("xdg-open") << true;
    }

    void aProgramThatCannotStartIsTold()
    {
        QFETCH(QByteArray, program);
        QFETCH(bool, oneByOne);
        ChildProcess::setCloseRangeForTesting(!oneByOne);
        const Strays strays;
        QVERIFY(strays.ok());
        QTemporaryDir dir;
        const QByteArray root = dir.path().toUtf8();
        QVERIFY(FsFixtures::build(root, {"bin/", "from/f=x", "to/"}));
        QVERIFY(writeNoProgram(root + "/bin/" + program));
        if (program == "cp") {
            CopyShell::setProgramsForTesting(root + "/bin/cp", root + "/bin/cp");
            CopyShell shell;
            shell.Type = 1;
            shell.Source = FolderItem::fromPathBytes(root + "/from/f");
            shell.Destination = FolderItem::fromPathBytes(root + "/to/f");
            shell.Run();
            QCOMPARE(shell.Result, QString::number(CopyShell::kCouldNotStart)); // at once: nothing was started
        } else {
            qputenv("PATH", root + "/bin:" + m_path);
            bool failed = false;
            QVERIFY(!Desktop::openAddress(QUrl(QStringLiteral("https://example.org/quillet.php")),
                                          [&failed](const MessageLayer::Message&) { failed = true; }));
            QVERIFY(failed);
        }
    }

private:
    struct rlimit m_saved {};
    QTemporaryDir m_runtime;
    QByteArray m_path;
};

QTEST_MAIN(TestStartedPrograms)
#include "tst_startedprograms.moc"
