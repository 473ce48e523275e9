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

std::mutex g_lock;
QHash<quint64, Kind> g_kinds;
QByteArray g_testType;
bool g_testTypeRead = false;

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

Kind look(dev_t device)
{
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return Kind::Unknown;
    const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    // "id parent major:minor root point options [optional fields] - type source super-options"; the volume mounted
    // last at a device number is the one that has it now.
    QByteArray type;
    QByteArray source;
    for (const QByteArray& line : mountInfo.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 3 || dash < 0 || dash + 2 >= fields.size() || fields[2] != wanted)
            continue;
        type = fields[dash + 1];
        source = unescaped(fields[dash + 2]);
    }
    if (type.isEmpty())
        return Kind::Unknown;
    const QByteArray testType = anewTestType();
    if (!testType.isEmpty() && type == testType)
        return Kind::Anew;
    const bool plainFuseblk = type == "fuseblk";
    return classify(type, source, plainFuseblk ? readBootSector(source, device) : BootSector::NotRead);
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

Kind classify(const QByteArray& type, const QByteArray& source, BootSector boot)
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
    if (program == "sshfs")
        return Kind::AnewWithOwners;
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
    const Kind kind = look(device);
    const std::lock_guard lock(g_lock);
    // A kind learned meanwhile (learned()) stays.
    return *g_kinds.insert(quint64(device), g_kinds.value(quint64(device), kind));
}

bool anew(dev_t device)
{
    return of(device) == Kind::Anew;
}

void learned(dev_t device, bool keepsOwners, bool keepsModes)
{
    if (keepsOwners || keepsModes || of(device) != Kind::Unknown)
        return;
    const std::lock_guard lock(g_lock);
    g_kinds.insert(quint64(device), Kind::Anew);
}

void forget()
{
    const std::lock_guard lock(g_lock);
    g_kinds.clear();
}

void setAnewTypeForTesting(const QByteArray& type)
{
    const std::lock_guard lock(g_lock);
    g_testType = type;
    g_testTypeRead = false;
    g_kinds.clear();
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
    if (was.mode != kind || !anew(now.st_dev))
        return false;
    if (S_ISDIR(now.st_mode))
        return true;
    // FAT keeps a time to 2 s, exFAT to 10 ms, and a driver may give the time it was set to until it reads the
    // entry in again: within 2 s is the same time.
    const Seen found = Seen::of(now);
    return was.size == found.size && (!timesKept || std::llabs(was.mtimeNs - found.mtimeNs) < kTimeGrainNs);
}

bool sameFound(const struct stat& was, const struct stat& now, bool timesKept)
{
    return sameFound(Seen::of(was), now, timesKept);
}

} // namespace VolumeNumbering
