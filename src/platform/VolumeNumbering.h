#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <sys/types.h>

struct stat;

// Whether a volume keeps an entry's inode number. FAT and exFAT have no inode numbers: their drivers (vfat and exfat
// in the kernel, exfat-fuse, fusefat) give an entry a new one each time they read it in again after the kernel forgot
// it, which it does with anything nothing holds open whenever memory runs short. So do other FUSE volumes whose
// programs leave the numbering to the FUSE library (sshfs: its listings show FUSE's "unknown" number), an overlay
// over two volumes without xino, for its folders, and an overlay with a layer on any of these, which shows that layer's
// numbers, with xino or without. There a number tells an entry only while something holds it; an
// entry found again by name is told by its kind, size and time instead, but only where nobody else could have put
// another one there (see trustIn): on FAT and exFAT, which keep no owners or modes, whoever may write may change
// anything already, so there it holds everywhere.
// A FUSE volume whose source is a folder (bindfs, gocryptfs) resolves every entry by its path in that folder at each
// call, also one the job holds: a held folder follows its path when another user exchanges folders under the mount,
// and shows the number of whatever is under it now. Its numbers are those of the volume under it, folder by folder
// (kindIn): where that volume keeps them (ext4), a number found changed tells an exchange as it does there; where it
// gives them anew (exFAT), no number, held or not, is proof either way, and entries are told as there, in trusted
// folders. The job writes only into folders there that nobody else could exchange (pathTrust).
namespace VolumeNumbering {

enum class Kind {
    Keeps,     // numbers last as long as the entries (ext4, tmpfs, btrfs, ntfs-3g, an overlay on one volume)
    Anew,      // FAT, exFAT: numbers anew, keeps no owners or modes; entries found again by name wherever they are
    Renumbers, // numbers anew, and is no FAT or exFAT (sshfs, a FUSE volume whose listing shows FUSE's unknown
               // number, a FUSE volume whose source is a folder, an overlay over two volumes without xino or with a
               // layer on a volume that numbers anew): entries found again by name only where trusted
    Unknown,   // a fuseblk volume whose device could not be read nor found in udev's database, or an overlay with a
               // layer on one: the numbers are still checked until the job learns better (learned(), tellByListing())
};

// What the first sector of a block device says it holds.
enum class BootSector { NotRead, Exfat, Fat, Ntfs, Other };
BootSector bootSectorKind(const QByteArray& firstSector);

// What udev's database record of a block device (/run/udev/data/b<major>:<minor>) says its file system is, as the
// first sector would: its line "E:ID_FS_TYPE=exfat" gives Exfat, "vfat" or "msdos" Fat, "ntfs" Ntfs, another type
// Other, none NotRead.
BootSector recordedType(const QByteArray& udevRecord);

// What an overlay's layers are: on one volume, on several (told by their device numbers, looked at by their paths
// as the job may), with xino (the layers' numbers, kept apart by the layer: they last where the layers' do), untold
// (a layer could not be looked at), with a layer on a volume whose numbers do not last (FAT, exFAT, sshfs), whose
// numbers the overlay shows, xino or not, or with none on such a volume but one on a volume of untold kind.
enum class Layers { NotOverlay, OneVolume, Several, Xino, Untold, OnRenumbering, OnUntoldKind };

// The kind by the mount's file system type (mountinfo's, with its subtype: "fuse.sshfs"), its source, for a fuseblk
// volume what its device's first sector (or udev's record of it) says, and for an overlay where its layers are and
// whether one lies on a volume whose numbers do not last.
Kind classify(const QByteArray& type, const QByteArray& source, BootSector boot, Layers layers = Layers::NotOverlay);
// Where an overlay's layers lie, from its super options (lowerdir=, upperdir=, lowerdir+=, datadir+=, xino=): each
// layer's device number is looked up through deviceOf (a path's st_dev, or -1 where it cannot be looked at), and
// the kind of that device's volume through kindOf.
Layers overlayLayers(const QByteArray& superOptions, const std::function<qint64(const QByteArray& path)>& deviceOf,
                     const std::function<Kind(qint64 device)>& kindOf);

// The kind of the volume of this device number (st_dev), read from /proc/self/mountinfo and, for fuseblk, from the
// device's first sector (read as the job may, on a thread of its own that the job waits for no longer than a limit),
// else from udev's record of the device, where the machine keeps one (world-readable); and what the running job told
// of it since (learned(), tellByListing()). The kind told from the mount is kept per device until the next job starts.
Kind of(dev_t device);
// True on FAT and exFAT (Kind::Anew): entries found again by name are taken by kind, size and time anywhere.
bool anew(dev_t device);
// True where numbers do not last (Kind::Anew or Kind::Renumbers): what the job must find again is held while it can.
bool renumbers(dev_t device);
// True where the volume's kind could not be told (Kind::Unknown): a number found changed there may be the volume's
// own doing as well as another program's.
bool untold(dev_t device);
// True on a FUSE volume whose source is a folder (resolvesByPath): a folder held there is no proof that it is the one
// the job checked, so the job writes into (and removes from) a folder there only where nobody else could change where
// its path leads (pathTrust).
bool resolvesByPath(dev_t device);
// How the entries found in the open folder are numbered: its volume's kind; on a volume that resolves by path, the
// kind of the volume that the folder under it lies on (a volume mounted under the source counts for its part), and
// Kind::Unknown where the job could not look there (the numbers are checked then).
Kind kindIn(int folderFd, const struct stat* known = nullptr); // known: the folder's status, where looked at already
// The same for an entry of the volume of device found in the open folder (an entry may lie on a volume mounted there).
Kind kindAt(int folderFd, dev_t device);
// Whether a volume of this mount type (mountinfo's) and source resolves every entry by its path in a folder: a FUSE
// volume (not fuseblk, which is served from a block device) whose source is an absolute path where a folder is, or
// where nothing can be looked at (sourceIsFolder: a folder, or not to be looked at as the job may). bindfs is such a
// volume whatever it is called, and "fuse.bindfs" also where it names itself as its source (its source's path holds a
// blank or a comma); a program that names itself as its source (fusefat) or a host (sshfs) is not.
bool resolvesByPath(const QByteArray& type, const QByteArray& source, bool sourceIsFolder);

// What the job learned of a volume by making entries in the open folder (a destination, or a move's source where the
// job makes its working folders; never a copy's source): a fuseblk volume of unknown kind that keeps no modes (a chmod
// that returns 0 and does not stick) and holds no hard links is taken as FAT or exFAT (ntfs-3g, which ignores a chmod
// as well unless mounted with permissions, holds hard links). For root it must keep no owners either; for anyone else
// every entry it makes is its own on a volume mounted for it, so the owners tell nothing. Never a fuse or fuse.*
// volume, where a chmod that does not stick says nothing of who may write behind it. It holds for the job that learned
// it, and for later jobs only where the kernel's unique mount id (Linux 6.8) names the same mount: the device number
// and mountinfo's id are both given again to the next volume mounted there. On a volume that resolves by path it is
// learned of the volume under the folder (a bindfs over a stick whose device only root may read), for the job alone.
void learned(int folderFd, bool keepsOwners, bool keepsModes, bool hardLinks);
void learned(dev_t device, bool keepsOwners, bool keepsModes, bool hardLinks) = delete; // the folder, not its device
// Whether learned() may still tell this volume's kind: its kind could not be told from the mount, and the job has not
// learned it yet (its listing may have told that its numbers do not last).
bool learnable(dev_t device);
// The same for the volume of the open folder: on a volume that resolves by path, the volume under the folder.
bool learnableIn(int folderFd);

// How the listing of a folder (counting "." and "..") told its volume apart from what the kinds said.
struct Disagreement {
    QByteArray mountPoint;
    QByteArray type; // the mount's type, "fuse.sshfs"
    Kind told = Kind::Keeps;
    bool listedAnew = false; // the listing showed FUSE's unknown number (else: the numbers themselves)
};
// Tells from a listing of the open folder whether its volume numbers its entries anew, for the rest of the job: on a
// FUSE volume, FUSE's unknown number (0xffffffff) for any entry, "." and ".." too, means the FUSE library numbers the
// entries itself, anew once the kernel forgets them, whatever the kinds said. A listing whose numbers are real proves
// nothing (fusefat with readdir_ino lists the library's numbers once they were looked up), and a listing that differs
// from stat never counts (a mount inside the folder, an entry renamed meanwhile), so that nobody who may write a
// folder can make a volume whose numbers last be taken as one whose numbers do not. On an overlay whose layers could
// not be looked at, a file shown on another device than its folder tells layers on several volumes without xino.
// An empty listing tells nothing. Where the listing disagrees with the kinds, the running job's disagreements() say so.
void tellByListing(int folderFd);
QList<Disagreement> disagreements();

// Whether entries found again by name inside a folder may be taken by what they look like (their kind, size and time)
// once their numbers changed: why not, where not.
enum class Distrust {
    None,
    NumbersLast,      // the numbers last: a changed one is another entry
    Untold,           // the volume's kind could not be told
    OthersMayWrite,   // another user may write the folder (detail says how)
    MountOwner,       // the FUSE volume was mounted by another user (owner), whose program may show anything
    NothingEnforced,  // a FUSE volume mounted without default_permissions (nor FAT, exFAT, nor an sshfs of the job's
                      // own user or root's): the kernel checks no owner or mode it shows
    CannotLook,       // the folder could not be looked at (detail: why)
    NothingHeldAbove, // a top folder found again by its path, with nothing the job held above it
    // On a volume that resolves every entry by its path in a folder (resolvesByPath), the folders under it:
    OthersMayWriteUnder, // another user may write the folder under this one, one above it, or the source
    CannotLookUnder,     // the folder under this one could not be looked at, found, or told as the one shown
    NoMount,             // pathTrust: no mount has the folder's mount id (unmounted while held); detail: why
};
struct Trust {
    Distrust why = Distrust::NumbersLast;
    uid_t owner = 0; // MountOwner, NothingEnforced: who mounted the volume
    QString detail;  // OthersMayWrite, CannotLook, OthersMayWriteUnder, CannotLookUnder: in words
    explicit operator bool() const { return why == Distrust::None; }
    // Why an entry found there with another number could not be told as the one recorded, as a clause ("the volume
    // was mounted by another user (uid 1000), …"); empty where it could be, or where numbers last.
    QString reason() const;
};
// Trusted: on FAT and exFAT (Kind::Anew), every folder; where numbers do not last otherwise (Kind::Renumbers): on FUSE,
// the mount's owner (user_id=) counts as a user who may write every folder unless it is root or the job's user;
// without default_permissions only an sshfs mounted by root or the job's user is trusted, every folder of it (whoever
// may reach it acts as the one remote account, and nothing the job does there reaches outside it); with it, or on a
// volume that is not FUSE, a folder that no other user may write (TrustedFolders::untrustedReason). Never a sticky
// folder: anyone may put an entry there, of any look, whoever owns it (found: the entry, named in the reason).
// copiedUp: found is a file an overlay copied up (see copiedUp()), judged there as where numbers do not last whatever
// the overlay's kind.
// On a volume that resolves every entry by its path in a folder (bindfs), its numbers are those of the volume under
// the folder (kindIn): NumbersLast where that one keeps them; elsewhere the folder must be one nobody else could
// exchange (pathTrust), and not sticky.
Trust trustIn(int folderFd, const struct stat* found = nullptr, bool copiedUp = false);
// Whether the job may write into the open folder of a volume that resolves by path: it and every folder above it up to
// the mount's source and beyond, as they lie under the volume, are ones no other user may write (by the rules of the
// volume each lies on: on FAT and exFAT every folder), the last one shows the number the volume gives the folder when
// asked afresh, and where other users may reach the volume (allow_other), the folder as shown is one they may not
// write either. Where the volume shows other names than those under it (gocryptfs), so that the folder under it cannot
// be found, it counts only where the volume is the job's user's, reached by no other user, and nobody else may write
// its source, the folders above that, or the folders it shows. On any other volume: trusted (Distrust::None); on none
// at all (no mount has the folder's mount id: unmounted while held), never (Distrust::NoMount).
Trust pathTrust(int folderFd, const struct stat* known = nullptr);
// Whether the volume of this device is an sshfs mounted without default_permissions by root or the job's user, every
// folder of which is trusted (the job's notes say so).
bool trustedThroughout(dev_t device, QByteArray* mountPoint = nullptr, uid_t* owner = nullptr);

// At a job's start: what a job tells of its volumes (its listings, what it learned) is its own, and the kinds told from
// the mounts are looked at afresh, mounts changing between jobs. A job's stages run with it as theirs (InJob); calls
// made outside any job take the one forget() began last.
class Job;
std::shared_ptr<Job> startJob();
// While it lives, the calls on this thread are the job's (none: those of the last forget()).
class InJob {
public:
    explicit InJob(std::shared_ptr<Job> job);
    ~InJob();
    InJob(const InJob&) = delete;
    InJob& operator=(const InJob&) = delete;

private:
    std::shared_ptr<Job> m_previous;
};
// Begins anew the facts of calls made outside any job (tests), and looks at the mounts afresh.
void forget();

// Test seam: volumes of this mount type (a test's own FUSE server) are taken as Kind::Anew; empty: none.
void setAnewTypeForTesting(const QByteArray& type);
// Test seam: volumes of this mount type are taken as a fuseblk volume whose kind could not be told (Kind::Unknown,
// learned() applies); empty: none.
void setUntoldTypeForTesting(const QByteArray& type);
// Test seam: the folder udev's database is read from (its file is still named by the device's number); empty puts
// /run/udev/data back.
void setUdevFolderForTesting(const QByteArray& folder);
// Test seam: the kernel's unique mount ids are taken as unknown, as on kernels before 6.8.
void setUniqueMountIdHiddenForTesting(bool hidden);

} // namespace VolumeNumbering

namespace VolumeNumbering {

// An entry as the job recorded it, to be found again by name later.
struct Seen {
    quint64 device = 0;
    quint64 inode = 0;
    quint32 mode = 0; // the kind bits only
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint32 links = 0; // its link count, where recorded (0: not)
    bool isNull() const { return device == 0 && inode == 0; }
    static Seen of(const struct stat& st);
};

// An overlay over two volumes without xino shows a file on its layer's device: one renamed there is copied up, and
// shows its upper layer's device and number once the kernel forgot it. True where entry, found in folderFd, lies so.
bool shownOnLayer(int folderFd, const struct stat& entry);
// An overlay copies a file up to its upper layer when it is first renamed there; a file that has other names in a lower
// layer is copied up alone, which breaks its link to them, and shows the upper file's number from then on, on an
// overlay of any kind. True where now, found in folderFd on an overlay, may be was copied up so: was is recorded with
// more than one link, and now is no folder, on the device was had and the folder has, with another number.
bool copiedUp(const Seen& was, const struct stat& now, int folderFd);
// Why a file an overlay copied up as the job renamed it from the open folder fromFd into folderFd, found there as now,
// could not be told by its look, as a clause ("other users may write the folder it was taken from (…)"); empty where
// it could.
QString copiedUpDistrust(int fromFd, int folderFd, const struct stat& now);

// The entry found by name inside the open folder folderFd now is the one recorded: the same device and number; or,
// where the numbers do not last (also a file on an overlay's layer, see shownOnLayer) and entries found again there are
// trusted (trustIn), the same kind, for anything but a folder the same size, and the same modification time (to FAT's
// 2 s) where timesKept. fromFd: the open folder the job renamed it from, where it did; a file an overlay copied up as
// it was renamed (see copiedUp) is told so only where that folder is trusted too.
bool sameFound(const Seen& was, const struct stat& now, int folderFd, bool timesKept = true, int fromFd = -1);
bool sameFound(const struct stat& was, const struct stat& now, int folderFd, bool timesKept = true, int fromFd = -1);
// The folder is not optional: where an entry was found tells whether it may be taken by what it looks like.
bool sameFound(const Seen& was, const struct stat& now, bool timesKept) = delete;
bool sameFound(const struct stat& was, const struct stat& now, bool timesKept) = delete;

// Not sameFound, but could be the recorded entry all the same: it has the recorded kind, length and time, only another
// number, on a volume whose kind could not be told (untold()) or whose numbers do not last where the folder is not
// trusted. A record then says that the job could not tell, never that the entry was replaced.
bool foundUntold(const Seen& was, const struct stat& now, int folderFd, bool timesKept = true, int fromFd = -1);
bool foundUntold(const Seen& was, const struct stat& now, bool timesKept) = delete;

// Whether the entry found at a name in the open folder folderFd (now) is the one the job made there, last seen with
// this device, number and kind (its kind bits; 0: any): the same device and number; on a volume that resolves every
// entry by its path (bindfs) over one whose numbers do not last, whose numbers say nothing even of what the job holds,
// the same device and kind where the folder is trusted (trustIn): nobody else could have put another there.
bool sameHeld(quint64 device, quint64 inode, quint32 kind, const struct stat& now, int folderFd);
bool sameHeld(const struct stat& held, const struct stat& now, int folderFd);
// The same for an entry the job holds but did not make (one it replaces or sets aside, a source it moves): there, by
// its kind, length and time as well.
bool sameHeldEntry(const struct stat& held, const struct stat& now, int folderFd);

} // namespace VolumeNumbering
