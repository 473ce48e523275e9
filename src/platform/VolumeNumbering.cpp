#include "platform/VolumeNumbering.h"

#include "platform/BoundedLook.h"
#include "platform/MountInfo.h"
#include "platform/Names.h"
#include "platform/TrustedFolders.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

namespace VolumeNumbering {

namespace {

// How long a job waits for a device's first sector (a loop device's file may lie on a volume that stopped answering),
// and for the mount at a mount point to say its unique id.
constexpr int kReadLimitMs = 2000;
constexpr qint64 kTimeGrainNs = 2000000000LL;
// What FUSE lists for an entry whose program gave no number of its own (FUSE_UNKNOWN_INO).
constexpr quint64 kFuseUnknownNumber = 0xffffffffULL;

// udev's record of a block device is a small text file; anything larger is not one.
constexpr qint64 kLargestUdevRecord = 64 * 1024;
const QByteArray kUdevFolder = QByteArrayLiteral("/run/udev/data");

using MountLine = MountInfo::Line;

// The kind told from the mount, and what of the mount the trust rules need.
struct Told {
    Kind kind = Kind::Keeps;
    MountLine mount;
    Layers layers = Layers::NotOverlay;
    bool byPath = false; // a FUSE volume whose source is a folder (resolvesByPath)
};

// What the job found of a folder of a volume that resolves by path: the volume the folder under it lies on, how that
// one numbers its entries (as the job tells it now: it may learn it meanwhile), and whether the folder under it is
// sticky.
struct UnderFacts {
    dev_t device = 0;
    Kind kind = Kind::Unknown;
    bool sticky = false;
};

// What one job told of a volume (learned(), tellByListing()), for the mount it told it on.
struct Fact {
    Kind kind = Kind::Keeps;
    quint64 mountId = 0;
};

} // namespace

class Job {
public:
    std::mutex lock;
    QHash<quint64, Fact> facts; // by device
    QList<Disagreement> disagreements;
    // Folders of volumes that resolve by path found trusted, by device and the path the kernel names them by: only
    // root and the job's user could change what lies under them, which the job does not.
    QHash<QPair<quint64, QByteArray>, UnderFacts> trustedByPath;
};

namespace {

std::mutex g_lock;
QHash<quint64, Told> g_told; // by device, until the next job starts
// By device: what a job learned, for the mount of that unique id (the kernel never gives one twice).
struct Remembered {
    quint64 uniqueMountId = 0;
    Kind kind = Kind::Keeps;
};
QHash<quint64, Remembered> g_remembered;
std::shared_ptr<Job> g_outsideJobs = std::make_shared<Job>();
thread_local std::shared_ptr<Job> t_job;
QByteArray g_testType;
QByteArray g_untoldTestType;
QByteArray g_udevFolder;
bool g_uniqueIdHidden = false;
QList<quint64> g_underLook; // overlays whose layers are being looked at (lookLocked), by device

std::shared_ptr<Job> currentJobLocked()
{
    return t_job ? t_job : g_outsideJobs;
}

// The mount of the volume of this device number. The type, source and super options are the volume's own, the same on
// every line of it; where a mount itself counts (its root, its point), the line is the descriptor's (MountInfo::of).
MountLine mountOf(dev_t device)
{
    return MountInfo::volumeOf(device);
}

// The first sector of the block device at source, where it is the volume's own device (its number is the volume's);
// read bounded (see BoundedLook): a loop device's file may lie on a volume that stopped answering.
BootSector readBootSector(const QByteArray& source, dev_t device)
{
    BootSector kind = BootSector::NotRead;
    const auto read = [source, device] {
        const UniqueFd fd(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        char sector[512];
        if (fd && ::fstat(fd.get(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device &&
            ::pread(fd.get(), sector, sizeof sector, 0) == ssize_t(sizeof sector))
            return bootSectorKind(QByteArray(sector, sizeof sector));
        return BootSector::NotRead;
    };
    return BoundedLook::run(read, kReadLimitMs, &kind) == BoundedLook::Ended::Done ? kind : BootSector::NotRead;
}

// udev's record of the block device of this number in folder, read without following a link, where it is a regular
// file of root's (the database's owner).
BootSector readUdevRecord(const QByteArray& folder, dev_t device)
{
    const QByteArray path = folder + "/b" + QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestUdevRecord || st.st_uid != 0)
        return BootSector::NotRead;
    QByteArray record(qsizetype(st.st_size), '\0');
    const ssize_t n = ::pread(fd.get(), record.data(), size_t(record.size()), 0);
    if (n < 0)
        return BootSector::NotRead;
    record.truncate(qsizetype(n));
    return recordedType(record);
}

// A layer's device number, looked up by its path as the job may; -1 where it cannot be.
qint64 pathDevice(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 ? qint64(st.st_dev) : -1;
}

Kind kindLocked(dev_t device, Told* toldOut = nullptr);
// Whether a FUSE volume's source is a folder, or cannot be looked at as the job may (then it may be one); looked at
// bounded: the source may lie on a volume that stopped answering.
bool sourceFolderOrUnseen(const QByteArray& source)
{
    if (!source.startsWith('/'))
        return false; // not a path (a host, a program's name): nothing to look at
    bool folder = true;
    const auto look = [source] {
        struct stat st;
        return ::lstat(source.constData(), &st) != 0 || S_ISDIR(st.st_mode);
    };
    return BoundedLook::run(look, kReadLimitMs, &folder) != BoundedLook::Ended::Done || folder;
}

Told lookLocked(dev_t device)
{
    Told told;
    told.mount = mountOf(device);
    const MountLine& mount = told.mount;
    // Not a mounted volume's number (a btrfs subvolume, an overlay's layer as it shows its files): checked as it is.
    if (mount.isEmpty())
        return told;
    if (!g_testType.isEmpty() && mount.type == g_testType) {
        told.kind = Kind::Anew;
        return told;
    }
    if (!g_untoldTestType.isEmpty() && mount.type == g_untoldTestType) {
        told.kind = Kind::Unknown;
        return told;
    }
    BootSector boot = BootSector::NotRead;
    if (mount.type == "fuseblk") {
        boot = readBootSector(mount.source, device);
        if (boot == BootSector::NotRead)
            boot = readUdevRecord(g_udevFolder.isEmpty() ? kUdevFolder : g_udevFolder, device);
    }
    if (mount.type == "overlay") {
        // Each layer's volume told as any other, g_lock held; a layer that is (or lies on) an overlay under look
        // already tells nothing more.
        g_underLook.append(quint64(device));
        told.layers = overlayLayers(mount.superOptions, pathDevice, [](qint64 layer) {
            return g_underLook.contains(quint64(layer)) ? Kind::Keeps : kindLocked(dev_t(layer));
        });
        g_underLook.removeLast();
    }
    told.kind = classify(mount.type, mount.source, boot, told.layers);
    if (told.kind == Kind::Keeps && mount.fuse() &&
        resolvesByPath(mount.type, mount.source, sourceFolderOrUnseen(mount.source))) {
        told.kind = Kind::Renumbers;
        told.byPath = true;
    }
    return told;
}

// The kernel's unique id of the mount a descriptor or path lies on (never given to another mount); 0 where the kernel
// has none (before Linux 6.8) or it cannot be read.
quint64 uniqueMountId(int dirFd, const char* path, int flags)
{
    struct statx stx;
    if (::statx(dirFd, path, flags | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_MNT_ID_UNIQUE, &stx) != 0 ||
        !(stx.stx_mask & STATX_MNT_ID_UNIQUE))
        return 0;
    return stx.stx_mnt_id;
}

// The unique id of the mount that has this device at its mount point now, read bounded (the mount point's own volume
// may stop answering); 0 where it cannot be told.
quint64 uniqueMountIdAt(const QByteArray& point, dev_t device)
{
    quint64 id = 0;
    const auto read = [point, device]() -> quint64 {
        const UniqueFd fd(::open(point.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_dev != device)
            return 0;
        return uniqueMountId(fd.get(), "", AT_EMPTY_PATH);
    };
    return BoundedLook::run(read, kReadLimitMs, &id) == BoundedLook::Ended::Done ? id : 0;
}

// The kind told from the mount, with what the running job told since on that mount, and what an earlier job learned
// on that very mount.
Kind kindLocked(dev_t device, Told* toldOut)
{
    const quint64 key = quint64(device);
    auto known = g_told.find(key);
    if (known == g_told.end())
        known = g_told.insert(key, lookLocked(device));
    const Told& told = *known;
    if (toldOut)
        *toldOut = told;
    if (told.kind == Kind::Anew || told.mount.isEmpty())
        return told.kind;
    const std::shared_ptr<Job> job = currentJobLocked();
    const std::lock_guard jobLock(job->lock);
    if (const auto fact = job->facts.constFind(key); fact != job->facts.cend() && fact->mountId == told.mount.id)
        return fact->kind;
    if (const auto remembered = g_remembered.constFind(key); remembered != g_remembered.cend() && !g_uniqueIdHidden &&
                                                             told.kind == Kind::Unknown &&
                                                             remembered->uniqueMountId != 0) {
        // Looked up once a job: the mount either is the one an earlier job learned, or it is not.
        const Kind kind =
            uniqueMountIdAt(told.mount.point, device) == remembered->uniqueMountId ? remembered->kind : told.kind;
        job->facts.insert(key, {kind, told.mount.id});
        return kind;
    }
    return told.kind;
}

// The traits an entry found again by name is told by where its number does not last: its kind, for anything but a
// folder its length, and its modification time to FAT's 2 s where timesKept.
bool sameTraits(const Seen& was, const struct stat& now, bool timesKept)
{
    if (was.mode != quint32(now.st_mode & S_IFMT))
        return false;
    if (S_ISDIR(now.st_mode))
        return true;
    // FAT keeps a time to 2 s, exFAT to 10 ms, and a driver may give the time it was set to until it reads the
    // entry in again: within 2 s is the same time.
    const Seen found = Seen::of(now);
    return was.size == found.size && (!timesKept || std::llabs(was.mtimeNs - found.mtimeNs) < kTimeGrainNs);
}

bool ownOrRoots(uid_t uid)
{
    return uid == 0 || uid == ::geteuid();
}

// One layer path of an overlay's options: "\:" and "\\" stand for the characters themselves.
QList<QByteArray> layerPaths(const QByteArray& value, bool several)
{
    QList<QByteArray> paths;
    QByteArray path;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            path.append(value[++i]);
        } else if (value[i] == ':' && several) {
            paths.append(path);
            path.clear();
        } else {
            path.append(value[i]);
        }
    }
    paths.append(path);
    return paths;
}

} // namespace

BootSector bootSectorKind(const QByteArray& firstSector)
{
    if (firstSector.size() < 90)
        return BootSector::Other;
    const QByteArray oem = firstSector.mid(3, 8);
    if (oem == "EXFAT   ")
        return BootSector::Exfat;
    if (oem == "NTFS    ")
        return BootSector::Ntfs;
    // FAT12 and FAT16 name their type at byte 54, FAT32 at byte 82; the names are only informative, so the
    // BIOS parameter block's own shape counts too: 512 to 4096 bytes a sector, 1 or 2 FATs, a jump at the start.
    if (firstSector.mid(54, 3) == "FAT" || firstSector.mid(82, 5) == "FAT32")
        return BootSector::Fat;
    const int bytesPerSector = quint8(firstSector[11]) | (quint8(firstSector[12]) << 8);
    const int fats = quint8(firstSector[16]);
    const bool jump = quint8(firstSector[0]) == 0xEB || quint8(firstSector[0]) == 0xE9;
    if (jump && (bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048 || bytesPerSector == 4096) &&
        (fats == 1 || fats == 2) && firstSector.size() >= 512 && quint8(firstSector[510]) == 0x55 &&
        quint8(firstSector[511]) == 0xAA)
        return BootSector::Fat;
    return BootSector::Other;
}

BootSector recordedType(const QByteArray& udevRecord)
{
    for (const QByteArray& line : udevRecord.split('\n')) {
        if (!line.startsWith("E:ID_FS_TYPE="))
            continue;
        const QByteArray type = line.mid(13).trimmed();
        if (type == "exfat")
            return BootSector::Exfat;
        if (type == "vfat" || type == "msdos")
            return BootSector::Fat;
        if (type == "ntfs")
            return BootSector::Ntfs;
        return type.isEmpty() ? BootSector::NotRead : BootSector::Other;
    }
    return BootSector::NotRead;
}

Layers overlayLayers(const QByteArray& superOptions, const std::function<qint64(const QByteArray& path)>& deviceOf,
                     const std::function<Kind(qint64 device)>& kindOf)
{
    QList<QByteArray> paths;
    bool xino = false;
    for (const QByteArray& option : superOptions.split(',')) {
        if (option == "xino=on" || option == "xino=auto")
            xino = true;
        else if (option.startsWith("lowerdir="))
            paths += layerPaths(option.mid(9), true);
        else if (option.startsWith("upperdir="))
            paths += layerPaths(option.mid(9), false);
        else if (option.startsWith("lowerdir+=") || option.startsWith("datadir+="))
            paths += layerPaths(option.mid(option.indexOf('=') + 1), false);
    }
    // xino keeps the layers' numbers apart, but they are still the layers' own: a layer that numbers anew tells.
    qint64 first = -1;
    bool several = false;
    bool untold = paths.isEmpty();
    bool untoldKind = false;
    for (const QByteArray& path : std::as_const(paths)) {
        const qint64 device = path.isEmpty() ? -1 : deviceOf(path);
        const Kind kind = device >= 0 ? kindOf(device) : Kind::Keeps;
        if (kind == Kind::Anew || kind == Kind::Renumbers)
            return Layers::OnRenumbering;
        untoldKind = untoldKind || kind == Kind::Unknown;
        if (device < 0)
            untold = true;
        else if (first >= 0 && device != first)
            several = true;
        if (device >= 0)
            first = device;
    }
    // Without xino, folders over several volumes take numbers of the overlay's own, whatever the layers.
    if (several && !xino)
        return Layers::Several;
    if (untoldKind)
        return Layers::OnUntoldKind;
    if (xino)
        return Layers::Xino;
    if (untold)
        return Layers::Untold;
    return several ? Layers::Several : Layers::OneVolume;
}

Kind classify(const QByteArray& type, const QByteArray& source, BootSector boot, Layers layers)
{
    if (type == "vfat" || type == "msdos" || type == "exfat" || type == "sdfat")
        return Kind::Anew;
    // Over two volumes without xino an overlay gives its folders numbers from a pool of its own, anew once the kernel
    // forgot them; its files keep their layer's numbers, on a device number of the layer's (which no mount has). A
    // layer that numbers anew has the overlay show its new numbers, xino or not.
    if (type == "overlay")
        return layers == Layers::Several || layers == Layers::OnRenumbering ? Kind::Renumbers
               : layers == Layers::OnUntoldKind                             ? Kind::Unknown
                                                                            : Kind::Keeps;
    const qsizetype dot = type.indexOf('.');
    const QByteArray base = dot < 0 ? type : type.left(dot);
    const QByteArray subtype = dot < 0 ? QByteArray() : type.mid(dot + 1);
    if (base != "fuse" && base != "fuseblk")
        return Kind::Keeps;
    // A FUSE volume without a subtype names its program as its source where the program says so (fusefat does).
    const QByteArray program = subtype.isEmpty() ? source : subtype;
    if (program == "fusefat" || program == "exfat" || program == "exfat-fuse" || program == "fuse-exfat")
        return Kind::Anew;
    // sshfs numbers an entry by its path, anew once the kernel forgot it: a folder exchanged on the server keeps the
    // number of its path, so the numbers never told an exchange there.
    if (program == "sshfs")
        return Kind::Renumbers;
    if (base == "fuseblk" && subtype.isEmpty()) {
        switch (boot) {
        case BootSector::Exfat:
        case BootSector::Fat:
            return Kind::Anew;
        case BootSector::NotRead:
            return Kind::Unknown;
        case BootSector::Ntfs:
        case BootSector::Other:
            return Kind::Keeps;
        }
    }
    return Kind::Keeps;
}

Kind of(dev_t device)
{
    const std::lock_guard lock(g_lock);
    return kindLocked(device);
}

bool anew(dev_t device)
{
    return of(device) == Kind::Anew;
}

bool renumbers(dev_t device)
{
    const Kind kind = of(device);
    return kind == Kind::Anew || kind == Kind::Renumbers;
}

bool untold(dev_t device)
{
    return of(device) == Kind::Unknown;
}

bool resolvesByPath(const QByteArray& type, const QByteArray& source, bool sourceIsFolder)
{
    // bindfs names itself as its source where the source's path holds a blank or a comma: it is one all the same.
    if (type == "fuse.bindfs")
        return true;
    return (type == "fuse" || type.startsWith("fuse.")) && source.startsWith('/') && sourceIsFolder;
}

bool resolvesByPath(dev_t device)
{
    Told told;
    const std::lock_guard lock(g_lock);
    (void)kindLocked(device, &told);
    return told.byPath;
}

namespace {
Trust underTrust(int folderFd, const struct stat& viewed, UnderFacts* facts);
} // namespace

void learned(int folderFd, bool keepsOwners, bool keepsModes, bool hardLinks)
{
    struct stat st;
    if (keepsModes || hardLinks || (keepsOwners && ::geteuid() == 0) || ::fstat(folderFd, &st) != 0)
        return;
    // On a volume that resolves by path, what the entries made there keep is what the volume under the folder keeps
    // (a link there is made there, which FAT and exFAT cannot): learned for that one, for the running job.
    if (resolvesByPath(st.st_dev)) {
        UnderFacts under;
        if (!underTrust(folderFd, st, &under))
            return;
        const std::lock_guard lock(g_lock);
        Told told;
        (void)kindLocked(under.device, &told);
        if (told.kind != Kind::Unknown || told.mount.isEmpty())
            return;
        const std::shared_ptr<Job> job = currentJobLocked();
        const std::lock_guard jobLock(job->lock);
        job->facts.insert(quint64(under.device), {Kind::Anew, told.mount.id});
        return;
    }
    // The unique id of the mount written to, from the folder itself (not its mount point, which another mount may
    // cover since).
    const quint64 unique = uniqueMountId(folderFd, "", AT_EMPTY_PATH);
    const std::lock_guard lock(g_lock);
    // Also where its listing told it to number anew: what it keeps tells FAT or exFAT apart from other such volumes.
    Told told;
    (void)kindLocked(st.st_dev, &told);
    if (told.kind != Kind::Unknown)
        return;
    const std::shared_ptr<Job> job = currentJobLocked();
    {
        const std::lock_guard jobLock(job->lock);
        job->facts.insert(quint64(st.st_dev), {Kind::Anew, told.mount.id});
    }
    if (unique != 0 && !g_uniqueIdHidden)
        g_remembered.insert(quint64(st.st_dev), {unique, Kind::Anew});
}

bool learnable(dev_t device)
{
    const std::lock_guard lock(g_lock);
    Told told;
    const Kind kind = kindLocked(device, &told);
    return told.kind == Kind::Unknown && kind != Kind::Anew;
}

bool learnableIn(int folderFd)
{
    struct stat st;
    if (::fstat(folderFd, &st) != 0)
        return false;
    if (!resolvesByPath(st.st_dev))
        return learnable(st.st_dev);
    UnderFacts under;
    return underTrust(folderFd, st, &under) && learnable(under.device);
}

void tellByListing(int folderFd)
{
    struct stat folder;
    if (::fstat(folderFd, &folder) != 0 || !S_ISDIR(folder.st_mode))
        return;
    Told told;
    {
        const std::lock_guard lock(g_lock);
        (void)kindLocked(folder.st_dev, &told);
    }
    const bool fuse = told.mount.fuse();
    const bool untoldLayers = told.mount.type == "overlay" && told.layers == Layers::Untold;
    if (!fuse && !untoldLayers)
        return;
    // A listing of its own: the held descriptor may be a path descriptor, and its position is the caller's.
    const UniqueFd listing(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing)
        return;
    alignas(struct dirent64) char buffer[16384];
    const ssize_t got = ::getdents64(listing.get(), buffer, sizeof buffer);
    if (got <= 0)
        return; // nothing listed tells nothing
    bool unknownNumber = false;
    bool layersApart = false;
    bool realNumbers = false;
    for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += e->d_reclen;
        if (quint64(e->d_ino) == kFuseUnknownNumber) {
            unknownNumber = true;
            continue;
        }
        realNumbers = true;
        if (untoldLayers && e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(listing.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
                st.st_dev != folder.st_dev)
                layersApart = true;
        }
    }
    const bool anewNow = (fuse && unknownNumber) || layersApart;
    const std::lock_guard lock(g_lock);
    const Kind kind = kindLocked(folder.st_dev);
    const std::shared_ptr<Job> job = currentJobLocked();
    const std::lock_guard jobLock(job->lock);
    const auto noted = [&](bool listedAnew) {
        for (const Disagreement& d : std::as_const(job->disagreements))
            if (d.mountPoint == told.mount.point && d.listedAnew == listedAnew)
                return;
        job->disagreements.append({told.mount.point, told.mount.type, told.kind, listedAnew});
    };
    if (anewNow && kind != Kind::Anew && kind != Kind::Renumbers) {
        job->facts.insert(quint64(folder.st_dev), {Kind::Renumbers, told.mount.id});
        noted(true);
    } else if (fuse && !unknownNumber && realNumbers && kind == Kind::Anew && told.kind == Kind::Anew) {
        noted(false); // real numbers where FAT or exFAT was told: nothing changes, the kind holds
    }
}

QList<Disagreement> disagreements()
{
    std::shared_ptr<Job> job;
    {
        const std::lock_guard lock(g_lock);
        job = currentJobLocked();
    }
    const std::lock_guard jobLock(job->lock);
    return job->disagreements;
}

namespace {

// How another user may write a folder under a volume that resolves by path (fd readable, st its status), by the rules
// of the volume it lies on.
TrustedFolders::UnderRule underRule(int fd, const struct stat& st)
{
    TrustedFolders::UnderRule rule;
    Told told;
    Kind kind;
    {
        const std::lock_guard lock(g_lock);
        kind = kindLocked(st.st_dev, &told);
    }
    // Another volume of this kind under it is not looked under in turn.
    if (told.byPath) {
        rule.cannotLook = true;
        rule.reason = QStringLiteral("lies on another volume that resolves every entry by its path");
        return rule;
    }
    // Whoever may write FAT or exFAT may change anything there already, and no link there leads out of it.
    if (kind == Kind::Anew)
        return rule;
    if (told.mount.fuse()) {
        const qint64 owner = told.mount.owner();
        if (owner < 0 || !ownOrRoots(uid_t(owner))) {
            rule.reason = QStringLiteral("on a volume mounted by another user (uid %1)").arg(owner);
            return rule;
        }
        if (!told.mount.hasOption("default_permissions")) {
            rule.reason = QStringLiteral("on a volume mounted without default_permissions");
            return rule;
        }
    }
    int err = 0;
    rule.reason = TrustedFolders::untrustedReason(fd, st, &err);
    if (err) {
        rule.cannotLook = true;
        rule.reason = QStringLiteral("could not be looked at (%1)").arg(rule.reason);
    }
    return rule;
}

// The path the kernel names the open folder by, as the job's record of what it found under it is kept.
QByteArray shownPath(int folderFd)
{
    char buffer[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folderFd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    return n > 0 && n < ssize_t(sizeof buffer) ? QByteArray(buffer, n) : QByteArray();
}

// What the folder held as folderFd (viewed: as the volume shows it) lies on under a volume that resolves every entry
// by its path in its source folder (bindfs, gocryptfs), and whether nobody else can change where its path leads
// (TrustedFolders::under): what is found so is kept for the job.
//
// The walk is sound: the program serving the volume resolves the held folder's path (as the kernel names it, and so
// the FUSE library, which asks the program by the same names) from the source folder it holds, one name at a time; the
// job walks the same names from the source, each with O_NOFOLLOW from the folder before it, so that a link met on the
// way is refused rather than followed. Where no other user may write the source, any folder above it or any folder
// below it on the way, nobody but root and the job's user can change what those names lead to, while the job works
// there. That the source path leads to the folder the program holds is not taken on trust: the folder reached at the
// end must show the number that the volume gives the held folder when asked afresh, else nothing is trusted. Where
// the job's user cannot reach a folder on the way, nothing there is trusted either: what it cannot look at could be
// anyone's. The mount is the descriptor's own (a bind mount of one of its folders shows that folder at its top).
Trust underTrust(int folderFd, const struct stat& viewed, UnderFacts* facts)
{
    *facts = {};
    Trust trust;
    trust.why = Distrust::None;
    const QByteArray shown = shownPath(folderFd);
    const QPair<quint64, QByteArray> key{quint64(viewed.st_dev), shown};
    std::shared_ptr<Job> job;
    {
        const std::lock_guard lock(g_lock);
        job = currentJobLocked();
    }
    if (!shown.isEmpty()) {
        bool known = false;
        {
            const std::lock_guard jobLock(job->lock);
            if (const auto found = job->trustedByPath.constFind(key); found != job->trustedByPath.cend()) {
                *facts = *found;
                known = true;
            }
        }
        if (known) {
            const std::lock_guard lock(g_lock);
            facts->kind = kindLocked(facts->device);
            return trust;
        }
    }
    QString why;
    const MountLine line = MountInfo::of(folderFd, &why);
    if (line.isEmpty()) {
        trust.why = Distrust::CannotLookUnder;
        trust.detail = QStringLiteral("the folder's mount could not be told: ") + why;
        return trust;
    }
    const TrustedFolders::Under under = TrustedFolders::under(folderFd, line, underRule);
    if (!under) {
        trust.why = under.verdict == TrustedFolders::Under::Verdict::OthersMayWrite ? Distrust::OthersMayWriteUnder
                                                                                    : Distrust::CannotLookUnder;
        trust.detail = under.detail;
        return trust;
    }
    facts->device = under.folder.st_dev;
    {
        const std::lock_guard lock(g_lock);
        facts->kind = kindLocked(facts->device);
    }
    facts->sticky = !under.namesDiffer && (under.folder.st_mode & S_ISVTX);
    if (!shown.isEmpty()) {
        const std::lock_guard jobLock(job->lock);
        job->trustedByPath.insert(key, *facts);
    }
    return trust;
}

// A FUSE volume mounted by another user than root or the job's (or by one it does not name), whose program may show
// anything there: *trust says so.
bool mountedByAnother(const MountLine& mount, Trust* trust)
{
    const qint64 owner = mount.owner();
    if (owner >= 0 && ownOrRoots(uid_t(owner)))
        return false;
    trust->why = Distrust::MountOwner;
    trust->owner = owner < 0 ? uid_t(-1) : uid_t(owner);
    return true;
}

// Who may write the folder as the volume shows it; its access list is read through a descriptor that is not a path
// descriptor.
Trust shownTrust(int folderFd, const struct stat& st)
{
    Trust trust;
    UniqueFd readable;
    int fd = folderFd;
    const int flags = ::fcntl(folderFd, F_GETFL);
    if (flags < 0 || (flags & O_PATH)) {
        readable.reset(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!readable) {
            trust.why = Distrust::CannotLook;
            trust.detail = QString::fromLocal8Bit(std::strerror(errno));
            return trust;
        }
        fd = readable.get();
    }
    int err = 0;
    if (const QString reason = TrustedFolders::untrustedReason(fd, st, &err); !reason.isEmpty()) {
        trust.why = err ? Distrust::CannotLook : Distrust::OthersMayWrite;
        trust.detail = reason;
        return trust;
    }
    trust.why = Distrust::None;
    return trust;
}

// What counts for a folder of a volume that resolves by path before anything is written there: who mounted it, who may
// reach it, and the folders under it (underTrust); where others may reach it, the folder shown as well (bindfs may
// show it as more open than the one under it), but for a folder under it on FAT or exFAT, where whoever may write may
// change anything already.
Trust byPathTrust(int folderFd, const struct stat& viewed, const MountLine& mount, UnderFacts* facts)
{
    *facts = {};
    Trust trust;
    const bool othersReach = mount.hasOption("allow_other");
    const qint64 owner = mount.owner();
    // Where only its owner (root or the job's user, looked at below) may reach it, nobody else acts through it.
    if (!mount.hasOption("default_permissions") && othersReach) {
        trust.why = Distrust::NothingEnforced;
        trust.owner = owner < 0 ? uid_t(-1) : uid_t(owner);
        return trust;
    }
    if (mountedByAnother(mount, &trust))
        return trust;
    trust = underTrust(folderFd, viewed, facts);
    if (!trust || !othersReach || facts->kind == Kind::Anew)
        return trust;
    return shownTrust(folderFd, viewed);
}

} // namespace

Trust pathTrust(int folderFd, const struct stat* known)
{
    struct stat st;
    if (known) {
        st = *known;
    } else if (::fstat(folderFd, &st) != 0) {
        Trust trust;
        trust.why = Distrust::CannotLook;
        trust.detail = QString::fromLocal8Bit(std::strerror(errno));
        return trust;
    }
    Told told;
    {
        const std::lock_guard lock(g_lock);
        (void)kindLocked(st.st_dev, &told);
    }
    Trust trust;
    trust.why = Distrust::None;
    // A volume mounted as no other shows the folders of another: nothing to look at beyond it.
    if (!told.byPath && !told.mount.isEmpty())
        return trust;
    // The folder's own mount: where none has its id any more (unmounted while held), nothing there is trusted.
    QString why;
    if (MountInfo::of(folderFd, &why).isEmpty()) {
        trust.why = Distrust::NoMount;
        trust.detail = why;
        return trust;
    }
    if (!told.byPath)
        return trust;
    UnderFacts facts;
    return byPathTrust(folderFd, st, told.mount, &facts);
}

Kind kindIn(int folderFd, const struct stat* known)
{
    struct stat st;
    if (known)
        st = *known;
    else if (::fstat(folderFd, &st) != 0)
        return Kind::Unknown;
    Told told;
    Kind kind;
    {
        const std::lock_guard lock(g_lock);
        kind = kindLocked(st.st_dev, &told);
    }
    if (!told.byPath)
        return kind;
    // The numbers of what lies under it, where the job could look there; else none is taken as lasting or not.
    UnderFacts facts;
    return underTrust(folderFd, st, &facts) ? facts.kind : Kind::Unknown;
}

Kind kindAt(int folderFd, dev_t device)
{
    if (!resolvesByPath(device))
        return of(device);
    return folderFd >= 0 ? kindIn(folderFd) : Kind::Unknown;
}

Trust trustIn(int folderFd, const struct stat* found, bool copiedUp)
{
    Trust trust;
    struct stat st;
    if (::fstat(folderFd, &st) != 0) {
        trust.why = Distrust::CannotLook;
        trust.detail = QString::fromLocal8Bit(std::strerror(errno));
        return trust;
    }
    Told told;
    Kind kind;
    {
        const std::lock_guard lock(g_lock);
        kind = kindLocked(st.st_dev, &told);
    }
    bool sticky = (st.st_mode & S_ISVTX) != 0;
    const MountLine& mount = told.mount;
    if (told.byPath) {
        // Its numbers are those of the volume under it, folder by folder: where they last, they are checked.
        UnderFacts facts;
        if (const Trust under = byPathTrust(folderFd, st, mount, &facts); !under)
            return under;
        kind = facts.kind;
        sticky = sticky || facts.sticky;
    }
    switch (kind) {
    case Kind::Keeps:
        if (copiedUp && mount.type == "overlay")
            break;
        trust.why = Distrust::NumbersLast;
        return trust;
    case Kind::Unknown:
        trust.why = Distrust::Untold;
        return trust;
    case Kind::Anew:
        if (!told.byPath) {
            trust.why = Distrust::None;
            return trust;
        }
        break;
    case Kind::Renumbers:
        break;
    }
    // Anyone may add an entry to a sticky folder, and give it the kind, length and time of the job's choice: only a
    // number the job holds tells an entry there.
    if (sticky) {
        trust.why = Distrust::OthersMayWrite;
        trust.detail =
            found && !ownOrRoots(found->st_uid)
                ? QStringLiteral("open to every user's entries (sticky), and this one is uid %1's").arg(found->st_uid)
                : QStringLiteral("open to every user's entries (sticky)");
        return trust;
    }
    if (told.byPath)
        return Trust{Distrust::None, 0, {}};
    if (mount.fuse()) {
        const qint64 owner = mount.owner();
        if (!mount.hasOption("default_permissions")) {
            // sshfs of the job's user or root's: whoever may reach it acts as the one remote account.
            const bool sshfs = mount.type == "fuse.sshfs" || mount.source == "sshfs";
            trust.why = sshfs && owner >= 0 && ownOrRoots(uid_t(owner)) ? Distrust::None : Distrust::NothingEnforced;
            trust.owner = owner < 0 ? uid_t(-1) : uid_t(owner);
            return trust;
        }
        if (mountedByAnother(mount, &trust))
            return trust;
    }
    return shownTrust(folderFd, st);
}

QString Trust::reason() const
{
    switch (why) {
    case Distrust::None:
    case Distrust::NumbersLast:
        return {};
    case Distrust::Untold:
        return QStringLiteral("the volume's kind could not be told (FAT and exFAT give new numbers by themselves)");
    case Distrust::OthersMayWrite:
        return QStringLiteral("other users may write the folder it was found in (%1)").arg(Names::shown(detail));
    case Distrust::MountOwner:
        return QStringLiteral("the volume was mounted by another user (uid %1), whose program may show anything there")
            .arg(owner);
    case Distrust::NothingEnforced:
        if (!ownOrRoots(owner))
            return QStringLiteral("the volume was mounted by another user (uid %1) without default_permissions, so "
                                  "the system checks none of the owners and permissions it shows")
                .arg(owner);
        return QStringLiteral("the volume is mounted without default_permissions, so the system checks none of the "
                              "owners and permissions it shows");
    case Distrust::CannotLook:
        return QStringLiteral("the folder it was found in could not be looked at (%1)").arg(Names::shown(detail));
    case Distrust::NothingHeldAbove:
        return QStringLiteral("it was found again by its path, with no folder above it held by the job");
    case Distrust::NoMount:
        return QStringLiteral("the volume's mount could not be told (%1)").arg(detail);
    case Distrust::OthersMayWriteUnder:
    case Distrust::CannotLookUnder:
        return QStringLiteral("the volume resolves every entry by its path in the folders under it, and %1")
            .arg(Names::shown(detail));
    }
    return {};
}

bool trustedThroughout(dev_t device, QByteArray* mountPoint, uid_t* owner)
{
    Told told;
    {
        const std::lock_guard lock(g_lock);
        if (kindLocked(device, &told) != Kind::Renumbers)
            return false;
    }
    const MountLine& mount = told.mount;
    const qint64 mountOwner = mount.owner();
    if (mountPoint)
        *mountPoint = mount.point;
    if (owner)
        *owner = uid_t(mountOwner);
    return mount.fuse() && (mount.type == "fuse.sshfs" || mount.source == "sshfs") &&
           !mount.options().contains("default_permissions") && mountOwner >= 0 && ownOrRoots(uid_t(mountOwner));
}

std::shared_ptr<Job> startJob()
{
    const std::lock_guard lock(g_lock);
    g_told.clear();
    return std::make_shared<Job>();
}

InJob::InJob(std::shared_ptr<Job> job)
{
    m_previous = std::move(t_job);
    t_job = std::move(job);
}

InJob::~InJob()
{
    t_job = std::move(m_previous);
}

void forget()
{
    const std::lock_guard lock(g_lock);
    g_told.clear();
    g_outsideJobs = std::make_shared<Job>();
}

void setAnewTypeForTesting(const QByteArray& type)
{
    const std::lock_guard lock(g_lock);
    g_testType = type;
    g_told.clear();
    g_remembered.clear();
    g_outsideJobs = std::make_shared<Job>();
}

void setUntoldTypeForTesting(const QByteArray& type)
{
    const std::lock_guard lock(g_lock);
    g_untoldTestType = type;
    g_told.clear();
    g_remembered.clear();
    g_outsideJobs = std::make_shared<Job>();
}

void setUdevFolderForTesting(const QByteArray& folder)
{
    const std::lock_guard lock(g_lock);
    g_udevFolder = folder;
    g_told.clear();
    g_remembered.clear();
    g_outsideJobs = std::make_shared<Job>();
}

void setUniqueMountIdHiddenForTesting(bool hidden)
{
    const std::lock_guard lock(g_lock);
    g_uniqueIdHidden = hidden;
}

Seen Seen::of(const struct stat& st)
{
    return {quint64(st.st_dev),
            quint64(st.st_ino),
            quint32(st.st_mode & S_IFMT),
            qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
            quint32(st.st_nlink)};
}

bool shownOnLayer(int folderFd, const struct stat& entry)
{
    struct stat folder;
    if (folderFd < 0 || S_ISDIR(entry.st_mode) || ::fstat(folderFd, &folder) != 0 || folder.st_dev == entry.st_dev)
        return false;
    Told told;
    const std::lock_guard lock(g_lock);
    return kindLocked(folder.st_dev, &told) == Kind::Renumbers && told.mount.type == "overlay";
}

bool copiedUp(const Seen& was, const struct stat& now, int folderFd)
{
    struct stat folder;
    if (was.links < 2 || folderFd < 0 || S_ISDIR(now.st_mode) || was.device != quint64(now.st_dev) ||
        was.inode == quint64(now.st_ino) || ::fstat(folderFd, &folder) != 0 || folder.st_dev != now.st_dev)
        return false;
    Told told;
    const std::lock_guard lock(g_lock);
    (void)kindLocked(folder.st_dev, &told);
    return told.mount.type == "overlay";
}

namespace {

bool renumbersIn(int folderFd, dev_t device)
{
    const Kind kind = kindAt(folderFd, device);
    return kind == Kind::Anew || kind == Kind::Renumbers;
}

// A file an overlay copied up as the job renamed it from the open folder fromFd is told by its look only where both
// folders are trusted (see copiedUp); where the job did not rename it, never.
bool copiedUpFrom(const Seen& was, const struct stat& now, int folderFd, int fromFd)
{
    return fromFd >= 0 && copiedUp(was, now, folderFd);
}

} // namespace

QString copiedUpDistrust(int fromFd, int folderFd, const struct stat& now)
{
    if (const Trust found = trustIn(folderFd, &now, true); !found)
        return found.reason();
    const Trust from = trustIn(fromFd, nullptr, true);
    if (from)
        return {};
    if (from.why == Distrust::OthersMayWrite)
        return QStringLiteral("other users may write the folder it was taken from (%1)").arg(Names::shown(from.detail));
    if (from.why == Distrust::CannotLook)
        return QStringLiteral("the folder it was taken from could not be looked at (%1)")
            .arg(Names::shown(from.detail));
    return from.reason();
}

bool sameFound(const Seen& was, const struct stat& now, int folderFd, bool timesKept, int fromFd)
{
    const quint32 kind = quint32(now.st_mode & S_IFMT);
    if (was.device == quint64(now.st_dev) && was.inode == quint64(now.st_ino))
        return was.mode == 0 || was.mode == kind;
    const bool layer = shownOnLayer(folderFd, now);
    const bool copied = !layer && copiedUpFrom(was, now, folderFd, fromFd);
    if ((was.device != quint64(now.st_dev) && !layer) || !(layer || copied || renumbersIn(folderFd, now.st_dev)) ||
        !sameTraits(was, now, timesKept))
        return false;
    // On a layer's device the folder tells, not the layer's volume: an overlay keeps its own owners and modes.
    if (!layer && anew(now.st_dev))
        return true;
    return folderFd >= 0 && bool(trustIn(folderFd, &now, copied)) && (!copied || bool(trustIn(fromFd, nullptr, true)));
}

bool foundUntold(const Seen& was, const struct stat& now, int folderFd, bool timesKept, int fromFd)
{
    if ((was.device == quint64(now.st_dev) && was.inode == quint64(now.st_ino)) || !sameTraits(was, now, timesKept))
        return false;
    const bool layer = shownOnLayer(folderFd, now);
    const bool copied = !layer && copiedUpFrom(was, now, folderFd, fromFd);
    if (was.device != quint64(now.st_dev) && !layer)
        return false;
    const Kind kind = layer || copied ? Kind::Renumbers : kindAt(folderFd, now.st_dev);
    if (kind == Kind::Unknown)
        return true;
    if (kind != Kind::Renumbers && kind != Kind::Anew)
        return false;
    if (folderFd < 0)
        return true;
    // Where the folder says that numbers last (it lies on another volume than the entry), another number tells.
    const Trust trust = trustIn(folderFd, &now, copied);
    if (trust.why == Distrust::NumbersLast)
        return false;
    return !(trust && (!copied || bool(trustIn(fromFd, nullptr, true))));
}

bool sameFound(const struct stat& was, const struct stat& now, int folderFd, bool timesKept, int fromFd)
{
    return sameFound(Seen::of(was), now, folderFd, timesKept, fromFd);
}

bool sameHeld(quint64 device, quint64 inode, quint32 kind, const struct stat& now, int folderFd)
{
    if (device != quint64(now.st_dev) || (kind != 0 && kind != quint32(now.st_mode & S_IFMT)))
        return false;
    return inode == quint64(now.st_ino) ||
           (folderFd >= 0 && resolvesByPath(now.st_dev) && bool(trustIn(folderFd, &now)));
}

bool sameHeld(const struct stat& held, const struct stat& now, int folderFd)
{
    return sameHeld(quint64(held.st_dev), quint64(held.st_ino), quint32(held.st_mode & S_IFMT), now, folderFd);
}

bool sameHeldEntry(const struct stat& held, const struct stat& now, int folderFd)
{
    if (held.st_dev != now.st_dev || (held.st_mode & S_IFMT) != (now.st_mode & S_IFMT))
        return false;
    return held.st_ino == now.st_ino || (folderFd >= 0 && resolvesByPath(now.st_dev) &&
                                         sameTraits(Seen::of(held), now, true) && bool(trustIn(folderFd, &now)));
}

} // namespace VolumeNumbering
