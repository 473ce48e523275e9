#include "platform/EntryOps.h"

#include "platform/ErrorCodes.h"

#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace EntryOps {

namespace {

// Beyond this depth a tree cannot have been made through paths; the walk stops instead of exhausting the stack.
constexpr int kMaxDepth = 4096;
constexpr int kOpenFolders = 48;

bool keepOwner()
{
    static const bool root = ::geteuid() == 0;
    return root;
}

struct Name {
    QByteArray bytes;
    unsigned char type = DT_UNKNOWN;
};

// The names in an open folder, read through a descriptor of its own so the held one keeps its place.
int readNames(int folderFd, std::vector<Name>& out)
{
    out.clear();
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return err;
    }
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

// The names in a held folder; the folder is let go again before its entries are visited.
int readHeldNames(HeldFolders& held, HeldFolders::Ref folder, std::vector<Name>& out)
{
    HeldFolders::Use in = held.use(folder);
    if (!in)
        return in.error();
    return readNames(in.fd(), out);
}

// Copies every byte of in (from its start) to out.
int copyData(int in, int out)
{
    loff_t inOffset = 0;
    bool plain = false;
    for (;;) {
        if (!plain) {
            const ssize_t n = ::copy_file_range(in, &inOffset, out, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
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
        const ssize_t n = ::pread(in, buffer.data(), size_t(buffer.size()), inOffset);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return errno;
        }
        inOffset += n;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.constData() + written, size_t(n - written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            written += w;
        }
    }
}

// Owner (as root), mode and times of st onto the open entry fd; chown first, as it clears set-id bits.
int applyAttributes(int fd, const struct stat& st)
{
    if (keepOwner() && ::fchown(fd, st.st_uid, st.st_gid) != 0)
        return errno;
    if (::fchmod(fd, st.st_mode & 07777) != 0)
        return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(fd, times) != 0)
        return errno;
    return 0;
}

int writeNewFile(int in, const struct stat& st, int dstDir, const QByteArray& newName)
{
    const int out = ::openat(dstDir, newName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return errno;
    int err = copyData(in, out);
    if (!err)
        err = applyAttributes(out, st);
    if (::close(out) != 0 && !err && errno != EINTR)
        err = errno;
    if (err)
        ::unlinkat(dstDir, newName.constData(), 0); // made above with O_EXCL: ours
    return err;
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

// The attributes of an entry that has no descriptor of its own (a link, a special file), never through a link.
void applyAttributesAt(int dirfd, const QByteArray& name, const struct stat& st)
{
    if (keepOwner())
        (void)::fchownat(dirfd, name.constData(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    if (!S_ISLNK(st.st_mode))
        (void)::fchmodat(dirfd, name.constData(), st.st_mode & 07777, AT_SYMLINK_NOFOLLOW);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(dirfd, name.constData(), times, AT_SYMLINK_NOFOLLOW);
}

int removeInside(HeldFolders& held, HeldFolders::Ref folder, int depth, const std::function<void()>& checkpoint)
{
    if (depth > kMaxDepth)
        return ENAMETOOLONG;
    std::vector<Name> names;
    if (const int err = readHeldNames(held, folder, names))
        return err;
    int first = 0;
    for (const Name& entry : names) {
        if (checkpoint)
            checkpoint();
        HeldFolders::Use in = held.use(folder);
        if (!in)
            return first ? first : in.error();
        if (entry.type != DT_DIR) {
            if (::unlinkat(in.fd(), entry.bytes.constData(), 0) == 0 || errno == ENOENT)
                continue;
            if (errno != EISDIR) {
                first = first ? first : errno;
                continue;
            }
        }
        in = {};
        // A folder: entered from this one's descriptor, never through a link (it would fail ELOOP or ENOTDIR
        // and be removed as what it is below).
        const HeldFolders::Ref child = held.child(folder, entry.bytes);
        int err = removeInside(held, child, depth + 1, checkpoint);
        held.forget(child);
        in = held.use(folder);
        if (!in)
            return first ? first : in.error();
        if (err == ELOOP || err == ENOTDIR) {
            err = ::unlinkat(in.fd(), entry.bytes.constData(), 0) == 0 ? 0 : errno;
        } else if (::unlinkat(in.fd(), entry.bytes.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT && !err) {
            err = errno;
        }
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

// One copy or move below a pair of held folder tables.
class Walker {
public:
    Walker(int srcDir, int dstDir, const Options& options) : m_options(options)
    {
        m_srcTop = m_src.topFromDescriptor(srcDir, options.sourcePathForTexts);
        m_dstTop = m_dst.topFromDescriptor(dstDir, {});
    }

    Failure copy(const QByteArray& name, const QByteArray& newName)
    {
        return copyEntry(m_srcTop, name, m_dstTop, newName, 0);
    }
    Failure move(const QByteArray& name, const QByteArray& newName, bool* arrived)
    {
        return moveEntry(m_srcTop, name, m_dstTop, newName, 0, arrived);
    }
    // The folder a copy made at the new name, when it made one.
    const FolderId* madeTop() const { return m_madeTop.isNull() ? nullptr : &m_madeTop; }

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

    // The entry to copy or move, looked at through its held folder (kept open in in).
    Failure look(const char* operation, HeldFolders::Ref from, const QByteArray& name, int depth, HeldFolders::Use& in,
                 struct stat& st)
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
        return {};
    }

    Failure copyEntry(HeldFolders::Ref from, const QByteArray& name, HeldFolders::Ref to, const QByteArray& newName,
                      int depth)
    {
        HeldFolders::Use in;
        struct stat st;
        if (Failure failure = look("copy", from, name, depth, in, st))
            return failure;
        if (S_ISREG(st.st_mode)) {
            // O_NONBLOCK: should the entry have turned into a FIFO since its lstat, opening must not hang.
            const int file = ::openat(in.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (file < 0)
                return Failure::fromErrno(errno);
            struct stat opened;
            if (::fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode)) {
                ::close(file);
                return Failure::fromErrno(EINVAL);
            }
            HeldFolders::Use out = m_dst.use(to);
            const int err = out ? writeNewFile(file, opened, out.fd(), newName) : out.error();
            ::close(file);
            return Failure::fromErrno(err);
        }
        if (S_ISLNK(st.st_mode)) {
            int err = 0;
            const QByteArray target = readLinkAt(in.fd(), name, st.st_size, &err);
            if (err)
                return Failure::fromErrno(err);
            HeldFolders::Use out = m_dst.use(to);
            if (!out)
                return Failure::fromErrno(out.error());
            if (::symlinkat(target.constData(), out.fd(), newName.constData()) != 0)
                return Failure::fromErrno(errno);
            applyAttributesAt(out.fd(), newName, st);
            return {};
        }
        if (!S_ISDIR(st.st_mode)) {
            if (m_options.specials == Specials::Refuse)
                return {EOPNOTSUPP,
                        QStringLiteral("It is a special file (a pipe, socket or device) and is not copied.")};
            HeldFolders::Use out = m_dst.use(to);
            if (!out)
                return Failure::fromErrno(out.error());
            if (::mknodat(out.fd(), newName.constData(), (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0)
                return Failure::fromErrno(errno);
            applyAttributesAt(out.fd(), newName, st);
            return {};
        }

        const HeldFolders::Ref source = m_src.child(from, name, FolderId::of(st));
        in = {};
        int err = 0;
        const HeldFolders::Ref made = m_dst.make(to, newName, &err);
        if (made == HeldFolders::kNone)
            return Failure::fromErrno(err);
        if (depth == 0)
            m_madeTop = m_dst.id(made);
        std::vector<Name> names;
        if (const int readError = readHeldNames(m_src, source, names))
            return Failure::fromErrno(readError);
        for (const Name& entry : names) {
            checkpoint();
            if (Failure failure = copyEntry(source, entry.bytes, made, entry.bytes, depth + 1))
                return failure;
        }
        HeldFolders::Use out = m_dst.use(made);
        if (!out)
            return Failure::fromErrno(out.error());
        return Failure::fromErrno(applyAttributes(out.fd(), st));
    }

    Failure moveEntry(HeldFolders::Ref from, const QByteArray& name, HeldFolders::Ref to, const QByteArray& newName,
                      int depth, bool* arrived)
    {
        if (arrived)
            *arrived = false;
        HeldFolders::Use in;
        struct stat st;
        if (Failure failure = look("move", from, name, depth, in, st))
            return failure;
        if (!S_ISDIR(st.st_mode)) {
            HeldFolders::Use out = m_dst.use(to);
            if (!out)
                return Failure::fromErrno(out.error());
            const int err = renameNoReplace(in.fd(), name, out.fd(), newName);
            if (err == 0) {
                if (arrived)
                    *arrived = true;
                return {};
            }
            if (err != EXDEV)
                return Failure::fromErrno(err);
            // Another volume: the source goes only once its copy is whole.
            in = {};
            out = {};
            if (Failure failure = copyEntry(from, name, to, newName, depth))
                return failure;
            in = m_src.use(from);
            out = m_dst.use(to);
            if (!in || !out || ::unlinkat(in.fd(), name.constData(), 0) != 0) {
                const int unlinkError = !in ? in.error() : !out ? out.error() : errno;
                if (out)
                    ::unlinkat(out.fd(), newName.constData(), 0); // the source is still whole: take back our copy
                return Failure::fromErrno(unlinkError);
            }
            if (arrived)
                *arrived = true;
            return {};
        }

        const HeldFolders::Ref source = m_src.child(from, name, FolderId::of(st));
        in = {};
        int err = 0;
        const HeldFolders::Ref made = m_dst.make(to, newName, &err);
        if (made == HeldFolders::kNone)
            return Failure::fromErrno(err);
        std::vector<Name> names;
        Failure first;
        if (const int readError = readHeldNames(m_src, source, names))
            first = Failure::fromErrno(readError);
        bool anyArrived = false;
        for (const Name& entry : names) {
            checkpoint();
            bool entryArrived = false;
            Failure failure = moveEntry(source, entry.bytes, made, entry.bytes, depth + 1, &entryArrived);
            anyArrived = anyArrived || entryArrived;
            if (failure && !first)
                first = failure;
        }
        HeldFolders::Use out = m_dst.use(made);
        if (first && !anyArrived) {
            // Nothing arrived: the new folder goes, the source stays as it was.
            m_dst.forget(made);
            if (HeldFolders::Use parent = m_dst.use(to))
                ::unlinkat(parent.fd(), newName.constData(), AT_REMOVEDIR);
            return first;
        }
        if (arrived)
            *arrived = true;
        if (out) {
            if (const int attrError = applyAttributes(out.fd(), st); attrError && !first)
                first = Failure::fromErrno(attrError);
        }
        if (!first) {
            // Emptied: it leaves the source (rmdir never takes anything that is still in it).
            if (HeldFolders::Use parent = m_src.use(from))
                ::unlinkat(parent.fd(), name.constData(), AT_REMOVEDIR);
        }
        return first;
    }

    const Options& m_options;
    HeldFolders m_src{kOpenFolders};
    HeldFolders m_dst{kOpenFolders};
    HeldFolders::Ref m_srcTop = HeldFolders::kNone;
    HeldFolders::Ref m_dstTop = HeldFolders::kNone;
    FolderId m_madeTop;
};

std::atomic<int> g_procFsOverride{-1};

} // namespace

Failure Failure::fromErrno(int err)
{
    if (err == 0)
        return {};
    return {err, ErrorCodes::errnoText(err)};
}

QByteArray temporaryName()
{
    const quint64 a = QRandomGenerator::system()->generate64();
    return ".quillet-" + QByteArray::number(a, 16).rightJustified(16, '0');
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

int statAt(int dirfd, const QByteArray& name, struct stat* st)
{
    return ::fstatat(dirfd, name.constData(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int renameNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to)
{
    if (::renameat2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A volume without the flag: a second name for anything but a folder, then the first one goes. The link
    // fails where the name is taken, so nothing there is ever replaced.
    struct stat st;
    if (::fstatat(fromDir, from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EINVAL;
    if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) != 0)
        return errno;
    if (::unlinkat(fromDir, from.constData(), 0) != 0) {
        const int err = errno;
        ::unlinkat(toDir, to.constData(), 0);
        return err;
    }
    return 0;
}

int exchange(int dirA, const QByteArray& a, int dirB, const QByteArray& b)
{
    return ::renameat2(dirA, a.constData(), dirB, b.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int removeTree(int dirfd, const QByteArray& name, const FolderId* expected, const std::function<void()>& checkpoint)
{
    struct stat st;
    if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (expected && FolderId::of(st) != *expected)
        return ESTALE;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirfd, name.constData(), 0) == 0 ? 0 : errno;
    HeldFolders held(kOpenFolders);
    const HeldFolders::Ref top = held.topFromDescriptor(dirfd, {});
    const HeldFolders::Ref folder = held.child(top, name, FolderId::of(st));
    int first = removeInside(held, folder, 0, checkpoint);
    held.forget(folder);
    if (first == ESTALE)
        return first;                       // not the folder that was looked at: it stays
    if (first == ELOOP || first == ENOTDIR) // turned into a link or a file meanwhile: removed as what it is
        return ::unlinkat(dirfd, name.constData(), 0) == 0 ? 0 : errno;
    if (::unlinkat(dirfd, name.constData(), AT_REMOVEDIR) != 0 && !first)
        first = errno;
    return first;
}

int forEachBelow(int dirfd, const QByteArray& name, const std::function<bool(const struct stat&)>& visit)
{
    struct stat st;
    if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return 0;
    HeldFolders held(kOpenFolders);
    const HeldFolders::Ref top = held.topFromDescriptor(dirfd, {});
    return visitInside(held, held.child(top, name, FolderId::of(st)), 0, visit);
}

Failure copy(int srcDir, const QByteArray& name, int dstDir, const QByteArray& newName, const Options& options)
{
    // Only a folder this copy made is taken back (a file it made takes itself back), never what stood there.
    Walker walker(srcDir, dstDir, options);
    Failure failure;
    try {
        failure = walker.copy(name, newName);
    } catch (...) {
        if (const FolderId* made = walker.madeTop())
            removeTree(dstDir, newName, made); // a stopped copy leaves nothing half made
        throw;
    }
    if (failure) {
        if (const FolderId* made = walker.madeTop())
            removeTree(dstDir, newName, made);
    }
    return failure;
}

Failure move(int srcDir, const QByteArray& name, int dstDir, const QByteArray& newName, const Options& options,
             bool* arrived)
{
    Walker walker(srcDir, dstDir, options);
    return walker.move(name, newName, arrived);
}

Failure copyOpenFile(int fd, int dstDir, const QByteArray& newName)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return Failure::fromErrno(errno);
    if (!S_ISREG(st.st_mode))
        return Failure::fromErrno(EINVAL);
    return Failure::fromErrno(writeNewFile(fd, st, dstDir, newName));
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

} // namespace EntryOps
