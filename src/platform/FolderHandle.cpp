#include "platform/FolderHandle.h"

#include "platform/PathBytes.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder that may be entered but not listed is still held: a path descriptor serves every *at() call in it.
int openFolder(int dirfd, const char* name, int flags)
{
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dirfd, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
    return fd;
}

std::shared_ptr<FolderHandle> opened(int fd, int* error)
{
    if (fd < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    auto handle = FolderHandle::adopt(fd);
    if (!handle && error)
        *error = ENOTDIR;
    return handle;
}

} // namespace

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::shared_ptr<FolderHandle> FolderHandle::adopt(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<FolderHandle>(new FolderHandle(fd, FolderId::of(st)));
}

std::shared_ptr<FolderHandle> FolderHandle::openPath(const QByteArray& path, int* error)
{
    if (!path.startsWith('/')) {
        if (error)
            *error = EINVAL;
        return nullptr;
    }
    return opened(openFolder(AT_FDCWD, path.constData(), 0), error);
}

std::shared_ptr<FolderHandle> FolderHandle::openAt(int dirfd, const QByteArray& name, int* error)
{
    return opened(openFolder(dirfd, name.constData(), O_NOFOLLOW), error);
}

QByteArray FolderHandle::currentPath() const
{
    char buffer[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || n >= ssize_t(sizeof buffer) || buffer[0] != '/')
        return {};
    const QByteArray path(buffer, n);
    // A folder removed meanwhile has no path; "/x (deleted)" is no place to go.
    return path.endsWith(" (deleted)") ? QByteArray() : path;
}

bool FolderHandle::holdsAs(const QByteArray& name, const FolderId& id) const
{
    struct stat st;
    return ::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           FolderId::of(st) == id;
}

HeldLocation HeldLocation::resolve(const QByteArray& path)
{
    HeldLocation out;
    if (path.isEmpty()) {
        out.error = EINVAL;
        return out;
    }
    int err = 0;
    out.held = FolderHandle::openPath(path, &err);
    if (out.held) {
        // Where the links led: the folder's own parent and name, so that the name can be looked at again.
        QByteArray real = out.held->currentPath();
        if (real.isEmpty())
            real = PathBytes::real(path);
        if (real == "/") {
            out.parent = out.held;
            out.name = ".";
            return out;
        }
        out.name = PathBytes::name(real);
        out.parent = FolderHandle::openPath(PathBytes::parent(real), &err);
        if (out.parent && out.parent->holdsAs(out.name, out.held->id()))
            return out;
        // Moved while it was being resolved: nothing is held rather than something else.
        out.parent.reset();
        out.held.reset();
        out.error = ESTALE;
        return out;
    }
    // Nothing there (or nothing that is a folder): the name stays to be made in its parent, which is held now.
    out.error = err;
    out.name = PathBytes::name(path);
    const QByteArray parentPath = PathBytes::parent(path);
    if (!parentPath.isEmpty())
        out.parent = FolderHandle::openPath(parentPath);
    return out;
}
