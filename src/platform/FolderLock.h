#pragma once
#include "platform/UniqueFd.h"

// An exclusive lock (flock) on a folder, held through a descriptor of its own for as long as the object lives, so
// that closing or re-opening other descriptors of the folder never lets it go. Other jobs ask for it to tell a
// folder that a running job still uses from one an earlier job left. Locks are taken without waiting.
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
    // Asked by taking it and letting it go at once; false where it cannot be asked.
    static bool heldElsewhere(int folderFd);

private:
    UniqueFd m_fd;
};
