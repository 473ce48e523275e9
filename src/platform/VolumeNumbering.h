#pragma once
#include <QByteArray>

#include <sys/types.h>

// Whether a volume keeps an entry's inode number. FAT and exFAT have no inode numbers: their drivers (vfat and exfat
// in the kernel, exfat-fuse, fusefat) give an entry a new one each time they read it in again after the kernel forgot
// it, which it does with anything nothing holds open whenever memory runs short. There a number tells an entry only
// while something holds it; an entry found again by name is told by its kind, size and time instead. Those volumes
// keep no owners or modes either, so whoever may write in one may change anything in it already: finding a folder
// again by name gives nobody a reach they did not have.
namespace VolumeNumbering {

enum class Kind {
    Keeps,          // numbers last as long as the entries (ext4, tmpfs, btrfs, ntfs-3g, bindfs, ...)
    Anew,           // numbers anew and keeps no owners or modes (FAT, exFAT): entries found again by name
    AnewWithOwners, // numbers anew but keeps owners and modes (sshfs): the numbers are still checked
    Unknown,        // a fuseblk volume whose device could not be read: the numbers are still checked
};

// What the first sector of a block device says it holds.
enum class BootSector { NotRead, Exfat, Fat, Ntfs, Other };
BootSector bootSectorKind(const QByteArray& firstSector);

// The kind by the mount's file system type (mountinfo's, with its subtype: "fuse.sshfs"), its source, and for a
// fuseblk volume, what its device's first sector says.
Kind classify(const QByteArray& type, const QByteArray& source, BootSector boot);

// The kind of the volume of this device number (st_dev), read from /proc/self/mountinfo and, for fuseblk, from the
// device's first sector (read as the job may, on a thread of its own that the job waits for no longer than a limit).
// Kept per device until forget().
Kind of(dev_t device);
// True where entries found again by name are taken by kind, size and time (Kind::Anew).
bool anew(dev_t device);
// What the job learned of a destination by making entries there: a volume of unknown kind that keeps neither owners
// nor modes is taken as FAT or exFAT.
void learned(dev_t device, bool keepsOwners, bool keepsModes);
// At a job's start: mounts change between jobs, and device numbers are given again.
void forget();

// Test seam: volumes of this mount type (a test's own FUSE server) are taken as Kind::Anew; empty: none. The
// variable QUILLET_ANEW_VOLUME_TYPE gives one to a job runner started by a test.
void setAnewTypeForTesting(const QByteArray& type);

} // namespace VolumeNumbering

struct stat;

namespace VolumeNumbering {

// An entry as the job recorded it, to be found again by name later.
struct Seen {
    quint64 device = 0;
    quint64 inode = 0;
    quint32 mode = 0; // the kind bits only
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool isNull() const { return device == 0 && inode == 0; }
    static Seen of(const struct stat& st);
};

// The entry found by name now is the one recorded: the same device and number; or, on a volume that numbers anew
// (anew()), the same kind, for anything but a folder the same size, and the same modification time (to FAT's 2 s)
// where timesKept.
bool sameFound(const Seen& was, const struct stat& now, bool timesKept = true);
bool sameFound(const struct stat& was, const struct stat& now, bool timesKept = true);

} // namespace VolumeNumbering
