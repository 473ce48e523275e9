#include "SignalCancel.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
static_assert(std::size(kSignals) == SignalCancel::kSignalCount);

std::atomic<int> g_first{0};
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

// Whether an item is being given its name (held) or the process is ending at once: a thread that would give an item
// its name never starts once the end is decided, and the end waits for one that has started.
enum HoldState : int { kFree, kHeld, kEnding };
std::atomic<int> g_hold{kFree};
std::atomic<int> g_heldEnd{0}; // the exit status of an end asked for while held

// The end records: swapped in whole and never changed in place; one set aside is freed only while no ending can be
// reading it (an ending marks itself before it takes the records, so a swap that sees no ending frees safely).
struct EndRecords {
    int fd = -1;
    QByteArray bytes;
};
std::atomic<EndRecords*> g_endRecords{nullptr};
std::atomic<bool> g_ending{false};
static_assert(std::atomic<EndRecords*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Only what a signal handler may do: atomics and write(2). One thread ends the process; another that comes to end it
// meanwhile waits for that.
[[noreturn]] void endNow(int status)
{
    if (g_ending.exchange(true))
        for (;;)
            ::pause();
    const EndRecords* records = g_endRecords.load();
    const char* at = records ? records->bytes.constData() : nullptr;
    qsizetype left = records && records->fd >= 0 ? records->bytes.size() : 0;
    while (left > 0) {
        const ssize_t n = ::write(records->fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        at += n;
        left -= n;
    }
    ::_exit(status);
}

void wakeWatcher(int signal)
{
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = g_writeFd.load();
    if (fd >= 0)
        (void)!::write(fd, &byte, 1);
}

void handler(int signal)
{
    int none = 0;
    if (!g_first.compare_exchange_strong(none, signal)) {
        // Asked twice: no more waiting for the item in progress, only for the record of one being given its name.
        int free = kFree;
        if (g_hold.compare_exchange_strong(free, kEnding))
            endNow(128 + signal);
        const int saved = errno;
        g_heldEnd.store(128 + signal);
        wakeWatcher(signal);
        errno = saved;
        return;
    }
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = g_writeFd.load();
    if (fd >= 0)
        (void)!::write(fd, &byte, 1);
    errno = saved;
}

struct sigaction cancelAction()
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&sa.sa_mask, signal); // one handler at a time: the second signal sees the first noted
    sa.sa_flags = SA_RESTART;
    return sa;
}

} // namespace

SignalCancel::SignalCancel(std::function<void(int signal)> onSignal) : m_onSignal(std::move(onSignal))
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return; // no watcher: the signals keep their actions
    m_read.reset(fds[0]);
    m_write.reset(fds[1]);
    g_first.store(0);
    g_writeFd.store(m_write.get());
    m_watcher = std::thread([this] { watch(); });
    const struct sigaction cancel = cancelAction();
    for (int i = 0; i < kSignalCount; ++i) {
        // One ignored from the start (nohup) is left alone: the caller meant the job to outlive it.
        if (::sigaction(kSignals[i], nullptr, &m_earlier[i]) != 0 || m_earlier[i].sa_handler == SIG_IGN)
            continue;
        m_taken[i] = ::sigaction(kSignals[i], &cancel, nullptr) == 0;
    }
}

SignalCancel::~SignalCancel()
{
    if (!m_watcher.joinable())
        return;
    for (int i = 0; i < kSignalCount; ++i)
        if (m_taken[i])
            ::sigaction(kSignals[i], &m_earlier[i], nullptr);
    g_writeFd.store(-1);
    m_write.reset(); // the watcher reads the end of the pipe and returns
    m_watcher.join();
}

int SignalCancel::received()
{
    return g_first.load();
}

void SignalCancel::holdEnd()
{
    int free = kFree;
    const bool held = g_hold.compare_exchange_strong(free, kHeld) || free == kHeld;
    if (held && !g_heldEnd.load())
        return;
    // The process is ending at once: nothing more is given its name.
    if (held)
        g_hold.store(kFree);
    for (;;)
        ::pause();
}

void SignalCancel::releaseEnd()
{
    int held = kHeld;
    g_hold.compare_exchange_strong(held, kFree);
    if (const int status = g_heldEnd.load())
        endNow(status);
}

void SignalCancel::setEndRecords(int fd, const QByteArray& records)
{
    std::unique_ptr<EndRecords> next = records.isEmpty() ? nullptr : std::make_unique<EndRecords>(fd, records);
    std::unique_ptr<EndRecords> earlier(g_endRecords.exchange(next.release()));
    if (g_ending.load())
        (void)earlier.release(); // an ending may be writing it: kept until the process ends
}

void SignalCancel::watch()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(m_read.get(), &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return;
        if (const int status = g_heldEnd.load()) {
            // An end held for a record: given a moment, never more.
            for (int waited = 0; g_hold.load() == kHeld && waited < kHeldEndLimitMs; waited += 10)
                ::usleep(10 * 1000);
            endNow(status);
        }
        m_onSignal(byte);
    }
}
