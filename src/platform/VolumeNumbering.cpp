#include "platform/VolumeNumbering.h"

#include "platform/BoundedLook.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace VolumeNumbering {

namespace {

// How long a job waits for a device's first sector (a loop device's file may lie on a volume that stopped answering).
constexpr int kReadLimitMs = 2000;
constexpr qint64 kTimeGrainNs = 2000000000LL;

// udev's record of a block device is a small text file; anything larger is not one.
constexpr qint64 kLargestUdevRecord = 64 * 1024;
const QByteArray kUdevFolder = QByteArrayLiteral("/run/udev/data");

std::mutex g_lock;
QHash<quint64, Kind> g_kinds;
QHash<quint64, QByteArray> g_mounts;  // by device: the id of the mount its kind was told from
QHash<quint64, QByteArray> g_learned; // by device: the mount that learned() took as numbering anew
QByteArray g_testType;
bool g_testTypeRead = false;
QByteArray g_untoldTestType;
QByteArray g_udevFolder;

QByteArray anewTestType()
{
    const std::lock_guard lock(g_lock);
    if (!g_testTypeRead) {
        g_testTypeRead = true;
        if (g_testType.isEmpty())
            g_testType = qgetenv("QUILLET_ANEW_VOLUME_TYPE");
    }
    return g_testType;
}

// mountinfo's escapes (\040 for a blank, \011, \012, \134) taken back.
QByteArray unescaped(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        bool ok = false;
        const int value = field[i] == '\\' && i + 3 < field.size() ? field.mid(i + 1, 3).toInt(&ok, 8) : 0;
        if (ok) {
            out.append(char(value));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return out;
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

// udev's record of the block device of this number, read without following a link, where it is a regular file of
// root's (the database's owner).
BootSector readUdevRecord(dev_t device)
{
    QByteArray folder;
    {
        const std::lock_guard lock(g_lock);
        folder = g_udevFolder.isEmpty() ? kUdevFolder : g_udevFolder;
    }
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

Kind look(dev_t device, QByteArray* mountId)
{
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return Kind::Keeps;
    const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    // "id parent major:minor root point options [optional fields] - type source super-options"; the volume mounted
    // last at a device number is the one that has it now.
    QByteArray type;
    QByteArray source;
    QByteArray superOptions;
    for (const QByteArray& line : mountInfo.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 3 || dash < 0 || dash + 2 >= fields.size() || fields[2] != wanted)
            continue;
        *mountId = fields[0];
        type = fields[dash + 1];
        source = unescaped(fields[dash + 2]);
        superOptions = dash + 3 < fields.size() ? unescaped(fields[dash + 3]) : QByteArray();
    }
    // Not a mounted volume's number (a btrfs subvolume, an overlay's layer): its numbers are checked as they are.
    if (type.isEmpty())
        return Kind::Keeps;
    const QByteArray testType = anewTestType();
    if (!testType.isEmpty() && type == testType)
        return Kind::Anew;
    {
        const std::lock_guard lock(g_lock);
        if (!g_untoldTestType.isEmpty() && type == g_untoldTestType)
            return Kind::Unknown;
    }
    BootSector boot = BootSector::NotRead;
    if (type == "fuseblk") {
        boot = readBootSector(source, device);
        if (boot == BootSector::NotRead)
            boot = readUdevRecord(device);
    }
    return classify(type, source, boot, superOptions);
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

Kind classify(const QByteArray& type, const QByteArray& source, BootSector boot, const QByteArray& superOptions)
{
    if (type == "vfat" || type == "msdos" || type == "exfat" || type == "sdfat")
        return Kind::Anew;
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
    // number of its path, so the numbers never told an exchange there. Without default_permissions the kernel
    // enforces none of the owners and modes it shows, and whoever may enter acts as the one remote user, as on FAT:
    // entries are found again by name. With it, the owners count and the numbers are still checked.
    if (program == "sshfs")
        return superOptions.split(',').contains("default_permissions") ? Kind::AnewWithOwners : Kind::Anew;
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
    {
        const std::lock_guard lock(g_lock);
        const auto known = g_kinds.constFind(quint64(device));
        if (known != g_kinds.constEnd())
            return *known;
    }
    QByteArray mount;
    Kind kind = look(device, &mount);
    const std::lock_guard lock(g_lock);
    // What a job learned of a volume still mounted holds for every job (one that started since forgot the kinds).
    if (kind == Kind::Unknown && !mount.isEmpty() && g_learned.value(quint64(device)) == mount)
        kind = Kind::Anew;
    g_mounts.insert(quint64(device), mount);
    // A kind learned meanwhile (learned()) stays.
    return *g_kinds.insert(quint64(device), g_kinds.value(quint64(device), kind));
}

bool anew(dev_t device)
{
    return of(device) == Kind::Anew;
}

void learned(dev_t device, bool keepsOwners, bool keepsModes, bool hardLinks)
{
    if (keepsModes || hardLinks || (keepsOwners && ::geteuid() == 0) || of(device) != Kind::Unknown)
        return;
    const std::lock_guard lock(g_lock);
    g_kinds.insert(quint64(device), Kind::Anew);
    g_learned.insert(quint64(device), g_mounts.value(quint64(device)));
}

bool untold(dev_t device)
{
    return of(device) == Kind::Unknown;
}

void forget()
{
    const std::lock_guard lock(g_lock);
    g_kinds.clear();
    g_mounts.clear();
}

void setAnewTypeForTesting(const QByteArray& type)
{
    const std::lock_guard lock(g_lock);
    g_testType = type;
    g_testTypeRead = false;
    g_kinds.clear();
    g_learned.clear();
}

void setUntoldTypeForTesting(const QByteArray& type)
{
    const std::lock_guard lock(g_lock);
    g_untoldTestType = type;
    g_kinds.clear();
    g_learned.clear();
}

void setUdevFolderForTesting(const QByteArray& folder)
{
    const std::lock_guard lock(g_lock);
    g_udevFolder = folder;
    g_kinds.clear();
    g_learned.clear();
}

Seen Seen::of(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), quint32(st.st_mode & S_IFMT), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool sameFound(const Seen& was, const struct stat& now, bool timesKept)
{
    if (was.device != quint64(now.st_dev))
        return false;
    const quint32 kind = quint32(now.st_mode & S_IFMT);
    if (was.inode == quint64(now.st_ino))
        return was.mode == 0 || was.mode == kind;
    return anew(now.st_dev) && sameTraits(was, now, timesKept);
}

bool foundUntold(const Seen& was, const struct stat& now, bool timesKept)
{
    return was.device == quint64(now.st_dev) && was.inode != quint64(now.st_ino) && untold(now.st_dev) &&
           sameTraits(was, now, timesKept);
}

bool sameFound(const struct stat& was, const struct stat& now, bool timesKept)
{
    return sameFound(Seen::of(was), now, timesKept);
}

} // namespace VolumeNumbering
