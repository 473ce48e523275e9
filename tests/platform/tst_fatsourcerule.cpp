// Which files that a program serving a fusefat volume holds open the FAT-type look may read, and with whose rights,
// from what the kernel tells of them (the program's fdinfo and mountinfo, the file's type, the disks a block device
// stands on) and who the program and the job are.
#include "platform/FatSourceRule.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using FatSourceRule::Disk;
using FatSourceRule::Identity;
using FatSourceRule::Way;

// Declaring these types as metatypes lets them serve as QTest data columns and be read back with
// QFETCH.
Q_DECLARE_METATYPE(FatSourceRule::Identity)
Q_DECLARE_METATYPE(FatSourceRule::Way)
Q_DECLARE_METATYPE(QList<FatSourceRule::Disk>)

namespace {

// A program's mounts: the system's volume, its devices, a USB stick's FAT through fusefat, a network volume, an
// overlay, a tmpfs, an xfs volume.
const QByteArray kMountInfo = "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                              "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,mode=755\n"
                              "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                              "45 27 0:40 / /media/stick rw,nosuid,nodev - fuse.fusefat fusefat rw,user_id=4242\n"
                              "46 27 0:41 / /mnt/share rw - nfs4 server:/share rw\n"
                              "47 27 0:42 / /mnt/layers rw - overlay overlay rw,lowerdir=/a,upperdir=/b\n"
                              "48 27 0:43 / /mnt/a\\040b rw - tmpfs tmpfs rw\n"
                              "49 27 259:1 / /srv rw - xfs /dev/nvme0n1p1 rw\n"
                              "50 27 0:44 / /mnt/hidden rw - tmpfs tmpfs rw\n"
                              "51 27 0:45 / /mnt/hidden rw - fuse.sshfs host: rw\n";

// Builds the text of one fdinfo entry. The flags are written in octal behind a literal 0, so
// O_RDWR (2) gives "flags:\t02". mnt_id picks a line of kMountInfo by its first field: 27 is ext4,
// 23 devtmpfs, 45 fusefat, 46 nfs4, 47 overlay, 48 tmpfs and 49 xfs.
QByteArray fdinfo(int flags, int mountId)
{
    return "pos:\t0\nflags:\t0" + QByteArray::number(flags, 8) + "\nmnt_id:\t" + QByteArray::number(mountId) +
           "\nino:\t12\n";
}

// A program of one user and one group: its real, effective, saved and fs ids alike.
Identity as(uid_t uid, gid_t gid, const QList<gid_t>& groups = {})
{
    // The fields, in order, are uid, gid, supplementary groups, the four uids and the four gids.
    // uid and gid equal the fourth (fs) entries, as fromStatus fills them.
    return {uid, gid, groups, {uid, uid, uid, uid}, {gid, gid, gid, gid}};
}

const Identity kRoot = as(0, 0);
// 4242 is also the user_id of the fusefat mount line, so this is the program's owner in the rows.
const Identity kOwner = as(4242, 4242);
const Identity kOwnerInAGroup = as(4242, 4242, {100});
const Identity kOther = as(5151, 5151);

} // namespace

class TestFatSourceRule : public QObject {
    Q_OBJECT

private slots:
    void judge_data();
    void judge();
    void identityFromStatus();
};

void TestFatSourceRule::judge_data()
{
    QTest::addColumn<QByteArray>("fdinfo");
    // Otherwise the column holds the S_IF type bits of the file's mode.
    QTest::addColumn<int>("type"); // 0: not looked at yet
    QTest::addColumn<QList<Disk>>("disks");
    QTest::addColumn<Identity>("owner");
    QTest::addColumn<Identity>("job");
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("why");
    const QList<Disk> none;
    const int file = S_IFREG;
    const int device = S_IFBLK;
    // O_CLOEXEC is added to show that flags other than the access mode leave the verdict alone.
    const int readable = O_RDONLY | O_CLOEXEC;
    // Read, and with whose rights.
    QTest::newRow("an image on ext4, another user's program, root's job: as its owner")
        << fdinfo(O_RDWR, 27) << file << none << kOwner << kRoot << Way::AsItsOwner << QString();
    QTest::newRow("an image on tmpfs, the job's own user")
        << fdinfo(readable, 48) << file << none << kOwner << kOwner << Way::WithJobsRights << QString();
    QTest::newRow("root's program, root's job")
        << fdinfo(O_RDWR, 49) << file << none << kRoot << kRoot << Way::WithJobsRights << QString();
    // The groups decide the way, as these three rows show. Root's job is in group 6, which the
    // program lacks, so it reads as the owner. A job with fewer groups than the program keeps its
    // own rights. A job that is not root but is in a group the program lacks is skipped, since it
    // cannot take on the owner's rights.
    QTest::newRow("root's program, root's job in other groups")
        << fdinfo(O_RDWR, 49) << file << none << kRoot << as(0, 0, {6}) << Way::AsItsOwner << QString();
    QTest::newRow("the owner's user in fewer groups than the program")
        << fdinfo(O_RDWR, 27) << file << none << kOwnerInAGroup << kOwner << Way::WithJobsRights << QString();
    QTest::newRow("the owner's user in a group the program is not in")
        << fdinfo(O_RDWR, 27) << file << none << kOwner << kOwnerInAGroup << Way::Skip
        << QStringLiteral("a file of another user's program, whose rights this user cannot take on");
    QTest::newRow("another user's program, a job not root")
        << fdinfo(O_RDWR, 27) << file << none << kOwner << kOther << Way::Skip
        << QStringLiteral("a file of another user's program, whose rights this user cannot take on");
    // With the type unknown, the verdict is LookFirst: the devtmpfs and O_PATH cases are only
    // settled once the mode is known. The rows below, with a known type, skip both.
    QTest::newRow("not looked at yet, on devtmpfs: may be a block device")
        << fdinfo(O_RDWR, 23) << 0 << none << kOwner << kRoot << Way::LookFirst << QString();
    QTest::newRow("not looked at yet, open only as a path: may be looked at")
        << fdinfo(O_PATH, 27) << 0 << none << kOwner << kRoot << Way::LookFirst << QString();
    // A set-user-ID or set-group-ID program: some of its ids are its user's, the others another's (root's). With
    // whichever the file were read, the verdict would tell its user of a file opened with rights it lacks.
    const QString mixed = QStringLiteral("a file of a program whose real, effective, saved and file-system ids differ");
    const char* const kPositions[] = {"real", "effective", "saved", "fs"};
    // This makes eight rows. Each changes one of the four uid or gid positions. The uid or gid
    // field is then set to the fs entry, so the disagreement stays among the four.
    for (int at = 0; at < 4; ++at) {
        Identity setuid = kRoot;
        setuid.uids[at] = 4242;
        setuid.uid = setuid.uids[3];
        QTest::addRow("uids that disagree: the %s one the user's, the others root's", kPositions[at])
            << fdinfo(O_RDWR, 27) << file << none << setuid << kRoot << Way::Skip << mixed;
        Identity setgid = kOwner;
        setgid.gids[at] = 0;
        setgid.gid = setgid.gids[3];
        QTest::addRow("gids that disagree: the %s one root's, the others the user's", kPositions[at])
            << fdinfo(O_RDWR, 27) << file << none << setgid << kRoot << Way::Skip << mixed;
    }
    // Mixed ids give Skip even while the type is still unknown, not LookFirst.
    QTest::newRow("a setuid-root program of the job's own user, not looked at yet")
        << fdinfo(O_RDWR, 27) << 0 << none << Identity{0, 4242, {}, {4242, 0, 0, 0}, {4242, 4242, 4242, 4242}} << kOwner
        << Way::Skip << mixed;
    // Empty id lists are judged like mixed ones.
    QTest::newRow("ids not told") << fdinfo(O_RDWR, 27) << file << none << Identity{0, 0, {}, {}, {}} << kRoot
                                  << Way::Skip << mixed;
    // How it was opened.
    QTest::newRow("open only as a path") << fdinfo(O_PATH | O_CLOEXEC, 27) << file << none << kOwner << kRoot
                                         << Way::Skip << QStringLiteral("a file open only as a path");
    QTest::newRow("open for writing only") << fdinfo(O_WRONLY, 27) << file << none << kRoot << kRoot << Way::Skip
                                           << QStringLiteral("a file open for writing only");
    // Without mnt_id the file is skipped even with its type unknown.
    QTest::newRow("fdinfo without mnt_id")
        << QByteArray("pos:\t0\nflags:\t02\n") << 0 << none << kRoot << kRoot << Way::Skip
        << QStringLiteral("a file whose volume the kernel does not tell");
    // Its volume, found by its mount in the program's mountinfo.
    QTest::newRow("a file on a FUSE volume") << fdinfo(O_RDWR, 45) << 0 << none << kOwner << kRoot << Way::Skip
                                             << QStringLiteral("a file on a fuse.fusefat volume");
    QTest::newRow("a file on a network volume")
        << fdinfo(O_RDWR, 46) << 0 << none << kRoot << kRoot << Way::Skip << QStringLiteral("a file on a nfs4 volume");
    QTest::newRow("a file on an overlay") << fdinfo(O_RDWR, 47) << 0 << none << kRoot << kRoot << Way::Skip
                                          << QStringLiteral("a file on a overlay volume");
    // Mount id 99 has no line in kMountInfo.
    QTest::newRow("a mount not among the program's")
        << fdinfo(O_RDWR, 99) << 0 << none << kRoot << kRoot << Way::Skip
        << QStringLiteral("a file on a volume that is not among the program's mounts");
    // On devtmpfs only block devices pass; a regular file there is skipped.
    QTest::newRow("a plain file on devtmpfs") << fdinfo(O_RDWR, 23) << file << none << kRoot << kRoot << Way::Skip
                                              << QStringLiteral("a file on a devtmpfs volume");
    // Character devices and FIFOs are skipped on any volume.
    QTest::newRow("a character device") << fdinfo(O_RDWR, 23) << int(S_IFCHR) << none << kRoot << kRoot << Way::Skip
                                        << QStringLiteral("neither a file nor a block device");
    QTest::newRow("a FIFO on ext4") << fdinfo(O_RDONLY, 27) << int(S_IFIFO) << none << kRoot << kRoot << Way::Skip
                                    << QStringLiteral("neither a file nor a block device");
    // Block devices, by the disks they stand on.
    QTest::newRow("a USB stick's partition")
        << fdinfo(O_RDWR, 23) << device << QList<Disk>{{"sdb"}} << kRoot << kRoot << Way::WithJobsRights << QString();
    QTest::newRow("a loop device") << fdinfo(O_RDWR, 23) << device << QList<Disk>{{"loop0"}} << kOwner << kRoot
                                   << Way::Skip << QStringLiteral("a loop device (loop0)");
    QTest::newRow("a network block device")
        << fdinfo(O_RDWR, 23) << device << QList<Disk>{{"nbd0"}} << kRoot << kRoot << Way::Skip
        << QStringLiteral("a block device served by a program or over the network (nbd0)");
    QTest::newRow("a device mapper over a loop device")
        << fdinfo(O_RDWR, 23) << device << QList<Disk>{{"dm-0"}, {"loop1"}} << kRoot << kRoot << Way::Skip
        << QStringLiteral("a loop device (loop1)");
    QTest::newRow("a device mapper over a userspace block device")
        << fdinfo(O_RDWR, 23) << device << QList<Disk>{{"dm-1"}, {"ublkb0"}} << kRoot << kRoot << Way::Skip
        << QStringLiteral("a block device served by a program or over the network (ublkb0)");
    // An empty disk list is refused rather than passed.
    QTest::newRow("a block device whose disk is not told")
        << fdinfo(O_RDWR, 23) << device << none << kRoot << kRoot << Way::Skip
        << QStringLiteral("a block device whose disk is not told");
}

void TestFatSourceRule::judge()
{
    QFETCH(QByteArray, fdinfo);
    QFETCH(int, type);
    QFETCH(QList<Disk>, disks);
    QFETCH(Identity, owner);
    QFETCH(Identity, job);
    QFETCH(Way, way);
    QFETCH(QString, why);
    // judge receives the fdinfo text, the program's mountinfo, the mode, the disks and both
    // identities in one argument. why is compared before way, so a failure shows the reason text.
    const FatSourceRule::Verdict verdict = FatSourceRule::judge({fdinfo, kMountInfo, mode_t(type), disks, owner, job});
    QCOMPARE(verdict.why, why);
    QCOMPARE(int(verdict.way), int(way));
}

// The fs identity is the fourth field of Uid and Gid; all four are kept.
void TestFatSourceRule::identityFromStatus()
{
    bool ok = false;
    // Uid and Gid lines each need four fields, which become uids and gids; the fourth also becomes
    // uid and gid. Groups may end with a blank.
    const Identity identity = Identity::fromStatus(
        "Name:\tfusefat\nUid:\t4242\t4242\t4242\t4343\nGid:\t100\t100\t100\t101\nGroups:\t24 25 \n", &ok);
    QVERIFY(ok);
    QCOMPARE(identity, (Identity{4343, 101, {24, 25}, {4242, 4242, 4242, 4343}, {100, 100, 100, 101}}));
    // Without Uid and Gid lines, ok is false.
    Identity::fromStatus("Name:\tgone\n", &ok);
    QVERIFY(!ok);
    // A Uid line of three fields also gives ok false, even when Gid is complete.
    Identity::fromStatus("Uid:\t4242\t0\t0\nGid:\t0\t0\t0\t0\nGroups:\t\n", &ok);
    QVERIFY(!ok);
}

QTEST_GUILESS_MAIN(TestFatSourceRule)
#include "tst_fatsourcerule.moc"
