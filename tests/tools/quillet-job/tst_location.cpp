// The destination location changed between the plan and the copy, while the list builder walks the source (at its
// first look at an entry): gone with nothing in its place, it is made again and the job goes on as if nothing had
// happened; anything else at its name fails every item with the reason; where it cannot be made, the copy fails.
#include "support/JobRecords.h"

#include "fixtures/ChildRun.h"
#include "fixtures/FsFixtures.h"
#include "platform/FolderItem.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kReplaced =
    QStringLiteral("error: The Destination Location was replaced while the job ran; nothing was written there.");
}

class TestLocation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { FolderItem::setFaultHook(nullptr); }
    void changedDuringTheWalk_data();
    void changedDuringTheWalk();

private:
    QTemporaryDir m_home; // the log folder and settings of the runs
};

void TestLocation::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
}

void TestLocation::changedDuringTheWalk_data()
{
    QTest::addColumn<QByteArray>("change"); // shell commands run in the tree's folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outcome"); // of every item
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("deleted: made again") << QByteArray("rmdir P/out") << int(JobRun::kDone) << QString("ok")
                                         << QStringList();
    QTest::newRow("a link in its place") << QByteArray("rmdir P/out && ln -s ../VICTIM P/out")
                                         << int(JobRun::kItemErrors) << kReplaced << QStringList();
    QTest::newRow("a file in its place") << QByteArray("rmdir P/out && echo x > P/out") << int(JobRun::kItemErrors)
                                         << kReplaced << QStringList();
    QTest::newRow("a folder the job did not make")
        << QByteArray("rmdir P/out && mkdir P/out") << int(JobRun::kItemErrors) << kReplaced << QStringList();
    QTest::newRow("its parent gone too") << QByteArray("rmdir P/out P") << int(JobRun::kFailed) << QString("not done")
                                         << QStringList{"Mr. Copy says: Could not create Destination Location."};
}

void TestLocation::changedDuringTheWalk()
{
    QFETCH(QByteArray, change);
    QFETCH(int, status);
    QFETCH(QString, outcome);
    QFETCH(QStringList, messages);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    QVERIFY(FsFixtures::build(root, {"S/a=1", "S/b=2", "S/c=3", "P/out/", "VICTIM/keep=k"}));
    bool changed = false;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        if (!changed && qstrcmp(operation, "stat") == 0 && path.startsWith(root + "/S/")) {
            changed = true;
            if (ChildRun::runShell("cd '" + root + "' && " + change).exitCode != 0)
                qWarning("the change failed");
        }
        return 0;
    });
    const JobRecords::Outcome run = JobRecords::run({"split", root + "/S", root + "/P/out", "--max-items", "2"});
    QVERIFY(changed);
    QCOMPARE(run.status, status);
    QCOMPARE(run.of("message"), messages);
    const QString out = QString::fromUtf8(root) + "/P/out/";
    QCOMPARE(run.of("item"), (QStringList{out + "S   1 of 2/a\t" + outcome, out + "S   1 of 2/b\t" + outcome,
                                          out + "S   2 of 2/c\t" + outcome}));
    if (status == JobRun::kDone) {
        // A folder of the job's own, holding every item.
        struct stat st;
        QVERIFY(::lstat(root + "/P/out", &st) == 0 && S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(FsFixtures::readFile(root + "/P/out/S   2 of 2/c"), QByteArray("3"));
    }
    QCOMPARE(QDir(QString::fromUtf8(root) + "/VICTIM").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"keep"});
    for (const char* name : {"a", "b", "c"})
        QVERIFY(FsFixtures::lexists(root + "/S/" + name));
}

QTEST_GUILESS_MAIN(TestLocation)
#include "tst_location.moc"
