// Putting back what a move brought over (see EntryOps::putBack): the folders on either side are found again by
// name from the folder being worked in and must still be the very folders the move made or looked at, so that a
// package of any number of folders goes back whatever the open-files limit.
#include "platform/DescriptorBudget.h"
#include "platform/EntryOps.h"
#include "platform/EntryOpsDetail.h"
#include "platform/HeldFolders.h"
#include "platform/Temporaries.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeNumbering.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EntryOps {

using namespace detail;

namespace {

// A folder held as fd holds an entry (ENOTEMPTY), none (0), or cannot be read (errno).
int holdsEntries(int fd)
{
    QList<QByteArray> names;
    if (const int err = listNames(fd, &names))
        return err;
    return names.isEmpty() ? 0 : ENOTEMPTY;
}

// Whether the entry open as fd still has a name.
bool stillLinked(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// A folder that is named where it still holds entries: held as fd, and where the job made it (for where the kernel
// can give no path now).
struct Named {
    int fd = -1;
    QByteArray madeAt;
};

// The paths as they are now of the folders that hold entries, none below another one listed.
QList<QByteArray> pathsHoldingEntries(const std::vector<Named>& folders)
{
    QList<QByteArray> paths;
    for (const Named& folder : folders) {
        // One that cannot be looked at any more (its volume went away) may still hold entries: named all the same.
        // One removed is gone (a FUSE volume no longer knows it at all, and says so).
        struct stat st;
        if (folder.fd < 0)
            continue;
        if (::fstat(folder.fd, &st) == 0 ? st.st_nlink == 0 || holdsEntries(folder.fd) == 0 : errno == ENOENT)
            continue;
        QByteArray path = pathOf(folder.fd);
        if (path.isEmpty())
            path = folder.madeAt;
        if (!path.isEmpty())
            paths.append(path);
    }
    std::sort(paths.begin(), paths.end());
    QList<QByteArray> out;
    for (const QByteArray& path : std::as_const(paths))
        if (out.isEmpty() ||
            !(path.startsWith(out.last()) && path.size() > out.last().size() && path[out.last().size()] == '/'))
            out.append(path);
    return out;
}

// Where the move made the folder id below the top (at top), by the names it gave the folders on the way.
QByteArray madeAt(const Arrival& arrival, FolderId id, const QByteArray& top)
{
    if (top.isEmpty())
        return {};
    QList<QByteArray> names;
    for (size_t guard = 0; id != arrival.madeId && guard <= arrival.madeFolders.size(); ++guard) {
        const auto made = arrival.madeFolders.find(id);
        if (made == arrival.madeFolders.end())
            return {};
        names.prepend(made->second.name);
        id = made->second.parent;
    }
    if (id != arrival.madeId)
        return {};
    QByteArray path = top;
    for (const QByteArray& name : std::as_const(names))
        path += '/' + name;
    return path;
}

// The entry copied back as name in intoFd (made: its identity; heldFd: a descriptor of it, or -1) gets the owner, mode
// and times its source had, which the volume it was moved to did not keep.
void giveBack(int heldFd, int intoFd, const QByteArray& name, const FolderId& made, const Arrival::Was& was,
              const Options& options)
{
    // Through the copy as held since it was made where there is one (its number may not last without), else found
    // by its name and identity.
    const UniqueFd fd(heldFd >= 0 ? ::fcntl(heldFd, F_DUPFD_CLOEXEC, 3)
                                  : ::openat(intoFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || FolderId::of(st) != made || (st.st_mode & S_IFMT) != (was.mode & S_IFMT))
        return;
    // A link only where what is set on it reaches the link alone (see Options::keepLinkOwners).
    const bool link = S_ISLNK(st.st_mode);
    if (keepOwner() && options.keepOwners && (!link || options.keepLinkOwners))
        (void)::fchownat(fd.get(), "", was.uid, was.gid, AT_EMPTY_PATH);
    // After the owner: chown clears the set-user-ID bits. A link has no mode of its own.
    if (!link && options.keepModes && procFsMounted())
        (void)::chmod(("/proc/self/fd/" + QByteArray::number(fd.get())).constData(), was.mode & 07777);
    const struct timespec times[2] = {was.atime, was.mtime};
    if (!link || options.keepLinkTimes)
        (void)::utimensat(fd.get(), "", times, AT_EMPTY_PATH);
}

// One putting back of a moved folder (see EntryOps::putBack). Each side is a table of held folders: only the folders
// being worked in are kept open, every other one is found again by name from its nearest open ancestor and must have
// the identity it was entered with, so that no name leads the walk anywhere else.
class PutBackWalk {
public:
    PutBackWalk(Arrival& arrival, const Options& options, PutBack& result)
        : m_arrival(arrival), m_options(options), m_result(result)
    {
        // What the move put in each folder, by the folder's path: looked for where the walk lists that folder.
        if (!m_arrival.byPath)
            return;
        for (auto it = m_arrival.takenAt.cbegin(); it != m_arrival.takenAt.cend(); ++it)
            m_putIn[parentOf(it.key())].append(it.key());
        for (auto it = m_arrival.madeAt.cbegin(); it != m_arrival.madeAt.cend(); ++it)
            m_putIn[parentOf(it.key())].append(it.key());
    }

    // What the folder held as madeFd holds goes into the folder held as intoFd. path: madeFd's, for the seam.
    void run(int madeFd, int intoFd, const QByteArray& path)
    {
        const HeldFolders::Ref from = m_from.topFromDescriptor(madeFd, path);
        const HeldFolders::Ref into = m_into.topFromDescriptor(intoFd, {});
        folder(from, into, path, {}, 0);
    }

    // The attributes of the source folder a folder made anew stands for, as the move first saw it (seen: before its
    // entries left it); its extended attributes and ACLs read through the source folder where it is held (original;
    // a removed one's volume may no longer answer for it), else as the move kept them when it removed it.
    void giveAttributes(int fd, int original, const Arrival::Source* source, const struct stat& seen)
    {
        if (keepOwner() && m_options.keepOwners)
            (void)::fchown(fd, seen.st_uid, seen.st_gid);
        if (m_options.keepModes)
            (void)::fchmod(fd, seen.st_mode & 07777);
        UniqueFd readable;
        if (original >= 0 && (::fcntl(original, F_GETFL) & O_PATH)) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(original);
            readable.reset(::open(self.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        const int from = readable ? readable.get() : original;
        if (from >= 0) {
            const Xattrs xattrs = readXattrs(from);
            if (!xattrs.error)
                (void)writeXattrs(fd, xattrs, m_options.keepXattrs, nullptr);
            const Acls acls = readAcls(from, true);
            if (m_options.keepAcls && !acls.error)
                (void)writeAcls(fd, acls, true);
        } else if (source) {
            if (source->xattrs)
                (void)writeXattrs(fd, *source->xattrs, m_options.keepXattrs, nullptr);
            if (source->acls && m_options.keepAcls)
                (void)writeAcls(fd, *source->acls, true);
        }
        const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
        (void)::futimens(fd, times);
    }

    // The folder made as name in intoFd (mkdirat, never an entry found there), the job's own and empty, opened; -1
    // with the reason in *error (never 0) where it could not be.
    static int makeFolder(int intoFd, const QByteArray& name, bool keepOwners, int* error)
    {
        HeldFolders table;
        const HeldFolders::Ref parent = table.topFromDescriptor(intoFd, {});
        int err = 0;
        const HeldFolders::Ref ref = table.make(parent, name, &err, keepOwners);
        const HeldFolders::Use use = table.use(ref);
        int fd = -1;
        if (ref != HeldFolders::kNone && use) {
            fd = ::fcntl(use.fd(), F_DUPFD_CLOEXEC, 3);
            err = fd < 0 ? errno : 0;
        } else if (!err) {
            err = use.error();
        }
        *error = fd < 0 && !err ? EIO : err;
        return fd;
    }

private:
    // The identity the move recorded for the file, link or special file st at below: its own where the move took it
    // by that number; where the volume numbers entries anew, the one recorded for below where it matches by kind,
    // length and time. Null where it is not what the move took.
    FolderId takenAs(const QByteArray& below, const struct stat& st, int folderFd) const
    {
        if (m_arrival.taken.contains(FolderId::of(st)))
            return FolderId::of(st);
        if (!m_arrival.byPath)
            return {};
        // Not by time: the new volume may stamp a renamed entry with the time (fusefat), and give either time as the
        // kernel forgets and reads it again.
        const auto at = m_arrival.takenAt.constFind(below);
        if (at == m_arrival.takenAt.cend() || !VolumeNumbering::sameFound(*at, st, folderFd, false))
            return {};
        return {at->device, at->inode};
    }

    // The source folder there is the one the move looked at (id): the same number, or where the source volume numbers
    // entries anew and the move's record does not hold that folder, a folder there.
    bool sameSourceFolder(const struct stat& there, const FolderId& id, int folderFd) const
    {
        if (!S_ISDIR(there.st_mode))
            return false;
        if (FolderId::of(there) == id)
            return true;
        const auto source = m_arrival.sourceFolders.find(id);
        const bool held = source != m_arrival.sourceFolders.end() && source->second.fd.valid();
        return !held && quint64(there.st_dev) == id.device && VolumeNumbering::renumbers(there.st_dev) &&
               VolumeNumbering::trustIn(folderFd, &there);
    }

    static QByteArray parentOf(const QByteArray& below)
    {
        const qsizetype slash = below.lastIndexOf('/');
        return slash < 0 ? QByteArray() : below.left(slash);
    }

    // Where the volume numbers entries anew, the move's record by path tells what it put in the folder at below:
    // what is not among names there (another user may move anything out of such a folder) is not found, nor is
    // anything the move put below a folder of its own that is not there.
    void lookedFor(const QByteArray& below, const std::vector<Name>& names)
    {
        const auto put = m_putIn.constFind(below);
        if (put == m_putIn.cend())
            return;
        QSet<QByteArray> there;
        there.reserve(qsizetype(names.size()));
        for (const Name& name : names)
            there.insert(name.bytes);
        for (const QByteArray& path : *put)
            if (!there.contains(below.isEmpty() ? path : path.mid(below.size() + 1)))
                notFound(path);
    }
    // The entry the move put at below is not there: what it took there, or below it where it made a folder there.
    void notFound(const QByteArray& below)
    {
        if (m_arrival.takenAt.contains(below))
            m_result.notFound.append(below);
        if (!m_arrival.madeAt.contains(below))
            return;
        if (const auto put = m_putIn.constFind(below); put != m_putIn.cend())
            for (const QByteArray& path : *put)
                notFound(path);
    }

    // A folder entered on both sides.
    struct Entered {
        HeldFolders::Ref from = HeldFolders::kNone;
        HeldFolders::Ref into = HeldFolders::kNone;
        bool madeAnew = false;                   // into was made here, for a source folder the move removed
        const Arrival::Source* source = nullptr; // the source folder it stands for, as the move saw it
        struct stat seen {};
        Arrival::Made* made = nullptr; // the move's record of the new folder, where it made it
    };

    void stop(Failure failure)
    {
        m_result.stopped = true;
        failed(std::move(failure));
    }
    void failed(Failure failure)
    {
        ++m_failed;
        if (!m_result.failure)
            m_result.failure = std::move(failure);
    }
    static int useError(const HeldFolders::Use& a, const HeldFolders::Use& b)
    {
        const int err = a ? b.error() : a.error();
        return err ? err : EIO;
    }

    // below: from's path below the new folder at the top (empty for the top itself), by which the move's record knows
    // what it took and made where the volume numbers entries anew.
    void folder(HeldFolders::Ref from, HeldFolders::Ref into, const QByteArray& path, const QByteArray& below,
                int depth)
    {
        if (depth > kMaxDepth)
            return stop(Failure::fromErrno(ENAMETOOLONG));
        bool oneVolume = false;
        std::vector<Name> names;
        {
            // A folder that is not the one entered any more (ESTALE) stops the walk: what it holds stays, named.
            const HeldFolders::Use made = m_from.use(from), source = m_into.use(into);
            if (!made || !source)
                return stop(Failure::fromErrno(useError(made, source)));
            struct stat fromFolder, toFolder;
            if (::fstat(made.fd(), &fromFolder) != 0 || ::fstat(source.fd(), &toFolder) != 0)
                return stop(Failure::fromErrno(errno));
            oneVolume = fromFolder.st_dev == toFolder.st_dev;
            if (const int err = readNames(made.fd(), names))
                return stop(Failure::fromErrno(err));
        }
        lookedFor(below, names);
        std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.bytes < b.bytes; });
        for (const Name& entry : names) {
            if (m_result.stopped)
                return;
            const QByteArray& name = entry.bytes;
            if (depth == 0 && m_arrival.marked && name == m_options.marker)
                continue; // the move's own marker goes last
            const QByteArray entryPath = path + '/' + name;
            const QByteArray entryBelow = below.isEmpty() ? name : below + '/' + name;
            if (m_options.fault)
                if (const int err = m_options.fault("put back", entryPath)) {
                    failed(failAt(err, name));
                    continue;
                }
            Entered sub;
            {
                const HeldFolders::Use made = m_from.use(from), source = m_into.use(into);
                if (!made || !source)
                    return stop(Failure::fromErrno(useError(made, source)));
                struct stat st;
                if (::fstatat(made.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT)
                        failed(failAtErrno(name));
                    else if (m_arrival.byPath)
                        notFound(entryBelow); // gone since the folder was listed
                    continue;
                }
                if (!S_ISDIR(st.st_mode)) {
                    one(made.fd(), name, entryBelow, st, source.fd(), oneVolume);
                    continue;
                }
                if (!enter(from, into, made.fd(), source.fd(), name, entryBelow, st, oneVolume, &sub))
                    continue;
            }
            // Neither folder is kept open meanwhile: the way back to them is found again by name.
            const int failedBefore = m_failed;
            folder(sub.from, sub.into, entryPath, entryBelow, depth + 1);
            leave(from, name, sub, !m_result.stopped && m_failed == failedBefore);
        }
    }

    // A file, link or special file: renamed between the two held folders where they lie on one volume, else copied
    // into the source folder exclusively and then removed from the new one.
    void one(int madeFd, const QByteArray& name, const QByteArray& below, const struct stat& st, int intoFd,
             bool oneVolume)
    {
        // What the move took by its number, or where the volume numbers entries anew, by where it put it.
        const FolderId taken = takenAs(below, st, madeFd);
        if (!m_arrival.renamedWhole && taken.isNull())
            return stop(Failure::unchecked()); // not what the move brought: never moved
        const auto arrivedWhole = [&] {
            struct stat now;
            return ::fstatat(intoFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                   VolumeNumbering::sameFound(st, now, intoFd, m_options.renameKeepsTimes);
        };
        if (oneVolume) {
            const int err = renameUnlessTaken(madeFd, name, intoFd, name);
            if (err == 0) {
                if (!arrivedWhole())
                    return stop(Failure::replaced()); // another entry was renamed in its place: someone's doing
                ++m_result.back;
                return;
            }
            if (err != EXDEV)
                return failed(failAt(err, name));
        }
        Options copying = m_options;
        copying.checked = &st;
        copying.checkpoint = nullptr;
        copying.marker.clear();
        FolderId copy;
        UniqueFd copyHeld;
        copying.keepMade = &copyHeld;
        if (Failure failure = EntryOps::copy(madeFd, name, intoFd, name, copying, &copy)) {
            if (failure.cause == Failure::Cause::Unchecked)
                return stop(std::move(failure));
            return failed(std::move(failure));
        }
        if (const auto was = m_arrival.takenWas.constFind(taken); was != m_arrival.takenWas.cend())
            giveBack(copyHeld.valid() ? copyHeld.get() : -1, intoFd, name, copy, *was, m_options);
        // Whole in the source folder: it leaves the new one, while it is the entry copied.
        struct stat now;
        if (::fstatat(madeFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
            failed(failAtErrno(name));
        else if (!VolumeNumbering::sameFound(st, now, madeFd, false))
            failed(Failure::replaced()); // another entry took its name there: it stays, and so does what it took
        else if (::unlinkat(madeFd, name.constData(), 0) != 0)
            failed(failAtErrno(name));
        ++m_result.back;
    }

    // The folder name (looked at as st) in the new folder from, and the source folder it goes back into, in into: the
    // one the move looked at, found at that name, or one made anew where the move removed it. False where it is not
    // to be entered (it went back by one rename, or the walk stops or passes it).
    bool enter(HeldFolders::Ref from, HeldFolders::Ref into, int madeFd, int intoFd, const QByteArray& name,
               const QByteArray& below, const struct stat& st, bool oneVolume, Entered* sub)
    {
        struct stat there;
        const bool exists = ::fstatat(intoFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT) {
            failed(failAtErrno(name));
            return false;
        }
        sub->seen = st;
        if (m_arrival.renamedWhole) {
            // Renamed with all it holds: it goes back by one rename where nothing has its name in the source folder.
            if (exists) {
                stop(Failure::replaced());
                return false;
            }
            if (oneVolume && m_options.renameKeepsFolderContents) {
                const int err = renameUnlessTaken(madeFd, name, intoFd, name);
                struct stat now;
                if (err == 0 &&
                    (::fstatat(intoFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameEntry(now, st))) {
                    stop(Failure::replaced());
                    return false;
                }
                if (err == 0) {
                    ++m_result.back;
                    return false;
                }
                if (err != EXDEV && err != EPERM && err != EINVAL) {
                    failed(failAt(err, name));
                    return false;
                }
            }
            sub->from = m_from.child(from, name, FolderId::of(st));
        } else {
            // Only a folder the move made, at the name it made it at: another one is never entered, nor one of its
            // own that was moved to another folder's name.
            // Where the volume numbers entries anew, the move's record by path tells it: the folder it made there.
            auto made = m_arrival.madeFolders.find(FolderId::of(st));
            const auto atPath = m_arrival.byPath ? m_arrival.madeAt.constFind(below) : m_arrival.madeAt.cend();
            const bool byPath = atPath != m_arrival.madeAt.cend() && S_ISDIR(st.st_mode);
            if (byPath)
                made = m_arrival.madeFolders.find(*atPath);
            if (made == m_arrival.madeFolders.end() ||
                (!byPath && (made->second.name != name || made->second.parent != m_from.id(from)))) {
                stop(Failure::unchecked());
                return false;
            }
            sub->from = m_from.child(from, name, FolderId::of(st));
            sub->made = &made->second;
            if (const auto source = m_arrival.sourceFolders.find(made->second.source);
                source != m_arrival.sourceFolders.end()) {
                sub->source = &source->second;
                sub->seen = source->second.seen;
            }
            if (exists) {
                // Only the very source folder it stands for is filled, the one the move looked at.
                if (!sameSourceFolder(there, made->second.source, intoFd)) {
                    stop(Failure::replaced());
                    return false;
                }
                sub->into = m_into.child(into, name, made->second.source);
                return true;
            }
        }
        int err = 0;
        sub->into = m_into.make(into, name, &err, m_options.keepOwners);
        if (sub->into == HeldFolders::kNone) {
            failed(failAt(err ? err : EIO, name));
            return false;
        }
        sub->madeAnew = true;
        return true;
    }

    // After the folder name in from was walked: a source folder made anew gets its attributes, one that stayed its
    // times again where everything went back into it (whole: nothing failed or stopped below it), and the new folder
    // goes, emptied, while it is the one entered (rmdir takes nothing still in it).
    void leave(HeldFolders::Ref from, const QByteArray& name, const Entered& sub, bool whole)
    {
        if (!sub.madeAnew && whole && sub.source) {
            if (const HeldFolders::Use into = m_into.use(sub.into)) {
                const struct timespec times[2] = {sub.seen.st_atim, sub.seen.st_mtim};
                (void)::futimens(into.fd(), times);
            }
        }
        if (sub.madeAnew) {
            if (const HeldFolders::Use into = m_into.use(sub.into)) {
                HeldFolders::Use itself; // a folder renamed whole is its own source folder
                if (m_arrival.renamedWhole)
                    itself = m_from.use(sub.from);
                const int original = m_arrival.renamedWhole ? itself.fd() : sub.source ? sub.source->fd.get() : -1;
                giveAttributes(into.fd(), original, sub.source, sub.seen);
            }
        }
        bool removed = false;
        {
            const HeldFolders::Use parent = m_from.use(from), made = m_from.use(sub.from);
            struct stat now, held;
            removed = parent && made && ::fstat(made.fd(), &held) == 0 &&
                      ::fstatat(parent.fd(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                      FolderId::of(now) == FolderId::of(held) &&
                      ::unlinkat(parent.fd(), name.constData(), AT_REMOVEDIR) == 0;
        }
        if (removed) {
            m_from.forget(sub.from);
            // Let go of it: a volume may give back its room only once nothing holds it (exFAT through FUSE).
            if (sub.made)
                sub.made->fd = BudgetFd();
        }
    }

    Arrival& m_arrival;
    const Options& m_options;
    PutBack& m_result;
    // Where the move's record is by path: the paths in takenAt and madeAt, by the path of the folder they are in.
    QHash<QByteArray, QList<QByteArray>> m_putIn;
    int m_failed = 0;   // entries that did not go back
    HeldFolders m_from; // the new side
    HeldFolders m_into; // the source side
};

// A file, link or special file item that a move brought over, back under its name in the source folder.
PutBack putBackEntry(Arrival& arrival, int sourceParent, const QByteArray& sourceName, int madeParent,
                     const QByteArray& madeName, const struct stat& made, const Options& options)
{
    PutBack result;
    struct stat parent;
    const bool oneVolume = ::fstat(sourceParent, &parent) == 0 && parent.st_dev == made.st_dev;
    const auto arrivedAtName = [&] {
        struct stat now;
        return ::fstatat(sourceParent, sourceName.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(now, made);
    };
    bool copyBack = !oneVolume;
    if (oneVolume) {
        // A second name for the very entry held, made exclusively (as root through the descriptor itself, else
        // through /proc): nothing that took the new entry's name meanwhile is ever moved.
        int err =
            ::linkat(arrival.made.get(), "", sourceParent, sourceName.constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
        if ((err == ENOENT || err == EPERM) && procFsMounted()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(arrival.made.get());
            err = ::linkat(AT_FDCWD, self.constData(), sourceParent, sourceName.constData(), AT_SYMLINK_FOLLOW) == 0
                      ? 0
                      : errno;
        }
        if (err == 0) {
            ++result.back;
            // Its other name in the Destination goes, while it names the entry held.
            struct stat there;
            if (::fstatat(madeParent, madeName.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(there, made))
                (void)::unlinkat(madeParent, madeName.constData(), 0);
        } else if (err == EEXIST) {
            result.failure = failAt(err, sourceName);
        } else if (err == EXDEV) {
            copyBack = true;
        } else {
            // No links on this volume (exFAT, FAT): renamed, and looked at where it arrived.
            err = renameUnlessTaken(madeParent, madeName, sourceParent, sourceName);
            if (err == 0 && arrivedAtName()) {
                ++result.back;
            } else if (err == 0) {
                // Another entry had taken the name in the Destination: it goes back there, under a fresh name.
                result.stopped = true;
                result.failure = Failure::replaced();
                (void)renameToFresh(sourceParent, sourceName, madeParent,
                                    Temporaries::freshName(Temporaries::Kind::Aside));
            } else if (err == EXDEV) {
                copyBack = true;
            } else {
                result.failure = failAt(err, sourceName);
            }
        }
    }
    if (copyBack) {
        // Another volume: copied exclusively from the very entry looked at, then removed (see move()).
        Options copying = options;
        copying.checked = &made;
        copying.checkpoint = nullptr;
        copying.marker.clear();
        FolderId back;
        if (Failure failure = move(madeParent, madeName, sourceParent, sourceName, copying, nullptr, &back)) {
            result.stopped = failure.cause == Failure::Cause::Unchecked;
            result.failure = std::move(failure);
        } else {
            ++result.back;
            // What the new volume did not keep of it (exFAT, FAT: owner and mode) is given back.
            const struct stat& was = arrival.sourceSeen;
            if (!back.isNull() &&
                ((made.st_mode ^ was.st_mode) & 07777 || made.st_uid != was.st_uid || made.st_gid != was.st_gid))
                giveBack(-1, sourceParent, sourceName, back, Arrival::Was::of(was), options);
        }
    }
    if (stillLinked(arrival.made.get()) && !arrivedAtName()) {
        // Where the kernel gives no path, it is named at the name the move gave it while that still holds it.
        QByteArray path = pathOf(arrival.made.get());
        struct stat there;
        if (path.isEmpty() && ::fstatat(madeParent, madeName.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameEntry(there, made))
            path = options.sourcePathForTexts;
        if (!path.isEmpty())
            result.stays.append(path);
    }
    return result;
}

} // namespace

PutBack putBack(Arrival& arrival, int sourceParent, const QByteArray& sourceName, int madeParent,
                const QByteArray& madeName, const Options& options)
{
    PutBack result;
    // Where the kernel can give no path for what stays, it is named where the move made it.
    QByteArray top = options.sourcePathForTexts;
    if (top.isEmpty())
        if (const QByteArray parent = pathOf(madeParent); !parent.isEmpty())
            top = parent + '/' + madeName;
    struct stat made;
    if (!arrival.made || ::fstat(arrival.made.get(), &made) != 0) {
        // Where it cannot be looked at any more (its volume went away), it is named where it was last.
        result.failure = Failure::fromErrno(arrival.made ? errno : EBADF);
        // Still at the name the move gave it, where something stands there; else where the descriptor was last.
        struct stat there;
        QByteArray path = arrival.made && ::fstatat(madeParent, madeName.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0
                              ? pathOf(arrival.made.get())
                              : QByteArray();
        if (path.isEmpty())
            path = top;
        if (!path.isEmpty())
            result.stays.append(path);
        return result;
    }
    if (!S_ISDIR(made.st_mode)) {
        Options entry = options;
        entry.sourcePathForTexts = top;
        return putBackEntry(arrival, sourceParent, sourceName, madeParent, madeName, made, entry);
    }

    PutBackWalk walk(arrival, options, result);
    // The folder it goes back into: the source folder held since the move first looked at it, or, where the move
    // removed it (or took it whole), one made anew at its name.
    UniqueFd madeAnew;
    int into = -1;
    if (!arrival.renamedWhole && arrival.source && stillLinked(arrival.source.get())) {
        into = arrival.source.get();
    } else {
        int err = 0;
        madeAnew.reset(PutBackWalk::makeFolder(sourceParent, sourceName, options.keepOwners, &err));
        if (!madeAnew) {
            result.failure = failAt(err, sourceName);
            QByteArray path = pathOf(arrival.made.get());
            result.stays.append(path.isEmpty() ? top : path);
            return result;
        }
        into = madeAnew.get();
    }
    walk.run(arrival.made.get(), into, options.sourcePathForTexts);
    if (madeAnew) {
        walk.giveAttributes(into, arrival.renamedWhole ? arrival.made.get() : arrival.source.get(), nullptr,
                            arrival.sourceSeen);
    } else if (!result.failure && !result.stopped) {
        const struct timespec times[2] = {arrival.sourceSeen.st_atim, arrival.sourceSeen.st_mtim};
        (void)::futimens(into, times); // as it was before the move took anything out of it
    }

    // Emptied (its marker last): the new folder goes, while it is the one held.
    if (arrival.marked) {
        QList<QByteArray> names;
        struct stat marker;
        if (listNames(arrival.made.get(), &names) == 0 && names == QList<QByteArray>{options.marker} &&
            ::fstatat(arrival.made.get(), options.marker.constData(), &marker, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(marker.st_mode) && ::unlinkat(arrival.made.get(), options.marker.constData(), 0) == 0)
            arrival.marked = false;
    }
    struct stat there;
    if (holdsEntries(arrival.made.get()) == 0 &&
        ::fstatat(madeParent, madeName.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        FolderId::of(there) == FolderId::of(made))
        (void)::unlinkat(madeParent, madeName.constData(), AT_REMOVEDIR);

    // What did not go back: the new folder where it still holds entries, wherever it is now, and every folder below
    // it that the move's record holds and that was moved out of it.
    std::vector<Named> madeFolders{{arrival.made.get(), top}};
    for (const auto& [id, folder] : arrival.madeFolders)
        if (folder.fd.valid())
            madeFolders.push_back({folder.fd.get(), madeAt(arrival, id, top)});
    result.stays = pathsHoldingEntries(madeFolders);
    std::sort(result.notFound.begin(), result.notFound.end());
    // A putting back that failed or stopped names at least the new folder, where it is still there.
    if (result.stays.isEmpty() && (result.failure || result.stopped) && stillLinked(arrival.made.get())) {
        const QByteArray path = pathOf(arrival.made.get());
        if (!path.isEmpty() || !top.isEmpty())
            result.stays.append(path.isEmpty() ? top : path);
    }
    // The source folders: where one was moved away from its name (another user's doing), it is said where it is now.
    struct stat source, filled;
    const QByteArray sourceTop = pathOf(into);
    if (::fstat(into, &filled) == 0 &&
        (::fstatat(sourceParent, sourceName.constData(), &source, AT_SYMLINK_NOFOLLOW) != 0 ||
         FolderId::of(source) != FolderId::of(filled)) &&
        !sourceTop.isEmpty())
        result.sourceAt = sourceTop;
    std::vector<Named> sourceFolders;
    for (const auto& [id, folder] : arrival.sourceFolders)
        if (folder.fd.valid())
            sourceFolders.push_back({folder.fd.get(), {}});
    for (const QByteArray& path : pathsHoldingEntries(sourceFolders))
        if (sourceTop.isEmpty() || !path.startsWith(sourceTop + '/'))
            result.sourcePartsAt.append(path);
    return result;
}

} // namespace EntryOps
