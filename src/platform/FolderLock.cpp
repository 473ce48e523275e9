#include "platform/FolderLock.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace {

std::function<int(int)> g_takeSeam;
std::atomic<bool> g_takeSeamSet{false};

// The job's mark: one byte far past anything a folder's offsets reach, read-locked through the lock's own open file
// (F_OFD_*), so that it goes with the flock when that descriptor closes. Only a lock of exactly this byte counts.
constexpr off_t kMarkAt = off_t(1) << 46;
struct flock markRange(short type)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = kMarkAt;
    range.l_len = 1;
    return range;
}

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
    // Without the mark (a volume with flock but no record locks) the folder is still locked: other jobs read the
    // lock as another program's, and keep away all the same.
    struct flock mark = markRange(F_RDLCK);
    while (::fcntl(fd.get(), F_OFD_SETLK, &mark) != 0 && errno == EINTR) {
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

bool FolderLock::heldByAJob(int folderFd, int* error)
{
    UniqueFd fd(openOwn(folderFd));
    struct flock asked = markRange(F_WRLCK);
    int err = !fd ? errno : 0;
    while (!err && ::fcntl(fd.get(), F_OFD_GETLK, &asked) != 0)
        err = errno == EINTR ? 0 : errno;
    if (error)
        *error = err;
    return !err && asked.l_type == F_RDLCK && asked.l_start == kMarkAt && asked.l_len == 1;
}

void FolderLock::setTakeSeamForTesting(std::function<int(int folderFd)> seam)
{
    g_takeSeamSet = false;
    g_takeSeam = std::move(seam);
    g_takeSeamSet = bool(g_takeSeam);
}
