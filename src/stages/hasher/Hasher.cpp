#include "stages/hasher/Hasher.h"

#include "job/Globals_Files.h"
#include "job/NRVGlobals_Files.h"
#include "platform/EntryOps.h"
#include "platform/Text.h"
#include "platform/ThreadPriority.h"
#include "platform/UniqueFd.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const RunLifecycle::Kind kHasherWorker{"A hasher was destroyed from its own worker thread, inside one of its events; "
                                       "its run would go on on freed memory. Destroy it from another thread."};

// Thrown at a yield point of a stopped run; caught at the worker's edge.
struct RunStopped {};

// Opens a regular file for reading; -1 for anything else (a link, folder, FIFO, socket or device, or an error: all
// mean "cannot read"). The entry is first taken with O_PATH, which opens nothing and never follows a link, and
// looked at with fstat; only a regular file is then opened for reading, through that descriptor, so what is read
// is the file that was looked at, whatever takes its name meanwhile. size: the file's length when opened.
int openRegularFile(const QByteArray& path, qint64& size)
{
    // Reopening a descriptor needs /proc, as every copy does.
    if (!EntryOps::procFsMounted())
        return -1;
    UniqueFd held(::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!held)
        return -1;
    struct stat looked {};
    UniqueFd fd;
    if (::fstat(held.get(), &looked) == 0 && S_ISREG(looked.st_mode)) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(held.get());
        fd.reset(::open(self.constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    }
    held.reset();
    if (!fd)
        return -1;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != looked.st_dev ||
        opened.st_ino != looked.st_ino)
        return -1;
    size = qint64(opened.st_size);
    return fd.release();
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

Hasher::Hasher(Events* owner) : m_owner(owner), m_runs(kHasherWorker) {}

Hasher::~Hasher()
{
    m_runs.shutDown([this] {
        // Every earlier run was stopped when it stopped being the newest.
        if (m_current)
            stop(*m_current);
        m_current.reset();
    });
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

void Hasher::Run()
{
    std::lock_guard lock(m_runs.mutex());
    if (m_runs.shuttingDownLocked())
        return;
    if (m_current)
        stop(*m_current);
    m_current.reset();
    try {
        auto state = std::make_shared<RunState>();
        state->generation = m_runs.takeRunLocked();
        const FolderItem item = file;
        const auto body = [this, state, item](quint64) {
            try {
                runBody(state, item);
            } catch (...) {
                // A stop, or anything unexpected: the run ends without a further event.
            }
        };
        if (m_runs.startLocked(state->generation, body))
            m_current = state;
        else
            m_runs.endLiveLocked(); // no thread: nothing runs, and isRunning() says so
    } catch (const std::exception&) {
        m_runs.endLiveLocked();
    }
}

void Hasher::Kill()
{
    std::shared_ptr<RunState> state;
    {
        std::lock_guard lock(m_runs.mutex());
        state = std::move(m_current);
        m_current.reset();
        m_runs.endLiveLocked();
    }
    if (!state)
        return;
    // Not under the lifecycle's lock: a handler being waited for may ask isLive().
    std::unique_lock gate(state->gate);
    state->stop = true;
    if (!m_runs.isOwnRun(state->generation))
        state->handlerReturned.wait(gate, [&] { return !state->inHandler; });
}

void Hasher::setRunEndedReceiver(QObject* receiver, std::function<void(quint64)> onRunEnded)
{
    m_runs.setRunEndedReceiver(receiver, std::move(onRunEnded));
}

bool Hasher::isRunning() const
{
    return m_runs.isRunning();
}

quint64 Hasher::generation() const
{
    return m_runs.generation();
}

bool Hasher::isLive(quint64 generation) const
{
    return m_runs.isLive(generation);
}

quint64 Hasher::currentRun()
{
    return RunLifecycle::currentRun(kHasherWorker);
}

bool Hasher::waitUntilFinished(int timeoutMs) const
{
    return m_runs.waitUntilFinished(timeoutMs);
}

void Hasher::runBody(const std::shared_ptr<RunState>& state, const FolderItem& item)
{
    // A hash yields to the job's stages, so that hashing a large file on the duplicate pane never competes with
    // the copy.
    ThreadPriority::takeOn(ThreadPriority::Role::Hasher);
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

    UniqueFd file;
    qint64 size = 0;
    file.reset(openRegularFile(item.pathBytes(), size));
    if (!file)
        return done(kNotPossible());

    // Room for the whole file and the end-of-file read, up to one block; it grows if the file does.
    QByteArray block(qMin(kBlockSize, qMax<qint64>(size, 0) + 1), Qt::Uninitialized);
    double count = 0;
    for (;;) {
        const qint64 got = readBlock(file.get(), block, kBlockSize);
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
    file.reset();

    const QByteArray digest = md5.result();
    QString out;
    for (int i = 0; i < digest.size(); ++i) {
        appendDigestByte(out, digest, i);
        yieldPoint();
    }
    done(out);
}
