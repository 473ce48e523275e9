// Every program that a job or a window starts runs with the soft open-files limit this program was started with,
// not the one it raised for its own folders: a stand-in for each program writes down the limit it got.
#include "fixtures/FsFixtures.h"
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

// A program that writes its soft open-files limit and its arguments to `seen`, whole or not at all.
bool writeStandIn(const QByteArray& path, const QByteArray& seen)
{
    return FsFixtures::writeFile(path, "#!/bin/sh\necho \"$(ulimit -Sn) $*\" > '" + seen + ".part' && mv '" + seen +
                                           ".part' '" + seen + "'\n") &&
           ::chmod(path.constData(), 0755) == 0;
}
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
        qputenv("PATH", m_path);
    }

    void eachGetsTheLimitTheProgramStartedWith_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("the copy stage's cp of a file") << "cp file";
        QTest::newRow("the copy stage's cp of a folder") << "cp folder";
        QTest::newRow("a web address") << "address https://example.org/quillet.php";
        QTest::newRow("a mail address") << "address mailto:someone@example.org";
        QTest::newRow("the log folder, no file manager") << "folder";
        QTest::newRow("an item shown, no file manager") << "reveal";
    }

    void eachGetsTheLimitTheProgramStartedWith()
    {
        QFETCH(QString, path);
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
            QVERIFY(opened);
            QVERIFY(!failed);
        }
        QTRY_VERIFY_WITH_TIMEOUT(FsFixtures::lexists(seen), 10000);
        QCOMPARE(FsFixtures::readFile(seen), expected + '\n');
    }

private:
    struct rlimit m_saved {};
    QTemporaryDir m_runtime;
    QByteArray m_path;
};

QTEST_MAIN(TestStartedPrograms)
#include "tst_startedprograms.moc"
