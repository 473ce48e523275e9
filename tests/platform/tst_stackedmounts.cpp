// Volumes that show the folders of another (bindfs, gocryptfs), mounted as users mount them: a bind mount of one of
// their folders, a source whose path holds a blank, a source renamed since, a volume unmounted while held. What the
// job may write there is told by each descriptor's own mount, and a refusal says what could not be found, and where.
#include "platform/MountInfo.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeNumbering.h"

#include "fixtures/ChildRun.h"
#include "fixtures/FsFixtures.h"

#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using VolumeNumbering::Distrust;
using VolumeNumbering::Kind;

Q_DECLARE_METATYPE(VolumeNumbering::Distrust)
Q_DECLARE_METATYPE(VolumeNumbering::Kind)

namespace {

// Runs the command through /bin/sh -c in the current environment and is true only on exit code 0;
// on failure the output is logged, so a failed QVERIFY shows why. Callers wrap paths in single
// quotes, so "a b,c" reaches the program as one argument.
bool shell(const QByteArray& command)
{
    const ChildRun::Outcome done = ChildRun::run({"/bin/sh", "-c", command}, ChildRun::currentEnvironment());
    if (done.exitCode != 0)
        qWarning("%s: %s", command.constData(), done.output.constData());
    return done.exitCode == 0;
}

// True when the program is found on PATH.
bool have(const char* program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

} // namespace

class TestStackedMounts : public QObject {
    Q_OBJECT
private slots:
    void writableThere_data();
    void writableThere();
};

void TestStackedMounts::writableThere_data()
{
    // Read by substring in writableThere: a "gocryptfs" prefix picks gocryptfs over bindfs, "'a
    // b,c'" names the source folder, "allow_other" adds that option, and "source renamed" and
    // "lazily unmounted" act only after the folder is held.
    QTest::addColumn<QByteArray>("setUp");  // how the volume is mounted (see below)
    QTest::addColumn<QByteArray>("folder"); // the folder held, below the work folder
    QTest::addColumn<Distrust>("why");      // as pathTrust tells it
    QTest::addColumn<Kind>("kind");         // as kindIn tells it
    QTest::addColumn<QString>("says");      // what the reason says, where it is one

    QTest::newRow("bindfs") << QByteArray("bindfs") << QByteArray("bm/sub") << Distrust::None << Kind::Keeps
                            << QString();
    QTest::newRow("a bind mount of one of bindfs's folders")
        << QByteArray("bindfs") << QByteArray("bmb/in") << Distrust::None << Kind::Keeps << QString();
    QTest::newRow("bindfs itself, beside a bind mount of one of its folders")
        << QByteArray("bindfs") << QByteArray("bm/sub/in") << Distrust::None << Kind::Keeps << QString();
    // bmb2 is a bind mount of bm/sub2, which is chowned to uid 4242 in the source, the uid the
    // reason must name.
    QTest::newRow("a bind mount of another user's folder under bindfs")
        << QByteArray("bindfs") << QByteArray("bmb2") << Distrust::OthersMayWriteUnder << Kind::Unknown
        << QStringLiteral("owned by another user (uid 4242)");
    // The expected kind stays Keeps here, though pathTrust finds no mount.
    QTest::newRow("bindfs unmounted while held")
        << QByteArray("bindfs lazily unmounted") << QByteArray("bm/sub") << Distrust::NoMount << Kind::Keeps
        << QStringLiteral("unmounted while held");
    QTest::newRow("bindfs of a folder whose name holds a blank and a comma")
        << QByteArray("bindfs of 'a b,c'") << QByteArray("bm/sub") << Distrust::CannotLookUnder << Kind::Unknown
        << QStringLiteral("names no folder as its source");
    QTest::newRow("bindfs whose source was renamed")
        << QByteArray("bindfs, source renamed") << QByteArray("bm/sub") << Distrust::CannotLookUnder << Kind::Unknown
        << QStringLiteral("could not be looked at (No such file or directory)");
    QTest::newRow("gocryptfs of the job's user, at its top")
        << QByteArray("gocryptfs") << QByteArray("bm") << Distrust::None << Kind::Keeps << QString();
    QTest::newRow("gocryptfs of the job's user")
        << QByteArray("gocryptfs") << QByteArray("bm/sub/in") << Distrust::None << Kind::Keeps << QString();
    // bm/open is set to 0777 in writableThere, which is what makes it writable by every user.
    QTest::newRow("gocryptfs, a folder it shows open to all")
        << QByteArray("gocryptfs") << QByteArray("bm/open") << Distrust::OthersMayWriteUnder << Kind::Unknown
        << QStringLiteral("writable by every user");
    QTest::newRow("gocryptfs every user reaches")
        << QByteArray("gocryptfs allow_other") << QByteArray("bm/sub") << Distrust::CannotLookUnder << Kind::Unknown
        << QStringLiteral("other users may reach it (allow_other)");
}

void TestStackedMounts::writableThere()
{
    QFETCH(QByteArray, setUp);
    QFETCH(QByteArray, folder);
    QFETCH(Distrust, why);
    QFETCH(Kind, kind);
    QFETCH(QString, says);
    // Mounting and the chown to 4242 both need root.
    if (::geteuid() != 0)
        QSKIP("needs root: the volumes are mounted");
    const bool gocryptfs = setUp.startsWith("gocryptfs");
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || !have(gocryptfs ? "gocryptfs" : "bindfs"))
        QSKIP("FUSE, bindfs or gocryptfs is missing here");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray w = QFile::encodeName(work.path());
    QVERIFY(::chmod(w.constData(), 0755) == 0);
    QList<QByteArray> mounted; // unmounted last first
    // Unmounts in reverse order, so the bind mounts of bm's folders go before bm itself;
    // MNT_DETACH lets a mount still held by a descriptor detach. The scope guard also runs when a
    // QVERIFY returns early.
    const auto unmount = qScopeGuard([&] {
        for (qsizetype i = mounted.size() - 1; i >= 0; --i)
            ::umount2(mounted[i].constData(), MNT_DETACH);
    });
    const QByteArray source = w + (setUp.contains("'a b,c'") ? "/a b,c" : "/bsrc");
    const QByteArray bm = w + "/bm";
    QVERIFY(::mkdir(source.constData(), 0755) == 0 && ::mkdir(bm.constData(), 0755) == 0);
    if (gocryptfs) {
        QVERIFY(FsFixtures::build(w, {"pw=secret"}));
        // -init makes the encrypted store in source with the password file; the next call mounts
        // it at bm.
        QVERIFY(shell("gocryptfs -q -init -passfile '" + w + "/pw' '" + source + "' >/dev/null"));
        QVERIFY(shell("gocryptfs -q -passfile '" + w + "/pw' " +
                      (setUp.contains("allow_other") ? "-allow_other " : "") + "'" + source + "' '" + bm + "'"));
        mounted.append(bm);
        // Built through bm, so the entries are stored encrypted in source.
        QVERIFY(FsFixtures::build(bm, {"sub/in/f=a", "open/g=b"}));
        QVERIFY(::chmod((bm + "/open").constData(), 0777) == 0);
    } else {
        QVERIFY(FsFixtures::build(source, {"sub/in/f=a", "sub2/g=b"}));
        QVERIFY(::chown((source + "/sub2").constData(), 4242, 4242) == 0);
        QVERIFY(shell("bindfs '" + source + "' '" + bm + "'"));
        mounted.append(bm);
        QVERIFY(::mkdir((w + "/bmb").constData(), 0755) == 0 && ::mkdir((w + "/bmb2").constData(), 0755) == 0);
        // Both bind mounts show folders of the bindfs volume, not of source, so their mount lines
        // carry the path within bm.
        QVERIFY(
            shell("mount --bind '" + bm + "/sub' '" + w + "/bmb' && mount --bind '" + bm + "/sub2' '" + w + "/bmb2'"));
        mounted.append(w + "/bmb");
        mounted.append(w + "/bmb2");
    }
    // O_PATH holds the folder without reading it, and the descriptor stays valid through the later
    // rename and unmounts.
    const UniqueFd held(::open((w + '/' + folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(held);
    // The held folder's own mount: a bind mount's line names the folder of the volume it shows.
    const MountInfo::Line line = MountInfo::of(held.get());
    // The mount point is the work folder plus the first part of folder: "bm/sub/in" gives w +
    // "/bm", "bmb/in" gives w + "/bmb", and "bm", having no slash, is kept whole.
    QCOMPARE(line.point, w + '/' + folder.left(folder.indexOf('/') < 0 ? folder.size() : folder.indexOf('/')));
    if (folder.startsWith("bmb/"))
        QCOMPARE(line.root, QByteArray("/sub"));
    if (setUp.contains("source renamed"))
        QVERIFY(::rename(source.constData(), (w + "/moved").constData()) == 0);
    if (setUp.contains("lazily unmounted")) {
        QVERIFY(::umount2((w + "/bmb").constData(), MNT_DETACH) == 0 &&
                ::umount2((w + "/bmb2").constData(), MNT_DETACH) == 0 && ::umount2(bm.constData(), MNT_DETACH) == 0);
        // Cleared so the scope guard does not unmount them a second time.
        mounted.clear();
    }
    // The job starts after the rename and unmounts, and earlier device numbers are forgotten
    // first, so it judges the mounts as they stand now.
    VolumeNumbering::forget();
    const VolumeNumbering::InJob job(VolumeNumbering::startJob());
    const VolumeNumbering::Trust trust = VolumeNumbering::pathTrust(held.get());
    // The reason is printed on failure, so a wrong Distrust shows what was found.
    QVERIFY2(trust.why == why, qPrintable(trust.reason()));
    QVERIFY2(trust.reason().contains(says), qPrintable(trust.reason()));
    // No reason names an error that no call gave: only the renamed source was not found.
    if (!setUp.contains("source renamed"))
        QVERIFY2(!trust.reason().contains(QLatin1String("No such file")), qPrintable(trust.reason()));
    QCOMPARE(VolumeNumbering::kindIn(held.get()), kind);
}

QTEST_GUILESS_MAIN(TestStackedMounts)
#include "tst_stackedmounts.moc"
