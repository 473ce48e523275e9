#include "stages/hasher/Hasher.h"

#include "job/Globals_Files.h"
#include "job/NRVGlobals_Files.h"
#include "platform/Text.h"

#include <QCryptographicHash>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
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

// Opens a regular file for reading without following a link and without blocking on a FIFO; -1 for
// anything else. errno-style failures (and a link, folder, FIFO, socket or device) all mean "cannot read".
int openRegularFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // A regular file never blocks; reads go back to the ordinary mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Fills the block as far as the file goes. -1 on a read error.
qint64 readBlock(int fd, char* data, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size_t(size - got));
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
        for (Worker& w : m_workers)
            w.state->stop = true;
        workers.swap(m_workers);
        m_current.reset();
    }
    for (Worker& w : workers)
        if (w.thread.joinable()) {
            if (w.thread.get_id() == std::this_thread::get_id())
                w.thread.detach();
            else
                w.thread.join();
        }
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
    if (m_current)
        m_current->stop = true;
    reapFinishedLocked();
    auto state = std::make_shared<RunState>();
    state->generation = ++m_generation;
    m_current = state;
    const FolderItem item = file;
    m_workers.push_back({std::thread([this, state, item] {
                             t_currentRun = state->generation;
                             try {
                                 runBody(state, item);
                             } catch (...) {
                                 // A stop, or anything unexpected: the run ends without a further event.
                             }
                             t_currentRun = 0;
                             state->finished = true;
                         }),
                         state});
}

void Hasher::Kill()
{
    std::lock_guard lock(m_mutex);
    if (m_current)
        m_current->stop = true;
    m_current.reset();
}

bool Hasher::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_current && !m_current->finished.load();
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool allDone = true;
        {
            std::lock_guard lock(m_mutex);
            for (const Worker& w : m_workers)
                allDone = allDone && w.state->finished.load();
        }
        if (allDone)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Hasher::runBody(const std::shared_ptr<RunState>& state, const FolderItem& item)
{
    const auto yieldPoint = [&] {
        if (state->stop.load())
            throw RunStopped{};
    };
    const auto progress = [&](double fraction) {
        yieldPoint();
        if (m_owner)
            m_owner->ProgressUpdate(fraction);
        yieldPoint();
    };
    const auto done = [&](const QString& hash) {
        yieldPoint();
        if (m_owner)
            m_owner->Done(hash);
    };

    if (item.isNull() || !item.exists())
        return done(QString());
    if (NRVGlobals::IsBundle(item))
        return done(kBundle());

    progress(0.0);
    QCryptographicHash md5(QCryptographicHash::Md5);
    const double total = Globals::GetFileLength_InByte_RoundedTo4K(item);

    FileDescriptor file;
    file.fd = openRegularFile(item.pathBytes());
    if (file.fd < 0)
        return done(kNotPossible());

    QByteArray block(kBlockSize, Qt::Uninitialized);
    double count = 0;
    for (;;) {
        const qint64 got = readBlock(file.fd, block.data(), kBlockSize);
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
