#include "platform/Temporaries.h"

#include "platform/Names.h"
#include "platform/VolumeFacts.h"
#include "platform/VolumeNumbering.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>

#include <array>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Temporaries {

namespace {

struct KindWord {
    Kind kind;
    QByteArrayView word;
};
constexpr std::array<KindWord, 5> kWords{{{Kind::Copy, "copy"},
                                          {Kind::Move, "move"},
                                          {Kind::Aside, "aside"},
                                          {Kind::Work, "work"},
                                          {Kind::Passing, "passing"}}};
constexpr qsizetype kDigits = 16;

bool lowerHex(QByteArrayView digits)
{
    if (digits.size() != kDigits)
        return false;
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QByteArray randomDigits()
{
    const quint64 a = QRandomGenerator::system()->generate64();
    return QByteArray::number(a, 16).rightJustified(kDigits, '0');
}

std::function<void(int, const QByteArray&)> g_makeSeam;
std::atomic<bool> g_makeSeamSet{false};

std::mutex g_keepsMutex;
QHash<quint64, Keeps> g_keeps; // by device

// Whether a mode given to the open file reads back, both ways (a volume may take a chmod without keeping it).
bool modesReadBack(int fd)
{
    struct stat st;
    for (const mode_t mode : {mode_t(0640), mode_t(0604)}) {
        if (::fchmod(fd, mode) != 0 || ::fstat(fd, &st) != 0 || (st.st_mode & 07777) != mode)
            return false;
    }
    return true;
}

} // namespace

QByteArray freshName(Kind kind)
{
    for (const KindWord& w : kWords) {
        if (w.kind == kind)
            return kPrefix + w.word.toByteArray() + '-' + randomDigits();
    }
    return kPrefix + randomDigits();
}

QByteArray tiedName(Kind kind, QByteArrayView target)
{
    return freshName(kind) + '-' + tieFor(target);
}

QByteArray tieFor(QByteArrayView target)
{
    // Of the name with its letter case folded: a volume that folds case (FAT, exFAT) may list it in another case.
    const QByteArray folded = Names::toBytes(Names::fromBytes(target).toCaseFolded());
    return QCryptographicHash::hash(folded, QCryptographicHash::Sha256).first(kDigits / 2).toHex();
}

std::optional<Kind> kindOf(QByteArrayView name)
{
    const QByteArrayView prefix(kPrefix);
    if (!name.startsWith(prefix))
        return std::nullopt;
    QByteArrayView rest = name.sliced(prefix.size());
    if (lowerHex(rest))
        return Kind::Earlier;
    // "<word>-<digits>", or "<word>-<digits>-<tie>".
    const auto endsInDigits = [](QByteArrayView text) {
        return text.size() > kDigits + 1 && text[text.size() - kDigits - 1] == '-' && lowerHex(text.last(kDigits));
    };
    for (int part = 0; part < 2 && endsInDigits(rest); ++part) {
        rest.chop(kDigits + 1);
        for (const KindWord& w : kWords) {
            if (w.word == rest)
                return w.kind;
        }
    }
    return std::nullopt;
}

QByteArray tieOf(QByteArrayView name)
{
    const std::optional<Kind> kind = kindOf(name);
    const qsizetype tied = qsizetype(sizeof kPrefix) - 1 + 2 * (kDigits + 1);
    if (!kind || *kind == Kind::Earlier)
        return {};
    // The shape without a tie is as long as the word and one group of digits.
    for (const KindWord& w : kWords) {
        if (w.kind == *kind)
            return name.size() == tied + w.word.size() ? name.last(kDigits).toByteArray() : QByteArray();
    }
    return {};
}

int emptiness(int folderFd)
{
    UniqueFd fd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return errno;
    DIR* dir = ::fdopendir(fd.get());
    if (!dir)
        return errno;
    fd.release();
    int result = 0;
    for (;;) {
        errno = 0;
        const struct dirent* e = ::readdir(dir);
        if (!e) {
            result = errno;
            break;
        }
        const char* n = e->d_name;
        if (!(n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))) {
            result = EEXIST;
            break;
        }
    }
    ::closedir(dir);
    return result;
}

Markers markersAt(int parentFd, int folderFd)
{
    Markers found;
    std::optional<Keeps> keeps; // asked once, and only where a file's owner or mode says nothing
    for (const char* name : {kUnfinishedMoveMarker, kUnfinishedCopyMarker}) {
        struct stat st;
        if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && !found.err)
                found.err = errno;
            continue;
        }
        bool marker = S_ISREG(st.st_mode) && st.st_nlink == 1;
        const bool ownerShown = st.st_uid == ::geteuid();
        const bool modeShown = (st.st_mode & 07777) == 0600;
        if (marker && (!ownerShown || !modeShown)) {
            if (!keeps) {
                Keeps kept;
                keeps = keepsAt(parentFd, &kept) == 0 ? kept : Keeps();
            }
            marker = (ownerShown || !keeps->owners) && (modeShown || !keeps->modes);
        }
        if (!marker)
            found.others.append({QByteArray(name), quint32(st.st_uid)});
        else if (found.unfinished == Unfinished::None) {
            found.unfinished = qstrcmp(name, kUnfinishedMoveMarker) == 0 ? Unfinished::Move : Unfinished::Copy;
            found.owner = quint32(st.st_uid);
        }
    }
    return found;
}

Unfinished unfinishedAt(int parentFd, int folderFd)
{
    return markersAt(parentFd, folderFd).unfinished;
}

int keepsAt(int parentFd, Keeps* keeps)
{
    struct stat parent;
    if (::fstat(parentFd, &parent) != 0)
        return errno;
    const quint64 device = quint64(parent.st_dev);
    {
        const std::lock_guard<std::mutex> guard(g_keepsMutex);
        if (const auto known = g_keeps.constFind(device); known != g_keeps.constEnd()) {
            *keeps = *known;
            return 0;
        }
    }
    // A file of the job's own, which nobody else can have made: unnamed where the volume can make one, else under a
    // fresh name, removed again at once (only while it is still the file made).
    QByteArray named;
    UniqueFd file(::openat(parentFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!file) {
        named = freshName(Kind::Passing);
        file.reset(::openat(parentFd, named.constData(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            return errno;
    }
    struct stat st;
    int err = ::fstat(file.get(), &st) == 0 ? 0 : errno;
    Keeps found;
    if (!err) {
        found.owners = st.st_uid == ::geteuid();
        found.modes = modesReadBack(file.get());
    }
    if (!named.isEmpty()) {
        struct stat there;
        if (::fstatat(parentFd, named.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == st.st_dev &&
            there.st_ino == st.st_ino)
            (void)::unlinkat(parentFd, named.constData(), 0);
    }
    if (err)
        return err;
    const std::lock_guard<std::mutex> guard(g_keepsMutex);
    g_keeps.insert(device, found);
    *keeps = found;
    return 0;
}

void forgetKeepsForTesting()
{
    const std::lock_guard<std::mutex> guard(g_keepsMutex);
    g_keeps.clear();
}

int checkOwn(int parentFd, int fd)
{
    struct stat parent, st;
    if (::fstat(parentFd, &parent) != 0 || ::fstat(fd, &st) != 0)
        return errno;
    // Another volume mounted there, or no folder at all, was put there by someone else.
    if (!S_ISDIR(st.st_mode) || st.st_dev != parent.st_dev)
        return EEXIST;
    const bool ownerShown = st.st_uid == ::geteuid();
    const bool closedShown = (st.st_mode & 077) == 0;
    if (!ownerShown || !closedShown) {
        // Where the volume keeps them, another owner or an open mode says someone else made this folder.
        Keeps keeps;
        if (const int err = keepsAt(parentFd, &keeps))
            return err;
        if ((!ownerShown && keeps.owners) || (!closedShown && keeps.modes))
            return EEXIST;
    }
    return emptiness(fd);
}

int lockTaken(int fd, FolderLock* lock)
{
    // Another job's look at a folder it found (to tell whether a running job uses it) holds the lock for a moment.
    constexpr int kTries = 50;
    int err = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        err = lock->take(fd);
        if (err != EWOULDBLOCK)
            return err;
        ::usleep(1000);
    }
    return err;
}

int lockMade(int fd, FolderLock* lock)
{
    const int err = lockTaken(fd, lock);
    if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL)
        return 0; // a volume that locks nothing: nothing can be told there
    return err == EWOULDBLOCK ? EEXIST : err;
}

int stillAt(int parentFd, const QByteArray& name, int fd)
{
    struct stat there, held;
    if (::fstat(fd, &held) != 0)
        return errno;
    if (::fstatat(parentFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? EEXIST : errno;
    return held.st_nlink > 0 && S_ISDIR(there.st_mode) && VolumeNumbering::sameHeld(held, there, parentFd) ? 0 : EEXIST;
}

int makeFresh(int parentFd, const QByteArray& name)
{
    if (::mkdirat(parentFd, name.constData(), 0700) == 0)
        return 0;
    const int err = errno;
    if (err != EEXIST) {
        (void)::unlinkat(parentFd, name.constData(), AT_REMOVEDIR); // left half made by a full FAT volume
        return err;
    }
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        VolumeFacts::showsNoRoom(parentFd))
        return ENOSPC;
    return EEXIST;
}

int makeFolder(int parentFd, Kind kind, MadeFolder* made, const std::function<void(const QByteArray&)>& between)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A name that is taken (by chance or planted) is never entered: another name is tried.
        const QByteArray name = freshName(kind);
        if (const int err = makeFresh(parentFd, name)) {
            if (err == EEXIST)
                continue;
            return err;
        }
        if (g_makeSeamSet.load(std::memory_order_relaxed))
            g_makeSeam(parentFd, name);
        if (between)
            between(name);
        UniqueFd fd(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            const int err = errno;
            // A link, a file or nothing at the name, or a folder this user may not read: not the one made.
            if (err == ELOOP || err == ENOTDIR || err == ENOENT || err == EACCES)
                continue;
            return err;
        }
        // Locked once found the job's own, then found still at its name, so that a later job that removes an empty,
        // unlocked folder of this shape before the lock leaves the job no folder it takes for its own.
        FolderLock lock;
        int err = checkOwn(parentFd, fd.get());
        if (err == EEXIST)
            continue; // someone else's: neither used, nor changed, nor removed
        if (err)
            return err;
        err = lockMade(fd.get(), &lock);
        if (!err)
            err = stillAt(parentFd, name, fd.get());
        if (err == EEXIST)
            continue;
        if (err) {
            // The job's own, which it cannot use (its lock could not be asked): it goes again while it is the folder
            // made, rather than stay for later jobs to name (rmdir takes nothing that is in it).
            if (stillAt(parentFd, name, fd.get()) == 0)
                (void)::unlinkat(parentFd, name.constData(), AT_REMOVEDIR);
            return err;
        }
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            return errno;
        made->name = name;
        made->fd = std::move(fd);
        made->id = FolderId::of(st);
        made->lock = std::move(lock);
        return 0;
    }
    return EEXIST;
}

void setMakeSeamForTesting(std::function<void(int parentFd, const QByteArray& name)> seam)
{
    g_makeSeamSet = false;
    g_makeSeam = std::move(seam);
    g_makeSeamSet = bool(g_makeSeam);
}

} // namespace Temporaries
