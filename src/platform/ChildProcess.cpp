#include "platform/ChildProcess.h"

#include "platform/DescriptorBudget.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ChildProcess {
namespace {

std::atomic<bool> g_closeRange{true}; // test seam
// Linux's default ceiling for any process's open-files limit (fs.nr_open).
constexpr rlim_t kMostOpen = 1 << 20;

// Everything the child needs, made before the vfork: the child only reads it.
struct Plan {
    char* const* argv = nullptr;
    char* const* environment = nullptr;
    std::array<int, kMostDescriptors> from{}; // this program's descriptors, each above the child's numbers
    int count = 0;
    bool ownSession = false;
    bool restoreLimit = false;
    rlim_t softLimit = 0;
    int report = -1;    // where the child writes why it could not start (close-on-exec: nothing when it did)
    int keep = 3;       // the child's own descriptors (0 to 2 at least) are below this; the rest become close-on-exec
    int markBelow = -1; // -1: by close_range; else one by one, below this
};

// close_range(CLOSE_RANGE_CLOEXEC) came with Linux 5.11, and a sandbox may refuse it: asked once, over a range no
// descriptor can be in.
bool closeRangeMarks()
{
    static const bool works = ::close_range(~0U, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
    return works && g_closeRange.load(std::memory_order_relaxed);
}

// One above the highest descriptor open now, for a child that marks them one by one: taken before the vfork, as
// reading a directory allocates. Where /proc is not there, the open-files limit.
int descriptorBound()
{
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        int highest = -1;
        while (const struct dirent* e = ::readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(e->d_name, &end, 10);
            if (end != e->d_name && *end == '\0')
                highest = std::max(highest, int(std::min<long>(fd, INT_MAX - 1)));
        }
        ::closedir(dir);
        return highest + 1;
    }
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    return int(std::min<rlim_t>(limit.rlim_cur, kMostOpen));
}

// A descriptor above the child's numbers: one that the child's own would overwrite is duplicated there, and the
// duplicate closed at the end.
class Above {
public:
    Above() = default;
    ~Above()
    {
        if (m_owned >= 0)
            ::close(m_owned);
    }
    Above(const Above&) = delete;
    Above& operator=(const Above&) = delete;
    // The descriptor to use, or -1 with errno.
    int take(int fd, int count)
    {
        if (fd >= count)
            return fd;
        m_owned = ::fcntl(fd, F_DUPFD_CLOEXEC, count);
        return m_owned;
    }

private:
    int m_owned = -1;
};

// The child until its exec: system calls only, on the memory of the thread that made it.
[[noreturn]] __attribute__((noinline)) void runChild(const Plan& plan) noexcept
{
    // Handlers first, while every signal is still blocked: one of this program's run here would run on its memory.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) != 0)
            continue;
        if (sig == SIGPIPE || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN))
            ::sigaction(sig, &byDefault, nullptr);
    }
    int error = 0;
    for (int target = 0; target < plan.count && error == 0; ++target) {
        const int from = plan.from[size_t(target)];
        if (from == kInherited)
            continue;
        if (from == kNullDevice) {
            const int fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
            if (fd < 0)
                error = errno;
            else if (fd != target && (::dup2(fd, target) < 0 || ::close(fd) != 0))
                error = errno;
        } else if (::dup2(from, target) < 0) { // the copy is not close-on-exec
            error = errno;
        }
    }
    // Nothing else reaches the program, also what this one inherited without close-on-exec. Marked, not closed: the
    // report pipe, above the child's own, stays open until the exec.
    if (error == 0) {
        if (plan.markBelow < 0) {
            if (::close_range(unsigned(plan.keep), ~0U, CLOSE_RANGE_CLOEXEC) != 0)
                error = errno;
        } else {
            for (int fd = plan.keep; fd < plan.markBelow; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC); // EBADF where none is open
        }
    }
    if (error == 0 && plan.ownSession && ::setsid() < 0)
        error = errno;
    if (error == 0 && plan.restoreLimit) {
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            error = errno;
        else if (limit.rlim_cur != plan.softLimit &&
                 (limit.rlim_max == RLIM_INFINITY || plan.softLimit <= limit.rlim_max)) {
            limit.rlim_cur = plan.softLimit;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                error = errno;
        }
    }
    if (error == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(plan.argv[0], plan.argv, plan.environment);
        error = errno;
    }
    while (::write(plan.report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Makes the child; in this program, the child's id or -1 with errno.
__attribute__((noinline)) pid_t forkAndRun(const Plan& plan)
{
    const pid_t pid = ::vfork();
    if (pid == 0)
        runChild(plan);
    return pid;
}

} // namespace

int start(const Start& how, pid_t* pid)
{
    const int count = int(how.descriptors.size());
    if (!how.argv || !how.argv[0] || count > kMostDescriptors)
        return EINVAL;
    Plan plan;
    plan.argv = how.argv;
    plan.environment = how.environment;
    plan.count = count;
    plan.keep = std::max(count, 3);
    plan.ownSession = how.ownSession;
    if (const std::optional<rlim_t> soft = DescriptorBudget::startLimit()) {
        plan.restoreLimit = true;
        plan.softLimit = *soft;
    }
    std::array<Above, kMostDescriptors> above;
    for (int i = 0; i < count; ++i) {
        const int from = how.descriptors[size_t(i)];
        plan.from[size_t(i)] = from >= 0 ? above[size_t(i)].take(from, count) : from;
        if (from >= 0 && plan.from[size_t(i)] < 0)
            return errno;
    }
    // Why the child could not start, if it could not; its exec closes the pipe.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    if (report[1] < count) {
        const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, count);
        const int error = errno;
        ::close(report[1]);
        if (moved < 0) {
            ::close(report[0]);
            return error;
        }
        report[1] = moved;
    }
    plan.report = report[1];
    if (!closeRangeMarks())
        plan.markBelow = descriptorBound(); // after every descriptor this start opened

    // No signal reaches the child before it has put this program's handlers aside; this thread takes its own
    // once the child has gone its way.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t child = forkAndRun(plan);
    const int forkError = child < 0 ? errno : 0;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);

    ::close(report[1]);
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (child < 0)
        return forkError;
    if (n != ssize_t(sizeof childError)) {
        *pid = child;
        return 0;
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return childError != 0 ? childError : ECHILD;
}

void reapWhenEnded(pid_t pid)
{
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void setCloseRangeForTesting(bool use)
{
    g_closeRange.store(use, std::memory_order_relaxed);
}

} // namespace ChildProcess
