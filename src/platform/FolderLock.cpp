#include "platform/FolderLock.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace {

std::function<int(int)> g_takeSeam;
std::atomic<bool> g_takeSeamSet{false};

// A descriptor of its own: a lock belongs to the open file, which must be no other holder's.
int openOwn(int folderFd)
{
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES)
        return fd;
    // A folder that may not be listed: an O_PATH descriptor cannot lock, so through /proc.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(folderFd);
    return ::open(self.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

int FolderLock::take(int folderFd)
{
    m_fd.reset();
    if (g_takeSeamSet.load(std::memory_order_relaxed))
        if (const int err = g_takeSeam(folderFd))
            return err;
    UniqueFd fd(openOwn(folderFd));
    if (!fd)
        return errno;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno == EAGAIN ? EWOULDBLOCK : errno;
    }
    m_fd = std::move(fd);
    return 0;
}

bool FolderLock::heldElsewhere(int folderFd, int* error)
{
    FolderLock probe;
    const int err = probe.take(folderFd);
    if (error)
        *error = err == EWOULDBLOCK ? 0 : err;
    return err != 0;
}

void FolderLock::setTakeSeamForTesting(std::function<int(int folderFd)> seam)
{
    g_takeSeamSet = false;
    g_takeSeam = std::move(seam);
    g_takeSeamSet = bool(g_takeSeam);
}
