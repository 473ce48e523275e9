#pragma once
#include "platform/UniqueFd.h"

#include <functional>

// An exclusive lock (flock) on a folder, held through a descriptor of its own for as long as the object lives, so
// that closing or re-opening other descriptors of the folder never lets it go. Other jobs ask for it to tell a
// folder that a running job still uses from one an earlier job left. Locks are taken without waiting. A job's lock
// bears a mark beside the flock (a record lock of one byte that no other program locks alone), so that another job
// tells a job's lock from one another program took on the folder with flock.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(FolderLock&&) noexcept = default;
    FolderLock& operator=(FolderLock&&) noexcept = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Locks the folder open as folderFd (an O_PATH descriptor will do). 0; EWOULDBLOCK where another holds it; else
    // the errno of why it could not be asked.
    int take(int folderFd);
    bool held() const { return m_fd.valid(); }
    void release() { m_fd.reset(); }
    // The descriptor the lock is held through (a folder's own, opened for reading), or -1.
    int fd() const { return m_fd.get(); }

    // Whether another process (or another lock of this one) holds the lock on the folder open as folderFd right now.
    // Asked by taking it and letting it go at once. Where it cannot be asked (no descriptor left, a volume that locks
    // nothing) nothing says it is free: true, and *error (when given) gets why; 0 there otherwise.
    static bool heldElsewhere(int folderFd, int* error = nullptr);
    // Whether a lock that another holds on the folder open as folderFd is a job's: it bears the mark. Where that
    // cannot be asked (no descriptor left, a volume without record locks), false, and *error (when given) gets why;
    // 0 there otherwise. A job of a build that set no mark reads as another program.
    static bool heldByAJob(int folderFd, int* error = nullptr);

    // Test seam: asked by take() with the folder's descriptor before it locks; a non-zero answer is taken as the
    // errno of a lock that could not be asked (EMFILE, ENOLCK). nullptr removes it.
    static void setTakeSeamForTesting(std::function<int(int folderFd)> seam);

private:
    UniqueFd m_fd;
};
