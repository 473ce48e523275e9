// Jobs from and onto FAT and exFAT sticks, as quillet-job runs them, with the kernel made to forget every entry nothing
// holds open halfway through (as it does when memory runs short): those volumes then number the entries anew.
// Making the kernel forget empties the caches of the whole machine, so ctest runs this test alone.
#include "fixtures/ChildRun.h"
#include "fixtures/FsFixtures.h"
#include "fixtures/TreeSnapshot.h"
#include "fixtures/VolumeMount.h"
#include "platform/FolderItem.h"
#include "support/JobOutput.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

using FsFixtures::VolumeKind;
using FsFixtures::VolumeMount;

Q_DECLARE_METATYPE(VolumeKind)

using namespace TreeSnapshot;

namespace {

// The job run with a pause before the act (QUILLET_JOB_PAUSE_BEFORE), where the kernel is made to forget every
// entry nothing holds open (as it does when memory runs short): FAT and exFAT give those new numbers. Empty where
// the kernel's caches cannot be dropped here.
// user: run as that user (setpriv) where not 0. atPause: what another program does at the pause, before the kernel
// forgets.
std::optional<JobOutput::Outcome> runForgetting(const QByteArray& home, const QList<QByteArray>& arguments,
                                                const QByteArray& act, uid_t user = 0,
                                                const std::function<void()>& atPause = {})
{
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (!drop.open(QIODevice::WriteOnly))
        return std::nullopt;
    QProcess job;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromUtf8(home + "/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromUtf8(home + "/data"));
    environment.insert(QStringLiteral("QUILLET_JOB_PAUSE_BEFORE"), QString::fromUtf8(act));
    job.setProcessEnvironment(environment);
    QStringList args;
    if (user != 0)
        args << QStringLiteral("--reuid=%1").arg(user) << QStringLiteral("--regid=%1").arg(user)
             << QStringLiteral("--clear-groups") << QStringLiteral(QUILLET_JOB);
    for (const QByteArray& argument : arguments)
        args.append(QString::fromUtf8(argument));
    job.start(user != 0 ? QStandardPaths::findExecutable(QStringLiteral("setpriv")) : QStringLiteral(QUILLET_JOB),
              args);
    job.setReadChannel(QProcess::StandardError);
    QByteArray said;
    while (!said.contains("paused before") && job.state() != QProcess::NotRunning && job.waitForReadyRead(60000))
        said += job.readAllStandardError();
    said += job.readAllStandardError();
    if (said.contains("paused before")) {
        if (atPause)
            atPause();
        if (drop.write("2") != 1 || !drop.flush())
            return std::nullopt;
        job.write("\n");
    }
    job.closeWriteChannel();
    job.waitForFinished(120000);
    if (!said.contains("paused before"))
        return JobOutput::parse(-2, job.readAllStandardOutput()); // never paused: the act never came
    return JobOutput::parse(job.exitStatus() == QProcess::NormalExit ? job.exitCode() : -1,
                            job.readAllStandardOutput());
}

} // namespace

class TestForgetting : public QObject {
    Q_OBJECT

private slots:
    void entriesForgottenMidJob_data();
    void entriesForgottenMidJob();
    void renamedItemNamedAfterForgetting_data();
    void renamedItemNamedAfterForgetting();
};

void TestForgetting::entriesForgottenMidJob_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<QByteArray>("setUp"); // where the volume's entries are
    QTest::addColumn<QByteArray>("act");   // the pause at which the kernel forgets them
    QTest::addColumn<bool>("asUser");      // the job run by a user who is not root, the stick mounted for it
    // Its device only root may read, and no udev database here: the job learns the volume's kind from what the
    // entries it makes there keep.
    const QByteArray user = "exFAT mounted for a user who is not root, ";
    QTest::newRow(user + "a split --move onto it")
        << VolumeKind::Exfat << QByteArray("onto-move") << QByteArray("place:3") << true;
    QTest::newRow(user + "a split --move from it")
        << VolumeKind::Exfat << QByteArray("from-move") << QByteArray("mkdir") << true;
    // Its kind told by its listing alone, nothing written there.
    QTest::newRow(user + "a split copy from it")
        << VolumeKind::Exfat << QByteArray("from") << QByteArray("mkdir") << true;
    // Volumes whose numbers do not last that are no FAT nor exFAT: entries found again by name where nobody else may
    // write.
    QTest::newRow("sshfs with default_permissions, a split --move within it")
        << VolumeKind::Sshfs << QByteArray("within-move") << QByteArray("move:2") << false;
    QTest::newRow("sshfs with default_permissions, a split --move onto it")
        << VolumeKind::Sshfs << QByteArray("onto-move") << QByteArray("place:2") << false;
    QTest::newRow("sshfs with default_permissions, a split --move from it")
        << VolumeKind::Sshfs << QByteArray("from-move") << QByteArray("mkdir") << false;
    // A link is made under a name of the job's and takes its own name last, as a file does: forgotten in between.
    QTest::newRow("sshfs with default_permissions, a split copy of a link onto it, before the link takes its name")
        << VolumeKind::Sshfs << QByteArray("onto-link") << QByteArray("place:3") << false;
    QTest::newRow("an overlay over two volumes, a split --move within it, before its first folder is made")
        << VolumeKind::OverlayTwo << QByteArray("within-move") << QByteArray("mkdir") << false;
    QTest::newRow("an overlay over two volumes, a split --move within it, halfway")
        << VolumeKind::OverlayTwo << QByteArray("within-move") << QByteArray("move:2") << false;
    QTest::newRow("an overlay over two volumes, a split copy from it")
        << VolumeKind::OverlayTwo << QByteArray("from") << QByteArray("mkdir") << false;
    // bindfs passes on the numbers of the exFAT under it, which gives them anew also to the entries the job holds.
    QTest::newRow("bindfs over exFAT, a split --move onto it, halfway")
        << VolumeKind::BindfsOverExfat << QByteArray("onto-move") << QByteArray("place:2") << false;
    QTest::newRow("bindfs over exFAT, a split --move within it, halfway")
        << VolumeKind::BindfsOverExfat << QByteArray("within-move") << QByteArray("move:2") << false;
    QTest::newRow("bindfs over exFAT, a split --move from it")
        << VolumeKind::BindfsOverExfat << QByteArray("from-move") << QByteArray("mkdir") << false;
    // The exFAT mounted for a user who may not read its device: its kind learned through bindfs.
    QTest::newRow("bindfs over an exFAT mounted for a user who is not root, a split --move within it, halfway")
        << VolumeKind::BindfsOverExfat << QByteArray("within-move") << QByteArray("move:2") << true;
    QTest::newRow("bindfs over an exFAT mounted for a user who is not root, a split --move from it")
        << VolumeKind::BindfsOverExfat << QByteArray("from-move") << QByteArray("mkdir") << true;
    for (const VolumeKind kind : {VolumeKind::Exfat, VolumeKind::Fat}) {
        const QByteArray k = VolumeMount::kindName(kind);
        QTest::newRow(k + ", the source folder, before its first item")
            << kind << QByteArray("from") << QByteArray("mkdir") << false;
        QTest::newRow(k + ", a source subfolder, between its listing and its walk")
            << kind << QByteArray("from") << QByteArray("entry-list:6") << false;
        // Only fusefat gives the marker another number at that point.
        if (kind == VolumeKind::Fat)
            QTest::newRow(k + ", the marker of a package it copies")
                << kind << QByteArray("onto") << QByteArray("entry-copy:2") << false;
        QTest::newRow(k + ", the entry a Replace takes, before it is taken")
            << kind << QByteArray("replace") << QByteArray("replace") << false;
        QTest::newRow(k + ", the entry a Replace takes, before its item begins")
            << kind << QByteArray("replace") << QByteArray("copy") << false;
    }
}

// A split or unsplit from or onto FAT or exFAT, whose numbers last only while something holds an entry, with the
// kernel made to forget every entry nothing holds halfway: nothing reads as replaced or moved by someone else, every
// item arrives whole and finished, and a Replace takes the entry it was resolved for.
void TestForgetting::entriesForgottenMidJob()
{
    QFETCH(VolumeKind, kind);
    QFETCH(QByteArray, setUp);
    QFETCH(QByteArray, act);
    QFETCH(bool, asUser);
    constexpr uid_t kUser = 4242;
    if (asUser && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv is needed to act as another user");
    VolumeMount volume(kind, 64 * 1024 * 1024, false, {}, asUser ? kUser : 0,
                       kind == VolumeKind::Sshfs ? QByteArray("default_permissions") : QByteArray());
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
    const QByteArray v = volume.path();
    QList<QByteArray> tree{"S/a1=a1", "S/sub/deep/b2=b2", "S/P.app/Contents/run=run"};
    const bool link = setUp.endsWith("-link");
    if (link)
        tree.append("S/ln->a1");
    QList<QByteArray> arguments;
    QByteArray arrived;
    if (setUp.startsWith("from") || setUp.startsWith("onto") || setUp.startsWith("within")) {
        // The split makes its folders before the copy stage opens the source folder.
        const bool from = setUp.startsWith("from"), within = setUp.startsWith("within");
        const QByteArray source = from || within ? v : w, location = from ? w + "/L" : v + "/L";
        QVERIFY(FsFixtures::build(source, tree));
        arrived = location + "/S   1 of 1";
        arguments = {"split", source + "/S", location, "--max-items", "10"};
        if (setUp.endsWith("-move"))
            arguments.append("--move");
        if (link)
            arguments << "--aliases"
                      << "1";
    } else {
        // The Destination on the volume, holding the package the Replace takes; a file item comes first.
        QVERIFY(FsFixtures::build(w, {"S/a.txt=new a", "S/p.app/Contents/run=new run"}));
        QVERIFY(FsFixtures::build(v, {"D/p.app/old=old"}));
        arrived = v + "/D";
        arguments = {"unsplit", arrived, w + "/S", "--dup", "replace"};
    }
    if (asUser) {
        QVERIFY(::chmod(w.constData(), 0755) == 0);
        QCOMPARE(ChildRun::runShell("chown -R " + QByteArray::number(kUser) + ' ' + w).exitCode, 0);
    }
    const std::optional<JobOutput::Outcome> job = runForgetting(w, arguments, act, asUser ? kUser : 0);
    if (!job)
        QSKIP("the kernel's caches cannot be dropped here (root is needed)");
    QVERIFY2(job->exitCode == 0, job->summary().constData());
    QVERIFY2(job->outcomes.size() >= 2 && job->outcomes == QList<QByteArray>(job->outcomes.size(), "ok"),
             job->summary().constData());
    if (setUp == "replace") {
        QCOMPARE(FsFixtures::readFile(arrived + "/p.app/Contents/run"), QByteArray("new run"));
        QVERIFY(!FsFixtures::lexists(arrived + "/p.app/old"));
        return;
    }
    QMap<QByteArray, Entry> copies;
    snapshot(arrived, {}, copies);
    QList<QByteArray> expected{"P.app", "P.app/Contents", "P.app/Contents/run", "a1", "sub", "sub/deep", "sub/deep/b2"};
    if (link)
        expected.insert(4, "ln");
    QCOMPARE(copies.keys(), expected);
    if (link)
        QCOMPARE(copies.value("ln").content, QByteArray("a1"));
    QCOMPARE(FsFixtures::readFile(arrived + "/sub/deep/b2"), QByteArray("b2"));
    if (setUp.endsWith("-move"))
        QVERIFY(!FsFixtures::lexists((setUp.startsWith("onto") ? w : v) + "/S/a1"));
}

void TestForgetting::renamedItemNamedAfterForgetting_data()
{
    QTest::addColumn<bool>("asUser"); // the job run by a user who is not root, the stick mounted for it
    QTest::newRow("exFAT, as root") << false;
    QTest::newRow("exFAT mounted for a user who is not root") << true;
}

// An unsplit --move onto exFAT, during which another program renames the first item placed to "a (1).txt" and the
// kernel then forgets every entry nothing holds: the job held the placed entry, which kept its number, so the item's
// last record names where it stands, beside the user's own file of its length and time.
void TestForgetting::renamedItemNamedAfterForgetting()
{
    QFETCH(bool, asUser);
    constexpr uid_t kUser = 4242;
    if (asUser && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv is needed to act as another user");
    VolumeMount volume(VolumeKind::Exfat, 64 * 1024 * 1024, false, {}, asUser ? kUser : 0);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
    const QByteArray v = volume.path();
    const QByteArray report(5000, 'r');
    QVERIFY(FsFixtures::build(w, {"P1/a.txt=" + report, "P1/b.txt=bb", "P1/c.txt=ccc"}));
    QVERIFY(FsFixtures::build(v, {"D/unrelated-report.bin=" + report}));
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    for (const QByteArray& path : {w + "/P1/a.txt", v + "/D/unrelated-report.bin"})
        QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
    if (asUser) {
        QVERIFY(::chmod(w.constData(), 0755) == 0);
        QCOMPARE(ChildRun::runShell("chown -R " + QByteArray::number(kUser) + ' ' + w).exitCode, 0);
    }
    bool renamed = false;
    const std::optional<JobOutput::Outcome> job =
        runForgetting(w, {"unsplit", v + "/D", w + "/P1", "--move"}, "move:2", asUser ? kUser : 0,
                      [&] { renamed = ::rename((v + "/D/a.txt").constData(), (v + "/D/a (1).txt").constData()) == 0; });
    if (!job)
        QSKIP("the kernel's caches cannot be dropped here (root is needed)");
    QVERIFY2(renamed, job->summary().constData());
    // Each item's last record: a.txt's names where it stands; the others are ok.
    QMap<QByteArray, QByteArray> last;
    for (const QByteArray& line : job->output.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.value(0) == "item" && fields.size() >= 3)
            last.insert(JobOutput::unescape(fields[1]).split('/').last(), JobOutput::unescape(fields[2]));
    }
    QCOMPARE(last.value("a.txt"), QByteArray("error: The copy was replaced while the job ran; the moved item stays in "
                                             "the Destination as \"a (1).txt\"."));
    QCOMPARE(last.value("b.txt"), QByteArray("ok"));
    QCOMPARE(last.value("c.txt"), QByteArray("ok"));
    QCOMPARE(FsFixtures::readFile(v + "/D/a (1).txt"), report);
}

QTEST_GUILESS_MAIN(TestForgetting)
#include "tst_forgetting.moc"
