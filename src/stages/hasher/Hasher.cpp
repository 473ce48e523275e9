#include "stages/hasher/Hasher.h"

#include "job/Globals_Files.h"
#include "job/NRVGlobals_Files.h"
#include "job/QueuedCall.h"
#include "platform/EntryOps.h"
#include "platform/Text.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local quint64 t_currentRun = 0;

// Thrown at a yield point of a stopped run; caught at the worker's edge.
struct RunStopped {};

// Closes the file however the run ends.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens a regular file for reading; -1 for anything else (a link, folder, FIFO, socket or device, or an error: all
// mean "cannot read"). The entry is first taken with O_PATH, which opens nothing and never follows a link, and
// looked at with fstat; only a regular file is then opened for reading, through that descriptor, so what is read
// is the file that was looked at, whatever takes its name meanwhile. size: the file's length when opened.
int openRegularFile(const QByteArray& path, qint64& size)
{
    // Reopening a descriptor needs /proc, as every copy does.
    if (!EntryOps::procFsMounted())
        return -1;
    const int held = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0)
        return -1;
    struct stat looked {};
    int fd = -1;
    if (::fstat(held, &looked) == 0 && S_ISREG(looked.st_mode)) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(held);
        fd = ::open(self.constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    }
    ::close(held);
    if (fd < 0)
        return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != looked.st_dev ||
        opened.st_ino != looked.st_ino) {
        ::close(fd);
        return -1;
    }
    size = qint64(opened.st_size);
    return fd;
}

// A hash yields to the job's stages: the calling thread alone takes a nice value 10 higher and the idle I/O class,
// so that hashing a large file on the duplicate pane never competes with the copy. Failures change nothing.
void yieldToTheJob()
{
    const auto tid = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, tid, std::min(nice + 10, 19));
    constexpr int kWhoProcess = 1; // IOPRIO_WHO_PROCESS: one thread, by its id
    constexpr int kClassIdle = 3;  // IOPRIO_CLASS_IDLE
    constexpr int kClassShift = 13;
    ::syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift);
}

// Fills the block with up to size bytes, as far as the file goes. -1 on a read error. The buffer grows as
// needed, so a small file never costs a whole block of memory.
qint64 readBlock(int fd, QByteArray& block, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        if (got == block.size())
            block.resize(qMin(size, qMax<qint64>(2 * block.size(), 65536)));
        const ssize_t n = ::read(fd, block.data() + got, size_t(block.size() - got));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += n;
    }
    return got;
}

// One byte of the digest text: hexadecimal without a leading zero, the line break after the eighth.
void appendDigestByte(QString& out, const QByteArray& digest, int index)
{
    if (index == 8)
        out += QLatin1Char('\n');
    out += QString::number(quint8(digest.at(index)), 16).toUpper();
}

} // namespace

Hasher::Hasher(Events* owner) : m_owner(owner) {}

Hasher::~Hasher()
{
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        for (const Worker& w : m_workers)
            if (w.thread.get_id() == std::this_thread::get_id())
                qFatal("A hasher was destroyed from its own worker thread, inside one of its events; its run "
                       "would go on on freed memory. Destroy it from another thread.");
        m_destroying = true;
        for (Worker& w : m_workers)
            stop(*w.state);
        workers.swap(m_workers);
        m_current.reset();
    }
    for (Worker& w : workers)
        if (w.thread.joinable())
            w.thread.join();
}

void Hasher::stop(RunState& state)
{
    std::lock_guard gate(state.gate);
    state.stop = true;
}

template <class F> void Hasher::raise(RunState& state, F&& event)
{
    Events* owner;
    {
        std::lock_guard gate(state.gate);
        if (state.stop.load())
            throw RunStopped{};
        owner = m_owner.load();
        if (!owner)
            return;
        state.inHandler = true;
    }
    struct Returned {
        RunState& state;
        ~Returned()
        {
            {
                std::lock_guard gate(state.gate);
                state.inHandler = false;
            }
            state.handlerReturned.notify_all();
        }
    } returned{state};
    event(*owner);
}

QString Hasher::kBundle()
{
    return text(QStringLiteral("Hasher.kBundle"), QStringLiteral("Bundle"));
}

QString Hasher::kNotPossible()
{
    return text(QStringLiteral("Hasher.kNotPossible"), QStringLiteral("Not\rPossible"));
}

QString Hasher::digestText(const QByteArray& digest)
{
    QString out;
    for (int i = 0; i < digest.size(); ++i)
        appendDigestByte(out, digest, i);
    return out;
}

void Hasher::reapFinishedLocked()
{
    // A finished worker has only to return; a stopped one still going is left alone.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->state->finished.load()) {
            if (it->thread.joinable())
                it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void Hasher::Run()
{
    std::lock_guard lock(m_mutex);
    if (m_destroying)
        return;
    if (m_current)
        stop(*m_current);
    m_current.reset();
    reapFinishedLocked();
    try {
        auto state = std::make_shared<RunState>();
        state->generation = m_generation + 1;
        const FolderItem item = file;
        m_workers.reserve(m_workers.size() + 1); // so that the thread, once started, is always kept
        std::thread thread([this, state, item] {
            t_currentRun = state->generation;
            try {
                runBody(state, item);
            } catch (...) {
                // A stop, or anything unexpected: the run ends without a further event.
            }
            t_currentRun = 0;
            std::lock_guard lock(m_mutex);
            state->finished = true;
            if (m_runEndedReceiver && !m_destroying) {
                auto onRunEnded = m_onRunEnded;
                const quint64 ended = state->generation;
                queueCall(m_runEndedReceiver, [onRunEnded, ended] {
                    if (onRunEnded)
                        onRunEnded(ended);
                });
            }
            m_finished.notify_all();
        });
        m_workers.push_back({std::move(thread), state});
        m_current = state;
        ++m_generation;
    } catch (const std::exception&) {
        // No thread: nothing runs, and isRunning() says so.
    }
}

void Hasher::Kill()
{
    std::shared_ptr<RunState> state;
    {
        std::lock_guard lock(m_mutex);
        state = std::move(m_current);
        m_current.reset();
    }
    if (!state)
        return;
    // Not under m_mutex: a handler being waited for may ask isLive().
    std::unique_lock gate(state->gate);
    state->stop = true;
    if (t_currentRun != state->generation)
        state->handlerReturned.wait(gate, [&] { return !state->inHandler; });
}

void Hasher::setRunEndedReceiver(QObject* receiver, std::function<void(quint64)> onRunEnded)
{
    std::lock_guard lock(m_mutex);
    m_runEndedReceiver = receiver;
    m_onRunEnded = std::move(onRunEnded);
}

bool Hasher::isRunning() const
{
    std::lock_guard lock(m_mutex);
    for (const Worker& w : m_workers)
        if (!w.state->finished.load())
            return true;
    return false;
}

bool Hasher::isLive(quint64 generation) const
{
    std::lock_guard lock(m_mutex);
    return m_current && m_current->generation == generation && !m_current->stop.load();
}

quint64 Hasher::currentRun()
{
    return t_currentRun;
}

bool Hasher::waitUntilFinished(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        for (const Worker& w : m_workers)
            if (!w.state->finished.load())
                return false;
        return true;
    });
}

void Hasher::runBody(const std::shared_ptr<RunState>& state, const FolderItem& item)
{
    yieldToTheJob();
    const auto yieldPoint = [&] {
        if (state->stop.load())
            throw RunStopped{};
    };
    const auto progress = [&](double fraction) {
        raise(*state, [&](Events& owner) { owner.ProgressUpdate(fraction); });
        yieldPoint();
    };
    const auto done = [&](const QString& hash) { raise(*state, [&](Events& owner) { owner.Done(hash); }); };

    if (item.isNull() || !item.exists())
        return done(QString());
    if (NRVGlobals::IsBundle(item))
        return done(kBundle());

    progress(0.0);
    QCryptographicHash md5(QCryptographicHash::Md5);
    const double total = Globals::GetFileLength_InByte_RoundedTo4K(item);

    FileDescriptor file;
    qint64 size = 0;
    file.fd = openRegularFile(item.pathBytes(), size);
    if (file.fd < 0)
        return done(kNotPossible());

    // Room for the whole file and the end-of-file read, up to one block; it grows if the file does.
    QByteArray block(qMin(kBlockSize, qMax<qint64>(size, 0) + 1), Qt::Uninitialized);
    double count = 0;
    for (;;) {
        const qint64 got = readBlock(file.fd, block, kBlockSize);
        // A digest of part of a file would pass for the file's own.
        if (got < 0)
            return done(kNotPossible());
        if (got == 0)
            break;
        md5.addData(QByteArrayView(block.constData(), got));
        count += double(kBlockSize);
        progress(total > 0 ? count / total : 1.0);
        if (got < kBlockSize)
            break;
    }
    progress(1.0);
    ::close(file.fd);
    file.fd = -1;

    const QByteArray digest = md5.result();
    QString out;
    for (int i = 0; i < digest.size(); ++i) {
        appendDigestByte(out, digest, i);
        yieldPoint();
    }
    done(out);
}
