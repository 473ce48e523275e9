/*
 * Keeps a stack of open folder descriptors for a walk going down. Tops are opened by path or from
 * a descriptor already held, and each deeper level is opened by name from its parent's descriptor.
 * Every open and close is reported to DescriptorBudget, and freeOne closes levels to stay within
 * it. fd() and reopen bring a closed level back through its parents, so enter needs a level
 * already on the stack.
 */
#include "stages/listbuilder/WalkFolders.h"

#include "platform/DescriptorBudget.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int WalkFolders::enterTop(const QByteArray& path, const FileInfo* expected, FileInfo* found)
{
    FileInfo info;
    // The keep index is the slot about to be filled, so no existing level is spared beyond what
    // freeOne always skips.
    return pushTop(openCounted(AT_FDCWD, path, path, expected, &info, m_levels.size()), path, info, found);
}

int WalkFolders::enterTopAt(int dirFd, const QByteArray& path, FileInfo* found)
{
    FileInfo info;
    // Opening "." from dirFd gives this walk its own descriptor, leaving dirFd with its holder.
    return pushTop(openCounted(dirFd, ".", path, nullptr, &info, m_levels.size()), path, info, found);
}

int WalkFolders::pushTop(int fd, const QByteArray& path, const FileInfo& info, FileInfo* found)
{
    // errno still holds the failed open's code. A top's path also serves as its name.
    if (fd < 0)
        return errno;
    m_levels.push_back({fd, path, path, {info.device, info.inode}, true});
    ++m_open;
    if (found)
        *found = info;
    limitOpen(m_levels.size() - 1);
    return 0;
}

int WalkFolders::enter(QByteArrayView name, const QByteArray& path, const FileInfo* expected, FileInfo* found)
{
    int err = 0;
    const int parent = fd(&err);
    if (parent < 0)
        return err;
    FileInfo info;
    // The parent's index is kept, so making room never closes the descriptor this open works from.
    const int fd = openCounted(parent, name, path, expected, &info, m_levels.size() - 1);
    if (fd < 0)
        return errno;
    m_levels.push_back({fd, name.toByteArray(), path, {info.device, info.inode}, false});
    ++m_open;
    if (found)
        *found = info;
    limitOpen(m_levels.size() - 1);
    return 0;
}

void WalkFolders::leave()
{
    if (m_levels.empty())
        return;
    // A level closed earlier by freeOne has fd -1 and was already counted as closed, so it is only
    // popped.
    if (m_levels.back().fd >= 0) {
        ::close(m_levels.back().fd);
        DescriptorBudget::closed();
        --m_open;
    }
    m_levels.pop_back();
}

void WalkFolders::clear()
{
    while (!m_levels.empty())
        leave();
}

int WalkFolders::fd(int* error)
{
    if (m_levels.empty()) {
        if (error)
            *error = EBADF;
        return -1;
    }
    const int err = reopen(m_levels.size() - 1);
    if (err && error)
        *error = err;
    return err ? -1 : m_levels.back().fd;
}

int WalkFolders::reopen(size_t index)
{
    Level& level = m_levels[index];
    if (level.fd >= 0)
        return 0;
    if (level.top || index == 0)
        return ESTALE; // tops are never closed
    // Closed parents are reopened first, up to the nearest open one, so each level opens from its
    // parent's descriptor.
    if (const int err = reopen(index - 1))
        return err;
    FileInfo expected;
    // The recorded device and inode become the expectation, so a folder swapped out since it was
    // entered fails to reopen.
    expected.device = level.id.device;
    expected.inode = level.id.inode;
    const int fd = openCounted(m_levels[index - 1].fd, level.name, level.path, &expected, nullptr, index - 1);
    if (fd < 0)
        return errno;
    m_levels[index].fd = fd;
    ++m_open;
    limitOpen(index);
    return 0;
}

void WalkFolders::limitOpen(size_t keep)
{
    // The folders nearest the top are the last to be needed again; the tops, the folder entered last and the one
    // just opened stay.
    while (DescriptorBudget::over() && freeOne(keep)) {
    }
}

bool WalkFolders::freeOne(size_t keep)
{
    // Scans from index 0, nearest the top. The last level is never in range, so the folder entered
    // last always stays open.
    for (size_t i = 0; i + 1 < m_levels.size(); ++i) {
        Level& level = m_levels[i];
        if (level.top || level.fd < 0 || i == keep)
            continue;
        ::close(level.fd);
        DescriptorBudget::closed();
        level.fd = -1;
        --m_open;
        return true;
    }
    return false;
}

int WalkFolders::openCounted(int dirFd, QByteArrayView name, const QByteArray& path, const FileInfo* expected,
                             FileInfo* info, size_t keep)
{
    // Out of descriptors: folders of this walk are closed (the one opened from kept) until the open succeeds.
    int fd = FolderItem::openFolderForWalk(dirFd, name, path, expected, info);
    // An open is retried only while errno reads as exhaustion and another level can still be
    // closed.
    while (fd < 0 && DescriptorBudget::exhausted(errno) && freeOne(keep))
        fd = FolderItem::openFolderForWalk(dirFd, name, path, expected, info);
    if (fd >= 0)
        DescriptorBudget::opened();
    return fd;
}
