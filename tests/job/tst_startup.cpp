/*
 * Tests Globals::AppSupportFolderCheck, which finds or makes Quillet/Logs under the XDG data
 * folder, or under HOME/.local/share when XDG_DATA_HOME is unset. It records the folder for
 * Globals::LogFolder, and on refusal it returns false and keeps a reason in
 * Globals::LogFolderProblem. init gives each test a fresh data folder, and cleanup restores HOME
 * and the account home kept by TrustedFolders. The ownership cases call chown and need root, while
 * the attribute and mount cases skip themselves when the system refuses.
 */
#include "job/Globals_Startup.h"
#include "platform/TrustedFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// True only when the program starts, ends normally and exits with 0, so a missing chattr counts as
// unavailable.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void makeFile(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// A user and group that no account on the machine has: another local user.
constexpr uid_t kOtherUser = 54321;
constexpr gid_t kOtherGroup = 54321;

// The file system's byte form of a path, for the POSIX calls that take raw names.
QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

// Collects every entry below folder, recursively and including hidden ones; an empty list means
// nothing was written there.
QStringList entriesBelow(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private:
    // One temporary directory serves all tests, and m_run numbers a fresh data folder inside it
    // for each test, so earlier folders never reach later tests.
    QTemporaryDir m_dir;
    // The current data folder; obstacleFails moves it to a sibling partway through.
    QString m_data;
    QByteArray m_home;
    int m_run = 0;

private slots:
    // HOME is read once, so cleanup can restore it after tests that point it elsewhere.
    void initTestCase() { m_home = qgetenv("HOME"); }

    void init()
    {
        QVERIFY(m_dir.isValid());
        // Only the path is chosen here; the folder exists only if a test makes it.
        m_data = m_dir.path() + "/data" + QString::number(++m_run);
        qputenv("XDG_DATA_HOME", m_data.toUtf8());
    }

    void cleanup()
    {
        qputenv("HOME", m_home);
        // Drops the account home that foldersOfOtherUsers sets.
        TrustedFolders::setAccountHomeForTesting({});
    }

    void createsTheLogFolder_data()
    {
        QTest::addColumn<bool>("supportExists");
        QTest::addColumn<bool>("quilletExists");
        QTest::addColumn<bool>("logsExist");
        // Each row builds the tree one level further, from no data folder at all to a complete one
        // holding an old log, which must survive the check.
        QTest::newRow("nothing yet, not even the data folder") << false << false << false;
        QTest::newRow("fresh data folder") << true << false << false;
        QTest::newRow("Quillet without Logs") << true << true << false;
        QTest::newRow("everything there") << true << true << true;
    }
    void createsTheLogFolder()
    {
        QFETCH(bool, supportExists);
        QFETCH(bool, quilletExists);
        QFETCH(bool, logsExist);
        if (supportExists)
            QVERIFY(QDir().mkpath(m_data));
        if (quilletExists)
            QVERIFY(QDir().mkpath(m_data + "/Quillet"));
        if (logsExist) {
            QVERIFY(QDir().mkpath(m_data + "/Quillet/Logs"));
            makeFile(m_data + "/Quillet/Logs/old.log");
        }
        QVERIFY(Globals::AppSupportFolderCheck());
        QVERIFY(QFileInfo(m_data + "/Quillet/Logs").isDir());
        // The reported path ends with a separator.
        QCOMPARE(Globals::LogFolder().path(), m_data + "/Quillet/Logs/");
        if (logsExist)
            QVERIFY(QFile::exists(m_data + "/Quillet/Logs/old.log"));
    }

    // A file where a folder must go is never taken for the folder; the earlier log folder stays.
    void obstacleFails_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("file named Logs") << "Quillet/Logs";
        QTest::newRow("file named Quillet") << "Quillet";
    }
    void obstacleFails()
    {
        QFETCH(QString, obstacle);
        // A first successful check records a log folder, so the failing check after the move must
        // leave that record in place instead of clearing it.
        QVERIFY(Globals::AppSupportFolderCheck());
        const FolderItem before = Globals::LogFolder();
        m_data += "-other";
        qputenv("XDG_DATA_HOME", m_data.toUtf8());
        QVERIFY(QDir().mkpath(m_data + "/Quillet"));
        // For the Quillet row the folder just made is removed, so a plain file can take its name.
        if (obstacle == "Quillet")
            QVERIFY(QDir(m_data).rmdir("Quillet"));
        makeFile(m_data + "/" + obstacle);
        QVERIFY(!Globals::AppSupportFolderCheck());
        QCOMPARE(Globals::LogFolder(), before);
        // The problem reads as the blocking path, a colon and the system's reason text.
        QCOMPARE(Globals::LogFolderProblem(), m_data + "/" + obstacle + ": Not a directory");
    }

    void linkedLogFolderIsFollowed()
    {
        const QString elsewhere = m_dir.path() + "/elsewhere-logs";
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QDir().mkpath(m_data + "/Quillet"));
        // Logs is a symbolic link to a folder outside the data folder; the link is followed, and
        // the reported path is its target.
        QVERIFY(QFile::link(elsewhere, m_data + "/Quillet/Logs"));
        QVERIFY(Globals::AppSupportFolderCheck());
        QVERIFY(Globals::LogFolder().isFolder());
        QCOMPARE(Globals::LogFolder().path(), elsewhere + "/");
    }

    void brokenLinkFails()
    {
        QVERIFY(QDir().mkpath(m_data + "/Quillet"));
        // A link whose target does not exist fails instead of counting as a folder.
        QVERIFY(QFile::link(m_dir.path() + "/nowhere", m_data + "/Quillet/Logs"));
        QVERIFY(!Globals::AppSupportFolderCheck());
    }

    // "Quillet" exists but "Logs" cannot be made in it.
    void logsCannotBeCreated()
    {
        const QString quillet = m_data + "/Quillet";
        QVERIFY(QDir().mkpath(quillet));
        // chattr +i makes Quillet immutable, so even root cannot create Logs inside it.
        if (!run("chattr", {"+i", quillet}))
            QSKIP("chattr +i is not available here (needs root and a file system with attributes)");
        const bool result = Globals::AppSupportFolderCheck();
        // The flag is cleared before any check can end the test, so the temporary directory stays
        // removable.
        run("chattr", {"-i", quillet});
        QVERIFY(!result);
        QVERIFY(!QFileInfo::exists(quillet + "/Logs"));
    }

    void readOnlyDataFolderFails()
    {
        QVERIFY(QDir().mkpath(m_data));
        // A read-only tmpfs mounted over the data folder blocks the creation of Quillet.
        if (::mount("tmpfs", QFile::encodeName(m_data).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            QSKIP("mounting a read-only tmpfs is not allowed here");
        // The result is saved and the mount removed before any check, so a failing check never
        // leaves the mount behind.
        const bool result = Globals::AppSupportFolderCheck();
        ::umount(QFile::encodeName(m_data).constData());
        QVERIFY(!result);
        // The cause is kept: the folder that could not be made and the system's reason.
        QCOMPARE(Globals::LogFolderProblem(), m_data + "/Quillet: Read-only file system");
    }

    // Names are bytes: a home or data folder whose name is not UTF-8 is the folder used, never another beside it.
    void folderNamedInBytesIsKept_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("below"); // where the log folder goes, below the folder the variable names
        QTest::newRow("HOME") << QByteArray("HOME") << QByteArray("/.local/share/Quillet/Logs");
        QTest::newRow("XDG_DATA_HOME") << QByteArray("XDG_DATA_HOME") << QByteArray("/Quillet/Logs");
    }
    void folderNamedInBytesIsKept()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, below);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The name ends in bytes that are not valid UTF-8, so any round trip through text would
        // change it.
        const QByteArray named = bytes(dir.path()) + "/caf\xe9 \xff";
        QCOMPARE(::mkdir(named.constData(), 0700), 0);
        // With XDG_DATA_HOME unset, the HOME row falls back to HOME/.local/share; the XDG row sets
        // it again on the next line.
        qunsetenv("XDG_DATA_HOME");
        qputenv(variable.constData(), named);
        QVERIFY2(Globals::AppSupportFolderCheck(), qPrintable(Globals::LogFolderProblem()));
        // Compared as bytes, since the name has no faithful QString form.
        QCOMPARE(Globals::LogFolder().pathBytes(), named + below);
        struct stat st;
        QCOMPARE(::lstat((named + below).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // The temporary directory holds exactly that one folder, so nothing was made under a
        // re-encoded name.
        const QList<FolderItem::Entry> beside = FolderItem::fromPathBytes(bytes(dir.path())).listChildren();
        QCOMPARE(beside.size(), 1); // nothing made beside it
        // Under a name QTemporaryDir can remove.
        QCOMPARE(::rename(named.constData(), bytes(dir.path() + "/done").constData()), 0);
    }

    // Another local user prepares the folders on the way (root runs with that user's environment, as sudo -E
    // leaves it): nothing is ever written where that user points, and a refusal names the folder and why.
    void foldersOfOtherUsers_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("logFolder"); // below the temporary folder; empty: refused
        QTest::addColumn<QString>("problem");   // below the temporary folder, when refused

        // HOME belongs to kOtherUser, and its .local/share links into the root-only folder; the
        // check passes over that HOME and uses the account's home instead.
        QTest::newRow("HOME of another user: the user's own home from the account")
            << "foreign home"
            << "account/.local/share/Quillet/Logs"
            << "";
        // The data folder itself is fine, but its parent belongs to another user, and the refusal
        // names that parent.
        QTest::newRow("data folder inside a folder of another user") << "foreign parent"
                                                                     << ""
                                                                     << "other: owned by another user (uid 54321)";
        // The link belongs to another user even though its target is root's, and the refusal names
        // the link.
        QTest::newRow("link on the way made by another user") << "foreign link"
                                                              << ""
                                                              << "data/Quillet: owned by another user (uid 54321)";
        QTest::newRow("folder on the way writable by every user") << "open folder"
                                                                  << ""
                                                                  << "data/Quillet: writable by every user";
        QTest::newRow("folder writable by a shared group")
            << "shared group"
            << ""
            << "data/Quillet: writable by other users of its group (gid 54321)";
        QTest::newRow("group write of the owner's private group is fine") << "private group"
                                                                          << "data/Quillet/Logs"
                                                                          << "";
        // A world-writable folder with the sticky bit, mode 01777, is accepted on the way.
        QTest::newRow("a sticky folder on the way is fine") << "sticky"
                                                            << "sticky/data/Quillet/Logs"
                                                            << "";
    }
    void foldersOfOtherUsers()
    {
        QFETCH(QString, setup);
        QFETCH(QString, logFolder);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        // A folder only root may enter, where another user would like a root job to write.
        const QString rootOnly = root + "/root-only";
        QVERIFY(QDir().mkpath(rootOnly));
        // Mode 0700 on a root-owned folder: only root may enter.
        QVERIFY(::chmod(bytes(rootOnly).constData(), 0700) == 0);
        QVERIFY(QDir().mkpath(root + "/account"));
        // Sets the home the account reports, which the foreign-home row expects the check to use.
        TrustedFolders::setAccountHomeForTesting(bytes(root + "/account"));
        qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
        if (setup == "foreign home") {
            QVERIFY(QDir().mkpath(root + "/home/.local"));
            QVERIFY(QFile::link(rootOnly, root + "/home/.local/share"));
            for (const QString& entry : {root + "/home", root + "/home/.local"})
                QVERIFY(::chown(bytes(entry).constData(), kOtherUser, kOtherGroup) == 0);
            // lchown changes the link itself, so its root-only target stays owned by root.
            QVERIFY(::lchown(bytes(root + "/home/.local/share").constData(), kOtherUser, kOtherGroup) == 0);
            qputenv("HOME", bytes(root + "/home"));
            qunsetenv("XDG_DATA_HOME");
        } else if (setup == "foreign parent") {
            QVERIFY(QDir().mkpath(root + "/other/data"));
            QVERIFY(::chown(bytes(root + "/other").constData(), kOtherUser, kOtherGroup) == 0);
            qputenv("XDG_DATA_HOME", (root + "/other/data").toUtf8());
        } else if (setup == "foreign link") {
            QVERIFY(QDir().mkpath(root + "/data"));
            QVERIFY(QFile::link(rootOnly, root + "/data/Quillet"));
            QVERIFY(::lchown(bytes(root + "/data/Quillet").constData(), kOtherUser, kOtherGroup) == 0);
        } else if (setup == "open folder" || setup == "shared group" || setup == "private group") {
            QVERIFY(QDir().mkpath(root + "/data/Quillet"));
            const QByteArray quillet = bytes(root + "/data/Quillet");
            if (setup == "shared group")
                QVERIFY(::chown(quillet.constData(), 0, kOtherGroup) == 0);
            if (setup == "private group")
                QVERIFY(::chown(quillet.constData(), 0, 0) == 0); // root's own primary group
            // 0777 makes Quillet writable by everyone, and 0770 gives write access to its group
            // only.
            QVERIFY(::chmod(quillet.constData(), setup == "open folder" ? 0777 : 0770) == 0);
        } else if (setup == "sticky") {
            QVERIFY(QDir().mkpath(root + "/sticky"));
            QVERIFY(::chmod(bytes(root + "/sticky").constData(), 01777) == 0);
            qputenv("XDG_DATA_HOME", (root + "/sticky/data").toUtf8());
        }

        const bool result = Globals::AppSupportFolderCheck();
        // Whatever the outcome, nothing may appear in the root-only folder.
        QCOMPARE(entriesBelow(rootOnly), QStringList());
        if (logFolder.isEmpty()) {
            QVERIFY(!result);
            // Expected problems are written relative to the temporary root.
            QCOMPARE(Globals::LogFolderProblem(), root + "/" + problem);
        } else {
            QVERIFY2(result, qPrintable(Globals::LogFolderProblem()));
            QCOMPARE(Globals::LogFolder().path(), root + "/" + logFolder + "/");
            QVERIFY(QFileInfo(root + "/" + logFolder).isDir());
            QVERIFY(Globals::LogFolderProblem().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
