#include "platform/DescriptorBudget.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <mutex>
#include <sys/resource.h>

namespace DescriptorBudget {

namespace {

std::atomic<int> g_held{0};
std::atomic<int> g_folders{-1};
std::atomic<int> g_testFolders{0};
// The soft limit the first raiseLimit() found, written once before g_startKnown.
std::once_flag g_startOnce;
rlim_t g_startSoft = 0;
std::atomic<bool> g_startKnown{false};

// Descriptors this process has open now, the one used to count them not counted.
int openNow()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return 0;
    int count = 0;
    while (const struct dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return std::max(0, count - 1);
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
    m.others = std::max(0, openNow() - g_held.load());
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
