// Which volumes number their entries anew once the kernel forgets them and keep no owners or modes (FAT, exFAT), told
// from the mount's type, its source and, for fuseblk, its device's first sector; and how an entry found again by name
// is matched there.
#include "platform/VolumeNumbering.h"

#include "fixtures/VolumeMount.h"

#include <QtTest>

#include <sys/stat.h>

using FsFixtures::VolumeKind;
using FsFixtures::VolumeMount;
using VolumeNumbering::BootSector;
using VolumeNumbering::Kind;

Q_DECLARE_METATYPE(VolumeNumbering::BootSector)
Q_DECLARE_METATYPE(VolumeNumbering::Kind)
Q_DECLARE_METATYPE(FsFixtures::VolumeKind)

namespace {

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
    void bootSector_data();
    void bootSector();
    void realVolumes_data();
    void realVolumes();
    void foundAgain_data();
    void foundAgain();
};

void TestVolumeNumbering::classify_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<BootSector>("boot");
    QTest::addColumn<Kind>("kind");

    QTest::newRow("kernel vfat") << QByteArray("vfat") << QByteArray("/dev/sdb1") << BootSector::NotRead << Kind::Anew;
    QTest::newRow("kernel msdos") << QByteArray("msdos") << QByteArray("/dev/sdb1") << BootSector::NotRead
                                  << Kind::Anew;
    QTest::newRow("kernel exfat") << QByteArray("exfat") << QByteArray("/dev/sdb1") << BootSector::NotRead
                                  << Kind::Anew;
    QTest::newRow("fusefat") << QByteArray("fuse.fusefat") << QByteArray("fusefat") << BootSector::NotRead
                             << Kind::Anew;
    QTest::newRow("fusefat, no subtype") << QByteArray("fuse") << QByteArray("fusefat") << BootSector::NotRead
                                         << Kind::Anew;
    QTest::newRow("fuseblk exfat subtype")
        << QByteArray("fuseblk.exfat") << QByteArray("/dev/sdb1") << BootSector::NotRead << Kind::Anew;
    QTest::newRow("fuseblk, exFAT sector")
        << QByteArray("fuseblk") << QByteArray("/dev/loop0") << BootSector::Exfat << Kind::Anew;
    QTest::newRow("fuseblk, FAT sector") << QByteArray("fuseblk") << QByteArray("/dev/sdc1") << BootSector::Fat
                                         << Kind::Anew;
    QTest::newRow("fuseblk, NTFS (ntfs-3g)")
        << QByteArray("fuseblk") << QByteArray("/dev/sdc1") << BootSector::Ntfs << Kind::Keeps;
    QTest::newRow("fuseblk, other sector")
        << QByteArray("fuseblk") << QByteArray("/dev/sdc1") << BootSector::Other << Kind::Keeps;
    QTest::newRow("fuseblk, sector unread")
        << QByteArray("fuseblk") << QByteArray("/dev/sdc1") << BootSector::NotRead << Kind::Unknown;
    QTest::newRow("plain fuse (bindfs)") << QByteArray("fuse") << QByteArray("/home/a/photos") << BootSector::NotRead
                                         << Kind::Keeps;
    QTest::newRow("sshfs") << QByteArray("fuse.sshfs") << QByteArray("host:/srv") << BootSector::NotRead
                           << Kind::AnewWithOwners;
    QTest::newRow("ntfs-3g subtype") << QByteArray("fuseblk.ntfs-3g") << QByteArray("/dev/sdc1") << BootSector::NotRead
                                     << Kind::Keeps;
    QTest::newRow("ext4") << QByteArray("ext4") << QByteArray("/dev/vda") << BootSector::NotRead << Kind::Keeps;
    QTest::newRow("tmpfs") << QByteArray("tmpfs") << QByteArray("tmpfs") << BootSector::NotRead << Kind::Keeps;
    QTest::newRow("a source named like FAT on ext4")
        << QByteArray("ext4") << QByteArray("fusefat") << BootSector::Fat << Kind::Keeps;
}

void TestVolumeNumbering::classify()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, source);
    QFETCH(BootSector, boot);
    QFETCH(Kind, kind);
    QCOMPARE(VolumeNumbering::classify(type, source, boot), kind);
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
    QTest::newRow("bindfs (plain fuse)") << VolumeKind::OtherOwner << Kind::Keeps;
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

void TestVolumeNumbering::foundAgain_data()
{
    QTest::addColumn<bool>("anew");
    QTest::addColumn<int>("change"); // 0 none, 1 number, 2 kind, 3 length, 4 time, 5 device, 6 time within 2 s
    QTest::addColumn<bool>("timesKept");
    QTest::addColumn<bool>("same");

    QTest::newRow("unchanged") << false << 0 << true << true;
    QTest::newRow("another number, numbers kept") << false << 1 << true << false;
    QTest::newRow("another number, numbered anew") << true << 1 << true << true;
    QTest::newRow("another kind, numbered anew") << true << 2 << true << false;
    QTest::newRow("another length, numbered anew") << true << 3 << true << false;
    QTest::newRow("another time, numbered anew") << true << 4 << true << false;
    QTest::newRow("the time to FAT's grain, numbered anew") << true << 6 << true << true;
    QTest::newRow("another time where times are not kept") << true << 4 << false << true;
    QTest::newRow("another device") << true << 5 << true << false;
}

// An entry found again by name: the same number; on a volume that numbers anew, the same kind, length and time.
void TestVolumeNumbering::foundAgain()
{
    QFETCH(bool, anew);
    QFETCH(int, change);
    QFETCH(bool, timesKept);
    QFETCH(bool, same);
    const VolumeMount volume(VolumeKind::Tmpfs);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    const QByteArray path = volume.path() + "/f";
    QFile file(QString::fromLocal8Bit(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    struct stat was;
    QCOMPARE(::lstat(path.constData(), &was), 0);
    VolumeNumbering::setAnewTypeForTesting(anew ? "tmpfs" : "no-such-type");
    const auto restore = qScopeGuard([] { VolumeNumbering::setAnewTypeForTesting({}); });
    QCOMPARE(VolumeNumbering::anew(was.st_dev), anew);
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
    QCOMPARE(VolumeNumbering::sameFound(was, now, timesKept), same);
}

QTEST_GUILESS_MAIN(TestVolumeNumbering)
#include "tst_volumenumbering.moc"
