// Jobs from and onto FAT and exFAT sticks, as quillet-job runs them, with the kernel made to forget every entry nothing
// holds open halfway through (as it does when memory runs short): those volumes then number the entries anew.
// Making the kernel forget empties the caches of the whole machine, so ctest runs this test alone.
#include "fixtures/FsFixtures.h"
#include "fixtures/TreeSnapshot.h"
#include "fixtures/VolumeMount.h"
#include "platform/FolderItem.h"
#include "support/JobOutput.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using FsFixtures::VolumeKind;
using FsFixtures::VolumeMount;

Q_DECLARE_METATYPE(VolumeKind)

using namespace TreeSnapshot;

namespace {

// The job run with a pause before the act (QUILLET_JOB_PAUSE_BEFORE), where the kernel is made to forget every
// entry nothing holds open (as it does when memory runs short): FAT and exFAT give those new numbers. Empty where
// the kernel's caches cannot be dropped here.
std::optional<JobOutput::Outcome> runForgetting(const QByteArray& home, const QList<QByteArray>& arguments,
                                                const QByteArray& act)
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
    for (const QByteArray& argument : arguments)
        args.append(QString::fromUtf8(argument));
    job.start(QStringLiteral(QUILLET_JOB), args);
    job.setReadChannel(QProcess::StandardError);
    QByteArray said;
    while (!said.contains("paused before") && job.state() != QProcess::NotRunning && job.waitForReadyRead(60000))
        said += job.readAllStandardError();
    said += job.readAllStandardError();
    if (said.contains("paused before")) {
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
};

void TestForgetting::entriesForgottenMidJob_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<QByteArray>("setUp"); // where the volume's entries are
    QTest::addColumn<QByteArray>("act");   // the pause at which the kernel forgets them
    for (const VolumeKind kind : {VolumeKind::Exfat, VolumeKind::Fat}) {
        const QByteArray k = VolumeMount::kindName(kind);
        QTest::newRow(k + ", the source folder, before its first item")
            << kind << QByteArray("from") << QByteArray("mkdir");
        QTest::newRow(k + ", a source subfolder, between its listing and its walk")
            << kind << QByteArray("from") << QByteArray("entry-list:6");
        // Only fusefat gives the marker another number at that point.
        if (kind == VolumeKind::Fat)
            QTest::newRow(k + ", the marker of a package it copies")
                << kind << QByteArray("onto") << QByteArray("entry-copy:2");
        QTest::newRow(k + ", the entry a Replace takes, before it is taken")
            << kind << QByteArray("replace") << QByteArray("replace");
        QTest::newRow(k + ", the entry a Replace takes, before its item begins")
            << kind << QByteArray("replace") << QByteArray("copy");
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
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
    const QByteArray v = volume.path();
    const QList<QByteArray> tree{"S/a1=a1", "S/sub/deep/b2=b2", "S/P.app/Contents/run=run"};
    QList<QByteArray> arguments;
    QByteArray arrived;
    if (setUp == "from" || setUp == "onto") {
        // The split makes its folders before the copy stage opens the source folder.
        const QByteArray source = setUp == "from" ? v : w, location = setUp == "from" ? w + "/L" : v + "/L";
        QVERIFY(FsFixtures::build(source, tree));
        arrived = location + "/S   1 of 1";
        arguments = {"split", source + "/S", location, "--max-items", "10"};
    } else {
        // The Destination on the volume, holding the package the Replace takes; a file item comes first.
        QVERIFY(FsFixtures::build(w, {"S/a.txt=new a", "S/p.app/Contents/run=new run"}));
        QVERIFY(FsFixtures::build(v, {"D/p.app/old=old"}));
        arrived = v + "/D";
        arguments = {"unsplit", arrived, w + "/S", "--dup", "replace"};
    }
    const std::optional<JobOutput::Outcome> job = runForgetting(w, arguments, act);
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
    QCOMPARE(copies.keys(), (QList<QByteArray>{"P.app", "P.app/Contents", "P.app/Contents/run", "a1", "sub", "sub/deep",
                                               "sub/deep/b2"}));
    QCOMPARE(FsFixtures::readFile(arrived + "/sub/deep/b2"), QByteArray("b2"));
}

QTEST_GUILESS_MAIN(TestForgetting)
#include "tst_forgetting.moc"
