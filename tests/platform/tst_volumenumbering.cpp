// Which volumes number their entries anew once the kernel forgets them and keep no owners or modes (FAT, exFAT), told
// from the mount's type, its source and, for fuseblk, its device's first sector; and how an entry found again by name
// is matched there.
#include "platform/VolumeNumbering.h"

#include "fixtures/ChildRun.h"
#include "fixtures/RenumberingVolume.h"
#include "fixtures/VolumeMount.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeFacts.h"

#include <QtTest>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using FsFixtures::VolumeKind;
using FsFixtures::VolumeMount;
using VolumeNumbering::BootSector;
using VolumeNumbering::Kind;
using VolumeNumbering::Layers;

Q_DECLARE_METATYPE(VolumeNumbering::BootSector)
Q_DECLARE_METATYPE(VolumeNumbering::Kind)
Q_DECLARE_METATYPE(VolumeNumbering::Layers)
Q_DECLARE_METATYPE(VolumeNumbering::Distrust)
Q_DECLARE_METATYPE(FsFixtures::VolumeKind)

namespace {

// A child run of notRoot as another user: the folder to look at, the device and the udev folder, by "|".
constexpr const char* kChildMarker = "QUILLET_NUMBERING_CHILD";
// A child run of tellOnRealMounts as another user: the folder whose listing tells.
constexpr const char* kTellMarker = "QUILLET_TELL_CHILD";

// What a job tells of the volume of the open folder from its listing: its kind then, and how the listing disagreed
// with the kinds (0 not at all, 1 it showed FUSE's unknown number, 2 it showed numbers where FAT or exFAT was told).
QPair<VolumeNumbering::Kind, int> toldByListing(int folder)
{
    VolumeNumbering::tellByListing(folder);
    struct stat st;
    if (::fstat(folder, &st) != 0)
        return {VolumeNumbering::Kind::Keeps, -1};
    const QList<VolumeNumbering::Disagreement> said = VolumeNumbering::disagreements();
    const int note = said.isEmpty() ? 0 : said.last().listedAnew ? 1 : 2;
    return {VolumeNumbering::of(st.st_dev), note};
}

// A mount type taken as untold, and the kernel's unique mount ids hidden or not, while it lives.
struct UntoldSeams {
    UntoldSeams(const QByteArray& type, bool uniqueIdHidden)
    {
        VolumeNumbering::setUntoldTypeForTesting(type);
        VolumeNumbering::setUniqueMountIdHiddenForTesting(uniqueIdHidden);
    }
    ~UntoldSeams()
    {
        VolumeNumbering::setUntoldTypeForTesting({});
        VolumeNumbering::setUniqueMountIdHiddenForTesting(false);
    }
};

void withAndWithoutUniqueMountIds()
{
    QTest::addColumn<bool>("uniqueIdHidden");
    QTest::newRow("the kernel's unique mount ids") << false;
    QTest::newRow("no unique mount ids") << true;
}

// Runs a shell command line of the test's own making; true where it exited 0.
bool shell(const QByteArray& command)
{
    const ChildRun::Outcome done = ChildRun::run({"/bin/sh", "-c", command}, ChildRun::currentEnvironment());
    if (done.exitCode != 0)
        qWarning("%s: %s", command.constData(), done.output.constData());
    return done.exitCode == 0;
}

// mountinfo's id of the mount that has this device number now.
QByteArray mountIdOf(dev_t device)
{
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return {};
    QByteArray id;
    const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    for (const QByteArray& line : info.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 2 && fields[2] == wanted)
            id = fields[0];
    }
    return id;
}

QByteArray sector(const QByteArray& oem, int at = -1, const QByteArray& name = {})
{
    QByteArray s(512, '\0');
    s[0] = char(0xEB);
    s.replace(3, oem.size(), oem);
    if (at >= 0)
        s.replace(at, name.size(), name);
    return s;
}

} // namespace

class TestVolumeNumbering : public QObject {
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void overlayLayers_data();
    void overlayLayers();
    void resolvesByPath_data();
    void resolvesByPath();
    void udevRecord_data();
    void udevRecord();
    void bootSector_data();
    void bootSector();
    void realVolumes_data();
    void realVolumes();
    void notRoot_data();
    void notRoot();
    void learnedHoldsForItsJob_data();
    void learnedHoldsForItsJob();
    void learnedNotCarriedToTheNextMount_data();
    void learnedNotCarriedToTheNextMount();
    void foundAgain_data();
    void foundAgain();
    void fileRenamedOnAnOverlayOverTwoVolumes();
    void hardLinkRenamedOnAnOverlay();
    void overlayOverAVolumeThatNumbersAnew_data();
    void overlayOverAVolumeThatNumbersAnew();
    void tellOnRealMounts_data();
    void tellOnRealMounts();
    void trustOnRealMounts_data();
    void trustOnRealMounts();
};

void TestVolumeNumbering::classify_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<BootSector>("boot");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<VolumeNumbering::Layers>("layers"); // an overlay's: where its layers lie

    QTest::newRow("kernel vfat") << QByteArray("vfat") << QByteArray("/dev/sdb1") << BootSector::NotRead << Kind::Anew
                                 << Layers::NotOverlay;
    QTest::newRow("kernel msdos") << QByteArray("msdos") << QByteArray("/dev/sdb1") << BootSector::NotRead << Kind::Anew
                                  << Layers::NotOverlay;
    QTest::newRow("kernel exfat") << QByteArray("exfat") << QByteArray("/dev/sdb1") << BootSector::NotRead << Kind::Anew
                                  << Layers::NotOverlay;
    QTest::newRow("fusefat") << QByteArray("fuse.fusefat") << QByteArray("fusefat") << BootSector::NotRead << Kind::Anew
                             << Layers::NotOverlay;
    QTest::newRow("fusefat, no subtype") << QByteArray("fuse") << QByteArray("fusefat") << BootSector::NotRead
                                         << Kind::Anew << Layers::NotOverlay;
    QTest::newRow("fuseblk exfat subtype") << QByteArray("fuseblk.exfat") << QByteArray("/dev/sdb1")
                                           << BootSector::NotRead << Kind::Anew << Layers::NotOverlay;
    QTest::newRow("fuseblk, exFAT sector")
        << QByteArray("fuseblk") << QByteArray("/dev/loop0") << BootSector::Exfat << Kind::Anew << Layers::NotOverlay;
    QTest::newRow("fuseblk, FAT sector") << QByteArray("fuseblk") << QByteArray("/dev/sdc1") << BootSector::Fat
                                         << Kind::Anew << Layers::NotOverlay;
    QTest::newRow("fuseblk, NTFS (ntfs-3g)")
        << QByteArray("fuseblk") << QByteArray("/dev/sdc1") << BootSector::Ntfs << Kind::Keeps << Layers::NotOverlay;
    QTest::newRow("fuseblk, other sector")
        << QByteArray("fuseblk") << QByteArray("/dev/sdc1") << BootSector::Other << Kind::Keeps << Layers::NotOverlay;
    QTest::newRow("fuseblk, sector unread") << QByteArray("fuseblk") << QByteArray("/dev/sdc1") << BootSector::NotRead
                                            << Kind::Unknown << Layers::NotOverlay;
    QTest::newRow("plain fuse (bindfs)") << QByteArray("fuse") << QByteArray("/home/a/photos") << BootSector::NotRead
                                         << Kind::Keeps << Layers::NotOverlay;
    QTest::newRow("sshfs") << QByteArray("fuse.sshfs") << QByteArray("host:/srv") << BootSector::NotRead
                           << Kind::Renumbers << Layers::NotOverlay;
    QTest::newRow("overlay on one volume")
        << QByteArray("overlay") << QByteArray("overlay") << BootSector::NotRead << Kind::Keeps << Layers::OneVolume;
    QTest::newRow("overlay over two volumes")
        << QByteArray("overlay") << QByteArray("overlay") << BootSector::NotRead << Kind::Renumbers << Layers::Several;
    QTest::newRow("overlay over two volumes, xino")
        << QByteArray("overlay") << QByteArray("overlay") << BootSector::NotRead << Kind::Keeps << Layers::Xino;
    QTest::newRow("overlay whose layers could not be looked at")
        << QByteArray("overlay") << QByteArray("overlay") << BootSector::NotRead << Kind::Keeps << Layers::Untold;
    QTest::newRow("overlay with a layer on a volume that numbers anew")
        << QByteArray("overlay") << QByteArray("overlay") << BootSector::NotRead << Kind::Renumbers
        << Layers::OnRenumbering;
    QTest::newRow("overlay with a layer on a volume of untold kind")
        << QByteArray("overlay") << QByteArray("overlay") << BootSector::NotRead << Kind::Unknown
        << Layers::OnUntoldKind;
    QTest::newRow("ntfs-3g subtype") << QByteArray("fuseblk.ntfs-3g") << QByteArray("/dev/sdc1") << BootSector::NotRead
                                     << Kind::Keeps << Layers::NotOverlay;
    QTest::newRow("ext4") << QByteArray("ext4") << QByteArray("/dev/vda") << BootSector::NotRead << Kind::Keeps
                          << Layers::NotOverlay;
    QTest::newRow("tmpfs") << QByteArray("tmpfs") << QByteArray("tmpfs") << BootSector::NotRead << Kind::Keeps
                           << Layers::NotOverlay;
    QTest::newRow("a source named like FAT on ext4")
        << QByteArray("ext4") << QByteArray("fusefat") << BootSector::Fat << Kind::Keeps << Layers::NotOverlay;
}

void TestVolumeNumbering::classify()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, source);
    QFETCH(BootSector, boot);
    QFETCH(Kind, kind);
    QFETCH(VolumeNumbering::Layers, layers);
    QCOMPARE(VolumeNumbering::classify(type, source, boot, layers), kind);
}

// Where an overlay's layers lie, from its options: paths stand for devices ("/a" on 1, "/b" on 2, "/x" on 9, "/u" on 7,
// "/hidden" cannot be looked at); device 9 is a volume whose numbers do not last (FAT, exFAT, sshfs), 7 one of untold
// kind (a fuseblk volume whose device the user may not read).
void TestVolumeNumbering::overlayLayers_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<Layers>("layers");
    QTest::newRow("one volume") << QByteArray("rw,lowerdir=/a,upperdir=/a,workdir=/a") << Layers::OneVolume;
    QTest::newRow("two volumes") << QByteArray("rw,lowerdir=/a,upperdir=/b,workdir=/b") << Layers::Several;
    QTest::newRow("two volumes, xino") << QByteArray("rw,lowerdir=/a,upperdir=/b,workdir=/b,xino=on") << Layers::Xino;
    QTest::newRow("a layer that cannot be looked at")
        << QByteArray("rw,lowerdir=/hidden,upperdir=/a") << Layers::Untold;
    QTest::newRow("a layer that cannot be looked at, xino")
        << QByteArray("rw,lowerdir=/hidden,upperdir=/a,xino=on") << Layers::Xino;
    QTest::newRow("lower on a volume that numbers anew, xino")
        << QByteArray("rw,lowerdir=/x,upperdir=/a,workdir=/a,xino=on") << Layers::OnRenumbering;
    QTest::newRow("lower on a volume that numbers anew, xino=auto")
        << QByteArray("rw,lowerdir=/x,upperdir=/a,workdir=/a,xino=auto") << Layers::OnRenumbering;
    QTest::newRow("the second of two lower layers on it, xino")
        << QByteArray("ro,lowerdir=/a:/x,xino=on") << Layers::OnRenumbering;
    QTest::newRow("a lower layer added on it, another unseen")
        << QByteArray("rw,lowerdir+=/hidden,lowerdir+=/x,upperdir=/a,xino=on") << Layers::OnRenumbering;
    QTest::newRow("no layer on it, xino") << QByteArray("rw,lowerdir=/a:/b,upperdir=/a,xino=on") << Layers::Xino;
    QTest::newRow("lower on a volume of untold kind, xino")
        << QByteArray("rw,lowerdir=/u,upperdir=/a,workdir=/a,xino=on") << Layers::OnUntoldKind;
    QTest::newRow("two volumes, one of untold kind") << QByteArray("rw,lowerdir=/u,upperdir=/a") << Layers::Several;
    QTest::newRow("one on a volume of untold kind, one that numbers anew")
        << QByteArray("ro,lowerdir=/u:/x") << Layers::OnRenumbering;
}

void TestVolumeNumbering::overlayLayers()
{
    QFETCH(QByteArray, options);
    QFETCH(Layers, layers);
    const QHash<QByteArray, qint64> devices{{"/a", 1}, {"/b", 2}, {"/x", 9}, {"/u", 7}};
    const auto deviceOf = [&devices](const QByteArray& path) { return devices.value(path, -1); };
    const auto kindOf = [](qint64 device) {
        return device == 9 ? Kind::Anew : device == 7 ? Kind::Unknown : Kind::Keeps;
    };
    QCOMPARE(VolumeNumbering::overlayLayers(options, deviceOf, kindOf), layers);
}

void TestVolumeNumbering::resolvesByPath_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<bool>("sourceIsFolder"); // or could not be looked at
    QTest::addColumn<bool>("byPath");
    QTest::newRow("bindfs") << QByteArray("fuse") << QByteArray("/home/a/photos") << true << true;
    QTest::newRow("another program showing a folder")
        << QByteArray("fuse.mirrorfs") << QByteArray("/srv/share") << true << true;
    QTest::newRow("a source not to be looked at") << QByteArray("fuse") << QByteArray("/root/x") << true << true;
    QTest::newRow("an image (fuse2fs)") << QByteArray("fuse.fuse2fs") << QByteArray("/srv/disk.img") << false << false;
    QTest::newRow("fuseblk") << QByteArray("fuseblk") << QByteArray("/dev/sdb1") << false << false;
    QTest::newRow("sshfs") << QByteArray("fuse.sshfs") << QByteArray("host:/srv") << false << false;
    QTest::newRow("fusefat") << QByteArray("fuse") << QByteArray("fusefat") << false << false;
    QTest::newRow("a bind mount") << QByteArray("ext4") << QByteArray("/dev/vda") << true << false;
}

// A FUSE volume whose source is a folder resolves every entry by its path there, whatever its program is called.
void TestVolumeNumbering::resolvesByPath()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, source);
    QFETCH(bool, sourceIsFolder);
    QFETCH(bool, byPath);
    QCOMPARE(VolumeNumbering::resolvesByPath(type, source, sourceIsFolder), byPath);
}

void TestVolumeNumbering::udevRecord_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<BootSector>("kind");
    const QByteArray around = "S:disk/by-uuid/1234-ABCD\nW:3\nI:4215230\nE:ID_FS_UUID=1234-ABCD\n";
    QTest::newRow("exfat") << around + "E:ID_FS_TYPE=exfat\nE:ID_FS_USAGE=filesystem\n" << BootSector::Exfat;
    QTest::newRow("vfat") << around + "E:ID_FS_TYPE=vfat\n" << BootSector::Fat;
    QTest::newRow("ntfs") << around + "E:ID_FS_TYPE=ntfs\n" << BootSector::Ntfs;
    QTest::newRow("another type") << around + "E:ID_FS_TYPE=ext4\n" << BootSector::Other;
    QTest::newRow("no type") << around << BootSector::NotRead;
    QTest::newRow("a type named elsewhere on a line")
        << QByteArray("E:ID_FS_LABEL=E:ID_FS_TYPE=exfat\n") << BootSector::NotRead;
}

void TestVolumeNumbering::udevRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(BootSector, kind);
    QCOMPARE(VolumeNumbering::recordedType(record), kind);
}

void TestVolumeNumbering::bootSector_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<BootSector>("kind");

    QByteArray bpbOnly = sector("MSWIN4.1");
    bpbOnly[11] = 0x00;
    bpbOnly[12] = 0x02; // 512 bytes a sector
    bpbOnly[16] = 2;    // two FATs
    bpbOnly[510] = char(0x55);
    bpbOnly[511] = char(0xAA);
    QByteArray noSignature = bpbOnly;
    noSignature[510] = 0;

    QTest::newRow("exFAT") << sector("EXFAT   ") << BootSector::Exfat;
    QTest::newRow("NTFS") << sector("NTFS    ") << BootSector::Ntfs;
    QTest::newRow("FAT16 by name") << sector("mkfs.fat", 54, "FAT16   ") << BootSector::Fat;
    QTest::newRow("FAT32 by name") << sector("mkfs.fat", 82, "FAT32   ") << BootSector::Fat;
    QTest::newRow("FAT by its parameters alone") << bpbOnly << BootSector::Fat;
    QTest::newRow("no boot signature") << noSignature << BootSector::Other;
    QTest::newRow("ext4's first sector") << QByteArray(512, '\0') << BootSector::Other;
    QTest::newRow("too short") << QByteArray("EXFAT") << BootSector::Other;
}

void TestVolumeNumbering::bootSector()
{
    QFETCH(QByteArray, first);
    QFETCH(BootSector, kind);
    QCOMPARE(VolumeNumbering::bootSectorKind(first), kind);
}

void TestVolumeNumbering::realVolumes_data()
{
    QTest::addColumn<VolumeKind>("volume");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("exFAT (fuseblk, no subtype)") << VolumeKind::Exfat << Kind::Anew;
    QTest::newRow("FAT32 (fusefat)") << VolumeKind::Fat << Kind::Anew;
    QTest::newRow("bindfs (plain fuse)") << VolumeKind::OtherOwner << Kind::Renumbers;
    QTest::newRow("bindfs over exFAT") << VolumeKind::BindfsOverExfat << Kind::Renumbers;
    QTest::newRow("NTFS (ntfs-3g: fuseblk, no subtype)") << VolumeKind::Ntfs << Kind::Keeps;
    QTest::newRow("tmpfs") << VolumeKind::Tmpfs << Kind::Keeps;
}

// The kind as a job reads it for a mounted volume: mountinfo, and the device's first sector for fuseblk.
void TestVolumeNumbering::realVolumes()
{
    QFETCH(VolumeKind, volume);
    QFETCH(Kind, kind);
    const VolumeMount mount(volume);
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    VolumeNumbering::forget();
    struct stat st;
    QCOMPARE(::stat(mount.path().constData(), &st), 0);
    QCOMPARE(VolumeNumbering::of(st.st_dev), kind);
}

void TestVolumeNumbering::notRoot_data()
{
    QTest::addColumn<VolumeKind>("volume");
    QTest::addColumn<QByteArray>("udevType"); // what udev's record of the device says; empty: the machine has none
    QTest::addColumn<Kind>("told");           // the kind told before anything is written there
    QTest::addColumn<Kind>("learned");        // once a destination's probe was made there
    QTest::newRow("exFAT, no udev database: learned from what the volume keeps")
        << VolumeKind::Exfat << QByteArray() << Kind::Unknown << Kind::Anew;
    QTest::newRow("exFAT, udev's record says exfat")
        << VolumeKind::Exfat << QByteArray("exfat") << Kind::Anew << Kind::Anew;
    QTest::newRow("exFAT, udev's record says ntfs")
        << VolumeKind::Exfat << QByteArray("ntfs") << Kind::Keeps << Kind::Keeps;
    // ntfs-3g ignores a chmod too, but holds hard links: its numbers last, and are still checked.
    QTest::newRow("NTFS (ntfs-3g), no udev database: never taken as FAT")
        << VolumeKind::Ntfs << QByteArray() << Kind::Unknown << Kind::Unknown;
}

// A user who is not root cannot read the device of an exFAT volume mounted for it through exfat-fuse (plain fuseblk,
// no subtype): its kind comes from udev's record of the device where the machine keeps one, else from what a
// destination's probe finds that the volume keeps (no modes; every entry the user's own).
void TestVolumeNumbering::notRoot()
{
    if (const QByteArray given = qgetenv(kChildMarker); !given.isEmpty()) {
        const QList<QByteArray> parts = given.split('|');
        VolumeNumbering::setUdevFolderForTesting(parts.value(2));
        const int folder = ::open(parts.value(0).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (folder < 0 || ::fstat(folder, &st) != 0)
            return;
        const int device = ::open(parts.value(1).constData(), O_RDONLY | O_CLOEXEC);
        const int told = int(VolumeNumbering::of(st.st_dev));
        const VolumeFacts facts = VolumeFacts::probe(folder);
        std::printf("kinds: %d %d device %s\n", told, int(VolumeNumbering::of(st.st_dev)),
                    device >= 0 ? "readable" : "unread");
        return;
    }
    QFETCH(VolumeKind, volume);
    QFETCH(QByteArray, udevType);
    QFETCH(Kind, told);
    QFETCH(Kind, learned);
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty() || ::geteuid() != 0)
        QSKIP("needs root and setpriv to act as another user");
    const VolumeMount mount(volume, 64 * 1024 * 1024, false, {}, 4242);
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    struct stat st;
    QCOMPARE(::stat(mount.path().constData(), &st), 0);
    // The database is the test's own folder; the record's name comes from the volume's device number.
    QTemporaryDir udev;
    QVERIFY(udev.isValid());
    QVERIFY(::chmod(QFile::encodeName(udev.path()).constData(), 0755) == 0);
    if (!udevType.isEmpty()) {
        QFile record(udev.filePath(QStringLiteral("b%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev))));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write("S:disk/by-uuid/1234-ABCD\nE:ID_FS_UUID=1234-ABCD\nE:ID_FS_TYPE=" + udevType + "\n");
        record.close();
        QVERIFY(record.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));
    }
    QList<QByteArray> environment = ChildRun::currentEnvironment();
    environment.append(QByteArray(kChildMarker) + '=' + mount.path() + '|' + mount.device() + '|' +
                       QFile::encodeName(udev.path()));
    const ChildRun::Outcome child = ChildRun::run(
        {setpriv.toLocal8Bit(), "--reuid=4242", "--regid=4242", "--clear-groups",
         QCoreApplication::applicationFilePath().toLocal8Bit(), QByteArray("notRoot:") + QTest::currentDataTag()},
        environment);
    const qsizetype at = child.output.indexOf("kinds: ");
    QVERIFY2(at >= 0, child.output.constData());
    const QByteArray line = child.output.mid(at, child.output.indexOf('\n', at) - at);
    QCOMPARE(line,
             "kinds: " + QByteArray::number(int(told)) + ' ' + QByteArray::number(int(learned)) + " device unread");
}

// What a job learned of a volume holds for that job, also while another job starts; for a later job only where the
// kernel's unique mount id says it is the very mount (hidden, as on kernels before 6.8: never).
void TestVolumeNumbering::learnedHoldsForItsJob_data()
{
    withAndWithoutUniqueMountIds();
}

void TestVolumeNumbering::learnedHoldsForItsJob()
{
    QFETCH(bool, uniqueIdHidden);
    const UntoldSeams seams(FsFixtures::RenumberingVolume::kType, uniqueIdHidden);
    FsFixtures::RenumberingVolume first, second;
    if (!first.ok() || !second.ok())
        QSKIP(first.skipReason().constData());
    const UniqueFd one(::open(first.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd two(::open(second.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(one && two);
    struct stat oneSt, twoSt;
    QCOMPARE(::fstat(one.get(), &oneSt), 0);
    QCOMPARE(::fstat(two.get(), &twoSt), 0);
    const std::shared_ptr<VolumeNumbering::Job> learning = VolumeNumbering::startJob();
    {
        const VolumeNumbering::InJob in(learning);
        QCOMPARE(VolumeNumbering::of(oneSt.st_dev), Kind::Unknown);
        VolumeNumbering::learned(one.get(), false, false, false);
        QCOMPARE(VolumeNumbering::of(oneSt.st_dev), Kind::Anew);
        // Hard links say it is no FAT: nothing is learned.
        VolumeNumbering::learned(two.get(), false, false, true);
        QCOMPARE(VolumeNumbering::of(twoSt.st_dev), Kind::Unknown);
    }
    const std::shared_ptr<VolumeNumbering::Job> later = VolumeNumbering::startJob();
    {
        const VolumeNumbering::InJob in(later);
        QCOMPARE(VolumeNumbering::of(oneSt.st_dev), uniqueIdHidden ? Kind::Unknown : Kind::Anew);
        QCOMPARE(VolumeNumbering::of(twoSt.st_dev), Kind::Unknown);
    }
    // The job that learned it still goes on.
    const VolumeNumbering::InJob in(learning);
    QCOMPARE(VolumeNumbering::of(oneSt.st_dev), Kind::Anew);
}

// An exFAT stick whose kind a job learned, unmounted, and an NTFS one mounted on the same loop device: the device
// number and mountinfo's id come again, the mount does not.
void TestVolumeNumbering::learnedNotCarriedToTheNextMount_data()
{
    withAndWithoutUniqueMountIds();
}

void TestVolumeNumbering::learnedNotCarriedToTheNextMount()
{
    QFETCH(bool, uniqueIdHidden);
    // Both fuseblk without a subtype, taken as untold, as for a user who can read neither device nor udev's record.
    const UntoldSeams seams("fuseblk", uniqueIdHidden);
    dev_t device = 0;
    QByteArray mountId;
    {
        const VolumeMount exfat(VolumeKind::Exfat);
        if (!exfat.ok())
            QSKIP(exfat.skipReason().constData());
        const UniqueFd folder(::open(exfat.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        QVERIFY(folder && ::fstat(folder.get(), &st) == 0);
        device = st.st_dev;
        mountId = mountIdOf(device);
        const VolumeNumbering::InJob in(VolumeNumbering::startJob());
        const VolumeFacts facts = VolumeFacts::probe(folder.get()); // keeps no modes, holds no hard links
        QVERIFY(!facts.keepsModes && !facts.hardLinks);
        QCOMPARE(VolumeNumbering::of(device), Kind::Anew);
    }
    const VolumeMount ntfs(VolumeKind::Ntfs);
    if (!ntfs.ok())
        QSKIP(ntfs.skipReason().constData());
    struct stat st;
    QCOMPARE(::stat(ntfs.path().constData(), &st), 0);
    if (st.st_dev != device || mountIdOf(device) != mountId)
        QSKIP("the loop device or the mount id went to another volume meanwhile (tests running beside this one)");
    const VolumeNumbering::InJob in(VolumeNumbering::startJob());
    QCOMPARE(VolumeNumbering::of(device), Kind::Unknown); // its numbers are checked
}

void TestVolumeNumbering::foundAgain_data()
{
    QTest::addColumn<Kind>("volume");
    QTest::addColumn<int>("change"); // 0 none, 1 number, 2 kind, 3 length, 4 time, 5 device, 6 time within 2 s
    QTest::addColumn<bool>("timesKept");
    QTest::addColumn<bool>("same");
    QTest::addColumn<bool>("untold"); // not the same, but the volume's kind could not be told and it may be

    QTest::newRow("unchanged") << Kind::Keeps << 0 << true << true << false;
    QTest::newRow("another number, numbers kept") << Kind::Keeps << 1 << true << false << false;
    QTest::newRow("another number, numbered anew") << Kind::Anew << 1 << true << true << false;
    QTest::newRow("another kind, numbered anew") << Kind::Anew << 2 << true << false << false;
    QTest::newRow("another length, numbered anew") << Kind::Anew << 3 << true << false << false;
    QTest::newRow("another time, numbered anew") << Kind::Anew << 4 << true << false << false;
    QTest::newRow("the time to FAT's grain, numbered anew") << Kind::Anew << 6 << true << true << false;
    QTest::newRow("another time where times are not kept") << Kind::Anew << 4 << false << true << false;
    QTest::newRow("another device") << Kind::Anew << 5 << true << false << false;
    QTest::newRow("unchanged, kind untold") << Kind::Unknown << 0 << true << true << false;
    QTest::newRow("another number, kind untold") << Kind::Unknown << 1 << true << false << true;
    QTest::newRow("another length, kind untold") << Kind::Unknown << 3 << true << false << false;
    QTest::newRow("another kind, kind untold") << Kind::Unknown << 2 << true << false << false;
    QTest::newRow("another device, kind untold") << Kind::Unknown << 5 << true << false << false;
}

// An entry found again by name: the same number; on a volume that numbers anew, the same kind, length and time.
void TestVolumeNumbering::foundAgain()
{
    QFETCH(Kind, volume);
    QFETCH(int, change);
    QFETCH(bool, timesKept);
    QFETCH(bool, same);
    QFETCH(bool, untold);
    const bool anew = volume == Kind::Anew;
    const VolumeMount mount(VolumeKind::Tmpfs);
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    const QByteArray path = mount.path() + "/f";
    QFile file(QString::fromLocal8Bit(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    struct stat was;
    QCOMPARE(::lstat(path.constData(), &was), 0);
    VolumeNumbering::setAnewTypeForTesting(anew ? "tmpfs" : "no-such-type");
    VolumeNumbering::setUntoldTypeForTesting(volume == Kind::Unknown ? "tmpfs" : "no-such-type");
    const auto restore = qScopeGuard([] {
        VolumeNumbering::setAnewTypeForTesting({});
        VolumeNumbering::setUntoldTypeForTesting({});
    });
    QCOMPARE(VolumeNumbering::of(was.st_dev), volume);
    struct stat now = was;
    switch (change) {
    case 1:
        now.st_ino += 1000;
        break;
    case 2:
        now.st_ino += 1000;
        now.st_mode = (now.st_mode & ~S_IFMT) | S_IFDIR;
        break;
    case 3:
        now.st_ino += 1000;
        now.st_size += 1;
        break;
    case 4:
        now.st_ino += 1000;
        now.st_mtim.tv_sec += 2;
        break;
    case 5:
        now.st_dev += 1;
        break;
    case 6:
        now.st_ino += 1000;
        now.st_mtim.tv_nsec =
            now.st_mtim.tv_nsec >= 500000000 ? now.st_mtim.tv_nsec - 400000000 : now.st_mtim.tv_nsec + 400000000;
        break;
    }
    const UniqueFd folder(::open(mount.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(folder);
    QCOMPARE(VolumeNumbering::sameFound(was, now, folder.get(), timesKept), same);
    QCOMPARE(VolumeNumbering::foundUntold(VolumeNumbering::Seen::of(was), now, folder.get(), timesKept), untold);
}

// An overlay over two volumes shows a file on its layer's device. One renamed there is copied up: it shows the lower
// layer's number while the kernel remembers it, the upper layer's once it forgot. Found again in a folder nobody else
// may write, it is told by its kind, length and time; elsewhere the job could not tell.
void TestVolumeNumbering::fileRenamedOnAnOverlayOverTwoVolumes()
{
    VolumeMount overlay(VolumeKind::OverlayTwo);
    if (!overlay.ok())
        QSKIP(overlay.skipReason().constData());
    QFile lower(QString::fromUtf8(overlay.lowerPath() + "/f"));
    QVERIFY(lower.open(QIODevice::WriteOnly) && lower.write("abc") == 3);
    lower.close();
    const QByteArray folderPath = overlay.path() + "/D", path = folderPath + "/f";
    QCOMPARE(::mkdir(folderPath.constData(), 0755), 0);
    QCOMPARE(::rename((overlay.path() + "/f").constData(), path.constData()), 0);
    struct stat was, now;
    QCOMPARE(::lstat(path.constData(), &was), 0);
    QVERIFY(overlay.remount());
    QCOMPARE(::lstat(path.constData(), &now), 0);
    if (now.st_dev == was.st_dev && now.st_ino == was.st_ino)
        QSKIP("this kernel keeps a renamed file's number on an overlay");
    VolumeNumbering::forget();
    const UniqueFd folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(folder);
    QVERIFY(VolumeNumbering::shownOnLayer(folder.get(), now));
    QVERIFY(VolumeNumbering::sameFound(was, now, folder.get()));
    struct stat longer = now;
    longer.st_size += 1;
    QVERIFY(!VolumeNumbering::sameFound(was, longer, folder.get()));
    QVERIFY(!VolumeNumbering::foundUntold(VolumeNumbering::Seen::of(was), longer, folder.get()));
    // Another user may write the folder: it could be another file of the same look.
    QCOMPARE(::chmod(folderPath.constData(), 0777), 0);
    QVERIFY(!VolumeNumbering::sameFound(was, now, folder.get()));
    QVERIFY(VolumeNumbering::foundUntold(VolumeNumbering::Seen::of(was), now, folder.get()));
    // Its folders are no layer's: checked as the overlay's own.
    struct stat folderStat;
    QCOMPARE(::fstat(folder.get(), &folderStat), 0);
    QVERIFY(!VolumeNumbering::shownOnLayer(folder.get(), folderStat));
}

// A file with other names in an overlay's lower layer is copied up alone when it is renamed, and shows the upper file's
// number from then on (its link to its other names broken), on an overlay over one volume too. Recorded with its link
// count and found again in a folder nobody else may write, it is told by its kind, length and time; elsewhere the job
// could not tell. Without its link count recorded, or with one link, its number tells.
void TestVolumeNumbering::hardLinkRenamedOnAnOverlay()
{
    VolumeMount overlay(VolumeKind::Overlay);
    if (!overlay.ok())
        QSKIP(overlay.skipReason().constData());
    const QByteArray lower = overlay.lowerPath();
    QVERIFY(shell("echo abc > '" + lower + "/a' && ln '" + lower + "/a' '" + lower + "/b' && echo s > '" + lower +
                  "/single'"));
    QVERIFY(overlay.remount()); // the layer as it is now
    const QByteArray folderPath = overlay.path() + "/D";
    QCOMPARE(::mkdir(folderPath.constData(), 0755), 0);
    struct stat was, now, single, singleNow;
    QCOMPARE(::lstat((overlay.path() + "/a").constData(), &was), 0);
    QCOMPARE(::lstat((overlay.path() + "/single").constData(), &single), 0);
    QCOMPARE(was.st_nlink, nlink_t(2));
    QCOMPARE(::rename((overlay.path() + "/a").constData(), (folderPath + "/a").constData()), 0);
    QCOMPARE(::rename((overlay.path() + "/single").constData(), (folderPath + "/single").constData()), 0);
    QCOMPARE(::lstat((folderPath + "/a").constData(), &now), 0);
    QCOMPARE(::lstat((folderPath + "/single").constData(), &singleNow), 0);
    if (now.st_ino == was.st_ino)
        QSKIP("this overlay keeps a copied-up hard link's number (index=on)");
    QCOMPARE(now.st_nlink, nlink_t(1));
    VolumeNumbering::forget();
    const UniqueFd folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(folder);
    const VolumeNumbering::Seen recorded = VolumeNumbering::Seen::of(was);
    QCOMPARE(VolumeNumbering::of(now.st_dev), Kind::Keeps);
    // Told by its look only where the job renamed it from a folder that is trusted too.
    const UniqueFd from(::open(overlay.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(from);
    QVERIFY(VolumeNumbering::copiedUp(recorded, now, folder.get()));
    QVERIFY(VolumeNumbering::sameFound(was, now, folder.get(), true, from.get()));
    QVERIFY(!VolumeNumbering::foundUntold(recorded, now, folder.get(), true, from.get()));
    QVERIFY(!VolumeNumbering::sameFound(was, now, folder.get()));
    struct stat longer = now;
    longer.st_size += 1;
    QVERIFY(!VolumeNumbering::sameFound(was, longer, folder.get(), true, from.get()));
    // Recorded without its link count (as listed), its number tells.
    VolumeNumbering::Seen unlinked = recorded;
    unlinked.links = 0;
    QVERIFY(!VolumeNumbering::sameFound(unlinked, now, folder.get(), true, from.get()));
    // Another user may write the folder it was taken from: someone could have put a file of the same look there.
    QCOMPARE(::chmod(overlay.path().constData(), 0777), 0);
    QVERIFY(!VolumeNumbering::sameFound(was, now, folder.get(), true, from.get()));
    QVERIFY(VolumeNumbering::foundUntold(recorded, now, folder.get(), true, from.get()));
    QVERIFY2(VolumeNumbering::copiedUpDistrust(from.get(), folder.get(), now).contains(QLatin1String("taken from")),
             qPrintable(VolumeNumbering::copiedUpDistrust(from.get(), folder.get(), now)));
    QCOMPARE(::chmod(overlay.path().constData(), 0755), 0);
    // A file of one link keeps its number on an overlay over one volume: another number is another file.
    QCOMPARE(singleNow.st_ino, single.st_ino);
    struct stat other = singleNow;
    other.st_ino += 1000;
    QVERIFY(!VolumeNumbering::sameFound(single, other, folder.get()));
    QVERIFY(!VolumeNumbering::foundUntold(VolumeNumbering::Seen::of(single), other, folder.get()));
    // Another user may write the folder: it could be another file of the same look.
    QCOMPARE(::chmod(folderPath.constData(), 0777), 0);
    QVERIFY(!VolumeNumbering::sameFound(was, now, folder.get(), true, from.get()));
    QVERIFY(VolumeNumbering::foundUntold(recorded, now, folder.get(), true, from.get()));
    QCOMPARE(VolumeNumbering::trustIn(folder.get(), &now, true).why, VolumeNumbering::Distrust::OthersMayWrite);
    QCOMPARE(VolumeNumbering::trustIn(folder.get(), &now).why, VolumeNumbering::Distrust::NumbersLast);
}

// An overlay whose lower layer lies on a volume that gives entries new numbers (exFAT) shows those numbers, xino or
// not: its numbers do not last, and an entry found again with another number is told by its kind, length and time in a
// folder no other user may write (its upper layer keeps owners and modes: not every folder, as on exFAT itself). Over a
// volume whose numbers last, xino keeps them.
void TestVolumeNumbering::overlayOverAVolumeThatNumbersAnew_data()
{
    QTest::addColumn<VolumeKind>("lower");
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("same");   // a file found there with another number, its look unchanged
    QTest::addColumn<bool>("untold"); // not the same, but the job could not tell
    QTest::newRow("exFAT, xino, a folder of root's")
        << VolumeKind::Exfat << QByteArray("xino=on") << 0755 << Kind::Renumbers << true << false;
    QTest::newRow("exFAT, xino, a folder all may write")
        << VolumeKind::Exfat << QByteArray("xino=on") << 0777 << Kind::Renumbers << false << true;
    QTest::newRow("exFAT, no xino, a folder of root's")
        << VolumeKind::Exfat << QByteArray() << 0755 << Kind::Renumbers << true << false;
    QTest::newRow("exFAT, no xino, a folder all may write")
        << VolumeKind::Exfat << QByteArray() << 0777 << Kind::Renumbers << false << true;
    QTest::newRow("tmpfs, xino: numbers last")
        << VolumeKind::Tmpfs << QByteArray("xino=on") << 0755 << Kind::Keeps << false << false;
}

void TestVolumeNumbering::overlayOverAVolumeThatNumbersAnew()
{
    QFETCH(VolumeKind, lower);
    QFETCH(QByteArray, options);
    QFETCH(int, folderMode);
    QFETCH(Kind, kind);
    QFETCH(bool, same);
    QFETCH(bool, untold);
    const VolumeMount layer(lower);
    if (!layer.ok())
        QSKIP(layer.skipReason().constData());
    const VolumeMount upper(VolumeKind::Tmpfs);
    if (!upper.ok())
        QSKIP(upper.skipReason().constData());
    // The folder and its file in the lower layer; the folder copied up by its mode's change through the overlay.
    QVERIFY(shell("mkdir '" + layer.path() + "/F' && echo abc > '" + layer.path() + "/F/f' && mkdir '" + upper.path() +
                  "/u' '" + upper.path() + "/w' '" + upper.path() + "/o'"));
    const QByteArray point = upper.path() + "/o";
    QByteArray mountOptions =
        "lowerdir=" + layer.path() + ",upperdir=" + upper.path() + "/u,workdir=" + upper.path() + "/w";
    if (!options.isEmpty())
        mountOptions += ',' + options;
    if (::mount("overlay", point.constData(), "overlay", 0, mountOptions.constData()) != 0)
        QSKIP(qPrintable(
            QStringLiteral("cannot mount an overlay over %1 here (%2)")
                .arg(QString::fromLatin1(VolumeMount::kindName(lower)), QString::fromLocal8Bit(std::strerror(errno)))));
    const auto unmount = qScopeGuard([&point] { ::umount2(point.constData(), MNT_DETACH); });
    const QByteArray folderPath = point + "/F";
    QCOMPARE(::chmod(folderPath.constData(), mode_t(folderMode)), 0);
    VolumeNumbering::forget();
    const UniqueFd folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(folder);
    struct stat folderStat, was;
    QCOMPARE(::fstat(folder.get(), &folderStat), 0);
    QCOMPARE(::fstatat(folder.get(), "f", &was, AT_SYMLINK_NOFOLLOW), 0);
    QCOMPARE(VolumeNumbering::of(folderStat.st_dev), kind);
    // Found again once the volume gave it another number.
    struct stat now = was;
    now.st_ino += 1000;
    QCOMPARE(VolumeNumbering::sameFound(was, now, folder.get()), same);
    QCOMPARE(VolumeNumbering::foundUntold(VolumeNumbering::Seen::of(was), now, folder.get()), untold);
}

void TestVolumeNumbering::tellOnRealMounts_data()
{
    QTest::addColumn<VolumeKind>("volume");
    QTest::addColumn<QByteArray>("options");    // more mount options
    QTest::addColumn<QByteArray>("untoldType"); // a mount type whose kind is taken as untold (as for a user)
    QTest::addColumn<QByteArray>("how");        // how the folder is listed (see below)
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("note"); // as toldByListing() gives it

    const QByteArray none;
    QTest::newRow("exFAT (exfat-fuse)") << VolumeKind::Exfat << none << none << none << Kind::Anew << 0;
    QTest::newRow("exFAT whose kind could not be told")
        << VolumeKind::Exfat << none << QByteArray("fuseblk") << none << Kind::Renumbers << 1;
    QTest::newRow("FAT32 (fusefat)") << VolumeKind::Fat << none << none << none << Kind::Anew << 0;
    // Once looked up, fusefat's readdir_ino lists the library's passing numbers: they prove nothing.
    QTest::newRow("fusefat readdir_ino, looked up, then listed")
        << VolumeKind::Fat << QByteArray("readdir_ino") << none << QByteArray("looked up") << Kind::Anew << 2;
    QTest::newRow("fusefat readdir_ino of untold kind, listed twice")
        << VolumeKind::Fat << QByteArray("readdir_ino") << QByteArray("fuse.fusefat") << QByteArray("twice")
        << Kind::Renumbers << 1;
    QTest::newRow("sshfs") << VolumeKind::Sshfs << none << none << none << Kind::Renumbers << 0;
    QTest::newRow("sshfs, default_permissions")
        << VolumeKind::Sshfs << QByteArray("default_permissions") << none << none << Kind::Renumbers << 0;
    QTest::newRow("a FUSE volume the kinds do not know (sshfs by another name)")
        << VolumeKind::Sshfs << QByteArray("subtype=unlisted") << none << none << Kind::Renumbers << 1;
    QTest::newRow("NTFS (ntfs-3g)") << VolumeKind::Ntfs << none << none << none << Kind::Keeps << 0;
    QTest::newRow("NTFS whose kind could not be told")
        << VolumeKind::Ntfs << none << QByteArray("fuseblk") << none << Kind::Unknown << 0;
    // Its source is a folder: told from the mount, whatever the listing shows.
    QTest::newRow("bindfs") << VolumeKind::OtherOwner << none << none << none << Kind::Renumbers << 0;
    QTest::newRow("bindfs over exFAT") << VolumeKind::BindfsOverExfat << none << none << none << Kind::Renumbers << 0;
    QTest::newRow("ext4, a mount of the same volume inside the folder")
        << VolumeKind::Ext4 << none << none << QByteArray("bind inside") << Kind::Keeps << 0;
    QTest::newRow("ext4, an entry renamed between listing and look")
        << VolumeKind::Ext4 << none << none << QByteArray("renamed") << Kind::Keeps << 0;
    QTest::newRow("btrfs, a folder in a snapshot")
        << VolumeKind::Btrfs << none << none << QByteArray("snapshot") << Kind::Keeps << 0;
    QTest::newRow("overlay on one volume") << VolumeKind::Overlay << none << none << none << Kind::Keeps << 0;
    QTest::newRow("overlay over two volumes") << VolumeKind::OverlayTwo << none << none << none << Kind::Renumbers << 0;
    // Its layers out of the user's reach: a file shown on another device than its folder tells them apart.
    QTest::newRow("overlay over two volumes, its layers unseen by the user")
        << VolumeKind::OverlayTwo << none << none << QByteArray("as user") << Kind::Renumbers << 1;
}

// A folder's listing, as the job reads it when it first holds its source folder and destination location, tells a
// volume whose numbers do not last where the kinds missed it; a listing that shows numbers, or differs from stat,
// never changes a kind.
void TestVolumeNumbering::tellOnRealMounts()
{
    if (const QByteArray given = qgetenv(kTellMarker); !given.isEmpty()) {
        const UniqueFd folder(::open(given.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const QPair<Kind, int> told = toldByListing(folder.get());
        std::printf("told: %d %d\n", int(told.first), told.second);
        return;
    }
    QFETCH(VolumeKind, volume);
    QFETCH(QByteArray, options);
    QFETCH(QByteArray, untoldType);
    QFETCH(QByteArray, how);
    QFETCH(Kind, kind);
    QFETCH(int, note);
    VolumeMount mount(volume, 64 * 1024 * 1024, false, {}, 0, options);
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    VolumeNumbering::setUntoldTypeForTesting(untoldType);
    const auto restore = qScopeGuard([] { VolumeNumbering::setUntoldTypeForTesting({}); });
    // FAT's top folder has no "." nor "..": there a listing may show nothing but the numbers looked up.
    QByteArray folder = mount.path() + (how == "looked up" || how == "twice" ? "" : "/F");
    if (folder == mount.path()) {
    } else if (how == "snapshot") {
        QVERIFY(shell("btrfs -q subvolume create " + mount.path() + "/sv && mkdir " + mount.path() +
                      "/sv/F && btrfs -q subvolume snapshot " + mount.path() + "/sv " + mount.path() + "/snap"));
        folder = mount.path() + "/snap/F";
    } else {
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    }
    QVERIFY(shell("echo a > '" + folder + "/f' && mkdir '" + folder + "/s'"));
    if (how == "bind inside")
        QVERIFY(shell("mkdir '" + folder + "/inner' '" + mount.path() + "/other' && mount --bind '" + mount.path() +
                      "/other' '" + folder + "/inner'"));
    const auto unbind = qScopeGuard([&] {
        if (how == "bind inside")
            ::umount2((folder + "/inner").constData(), MNT_DETACH);
    });
    if (how == "as user") {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("needs setpriv to act as another user");
        // The layers lie below the fixture's own folder: closed to the user, while the overlay stays open to it.
        QVERIFY(::chmod((mount.path() + "/..").constData(), 0711) == 0);
        QVERIFY(::chmod((mount.path() + "/../backing").constData(), 0700) == 0);
        QVERIFY(::chmod((mount.path() + "/../lower").constData(), 0700) == 0);
        QList<QByteArray> environment = ChildRun::currentEnvironment();
        environment.append(QByteArray(kTellMarker) + '=' + folder);
        const ChildRun::Outcome child =
            ChildRun::run({setpriv.toLocal8Bit(), "--reuid=4242", "--regid=4242", "--clear-groups",
                           QCoreApplication::applicationFilePath().toLocal8Bit(),
                           "tellOnRealMounts:" + QByteArray(QTest::currentDataTag())},
                          environment);
        QVERIFY2(child.output.contains("told: " + QByteArray::number(int(kind)) + ' ' + QByteArray::number(note)),
                 child.output.constData());
        return;
    }
    // Mounted again, nothing of it looked up yet.
    if (how == "twice")
        QVERIFY2(mount.killDaemon() && mount.remount(), mount.skipReason().constData());
    const UniqueFd held(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(held);
    const auto lookUp = [&] {
        for (const char* name : {"f", "s", ".", ".."}) {
            struct stat st;
            ::fstatat(held.get(), name, &st, AT_SYMLINK_NOFOLLOW);
        }
    };
    const VolumeNumbering::InJob job(VolumeNumbering::startJob());
    if (how == "looked up")
        lookUp();
    if (how == "renamed") {
        // The listing's numbers and a look at the names differ once the names are exchanged: nothing follows.
        QVERIFY(shell("cd '" + folder + "' && mv f g && mv s f && mv g s"));
    }
    QPair<Kind, int> told = toldByListing(held.get());
    if (how == "twice") {
        lookUp();
        told = toldByListing(held.get());
    }
    QCOMPARE(told.first, kind);
    QCOMPARE(told.second, note);
}

void TestVolumeNumbering::trustOnRealMounts_data()
{
    QTest::addColumn<VolumeKind>("volume");
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<uid_t>("mountedFor"); // 0: root's own mount
    QTest::addColumn<QByteArray>("untoldType");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<VolumeNumbering::Distrust>("why");

    using VolumeNumbering::Distrust;
    const QByteArray none;
    QTest::newRow("exFAT: every folder") << VolumeKind::Exfat << none << uid_t(0) << none << 0777 << Distrust::None;
    QTest::newRow("NTFS: numbers last") << VolumeKind::Ntfs << none << uid_t(0) << none << 0755
                                        << Distrust::NumbersLast;
    QTest::newRow("NTFS of untold kind") << VolumeKind::Ntfs << none << uid_t(0) << QByteArray("fuseblk") << 0755
                                         << Distrust::Untold;
    QTest::newRow("root's sshfs, nothing enforced: one account")
        << VolumeKind::Sshfs << none << uid_t(0) << none << 0777 << Distrust::None;
    QTest::newRow("root's sshfs, default_permissions, a folder of root's")
        << VolumeKind::Sshfs << QByteArray("default_permissions") << uid_t(0) << none << 0755 << Distrust::None;
    QTest::newRow("root's sshfs, default_permissions, a folder all may write")
        << VolumeKind::Sshfs << QByteArray("default_permissions") << uid_t(0) << none << 0777
        << Distrust::OthersMayWrite;
    QTest::newRow("a user's own sshfs, to a job of root's")
        << VolumeKind::Sshfs << QByteArray("allow_other") << uid_t(65534) << none << 0755 << Distrust::NothingEnforced;
    QTest::newRow("a user's own sshfs with default_permissions, to a job of root's")
        << VolumeKind::Sshfs << QByteArray("allow_other,default_permissions") << uid_t(65534) << none << 0755
        << Distrust::MountOwner;
    QTest::newRow("exFAT of untold kind mounted for a user, to a job of root's")
        << VolumeKind::Exfat << none << uid_t(4242) << QByteArray("fuseblk") << 0755 << Distrust::OthersMayWrite;
    QTest::newRow("overlay over two volumes, a folder of root's")
        << VolumeKind::OverlayTwo << none << uid_t(0) << none << 0755 << Distrust::None;
    QTest::newRow("overlay over two volumes, a folder all may write")
        << VolumeKind::OverlayTwo << none << uid_t(0) << none << 0777 << Distrust::OthersMayWrite;
    // Anyone may put an entry of any look there, whoever owns it.
    QTest::newRow("overlay over two volumes, a sticky folder")
        << VolumeKind::OverlayTwo << none << uid_t(0) << none << 01777 << Distrust::OthersMayWrite;
    QTest::newRow("root's sshfs, nothing enforced, a sticky folder")
        << VolumeKind::Sshfs << none << uid_t(0) << none << 01777 << Distrust::OthersMayWrite;
    QTest::newRow("overlay on one volume: numbers last")
        << VolumeKind::Overlay << none << uid_t(0) << none << 0777 << Distrust::NumbersLast;
    // bindfs resolves every entry by its path in the folder under it: the folders there count, each by its own volume,
    // whose numbers are checked where they last (tmpfs).
    QTest::newRow("bindfs that root alone reaches, a folder of root's under it")
        << VolumeKind::OtherOwner << none << uid_t(0) << none << 0755 << Distrust::NumbersLast;
    QTest::newRow("bindfs that root alone reaches, a folder all may write under it")
        << VolumeKind::OtherOwner << none << uid_t(0) << none << 0777 << Distrust::OthersMayWriteUnder;
    QTest::newRow("bindfs that every user reaches, showing another user's folder")
        << VolumeKind::OtherOwner << QByteArray("allow_other") << uid_t(0) << none << 0755 << Distrust::OthersMayWrite;
    QTest::newRow("bindfs over exFAT: every folder under it")
        << VolumeKind::BindfsOverExfat << none << uid_t(0) << none << 0777 << Distrust::None;
}

// Where an entry found again by name may be taken by what it looks like: every folder of FAT and exFAT, and of an
// sshfs of root's own without default_permissions; elsewhere where numbers do not last, a folder no other user may
// write, on a volume mounted by root or the job's user.
void TestVolumeNumbering::trustOnRealMounts()
{
    QFETCH(VolumeKind, volume);
    QFETCH(QByteArray, options);
    QFETCH(uid_t, mountedFor);
    QFETCH(QByteArray, untoldType);
    QFETCH(int, folderMode);
    QFETCH(VolumeNumbering::Distrust, why);
    const VolumeMount mount(volume, 64 * 1024 * 1024, false, {}, mountedFor, options);
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    VolumeNumbering::setUntoldTypeForTesting(untoldType);
    const auto restore = qScopeGuard([] { VolumeNumbering::setUntoldTypeForTesting({}); });
    const QByteArray folder = mount.path() + "/F";
    QVERIFY(shell("mkdir '" + folder + "' && chmod " + QByteArray::number(folderMode, 8) + " '" + folder +
                  "' && echo a > '" + folder + "/f'"));
    const UniqueFd held(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(held);
    const VolumeNumbering::InJob job(VolumeNumbering::startJob());
    VolumeNumbering::tellByListing(held.get());
    struct stat entry;
    QCOMPARE(::fstatat(held.get(), "f", &entry, AT_SYMLINK_NOFOLLOW), 0);
    const VolumeNumbering::Trust trust = VolumeNumbering::trustIn(held.get(), &entry);
    QVERIFY2(trust.why == why, qPrintable(trust.reason()));
    // Where the volume resolves by path, the job writes into the folder where nobody else could exchange it, also
    // where the numbers are checked there.
    if (VolumeNumbering::resolvesByPath(entry.st_dev)) {
        const VolumeNumbering::Trust writable = VolumeNumbering::pathTrust(held.get());
        const VolumeNumbering::Distrust wanted =
            why == VolumeNumbering::Distrust::NumbersLast ? VolumeNumbering::Distrust::None : why;
        QVERIFY2(writable.why == wanted, qPrintable(writable.reason()));
    }
    // Where the user who mounted it counts, the reason names that user.
    if (why == VolumeNumbering::Distrust::MountOwner || why == VolumeNumbering::Distrust::NothingEnforced)
        QVERIFY2(trust.reason().contains(QStringLiteral("uid %1").arg(mountedFor)), qPrintable(trust.reason()));
}

QTEST_GUILESS_MAIN(TestVolumeNumbering)
#include "tst_volumenumbering.moc"
