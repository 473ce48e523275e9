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
    AnewWithOwners, // numbers anew, and the kernel enforces the owners and modes it shows (sshfs with
                    // default_permissions): the numbers are still checked
    Unknown,        // a fuseblk volume whose device could not be read nor found in udev's database: the numbers are
                    // still checked until the job learns better (learned())
};

// What the first sector of a block device says it holds.
enum class BootSector { NotRead, Exfat, Fat, Ntfs, Other };
BootSector bootSectorKind(const QByteArray& firstSector);

// What udev's database record of a block device (/run/udev/data/b<major>:<minor>) says its file system is, as the
// first sector would: its line "E:ID_FS_TYPE=exfat" gives Exfat, "vfat" or "msdos" Fat, "ntfs" Ntfs, another type
// Other, none NotRead.
BootSector recordedType(const QByteArray& udevRecord);

// The kind by the mount's file system type (mountinfo's, with its subtype: "fuse.sshfs"), its source, for a fuseblk
// volume what its device's first sector (or udev's record of it) says, and the mount's super options (sshfs: whether
// the kernel enforces what it shows, default_permissions).
Kind classify(const QByteArray& type, const QByteArray& source, BootSector boot, const QByteArray& superOptions = {});

// The kind of the volume of this device number (st_dev), read from /proc/self/mountinfo and, for fuseblk, from the
// device's first sector (read as the job may, on a thread of its own that the job waits for no longer than a limit),
// else from udev's record of the device, where the machine keeps one (world-readable). Kept per device until forget().
Kind of(dev_t device);
// True where entries found again by name are taken by kind, size and time (Kind::Anew).
bool anew(dev_t device);
// What the job learned of a volume by making entries there (a destination, or a move's source where the job makes its
// working folders; never a copy's source): a fuseblk volume of unknown kind that keeps no modes (a chmod that returns
// 0 and does not stick) and holds no hard links is taken as FAT or exFAT (ntfs-3g, which ignores a chmod as well
// unless mounted with permissions, holds hard links). For root it must keep no owners either; for anyone else every
// entry it makes is its own on a volume mounted for it, so the owners tell nothing. Never a fuse or fuse.* volume,
// where a chmod that does not stick says nothing of who may write behind it.
void learned(dev_t device, bool keepsOwners, bool keepsModes, bool hardLinks);
// True where the volume's kind could not be told (Kind::Unknown): a number found changed there may be the volume's
// own doing as well as another program's.
bool untold(dev_t device);
// At a job's start: mounts change between jobs, and device numbers are given again. What learned() took stays for
// the mount it was learned on, which another job may still be writing to.
void forget();

// Test seam: volumes of this mount type (a test's own FUSE server) are taken as Kind::Anew; empty: none. The
// variable QUILLET_ANEW_VOLUME_TYPE gives one to a job runner started by a test.
void setAnewTypeForTesting(const QByteArray& type);
// Test seam: volumes of this mount type are taken as a fuseblk volume whose kind could not be told (Kind::Unknown,
// learned() applies); empty: none.
void setUntoldTypeForTesting(const QByteArray& type);
// Test seam: the folder udev's database is read from (its file is still named by the device's number); empty puts
// /run/udev/data back.
void setUdevFolderForTesting(const QByteArray& folder);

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

// Not sameFound, but could be the recorded entry all the same: the volume's kind could not be told (untold()) and the
// entry has the recorded kind, length and time, only another number. A record then says that the job could not tell,
// never that the entry was replaced.
bool foundUntold(const Seen& was, const struct stat& now, bool timesKept = true);

} // namespace VolumeNumbering
