#include "platform/ChildProcess.h"

#include "platform/DescriptorBudget.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ChildProcess {
namespace {

// Everything the child needs, made before the vfork: the child only reads it.
struct Plan {
    char* const* argv = nullptr;
    char* const* environment = nullptr;
    std::array<int, kMostDescriptors> from{}; // this program's descriptors, each above the child's numbers
    int count = 0;
    bool ownSession = false;
    bool restoreLimit = false;
    rlim_t softLimit = 0;
    int report = -1; // where the child writes why it could not start (close-on-exec: nothing when it did)
};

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

} // namespace ChildProcess
