#include "job/Leftovers.h"

#include "job/NRVGlobals_Text.h"
#include "platform/FolderItem.h"
#include "platform/FolderLock.h"
#include "platform/Names.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <QList>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Leftovers {

namespace {

const NamedText kTexts[] = {
    {"kNamed", "\"%1\" (%2; %3)"},
    {"kOwned", "owned by %1"},
    {"kOwnerUnknown", "its owner could not be read"},
    {"kUid", "uid %1"},
    {"kCopy", "a partial copy: its source was kept"},
    {"kMove", "entries a job was moving: it may hold their only copy"},
    {"kAside", "an entry a job had set aside from its name: it may be its only copy"},
    {"kWork", "a working folder of a job: what is in it may be the only copy of entries on their way out of a source"},
    {"kPassing", "an entry a job was removing or putting back under its name: it may be its only copy"},
    {"kEarlier", "left by an older version of the program: it may hold the only copy of moved items"},
    {"kUnfinishedMove", "a package a job was moving into, left unfinished: it may hold the only copy of moved entries"},
    {"kUnfinishedCopy", "a package a job was copying into, left unfinished: a partial copy, its source was kept"},
    {"kReservation", "an empty placeholder that a job made at this name for \"%1\", which did not take it: what was "
                     "to have this name is there"},
};

QString Text(const char* name)
{
    return namedText(kTexts, "Leftovers.", name);
}

const char* whatName(const Found& found)
{
    if (!found.reservedFor.isEmpty())
        return "kReservation";
    if (!found.kind)
        return found.unfinished == Temporaries::Unfinished::Copy ? "kUnfinishedCopy" : "kUnfinishedMove";
    switch (*found.kind) {
    case Temporaries::Kind::Copy:
        return "kCopy";
    case Temporaries::Kind::Move:
        return "kMove";
    case Temporaries::Kind::Aside:
        return "kAside";
    case Temporaries::Kind::Work:
        return "kWork";
    case Temporaries::Kind::Passing:
        return "kPassing";
    case Temporaries::Kind::Earlier:
        break;
    }
    return "kEarlier";
}

// Whether another process holds the regular file open as pathFd open for writing (a job still filling it): the
// kernel grants a read lease only where nobody does, and it is given back at once. false where it cannot be told
// (another user's file, a volume without leases).
bool openForWriting(int pathFd)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(pathFd);
    const UniqueFd fd(::open(self.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat a, b;
    if (!fd || ::fstat(fd.get(), &a) != 0 || ::fstat(pathFd, &b) != 0 || a.st_ino != b.st_ino || a.st_dev != b.st_dev)
        return false;
    // A lease broken meanwhile is told by SIGURG, which nothing heeds, rather than SIGIO, which would end the process.
    if (::fcntl(fd.get(), F_SETSIG, SIGURG) != 0)
        return false;
    if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) != 0)
        return errno == EAGAIN;
    (void)::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
    return false;
}

} // namespace

Look look(int dirFd, const QByteArray& name, bool markers, bool remove, Found* found)
{
    *found = {};
    found->name = name;
    found->kind = Temporaries::kindOf(name);
    if (!found->kind && !(markers && mayBeMarked(name)))
        return Look::None;
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return found->kind && errno != ENOENT ? Look::Left : Look::None;
    found->owner = st.st_uid;
    found->ownerKnown = true;
    found->id = FolderId::of(st);
    found->folder = S_ISDIR(st.st_mode);
    if (!found->folder) {
        if (!found->kind)
            return Look::None;
        if (S_ISREG(st.st_mode)) {
            const UniqueFd file(::openat(dirFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat opened;
            if (file && ::fstat(file.get(), &opened) == 0 && FolderId::of(opened) == found->id &&
                S_ISREG(opened.st_mode) && openForWriting(file.get()))
                return Look::InUse;
        }
        return Look::Left;
    }
    UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == EACCES)
        fd.reset(::openat(dirFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (!fd || ::fstat(fd.get(), &opened) != 0 || FolderId::of(opened) != found->id)
        return found->kind ? Look::Left : Look::None; // cannot be looked into: a temporary is named all the same
    if (!found->kind) {
        found->unfinished = Temporaries::unfinishedAt(dirFd, fd.get());
        if (found->unfinished == Temporaries::Unfinished::None)
            return Look::None;
    }
    // Held by the job that made it (it locks each such folder while it uses it): none of this job's business. The
    // lock taken here keeps that job from taking the folder for its own while it may be removed. A lock that cannot
    // be asked (no descriptor left, a volume that locks nothing) tells nothing: the folder may be a running job's, and
    // is named, never removed.
    FolderLock lock;
    const int locked = lock.take(fd.get());
    if (locked == EWOULDBLOCK)
        return Look::InUse;
    if (locked != 0 || !found->kind || Temporaries::emptiness(fd.get()) != 0)
        return Look::Left;
    // Only a folder as a job makes them (its user's, closed to everyone else, where the volume shows that) is removed:
    // an empty one that another user put at such a name is theirs, and holds nothing to name.
    if (!remove || Temporaries::checkOwn(dirFd, fd.get()) != 0)
        return Look::Empty;
    struct stat now;
    if (::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || FolderId::of(now) != found->id)
        return Look::None; // gone meanwhile
    return ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 ? Look::Removed : Look::Empty;
}

void addTie(Ties& ties, QByteArrayView name)
{
    if (const QByteArray tie = Temporaries::tieOf(name); !tie.isEmpty())
        ties.insert(tie, name.toByteArray());
}

Look lookReserved(int dirFd, const QByteArray& name, const Ties& ties, Found* found)
{
    *found = {};
    if (ties.isEmpty() || Temporaries::kindOf(name))
        return Look::None;
    const auto tied = ties.constFind(Temporaries::tieFor(name));
    if (tied == ties.cend())
        return Look::None;
    // What was to take the name is still there, left by a job that has ended.
    Found temporary;
    if (look(dirFd, *tied, false, false, &temporary) != Look::Left || !temporary.ownerKnown)
        return Look::None;
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != temporary.owner)
        return Look::None;
    if (S_ISDIR(st.st_mode)) {
        const UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!fd || ::fstat(fd.get(), &opened) != 0 || FolderId::of(opened) != FolderId::of(st) ||
            Temporaries::emptiness(fd.get()) != 0)
            return Look::None;
    } else if (!S_ISREG(st.st_mode) || st.st_size != 0) {
        return Look::None;
    }
    found->name = name;
    found->owner = st.st_uid;
    found->ownerKnown = true;
    found->id = FolderId::of(st);
    found->folder = S_ISDIR(st.st_mode);
    found->reservedFor = *tied;
    return Look::Left;
}

bool mayBeMarked(QByteArrayView name)
{
    return FolderItem::isPackageName(Names::fromBytes(name.toByteArray()));
}

bool mayHoldOnlyCopy(const Found& found)
{
    if (!found.reservedFor.isEmpty())
        return false; // empty: what was to take its name is named on its own
    if (!found.kind)
        return found.unfinished != Temporaries::Unfinished::Copy;
    return *found.kind != Temporaries::Kind::Copy;
}

QString named(const QString& path, const Found& found)
{
    QString what = Text(whatName(found));
    if (!found.reservedFor.isEmpty())
        what = NRVGlobals::FillWith(what, {Names::shown(path.left(path.lastIndexOf(QLatin1Char('/')) + 1) +
                                                        Names::fromBytes(found.reservedFor))});
    return NRVGlobals::FillWith(
        Text("kNamed"),
        {Names::shown(path), what,
         found.ownerKnown ? NRVGlobals::FillWith(Text("kOwned"), {ownerText(found.owner)}) : Text("kOwnerUnknown")});
}

QString ownerText(quint32 uid)
{
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(1024);
    int rc = 0;
    while ((rc = ::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &result)) == ERANGE &&
           buffer.size() < (1 << 20))
        buffer.resize(buffer.size() * 2);
    if (rc == 0 && result && result->pw_name && *result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    return NRVGlobals::FillWith(Text("kUid"), {QString::number(uid)});
}

} // namespace Leftovers
