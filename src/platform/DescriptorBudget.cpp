#include "platform/DescriptorBudget.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

namespace DescriptorBudget {

namespace {

std::atomic<int> g_held{0};
std::atomic<int> g_folders{-1};
std::atomic<int> g_testFolders{0};
// The soft limit the first raiseLimit() found, written once before g_startKnown.
std::once_flag g_startOnce;
rlim_t g_startSoft = 0;
std::atomic<bool> g_startKnown{false};

struct OpenNow {
    int all = 0;     // every descriptor open, the one used to count them not counted
    int wakeUps = 0; // of those, the wake-up descriptors (eventfd) of event loops
};

OpenNow openNow()
{
    OpenNow now;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return now;
    static constexpr char kWakeUp[] = "anon_inode:[eventfd]";
    while (const struct dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        ++now.all;
        char target[sizeof kWakeUp];
        const ssize_t n = ::readlinkat(::dirfd(dir), e->d_name, target, sizeof target);
        if (n == ssize_t(sizeof kWakeUp - 1) && std::memcmp(target, kWakeUp, sizeof kWakeUp - 1) == 0)
            ++now.wakeUps;
    }
    ::closedir(dir);
    now.all = std::max(0, now.all - 1);
    return now;
}

// The threads of Qt's thread pools (QThreadPool names each so). Each keeps its event loop's wake-up descriptor until
// it has been idle for the pool's expiry time (30 s): Qt starts them for its own work (the window's image scaling, up
// to one a core) and lets them go by itself.
int pooledThreads()
{
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return 0;
    static constexpr char kPooled[] = "Thread (pooled)\n";
    int count = 0;
    while (const struct dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        char path[sizeof e->d_name + sizeof "/comm"];
        std::snprintf(path, sizeof path, "%s/comm", e->d_name);
        const int fd = ::openat(::dirfd(dir), path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue; // the thread has ended
        char name[sizeof kPooled];
        const ssize_t n = ::read(fd, name, sizeof name);
        ::close(fd);
        if (n == ssize_t(sizeof kPooled - 1) && std::memcmp(name, kPooled, sizeof kPooled - 1) == 0)
            ++count;
    }
    ::closedir(dir);
    return count;
}

} // namespace

int raiseLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return errno;
    std::call_once(g_startOnce, [&limit] {
        g_startSoft = limit.rlim_cur;
        g_startKnown.store(true, std::memory_order_release);
    });
    if (limit.rlim_cur == RLIM_INFINITY || (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur >= limit.rlim_max))
        return 0;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : errno;
}

std::optional<rlim_t> startLimit()
{
    if (!g_startKnown.load(std::memory_order_acquire))
        return std::nullopt;
    return g_startSoft;
}

Measure measure()
{
    Measure m;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX / 2)
        m.limit = INT_MAX / 2;
    else
        m.limit = int(limit.rlim_cur);
    // What Qt's pooled threads hold comes and goes by itself, within the room kept free; counted, it would refuse a
    // job for up to 30 s after the window last scaled an image, and let the same job run later.
    const OpenNow now = openNow();
    m.others = std::max(0, now.all - g_held.load() - std::min(now.wakeUps, pooledThreads()));
    m.folders = std::clamp(m.limit - m.others - kKeptFree, 0, kMostFolders);
    if (const int fixed = g_testFolders.load(); fixed > 0)
        m.folders = fixed;
    g_folders.store(m.folders);
    return m;
}

int folders()
{
    const int known = g_folders.load();
    return known >= 0 ? known : measure().folders;
}

void setFoldersForTesting(int folders)
{
    g_testFolders.store(std::max(0, folders));
    g_folders.store(folders > 0 ? folders : -1);
}

void opened()
{
    g_held.fetch_add(1);
}

void closed()
{
    g_held.fetch_sub(1);
}

int held()
{
    return g_held.load();
}

bool over()
{
    return g_held.load() > folders();
}

bool tableOver(int open)
{
    if (open <= kTableFloor)
        return false;
    const int budget = folders();
    return open > budget / 2 || g_held.load() > budget;
}

} // namespace DescriptorBudget
