#include "SignalCancel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <poll.h>
#include <time.h>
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
// The end at once, once a second signal asked for it: its exit status and when it was asked (CLOCK_MONOTONIC).
std::atomic<int> g_endStatus{0};
std::atomic<long long> g_endAskedNs{0};
std::atomic<bool> g_ending{false};
static_assert(std::atomic<long long>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// The timer that holds the end to its limits (SIGALRM); g_timer is set before g_timerMade.
timer_t g_timer;
std::atomic<bool> g_timerMade{false};

// The end records: what is set is never changed in place but swapped in whole (the item's record) or only added to
// (the note's entries); one set aside is freed only while no ending can be reading it (an ending marks itself before
// it takes the records, so a swap that sees no ending frees safely).
struct EndItem {
    QByteArray bytes;
};
std::atomic<EndItem*> g_endItem{nullptr};
std::atomic<int> g_outFd{-1};

// The note's entries never move once added: chunk k holds kFirstChunk << k of them, so that an entry is found without
// a lock and adding one costs the same however many there are.
struct NoteEntry {
    QByteArray bytes;
    std::atomic<bool> shown{false};
};
constexpr qsizetype kFirstChunk = 256;
constexpr int kChunks = 40;
struct EndNote {
    QByteArray head;
    std::unique_ptr<NoteEntry[]> owned[kChunks]; // the setters' side
    std::atomic<NoteEntry*> chunks[kChunks] = {};
    std::atomic<qsizetype> count{0};

    static int chunkOf(qsizetype& index)
    {
        qsizetype size = kFirstChunk;
        int chunk = 0;
        while (index >= size && chunk < kChunks) {
            index -= size;
            size <<= 1;
            ++chunk;
        }
        return chunk;
    }
    const NoteEntry* at(qsizetype index) const
    {
        const int chunk = chunkOf(index);
        const NoteEntry* entries = chunk < kChunks ? chunks[chunk].load(std::memory_order_acquire) : nullptr;
        return entries ? entries + index : nullptr;
    }
};
std::atomic<EndNote*> g_endNote{nullptr};
static_assert(std::atomic<EndItem*>::is_always_lock_free && std::atomic<EndNote*>::is_always_lock_free &&
              std::atomic<qsizetype>::is_always_lock_free);
std::mutex g_setLock; // the setters, one at a time; never the end

// Forgets what was set aside, unless an ending may be reading it: kept until the process ends then.
template <class T> void setAside(T* earlier)
{
    std::unique_ptr<T> owned(earlier);
    if (g_ending.load())
        (void)owned.release();
}

// ---- Only what a signal handler may do from here on: atomics, clock_gettime, poll, write, timer_settime, _exit ----

long long nowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

constexpr long long msNs(int ms)
{
    return ms * 1000000LL;
}

void armLimit(long long atNs)
{
    if (!g_timerMade.load())
        return;
    itimerspec when{};
    when.it_value.tv_sec = time_t(atNs / 1000000000LL);
    when.it_value.tv_nsec = long(atNs % 1000000000LL);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0)
        when.it_value.tv_nsec = 1; // all zero would disarm it
    (void)::timer_settime(g_timer, TIMER_ABSTIME, &when, nullptr);
}

// A stream the end writes to, never waiting past its time: a reader that stopped reading holds it no longer.
struct Out {
    int fd = -1;
    long long untilNs = 0;
    int err = 0; // why it took no more
};

bool put(Out& out, const char* at, qsizetype left)
{
    if (out.fd < 0 && !out.err)
        out.err = EBADF;
    while (left > 0 && !out.err) {
        const long long wait = out.untilNs - nowNs();
        if (wait <= 0) {
            out.err = ETIMEDOUT;
            break;
        }
        pollfd room{out.fd, POLLOUT, 0};
        const int ready = ::poll(&room, 1, int((wait + msNs(1) - 1) / msNs(1)));
        if (ready < 0 && errno != EINTR)
            out.err = errno;
        if (ready <= 0)
            continue; // interrupted, or out of time: the loop tells
        // Where poll finds room, a pipe takes up to PIPE_BUF bytes without waiting.
        const ssize_t n = ::write(out.fd, at, size_t(std::min<qsizetype>(left, PIPE_BUF)));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            out.err = n < 0 ? errno : EIO;
            break;
        }
        at += n;
        left -= n;
    }
    return !out.err;
}

bool put(Out& out, const QByteArray& bytes)
{
    return put(out, bytes.constData(), bytes.size());
}

bool put(Out& out, const char* text)
{
    return put(out, text, qsizetype(std::strlen(text)));
}

// The end records from line from on (0 the item's record, 1 the note); the line at which out took no more, or -1.
int putEndRecords(Out& out, int from)
{
    if (from <= 0) {
        const EndItem* item = g_endItem.load();
        if (item && !put(out, item->bytes))
            return 0;
    }
    const EndNote* note = g_endNote.load();
    if (!note)
        return -1;
    const qsizetype count = note->count.load(std::memory_order_acquire);
    bool first = true;
    for (qsizetype i = 0; i < count; ++i) {
        const NoteEntry* entry = note->at(i);
        if (!entry || !entry->shown.load())
            continue;
        if (!(first ? put(out, note->head) : put(out, ", ", 2)) || !put(out, entry->bytes))
            return 1;
        first = false;
    }
    if (!first && !put(out, "\n", 1))
        return 1;
    return -1;
}

const char* reasonOf(int err)
{
    switch (err) {
    case EPIPE:
        return "it was closed";
    case ETIMEDOUT:
        return "it took nothing more within the limit";
    case ENOSPC:
        return "no space was left on its device";
    case EBADF:
        return "there is none";
    default:
        return "it could not be written";
    }
}

// Ends the process, its end records written to the output as far as it takes them within the limit and the rest to
// standard error. False where another thread is ending it already (the caller waits for that, or returns from its
// handler).
bool endNow(int status)
{
    if (g_ending.exchange(true))
        return false;
    g_hold.store(kEnding);
    long long asked = g_endAskedNs.load();
    if (asked == 0)
        asked = nowNs();
    armLimit(asked + msNs(SignalCancel::kEndLimitMs));
    Out out{g_outFd.load(), asked + msNs(SignalCancel::kOutputLimitMs)};
    if (const int failed = putEndRecords(out, 0); failed >= 0) {
        Out err{STDERR_FILENO, asked + msNs(SignalCancel::kEndLimitMs - 50)};
        (void)(put(err, "quillet-job: the records of the end at once did not all reach the output (") &&
               put(err, reasonOf(out.err)) && put(err, "); from the first it lacks, they are:\n") &&
               putEndRecords(err, failed) < 0);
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
    const int saved = errno;
    int none = 0;
    if (g_first.compare_exchange_strong(none, signal)) {
        wakeWatcher(signal);
        errno = saved;
        return;
    }
    // Asked again: no more waiting for the item in progress, only for the record of one being given its name. Every
    // later signal ends it the same way, with the status of the first that asked.
    long long never = 0;
    g_endAskedNs.compare_exchange_strong(never, nowNs());
    int noStatus = 0;
    g_endStatus.compare_exchange_strong(noStatus, 128 + signal);
    int hold = kFree;
    if (!g_ending.load() && g_hold.compare_exchange_strong(hold, kEnding)) {
        (void)endNow(g_endStatus.load()); // returns where another thread is ending it
    } else if (hold == kHeld && !g_ending.load()) {
        armLimit(g_endAskedNs.load() + msNs(SignalCancel::kHeldEndLimitMs));
    }
    wakeWatcher(signal); // keeps the limits too, where the timer's signal is held back (the thread sanitizer)
    errno = saved;
}

// The end's own limit: whatever the end waits for, the process ends.
[[noreturn]] void hardStop(int status)
{
    Out err{STDERR_FILENO, nowNs() + msNs(20)};
    (void)put(err, "quillet-job: the end at once reached its limit before its records were all written\n");
    ::_exit(status);
}

// SIGALRM: a limit of the end at once has come.
void onLimit(int)
{
    const int status = g_endStatus.load();
    if (!status)
        return;
    const int saved = errno;
    const long long endAt = g_endAskedNs.load() + msNs(SignalCancel::kEndLimitMs);
    if (nowNs() < endAt - msNs(10)) {
        // The held end's: the item being given its name has had its moment.
        if (!endNow(status))
            armLimit(endAt); // an end under way keeps its own limit
        errno = saved;
        return;
    }
    hardStop(status);
}

// One cancel handler at a time on a thread: the second signal sees the first noted. SIGALRM is never held back: the
// end's own limit must reach the thread it is sent to also while that thread is ending (SA_NODEFER: also inside the
// held end's limit).
struct sigaction actionOf(void (*run)(int), int flags)
{
    struct sigaction sa = {};
    sa.sa_handler = run;
    sigemptyset(&sa.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&sa.sa_mask, signal);
    sa.sa_flags = SA_RESTART | flags;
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
    g_endStatus.store(0);
    g_endAskedNs.store(0);
    g_writeFd.store(m_write.get());
    std::promise<pid_t> started;
    std::future<pid_t> watcherId = started.get_future();
    m_watcher = std::thread([this, &started] {
        started.set_value(::gettid());
        watch();
    });
    // The timer of the end's limits, before any signal can ask for the end. It signals the watcher, which waits in a
    // read: a signal for the process may go to a thread that waits where the thread sanitizer holds it back for
    // good (a futex of Qt's own).
    sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = watcherId.get();
    const struct sigaction limit = actionOf(onLimit, SA_NODEFER);
    if (::sigaction(SIGALRM, nullptr, &m_earlierAlarm) == 0 && ::sigaction(SIGALRM, &limit, nullptr) == 0) {
        m_alarmTaken = true;
        m_timerMade = ::timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
        if (m_timerMade) {
            g_timer = m_timer;
            g_timerMade.store(true);
        }
    }
    const struct sigaction cancel = actionOf(handler, 0);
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
    g_timerMade.store(false);
    if (m_timerMade)
        ::timer_delete(m_timer);
    if (m_alarmTaken)
        ::sigaction(SIGALRM, &m_earlierAlarm, nullptr);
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
    const int status = g_endStatus.load();
    if (held && !status)
        return;
    // The process is ending at once: nothing more is given its name. Held here, this thread is where it ends.
    if (held)
        (void)endNow(status);
    for (;;)
        ::pause();
}

void SignalCancel::releaseEnd()
{
    int held = kHeld;
    g_hold.compare_exchange_strong(held, kFree);
    if (const int status = g_endStatus.load()) {
        (void)endNow(status);
        for (;;)
            ::pause(); // another thread is ending it
    }
}

void SignalCancel::setEndOutput(int fd)
{
    g_outFd.store(fd);
}

void SignalCancel::setEndItem(const QByteArray& record)
{
    std::unique_ptr<EndItem> next = record.isEmpty() ? nullptr : std::make_unique<EndItem>(record);
    const std::lock_guard lock(g_setLock);
    setAside(g_endItem.exchange(next.release()));
}

void SignalCancel::setEndNoteHead(const QByteArray& head)
{
    auto next = std::make_unique<EndNote>();
    next->head = head;
    const std::lock_guard lock(g_setLock);
    setAside(g_endNote.exchange(next.release()));
}

qsizetype SignalCancel::addEndNoteEntry(const QByteArray& entry)
{
    const std::lock_guard lock(g_setLock);
    EndNote* note = g_endNote.load();
    if (!note)
        return -1;
    const qsizetype index = note->count.load();
    qsizetype within = index;
    const int chunk = EndNote::chunkOf(within);
    if (chunk >= kChunks)
        return -1;
    if (!note->owned[chunk]) {
        note->owned[chunk] = std::make_unique<NoteEntry[]>(size_t(kFirstChunk << chunk));
        note->chunks[chunk].store(note->owned[chunk].get(), std::memory_order_release);
    }
    NoteEntry& added = note->owned[chunk][size_t(within)];
    added.bytes = entry;
    added.shown.store(true);
    note->count.store(index + 1, std::memory_order_release);
    return index;
}

void SignalCancel::dropEndNoteEntry(qsizetype entry)
{
    const std::lock_guard lock(g_setLock);
    EndNote* note = g_endNote.load();
    if (!note || entry < 0 || entry >= note->count.load())
        return;
    qsizetype within = entry;
    const int chunk = EndNote::chunkOf(within);
    note->owned[chunk][size_t(within)].shown.store(false);
}

void SignalCancel::clearEndRecords()
{
    const std::lock_guard lock(g_setLock);
    setAside(g_endItem.exchange(nullptr));
    setAside(g_endNote.exchange(nullptr));
}

void SignalCancel::watch()
{
    bool told = false;
    for (;;) {
        // A byte only wakes the watcher: what came is what a handler noted, never what was read (a byte that did not
        // come from a handler cancels nothing).
        unsigned char byte = 0;
        const ssize_t n = ::read(m_read.get(), &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return;
        const int first = g_first.load();
        if (!first)
            continue;
        if (const int status = g_endStatus.load()) {
            // The end's limits, kept here as well as by the timer: the held end's, then the end's own.
            const long long asked = g_endAskedNs.load();
            while (g_hold.load() == kHeld && nowNs() < asked + msNs(kHeldEndLimitMs))
                ::usleep(10 * 1000);
            if (!endNow(status)) {
                while (nowNs() < asked + msNs(kEndLimitMs))
                    ::usleep(10 * 1000);
                hardStop(status);
            }
        }
        if (!told) {
            told = true;
            m_onSignal(first);
        }
    }
}
