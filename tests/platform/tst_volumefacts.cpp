// What the probe finds on real volumes of each kind a job writes to, as root and as another user, and that it leaves
// each volume as it found it.
#include "fixtures/ChildRun.h"
#include "fixtures/FsFixtures.h"
#include "fixtures/FuseStub.h"
#include "fixtures/VolumeMount.h"
#include "platform/EntryOps.h"
#include "platform/FolderItem.h"
#include "platform/Temporaries.h"
#include "platform/VolumeFacts.h"
#include "platform/VolumeNumbering.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using FsFixtures::VolumeKind;
using FsFixtures::VolumeMount;

Q_DECLARE_METATYPE(VolumeKind)
Q_DECLARE_METATYPE(VolumeFacts)
Q_DECLARE_METATYPE(uid_t)

namespace {

constexpr const char* kAllRefused = ":?*<>|\"\\";
constexpr const char* kChildMarker = "QUILLET_PROBE_CHILD";
constexpr const char* kLookMarker = "QUILLET_LOOK_CHILD";

// The facts as one line, so a failing row shows every difference at once.
QByteArray describe(const VolumeFacts& f)
{
    return "owners " + QByteArray::number(f.keepsOwners) + ", modes " + QByteArray::number(f.keepsModes) + ", ACLs " +
           QByteArray::number(f.keepsAcls) + ", xattrs " + QByteArray::number(f.keepsXattrs) + ", specials " +
           QByteArray::number(f.holdsSpecials) + ", renameNoReplace " + QByteArray::number(f.renameNoReplace) +
           ", hardLinks " + QByteArray::number(f.hardLinks) + ", symlinks " + QByteArray::number(f.symlinks) +
           ", caseSensitive " + QByteArray::number(f.caseSensitive) + ", largestFile " +
           QByteArray::number(f.largestFile) + ", refused \"" + f.refusedCharacters + "\", non-UTF-8 names " +
           QByteArray::number(f.keepsNonUtf8Names) + ", renamed folder keeps its entries " +
           QByteArray::number(f.renameKeepsFolderContents) + ", unsafe FAT " + QByteArray::number(f.unsafeFat) +
           ", error " + QByteArray::number(f.error);
}

VolumeFacts facts(bool owners, bool modes, bool renameNoReplace, bool hardLinks, bool symlinks, bool caseSensitive,
                  qint64 largestFile, const QByteArray& refused, bool acls = true, bool specials = true,
                  bool xattrs = true, bool nonUtf8Names = true, bool renameKeepsFolderContents = true)
{
    VolumeFacts f;
    f.renameKeepsFolderContents = renameKeepsFolderContents;
    f.keepsOwners = owners;
    f.keepsModes = modes;
    f.keepsAcls = acls;
    f.keepsXattrs = xattrs;
    f.keepsNonUtf8Names = nonUtf8Names;
    f.holdsSpecials = specials;
    f.renameNoReplace = renameNoReplace;
    f.hardLinks = hardLinks;
    f.symlinks = symlinks;
    f.caseSensitive = caseSensitive;
    f.largestFile = largestFile;
    f.refusedCharacters = refused;
    return f;
}

VolumeFacts probePath(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    VolumeFacts f = VolumeFacts::probe(fd);
    ::close(fd);
    return f;
}

QList<QByteArray> namesIn(const QByteArray& path)
{
    QList<QByteArray> names;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EntryOps::listNames(fd, &names);
    ::close(fd);
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of the user's on the volume, holding a file, that a probe must leave as it was; held open as a job holds it.
struct UsersFolder {
    QByteArray path;
    QList<QByteArray> before;
    int fd = -1;
    explicit UsersFolder(const VolumeMount& volume) : path(volume.path() + "/Out")
    {
        if (::mkdir(path.constData(), 0755) == 0 && FsFixtures::writeFile(path + "/keep", QByteArray("mine")))
            fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        before = namesIn(path);
    }
    ~UsersFolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    UsersFolder(const UsersFolder&) = delete;
    UsersFolder& operator=(const UsersFolder&) = delete;
    bool unchanged() const { return namesIn(path) == before && FsFixtures::readFile(path + "/keep") == "mine"; }
};

} // namespace

class TestVolumeFacts : public QObject {
    Q_OBJECT

private slots:
    // Each test stands for a job: what was learned of device numbers goes, as at a job's start, since an earlier
    // test's volume may have left its number to a volume of another kind.
    void init() { VolumeNumbering::forget(); }
    void probesEachKind_data();
    void probesEachKind();
    void probeAsAnotherUser_data();
    void probeAsAnotherUser();
    void readOnlyVolumeGivesItsError();
    void probesOnlyInAFolderOfItsOwn_data();
    void probesOnlyInAFolderOfItsOwn();
    void writesNothingWhereFusefatServesSmallFat_data();
    void writesNothingWhereFusefatServesSmallFat();
    void readsOnlyAsTheServingProgramsOwner_data();
    void readsOnlyAsTheServingProgramsOwner();
    void lookThatWaitsEndsAtItsLimit();
    void learnsTheCharactersOfAName_data();
    void learnsTheCharactersOfAName();
    void learnsWhatAFullVolumeRefuses_data();
    void learnsWhatAFullVolumeRefuses();
    void namesTakenAsOne_data();
    void namesTakenAsOne();
};

// Each kind, as root: its facts, cp's exit status with the preservation they give, and nothing left behind.
void TestVolumeFacts::probesEachKind_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<bool>("uncached"); // a FUSE volume whose kernel keeps no entry: each look asks the daemon
    QTest::addColumn<VolumeFacts>("expected");
    QTest::addColumn<QByteArray>("preserve");
    QTest::addColumn<QStringList>("notKept");
    const QStringList none;
    const QStringList fatLoses{QStringLiteral("owners"), QStringLiteral("permissions"), QStringLiteral("ACLs"),
                               QStringLiteral("extended attributes")};
    QTest::newRow("tmpfs") << VolumeKind::Tmpfs << false << facts(true, true, true, true, true, true, -1, "")
                           << QByteArray("mode,ownership,timestamps,xattr") << none;
    QTest::newRow("ext4") << VolumeKind::Ext4 << false << facts(true, true, true, true, true, true, -1, "")
                          << QByteArray("mode,ownership,timestamps,xattr") << none;
    QTest::newRow("btrfs") << VolumeKind::Btrfs << false << facts(true, true, true, true, true, true, -1, "")
                           << QByteArray("mode,ownership,timestamps,xattr") << none;
    // exFAT accepts chmod and keeps 0777; chown is refused.
    // exFAT and FAT keep no ACLs or extended attributes, answer mknod with a plain file, and refuse a name whose
    // bytes are not UTF-8 (exFAT EILSEQ, fusefat EPERM). fusefat loses what a renamed folder holds.
    const VolumeFacts exfat =
        facts(false, false, false, false, false, false, -1, kAllRefused, false, false, false, false);
    const VolumeFacts fat = facts(false, false, false, false, false, false, VolumeFacts::kFatLargestFile, kAllRefused,
                                  false, false, false, false, false);
    QTest::newRow("exFAT") << VolumeKind::Exfat << false << exfat << QByteArray("timestamps") << fatLoses;
    QTest::newRow("exFAT, uncached") << VolumeKind::Exfat << true << exfat << QByteArray("timestamps") << fatLoses;
    QTest::newRow("FAT") << VolumeKind::Fat << false << fat << QByteArray("timestamps") << fatLoses;
    QTest::newRow("FAT, uncached") << VolumeKind::Fat << true << fat << QByteArray("timestamps") << fatLoses;
    // Every entry shows the other user as its owner, whatever chown did.
    QTest::newRow("bindfs --force-user") << VolumeKind::OtherOwner << false
                                         << facts(false, true, false, true, true, true, -1, "")
                                         << QByteArray("mode,timestamps,xattr")
                                         << QStringList{QStringLiteral("owners")};
}

void TestVolumeFacts::probesEachKind()
{
    QFETCH(VolumeKind, kind);
    QFETCH(bool, uncached);
    QFETCH(VolumeFacts, expected);
    QFETCH(QByteArray, preserve);
    QFETCH(QStringList, notKept);
    VolumeMount volume(kind, 64 * 1024 * 1024, uncached);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    const QByteArray folder = volume.path() + "/Out";
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    QVERIFY(FsFixtures::writeFile(folder + "/keep", QByteArray("mine")));
    const QList<QByteArray> before = namesIn(folder);

    QElapsedTimer clock;
    clock.start();
    const VolumeFacts found = probePath(folder);
    qInfo("%s: probed in %.1f ms", VolumeMount::kindName(kind), clock.nsecsElapsed() / 1e6);

    QCOMPARE(describe(found), describe(expected));
    QCOMPARE(found.cpPreserve(), preserve);
    QCOMPARE(found.notKept(), notKept);
    // Each keeps a time it is given; fusefat stamps an entry it renames with the time of the rename.
    QVERIFY(found.keepsTimes);
    QCOMPARE(found.renameKeepsTimes, kind != VolumeKind::Fat);
    QCOMPARE(namesIn(folder), before);
    QCOMPARE(FsFixtures::readFile(folder + "/keep"), QByteArray("mine"));

    // cp keeps what the volume can keep and says 0 for it, for a file of another user with a mode of its own.
    QTemporaryDir source;
    const QByteArray file = source.path().toUtf8() + "/file";
    QVERIFY(FsFixtures::writeFile(file, QByteArray("bytes")));
    QVERIFY(::chown(file.constData(), 4242, 4242) == 0 && ::chmod(file.constData(), 0640) == 0);
    const QByteArray cp = QStandardPaths::findExecutable(QStringLiteral("cp")).toLocal8Bit();
    const ChildRun::Outcome copy =
        ChildRun::run({cp, "--preserve=" + found.cpPreserve(), file, folder + "/copy"}, ChildRun::currentEnvironment());
    QVERIFY2(copy.exitCode == 0, copy.output.constData());
    QCOMPARE(FsFixtures::readFile(folder + "/copy"), QByteArray("bytes"));
}

// As another user: the owner of new entries decides, chown is not tried.
void TestVolumeFacts::probeAsAnotherUser_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<bool>("keepsOwners");
    QTest::addColumn<bool>("keepsModes");
    QTest::newRow("tmpfs") << VolumeKind::Tmpfs << true << true;
    // New entries belong to whoever mounted it.
    QTest::newRow("exFAT") << VolumeKind::Exfat << false << false;
}

void TestVolumeFacts::probeAsAnotherUser()
{
    if (const QByteArray path = qgetenv(kChildMarker); !path.isEmpty()) {
        const VolumeFacts found = probePath(path);
        std::printf("facts: %d %d %d\n", found.keepsOwners, found.keepsModes, found.error);
        return;
    }
    QFETCH(VolumeKind, kind);
    QFETCH(bool, keepsOwners);
    QFETCH(bool, keepsModes);
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty() || ::geteuid() != 0)
        QSKIP("needs root and setpriv to act as another user");
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    const QByteArray folder = volume.path() + "/Shared";
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    ::chown(folder.constData(), 4242, 4242);

    QList<QByteArray> environment = ChildRun::currentEnvironment();
    environment.append(QByteArray(kChildMarker) + '=' + folder);
    const ChildRun::Outcome child =
        ChildRun::run({setpriv.toLocal8Bit(), "--reuid=4242", "--regid=4242", "--clear-groups",
                       QCoreApplication::applicationFilePath().toLocal8Bit(),
                       QByteArray("probeAsAnotherUser:") + QTest::currentDataTag()},
                      environment);
    const qsizetype at = child.output.indexOf("facts: ");
    QVERIFY2(at >= 0, child.output.constData());
    const QByteArray line = child.output.mid(at, child.output.indexOf('\n', at) - at);
    QCOMPARE(line, "facts: " + QByteArray::number(keepsOwners) + ' ' + QByteArray::number(keepsModes) + " 0");
    QVERIFY(namesIn(folder).isEmpty());
}

// Where nothing can be made, the probe says why and claims nothing.
void TestVolumeFacts::readOnlyVolumeGivesItsError()
{
    FsFixtures::TmpfsMount volume;
    if (!volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    QVERIFY(volume.makeReadOnly());
    const VolumeFacts found = probePath(volume.path());
    QCOMPARE(describe(found), describe([] {
                 VolumeFacts f;
                 f.error = EROFS;
                 f.renameKeepsFolderContents = false; // not found out: the folder is not renamed whole
                 return f;
             }()));
}

// Between the mkdir of the probe folder and its open, the folder is moved away and something else put at its name, as
// another user who may write the folder can (D is open to all): only a folder of the job's own is probed. What was
// put there is neither used (nothing is made in it, nothing that happens in it can falsify the facts) nor changed nor
// removed; the probe takes another fresh name.
void TestVolumeFacts::probesOnlyInAFolderOfItsOwn_data()
{
    QTest::addColumn<QByteArray>("attack");
    QTest::newRow("moved away") << QByteArray("away");
    QTest::newRow("another user's empty folder, open to all") << QByteArray("theirs");
    QTest::newRow("an empty folder of the job's user, open to all") << QByteArray("open");
    QTest::newRow("a folder of the job's user with an entry") << QByteArray("filled");
}

void TestVolumeFacts::probesOnlyInAFolderOfItsOwn()
{
    QFETCH(QByteArray, attack);
    FsFixtures::TmpfsMount volume;
    if (!volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    const QByteArray d = volume.path() + "/D";
    QVERIFY(::mkdir(d.constData(), 0777) == 0 && ::chmod(d.constData(), 0777) == 0);
    QByteArray planted;
    int watch = -1;
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(events >= 0);
    struct Reset {
        int events;
        ~Reset()
        {
            Temporaries::setMakeSeamForTesting(nullptr);
            ::close(events);
        }
    } reset{events};
    Temporaries::setMakeSeamForTesting([&](int parentFd, const QByteArray& name) {
        if (!planted.isEmpty() || attack.isEmpty())
            return;
        planted = name;
        QVERIFY(::renameat(parentFd, name.constData(), parentFd, (name + ".x").constData()) == 0);
        if (attack == "away")
            return;
        QVERIFY(::mkdirat(parentFd, name.constData(), 0700) == 0);
        if (attack == "filled")
            QVERIFY(FsFixtures::writeFile(d + '/' + name + "/theirs", QByteArray("t")));
        if (attack != "filled")
            QVERIFY(::fchmodat(parentFd, name.constData(), 0777, 0) == 0);
        if (attack == "theirs")
            QVERIFY(::fchownat(parentFd, name.constData(), 4242, 4242, AT_SYMLINK_NOFOLLOW) == 0);
        watch = ::inotify_add_watch(events, (d + '/' + name).constData(),
                                    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF);
        QVERIFY(watch >= 0);
    });
    const VolumeFacts found = probePath(d);

    QCOMPARE(describe(found), describe(facts(true, true, true, true, true, true, -1, "")));
    QVERIFY(!planted.isEmpty());
    // Nothing but what the attack left: the job's own first folder under the name it was moved to, and what was put
    // in its place, untouched.
    QList<QByteArray> expected{planted + ".x"};
    if (attack != "away")
        expected.append(planted);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(namesIn(d), expected);
    if (attack != "away") {
        char buffer[4096];
        const ssize_t n = ::read(events, buffer, sizeof buffer);
        QVERIFY2(n < 0 && errno == EAGAIN, "the job acted in or on the folder put in its place");
        struct stat st {};
        QVERIFY(::lstat((d + '/' + planted).constData(), &st) == 0);
        QCOMPARE(st.st_uid, uid_t(attack == "theirs" ? 4242 : 0));
        QCOMPARE(namesIn(d + '/' + planted), attack == "filled" ? QList<QByteArray>{"theirs"} : QList<QByteArray>{});
    }
}

void TestVolumeFacts::writesNothingWhereFusefatServesSmallFat_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<int>("sectorsPerCluster"); // mkfs's own choice where 0
    QTest::addColumn<QByteArray>("typeField");  // written over the boot sector's where not empty
    QTest::addColumn<bool>("unreadable");       // the boot sector's read fails (EACCES)
    QTest::addColumn<int>("unsafeFat");
    QTest::addColumn<QString>("untold"); // why the type could not be told
    constexpr int kUntold = VolumeFacts::kUntoldFat;
    const QString fewClusters = QStringLiteral("; with fewer than 65,525 clusters it may be FAT12 or FAT16");
    const QString unread = QStringLiteral("its boot sector could not be read: Permission denied") + fewClusters;
    QTest::newRow("FAT12") << VolumeKind::Fat12 << 0 << QByteArray() << false << 12 << QString();
    QTest::newRow("FAT16") << VolumeKind::Fat16 << 0 << QByteArray() << false << 16 << QString();
    QTest::newRow("FAT32") << VolumeKind::Fat << 0 << QByteArray() << false << 0 << QString();
    QTest::newRow("exFAT") << VolumeKind::Exfat << 0 << QByteArray() << false << 0 << QString();
    QTest::newRow("tmpfs") << VolumeKind::Tmpfs << 0 << QByteArray() << false << 0 << QString();
    // fusefat goes by the type the boot sector names, not by the count of clusters.
    QTest::newRow("FAT32 of 2 KiB clusters, fewer than 65,525")
        << VolumeKind::Fat << 4 << QByteArray() << false << 0 << QString();
    QTest::newRow("FAT16 whose boot sector names no type")
        << VolumeKind::Fat16 << 0 << QByteArray(8, ' ') << false << kUntold
        << QStringLiteral("what the program serving it holds open names no FAT type that fusefat knows");
    // Unread, only a count that FAT12 and FAT16 cannot reach tells.
    QTest::newRow("FAT16, unread") << VolumeKind::Fat16 << 0 << QByteArray() << true << kUntold << unread;
    QTest::newRow("FAT32 of 2 KiB clusters, unread")
        << VolumeKind::Fat << 4 << QByteArray() << true << kUntold << unread;
    QTest::newRow("FAT32 of 512-byte clusters, unread")
        << VolumeKind::Fat << 1 << QByteArray() << true << 0 << QString();
}

// fusefat's renames and removals corrupt files on FAT12 and FAT16: such a volume is told apart without writing
// there, as fusefat tells it, and neither the probe nor the later looks at names write anything on it. Where its
// type cannot be told and it may be FAT12 or FAT16, it is kept from the same way, saying why.
void TestVolumeFacts::writesNothingWhereFusefatServesSmallFat()
{
    QFETCH(VolumeKind, kind);
    QFETCH(int, sectorsPerCluster);
    QFETCH(QByteArray, typeField);
    QFETCH(bool, unreadable);
    QFETCH(int, unsafeFat);
    QFETCH(QString, untold);
    VolumeMount volume(kind, 64 * 1024 * 1024, false, {sectorsPerCluster, typeField});
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    const UsersFolder folder(volume);
    QVERIFY(folder.fd >= 0);
    ::syncfs(folder.fd);
    const qint64 written = volume.bytesWrittenToDevice();
    FolderItem::setFaultHook([unreadable](const char* operation, const QByteArray&) {
        return unreadable && std::strcmp(operation, "boot sector") == 0 ? EACCES : 0;
    });
    const auto unhook = qScopeGuard([] { FolderItem::setFaultHook(nullptr); });

    QString why;
    QCOMPARE(VolumeFacts::unsafeFatAt(folder.fd, &why), unsafeFat);
    QCOMPARE(why, untold);
    const VolumeFacts found = VolumeFacts::probe(folder.fd);
    QCOMPARE(found.unsafeFat, unsafeFat);
    QCOMPARE(found.untoldFat, untold);
    QCOMPARE(found.error, 0);
    found.learnCharacters(folder.fd, "caf\xc3\xa9");
    const bool one = found.takesAsOne(folder.fd, "Readme", "README");
    ::syncfs(folder.fd);
    const qint64 after = volume.bytesWrittenToDevice();
    QVERIFY(folder.unchanged()); // after the count: reading a file on FAT writes its access date
    if (unsafeFat == 0)
        return;
    if (unsafeFat != VolumeFacts::kUntoldFat)
        QCOMPARE(found.unsafeFatName(), QStringLiteral("FAT%1").arg(unsafeFat));
    QVERIFY(!found.renameKeepsFolderContents);
    QVERIFY(one); // the safe answer, not asked of the volume
    QVERIFY(found.keptLater.isEmpty() && found.refusedLater.isEmpty() && found.takenAsOne.isEmpty());
    QCOMPARE(after, written);
}

void TestVolumeFacts::readsOnlyAsTheServingProgramsOwner_data()
{
    QTest::addColumn<uid_t>("jobUser");
    QTest::addColumn<QByteArray>("fat");    // the image's FAT type, as mkfs.vfat's -F takes it
    QTest::addColumn<bool>("openedAsRoot"); // the image was opened by the program while it was still root
    QTest::addColumn<int>("unsafeFat");
    QTest::addColumn<QString>("untold");
    QTest::newRow("root's job, FAT16") << uid_t(0) << QByteArray("16") << false << 16 << QString();
    QTest::newRow("root's job, FAT32") << uid_t(0) << QByteArray("32") << false << 0 << QString();
    QTest::newRow("the job of the program's own user, FAT16")
        << uid_t(4242) << QByteArray("16") << false << 16 << QString();
    QTest::newRow("the job of the program's own user, FAT32")
        << uid_t(4242) << QByteArray("32") << false << 0 << QString();
    // Root could read it, its owner cannot: it is not read.
    QTest::newRow("root's job, an image the program opened as root")
        << uid_t(0) << QByteArray("16") << true << int(VolumeFacts::kUntoldFat)
        << QStringLiteral("what the program serving it holds open may not be read: a file that the program's owner "
                          "may not open; it gives no count of its clusters");
}

// The program serving a fusefat volume is uid 4242's and holds, besides its image, a root-only file and another
// user's 0600 file (handed to it while it was root) and a path on a second FUSE volume whose program is stopped.
// The look, by root or by uid 4242, tells the image's type at once, reads it with the rights of uid 4242 alone,
// opens neither of the two files and never waits on the stopped volume.
void TestVolumeFacts::readsOnlyAsTheServingProgramsOwner()
{
    if (const QByteArray path = qgetenv(kLookMarker); !path.isEmpty()) {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QElapsedTimer clock;
        clock.start();
        QString why;
        const int type = VolumeFacts::unsafeFatAt(fd, &why);
        std::printf("look: %d %lld %s\n", type, clock.elapsed(), why.toUtf8().constData());
        return;
    }
    QFETCH(uid_t, jobUser);
    QFETCH(QByteArray, fat);
    QFETCH(bool, openedAsRoot);
    QFETCH(int, unsafeFat);
    QFETCH(QString, untold);
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const QString mkfs = QStandardPaths::findExecutable(
        QStringLiteral("mkfs.vfat"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
    if (setpriv.isEmpty() || mkfs.isEmpty() || ::geteuid() != 0)
        QSKIP("needs root, setpriv and mkfs.vfat");
    FsFixtures::TmpfsMount files(160 * 1024 * 1024);
    if (!files.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    const QByteArray at = files.path();
    QVERIFY(::chmod((at + "/..").constData(), 0755) == 0);
    // The two the program was handed: root's alone, and another user's.
    QVERIFY(::mkdir((at + "/root").constData(), 0700) == 0 && ::mkdir((at + "/victim").constData(), 0700) == 0);
    const QByteArray shadow = at + "/root/shadow", secret = at + "/victim/secret", image = at + "/stick.img";
    QVERIFY(FsFixtures::writeFile(shadow, "root:$6$x:19000:0:99999:7:::\n") && ::chmod(shadow.constData(), 0600) == 0);
    QVERIFY(FsFixtures::writeFile(secret, "the victim's") && ::chmod(secret.constData(), 0600) == 0);
    QVERIFY(::chown(secret.constData(), 5151, 5151) == 0 && ::chown((at + "/victim").constData(), 5151, 5151) == 0);
    const int made = ::open(image.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    QVERIFY(made >= 0 && ::ftruncate(made, 64 * 1024 * 1024) == 0);
    ::close(made);
    const ChildRun::Outcome formatted =
        ChildRun::run({mkfs.toLocal8Bit(), "-F", fat, image}, ChildRun::currentEnvironment());
    QVERIFY2(formatted.exitCode == 0, formatted.output.constData());
    if (!openedAsRoot)
        QVERIFY(::chown(image.constData(), 4242, 4242) == 0);

    FsFixtures::FuseStub::Options theirs;
    theirs.uid = 4242;
    theirs.gid = 4242;
    theirs.allowOther = true;
    FsFixtures::FuseStub stopped(theirs);
    if (!stopped.ok())
        QSKIP(stopped.skipReason().constData());
    FsFixtures::FuseStub::Options options = theirs;
    options.hold = {shadow, secret};
    (openedAsRoot ? options.hold : options.holdAfter).append(image);
    options.holdPathAfter = {stopped.path() + "/f"};
    FsFixtures::FuseStub served(options);
    QVERIFY2(served.ok(), served.skipReason().constData());
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(events >= 0);
    const auto closeEvents = qScopeGuard([events] { ::close(events); });
    QVERIFY(::inotify_add_watch(events, shadow.constData(), IN_OPEN) >= 0 &&
            ::inotify_add_watch(events, secret.constData(), IN_OPEN) >= 0);
    QVERIFY(stopped.stop());

    QProcess look;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kLookMarker), QString::fromUtf8(served.path() + "/D"));
    look.setProcessEnvironment(environment);
    const QStringList test{QCoreApplication::applicationFilePath(),
                           QStringLiteral("readsOnlyAsTheServingProgramsOwner:") +
                               QLatin1String(QTest::currentDataTag())};
    if (jobUser == 0)
        look.start(test.first(), test.mid(1));
    else
        look.start(setpriv, QStringList{QStringLiteral("--reuid=%1").arg(jobUser),
                                        QStringLiteral("--regid=%1").arg(jobUser), QStringLiteral("--clear-groups")} +
                                test);
    if (!look.waitForFinished(5000)) {
        stopped.resume(); // lets the look that waits there end
        look.waitForFinished(10000);
        QFAIL("the look waited on the stopped volume");
    }
    const QByteArray output = look.readAllStandardOutput();
    const qsizetype line = output.indexOf("look: ");
    QVERIFY2(line >= 0, output + look.readAllStandardError());
    const QList<QByteArray> said = output.mid(line + 6, output.indexOf('\n', line) - line - 6).split(' ');
    QCOMPARE(said.value(0).toInt(), unsafeFat);
    QCOMPARE(QString::fromUtf8(said.mid(2).join(' ')), untold);
    QVERIFY2(said.value(1).toLongLong() < 2000, said.value(1).constData());
    char buffer[4096];
    const ssize_t n = ::read(events, buffer, sizeof buffer);
    QVERIFY2(n < 0 && errno == EAGAIN, "the look opened a file the program was handed");
}

// The program serving the volume stops answering while the look asks the volume for its cluster count: the caller
// waits no longer than the look's limit, and the type is untold.
void TestVolumeFacts::lookThatWaitsEndsAtItsLimit()
{
    QTemporaryDir work;
    const QByteArray held = work.path().toUtf8() + "/held";
    QVERIFY(FsFixtures::writeFile(held, "not a boot sector"));
    FsFixtures::FuseStub::Options options;
    options.holdPathAfter = {held}; // not read: the count is asked for
    FsFixtures::FuseStub volume(options);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    const int fd = ::open((volume.path() + "/D").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    VolumeFacts::setLookLimitForTesting(300);
    QVERIFY(volume.stop());
    // Whatever the look does, the volume answers again in a while.
    std::thread resume([&volume] {
        ::usleep(3000 * 1000);
        volume.resume();
    });
    const auto cleanUp = qScopeGuard([&] {
        resume.join();
        VolumeFacts::setLookLimitForTesting(0);
        ::close(fd);
    });
    QElapsedTimer clock;
    clock.start();
    QString why;
    QCOMPARE(VolumeFacts::unsafeFatAt(fd, &why), int(VolumeFacts::kUntoldFat));
    QVERIFY2(clock.elapsed() < 2000, QByteArray::number(clock.elapsed()).constData());
    QCOMPARE(why, QStringLiteral("the program serving it did not let itself be looked at within 0.3 s"));
}

void TestVolumeFacts::learnsTheCharactersOfAName_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("refused"); // the first character found refused, as a reason shows it
    // fusefat stores no name beyond ASCII; exFAT takes any Unicode name but no control character.
    QTest::newRow("FAT, e acute") << VolumeKind::Fat << QByteArray("note \xc3\xa9 1.txt") << QStringLiteral("\u00e9");
    QTest::newRow("FAT, a CJK character") << VolumeKind::Fat << QByteArray("\xe6\x97\xa5") << QStringLiteral("\u65e5");
    QTest::newRow("FAT, an emoji") << VolumeKind::Fat << QByteArray("x \xf0\x9f\x98\x80")
                                   << QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("exFAT, a tab") << VolumeKind::Exfat << QByteArray("a\tb") << QStringLiteral("\\x09");
    QTest::newRow("exFAT, a newline") << VolumeKind::Exfat << QByteArray("a\nb") << QStringLiteral("\\x0A");
    QTest::newRow("exFAT, a carriage return after a kept one")
        << VolumeKind::Exfat << QByteArray("\xc3\xa9\r") << QStringLiteral("\\x0D");
    QTest::newRow("exFAT keeps the rest")
        << VolumeKind::Exfat << QByteArray("\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80") << QString();
    QTest::newRow("tmpfs keeps control characters") << VolumeKind::Tmpfs << QByteArray("a\tb\nc\rd") << QString();
}

// Characters beyond the probed ones are learned in a probe folder of the probe's own, which goes again with all it
// held; the folder the job looked at keeps what it had.
void TestVolumeFacts::learnsTheCharactersOfAName()
{
    QFETCH(VolumeKind, kind);
    QFETCH(QByteArray, name);
    QFETCH(QString, refused);
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    const UsersFolder folder(volume);
    QVERIFY(folder.fd >= 0);
    const VolumeFacts found = VolumeFacts::probe(folder.fd);
    found.learnCharacters(folder.fd, name);
    QCOMPARE(found.refusedCharacterIn(name), refused);
    QVERIFY(folder.unchanged());
}

void TestVolumeFacts::learnsWhatAFullVolumeRefuses_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("refused"); // as a reason shows it
    for (const VolumeKind kind : {VolumeKind::Exfat, VolumeKind::Fat}) {
        const QByteArray k = VolumeMount::kindName(kind);
        QTest::newRow(k + ", a tab") << kind << QByteArray("a\tb") << QStringLiteral("\\x09");
        QTest::newRow(k + ", a colon") << kind << QByteArray("a:b") << QStringLiteral(":");
        QTest::newRow(k + ", bytes that are not UTF-8") << kind << QByteArray("caf\xe9") << QStringLiteral("\\xE9");
    }
    QTest::newRow("exFAT keeps an e acute") << VolumeKind::Exfat << QByteArray("note \xc3\xa9 1.txt") << QString();
    QTest::newRow("FAT, an e acute") << VolumeKind::Fat << QByteArray("note \xc3\xa9 1.txt")
                                     << QStringLiteral("\u00e9");
}

// A full volume has no room for a probe folder (a folder takes a cluster), yet refuses a name as it does with room,
// and makes an empty file of a name it keeps: the characters are learned there all the same, in the folder looked at,
// which keeps what it had; so are the owners and modes it keeps, which a job would otherwise give where none are kept.
void TestVolumeFacts::learnsWhatAFullVolumeRefuses()
{
    QFETCH(VolumeKind, kind);
    QFETCH(QByteArray, name);
    QFETCH(QString, refused);
    VolumeMount volume(kind, 8 * 1024 * 1024);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    UsersFolder folder(volume);
    QVERIFY(folder.fd >= 0);
    QVERIFY(FsFixtures::fillVolume(volume.path()));
    const VolumeFacts found = VolumeFacts::probe(folder.fd);
    QVERIFY2(found.error != 0, "the volume still had room for a probe folder");
    found.learnCharacters(folder.fd, name);
    QCOMPARE(found.refusedCharacterIn(name), refused);
    QVERIFY(!found.keepsOwners);
    QVERIFY(!found.keepsModes);
    QVERIFY(folder.unchanged());
}

void TestVolumeFacts::namesTakenAsOne_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("one");
    // exFAT folds by its table of upper case letters, which here leaves the dotless i alone; fusefat folds ASCII and
    // stores no other letter, so neither of two such names can stand there.
    QTest::newRow("exFAT, ASCII") << VolumeKind::Exfat << QByteArray("Readme") << QByteArray("README") << true;
    QTest::newRow("exFAT, e acute") << VolumeKind::Exfat << QByteArray("\xc3\xa9") << QByteArray("\xc3\x89") << true;
    QTest::newRow("exFAT, dotless i") << VolumeKind::Exfat << QByteArray("\xc4\xb1") << QByteArray("I") << false;
    QTest::newRow("exFAT, other letters") << VolumeKind::Exfat << QByteArray("Readme") << QByteArray("Reade") << false;
    QTest::newRow("FAT, ASCII") << VolumeKind::Fat << QByteArray("Readme") << QByteArray("README") << true;
    QTest::newRow("FAT, e acute") << VolumeKind::Fat << QByteArray("\xc3\xa9") << QByteArray("\xc3\x89") << false;
    QTest::newRow("tmpfs, ASCII") << VolumeKind::Tmpfs << QByteArray("Readme") << QByteArray("README") << false;
}

// Whether two names are one entry is asked of the volume itself, once per pair, in a probe folder that goes again.
void TestVolumeFacts::namesTakenAsOne()
{
    QFETCH(VolumeKind, kind);
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, one);
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    const UsersFolder folder(volume);
    QVERIFY(folder.fd >= 0);
    const VolumeFacts found = VolumeFacts::probe(folder.fd);
    QCOMPARE(found.takesAsOne(folder.fd, a, b), one);
    QCOMPARE(found.takesAsOne(folder.fd, b, a), one);
    QCOMPARE(found.takenAsOne.size(), 1);
    QVERIFY(folder.unchanged());
}

QTEST_GUILESS_MAIN(TestVolumeFacts)
#include "tst_volumefacts.moc"
