#include "job/Globals_Startup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>

namespace {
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
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_data;
    int m_run = 0;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_data = m_dir.path() + "/data" + QString::number(++m_run);
        qputenv("XDG_DATA_HOME", m_data.toUtf8());
    }

    void createsTheLogFolder_data()
    {
        QTest::addColumn<bool>("supportExists");
        QTest::addColumn<bool>("quilletExists");
        QTest::addColumn<bool>("logsExist");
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
        QVERIFY(Globals::AppSupportFolderCheck());
        const FolderItem before = Globals::LogFolder();
        m_data += "-other";
        qputenv("XDG_DATA_HOME", m_data.toUtf8());
        QVERIFY(QDir().mkpath(m_data + "/Quillet"));
        if (obstacle == "Quillet")
            QVERIFY(QDir(m_data).rmdir("Quillet"));
        makeFile(m_data + "/" + obstacle);
        QVERIFY(!Globals::AppSupportFolderCheck());
        QCOMPARE(Globals::LogFolder(), before);
    }

    void linkedLogFolderIsFollowed()
    {
        const QString elsewhere = m_dir.path() + "/elsewhere-logs";
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QDir().mkpath(m_data + "/Quillet"));
        QVERIFY(QFile::link(elsewhere, m_data + "/Quillet/Logs"));
        QVERIFY(Globals::AppSupportFolderCheck());
        QVERIFY(Globals::LogFolder().isFolder());
        QCOMPARE(Globals::LogFolder().path(), elsewhere + "/");
    }

    void brokenLinkFails()
    {
        QVERIFY(QDir().mkpath(m_data + "/Quillet"));
        QVERIFY(QFile::link(m_dir.path() + "/nowhere", m_data + "/Quillet/Logs"));
        QVERIFY(!Globals::AppSupportFolderCheck());
    }

    // "Quillet" exists but "Logs" cannot be made in it.
    void logsCannotBeCreated()
    {
        const QString quillet = m_data + "/Quillet";
        QVERIFY(QDir().mkpath(quillet));
        if (!run("chattr", {"+i", quillet}))
            QSKIP("chattr +i is not available here (needs root and a file system with attributes)");
        const bool result = Globals::AppSupportFolderCheck();
        run("chattr", {"-i", quillet});
        QVERIFY(!result);
        QVERIFY(!QFileInfo::exists(quillet + "/Logs"));
    }

    void readOnlyDataFolderFails()
    {
        QVERIFY(QDir().mkpath(m_data));
        if (::mount("tmpfs", QFile::encodeName(m_data).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            QSKIP("mounting a read-only tmpfs is not allowed here");
        const bool result = Globals::AppSupportFolderCheck();
        ::umount(QFile::encodeName(m_data).constData());
        QVERIFY(!result);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
