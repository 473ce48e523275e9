#include "platform/EntryOps.h"
#include "platform/EntryOpsDetail.h"

#include "platform/DescriptorBudget.h"
#include "platform/ErrorCodes.h"
#include "platform/Names.h"
#include "platform/PathBytes.h"
#include "platform/PrivateFolders.h"
#include "platform/Temporaries.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeFacts.h"

#include <optional>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace EntryOps {

namespace detail {

bool keepOwner()
{
    static const bool root = ::geteuid() == 0;
    return root;
}

int readNames(int folderFd, std::vector<Name>& out)
{
    out.clear();
    UniqueFd fd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return errno;
    DIR* dir = ::fdopendir(fd.get());
    if (!dir)
        return errno;
    fd.release(); // the listing owns it now
    int err = 0;
    for (;;) {
        errno = 0;
        const struct dirent* e = ::readdir(dir);
        if (!e) {
            err = errno;
            break;
        }
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        out.push_back({QByteArray(n), e->d_type});
    }
    ::closedir(dir);
    return err;
}

Failure failAt(int err, const QByteArray& name)
{
    Failure failure = Failure::fromErrno(err);
    failure.name = name;
    return failure;
}

Failure failAtErrno(const QByteArray& name)
{
    const int err = errno;
    return failAt(err, name);
}

} // namespace detail

using namespace detail;

namespace {

// The names in a held folder; the folder is let go again before its entries are visited.
int readHeldNames(HeldFolders& held, HeldFolders::Ref folder, std::vector<Name>& out)
{
    HeldFolders::Use in = held.use(folder);
    if (!in)
        return in.error();
    return readNames(in.fd(), out);
}

// Copies [from, to) of in to the same offsets of out; stops early where in ends. plain: copy_file_range is known
// not to serve for this pair (another volume kind); reads and writes then.
int copyRange(int in, int out, loff_t from, loff_t to, bool& plain)
{
    while (from < to) {
        const size_t want = size_t(std::min<loff_t>(to - from, loff_t(1) << 30));
        if (!plain) {
            loff_t inOffset = from;
            loff_t outOffset = from;
            const ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, want, 0);
            if (n > 0) {
                from += n;
                continue;
            }
            if (n == 0)
                return 0;
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
                plain = true;
                continue;
            }
            return errno;
        }
        static thread_local QByteArray buffer(1 << 20, Qt::Uninitialized);
        const ssize_t n = ::pread(in, buffer.data(), std::min(want, size_t(buffer.size())), from);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return errno;
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::pwrite(out, buffer.constData() + written, size_t(n - written), from + written);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            written += w;
        }
        from += n;
    }
    return 0;
}

// Gives out the length of in where a hole ends the file (writes that stopped short of it leave it shorter).
int extendTo(int out, loff_t length)
{
    struct stat st;
    if (::fstat(out, &st) != 0)
        return errno;
    if (st.st_size >= length)
        return 0;
    if (::ftruncate(out, length) == 0)
        return 0;
    // A volume that cannot grow a file by truncation: its last byte written fills the gap with zeros.
    static const char zero = 0;
    return ::pwrite(out, &zero, 1, length - 1) == 1 ? 0 : errno;
}

constexpr const char* kAclAccess = "system.posix_acl_access";
constexpr const char* kAclDefault = "system.posix_acl_default";

bool aclsUnsupported(int err)
{
    return err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS;
}

// The extended attribute name of the open entry fd: 0, ENODATA where it has none, or errno.
int readAttribute(int fd, const char* name, QByteArray* value)
{
    value->resize(512);
    for (;;) {
        const ssize_t n = ::fgetxattr(fd, name, value->data(), size_t(value->size()));
        if (n >= 0) {
            value->truncate(n);
            return 0;
        }
        if (errno != ERANGE)
            return errno;
        const ssize_t needed = ::fgetxattr(fd, name, nullptr, 0);
        if (needed < 0)
            return errno;
        value->resize(qsizetype(needed) + 1);
    }
}

// Owner (as root), mode, extended attributes and ACLs (those of aclFrom, where given) and times of st onto the open
// entry fd; in this order, as chown clears set-id bits and security.capability, and an ACL sets the group bits of the
// mode. What the volume cannot keep is not asked of it. *attribute: the extended attribute refused, where one was.
int applyAttributes(int fd, const struct stat& st, const Options& options, int aclFrom = -1,
                    QByteArray* attribute = nullptr)
{
    if (keepOwner() && options.keepOwners && ::fchown(fd, st.st_uid, st.st_gid) != 0)
        return errno;
    if (options.keepModes && ::fchmod(fd, st.st_mode & 07777) != 0)
        return errno;
    if (aclFrom >= 0) {
        const Xattrs xattrs = readXattrs(aclFrom);
        if (xattrs.error)
            return xattrs.error;
        if (const int err = writeXattrs(fd, xattrs, options.keepXattrs, options.xattrRefused, attribute))
            return err;
    }
    if (aclFrom >= 0 && options.keepAcls)
        if (const int err = copyAcls(aclFrom, fd, S_ISDIR(st.st_mode)))
            return err;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(fd, times) != 0)
        return errno;
    return 0;
}

// An attribute step that failed: an extended attribute the destination refused is named, any other by its errno.
Failure attributeFailure(int err, const QByteArray& attribute, const QByteArray& name)
{
    if (attribute.isEmpty())
        return failAt(err, name);
    return {err,
            QStringLiteral("The destination did not keep the extended attribute ") + Names::shownBytes(attribute) +
                QStringLiteral(": ") + ErrorCodes::errnoText(err),
            Failure::Cause::XattrRefused,
            attribute,
            0,
            {},
            {}};
}

// Removes name in dirfd only while it is still the entry made there (identity and kind). False where the entry
// made may still stand there (it could not be removed, or not be looked at).
bool removeMade(int dirfd, const QByteArray& name, const FolderId& made)
{
    struct stat st;
    if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (FolderId::of(st) == made && !S_ISDIR(st.st_mode))
        return ::unlinkat(dirfd, name.constData(), 0) == 0 || errno == ENOENT;
    return true;
}

// A descriptor (O_PATH) of the entry open as fd, to hold it without reading or writing it; -1 where none is left.
int pathDescriptor(int fd)
{
    // Through the magic link to what it names (O_NOFOLLOW would give the link itself).
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::open(self.constData(), O_PATH | O_CLOEXEC);
}

// Copies the bytes, mode and times of the open regular file in (as before says it was when opened) to the new file
// newName in dstDir. A source that changes while it is read is kept and its copy removed.
Failure writeNewFile(int in, const struct stat& before, int dstDir, const QByteArray& newName, const Options& options,
                     FolderId* made, UniqueFd* keep = nullptr)
{
    UniqueFd out(::openat(dstDir, newName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return failAtErrno(newName);
    struct stat st;
    FolderId id;
    if (::fstat(out.get(), &st) == 0)
        id = FolderId::of(st);
    if (made)
        *made = id;
    int err = copyData(in, out.get());
    bool changed = false;
    QByteArray attribute;
    if (!err) {
        // A copy that cannot be looked at, or came out short of an unchanged source, is the destination's failure.
        changed = changedSince(in, before);
        if (::fstat(out.get(), &st) != 0)
            err = errno;
        else if (!changed && st.st_size != before.st_size)
            err = EIO;
        if (!changed && !err)
            err = applyAttributes(out.get(), before, options, in, &attribute);
    }
    // Held past its closing where it may have to go again: where numbers do not last a file nothing holds may be
    // numbered anew at any moment, and a partial copy no longer told as the one made would stay. Not kept open for
    // that: a FUSE volume only hides an open file it is asked to remove.
    UniqueFd held;
    if (keep || err || changed || VolumeNumbering::renumbers(dev_t(id.device)))
        held.reset(pathDescriptor(out.get()));
    // Where it cannot be held, it goes while it is still open.
    const bool goesOpen = (err || changed) && !held;
    bool removed = goesOpen && removeMade(dstDir, newName, id);
    if (::close(out.release()) != 0 && !err && errno != EINTR)
        err = errno;
    if (err || changed) {
        if (keep)
            keep->reset();
        if (options.fault)
            (void)options.fault("unmade", newName);
        // Made above with O_EXCL: ours, while it is still the one made. What cannot go is still told as made.
        if (!goesOpen)
            removed = removeMade(dstDir, newName, id);
        if (removed && made)
            *made = {};
        return changed && !err ? Failure::changed() : attributeFailure(err, attribute, newName);
    }
    if (keep)
        *keep = std::move(held);
    return {};
}

QByteArray readLinkAt(int dirfd, const QByteArray& name, qint64 sizeHint, int* err)
{
    QByteArray target(qMax<qint64>(sizeHint, 255) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlinkat(dirfd, name.constData(), target.data(), size_t(target.size()));
        if (n < 0) {
            *err = errno;
            return {};
        }
        if (n < target.size()) {
            target.truncate(n);
            *err = 0;
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// After an attempt (err) to remove name in dirfd. With a fallback, an entry gone or taken away by it is removed;
// without one, ENOENT counts as removed only where goneIsRemoved. 0 or err.
int settleRemoval(int err, bool goneIsRemoved, int dirfd, const QByteArray& name, const QByteArray& path,
                  const RemoveOptions& options)
{
    if (err == 0)
        return 0;
    if (!options.stuck)
        return (goneIsRemoved && err == ENOENT) ? 0 : err;
    struct stat st;
    if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    options.stuck(dirfd, name, path);
    return ::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? err : 0;
}

// One removal of name in dirfd, through the seam; 0 or errno.
int unlinkEntry(int dirfd, const QByteArray& name, int flags, const QByteArray& path, const RemoveOptions& options)
{
    if (options.fault)
        if (const int err = options.fault("remove", path))
            return err;
    return ::unlinkat(dirfd, name.constData(), flags) == 0 ? 0 : errno;
}

int removeInside(HeldFolders& held, HeldFolders::Ref folder, const QByteArray& path, int depth,
                 const RemoveOptions& options)
{
    if (depth > kMaxDepth)
        return ENAMETOOLONG;
    std::vector<Name> names;
    if (const int err = readHeldNames(held, folder, names))
        return err;
    int first = 0;
    for (const Name& entry : names) {
        if (options.checkpoint)
            options.checkpoint();
        HeldFolders::Use in = held.use(folder);
        if (!in)
            return first ? first : in.error();
        const QByteArray childPath = options.wantsPaths() ? PathBytes::join(path, entry.bytes) : QByteArray();
        if (entry.type != DT_DIR) {
            const int err = unlinkEntry(in.fd(), entry.bytes, 0, childPath, options);
            if (err != EISDIR) {
                if (const int stayed = settleRemoval(err, true, in.fd(), entry.bytes, childPath, options);
                    stayed && !first)
                    first = stayed;
                continue;
            }
        }
        in = {};
        // A folder: entered from this one's descriptor, never through a link (it would fail ELOOP or ENOTDIR
        // and be removed as what it is below).
        const HeldFolders::Ref child = held.child(folder, entry.bytes);
        int err = removeInside(held, child, childPath, depth + 1, options);
        held.forget(child);
        in = held.use(folder);
        if (!in)
            return first ? first : in.error();
        const int flags = (err == ELOOP || err == ENOTDIR) ? 0 : AT_REMOVEDIR;
        if (flags == 0)
            err = 0;
        const int removed = settleRemoval(unlinkEntry(in.fd(), entry.bytes, flags, childPath, options),
                                          flags == AT_REMOVEDIR, in.fd(), entry.bytes, childPath, options);
        if (removed && !err)
            err = removed;
        if (err && !first)
            first = err;
    }
    return first;
}

int visitInside(HeldFolders& held, HeldFolders::Ref folder, int depth,
                const std::function<bool(const struct stat&)>& visit)
{
    if (depth > kMaxDepth)
        return ENAMETOOLONG;
    std::vector<Name> names;
    if (const int err = readHeldNames(held, folder, names))
        return err;
    for (const Name& entry : names) {
        struct stat st;
        {
            HeldFolders::Use in = held.use(folder);
            if (!in)
                return in.error();
            if (::fstatat(in.fd(), entry.bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;
                return errno;
            }
        }
        if (!visit(st))
            return ECANCELED;
        if (S_ISDIR(st.st_mode)) {
            const HeldFolders::Ref child = held.child(folder, entry.bytes, FolderId::of(st));
            const int err = visitInside(held, child, depth + 1, visit);
            held.forget(child);
            if (err)
                return err;
        }
    }
    return 0;
}

void removalSeam(const QByteArray& name); // see setRemovalSeamForTesting

// One copy or move below a pair of held folder tables.
class Walker {
public:
    Walker(int srcDir, int dstDir, const Options& options) : m_options(options)
    {
        m_srcTop = m_src.topFromDescriptor(srcDir, options.sourcePathForTexts);
        m_dstTop = m_dst.topFromDescriptor(dstDir, {});
    }
    ~Walker() { removeStaging(); }
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    Failure copy(const QByteArray& name, const QByteArray& newName)
    {
        return copyEntry(m_srcTop, name, m_dstTop, newName, 0, nullptr, nullptr);
    }
    Failure move(const QByteArray& name, const QByteArray& newName, bool* arrived, Arrival* arrival)
    {
        m_arrival = arrival;
        if (m_arrival)
            resetArrival();
        Failure failure = moveEntry(m_srcTop, name, m_dstTop, newName, 0, arrived);
        if (failure && failure.cause != Failure::Cause::EntriesAdded)
            failure.stayed = stayedBehind(name);
        if (failure.cause == Failure::Cause::EntriesLeft) {
            std::sort(failure.added.begin(), failure.added.end());
            failure.added.erase(std::unique(failure.added.begin(), failure.added.end()), failure.added.end());
            const int stayed = failure.stayed;
            failure = entriesLeft(failure.added);
            failure.stayed = stayed;
        }
        if (failure.cause == Failure::Cause::FoldersStayed)
            failure = foldersStayed(failure.folders);
        return failure;
    }
    // See EntryOps::merge.
    Failure merge(const QByteArray& name, const QByteArray& newName, bool move)
    {
        m_merging = move ? Merging::Move : Merging::Copy;
        Failure failure;
        try {
            failure = mergeFolder(m_srcTop, name, m_dstTop, newName, 0, true);
        } catch (...) {
            takeBackMerged(); // a stopped copy leaves nothing half made; a stopped move keeps what has arrived
            throw;
        }
        if (failure)
            takeBackMerged();
        return failure;
    }
    // The entry a copy made at the new name, when it made one.
    const FolderId* madeTop() const { return m_madeTop.isNull() ? nullptr : &m_madeTop; }
    bool madeFolder() const { return m_madeTopIsFolder; }

private:
    QByteArray pathOf(HeldFolders::Ref folder, const QByteArray& name) const
    {
        const QByteArray above = m_src.path(folder);
        return above.isEmpty() ? name : above + '/' + name;
    }

    int fault(const char* operation, HeldFolders::Ref folder, const QByteArray& name) const
    {
        return m_options.fault ? m_options.fault(operation, pathOf(folder, name)) : 0;
    }

    void checkpoint() const
    {
        if (m_options.checkpoint)
            m_options.checkpoint();
    }

    // What a failed move left in the source: every entry below it that is not a folder (or the entry itself).
    int stayedBehind(const QByteArray& name)
    {
        HeldFolders::Use in = m_src.use(m_srcTop);
        struct stat st;
        if (!in || ::fstatat(in.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return 0;
        if (m_options.checked && !sameEntry(st, *m_options.checked))
            return 0; // another entry took the name: none of it is the item's
        if (!S_ISDIR(st.st_mode))
            return 1;
        int count = 0;
        forEachBelow(in.fd(), name, [&count](const struct stat& below) {
            if (!S_ISDIR(below.st_mode))
                ++count;
            return true;
        });
        return count;
    }

    // The entry to copy or move, looked at through its held folder (kept open in in). expected: it must be this
    // entry (the one the caller checked, or the one a move looked at before it copies).
    Failure look(const char* operation, HeldFolders::Ref from, const QByteArray& name, int depth, HeldFolders::Use& in,
                 struct stat& st, const struct stat* expected)
    {
        if (depth > kMaxDepth)
            return Failure::fromErrno(ENAMETOOLONG);
        if (const int err = fault(operation, from, name))
            return Failure::fromErrno(err);
        in = m_src.use(from);
        if (!in)
            return Failure::fromErrno(in.error());
        if (::fstatat(in.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Failure::fromErrno(errno);
        // Looked at before and not held since: where numbers do not last told by kind, length and time, where trusted.
        if (expected && !VolumeNumbering::sameFound(*expected, st, in.fd()))
            return depth == 0 ? Failure::unchecked() : Failure::replaced();
        return {};
    }

    // The folder newName made in to. The top one under a fresh temporary name is taken only where it is the job's own
    // (see HeldFolders::make) and locked through Options::arrivalLock; anything else found there means the job's
    // working folder was taken by someone else (Cause::StagingChanged).
    HeldFolders::Ref makeFolder(HeldFolders::Ref to, const QByteArray& newName, int depth, Failure* failure)
    {
        const bool fresh = depth == 0 && Temporaries::kindOf(newName).has_value();
        int err = 0;
        const HeldFolders::Ref made =
            m_dst.make(to, newName, &err, m_options.keepOwners, fresh, depth == 0 ? m_options.arrivalLock : nullptr);
        if (made == HeldFolders::kNone) {
            *failure = failAt(err, newName);
            if (fresh && err == EEXIST)
                failure->cause = Failure::Cause::StagingChanged;
            // Inside a folder the walk made nobody else puts anything: an empty folder that the failed mkdir left
            // there (FAT through FUSE, when the volume is full) is the volume's doing, and goes.
            if (!fresh && err != EEXIST && m_dst.made(to))
                if (const HeldFolders::Use parent = m_dst.use(to))
                    (void)::unlinkat(parent.fd(), newName.constData(), AT_REMOVEDIR);
        } else if (depth == 0 && m_options.arrivalLock && !m_options.arrivalLock->held()) {
            if (const int unlocked = lockTop(to, newName, made)) {
                *failure = failAt(unlocked, newName);
                failure->cause = Failure::Cause::ArrivalUnlocked;
                return HeldFolders::kNone;
            }
        }
        return made;
    }

    // The top folder made, found unlocked: HeldFolders::make goes on where a volume locks nothing, and leaves a folder
    // at a name of its own to another job's look. Asked again; a lock that cannot be asked is the item's end: the
    // folder goes again while it is the one made (rmdir takes nothing that is in it). 0 or the errno. Held for a
    // moment by another job's look, it is still the job's, told by no lock (see HeldFolders::make).
    int lockTop(HeldFolders::Ref to, const QByteArray& newName, HeldFolders::Ref made)
    {
        int err = 0;
        {
            const HeldFolders::Use use = m_dst.use(made);
            err = !use ? use.error() : Temporaries::lockTaken(use.fd(), m_options.arrivalLock);
        }
        if (!err || err == EWOULDBLOCK)
            return 0;
        const FolderId id = m_dst.id(made);
        m_dst.forget(made);
        if (const HeldFolders::Use parent = m_dst.use(to)) {
            struct stat st;
            if (::fstatat(parent.fd(), newName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && FolderId::of(st) == id)
                (void)::unlinkat(parent.fd(), newName.constData(), AT_REMOVEDIR);
        }
        return err;
    }

    void noteMade(int depth, const FolderId& id, bool folder)
    {
        if (depth == 0) {
            m_madeTop = id;
            m_madeTopIsFolder = folder;
        }
    }

    // Copies one entry; *seen (when given) receives the source as it was copied (a file: as opened), *made the
    // identity of a file, link or special file made at the new name, *pin (when given) a descriptor of the file, link
    // or special file copied. expected: see look(); the entry the caller checked where none is given at the top.
    Failure copyEntry(HeldFolders::Ref from, const QByteArray& name, HeldFolders::Ref to, const QByteArray& newName,
                      int depth, struct stat* seen, FolderId* made, const struct stat* expected = nullptr,
                      UniqueFd* pin = nullptr)
    {
        HeldFolders::Use in;
        struct stat st;
        if (Failure failure =
                look("copy", from, name, depth, in, st, expected || depth > 0 ? expected : m_options.checked))
            return failure;
        if (seen)
            *seen = st;
        if (S_ISREG(st.st_mode)) {
            if (m_options.fault)
                (void)m_options.fault("open", name);
            // O_NONBLOCK: should the entry have turned into a FIFO since its lstat, opening must not hang.
            UniqueFd file(::openat(in.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            if (!file)
                return Failure::fromErrno(errno);
            // The entry looked at; on FAT or exFAT, where the kernel may have forgotten it since, by kind, length
            // and time.
            struct stat opened;
            if (::fstat(file.get(), &opened) != 0 || !VolumeNumbering::sameFound(st, opened, in.fd()))
                return Failure::changed();
            if (seen)
                *seen = opened;
            HeldFolders::Use out = m_dst.use(to);
            FolderId id;
            Failure failure = out ? writeNewFile(file.get(), opened, out.fd(), newName, m_options, &id,
                                                 depth == 0 ? m_options.keepMade : nullptr)
                                  : Failure::fromErrno(out.error());
            if (!failure) {
                noteMade(depth, id, false);
                m_dst.notePut(to, newName);
                if (made)
                    *made = id;
                if (pin)
                    *pin = std::move(file);
            }
            return failure;
        }
        if (!S_ISDIR(st.st_mode)) {
            // Read and held through a descriptor of the very entry looked at, never by its name again.
            UniqueFd entry(::openat(in.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!entry)
                return Failure::fromErrno(errno);
            struct stat opened;
            if (::fstat(entry.get(), &opened) != 0 || !VolumeNumbering::sameFound(st, opened, in.fd()))
                return Failure::changed();
            QByteArray target;
            if (S_ISLNK(st.st_mode)) {
                int err = 0;
                target = readLinkAt(entry.get(), QByteArray(""), st.st_size, &err);
                if (err) {
                    Failure failure = Failure::fromErrno(err);
                    if (err == EPERM || err == EACCES)
                        failure.cause = Failure::Cause::LinkHidden;
                    return failure;
                }
            } else if (m_options.specials == Specials::Refuse) {
                return {EOPNOTSUPP,
                        QStringLiteral("It is a special file (a pipe, socket or device) and is not copied."),
                        Failure::Cause::Errno,
                        {},
                        0,
                        {},
                        {}};
            } else if (!m_options.holdsSpecials) {
                return specialRefused(newName); // nothing is made where it could only become a plain file
            }
            in = {};
            HeldFolders::Use out = m_dst.use(to);
            if (!out)
                return Failure::fromErrno(out.error());
            FolderId id;
            if (Failure failure = makeStaged(from, name, out.fd(), newName, st, target, &id,
                                             depth == 0 ? m_options.keepMade : nullptr))
                return failure;
            noteMade(depth, id, false);
            m_dst.notePut(to, newName);
            if (made)
                *made = id;
            if (pin)
                *pin = std::move(entry);
            return {};
        }

        const HeldFolders::Ref source = m_src.child(from, name, FolderId::of(st));
        in = {};
        Failure notMade;
        const HeldFolders::Ref folder = makeFolder(to, newName, depth, &notMade);
        if (folder == HeldFolders::kNone)
            return notMade;
        noteMade(depth, m_dst.id(folder), true);
        if (depth == 0 && m_options.keepMade) {
            if (const HeldFolders::Use made = m_dst.use(folder))
                m_options.keepMade->reset(pathDescriptor(made.fd()));
        }
        if (depth == 0)
            if (Failure failure = makeMarker(folder))
                return failure; // the folder goes with the failed copy
        std::vector<Name> names;
        if (const int readError = readHeldNames(m_src, source, names))
            return Failure::fromErrno(readError);
        for (const Name& entry : names) {
            checkpoint();
            if (Failure failure = copyEntry(source, entry.bytes, folder, entry.bytes, depth + 1, nullptr, nullptr))
                return failure;
        }
        if (depth == 0)
            removeMarker(folder);
        return folderAttributes(source, folder, st);
    }

    // The source folder's owner, mode, ACLs and times onto the folder made for it.
    Failure folderAttributes(HeldFolders::Ref source, HeldFolders::Ref made, const struct stat& st)
    {
        HeldFolders::Use out = m_dst.use(made);
        if (!out)
            return Failure::fromErrno(out.error());
        HeldFolders::Use in = m_src.use(source);
        if (!in)
            return Failure::fromErrno(in.error());
        QByteArray attribute;
        const int err = applyAttributes(out.fd(), st, m_options, in.fd(), &attribute);
        return err ? attributeFailure(err, attribute, {}) : Failure();
    }

    // A folder made by a move that gets no more entries (the move failed or was stopped, and the rest stays in the
    // source): it goes where nothing arrived in it (rmdir takes nothing that is in it), else it gets its source
    // folder's attributes, never left 0700 with what it holds.
    bool leaveFolder(HeldFolders::Ref to, const QByteArray& newName, HeldFolders::Ref made, HeldFolders::Ref source,
                     const struct stat& st)
    {
        {
            const HeldFolders::Use parent = m_dst.use(to);
            if (parent && ::unlinkat(parent.fd(), newName.constData(), AT_REMOVEDIR) == 0) {
                m_dst.forget(made);
                return false;
            }
        }
        (void)folderAttributes(source, made, st);
        return true;
    }

    static Failure specialRefused(const QByteArray& newName)
    {
        return {EOPNOTSUPP,
                QStringLiteral("This volume cannot hold FIFOs, sockets or devices."),
                Failure::Cause::SpecialRefused,
                newName,
                0,
                {},
                {}};
    }

    // ---- Links and special files, made in private ----

    // What stagingFor answers where the folder it made was moved away or replaced before it could be opened.
    static constexpr int kStagingChanged = ESTALE;

    // The staging folder on the volume of the open folder toFd: made on first use next to the top folder the walk
    // writes into (the job holds it), or in toFd itself where that lies on another volume. Only the job can reach
    // into it: 0700 and the euid's where the volume keeps that, checked through its own descriptor. 0 or errno.
    int stagingFor(int toFd, int* fd)
    {
        struct stat there;
        if (::fstat(toFd, &there) != 0)
            return errno;
        for (const Staging& staging : m_staging) {
            if (staging.device == there.st_dev) {
                *fd = staging.fd.get();
                return 0;
            }
        }
        HeldFolders::Ref parent = m_dstTop;
        HeldFolders::Use top = m_dst.use(m_dstTop);
        struct stat topStat;
        const bool nextToTop = top && ::fstat(top.fd(), &topStat) == 0 && topStat.st_dev == there.st_dev;
        const int parentFd = nextToTop ? top.fd() : toFd;
        if (!nextToTop)
            parent = HeldFolders::kNone; // found again through toFd's table entry below
        Staging staging;
        staging.device = there.st_dev;
        Temporaries::MadeFolder made;
        const std::function<void(const QByteArray&)> seam = [this](const QByteArray& name) {
            if (m_options.fault)
                (void)m_options.fault("staging", name);
        };
        // Someone else's folder in its place (after three fresh names) is neither used nor removed.
        if (const int err = Temporaries::makeFolder(parentFd, Temporaries::Kind::Work, &made, seam))
            return err == EEXIST ? kStagingChanged : err;
        staging.name = made.name;
        staging.fd = std::move(made.fd);
        staging.lock = std::move(made.lock);
        staging.id = made.id;
        if (parent == HeldFolders::kNone) {
            // Removed again through a descriptor of the folder that holds it.
            staging.holder.reset(::openat(toFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!staging.holder) {
                const int err = errno;
                ::unlinkat(toFd, staging.name.constData(), AT_REMOVEDIR);
                return err;
            }
        }
        staging.parent = parent;
        *fd = staging.fd.get();
        m_staging.push_back(std::move(staging));
        return 0;
    }

    // Takes every staging folder away again, while it is still the one made (and whatever a stop left in it).
    void removeStaging() noexcept
    {
        for (Staging& staging : m_staging) {
            HeldFolders::Use parent;
            int parentFd = staging.holder.get();
            if (parentFd < 0) {
                parent = m_dst.use(staging.parent);
                parentFd = parent ? parent.fd() : -1;
            }
            if (parentFd >= 0)
                removeTree(parentFd, staging.name, &staging.id);
        }
        m_staging.clear();
    }

    // Whether the link made as name in the staging folder (held as fd, fstat made) holds target: read back through
    // its descriptor. Some volumes give no target that is absolute or goes up through ".." (sshfs's contain_symlinks
    // answers EPERM): it is asked again by name, while that name still holds the link made (the staging folder is
    // the job's alone), and where that is refused too, the length the volume itself gives the link must be the
    // target's, since what it holds cannot be read.
    static Failure checkLinkMade(int staging, const char* name, int fd, const struct stat& made,
                                 const QByteArray& target, const QByteArray& newName)
    {
        const auto refused = [](int err) { return err == EPERM || err == EACCES; };
        const auto stillMade = [&] {
            struct stat now;
            return ::fstatat(staging, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(now, made);
        };
        int err = 0;
        QByteArray back = readLinkAt(fd, QByteArray(""), made.st_size, &err);
        if (refused(err) && stillMade()) {
            back = readLinkAt(staging, QByteArray(name), made.st_size, &err);
            if (!err && !stillMade())
                return failAt(ESTALE, newName);
        }
        if (refused(err)) {
            struct statx sx;
            if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) == 0 &&
                (sx.stx_mask & STATX_SIZE) && sx.stx_size == quint64(target.size()))
                return {};
            Failure failure = failAt(err, newName);
            failure.cause = Failure::Cause::LinkUnread;
            return failure;
        }
        if (err)
            return failAt(err, newName);
        if (back == target)
            return {};
        Failure failure = failAt(ESTALE, newName);
        failure.cause = Failure::Cause::LinkAltered;
        return failure;
    }

    // Makes the link to target, or the special file of st's kind and device, in the staging folder; checks that it
    // is the entry just made; gives it st's owner, mode (not a link's) and times through its own descriptor; and
    // only then gives it newName in outFd, never over anything there. *id: the new entry. Nothing stays in the
    // staging folder.
    Failure makeStaged(HeldFolders::Ref from, const QByteArray& name, int outFd, const QByteArray& newName,
                       const struct stat& st, const QByteArray& target, FolderId* id, UniqueFd* keep = nullptr)
    {
        const bool link = S_ISLNK(st.st_mode);
        // A special file's mode is set through /proc/self/fd; a name would be followed where the entry is not.
        if (!link && !procFsMounted())
            return {ENOENT, QStringLiteral("/proc is not the proc file system."), Failure::Cause::Errno, newName, 0, {},
                    {}};
        int staging = -1;
        if (const int err = stagingFor(outFd, &staging)) {
            Failure failure = failAt(err, newName);
            if (err == kStagingChanged)
                failure.cause = Failure::Cause::StagingChanged;
            return failure;
        }
        static constexpr const char* kEntry = "entry";
        const int madeResult = link ? ::symlinkat(target.constData(), staging, kEntry)
                                    : ::mknodat(staging, kEntry, (st.st_mode & S_IFMT) | 0600, st.st_rdev);
        if (madeResult != 0) {
            const int err = errno;
            Failure failure = failAt(err, newName);
            if (link && (err == EPERM || err == EOPNOTSUPP || err == ENOSYS))
                failure.cause = Failure::Cause::LinkRefused;
            return failure;
        }
        const auto fail = [&](Failure failure) {
            ::unlinkat(staging, kEntry, 0);
            return failure;
        };
        const UniqueFd fd(::openat(staging, kEntry, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd)
            return fail(failAtErrno(newName));
        struct stat made;
        if (::fstat(fd.get(), &made) != 0)
            return fail(failAtErrno(newName));
        if ((made.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) {
            // A volume that makes a plain file when asked for a FIFO (exFAT, FAT through FUSE).
            if (link)
                return fail(
                    {EOPNOTSUPP, ErrorCodes::errnoText(EOPNOTSUPP), Failure::Cause::LinkRefused, newName, 0, {}, {}});
            return fail(specialRefused(newName));
        }
        bool ours = made.st_nlink == 1 && (!m_options.keepOwners || made.st_uid == ::geteuid());
        if ((S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && made.st_rdev != st.st_rdev)
            ours = false;
        if (!ours)
            return fail(failAt(ESTALE, newName));
        if (link) {
            if (Failure failure = checkLinkMade(staging, kEntry, fd.get(), made, target, newName))
                return fail(failure);
        }
        if (const int err = fault("attributes", from, name))
            return fail(failAt(err, newName));
        // Where the volume may take what is set on a link to its target instead, a link is given nothing.
        const bool owner = keepOwner() && m_options.keepOwners && (!link || m_options.keepLinkOwners);
        if (owner && ::fchownat(fd.get(), "", st.st_uid, st.st_gid, AT_EMPTY_PATH) != 0)
            return fail(failAtErrno(newName));
        if (!link && m_options.keepModes) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
            if (::chmod(self.constData(), st.st_mode & 07777) != 0)
                return fail(failAtErrno(newName));
        }
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if ((!link || m_options.keepLinkTimes) && ::utimensat(fd.get(), "", times, AT_EMPTY_PATH) != 0)
            return fail(failAtErrno(newName));
        NoReplace placed;
        if (const int err = renameNoReplace(staging, kEntry, outFd, newName, &placed)) {
            // Where the volume's numbers do not last and the folder is not trusted, no second name is made: the
            // reason is why the entry could not be told there.
            if (const VolumeNumbering::Trust trust = VolumeNumbering::trustIn(outFd);
                err == EXDEV && !trust && trust.why != VolumeNumbering::Distrust::NumbersLast)
                return fail({err,
                             QStringLiteral("It cannot be placed safely here: this volume gives entries new "
                                            "numbers by itself, and ") +
                                 trust.reason() + QLatin1Char('.'),
                             Failure::Cause::Errno,
                             newName,
                             0,
                             {},
                             {}});
            return fail(failAt(err, newName));
        }
        *id = FolderId::of(placed.placed ? *placed.placed : made);
        // The entry at newName: the one renamed there, or where a second name has a number of its own (sshfs), the
        // one held at that name, whose number lasts only while it is held.
        if (keep)
            *keep = placed.held ? std::move(placed.held) : UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
        return {};
    }

    // The private folder a copied entry of folder goes through on its way out (see removeCopied): the caller's, else
    // the walk's own in the top source folder; inner: one inside folder itself, for an entry that cannot be renamed
    // across to those (another mount). 0 or errno.
    int privateFolder(HeldFolders::Ref folder, bool inner, HeldFolders::Use& use)
    {
        if (!inner && m_options.privateFolder && !m_askedCaller) {
            m_askedCaller = true;
            int fd = -1;
            if (m_options.privateFolder(&fd) == 0 && fd >= 0)
                m_callerPrivate = m_src.topFromDescriptor(fd, {});
        }
        int err = 0;
        const HeldFolders::Ref ref = !inner && m_callerPrivate != HeldFolders::kNone
                                         ? m_callerPrivate
                                         : m_private.inside(inner ? folder : m_srcTop, &err);
        if (ref == HeldFolders::kNone)
            return err ? err : EIO;
        use = m_src.use(ref);
        return use ? 0 : use.error() ? use.error() : EIO;
    }

    Failure removeThroughPrivate(HeldFolders::Ref from, const QByteArray& name, const struct stat& copied, int pinned)
    {
        Failure failure;
        for (const bool inner : {false, true}) {
            HeldFolders::Use siding;
            const int err = privateFolder(from, inner, siding);
            HeldFolders::Use in = m_src.use(from);
            if (!in)
                return Failure::fromErrno(in.error() ? in.error() : EIO);
            failure = err == EEXIST ? Failure::privateChanged()
                      : err         ? Failure::fromErrno(err)
                                    : removeCopied(in.fd(), name, copied, siding.fd(), pinned);
            // No room on the source's volume for a private folder, or for the entry in one.
            if (failure.cause == Failure::Cause::Errno && failure.name.isEmpty() &&
                VolumeFacts::full(failure.err, in.fd()))
                return removeCopiedWithoutRoom(in.fd(), name, copied, pinned);
            if (failure.cause != Failure::Cause::Errno || failure.err != EXDEV)
                break;
        }
        return failure;
    }

    // A copied file, link or special file leaves the source (see removeCopied); where the source stays whole its
    // copy goes again. *keptCopy: something stands at the new name afterwards.
    Failure removeCopiedSource(HeldFolders::Ref from, const QByteArray& name, HeldFolders::Ref to,
                               const QByteArray& newName, const struct stat& copied, const FolderId& made, int pinned,
                               bool* keptCopy)
    {
        Failure failure;
        if (const int err = fault("remove", from, name))
            failure = Failure::fromErrno(err);
        if (!failure)
            failure = removeThroughPrivate(from, name, copied, pinned);
        // Where another entry stays under a fresh name: that name below the top source folder.
        for (HeldFolders::Ref above = from; !failure.name.isEmpty() && above != m_srcTop && above != HeldFolders::kNone;
             above = m_src.parent(above))
            failure.name = m_src.name(above) + '/' + failure.name;
        *keptCopy = !failure || failure.cause == Failure::Cause::SourceReplaced;
        if (!*keptCopy) {
            if (HeldFolders::Use out = m_dst.use(to))
                removeMade(out.fd(), newName, made);
        }
        return failure;
    }

    Failure moveEntry(HeldFolders::Ref from, const QByteArray& name, HeldFolders::Ref to, const QByteArray& newName,
                      int depth, bool* arrived)
    {
        if (arrived)
            *arrived = false;
        HeldFolders::Use in;
        struct stat st;
        if (Failure failure = look("move", from, name, depth, in, st, depth == 0 ? m_options.checked : nullptr))
            return failure;
        // A folder met again under another name (renamed meanwhile, or shown there by a bind mount) after the move
        // went through it: not moved twice, it stays where it is.
        if (depth > 0 && S_ISDIR(st.st_mode) && m_movedFolders.contains(FolderId::of(st)))
            return metAgain(in.fd(), from, name, st);
        // Kept for a putting back: the entry itself, held from this first look on.
        UniqueFd held;
        if (depth == 0 && m_arrival) {
            held.reset(openEntry(in.fd(), name, st));
            if (!held)
                return errno == ESTALE ? Failure::unchecked() : Failure::fromErrno(errno);
            m_arrival->sourceSeen = st;
        }
        if (depth == 0 && m_options.renameNoReplace) {
            // The entry itself, a folder in one step. Refused (another mount, or no such rename for a folder on
            // this volume): it is copied below.
            HeldFolders::Use out = m_dst.use(to);
            if (!out)
                return Failure::fromErrno(out.error());
            const int err = renameNoReplace(in.fd(), name, out.fd(), newName);
            if (err == 0) {
                Failure failure = renamedWhole(in.fd(), name, out.fd(), newName, st, arrived);
                if (!failure && m_arrival) {
                    if (S_ISDIR(st.st_mode))
                        m_arrival->source.reset(::fcntl(held.get(), F_DUPFD_CLOEXEC, 3));
                    m_arrival->made = std::move(held);
                    m_arrival->madeId = FolderId::of(st);
                    m_arrival->renamedWhole = true;
                }
                return failure;
            }
            if (err == EXDEV)
                m_crossed = true;
            else if (!(err == EINVAL && S_ISDIR(st.st_mode)))
                return failAt(err, newName);
        }
        if (!S_ISDIR(st.st_mode)) {
            HeldFolders::Use out = m_dst.use(to);
            if (!out)
                return Failure::fromErrno(out.error());
            // Also where the volume has no rename without replacing: a second name, then the first removed (sshfs).
            // Refused there (no links, or folders nobody can be trusted in), it is copied below; so a link whose
            // target the volume will not show moves within it all the same.
            if (!m_crossed) {
                NoReplace renamed;
                const int err = renameNoReplace(in.fd(), name, out.fd(), newName, &renamed);
                if (renamed.secondNameLeft) {
                    Failure failure = failAt(err, newName);
                    failure.cause = Failure::Cause::TwoNames;
                    failure.added = {pathOf(from, name), m_dst.path(to) + '/' + newName};
                    return failure;
                }
                if (err == 0) {
                    bool there = false;
                    Failure failure = renamedWhole(in.fd(), name, out.fd(), newName, st, &there);
                    if (arrived)
                        *arrived = there;
                    if (failure.cause == Failure::Cause::CopiedUp)
                        failure.added = {pathOf(from, name),
                                         there ? m_dst.path(to) + '/' + newName : pathOf(from, name)};
                    if (depth > 0)
                        failure.name.clear(); // below the top it names no entry of the caller's
                    if (failure)
                        return failure;
                    m_listed.remove(FolderId::of(st));
                    // A second name with a number of its own is told by that number only while it is held.
                    FolderId id = FolderId::of(st);
                    struct stat placed;
                    if (renamed.held && ::fstat(renamed.held.get(), &placed) == 0) {
                        id = FolderId::of(placed);
                        held = std::move(renamed.held);
                    } else if (::fstatat(out.fd(), newName.constData(), &placed, AT_SYMLINK_NOFOLLOW) == 0 &&
                               VolumeNumbering::copiedUp(VolumeNumbering::Seen::of(st), placed, out.fd())) {
                        id = FolderId::of(placed); // copied up by an overlay as it was renamed: its number now
                    }
                    if (depth == 0 && m_arrival)
                        m_arrival->renamedWhole = true;
                    noteTaken(depth, id, std::move(held), st, to, newName);
                    return failure;
                }
                const bool copyInstead =
                    err == EXDEV || (!m_options.renameNoReplace &&
                                     (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK));
                if (!copyInstead)
                    return failAt(err, newName);
                if (err == EXDEV)
                    m_crossed = true;
            }
            // Another volume, or one that cannot rename without replacing: the source goes only once its copy is
            // whole and it is still the entry that was copied.
            in = {};
            out = {};
            struct stat copied;
            FolderId made;
            UniqueFd pin;
            if (Failure failure = copyEntry(from, name, to, newName, depth, &copied, &made, &st, &pin))
                return failure;
            // The copy, held from here on: looked up once, and only while it is the entry made.
            UniqueFd copy;
            if (depth == 0 && m_arrival) {
                if (HeldFolders::Use now = m_dst.use(to))
                    copy.reset(::openat(now.fd(), newName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
                struct stat now;
                if (copy && (::fstat(copy.get(), &now) != 0 || FolderId::of(now) != made))
                    copy.reset();
            }
            bool keptCopy = true;
            Failure failure = removeCopiedSource(from, name, to, newName, copied, made, pin.get(), &keptCopy);
            if (arrived)
                *arrived = keptCopy;
            if (!failure)
                m_listed.remove(FolderId::of(st));
            if (keptCopy)
                noteTaken(depth, made, std::move(copy), st, to, newName);
            return failure;
        }

        // Below the top, the source folder as the move first looked at it, held from then on as far as the budget
        // has room.
        if (depth > 0 && m_arrival) {
            Arrival::Source& seen = m_arrival->sourceFolders[FolderId::of(st)];
            seen.seen = st;
            if (!seen.fd.valid() && !DescriptorBudget::tableOver(m_heldByArrival + 1)) {
                if (const int fd = openEntry(in.fd(), name, st); fd >= 0) {
                    seen.fd = BudgetFd(fd);
                    ++m_heldByArrival;
                }
            }
        }
        m_movedFolders.insert(FolderId::of(st));
        const HeldFolders::Ref source = m_src.child(from, name, FolderId::of(st));
        in = {};
        Failure notMade;
        const HeldFolders::Ref made = makeFolder(to, newName, depth, &notMade);
        if (made == HeldFolders::kNone)
            return notMade;
        noteMade(depth, m_dst.id(made), true);
        if (m_arrival) {
            const HeldFolders::Use use = m_dst.use(made);
            const int fd = use ? ::fcntl(use.fd(), F_DUPFD_CLOEXEC, 3) : -1;
            if (depth == 0) {
                m_arrival->made.reset(fd);
                m_arrival->madeId = m_dst.id(made);
                m_arrival->source = std::move(held);
                m_madeTopRef = made;
                struct stat top;
                m_arrival->byPath = fd >= 0 && ::fstat(fd, &top) == 0 && VolumeNumbering::renumbers(top.st_dev);
            } else {
                // Known by where it was made; held while the budget has room.
                Arrival::Made record{FolderId::of(st), m_dst.id(to), newName, BudgetFd()};
                if (fd >= 0 && DescriptorBudget::tableOver(m_heldByArrival + 1)) {
                    ::close(fd);
                } else if (fd >= 0) {
                    record.fd = BudgetFd(fd);
                    ++m_heldByArrival;
                }
                m_arrival->madeFolders.insert_or_assign(m_dst.id(made), std::move(record));
                if (m_arrival->byPath)
                    m_arrival->madeAt.insert(belowMade(to, newName), m_dst.id(made));
            }
        }
        if (depth == 0) {
            if (Failure failure = makeMarker(made)) {
                m_dst.forget(made);
                if (HeldFolders::Use parent = m_dst.use(to))
                    ::unlinkat(parent.fd(), newName.constData(), AT_REMOVEDIR);
                if (m_arrival)
                    resetArrival();
                return failure;
            }
        }
        std::vector<Name> names;
        Failure first;
        std::vector<FolderId> listed; // of each name
        if (const int readError = readHeldNames(m_src, source, names))
            first = Failure::fromErrno(readError);
        else
            listed = noteListed(source, names);
        bool anyArrived = false;
        QList<QByteArray> added; // below this folder, found while it was moved
        try {
            for (size_t i = 0; i < names.size(); ++i) {
                const Name& entry = names[i];
                checkpoint();
                bool entryArrived = false;
                Failure failure = moveEntry(source, entry.bytes, made, entry.bytes, depth + 1, &entryArrived);
                anyArrived = anyArrived || entryArrived;
                if (failure.cause == Failure::Cause::Errno && failure.err == ENOENT && i < listed.size())
                    if (const QByteArray now = renamedTo(source, entry.bytes, listed[i]); !now.isEmpty())
                        failure = entriesLeft({whereNow(source, now)});
                if (failure.cause == Failure::Cause::EntriesAdded) {
                    for (const QByteArray& below : std::as_const(failure.added))
                        added.append(entry.bytes + '/' + below);
                } else if (failure.cause == Failure::Cause::EntriesLeft && first.cause == Failure::Cause::EntriesLeft) {
                    first.added.append(failure.added); // every one is named
                } else if (failure.cause == Failure::Cause::FoldersStayed &&
                           first.cause == Failure::Cause::FoldersStayed) {
                    first.folders.append(failure.folders);
                } else if (failure && (!first || first.cause == Failure::Cause::FoldersStayed)) {
                    first = failure; // anything that did not arrive outweighs folders that stayed empty
                }
            }
        } catch (...) {
            // Stopped: what has arrived stays (a folder nothing reached goes, its marker with it).
            if (depth == 0 && !anyArrived)
                removeMarker(made);
            if (leaveFolder(to, newName, made, source, st) && arrived)
                *arrived = true;
            throw;
        }
        if (first && !anyArrived && first.cause != Failure::Cause::FoldersStayed) {
            // Nothing arrived: the new folder goes, the source stays as it was.
            if (depth == 0)
                removeMarker(made);
            m_dst.forget(made);
            if (HeldFolders::Use parent = m_dst.use(to))
                ::unlinkat(parent.fd(), newName.constData(), AT_REMOVEDIR);
            if (depth == 0 && m_arrival)
                resetArrival();
            return first;
        }
        if (arrived)
            *arrived = true;
        // Emptied folders below that stayed: everything else arrived, and this folder stays with them.
        Failure stayedBelow;
        if (first.cause == Failure::Cause::FoldersStayed)
            stayedBelow = std::exchange(first, Failure());
        // Whole but for what was added meanwhile: no longer unfinished.
        if (depth == 0 && !first)
            removeMarker(made);
        // A folder that cannot be given its attributes fails the move, which then keeps the source folder.
        if (Failure attrFailure = folderAttributes(source, made, st); attrFailure && !first)
            first = attrFailure;
        if (!first) {
            // Emptied: it leaves the source, only while its name holds it (see leaveSource()). Whatever is still in it
            // stays: what arrived after it was listed is told as added; an entry of the move's (at a name it listed,
            // or one it listed renamed into it) fails it, named where it is.
            if (depth > 0)
                keepAttributes(source, st);
            m_private.removeInside(source);
            std::vector<Name> now;
            int err = readHeldNames(m_src, source, now);
            // Filled meanwhile, and back at its name: what is in it is told below. Where it was emptied again meanwhile
            // it is tried again, and in the end stays, named.
            for (int attempt = 0; !err && now.empty() && !first && !stayedBelow; ++attempt) {
                first = leaveSource(from, name, source, st);
                if (first.cause != Failure::Cause::Errno || first.err != ENOTEMPTY)
                    break;
                first = attempt < 2 ? Failure() : entriesLeft({whereNow(from, name)});
                err = readHeldNames(m_src, source, now);
            }
            if (err)
                first = Failure::fromErrno(err); // what stayed cannot be told: it is no move all the same
            QList<QByteArray> left;
            {
                const HeldFolders::Use in = now.empty() ? HeldFolders::Use() : m_src.use(source);
                for (const Name& entry : now) {
                    struct stat there;
                    if (stayedBelow && in &&
                        ::fstatat(in.fd(), entry.bytes.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                        m_stayedFolders.contains(FolderId::of(there)))
                        continue;
                    const bool listed =
                        std::any_of(names.cbegin(), names.cend(),
                                    [&entry](const Name& n) { return n.bytes == entry.bytes; }) ||
                        (in && ::fstatat(in.fd(), entry.bytes.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                         m_listed.contains(FolderId::of(there)));
                    (listed ? left : added).append(entry.bytes);
                }
            }
            if (!first && !left.isEmpty()) {
                // Named where they are, and with them what was added beside them.
                const QByteArray here = whereNow(source);
                QList<QByteArray> paths;
                for (const QByteArray& below : std::as_const(left) + std::as_const(added))
                    paths.append(PathBytes::join(here, below));
                first = entriesLeft(paths);
            }
            if (!first && !added.isEmpty())
                first = entriesAdded(added);
            if (!first && stayedBelow)
                first = stayedBelow;
        }
        m_private.removeInside(source); // before the folder is forgotten: it could not be reached afterwards
        m_src.forget(source);
        return first;
    }

    // The entry name in dirFd, opened without following a link (a folder for reading where it may be, anything else
    // O_PATH), and only while it is the entry looked at as st; -1 with errno (ESTALE: another entry) otherwise.
    static int openEntry(int dirFd, const QByteArray& name, const struct stat& st)
    {
        int fd = -1;
        if (S_ISDIR(st.st_mode)) {
            fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == EACCES)
                fd = ::openat(dirFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            fd = ::openat(dirFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)
                errno = ESTALE;
            return -1;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !VolumeNumbering::sameFound(st, opened, dirFd)) {
            ::close(fd);
            errno = ESTALE;
            return -1;
        }
        return fd;
    }

    // A file, link or special file the move renamed or made below the new name (at it: held is the entry).
    // seen: the source entry as the move looked at it.
    void noteTaken(int depth, const FolderId& id, UniqueFd held, const struct stat& seen, HeldFolders::Ref to,
                   const QByteArray& newName)
    {
        m_dst.notePut(to, newName);
        if (!m_arrival)
            return;
        if (depth == 0) {
            m_arrival->made = std::move(held);
            m_arrival->madeId = id;
        } else {
            m_arrival->taken.insert(id);
            // What the new volume cannot keep is kept here, for an entry copied back.
            if (!m_options.keepOwners || !m_options.keepModes)
                m_arrival->takenWas.insert(id, Arrival::Was::of(seen));
            if (m_arrival->byPath) {
                // As the new volume gives it back where it arrived (its time to that volume's grain).
                struct stat arrived;
                const HeldFolders::Use out = m_dst.use(to);
                VolumeNumbering::Seen there = VolumeNumbering::Seen::of(
                    out && ::fstatat(out.fd(), newName.constData(), &arrived, AT_SYMLINK_NOFOLLOW) == 0 ? arrived
                                                                                                        : seen);
                there.device = id.device;
                there.inode = id.inode;
                m_arrival->takenAt.insert(belowMade(to, newName), there);
            }
        }
    }

    // The path of name in the folder to below the folder the move made at the top, for a record by path.
    QByteArray belowMade(HeldFolders::Ref to, const QByteArray& name) const
    {
        QByteArray path = name;
        for (HeldFolders::Ref at = to; at != m_madeTopRef && at != HeldFolders::kNone; at = m_dst.parent(at))
            path = m_dst.name(at) + '/' + path;
        return path;
    }

    void resetArrival()
    {
        *m_arrival = Arrival();
        m_heldByArrival = 0;
    }

    // A source folder about to leave the source that the move's record does not hold: what a folder made anew for
    // it would need besides its owner, mode and times is kept.
    void keepAttributes(HeldFolders::Ref source, const struct stat& st)
    {
        if (!m_arrival)
            return;
        const auto seen = m_arrival->sourceFolders.find(FolderId::of(st));
        if (seen == m_arrival->sourceFolders.end() || seen->second.fd.valid())
            return;
        const HeldFolders::Use in = m_src.use(source);
        if (!in)
            return;
        UniqueFd readable;
        if ((::fcntl(in.fd(), F_GETFL) & O_PATH) && procFsMounted())
            readable.reset(::open(("/proc/self/fd/" + QByteArray::number(in.fd())).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const int fd = readable ? readable.get() : in.fd();
        if (Xattrs xattrs = readXattrs(fd); !xattrs.error && !xattrs.values.isEmpty())
            seen->second.xattrs = std::move(xattrs);
        if (Acls acls = readAcls(fd, true); !acls.error && (acls.access || acls.defaults))
            seen->second.acls = std::move(acls);
    }

    // The marker in the folder made at the new name (see Options::marker), made before anything goes into it.
    Failure makeMarker(HeldFolders::Ref made)
    {
        if (m_options.marker.isEmpty())
            return {};
        HeldFolders::Use in = m_dst.use(made);
        if (!in)
            return Failure::fromErrno(in.error());
        UniqueFd fd(::openat(in.fd(), m_options.marker.constData(),
                             O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0)
            return failAtErrno(m_options.marker);
        // 0600 whatever the umask: a later job counts only such a file as a marker.
        if (m_options.keepModes && (st.st_mode & 07777) != 0600)
            (void)::fchmod(fd.get(), 0600);
        m_marker = FolderId::of(st);
        m_markerHeld.reset(pathDescriptor(fd.get())); // its number lasts only while held on FAT or exFAT
        m_dst.notePut(made, m_options.marker);
        if (m_arrival)
            m_arrival->marked = true;
        return {};
    }

    // Takes the marker away again, while it is the one made (and empty, as made).
    void removeMarker(HeldFolders::Ref made)
    {
        if (m_marker.isNull())
            return;
        if (HeldFolders::Use in = m_dst.use(made)) {
            struct stat st;
            if (::fstatat(in.fd(), m_options.marker.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                FolderId::of(st) == m_marker && S_ISREG(st.st_mode) &&
                ::unlinkat(in.fd(), m_options.marker.constData(), 0) == 0) {
                m_marker = {};
                m_markerHeld.reset();
                if (m_arrival)
                    m_arrival->marked = false;
            }
        }
    }

    static Failure entriesAdded(QList<QByteArray> added)
    {
        std::sort(added.begin(), added.end());
        QStringList names;
        for (const QByteArray& name : std::as_const(added))
            names.append(Names::shownBytes(name));
        return {ENOTEMPTY,
                QStringLiteral("Entries added while it was moved stayed in the source: ") +
                    names.join(QStringLiteral(", ")),
                Failure::Cause::EntriesAdded,
                {},
                0,
                added,
                {}};
    }

    // What stayed in the source out of the move's reach (see Cause::EntriesLeft), by full path.
    static Failure entriesLeft(QList<QByteArray> paths)
    {
        QStringList names;
        for (const QByteArray& path : std::as_const(paths))
            names.append(Names::shownBytes(path));
        return {ESTALE,
                QStringLiteral("Entries in the source were renamed, moved or added while it was moved, and stayed "
                               "there: ") +
                    names.join(QStringLiteral(", ")),
                Failure::Cause::EntriesLeft,
                {},
                0,
                paths,
                {}};
    }

    // Emptied folders that stayed at their names (see Cause::FoldersStayed), in the order of their paths.
    static Failure foldersStayed(QList<StayedFolder> folders)
    {
        std::sort(folders.begin(), folders.end(),
                  [](const StayedFolder& a, const StayedFolder& b) { return a.path < b.path; });
        QStringList names;
        for (const StayedFolder& folder : std::as_const(folders)) {
            const QString why =
                folder.mountPoint.isEmpty() ? ErrorCodes::errnoText(folder.err)
                : folder.mountPoint == folder.path
                    ? QStringLiteral("a mount point")
                    : QStringLiteral("the same folder as the mount point ") + Names::shownBytes(folder.mountPoint);
            names.append(Names::shownBytes(folder.path) + QStringLiteral(" (") + why + QLatin1Char(')'));
        }
        return {folders.isEmpty() ? EIO : folders.first().err,
                QStringLiteral("Everything arrived, but emptied folders stayed in the source: ") +
                    names.join(QStringLiteral(", ")),
                Failure::Cause::FoldersStayed,
                {},
                0,
                {},
                folders};
    }

    // Whether the folder open as fd is the top of a mount (a volume, or a bind mount, is mounted there).
    static bool isMountTop(int fd)
    {
        struct statx sx;
        return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &sx) == 0 &&
               (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    }

    // The emptied folder name in from (id; pin: a descriptor of it) stays at its name, as err says.
    Failure folderStays(HeldFolders::Ref from, const QByteArray& name, int err, const FolderId& id, int pin)
    {
        const QByteArray path = whereNow(from, name);
        QByteArray mountPoint;
        if (pin >= 0 && isMountTop(pin)) {
            mountPoint = path;
            m_stayedMounts.insert(id, path);
        }
        m_stayedFolders.insert(id);
        return foldersStayed({{path, err, mountPoint}});
    }

    // A folder met again under another name (inFd, name, looked at as st) after the move went through it: it stays
    // where it is. Where a mount shows it there (a bind mount of it, or of a folder of the move's that stayed as a
    // mount point) and it is empty, nothing of it is left: it stays as a mount point does. Else it is out of the
    // move's reach, named.
    Failure metAgain(int inFd, HeldFolders::Ref from, const QByteArray& name, const struct stat& st)
    {
        const FolderId id = FolderId::of(st);
        const QByteArray path = whereNow(from, name);
        const UniqueFd folder(openEntry(inFd, name, st));
        QByteArray mountPoint = m_stayedMounts.value(id);
        if (folder && isMountTop(folder.get()))
            mountPoint = path;
        if (mountPoint.isEmpty() || !folder || Temporaries::emptiness(folder.get()) != 0)
            return entriesLeft({path});
        m_stayedFolders.insert(id);
        return foldersStayed({{path, EBUSY, mountPoint}});
    }

    // The identities of the entries just listed in folder (null where one is gone already), taken at once: an entry
    // of the move's that another program renames within the source afterwards is still told as one.
    std::vector<FolderId> noteListed(HeldFolders::Ref folder, const std::vector<Name>& names)
    {
        std::vector<FolderId> ids(names.size());
        const HeldFolders::Use in = m_src.use(folder);
        for (size_t i = 0; in && i < names.size(); ++i) {
            struct stat st;
            if (::fstatat(in.fd(), names[i].bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                ids[i] = FolderId::of(st);
                m_listed.insert(ids[i]);
            }
        }
        return ids;
    }

    // The name under which the entry listed as name (id) is in folder now, where another program renamed it there;
    // empty where it is not there.
    QByteArray renamedTo(HeldFolders::Ref folder, const QByteArray& name, const FolderId& id)
    {
        std::vector<Name> now;
        if (id.isNull() || readHeldNames(m_src, folder, now) != 0)
            return {};
        const HeldFolders::Use in = m_src.use(folder);
        for (const Name& entry : now) {
            struct stat st;
            if (in && entry.bytes != name &&
                ::fstatat(in.fd(), entry.bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && FolderId::of(st) == id)
                return entry.bytes;
        }
        return {};
    }

    // For texts: where the held source folder is now (what the kernel calls it: another program may have renamed it,
    // else the path the walk knows), or name in it.
    QByteArray whereNow(HeldFolders::Ref folder, const QByteArray& name = {})
    {
        QByteArray path;
        if (const HeldFolders::Use in = m_src.use(folder))
            path = EntryOps::pathOf(in.fd());
        if (path.isEmpty())
            path = m_src.path(folder);
        return name.isEmpty() ? path : PathBytes::join(path, name);
    }

    // The folder moved (id, as first looked at; pin: a descriptor of it, whose identity counts where it is held).
    static bool isFolderMoved(const struct stat& st, const FolderId& id, int pin)
    {
        struct stat held;
        if (pin >= 0 && ::fstat(pin, &held) == 0)
            return S_ISDIR(st.st_mode) && FolderId::of(st) == FolderId::of(held);
        return S_ISDIR(st.st_mode) && FolderId::of(st) == id;
    }

    // The emptied source folder source (name in from, looked at as st) leaves the source, but only while its name
    // holds it: renamed into a private folder of the job's, looked at there where nobody else can swap it, and only
    // then removed, so that no other folder put at the name (an empty one included) is ever removed. Anything else
    // found at the name stays there (or beside it under a fresh name where the name was taken meanwhile) and fails
    // the move, named, with where the folder moved is now, while that is still in the source (Cause::EntriesLeft).
    // ENOTEMPTY (Cause::Errno): entries came into it meanwhile, and it is back at its name. Where the volume has no
    // room for a private folder, it is removed by its name only where the folder it is in keeps others out by itself
    // (PrivateFolders::guardOf); elsewhere it stays, named, with ENOSPC.
    Failure leaveSource(HeldFolders::Ref from, const QByteArray& name, HeldFolders::Ref source, const struct stat& st)
    {
        const FolderId id = FolderId::of(st);
        UniqueFd pin; // told by its descriptor whatever becomes of its name
        if (const HeldFolders::Use folder = m_src.use(source))
            pin.reset(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 3));
        // Removed by someone else meanwhile: nothing of it stays. Elsewhere: it stays there, named.
        const auto removed = [&pin] {
            struct stat now;
            return pin && ::fstat(pin.get(), &now) == 0 && now.st_nlink == 0;
        };
        const auto stays = [&](QList<QByteArray> paths) {
            const QByteArray at = pin ? EntryOps::pathOf(pin.get()) : QByteArray();
            paths.append(at.isEmpty() ? m_src.path(source) : at);
            return entriesLeft(paths);
        };
        HeldFolders::Use in = m_src.use(from);
        if (!in)
            return Failure::fromErrno(in.error()); // the source folder stays, and is not moved
        struct stat there;
        if (::fstatat(in.fd(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return Failure::fromErrno(errno);
            return removed() ? Failure() : stays({});
        }
        if (!isFolderMoved(there, id, pin.get()))
            return stays({whereNow(from, name)});
        removalSeam(name);
        // The name may be given to another entry right after this look: what it names now is taken into the private
        // folder first, looked at there, and only then removed.
        const QByteArray hidden = Temporaries::freshName(Temporaries::Kind::Passing);
        HeldFolders::Use siding;
        int err = 0;
        // No room on the source's volume for a private folder, or for the folder in one: where the folder it is in
        // keeps others out as well, it goes from there by its name, told above (rmdir takes only an empty one).
        const auto withoutRoom = [&] {
            if (PrivateFolders::guardOf(in.fd()) == PrivateFolders::Guard::None)
                return folderStays(from, name, ENOSPC, id, pin.get());
            if (::unlinkat(in.fd(), name.constData(), AT_REMOVEDIR) != 0) {
                const int why = errno;
                return why == ENOENT && removed() ? Failure() : folderStays(from, name, why, id, pin.get());
            }
            // The folder held has no name left (a FUSE volume may not show it at all any more); else another empty
            // folder had its name.
            struct stat now;
            if (pin && (::fstat(pin.get(), &now) == 0 ? now.st_nlink != 0 : errno != ENOENT && errno != ESTALE))
                return stays({});
            m_listed.remove(id);
            return Failure();
        };
        for (const bool inner : {false, true}) {
            if (const int made = privateFolder(from, inner, siding)) {
                if (made == EEXIST)
                    return Failure::privateChanged();
                return VolumeFacts::full(made, in.fd()) ? withoutRoom() : folderStays(from, name, made, id, pin.get());
            }
            err = renameToFresh(in.fd(), name, siding.fd(), hidden);
            if (err != EXDEV)
                break;
        }
        if (err && err != ENOENT && VolumeFacts::full(err, in.fd()))
            return withoutRoom();
        // A folder of the job's user without write access (one that was empty already) cannot move to another
        // folder: it is given that access for its way out, through its descriptor, and given back where it stays.
        struct stat mode {};
        bool opened = false;
        if (err == EACCES && pin && ::fstat(pin.get(), &mode) == 0 && mode.st_uid == ::geteuid() &&
            !(mode.st_mode & S_IWUSR) && ::fchmod(pin.get(), (mode.st_mode & 07777) | S_IWUSR) == 0) {
            opened = true;
            err = renameToFresh(in.fd(), name, siding.fd(), hidden);
        }
        const auto giveBack = [&] {
            if (opened)
                (void)::fchmod(pin.get(), mode.st_mode & 07777);
        };
        if (err == ENOENT) {
            giveBack();
            return removed() ? Failure() : stays({});
        }
        if (err) {
            giveBack();
            return folderStays(from, name, err, id, pin.get()); // at its name
        }
        const bool ours = ::fstatat(siding.fd(), hidden.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                          isFolderMoved(there, id, pin.get());
        if (ours) {
            if (::unlinkat(siding.fd(), hidden.constData(), AT_REMOVEDIR) == 0) {
                m_listed.remove(id);
                return {};
            }
            err = errno;
        }
        giveBack();
        // Not to be removed: back under its name; where that was taken meanwhile, beside it under a fresh one (where
        // even that fails it stays in the private folder, which then stays too).
        QByteArray at = name;
        if (renameUnlessTaken(siding.fd(), hidden, in.fd(), name) != 0) {
            const QByteArray aside = Temporaries::freshName(Temporaries::Kind::Aside);
            at = renameToFresh(siding.fd(), hidden, in.fd(), aside) == 0 ? aside : QByteArray();
        }
        const QByteArray where =
            at.isEmpty() ? PathBytes::join(EntryOps::pathOf(siding.fd()), hidden) : whereNow(from, at);
        if (!ours)
            return stays({where});
        if (at != name)
            return entriesLeft({where}); // with what came into it
        if (err == EEXIST || err == ENOTEMPTY)
            return Failure::fromErrno(ENOTEMPTY);
        return folderStays(from, name, err, id, pin.get());
    }

    // After the entry looked at as st was renamed from name in srcFd to newName in dstFd: it must be that entry.
    // Anything else (put at the name in between) goes back where it was, or, where it cannot, stays and is said.
    static Failure renamedWhole(int srcFd, const QByteArray& name, int dstFd, const QByteArray& newName,
                                const struct stat& st, bool* arrived)
    {
        struct stat now;
        if (::fstatat(dstFd, newName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            VolumeNumbering::sameFound(st, now, dstFd, true, srcFd)) {
            if (arrived)
                *arrived = true;
            return {};
        }
        // An overlay that copied the file up as it was renamed gave it another number: where nobody else may write
        // the folder it was taken from nor the one it is in, it is told by its look (sameFound), elsewhere it could be
        // another file.
        const VolumeNumbering::Seen was = VolumeNumbering::Seen::of(st);
        const bool copiedUp =
            VolumeNumbering::copiedUp(was, now, dstFd) && VolumeNumbering::foundUntold(was, now, dstFd, true, srcFd);
        const QString why = copiedUp ? VolumeNumbering::copiedUpDistrust(srcFd, dstFd, now) : QString();
        const bool back = renameNoReplace(dstFd, newName, srcFd, name) == 0;
        if (arrived)
            *arrived = !back;
        Failure failure = Failure::replaced();
        failure.name = newName; // what stands there is not the entry moved
        if (copiedUp) {
            failure.cause = Failure::Cause::CopiedUp;
            failure.reason = why;
        }
        return failure;
    }

    // ---- Merging into folders that may exist ----

    // The folder name in from goes into the folder newName in to: made there where it is missing, filled where it
    // is a folder already. into: to was there before (what is made in it is taken back from there).
    Failure mergeFolder(HeldFolders::Ref from, const QByteArray& name, HeldFolders::Ref to, const QByteArray& newName,
                        int depth, bool into)
    {
        if (depth > kMaxDepth)
            return Failure::fromErrno(ENAMETOOLONG);
        struct stat st;
        struct stat there;
        bool exists = false;
        {
            HeldFolders::Use in = m_src.use(from);
            if (!in)
                return Failure::fromErrno(in.error());
            if (::fstatat(in.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return Failure::fromErrno(errno);
            if (!S_ISDIR(st.st_mode))
                return Failure::fromErrno(ENOTDIR);
            HeldFolders::Use out = m_dst.use(to);
            if (!out)
                return Failure::fromErrno(out.error());
            exists = ::fstatat(out.fd(), newName.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0;
            if (!exists && errno != ENOENT)
                return failAtErrno(newName);
        }
        if (exists && !S_ISDIR(there.st_mode)) // never filled through a link
            return {EEXIST,
                    QStringLiteral("An item that is not a folder is in the way at the destination."),
                    Failure::Cause::Errno,
                    newName,
                    0,
                    {},
                    {}};
        HeldFolders::Ref target;
        if (exists) {
            target = m_dst.child(to, newName, FolderId::of(there));
        } else {
            Failure notMade;
            target = makeFolder(to, newName, depth, &notMade);
            if (target == HeldFolders::kNone)
                return notMade;
            if (into)
                m_merged.push_back({to, newName, m_dst.id(target)});
        }

        const HeldFolders::Ref source = m_src.child(from, name, FolderId::of(st));
        std::vector<Name> names;
        Failure first;
        if (const int err = readHeldNames(m_src, source, names))
            first = Failure::fromErrno(err);
        std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.bytes < b.bytes; });
        try {
            for (const Name& entry : names) {
                checkpoint();
                // A failed entry fails the folder; the walk goes on.
                Failure failure = mergeEntry(source, entry, target, depth + 1, exists);
                if (failure && !first)
                    first = failure;
            }
        } catch (...) {
            // A stopped move keeps what has arrived; a stopped copy is taken back whole (see merge()).
            if (!exists && m_merging == Merging::Move)
                leaveFolder(to, newName, target, source, st);
            throw;
        }
        if (!exists) {
            // A move keeps what has arrived and takes back only a folder left empty; a copy is taken back whole.
            if (first && m_merging == Merging::Move) {
                leaveFolder(to, newName, target, source, st);
            } else if (!first) {
                first = folderAttributes(source, target, st);
            }
            m_dst.forget(target); // what is taken back is named from a folder that was there before
        }
        m_src.forget(source);
        return first;
    }

    Failure mergeEntry(HeldFolders::Ref from, const Name& entry, HeldFolders::Ref to, int depth, bool into)
    {
        bool folder = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            struct stat st;
            HeldFolders::Use in = m_src.use(from);
            folder =
                in && ::fstatat(in.fd(), entry.bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder)
            return mergeFolder(from, entry.bytes, to, entry.bytes, depth, into);
        if (m_merging == Merging::Move)
            return moveEntry(from, entry.bytes, to, entry.bytes, depth, nullptr);
        FolderId made;
        Failure failure = copyEntry(from, entry.bytes, to, entry.bytes, depth, nullptr, &made);
        if (!failure && into)
            m_merged.push_back({to, entry.bytes, made});
        return failure;
    }

    // A failed copy removes what it made, newest first; a move keeps everything.
    void takeBackMerged()
    {
        if (m_merging == Merging::Copy) {
            for (auto it = m_merged.crbegin(); it != m_merged.crend(); ++it)
                if (HeldFolders::Use in = m_dst.use(it->folder))
                    removeTree(in.fd(), it->name, &it->id);
        }
        m_merged.clear();
    }

    struct Merged {
        HeldFolders::Ref folder; // a folder that was there before
        QByteArray name;
        FolderId id;
    };
    enum class Merging { No, Copy, Move };
    struct Staging {
        dev_t device = 0;
        HeldFolders::Ref parent = HeldFolders::kNone; // the folder it is in, when the walk holds that
        UniqueFd holder;                              // else a descriptor of that folder
        QByteArray name;
        UniqueFd fd;
        FolderId id;
        FolderLock lock; // while the walk lives: other jobs tell it is in use
    };

    const Options& m_options;
    Arrival* m_arrival = nullptr; // a move's record of what it made and took, where one is kept
    int m_heldByArrival = 0;      // the folders that record holds open
    FolderId m_marker;            // the marker made in the new folder, while it is there
    UniqueFd m_markerHeld;        // and held (O_PATH) meanwhile
    bool m_crossed = false;       // a rename was refused EXDEV: every entry below is copied
    Merging m_merging = Merging::No;
    std::vector<Merged> m_merged;
    HeldFolders m_src;
    HeldFolders m_dst;
    PrivateFolders m_private{m_src}; // the walk's own, where the caller gives none (or it cannot be reached)
    HeldFolders::Ref m_callerPrivate = HeldFolders::kNone;
    bool m_askedCaller = false;
    HeldFolders::Ref m_srcTop = HeldFolders::kNone;
    HeldFolders::Ref m_dstTop = HeldFolders::kNone;
    HeldFolders::Ref m_madeTopRef = HeldFolders::kNone; // the folder a move made at the new name
    FolderId m_madeTop;
    bool m_madeTopIsFolder = false;
    std::vector<Staging> m_staging;

    QSet<FolderId> m_listed;                    // a move's entries as listed, until each has left the source
    QSet<FolderId> m_movedFolders;              // the source folders a move has gone into
    QSet<FolderId> m_stayedFolders;             // emptied source folders that stayed at their names
    QHash<FolderId, QByteArray> m_stayedMounts; // of those, the ones that stayed as mount points, with where
};

std::atomic<int> g_procFsOverride{-1};
std::function<void(const QByteArray&)> g_removalSeam;
std::atomic<bool> g_removalSeamSet{false};
std::atomic<bool> g_renameFlagsRefused{false};
std::function<void(const char*, const QByteArray&)> g_placementSeam;
std::atomic<bool> g_placementSeamSet{false};

void removalSeam(const QByteArray& name)
{
    if (g_removalSeamSet.load(std::memory_order_relaxed))
        g_removalSeam(name);
}

void placementSeam(const char* step, const QByteArray& name)
{
    if (g_placementSeamSet.load(std::memory_order_relaxed))
        g_placementSeam(step, name);
}

// What the kernel calls the entry open as fd (through /proc), or nothing where it cannot say.
std::optional<QByteArray> kernelPath(int fd)
{
    if (!procFsMounted())
        return std::nullopt;
    char buffer[PATH_MAX + 16];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || n >= ssize_t(sizeof buffer) || buffer[0] != '/')
        return std::nullopt;
    return QByteArray(buffer, n);
}

bool sameTime(const struct statx_timestamp& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && qint64(a.tv_nsec) == qint64(b.tv_nsec);
}

// A name held for an entry about to be renamed onto it, on a volume without RENAME_NOREPLACE: an empty file (or
// folder) made exclusively, so that the name is the job's before anything is renamed onto it. The file's own
// read-only descriptor is kept until the rename's outcome is known (nothing is held open for writing: some such
// volumes act on a file at its last close), a folder's O_PATH one: through it the reservation tells afterwards what
// the rename replaced. FUSE volumes served by high-level libfuse (exFAT, FAT) keep a replaced file that is still
// open under a hidden name of their own until its last close, so that it can still be asked; and they take a file
// for open until the kernel's word of its close has been handled, which on fusefat comes after close() returned:
// a reservation closed before the rename could be kept, hidden, a moment longer, linked as if it had survived.
class Reservation {
public:
    // 0, or errno (EEXIST where the name is taken).
    int make(int dirfd, const QByteArray& name, bool folder)
    {
        m_dirfd = dirfd;
        m_name = name;
        m_folder = folder;
        if (folder) {
            if (::mkdirat(dirfd, name.constData(), 0700) != 0)
                return errno;
            // Its identity, looked up right after it was made; should someone have put another empty folder there in
            // between, that one is taken as the reservation: renaming onto an empty folder loses nothing.
            m_held.reset(::openat(dirfd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!m_held || ::fstat(m_held.get(), &m_made) != 0) {
                const int err = errno;
                m_held.reset();
                (void)::unlinkat(dirfd, name.constData(), AT_REMOVEDIR); // only ever an empty folder
                return err == ENOENT || err == ELOOP || err == ENOTDIR ? EEXIST : err;
            }
            return 0;
        }
        m_held.reset(::openat(dirfd, name.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!m_held)
            return errno;
        if (::fstat(m_held.get(), &m_made) != 0) {
            const int err = errno;
            m_made = {};
            return err;
        }
        return 0;
    }

    // What the name holds now: the reservation as made and empty, nothing, another entry, or it cannot be told.
    enum class State { Ours, Gone, Other, Unknown };
    State state()
    {
        struct stat st;
        if (::fstatat(m_dirfd, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            m_error = errno;
            return m_error == ENOENT ? State::Gone : State::Unknown;
        }
        return ours(st) ? State::Ours : State::Other;
    }
    int error() const { return m_error; }

    // After a rename onto the name: the reservation had left the name before (someone moved it aside and put an
    // entry of theirs there), so what the rename replaced was another entry. The kernel knows where the reservation
    // went: "<folder>/<name> (deleted)" where the rename took it at the name, whatever the volume still keeps of it.
    // Only where the kernel cannot say is the volume asked whether the reservation is still linked somewhere.
    bool leftTheName() const
    {
        if (!m_held)
            return false;
        const std::optional<QByteArray> reservation = kernelPath(m_held.get());
        std::optional<QByteArray> folder = kernelPath(m_dirfd);
        // A folder still there whose name the volume had the kernel let go while it was held reads as deleted too.
        struct stat held;
        if (folder && folder->endsWith(" (deleted)") && ::fstat(m_dirfd, &held) == 0 && held.st_nlink > 0)
            folder->chop(10);
        if (reservation && folder)
            return *reservation != *folder + (folder->endsWith('/') ? "" : "/") + m_name + " (deleted)";
        struct statx now;
        return ::statx(m_held.get(), "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_NLINK, &now) == 0 &&
               (now.stx_mask & STATX_NLINK) && now.stx_nlink > 0;
    }

    // After a rename that took the reservation at the name: whether someone wrote to it meanwhile. Someone still
    // holds it open for writing (what it writes from now on goes nowhere), or, as the volume reports it now (past the
    // kernel's cached attributes), it holds data or its modification time changed. The time counts only where the
    // rename left the renamed entry's time as it was (moving: that entry before): fusefat stamps an entry it renames
    // with the time, and so the reservation it kept hidden. Where neither can be told, nothing is.
    bool written(const struct stat& moving) const
    {
        if (m_folder || !m_held)
            return false;
        if (openForWriting())
            return true;
        struct statx now;
        if (::statx(m_held.get(), "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME, &now) != 0)
            return false;
        if ((now.stx_mask & STATX_SIZE) && now.stx_size != 0)
            return true;
        if (!(now.stx_mask & STATX_MTIME) || sameTime(now.stx_mtime, m_made.st_mtim))
            return false;
        struct statx renamed;
        return ::statx(m_dirfd, m_name.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_INO | STATX_MTIME,
                       &renamed) == 0 &&
               (renamed.stx_mask & STATX_MTIME) && renamed.stx_ino == moving.st_ino &&
               makedev(renamed.stx_dev_major, renamed.stx_dev_minor) == moving.st_dev &&
               sameTime(renamed.stx_mtime, moving.st_mtim);
    }

    // Whether any descriptor of the reservation is open for writing: the kernel grants a read lease only where none
    // is (EAGAIN), and it is given back at once. Should someone open it for writing in between, the lease break is
    // told by SIGURG, which nothing heeds, rather than SIGIO, which would end the process.
    bool openForWriting() const
    {
        if (::fcntl(m_held.get(), F_SETSIG, SIGURG) != 0)
            return false;
        if (::fcntl(m_held.get(), F_SETLEASE, F_RDLCK) != 0)
            return errno == EAGAIN;
        (void)::fcntl(m_held.get(), F_SETLEASE, F_UNLCK);
        return false;
    }

    // Takes the reservation away while it is still the one made and empty. False where it stays at the name.
    bool remove()
    {
        // Not held open while it goes, so that the volume has no hidden copy of it to keep.
        if (!m_folder)
            m_held.reset();
        struct stat st;
        if (::fstatat(m_dirfd, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !ours(st))
            return true; // not the job's any more: whoever put it there keeps it
        placementSeam("removing", m_name);
        if (m_folder) // only ever removes an empty folder, so nobody's entry is lost whatever stands there by now
            return ::unlinkat(m_dirfd, m_name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
        // A file is taken to a fresh name first and looked at there: an entry put at the name since the look above
        // is never unlinked, it goes back (or stays under that fresh name, which a later job names as a leftover).
        const QByteArray hidden = Temporaries::freshName(Temporaries::Kind::Passing);
        if (const int err = renameToFresh(m_dirfd, m_name, m_dirfd, hidden))
            return err == ENOENT;
        if (::fstatat(m_dirfd, hidden.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && ours(st))
            return ::unlinkat(m_dirfd, hidden.constData(), 0) == 0 || errno == ENOENT;
        (void)renameUnlessTaken(m_dirfd, hidden, m_dirfd, m_name);
        return true;
    }

private:
    bool ours(const struct stat& st) const { return sameEntry(st, m_made) && (m_folder || st.st_size == 0); }

    int m_dirfd = -1;
    QByteArray m_name;
    bool m_folder = false;
    struct stat m_made {};
    UniqueFd m_held;
    int m_error = 0;
};

} // namespace

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return FolderId::of(a) == FolderId::of(b) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

Failure Failure::fromErrno(int err)
{
    if (err == 0)
        return {};
    return {err, ErrorCodes::errnoText(err), Cause::Errno, {}, 0, {}, {}};
}

Failure Failure::changed()
{
    return {
        ESTALE, QStringLiteral("The source changed while it was copied; it was kept."), Cause::SourceChanged, {}, 0, {},
        {}};
}

Failure Failure::replaced()
{
    return {ESTALE, QStringLiteral("The source changed during the move."), Cause::SourceReplaced, {}, 0, {}, {}};
}

Failure Failure::unchecked()
{
    return {ESTALE,
            QStringLiteral("The item was replaced or removed meanwhile; nothing was done with it."),
            Cause::Unchecked,
            {},
            0,
            {},
            {}};
}

Failure Failure::privateChanged()
{
    return {EEXIST,
            QStringLiteral("The job's working folder in the source was moved or replaced meanwhile."),
            Cause::PrivateChanged,
            {},
            0,
            {},
            {}};
}

int listNames(int folderFd, QList<QByteArray>* names)
{
    std::vector<Name> read;
    const int err = readNames(folderFd, read);
    names->clear();
    names->reserve(qsizetype(read.size()));
    for (Name& entry : read)
        names->append(std::move(entry.bytes));
    return err;
}

namespace {

// The folders are held in a table of their own, so that a deep tree needs no descriptor per level: those not in use
// are closed when descriptors run short, and re-opened by identity.
int removeEmptyBelow(HeldFolders& held, HeldFolders::Ref parent, const QByteArray& name, int depth)
{
    if (depth > kMaxDepth)
        return ENAMETOOLONG;
    const HeldFolders::Ref folder = held.child(parent, name);
    std::vector<Name> names;
    {
        const HeldFolders::Use use = held.use(folder);
        if (!use)
            return use.error();
        if (const int err = readNames(use.fd(), names))
            return err;
    }
    for (const Name& entry : names)
        if (entry.type == DT_DIR || entry.type == DT_UNKNOWN)
            (void)removeEmptyBelow(held, folder, entry.bytes, depth + 1);
    held.forget(folder);
    const HeldFolders::Use above = held.use(parent);
    if (!above)
        return above.error();
    // rmdir takes nothing that holds an entry, whoever's folder stands at the name by now.
    return ::unlinkat(above.fd(), name.constData(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

} // namespace

int removeEmptyFolders(int dirfd, const QByteArray& name)
{
    HeldFolders held;
    return removeEmptyBelow(held, held.topFromDescriptor(dirfd, {}), name, 0);
}

int statAt(int dirfd, const QByteArray& name, struct stat* st)
{
    return ::fstatat(dirfd, name.constData(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

qint64 birthTime(int dirfd, const QByteArray& name)
{
    struct statx stx;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | (name.isEmpty() ? AT_EMPTY_PATH : 0);
    if (::statx(dirfd, name.constData(), flags, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
        return -1;
    return qint64(stx.stx_btime.tv_sec) * 1000000000 + stx.stx_btime.tv_nsec;
}

namespace {

// What renameat2 with RENAME_NOREPLACE answers where the volume has no such rename (exFAT, FAT).
constexpr int kNoReplaceRefused = -1;

// renameat2 with RENAME_NOREPLACE: 0, errno, or kNoReplaceRefused.
int tryNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to)
{
    if (renameWithFlags(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno == EINVAL || errno == ENOSYS ? kNoReplaceRefused : errno;
}

} // namespace

int renameNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to, NoReplace* told)
{
    NoReplace unused;
    NoReplace& outcome = told ? *told : unused;
    outcome = {};
    if (const int tried = tryNoReplace(fromDir, from, toDir, to); tried != kNoReplaceRefused)
        return tried;
    // A volume without the flag: a second name for anything but a folder, then the first one goes. The link
    // fails where the name is taken, so nothing there is ever replaced.
    struct stat st;
    if (::fstatat(fromDir, from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EINVAL;
    // Where numbers do not last, the second name may have a number of its own (sshfs numbers entries by their path):
    // both names are then told by their kind, length and time, which tells them only where nobody else could have
    // put another entry there (VolumeNumbering::trustIn). Elsewhere no second name is made: the entry is copied.
    const VolumeNumbering::Kind numbering = VolumeNumbering::kindAt(fromDir, st.st_dev);
    const bool byNumber = numbering != VolumeNumbering::Kind::Anew && numbering != VolumeNumbering::Kind::Renumbers;
    if (!byNumber && !(VolumeNumbering::trustIn(fromDir) && VolumeNumbering::trustIn(toDir)))
        return EXDEV;
    if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) != 0)
        return errno;
    placementSeam("linked", to);
    // The first name goes only while both names are the entry looked at; a second name that is not it was put
    // there by someone else and stays.
    // Told by what they look like, both names are asked of the volume itself: a client may keep each name's
    // attributes apart (sshfs by path), and the first name's change would not show at the second.
    const auto look = [byNumber](int dir, const QByteArray& name, struct stat* now) {
        struct statx fresh;
        if (!byNumber)
            (void)::statx(dir, name.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh);
        return ::fstatat(dir, name.constData(), now, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const auto still = [&st, &look](int dir, const QByteArray& name, struct stat* now) {
        return look(dir, name, now) && VolumeNumbering::sameFound(st, *now, dir);
    };
    struct stat first, second;
    const bool firstSame = still(fromDir, from, &first);
    const bool secondSame = still(toDir, to, &second);
    // The second name made here goes again where it still is the entry, or the very file the first name holds (the
    // file changed meanwhile); where it cannot, it is named.
    const auto unmake = [&] {
        struct stat now, firstNow;
        const bool ours = still(toDir, to, &now) || (look(toDir, to, &now) && look(fromDir, from, &firstNow) &&
                                                     VolumeNumbering::sameFound(firstNow, now, toDir));
        if (ours && ::unlinkat(toDir, to.constData(), 0) != 0 && errno != ENOENT)
            outcome.secondNameLeft = true;
    };
    if (!secondSame) {
        // Not the entry looked at: someone else's, which stays, or the entry itself changed meanwhile, whose second
        // name goes again.
        if (firstSame || look(fromDir, from, &first))
            unmake();
        return ESTALE;
    }
    // Where numbers do not last, the entry at its new name is held from here on: only so does its number tell it later.
    // So too where the volume resolves by path (bindfs): what held the first name follows that name, which goes.
    if (!byNumber || VolumeNumbering::resolvesByPath(st.st_dev)) {
        UniqueFd held(::openat(toDir, to.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat now;
        if (held && ::fstat(held.get(), &now) == 0 && VolumeNumbering::sameFound(st, now, toDir)) {
            second = now;
            outcome.held = std::move(held);
        }
    }
    if (!firstSame) {
        // Still an entry at the first name, not told as the one linked (a volume whose kind could not be told gives
        // numbers anew): whether it is another's or this one, neither name goes, and both are named.
        if (look(fromDir, from, &first)) {
            outcome.secondNameLeft = true;
            return ESTALE;
        }
        outcome.placed = second;
        return 0; // the first name has gone meanwhile: the entry has its new name
    }
    placementSeam("unlinking", from);
    if (::unlinkat(fromDir, from.constData(), 0) != 0) {
        const int err = errno;
        unmake();
        return err;
    }
    outcome.placed = second;
    return 0;
}

int renameUnlessTaken(int fromDir, const QByteArray& from, int toDir, const QByteArray& to, Placement* placement)
{
    Placement unused;
    Placement& told = placement ? *placement : unused;
    std::function<void(const QByteArray&)> tiedSeen = std::move(told.tied);
    told = {};
    told.tied = std::move(tiedSeen);
    if (const int tried = tryNoReplace(fromDir, from, toDir, to); tried != kNoReplaceRefused)
        return tried;
    struct stat moving;
    if (::fstatat(fromDir, from.constData(), &moving, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // A temporary of the job's says which name it is for before that name is reserved: a job ended outright from here
    // on leaves an empty entry beside a temporary tied to its name, which no later job takes for the user's own.
    QByteArray entry = from;
    const std::optional<Temporaries::Kind> kind = fromDir == toDir ? Temporaries::kindOf(from) : std::nullopt;
    if (kind && *kind != Temporaries::Kind::Earlier && Temporaries::tieOf(from) != Temporaries::tieFor(to)) {
        // Where it cannot be renamed so (a full FAT volume has no room for the longer name), it goes untied as it
        // would have gone before, rather than not at all.
        const QByteArray tied = Temporaries::tiedName(*kind, to);
        if (renameToFresh(fromDir, from, fromDir, tied) == 0) {
            entry = tied;
            if (told.tied)
                told.tied(tied);
        }
    }
    // Where it does not arrive, it takes its own name back: tied to a name it did not take, it would tell whatever
    // stands there as a reservation. It stays tied to a reservation that could not be taken away, and where its own
    // name cannot be had back.
    const auto untie = [&](int err) {
        if (entry != from && (told.reservationLeft || renameToFresh(fromDir, entry, fromDir, from) != 0))
            told.stillTied = entry;
        return err;
    };
    const bool folder = S_ISDIR(moving.st_mode);
    for (int attempt = 0;; ++attempt) {
        placementSeam("reserve", to);
        Reservation reservation;
        if (const int err = reservation.make(toDir, to, folder))
            return untie(err); // EEXIST: the name is taken
        placementSeam("reserved", to);
        // Renamed onto only while it is still the reservation, empty; anything else there stays.
        switch (reservation.state()) {
        case Reservation::State::Ours:
            break;
        case Reservation::State::Gone:
            if (attempt < 2)
                continue; // taken away again by someone: the name is reserved anew
            return untie(EEXIST);
        case Reservation::State::Other:
            return untie(EEXIST);
        case Reservation::State::Unknown:
            told.reservationLeft = !reservation.remove();
            return untie(reservation.error());
        }
        placementSeam("checked", to);
        if (::renameat(fromDir, entry.constData(), toDir, to.constData()) == 0) {
            told.replacedAnother = reservation.leftTheName();
            told.overwroteWritten = !told.replacedAnother && reservation.written(moving);
            return 0;
        }
        // Also EPERM where a volume renames no folder onto a folder: such a volume (FAT through FUSE) loses what a
        // renamed folder holds, so a folder is not renamed there at all.
        const int err = errno;
        told.reservationLeft = !reservation.remove();
        return untie(err);
    }
}

int renameToFresh(int fromDir, const QByteArray& from, int toDir, const QByteArray& to)
{
    if (const int tried = tryNoReplace(fromDir, from, toDir, to); tried != kNoReplaceRefused)
        return tried;
    struct stat st;
    if (::fstatat(toDir, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::renameat(fromDir, from.constData(), toDir, to.constData()) == 0 ? 0 : errno;
}

int exchange(int dirA, const QByteArray& a, int dirB, const QByteArray& b)
{
    return renameWithFlags(dirA, a.constData(), dirB, b.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int renameWithFlags(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    if (flags != 0 && g_renameFlagsRefused.load(std::memory_order_relaxed)) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(fromDir, from, toDir, to, flags);
}

void setRenameFlagsRefusedForTesting(bool refused)
{
    g_renameFlagsRefused = refused;
}

void setPlacementSeamForTesting(std::function<void(const char* step, const QByteArray& name)> seam)
{
    g_placementSeamSet = false;
    g_placementSeam = std::move(seam);
    g_placementSeamSet = bool(g_placementSeam);
}

int removeTree(int dirfd, const QByteArray& name, const FolderId* expected, const RemoveOptions& options)
{
    struct stat st;
    if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (expected && FolderId::of(st) != *expected)
        return ESTALE;
    const auto removeTop = [&](int flags) {
        return settleRemoval(unlinkEntry(dirfd, name, flags, options.path, options), false, dirfd, name, options.path,
                             options);
    };
    if (!S_ISDIR(st.st_mode))
        return removeTop(0);
    HeldFolders held;
    const HeldFolders::Ref top = held.topFromDescriptor(dirfd, {});
    const HeldFolders::Ref folder = held.child(top, name, FolderId::of(st));
    int first = removeInside(held, folder, options.path, 0, options);
    held.forget(folder);
    if (first == ESTALE)
        return first;                       // not the folder that was looked at: it stays
    if (first == ELOOP || first == ENOTDIR) // turned into a link or a file meanwhile: removed as what it is
        return removeTop(0);
    if (const int err = removeTop(AT_REMOVEDIR); err && !first)
        first = err;
    return first;
}

int forEachBelow(int dirfd, const QByteArray& name, const std::function<bool(const struct stat&)>& visit)
{
    struct stat st;
    if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return 0;
    HeldFolders held;
    const HeldFolders::Ref top = held.topFromDescriptor(dirfd, {});
    return visitInside(held, held.child(top, name, FolderId::of(st)), 0, visit);
}

Failure copy(int srcDir, const QByteArray& name, int dstDir, const QByteArray& newName, const Options& options,
             FolderId* made)
{
    // Only what this copy made is taken back, never what stood there.
    Walker walker(srcDir, dstDir, options);
    Failure failure;
    try {
        failure = walker.copy(name, newName);
    } catch (...) {
        if (const FolderId* top = walker.madeTop())
            removeTree(dstDir, newName, top); // a stopped copy leaves nothing half made
        throw;
    }
    if (failure) {
        // What could not be taken back is still told as made, so that it is never taken for someone else's.
        if (const FolderId* top = walker.madeTop()) {
            const int err = removeTree(dstDir, newName, top);
            if (made && err != 0 && err != ENOENT && err != ESTALE)
                *made = *top;
        }
    } else if (made) {
        const FolderId* top = walker.madeTop();
        *made = top ? *top : FolderId{};
    }
    return failure;
}

Failure move(int srcDir, const QByteArray& name, int dstDir, const QByteArray& newName, const Options& options,
             bool* arrived, FolderId* made, Arrival* arrival)
{
    Walker walker(srcDir, dstDir, options);
    const auto tell = [&] {
        if (made)
            *made = walker.madeTop() ? *walker.madeTop() : FolderId{};
    };
    try {
        const Failure failure = walker.move(name, newName, arrived, arrival);
        tell();
        return failure;
    } catch (...) {
        tell();
        throw;
    }
}

BudgetFd::BudgetFd(int fd) : m_fd(fd)
{
    if (m_fd.valid())
        DescriptorBudget::opened();
}

BudgetFd& BudgetFd::operator=(BudgetFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd.valid())
            DescriptorBudget::closed();
        m_fd = std::move(other.m_fd);
    }
    return *this;
}

BudgetFd::~BudgetFd()
{
    if (m_fd.valid())
        DescriptorBudget::closed();
}

QByteArray pathOf(int fd)
{
    // An entry on a volume that went away reads as deleted; its path is still where it was last.
    QByteArray path = kernelPath(fd).value_or(QByteArray());
    if (path.endsWith(" (deleted)"))
        path.chop(10);
    return path;
}

Failure merge(int srcDir, const QByteArray& name, int dstDir, const QByteArray& newName, bool move,
              const Options& options)
{
    Walker walker(srcDir, dstDir, options);
    return walker.merge(name, newName, move);
}

Failure copyOpenFile(int fd, int dstDir, const QByteArray& newName, const Options& options, FolderId* made)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return Failure::fromErrno(errno);
    if (!S_ISREG(st.st_mode))
        return Failure::fromErrno(EINVAL);
    return writeNewFile(fd, st, dstDir, newName, options, made, options.keepMade);
}

Acls readAcls(int fd, bool folder)
{
    Acls acls;
    for (const char* name : {kAclAccess, kAclDefault}) {
        if (name == kAclDefault && !folder)
            break;
        QByteArray value;
        const int err = readAttribute(fd, name, &value);
        if (err && err != ENODATA) {
            if (!aclsUnsupported(err))
                acls.error = err;
            continue;
        }
        (name == kAclAccess ? acls.access : acls.defaults) = err == 0 ? std::optional(value) : std::nullopt;
    }
    return acls;
}

int writeAcls(int fd, const Acls& acls, bool folder)
{
    if (acls.error)
        return acls.error;
    for (const char* name : {kAclAccess, kAclDefault}) {
        if (name == kAclDefault && !folder)
            break;
        const std::optional<QByteArray>& value = name == kAclAccess ? acls.access : acls.defaults;
        // What the source lacks goes, also an ACL the new entry inherited from the folder it was made in.
        if (value ? ::fsetxattr(fd, name, value->constData(), size_t(value->size()), 0) != 0
                  : ::fremovexattr(fd, name) != 0 && errno != ENODATA) {
            if (!aclsUnsupported(errno))
                return errno;
        }
    }
    return 0;
}

namespace {

// Left to the system: the security label it gives each entry, and the integrity value only the kernel writes. The
// ACLs (system.*) have their own routines.
bool systemsOwn(const QByteArray& name)
{
    return name.startsWith("system.") || name == "security.selinux" || name == "security.evm";
}

} // namespace

Xattrs readXattrs(int fd)
{
    Xattrs xattrs;
    QByteArray list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0) {
            if (size < 0 && !aclsUnsupported(errno))
                xattrs.error = errno;
            return xattrs;
        }
        list.resize(qsizetype(size));
        const ssize_t n = ::flistxattr(fd, list.data(), size_t(list.size()));
        if (n >= 0) {
            list.truncate(n);
            break;
        }
        if (errno != ERANGE) {
            xattrs.error = errno;
            return xattrs;
        }
    }
    for (const QByteArray& name : list.split('\0')) {
        if (name.isEmpty() || systemsOwn(name))
            continue;
        QByteArray value;
        const int err = readAttribute(fd, name.constData(), &value);
        if (err == ENODATA)
            continue; // removed meanwhile
        if (err) {
            xattrs.error = err;
            return xattrs;
        }
        xattrs.values.append({name, value});
    }
    return xattrs;
}

bool holdsXattrs(int fd)
{
    // Through /proc: an O_PATH descriptor answers no xattr call of its own.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray list(1024, Qt::Uninitialized);
    ssize_t n = ::listxattr(self.constData(), list.data(), size_t(list.size()));
    if (n < 0 && errno == ERANGE) {
        const ssize_t needed = ::listxattr(self.constData(), nullptr, 0);
        list.resize(qMax<qsizetype>(qsizetype(needed), 0));
        n = ::listxattr(self.constData(), list.data(), size_t(list.size()));
    }
    if (n <= 0)
        return false;
    list.truncate(n);
    for (const QByteArray& name : list.split('\0'))
        if (!name.isEmpty() && !systemsOwn(name))
            return true;
    return false;
}

int writeXattrs(int fd, const Xattrs& xattrs, bool keepsAny,
                const std::function<int(const QByteArray& attribute, int err)>& refused, QByteArray* attribute)
{
    static const bool root = ::geteuid() == 0;
    for (const auto& [name, value] : xattrs.values) {
        if (::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) == 0)
            continue;
        const int err = errno;
        if (aclsUnsupported(err) && !keepsAny)
            continue; // a volume that keeps none: the job says so once
        if (!root && (err == EPERM || err == EACCES) && !name.startsWith("user."))
            continue; // only a privileged process may set these
        if (const int answer = refused ? refused(name, err) : err) {
            if (attribute)
                *attribute = name;
            return answer;
        }
    }
    return 0;
}

int copyAcls(int from, int to, bool folder)
{
    return writeAcls(to, readAcls(from, folder), folder);
}

int copyData(int in, int out)
{
    struct stat st;
    if (::fstat(in, &st) != 0)
        return errno;
    bool plain = false;
    constexpr loff_t kToTheEnd = LLONG_MAX;
    // Fewer blocks than its length: the file has holes, and only its data is copied, so the copy takes no more
    // room than the source. Any other file is read to its end, however long it has grown meanwhile.
    if (st.st_blocks * 512 >= st.st_size)
        return copyRange(in, out, 0, kToTheEnd, plain);
    loff_t at = 0;
    for (;;) {
        const loff_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole after at
            return copyRange(in, out, at, kToTheEnd, plain);
        }
        loff_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = kToTheEnd;
        if (const int err = copyRange(in, out, data, hole, plain))
            return err;
        if (hole == kToTheEnd)
            return 0;
        at = hole;
    }
    struct stat now;
    if (::fstat(in, &now) != 0)
        return errno;
    return extendTo(out, now.st_size);
}

namespace {

// A file found again before its removal still has the length and time it had when it was copied.
bool unchangedSince(const struct stat& copied, const struct stat& st)
{
    return !S_ISREG(st.st_mode) || (st.st_size == copied.st_size && st.st_mtim.tv_sec == copied.st_mtim.tv_sec &&
                                    st.st_mtim.tv_nsec == copied.st_mtim.tv_nsec);
}

} // namespace

Failure removeCopied(int dirfd, const QByteArray& name, const struct stat& copied, int privateFd, int pinned)
{
    const auto unchanged = [&copied](const struct stat& st) { return unchangedSince(copied, st); };
    struct stat now;
    if (::fstatat(dirfd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Failure() : Failure::fromErrno(errno);
    if (!VolumeNumbering::sameHeldEntry(copied, now, dirfd))
        return Failure::replaced();
    if (!unchanged(now))
        return Failure::changed();
    if (g_removalSeamSet.load(std::memory_order_relaxed))
        g_removalSeam(name);
    // The name may be swapped for another entry right after this look: what it names now is taken into the private
    // folder first, looked at there, and only then unlinked.
    const QByteArray hidden = Temporaries::freshName(Temporaries::Kind::Passing);
    if (const int err = renameToFresh(dirfd, name, privateFd, hidden)) {
        if (err == ENOENT && ::fstatat(dirfd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return {};
        return Failure::fromErrno(err);
    }
    struct stat there {};
    bool ours = ::fstatat(privateFd, hidden.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (ours) {
        // The descriptor holds the very entry copied: its identity now (a volume may give it a new one as it is
        // renamed, an overlay's copy-up), never an inode number freed and given to another entry meanwhile.
        struct stat held;
        if (pinned >= 0 && ::fstat(pinned, &held) == 0)
            ours = VolumeNumbering::sameHeldEntry(held, there, privateFd) &&
                   (there.st_mode & S_IFMT) == (copied.st_mode & S_IFMT);
        else
            ours = VolumeNumbering::sameHeldEntry(copied, there, privateFd);
    }
    // Its time was looked at before the rename, which some volumes (FAT) count as a change of the file.
    const bool sameSize = !S_ISREG(there.st_mode) || there.st_size == copied.st_size;
    Failure failure = !ours ? Failure::replaced() : !sameSize ? Failure::changed() : Failure();
    if (!failure) {
        if (::unlinkat(privateFd, hidden.constData(), 0) == 0)
            return {};
        failure = Failure::fromErrno(errno);
    }
    // Not to be removed: back under its name; where that was taken meanwhile, beside it under a fresh one (where
    // even that fails it stays in the private folder, which then stays too).
    if (renameUnlessTaken(privateFd, hidden, dirfd, name) == 0)
        return failure;
    // An entry that may be the only one of its kind, kept beside the name it had.
    const QByteArray aside = Temporaries::freshName(Temporaries::Kind::Aside);
    if (renameToFresh(privateFd, hidden, dirfd, aside) == 0)
        failure.name = aside;
    return failure;
}

Failure removeCopiedWithoutRoom(int dirfd, const QByteArray& name, const struct stat& copied, int pinned)
{
    const PrivateFolders::Guard guard = PrivateFolders::guardOf(dirfd);
    if (guard == PrivateFolders::Guard::None) {
        Failure full = Failure::fromErrno(ENOSPC);
        full.cause = Failure::Cause::SourceFull;
        return full;
    }
    struct stat now;
    if (::fstatat(dirfd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Failure() : Failure::fromErrno(errno);
    struct stat held {};
    const bool pinnedHeld = pinned >= 0 && ::fstat(pinned, &held) == 0;
    const auto told = [&](const struct stat& st) {
        return (st.st_mode & S_IFMT) == (copied.st_mode & S_IFMT) &&
               (pinnedHeld ? VolumeNumbering::sameHeldEntry(held, st, dirfd)
                           : VolumeNumbering::sameFound(copied, st, dirfd));
    };
    if (!told(now))
        return Failure::replaced();
    if (!unchangedSince(copied, now))
        return Failure::changed();
    if (g_removalSeamSet.load(std::memory_order_relaxed))
        g_removalSeam(name);
    QByteArray at = name;
    if (guard == PrivateFolders::Guard::FreshName) {
        const QByteArray hidden = Temporaries::freshName(Temporaries::Kind::Passing);
        const int err = renameToFresh(dirfd, name, dirfd, hidden);
        struct stat there;
        if (err == 0) {
            // Its time was looked at before the rename, which some volumes (FAT) count as a change of the file.
            if (::fstatat(dirfd, hidden.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !told(there) ||
                (S_ISREG(there.st_mode) && there.st_size != copied.st_size)) {
                Failure failure = Failure::replaced();
                if (renameUnlessTaken(dirfd, hidden, dirfd, name) != 0)
                    failure.name = hidden; // beside its name, where that was taken meanwhile
                return failure;
            }
            at = hidden;
        } else if (err == ENOENT && ::fstatat(dirfd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 &&
                   errno == ENOENT) {
            return {};
        } else if (!VolumeFacts::full(err, dirfd)) {
            return Failure::fromErrno(err);
        }
        // No room for the longer name either: by its name, told above.
    }
    if (::unlinkat(dirfd, at.constData(), 0) != 0) {
        Failure failure = errno == ENOENT ? Failure() : Failure::fromErrno(errno);
        if (failure && at != name && renameUnlessTaken(dirfd, at, dirfd, name) != 0)
            failure.name = at;
        return failure;
    }
    // What the unlink reached: the entry held has one name less, else it was another entry.
    struct stat after;
    if (pinnedHeld && ::fstat(pinned, &after) == 0 && after.st_nlink + 1 != held.st_nlink)
        return Failure::replaced();
    return {};
}

bool changedSince(int fd, const struct stat& before)
{
    struct stat now;
    return ::fstat(fd, &now) != 0 || now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
}

bool procFsMounted()
{
    const int forced = g_procFsOverride.load();
    if (forced >= 0)
        return forced == 1;
    static const bool mounted = [] {
        struct statfs fs;
        return ::statfs("/proc/self/fd", &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
    }();
    return mounted;
}

void setProcFsForTesting(bool mounted)
{
    g_procFsOverride = mounted ? 1 : 0;
}

void resetProcFsForTesting()
{
    g_procFsOverride = -1;
}

void setRemovalSeamForTesting(std::function<void(const QByteArray& name)> seam)
{
    g_removalSeamSet = false;
    g_removalSeam = std::move(seam);
    g_removalSeamSet = bool(g_removalSeam);
}

} // namespace EntryOps
