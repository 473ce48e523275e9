#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

// Which files that a program serving a fusefat volume holds open the job may read, to learn the volume's FAT type
// from its boot sector, and how. The program may be anyone's and may hold anything: a file it was handed that its
// owner could never open, one opened only as a path, one on a FUSE or network volume whose program never answers.
// So a file is read only where its volume is a local kernel file system (found by the mount the kernel names in
// the program's fdinfo, in the program's own mountinfo), or where it is a block device that no program or network
// serves; and only with the rights of the program's owner, never with the job's. A program whose real, effective,
// saved and file-system ids differ (set-user-ID or set-group-ID) has no one owner: it holds what it opened with rights
// its user lacks, so nothing of it is read. Decided from what the kernel tells alone, without asking any volume, so
// that it can be judged before anything is touched.
namespace FatSourceRule {

// Who a program is to the file system: its fs user, fs group and supplementary groups, and all its user and group
// ids (real, effective, saved, fs).
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    QList<gid_t> groups;
    QList<uid_t> uids; // real, effective, saved, fs; where not all four are told, the program is not read through
    QList<gid_t> gids;
    // From a /proc/PID/status text (the fourth fields of Uid and Gid are the fs ones); ok false where they are not
    // there.
    static Identity fromStatus(const QByteArray& status, bool* ok);
    bool operator==(const Identity&) const = default;
};

// A disk a block device stands on, as sysfs names it (the device's own disk, then what it is stacked on).
struct Disk {
    QByteArray name; // "sda", "dm-0", "loop3", "nbd0"
};

enum class Way {
    Skip,          // not read at all
    LookFirst,     // judged on its volume alone (type 0): may be looked at, and is judged again once it has been
    AsItsOwner,    // opened again with the owner's fs user, fs group and groups, on a thread of its own
    WithJobsRights // opened again as the job is: the job is the owner to the file system
};

struct Facts {
    QByteArray fdinfo;    // the program's /proc/PID/fdinfo/N
    QByteArray mountinfo; // the program's /proc/PID/mountinfo
    mode_t type = 0;      // the file's type (S_IFREG, S_IFBLK, ...) once found; 0 where not looked at yet
    QList<Disk> disks;    // for a block device, the disks it stands on; empty where sysfs told none
    Identity owner;       // the program's
    Identity job;
};

struct Verdict {
    Way way = Way::Skip;
    QString why; // where skipped, why, in the program's words: "a file on a fuse.sshfs volume"
};

// The whole decision. Where type is 0 only its volume is judged, which is all that can be before the file is looked
// at: Skip then means that it is not to be touched at all, LookFirst that it may be looked at.
Verdict judge(const Facts& facts);

// The mount of that id in a mountinfo text: its type, or empty where it is not there.
QByteArray mountType(const QByteArray& mountinfo, quint64 mountId);

// The fields of an fdinfo text this rule reads.
struct FdInfo {
    bool told = false; // flags and mnt_id were both there
    int flags = 0;
    quint64 mountId = 0;
    quint64 inode = 0; // 0 where the kernel gives none
};
FdInfo parseFdInfo(const QByteArray& fdinfo);

} // namespace FatSourceRule
