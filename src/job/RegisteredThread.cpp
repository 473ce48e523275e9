#include "job/RegisteredThread.h"

#include "job/RunningThreadsRegister.h"

#include <exception>

namespace {
thread_local RegisteredThread* t_current = nullptr;
}

// ---- PendingReply ----

void PendingReply::give(const QVariant& answer)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_answer || m_released)
            return;
        m_answer = answer;
    }
    m_cond.notify_all();
}

void PendingReply::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_cond.notify_all();
}

bool PendingReply::isReleased() const
{
    std::lock_guard lock(m_mutex);
    return m_released;
}

std::optional<QVariant> PendingReply::wait()
{
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return m_answer.has_value() || m_released; });
    if (m_released && !m_answer)
        return std::nullopt;
    return m_answer;
}

// ---- RegisteredThread ----

RegisteredThread::RegisteredThread(Events* owner) : m_threadOwner(owner) {}

RegisteredThread::~RegisteredThread()
{
    stopAndWait();
}

void RegisteredThread::stopAndWait()
{
    {
        std::lock_guard lock(m_mutex);
        m_restartPending = false;
    }
    requestStop();
    if (m_worker.joinable()) {
        if (m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach(); // destroyed from its own body: nothing left to wait for
        else
            m_worker.join();
    }
    if (m_register)
        m_register->forget(this);
}

bool RegisteredThread::Run()
{
    std::unique_lock lock(m_mutex);
    if (m_running) {
        if (m_stop.load()) {
            m_restartPending = true; // starts as soon as the stopped run has unwound
            return true;
        }
        return false;
    }
    m_running = true;
    beginRunLocked();
    if (m_worker.joinable())
        m_worker.join(); // that worker has finished its last run; it only has to return
    m_worker = std::thread(&RegisteredThread::workerMain, this);
    return true;
}

void RegisteredThread::beginRunLocked()
{
    // A new run starts unstopped and ungated; a pause left from an earlier run would never be lifted.
    m_stop = false;
    m_killed = false;
    m_suspended = false;
    m_sleepUntil = {};
    ++m_generation;
}

void RegisteredThread::workerMain()
{
    t_current = this;
    for (;;) {
        runEntry();
        std::lock_guard lock(m_mutex);
        if (m_restartPending) {
            m_restartPending = false;
            beginRunLocked();
            continue;
        }
        m_running = false;
        m_cond.notify_all();
        break;
    }
    t_current = nullptr;
}

void RegisteredThread::runEntry()
{
    RunningThreadsRegister* reg = nullptr;
    try {
        reg = m_threadOwner ? m_threadOwner->WhereIsMyRegister() : nullptr;
    } catch (...) {
        return;
    }
    if (!reg)
        return; // no register: no body, nothing reported
    m_register = reg;
    reg->Add(this);
    try {
        Event_Run();
    } catch (const Stopped&) {
    } catch (const std::exception& e) {
        try {
            failedByException(QString::fromUtf8(e.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            failedByException(QStringLiteral("Unexpected error."));
        } catch (...) {
        }
    }
    bool killed;
    {
        std::lock_guard lock(m_mutex);
        killed = m_killed;
    }
    // Kill has taken the thread out already; a body that ended by an error leaves the list as well.
    if (!killed)
        reg->Remove(this);
}

void RegisteredThread::Suspend()
{
    std::lock_guard lock(m_mutex);
    m_suspended = true;
}

void RegisteredThread::Resume()
{
    {
        std::lock_guard lock(m_mutex);
        m_suspended = false;
        m_sleepUntil = {};
    }
    m_cond.notify_all();
}

void RegisteredThread::Sleep(int milliseconds, bool wakeEarly)
{
    Q_UNUSED(wakeEarly); // a checkpoint sleeps the whole time; a Resume or a stop ends it sooner
    {
        std::lock_guard lock(m_mutex);
        m_sleepUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(0, milliseconds));
    }
    m_cond.notify_all();
}

void RegisteredThread::requestStop()
{
    std::shared_ptr<PendingReply> reply;
    {
        // The stop and the look at a pending reply go together, so a wait cannot slip in between.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        reply = m_pendingReply;
    }
    m_cond.notify_all();
    if (reply)
        reply->release();
}

void RegisteredThread::Kill()
{
    RunningThreadsRegister* reg = m_threadOwner ? m_threadOwner->WhereIsMyRegister() : nullptr;
    if (!reg)
        return;
    bool wasRunning;
    {
        std::lock_guard lock(m_mutex);
        wasRunning = m_running;
        if (wasRunning)
            m_killed = true;
        m_restartPending = false;
    }
    reg->Remove(this);
    if (!wasRunning)
        return;
    requestStop();
    if (current() == this)
        throw Stopped{}; // a stage that kills itself unwinds its run here
}

bool RegisteredThread::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool RegisteredThread::isSuspended() const
{
    std::lock_guard lock(m_mutex);
    return m_suspended;
}

bool RegisteredThread::isLive(quint64 generation) const
{
    std::lock_guard lock(m_mutex);
    return m_running && !m_stop.load() && generation == m_generation.load();
}

bool RegisteredThread::waitUntilFinished(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_running; });
}

RegisteredThread* RegisteredThread::current()
{
    return t_current;
}

void RegisteredThread::throwIfStopped() const
{
    if (m_stop.load() && current() == this)
        throw Stopped{};
}

void RegisteredThread::checkpoint()
{
    if (current() != this)
        return; // only the stage's own worker pauses
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stop.load())
            throw Stopped{};
        if (m_suspended) {
            m_cond.wait(lock);
            continue;
        }
        if (m_sleepUntil != std::chrono::steady_clock::time_point{}) {
            if (std::chrono::steady_clock::now() < m_sleepUntil) {
                m_cond.wait_until(lock, m_sleepUntil);
                continue;
            }
            m_sleepUntil = {};
        }
        return;
    }
}

std::optional<QVariant> RegisteredThread::waitForReply(const std::shared_ptr<PendingReply>& reply)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stop.load())
            return std::nullopt;
        m_pendingReply = reply;
    }
    auto answer = reply->wait();
    std::lock_guard lock(m_mutex);
    m_pendingReply.reset();
    if (m_stop.load())
        return std::nullopt;
    return answer;
}
