#include "platform/VolumeFacts.h"

#include "platform/BoundedLook.h"
#include "platform/EntryOps.h"
#include "platform/ErrorCodes.h"
#include "platform/FatSourceRule.h"
#include "platform/FolderItem.h"
#include "platform/MountInfo.h"
#include "platform/Names.h"
#include "platform/Temporaries.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeNumbering.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kOpenFlags = O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC;

std::atomic<int> g_lookLimitMs{0};

int lookLimitMs()
{
    const int set = g_lookLimitMs.load();
    return set > 0 ? set : VolumeFacts::kLookLimitMs;
}

// Errors that say nothing about a name or a feature, only that the volume cannot take more just now.
bool volumeTrouble(int err)
{
    return err == ENOSPC || err == EDQUOT || err == EIO || err == EROFS || err == EMFILE || err == ENFILE ||
           err == ENOMEM;
}

// The probe folder and what was made in it, removed again by name inside the held folder only.
class ProbeFolder {
public:
    explicit ProbeFolder(int parentFd) : m_parent(parentFd) {}
    ~ProbeFolder() { removeAll(); }
    ProbeFolder(const ProbeFolder&) = delete;
    ProbeFolder& operator=(const ProbeFolder&) = delete;

    // 0 or errno. Only a folder of the job's own is probed (see Temporaries::makeFolder): one that someone put in its
    // place between the mkdir and the open, who could write into it while the probe runs and so falsify what the
    // volume is found to do, is neither probed nor removed.
    int make()
    {
        Temporaries::MadeFolder made;
        if (const int err = Temporaries::makeFolder(m_parent, Temporaries::Kind::Work, &made))
            return err;
        m_name = made.name;
        m_id = made.id;
        m_fd = made.fd.release();
        m_lock = std::move(made.lock);
        return 0;
    }

    int fd() const { return m_fd; }
    // Removes every entry made inside, whatever name the volume stored it under.
    void empty()
    {
        QList<QByteArray> names;
        if (m_fd >= 0 && EntryOps::listNames(m_fd, &names) == 0) {
            for (const QByteArray& name : names)
                ::unlinkat(m_fd, name.constData(), 0);
        }
    }
    // Remembers a name made inside, for the removal (a folder's after what it holds).
    void made(const char* name) { m_made.append({QByteArray(name), 0}); }
    void madeFolder(const char* name) { m_made.append({QByteArray(name), AT_REMOVEDIR}); }
    void removed(const char* name)
    {
        m_made.removeIf([name](const QPair<QByteArray, int>& made) { return made.first == name; });
    }

private:
    void removeAll()
    {
        if (m_fd < 0)
            return;
        for (qsizetype i = m_made.size() - 1; i >= 0; --i)
            ::unlinkat(m_fd, m_made[i].first.constData(), m_made[i].second);
        // The folder goes only while it is still the one made here; rmdir leaves it if something else lies in it.
        struct stat st;
        if (::fstatat(m_parent, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            VolumeNumbering::sameHeld(m_id.device, m_id.inode, S_IFDIR, st, m_parent))
            ::unlinkat(m_parent, m_name.constData(), AT_REMOVEDIR);
        ::close(m_fd);
    }

    int m_parent;
    int m_fd = -1;
    QByteArray m_name;
    FolderId m_id;
    FolderLock m_lock;                    // while it lives: another job tells it from a leftover
    QList<QPair<QByteArray, int>> m_made; // name and unlinkat's flags
};

// A mode unlike the current one, so that a volume that ignores chmod cannot pass by chance.
mode_t otherMode(mode_t current)
{
    return (current & 07777) == 0640 ? 0604 : 0640;
}

// Whether the volume keeps the mode and owner given to the open probe file: 0 or errno.
int probeOwnership(int fd, VolumeFacts& facts)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno;
    const uid_t euid = ::geteuid();
    const bool ownedByEuid = st.st_uid == euid;

    const mode_t wanted = otherMode(st.st_mode);
    facts.keepsModes = ::fchmod(fd, wanted) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 07777) == (wanted & 07777);

    // Only root can give an entry away; for anyone else the owner of what the job makes is what counts.
    facts.keepsOwners = ownedByEuid;
    if (ownedByEuid && euid == 0) {
        constexpr uid_t kOther = 65534;
        facts.keepsOwners =
            ::fchown(fd, kOther, kOther) == 0 && ::fstat(fd, &st) == 0 && st.st_uid == kOther && st.st_gid == kOther;
    }
    return 0;
}

// The largest file, found without writing data: a volume that rounds times to two seconds is of the FAT family,
// whose sizes are 32-bit; the kernel's own limit shows in fallocate's EFBIG before any block is allocated. A
// write past 4 GiB would fill the gap with zeros on volumes without sparse files (exFAT and FAT through FUSE fill
// the whole volume), so none is made.
qint64 probeLargestFile(int fd)
{
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, VolumeFacts::kFatLargestFile, 1) == 0)
        return -1; // a block past 4 GiB was allocated
    if (errno == EFBIG)
        return VolumeFacts::kFatLargestFile;
    constexpr time_t kOddSecond = 1000000001; // within FAT's years 1980 to 2107
    const struct timespec times[2] = {{kOddSecond, 0}, {kOddSecond, 0}};
    struct stat st;
    if (::futimens(fd, times) == 0 && ::fstat(fd, &st) == 0 && st.st_mtim.tv_sec % 2 == 0 &&
        qAbs(st.st_mtim.tv_sec - kOddSecond) == 1)
        return VolumeFacts::kFatLargestFile;
    return -1;
}

// Whether the volume keeps a modification time given to name in the probe folder, read from the volume itself past
// the kernel's cached attributes; then whether it still has it once renamed to "Retimed".
void probeTimes(ProbeFolder& folder, const char* name, VolumeFacts& facts)
{
    constexpr time_t kEvenSecond = 1000000000; // within FAT's years and on its two-second steps
    const struct timespec times[2] = {{kEvenSecond, 0}, {kEvenSecond, 0}};
    const auto kept = [&folder](const char* at) {
        struct statx sx;
        return ::statx(folder.fd(), at, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_MTIME, &sx) == 0 &&
               qAbs(qint64(sx.stx_mtime.tv_sec) - kEvenSecond) <= 2;
    };
    facts.keepsTimes = ::utimensat(folder.fd(), name, times, AT_SYMLINK_NOFOLLOW) == 0 && kept(name);
    if (!facts.keepsTimes || EntryOps::renameUnlessTaken(folder.fd(), name, folder.fd(), "Retimed") != 0)
        return;
    folder.removed(name);
    folder.made("Retimed");
    facts.renameKeepsTimes = kept("Retimed");
}

// Whether the open folder lies on a FUSE volume (fuse, fuse.* and fuseblk alike), whose server decides what a call on
// an entry reaches.
bool onFuse(int folderFd)
{
    struct statfs fs;
    return ::fstatfs(folderFd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == FUSE_SUPER_MAGIC;
}

// Whether an owner (as root) and times given to a link of the probe's own through its descriptor reach that link and
// leave the file it names as it was. That file is read back under a fresh name, past what the kernel and the server
// (sshfs keeps attributes by path) remember of it from before. Only the probe's own entries are touched.
void probeLinkAttributes(ProbeFolder& folder, VolumeFacts& facts)
{
    const int dir = folder.fd();
    constexpr time_t kFileTime = 1000000000; // even seconds within FAT's years, as above
    constexpr time_t kLinkTime = 1100000000;
    constexpr uid_t kOther = 65534;
    const auto near = [](const struct statx_timestamp& t, time_t wanted) {
        return qAbs(qint64(t.tv_sec) - qint64(wanted)) <= 2;
    };
    struct stat before;
    {
        const UniqueFd file(::openat(dir, "LinkTarget", kOpenFlags, 0600));
        if (!file)
            return;
        folder.made("LinkTarget");
        const struct timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
        if (::futimens(file.get(), times) != 0 || ::fstat(file.get(), &before) != 0)
            return;
    }
    if (::symlinkat("LinkTarget", dir, "LinkProbe") != 0)
        return;
    folder.made("LinkProbe");
    const UniqueFd link(::openat(dir, "LinkProbe", O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!link || ::fstat(link.get(), &st) != 0 || !S_ISLNK(st.st_mode))
        return;
    const bool giveOwner = ::geteuid() == 0 && facts.keepsOwners;
    const bool ownerTaken = giveOwner && ::fchownat(link.get(), "", kOther, kOther, AT_EMPTY_PATH) == 0;
    const struct timespec times[2] = {{kLinkTime, 0}, {kLinkTime, 0}};
    const bool timesTaken = ::utimensat(link.get(), "", times, AT_EMPTY_PATH) == 0;
    constexpr unsigned kMask = STATX_UID | STATX_GID | STATX_MTIME;
    struct statx linkNow;
    if (::statx(link.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, kMask, &linkNow) != 0)
        return;
    if (EntryOps::renameToFresh(dir, "LinkTarget", dir, "LinkTargetSeen") != 0)
        return;
    folder.removed("LinkTarget");
    folder.made("LinkTargetSeen");
    struct statx fileNow;
    if (::statx(dir, "LinkTargetSeen", AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, kMask, &fileNow) != 0)
        return;
    const bool fileKept =
        fileNow.stx_uid == before.st_uid && fileNow.stx_gid == before.st_gid && near(fileNow.stx_mtime, kFileTime);
    if (giveOwner)
        facts.keepsLinkOwners = fileKept && ownerTaken && linkNow.stx_uid == kOther && linkNow.stx_gid == kOther;
    facts.keepsLinkTimes = fileKept && timesTaken && near(linkNow.stx_mtime, kLinkTime);
}

// Whether a folder holding an entry still holds it once renamed to a fresh name, as read from the volume: listed
// through a fresh open of the folder at its new name, since a FUSE kernel keeps the entries it had looked up. The
// entry is an empty file, so that a volume that loses it loses no data with it. Both go again.
bool probeFolderRename(ProbeFolder& folder)
{
    const int dir = folder.fd();
    if (::mkdirat(dir, "Folder", 0700) != 0)
        return false;
    folder.madeFolder("Folder");
    const char* at = "Folder";
    UniqueFd held(::openat(dir, at, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const auto removeBoth = [&] {
        if (held)
            ::unlinkat(held.get(), "Inside", 0); // gone already where the volume lost it
        if (::unlinkat(dir, at, AT_REMOVEDIR) == 0)
            folder.removed(at);
    };
    const bool made = held && UniqueFd(::openat(held.get(), "Inside", kOpenFlags, 0600)).valid();
    if (!made || EntryOps::renameToFresh(dir, "Folder", dir, "Moved") != 0) {
        removeBoth();
        return false;
    }
    folder.removed("Folder");
    folder.madeFolder("Moved");
    at = "Moved";
    held = UniqueFd(::openat(dir, at, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    QList<QByteArray> names;
    const bool kept = held && EntryOps::listNames(held.get(), &names) == 0 && names == QList<QByteArray>{"Inside"};
    removeBoth();
    return kept;
}

// The characters of a name, as code points; a byte that is not UTF-8 (a lone surrogate in the text) is left out.
QList<char32_t> charactersOf(const QByteArray& name)
{
    const QString text = Names::fromBytes(name);
    QList<char32_t> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else if (!c.isSurrogate()) {
            out.append(c.unicode());
        }
    }
    return out;
}

// Characters every volume takes in a name.
bool plainCharacter(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
           c == '-' || c == '_';
}

bool probedCharacter(char32_t c)
{
    return c < 0x80 && c != 0 && std::strchr(VolumeFacts::kProbedCharacters, int(c)) != nullptr;
}

// One of those characters as the probe found it; where the probe could not end (a full volume), they are learned as
// every other character is.
bool probedBy(const VolumeFacts& facts, char32_t c)
{
    return probedCharacter(c) && facts.error == 0;
}

// The answers with which a volume refuses a name (exFAT ENOENT, FAT EPERM, EACCES or EINVAL, others EILSEQ).
bool refusesName(int err)
{
    return err == ENOENT || err == EPERM || err == EACCES || err == EINVAL || err == EILSEQ;
}

enum class Stored { Kept, Refused, Unknown };

// Makes name in the probe folder, which holds nothing else, and reads back whether it stands under exactly that name.
Stored tryBytes(ProbeFolder& folder, const QByteArray& name)
{
    const int fd = ::openat(folder.fd(), name.constData(), kOpenFlags, 0600);
    if (fd < 0)
        return refusesName(errno) ? Stored::Refused : Stored::Unknown;
    ::close(fd);
    // A volume may take the name and store another one.
    QList<QByteArray> names;
    const int listed = EntryOps::listNames(folder.fd(), &names);
    folder.empty();
    if (listed != 0)
        return Stored::Unknown;
    return names == QList<QByteArray>{name} ? Stored::Kept : Stored::Refused;
}

// Makes "a<characters>b" in the probe folder and reads back whether it stands under exactly that name.
Stored tryName(ProbeFolder& folder, const QList<char32_t>& characters)
{
    QString text = QStringLiteral("a");
    for (const char32_t c : characters)
        text += QString::fromUcs4(&c, 1);
    text += QLatin1Char('b');
    return tryBytes(folder, text.toUtf8());
}

// Where no probe folder can be made (a full volume: a folder takes a cluster, an empty file none), names are tried in
// the folder itself, each as an empty file of the job's own under a fresh name, removed again at once while it is
// still the file made. Others may write there, so only what they cannot cause is concluded: a name refused where a
// plain one was made just before, or was refused for want of room only (the volume looked at the name first); a name
// kept where it is listed exactly so.
class LoneProbe {
public:
    explicit LoneProbe(int folderFd) : m_folder(folderFd) {}
    ~LoneProbe()
    {
        for (const auto& [name, fd] : m_made)
            remove(name, fd.get());
    }
    LoneProbe(const LoneProbe&) = delete;
    LoneProbe& operator=(const LoneProbe&) = delete;

    // Makes the plain file: 0 where names can be tried here, else the errno.
    int make()
    {
        const QByteArray name = Temporaries::freshName(Temporaries::Kind::Passing);
        UniqueFd fd(::openat(m_folder, name.constData(), kOpenFlags, 0600));
        if (!fd) {
            const int err = errno;
            m_ready = err == ENOSPC || err == EDQUOT;
            return m_ready ? 0 : err;
        }
        m_ready = true;
        m_file = fd.get();
        m_made.push_back({name, std::move(fd)});
        return 0;
    }
    // The plain file, open; -1 where the volume had no room for it.
    int fd() const { return m_file; }

    Stored tryBytes(const QByteArray& tail)
    {
        if (!m_ready)
            return Stored::Unknown;
        const QByteArray name = Temporaries::freshName(Temporaries::Kind::Passing) + '-' + tail;
        UniqueFd fd(::openat(m_folder, name.constData(), kOpenFlags, 0600));
        if (!fd) {
            // A removed folder refuses every name.
            struct stat folder;
            const bool refused = refusesName(errno) && ::fstat(m_folder, &folder) == 0 && folder.st_nlink > 0;
            return refused ? Stored::Refused : Stored::Unknown;
        }
        m_made.push_back({name, std::move(fd)});
        QList<QByteArray> names;
        return EntryOps::listNames(m_folder, &names) == 0 && names.contains(name) ? Stored::Kept : Stored::Unknown;
    }
    Stored tryName(const QList<char32_t>& characters)
    {
        QString text = QStringLiteral("a");
        for (const char32_t c : characters)
            text += QString::fromUcs4(&c, 1);
        text += QLatin1Char('b');
        return tryBytes(text.toUtf8());
    }

private:
    // Under the name it was made with, else under whichever name the volume stored it (it is held open meanwhile).
    void remove(const QByteArray& name, int fd) const
    {
        struct stat made, there;
        if (::fstat(fd, &made) != 0)
            return;
        const auto removeIfMade = [&](const QByteArray& at) {
            if (::fstatat(m_folder, at.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
                !EntryOps::sameEntry(there, made))
                return false;
            return ::unlinkat(m_folder, at.constData(), 0) == 0;
        };
        if (removeIfMade(name))
            return;
        QList<QByteArray> names;
        if (EntryOps::listNames(m_folder, &names) != 0)
            return;
        for (const QByteArray& listed : std::as_const(names))
            if (listed != name && removeIfMade(listed))
                return;
    }

    int m_folder;
    bool m_ready = false;
    int m_file = -1;
    std::vector<std::pair<QByteArray, UniqueFd>> m_made;
};

// A user attribute set on the open probe file and read back.
bool keepsXattr(int fd)
{
    static constexpr const char* kName = "user.quillet-probe";
    if (::fsetxattr(fd, kName, "kept", 4, 0) != 0)
        return false;
    char back[8];
    const ssize_t n = ::fgetxattr(fd, kName, back, sizeof back);
    ::fremovexattr(fd, kName);
    return n == 4 && std::memcmp(back, "kept", 4) == 0;
}

QString escapedByte(uint byte)
{
    return QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// An ACL that no mode can stand for (a named user's entry) set on the open probe file and read back whole.
bool keepsAcl(int fd)
{
    constexpr quint32 kUndefined = 0xffffffff;
    constexpr quint32 kNobody = 65534;
    // The kernel's form: a version, then (tag, permissions, id) per entry in the order of their tags.
    const struct {
        quint16 tag, perm;
        quint32 id;
    } entries[] = {
        {0x01, 6, kUndefined}, {0x02, 4, kNobody}, {0x04, 4, kUndefined}, {0x10, 4, kUndefined}, {0x20, 0, kUndefined}};
    QByteArray acl;
    const auto append = [&acl](auto value) {
        for (size_t i = 0; i < sizeof value; ++i)
            acl.append(char((quint64(value) >> (8 * i)) & 0xff));
    };
    append(quint32(2));
    for (const auto& e : entries) {
        append(e.tag);
        append(e.perm);
        append(e.id);
    }
    static constexpr const char* kName = "system.posix_acl_access";
    if (::fsetxattr(fd, kName, acl.constData(), size_t(acl.size()), 0) != 0)
        return false;
    QByteArray back(acl.size() + 16, 0);
    const ssize_t n = ::fgetxattr(fd, kName, back.data(), size_t(back.size()));
    return n == acl.size() && back.left(n) == acl;
}

// fusefat takes a volume's FAT type from the type field of its boot sector alone: "FAT12   " or "FAT16   " at byte 54
// (where FAT12 and FAT16 keep it) first, else "FAT32   " at byte 82 (where FAT32 keeps it); neither the cluster count
// nor the signature counts. A boot sector that names none of them it serves with no type: 0 then.
int fusefatTypeOf(QByteArrayView sector)
{
    if (sector.size() < 90)
        return 0;
    const QByteArrayView early = sector.sliced(54, 8);
    if (early == "FAT12   ")
        return 12;
    if (early == "FAT16   ")
        return 16;
    return sector.sliced(82, 8) == "FAT32   " ? 32 : 0;
}

// What the programs serving a FUSE connection hold open as its source.
struct FatSource {
    QSet<int> types;             // the FAT types (12, 16, 32) that boot sectors there name
    bool server = false;         // a program serving the connection was found
    bool fuseSeen = false;       // a /dev/fuse was seen open
    bool connectionTold = false; // and the kernel told the connection of one
    int err = 0;                 // why a file or device it holds could not be read
    QString skipped;             // why the first file that might have been its source was not read
};

QByteArray readProcText(int dirFd, const QByteArray& name, qsizetype most = 65536)
{
    const UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    QByteArray text;
    char buffer[4096];
    while (fd && text.size() < most) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    return text;
}

// Whether one of the open files listed (the names in a process's fd folder) is /dev/fuse for this connection, as
// the kernel tells in fdinfo.
bool servesConnection(int taskFd, int fdsFd, const QList<QByteArray>& numbers, quint64 connection, FatSource& found)
{
    for (const QByteArray& n : numbers) {
        char target[32];
        const ssize_t length = ::readlinkat(fdsFd, n.constData(), target, sizeof target);
        if (length != 9 || std::memcmp(target, "/dev/fuse", 9) != 0)
            continue;
        found.fuseSeen = true;
        for (const QByteArray& line : readProcText(taskFd, "fdinfo/" + n).split('\n')) {
            if (!line.startsWith("fuse_connection:"))
                continue;
            found.connectionTold = true;
            if (line.mid(16).trimmed().toULongLong() == connection)
                return true;
        }
    }
    return false;
}

constexpr qsizetype kMountInfoMost = 16 * 1024 * 1024;

// The disk a block device's sysfs link names ("../../devices/virtual/block/loop0/loop0p1" gives "loop0").
QByteArray diskOfLink(const QByteArray& link)
{
    const qsizetype at = link.lastIndexOf("/block/");
    return at < 0 ? QByteArray() : link.mid(at + 7).split('/').first();
}

// The disks a block device stands on, as sysfs tells: its own disk, then, for a stacked one (device mapper, md),
// every disk below it.
QList<FatSourceRule::Disk> disksOf(dev_t device)
{
    constexpr qsizetype kMost = 32;
    char link[PATH_MAX];
    const QByteArray number =
        "/sys/dev/block/" + QByteArray::number(::major(device)) + ':' + QByteArray::number(::minor(device));
    const ssize_t length = ::readlink(number.constData(), link, sizeof link);
    QList<QByteArray> pending;
    if (length > 0)
        pending.append(diskOfLink(QByteArray(link, length)));
    QList<FatSourceRule::Disk> disks;
    while (!pending.isEmpty() && disks.size() < kMost) {
        const QByteArray name = pending.takeFirst();
        if (name.isEmpty() || std::any_of(disks.cbegin(), disks.cend(), [&](const auto& d) { return d.name == name; }))
            continue;
        const QByteArray folder = "/sys/block/" + name;
        disks.append({name});
        const UniqueFd slaves(::open((folder + "/slaves").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QList<QByteArray> below;
        if (slaves)
            EntryOps::listNames(slaves.get(), &below);
        for (const QByteArray& slave : std::as_const(below)) {
            // A slave may be a partition: its disk is what stands below.
            const ssize_t n = ::readlink(("/sys/class/block/" + slave).constData(), link, sizeof link);
            pending.append(n > 0 ? diskOfLink(QByteArray(link, n)) : slave);
        }
    }
    return disks;
}

// What a read of a first sector gave: the bytes read, or why none were.
struct SectorRead {
    ssize_t got = -1;
    int err = 0;
    bool refused = false; // the open was refused to the rights it was made with
};

// The first sector of an open file or block device, opened again through the descriptor that holds it here (a
// path that no one can point elsewhere) and checked to be the same.
SectorRead readFirstSector(int held, const struct statx& sx, char* sector, size_t size)
{
    // O_NONBLOCK: a lease that another program holds on the file fails the open at once instead of waiting for it.
    const UniqueFd fd(::open(("/proc/self/fd/" + QByteArray::number(held)).constData(),
                             O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        const int err = errno;
        return {-1, err, err == EACCES || err == EPERM};
    }
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0)
        return {-1, errno, false};
    if (opened.st_dev != ::makedev(sx.stx_dev_major, sx.stx_dev_minor) || opened.st_ino != sx.stx_ino ||
        opened.st_rdev != ::makedev(sx.stx_rdev_major, sx.stx_rdev_minor))
        return {-1, ESTALE, false};
    ssize_t got = -1;
    while ((got = ::pread(fd.get(), sector, size, 0)) < 0 && errno == EINTR) {
    }
    return {got, got < 0 ? errno : 0, false};
}

// The same with the file-system identity of another: the fs user, fs group and groups act per thread on Linux, so
// they are taken on by a thread of its own (setgroups through the raw call, which the C library would apply to
// every thread), which ends with them.
SectorRead readFirstSectorAs(const FatSourceRule::Identity& owner, int held, const struct statx& sx, char* sector,
                             size_t size)
{
    SectorRead read;
    std::thread reader;
    try {
        reader = std::thread([&] {
            const std::vector<gid_t> groups(owner.groups.cbegin(), owner.groups.cend());
            if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) {
                read.err = errno;
                return;
            }
            ::syscall(SYS_setfsgid, owner.gid);
            ::syscall(SYS_setfsuid, owner.uid);
            // Asked back: a change refused keeps the earlier one without saying so.
            if (::syscall(SYS_setfsgid, gid_t(-1)) != long(owner.gid) ||
                ::syscall(SYS_setfsuid, uid_t(-1)) != long(owner.uid)) {
                read.err = EPERM;
                return;
            }
            read = readFirstSector(held, sx, sector, size);
        });
    } catch (const std::system_error& e) {
        return {-1, e.code().value(), false};
    }
    reader.join();
    return read;
}

// What one program serving the connection is, for the rule.
struct Server {
    int task = -1;
    int fds = -1;
    QByteArray pid;
    QByteArray mountinfo;
    FatSourceRule::Identity owner;
    FatSourceRule::Identity job;
};

void note(FatSource& found, const FatSourceRule::Verdict& verdict)
{
    if (found.skipped.isEmpty())
        found.skipped = verdict.why;
}

// Reads the first sector of one open file of the serving program where the rule lets it, and adds the type it names.
// Nothing is opened or asked of a volume before the rule has judged what the kernel tells of the file.
void readSourceCandidate(const Server& server, const QByteArray& n, FatSource& found)
{
    char target[8];
    if (::readlinkat(server.fds, n.constData(), target, sizeof target) <= 0 || target[0] != '/')
        return; // a pipe, a socket, an anonymous inode: no boot sector
    FatSourceRule::Facts facts{
        readProcText(server.task, "fdinfo/" + n), server.mountinfo, 0, {}, server.owner, server.job};
    FatSourceRule::Verdict verdict = FatSourceRule::judge(facts);
    if (verdict.way == FatSourceRule::Way::Skip) {
        note(found, verdict);
        return;
    }
    // Held as a path only, which opens nothing on its volume, and looked at from what the kernel holds: the program
    // may have put another file at that number since its fdinfo was read.
    const UniqueFd held(::openat(server.fds, n.constData(), O_PATH | O_CLOEXEC));
    struct statx sx;
    const FatSourceRule::FdInfo info = FatSourceRule::parseFdInfo(facts.fdinfo);
    if (!held ||
        ::statx(held.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) != 0 ||
        !(sx.stx_mask & STATX_MNT_ID) || sx.stx_mnt_id != info.mountId || (info.inode && sx.stx_ino != info.inode))
        return;
    facts.type = sx.stx_mode & S_IFMT;
    if (S_ISBLK(facts.type))
        facts.disks = disksOf(::makedev(sx.stx_rdev_major, sx.stx_rdev_minor));
    verdict = FatSourceRule::judge(facts);
    if (verdict.way == FatSourceRule::Way::Skip) {
        // Only what could have been its source tells why nothing was read: not a log it writes to.
        if ((S_ISREG(facts.type) || S_ISBLK(facts.type)) && (info.flags & O_ACCMODE) != O_WRONLY)
            note(found, verdict);
        return;
    }
    if (const int fault = FolderItem::faultFor("boot sector", "/proc/" + server.pid + "/fd/" + n)) {
        found.err = fault;
        return;
    }
    // Aligned, and a whole page: a device the program opened for direct reads takes no less.
    alignas(4096) char sector[4096];
    const SectorRead read = verdict.way == FatSourceRule::Way::AsItsOwner
                                ? readFirstSectorAs(server.owner, held.get(), sx, sector, sizeof sector)
                                : readFirstSector(held.get(), sx, sector, sizeof sector);
    if (read.refused) {
        // What the program was handed, or opened before it took on its user, is not read for it.
        note(found, {FatSourceRule::Way::Skip, QStringLiteral("a file that the program's owner may not open")});
        return;
    }
    if (read.got < 0) {
        found.err = read.err;
        return;
    }
    const ssize_t got = read.got;
    if (const int type = fusefatTypeOf(QByteArrayView(sector, qMin<ssize_t>(got, 512))))
        found.types.insert(type);
}

// The boot sectors held open by the programs serving this FUSE connection, found by the kernel's fdinfo of their
// /dev/fuse. Nothing is written.
FatSource fatSourceOf(quint64 connection)
{
    FatSource found;
    bool told = false;
    const FatSourceRule::Identity job =
        FatSourceRule::Identity::fromStatus(readProcText(AT_FDCWD, "/proc/thread-self/status"), &told);
    if (!told)
        return found;
    const UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QList<QByteArray> pids;
    if (!proc || EntryOps::listNames(proc.get(), &pids) != 0)
        return found;
    for (const QByteArray& pid : pids) {
        if (!std::all_of(pid.cbegin(), pid.cend(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Held, so every later look is at this process, even should its number be taken again.
        const UniqueFd task(::openat(proc.get(), pid.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        const UniqueFd fds(task ? ::openat(task.get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
        QList<QByteArray> numbers;
        if (!fds || EntryOps::listNames(fds.get(), &numbers) != 0 ||
            !servesConnection(task.get(), fds.get(), numbers, connection, found))
            continue;
        found.server = true;
        Server server{task.get(), fds.get(), pid, readProcText(task.get(), "mountinfo", kMountInfoMost), {}, job};
        server.owner = FatSourceRule::Identity::fromStatus(readProcText(task.get(), "status"), &told);
        if (!told) {
            found.err = found.err ? found.err : EACCES;
            continue;
        }
        for (const QByteArray& n : numbers)
            readSourceCandidate(server, n, found);
    }
    return found;
}

// unsafeFat from what the look found in the programs serving the volume held open as folderFd; where untold, why.
int unsafeFatOfSource(const FatSource& source, int folderFd, QString* untold)
{
    QString why;
    if (source.types.size() == 1) {
        const int type = *source.types.cbegin();
        return type == 32 ? 0 : type;
    }
    if (source.types.size() > 1) {
        why = QStringLiteral("the program serving it holds boot sectors of more than one FAT type open");
    } else if (source.server && source.err == 0 && source.skipped.isEmpty()) {
        why = QStringLiteral("what the program serving it holds open names no FAT type that fusefat knows");
    } else {
        // Unread, the cluster count (which fusefat gives as the number of files) still rules out FAT12 and FAT16
        // from 65,525 clusters on: their tables cannot number more.
        struct statvfs fs;
        const bool counted = ::fstatvfs(folderFd, &fs) == 0;
        if (counted && fs.f_files >= 65525)
            return 0;
        why = source.server && source.err
                  ? QStringLiteral("its boot sector could not be read: ") + ErrorCodes::errnoText(source.err)
              : source.server
                  ? QStringLiteral("what the program serving it holds open may not be read: ") + source.skipped
              : source.fuseSeen && !source.connectionTold
                  ? QStringLiteral("this system's kernel does not tell which program serves it")
                  : QStringLiteral(
                        "the program serving it is not among those this user may look at, as root or the user who "
                        "mounted it may");
        why += !counted          ? QStringLiteral("; its clusters could not be counted either")
               : fs.f_files == 0 ? QStringLiteral("; it gives no count of its clusters")
                                 : QStringLiteral("; with fewer than 65,525 clusters it may be FAT12 or FAT16");
    }
    *untold = why;
    return VolumeFacts::kUntoldFat;
}

// What a lone file tells where no probe folder can be made (see LoneProbe): whether the volume keeps owners and
// modes, and names that are not UTF-8; a job there would otherwise give owners where the volume has none (fchown on
// FAT fails ENOSYS). Every other fact keeps its default: an ACL or attribute set where there is no room would read
// as one the volume cannot keep.
void probeInPlace(int folderFd, VolumeFacts& facts)
{
    LoneProbe lone(folderFd);
    if (lone.make() != 0 || lone.fd() < 0)
        return;
    VolumeFacts found;
    if (probeOwnership(lone.fd(), found) != 0)
        return;
    facts.keepsOwners = found.keepsOwners;
    facts.keepsModes = found.keepsModes;
    facts.keepsNonUtf8Names = lone.tryBytes("a\xff\xfe"
                                            "b") != Stored::Refused;
}

} // namespace

void VolumeFacts::learnCharacters(int folderFd, const QByteArray& name) const
{
    if (unsafeFat)
        return;
    QList<char32_t> unknown;
    for (const char32_t c : charactersOf(name)) {
        if (!plainCharacter(c) && !probedBy(*this, c) && !refusedLater.contains(c) && !keptLater.contains(c) &&
            !unknown.contains(c))
            unknown.append(c);
    }
    if (unknown.isEmpty())
        return;
    ProbeFolder folder(folderFd);
    std::optional<LoneProbe> lone;
    if (folder.make() != 0) {
        lone.emplace(folderFd);
        if (lone->make() != 0)
            return;
    }
    const auto tried = [&](const QList<char32_t>& characters) {
        return lone ? lone->tryName(characters) : tryName(folder, characters);
    };
    // All at once first: most names hold only characters the volume keeps.
    constexpr qsizetype kAtOnce = 32; // well within any volume's name length
    if (unknown.size() <= kAtOnce && tried(unknown) == Stored::Kept) {
        for (const char32_t c : unknown)
            keptLater.insert(c);
        return;
    }
    for (const char32_t c : unknown) {
        switch (tried({c})) {
        case Stored::Kept:
            keptLater.insert(c);
            break;
        case Stored::Refused:
            refusedLater.insert(c);
            break;
        case Stored::Unknown:
            return; // the volume cannot be written just now: nothing is concluded
        }
    }
}

bool VolumeFacts::takesAsOne(int folderFd, const QByteArray& a, const QByteArray& b) const
{
    if (a == b)
        return true;
    const QPair<QByteArray, QByteArray> pair = a < b ? qMakePair(a, b) : qMakePair(b, a);
    if (const auto known = takenAsOne.constFind(pair); known != takenAsOne.constEnd())
        return *known;
    if (unsafeFat)
        return true;
    ProbeFolder folder(folderFd);
    if (folder.make() != 0)
        return true;
    // Makes one name and looks up the other: 1 found, 0 not found, -1 the name was refused, -2 nothing learned.
    const auto lookUp = [&folder](const QByteArray& made, const QByteArray& other) {
        const int fd = ::openat(folder.fd(), made.constData(), kOpenFlags, 0600);
        int found = -2;
        if (fd < 0) {
            found = refusesName(errno) ? -1 : -2;
        } else {
            ::close(fd);
            struct stat st;
            found = ::fstatat(folder.fd(), other.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 1
                    : refusesName(errno)                                                     ? 0
                                                                                             : -2;
        }
        folder.empty(); // a refused name may still have left something behind
        return found;
    };
    int found = lookUp(a, b);
    if (found == -1)
        found = lookUp(b, a);
    if (found == -2)
        return true;
    const bool one = found == 1;
    takenAsOne.insert(pair, one);
    return one;
}

QString VolumeFacts::refusedCharacterIn(const QByteArray& name) const
{
    const QString text = Names::fromBytes(name);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (text[i].isSurrogate()) {
            // A byte that is not UTF-8, which the text keeps as a lone surrogate.
            if (!keepsNonUtf8Names)
                return escapedByte(uint(c) - 0xDC00);
            continue;
        }
        const bool refused = probedBy(*this, c) ? refusedCharacters.contains(char(c)) : refusedLater.contains(c);
        if (!refused)
            continue;
        if (c < 0x20 || c == 0x7f)
            return escapedByte(uint(c));
        return QString::fromUcs4(&c, 1);
    }
    return {};
}

int VolumeFacts::unsafeFatAt(int folderFd, QString* untold)
{
    if (untold)
        untold->clear();
    // The folder's own mount, by the id the kernel gives it.
    struct statx sx;
    if (::statx(folderFd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &sx) != 0)
        return 0;
    const MountInfo::Line mount = MountInfo::of(folderFd);
    const QByteArray& type = mount.type;
    const bool fusefat = type == "fuse.fusefat" || type == "fuseblk.fusefat" ||
                         ((type == "fuse" || type == "fuseblk") && mount.source == "fusefat");
    if (!fusefat)
        return 0;

    // The rest may wait on programs and volumes: it runs bounded (see BoundedLook).
    UniqueFd folder(::fcntl(folderFd, F_DUPFD_CLOEXEC, 3));
    if (!folder) {
        if (untold)
            *untold = QStringLiteral("it could not be looked at: ") + ErrorCodes::errnoText(errno);
        return kUntoldFat;
    }
    // The kernel names a FUSE connection by the volume's device number, in its own encoding.
    const quint64 connection = (quint64(sx.stx_dev_major) << 20) | sx.stx_dev_minor;
    std::pair<int, QString> found;
    int err = 0;
    const BoundedLook::Ended ended = BoundedLook::run(
        [connection, held = std::move(folder)] {
            QString why;
            const int type = unsafeFatOfSource(fatSourceOf(connection), held.get(), &why);
            return std::pair<int, QString>(type, why);
        },
        lookLimitMs(), &found, &err);
    if (ended == BoundedLook::Ended::NotStarted) {
        if (untold)
            *untold = QStringLiteral("it could not be looked at: ") + ErrorCodes::errnoText(err);
        return kUntoldFat;
    }
    if (ended == BoundedLook::Ended::TimedOut) {
        if (untold)
            *untold = QStringLiteral("the program serving it did not let itself be looked at within %1 s")
                          .arg(lookLimitMs() / 1000.0);
        return kUntoldFat;
    }
    if (untold)
        *untold = found.second;
    return found.first;
}

void VolumeFacts::setLookLimitForTesting(int ms)
{
    g_lookLimitMs.store(ms);
}

QString VolumeFacts::unsafeFatName() const
{
    return unsafeFat == kUntoldFat ? QStringLiteral("FAT") : QStringLiteral("FAT%1").arg(unsafeFat);
}

QString VolumeFacts::unsafeFatVolume() const
{
    if (unsafeFat == kUntoldFat)
        return QStringLiteral("a FAT volume of a type that could not be told (") + untoldFat + QLatin1Char(')');
    return QStringLiteral("a ") + unsafeFatName() + QStringLiteral(" volume");
}

VolumeFacts VolumeFacts::probe(int folderFd)
{
    VolumeFacts facts;
    facts.renameKeepsFolderContents = false; // until found
    facts.unsafeFat = unsafeFatAt(folderFd, &facts.untoldFat);
    // Until the probe below sees otherwise, a FUSE server may take what is set on a link to its target. A job of
    // another user than root gives no link an owner, and needs none kept.
    const bool fuse = onFuse(folderFd);
    facts.keepsLinkOwners = !fuse || ::geteuid() != 0;
    facts.keepsLinkTimes = !fuse;
    if (facts.unsafeFat)
        return facts;
    ProbeFolder folder(folderFd);
    if (const int err = folder.make()) {
        facts.error = err;
        probeInPlace(folderFd, facts);
        return facts;
    }
    const int dir = folder.fd();

    const int fd = ::openat(dir, "Probe", kOpenFlags, 0600);
    if (fd < 0) {
        facts.error = errno;
        return facts;
    }
    folder.made("Probe");
    struct stat st;
    int failed = probeOwnership(fd, facts);
    if (!failed) {
        facts.keepsAcls = keepsAcl(fd);
        facts.keepsXattrs = keepsXattr(fd);
        facts.largestFile = probeLargestFile(fd);
    }
    ::close(fd);
    if (failed) {
        facts.error = failed;
        return facts;
    }

    // A lookup by another letter case finds the probe entry where case is ignored.
    facts.caseSensitive = ::fstatat(dir, "pROBE", &st, AT_SYMLINK_NOFOLLOW) != 0;

    if (::linkat(dir, "Probe", dir, "Link", 0) == 0) {
        folder.made("Link");
    } else {
        facts.hardLinks = false;
    }
    // A fuseblk volume whose device could not be read is told by what its entries keep.
    VolumeNumbering::learned(folderFd, facts.keepsOwners, facts.keepsModes, facts.hardLinks);

    if (::symlinkat("Probe", dir, "Symlink") == 0) {
        folder.made("Symlink");
        char target[16];
        const ssize_t n = ::readlinkat(dir, "Symlink", target, sizeof target);
        facts.symlinks = n == 5 && std::memcmp(target, "Probe", 5) == 0;
    } else {
        facts.symlinks = false;
    }
    if (facts.symlinks && ::symlinkat("../Probe", dir, "Uplink") == 0) {
        folder.made("Uplink");
        char target[16];
        const ssize_t n = ::readlinkat(dir, "Uplink", target, sizeof target);
        facts.showsEveryLinkTarget = n == 8 && std::memcmp(target, "../Probe", 8) == 0;
    }
    if (facts.symlinks && fuse)
        probeLinkAttributes(folder, facts);

    // exFAT and FAT through FUSE refuse mknod (EIO) or answer it with a plain file of that name.
    if (::mknodat(dir, "Fifo", S_IFIFO | 0600, 0) == 0) {
        folder.made("Fifo");
        facts.holdsSpecials = ::fstatat(dir, "Fifo", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(st.st_mode);
    } else {
        facts.holdsSpecials = false;
        if (::fstatat(dir, "Fifo", &st, AT_SYMLINK_NOFOLLOW) == 0)
            folder.made("Fifo"); // a failed mknod can still leave a plain file behind
    }

    const int other = ::openat(dir, "Rename", kOpenFlags, 0600);
    if (other < 0) {
        facts.error = errno;
        return facts;
    }
    ::close(other);
    folder.made("Rename");
    if (EntryOps::renameWithFlags(dir, "Rename", dir, "Renamed", RENAME_NOREPLACE) == 0) {
        folder.removed("Rename");
        folder.made("Renamed");
    } else {
        facts.renameNoReplace = false;
    }
    probeTimes(folder, facts.renameNoReplace ? "Renamed" : "Rename", facts);
    facts.renameKeepsFolderContents = probeFolderRename(folder);

    for (const char* c = kProbedCharacters; *c; ++c) {
        const char name[] = {'a', *c, 'b', '\0'};
        const int cfd = ::openat(dir, name, kOpenFlags, 0600);
        if (cfd >= 0) {
            ::close(cfd);
            folder.made(name);
            if (::unlinkat(dir, name, 0) == 0)
                folder.removed(name);
        } else if (volumeTrouble(errno)) {
            facts.error = errno;
            return facts;
        } else {
            // exFAT answers ENOENT, FAT EPERM or EINVAL.
            facts.refusedCharacters.append(*c);
        }
    }

    // Last, in the emptied folder: a name whose bytes are not UTF-8 (fusefat refuses it EACCES, exFAT EINVAL).
    folder.empty();
    facts.keepsNonUtf8Names = tryBytes(folder, "a\xff\xfe"
                                               "b") != Stored::Refused;
    return facts;
}

bool VolumeFacts::full(int err, int folderFd)
{
    return err == ENOSPC || err == EDQUOT || ((err == EIO || err == ENOENT) && showsNoRoom(folderFd));
}

bool VolumeFacts::showsNoRoom(int folderFd)
{
    struct statvfs fs;
    return ::fstatvfs(folderFd, &fs) == 0 && fs.f_blocks > 0 && fs.f_bavail == 0;
}

void VolumeFacts::learnNumbering(int folderFd)
{
    struct stat st;
    if (::fstat(folderFd, &st) != 0 || !VolumeNumbering::learnableIn(folderFd))
        return;
    ProbeFolder folder(folderFd);
    if (folder.make() != 0)
        return;
    const UniqueFd fd(::openat(folder.fd(), "Probe", kOpenFlags, 0600));
    if (!fd)
        return;
    folder.made("Probe");
    VolumeFacts facts;
    if (probeOwnership(fd.get(), facts) != 0)
        return;
    facts.hardLinks = ::linkat(folder.fd(), "Probe", folder.fd(), "Link", 0) == 0;
    if (facts.hardLinks)
        folder.made("Link");
    VolumeNumbering::learned(folderFd, facts.keepsOwners, facts.keepsModes, facts.hardLinks);
}

EntryOps::Options VolumeFacts::entryOptions() const
{
    EntryOps::Options options;
    options.keepOwners = keepsOwners;
    options.keepModes = keepsModes;
    options.keepAcls = keepsAcls;
    options.keepXattrs = keepsXattrs;
    options.holdsSpecials = holdsSpecials;
    options.renameNoReplace = renameNoReplace;
    options.renameKeepsTimes = renameKeepsTimes;
    options.keepLinkOwners = keepsLinkOwners;
    options.keepLinkTimes = keepsLinkTimes;
    return options;
}

QByteArray VolumeFacts::cpPreserve() const
{
    QByteArrayList kept;
    if (keepsModes)
        kept.append("mode");
    if (keepsOwners)
        kept.append("ownership");
    kept.append("timestamps");
    if (keepsXattrs)
        kept.append("xattr");
    return kept.join(',');
}

QStringList VolumeFacts::notKept() const
{
    QStringList lost;
    if (!keepsOwners)
        lost.append(QStringLiteral("owners"));
    if (!keepsModes)
        lost.append(QStringLiteral("permissions"));
    if (!keepsAcls)
        lost.append(QStringLiteral("ACLs"));
    if (!keepsXattrs)
        lost.append(QStringLiteral("extended attributes"));
    if (!keepsTimes)
        lost.append(QStringLiteral("modification times"));
    if (symlinks && keepsOwners && !keepsLinkOwners)
        lost.append(QStringLiteral("owners of links"));
    if (symlinks && keepsTimes && !keepsLinkTimes)
        lost.append(QStringLiteral("modification times of links"));
    return lost;
}
