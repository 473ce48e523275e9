#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ThreadPriority {

namespace {
int readMainNice()
{
    // The main thread's id is the process id, so this reads the main thread's value from whichever thread asks.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    return errno == 0 ? nice : 0;
}

// Read while the program loads, on the main thread, before any thread of its own exists.
[[maybe_unused]] const int g_readAtStartUp = mainNice();
} // namespace

int mainNice()
{
    static const int nice = readMainNice();
    return nice;
}

int niceOf(Role role)
{
    const int below = role == Role::Stage ? 5 : role == Role::Hasher ? 10 : 0;
    return std::min(mainNice() + below, 19);
}

void takeOn(Role role)
{
    const auto tid = id_t(::syscall(SYS_gettid));
    // Only what this thread itself runs: with PRIO_PROCESS, a thread id names that one thread.
    ::setpriority(PRIO_PROCESS, tid, niceOf(role));
    if (role == Role::Hasher) {
        constexpr int kWhoProcess = 1; // IOPRIO_WHO_PROCESS: one thread, by its id
        constexpr int kClassIdle = 3;  // IOPRIO_CLASS_IDLE
        constexpr int kClassShift = 13;
        ::syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift);
    }
    // Names that top -H and /proc show (at most 15 characters).
    const char* name = role == Role::Stage ? "QL stage" : role == Role::Hasher ? "QL hasher" : "QL register";
    ::pthread_setname_np(::pthread_self(), name);
}

} // namespace ThreadPriority
