#include "job/RegisteredThread.h"

#include "platform/ThreadPriority.h"

#include <QtGlobal>

#include <exception>
#include <utility>

namespace {
thread_local RegisteredThread* t_current = nullptr;

const RunLifecycle::Kind kStageWorker{
    "A stage was destroyed from its own worker thread, inside one of its events; its run would go on on freed "
    "memory. Destroy it from another thread, after its run-ended notification."};
} // namespace

// ---- PendingReply ----

void PendingReply::give(QVariant answer)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_answer || m_released)
            return;
        m_answer = std::move(answer);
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

bool PendingReply::isAwaited() const
{
    std::lock_guard lock(m_mutex);
    return m_awaited;
}

std::optional<QVariant> PendingReply::wait()
{
    std::unique_lock lock(m_mutex);
    m_awaited = true;
    m_cond.wait(lock, [this] { return m_answer.has_value() || m_released; });
    m_awaited = false;
    if (m_released && !m_answer)
        return std::nullopt;
    // Taken out: what stays is an empty answer, which still refuses a second one.
    return std::exchange(*m_answer, QVariant());
}

// ---- RegisteredThread ----

RegisteredThread::RegisteredThread(Events* owner) : m_threadOwner(owner), m_runs(kStageWorker) {}

RegisteredThread::~RegisteredThread()
{
    stopAndWait();
}

void RegisteredThread::stopAndWait()
{
    std::shared_ptr<PendingReply> reply;
    m_runs.shutDown(
        [&] {
            m_restartPending = false;
            reply = stopLocked();
        },
        [&] { wakeStopped(reply); });
    RunningThreadsRegister* reg;
    {
        std::lock_guard lock(m_runs.mutex());
        reg = m_register;
        m_register = nullptr;
    }
    if (reg)
        reg->forget(this);
}

bool RegisteredThread::Run()
{
    std::lock_guard lock(m_runs.mutex());
    if (m_runs.shuttingDownLocked())
        return false;
    if (m_runs.isRunningLocked()) {
        // A stopped run, or one in its final event, is followed by the new run once it has unwound.
        if (m_restartPending || !(m_stop.load() || m_finalEvent))
            return false;
        m_restartPending = true;
        runTaken(m_runs.takeRunLocked());
        return true;
    }
    const quint64 run = m_runs.takeRunLocked();
    beginRunLocked();
    runTaken(run);
    const auto body = [this](quint64) {
        // Every run, as the worker may have been started by another stage, at the stage's value already.
        ThreadPriority::takeOn(ThreadPriority::Role::Stage);
        t_current = this;
        runEntry();
        t_current = nullptr;
    };
    if (!m_runs.startLocked(run, body, [this] { return followingRunLocked(); })) {
        m_runs.endLiveLocked(); // a run that never began is not live
        return false;
    }
    return true;
}

void RegisteredThread::beginRunLocked()
{
    // A new run starts unstopped and ungated; a pause left from an earlier run would never be lifted.
    m_stop = false;
    m_finalEvent = false;
    m_suspended = false;
    m_sleepUntil = {};
}

quint64 RegisteredThread::followingRunLocked()
{
    if (!m_restartPending)
        return 0;
    m_restartPending = false;
    beginRunLocked();
    return m_runs.generationLocked();
}

void RegisteredThread::runEntry()
{
    RunningThreadsRegister* reg = nullptr;
    try {
        Events* owner = m_threadOwner.load();
        reg = owner ? owner->WhereIsMyRegister() : nullptr;
    } catch (const std::exception& e) {
        reportFailure(QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        reportFailure(QStringLiteral("Unexpected error."));
        return;
    }
    if (!reg)
        return; // no register: no body, nothing reported
    QString addFailed;
    {
        // Listed under the lock, so that a Kill comes wholly before the Add (no body, nothing listed) or after
        // it (its Remove follows the Add).
        std::lock_guard lock(m_runs.mutex());
        m_register = reg;
        if (m_stop.load())
            return;
        try {
            reg->Add(this);
        } catch (const std::exception& e) {
            addFailed = QString::fromUtf8(e.what());
        }
    }
    if (!addFailed.isNull()) {
        reportFailure(addFailed);
        return;
    }
    runBody();
    // Also after a Kill: a Kill that came before the Add was applied removed nothing, and a second Remove
    // finds nothing left.
    try {
        reg->Remove(this);
    } catch (...) {
        // Left listed until the register applies a later Remove or forgets this thread.
    }
}

void RegisteredThread::runBody()
{
    try {
        Event_Run();
    } catch (const Stopped&) {
    } catch (const std::exception& e) {
        reportFailure(QString::fromUtf8(e.what()));
    } catch (...) {
        reportFailure(QStringLiteral("Unexpected error."));
    }
}

void RegisteredThread::reportFailure(const QString& message)
{
    try {
        failedByException(message);
    } catch (...) {
    }
}

void RegisteredThread::finalEventBegins()
{
    std::lock_guard lock(m_runs.mutex());
    m_finalEvent = true;
}

void RegisteredThread::Suspend()
{
    std::lock_guard lock(m_runs.mutex());
    m_suspended = true;
}

void RegisteredThread::Resume()
{
    {
        std::lock_guard lock(m_runs.mutex());
        m_suspended = false;
        m_sleepUntil = {};
    }
    m_cond.notify_all();
}

void RegisteredThread::Sleep(int milliseconds, bool wakeEarly)
{
    Q_UNUSED(wakeEarly); // a checkpoint sleeps the whole time; a Resume or a stop ends it sooner
    {
        std::lock_guard lock(m_runs.mutex());
        m_sleepUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(0, milliseconds));
    }
    m_cond.notify_all();
}

void RegisteredThread::setRunEndedReceiver(QObject* receiver, std::function<void(quint64)> onRunEnded)
{
    m_runs.setRunEndedReceiver(receiver, std::move(onRunEnded));
}

std::shared_ptr<PendingReply> RegisteredThread::stopLocked()
{
    // The stop and the look at a pending reply go together, so a wait cannot slip in between.
    m_stop = true;
    return m_pendingReply;
}

void RegisteredThread::wakeStopped(const std::shared_ptr<PendingReply>& reply)
{
    m_cond.notify_all();
    if (reply)
        reply->release();
}

void RegisteredThread::Kill()
{
    Events* owner = m_threadOwner.load();
    RunningThreadsRegister* reg = owner ? owner->WhereIsMyRegister() : nullptr;
    if (!reg)
        return;
    bool wasRunning;
    std::shared_ptr<PendingReply> reply;
    std::exception_ptr removeFailed;
    {
        // One step for every other thread: a Run() is taken wholly before it (the run it took is the one killed)
        // or wholly after it (the new run follows the stopped one, unstopped, and its Add comes after this Remove).
        std::lock_guard lock(m_runs.mutex());
        wasRunning = m_runs.isRunningLocked();
        m_restartPending = false;
        m_runs.endLiveLocked();
        if (wasRunning)
            reply = stopLocked();
        try {
            reg->Remove(this);
        } catch (...) {
            removeFailed = std::current_exception(); // the command stays stored for the register's next thread
        }
    }
    if (wasRunning) {
        wakeStopped(reply);
        if (current() == this)
            throw Stopped{}; // a stage that kills itself unwinds its run here
    }
    if (removeFailed)
        std::rethrow_exception(removeFailed);
}

bool RegisteredThread::isRunning() const
{
    return m_runs.isRunning();
}

bool RegisteredThread::isSuspended() const
{
    std::lock_guard lock(m_runs.mutex());
    return m_suspended;
}

bool RegisteredThread::isHeld() const
{
    std::lock_guard lock(m_runs.mutex());
    return m_held;
}

quint64 RegisteredThread::generation() const
{
    return m_runs.generation();
}

bool RegisteredThread::isLive(quint64 generation) const
{
    return m_runs.isLive(generation);
}

quint64 RegisteredThread::currentRun()
{
    return RunLifecycle::currentRun(kStageWorker);
}

bool RegisteredThread::waitUntilFinished(int timeoutMs) const
{
    return m_runs.waitUntilFinished(timeoutMs);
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
    std::unique_lock lock(m_runs.mutex());
    for (;;) {
        if (m_stop.load()) {
            m_held = false;
            throw Stopped{};
        }
        if (m_suspended) {
            m_held = true;
            m_cond.wait(lock);
            continue;
        }
        if (m_sleepUntil != std::chrono::steady_clock::time_point{}) {
            if (std::chrono::steady_clock::now() < m_sleepUntil) {
                m_held = true;
                m_cond.wait_until(lock, m_sleepUntil);
                continue;
            }
            m_sleepUntil = {};
        }
        m_held = false;
        return;
    }
}

std::optional<QVariant> RegisteredThread::waitForReply(const std::shared_ptr<PendingReply>& reply)
{
    {
        std::lock_guard lock(m_runs.mutex());
        if (m_stop.load())
            return std::nullopt;
        m_pendingReply = reply;
    }
    auto answer = reply->wait();
    std::lock_guard lock(m_runs.mutex());
    m_pendingReply.reset();
    if (m_stop.load())
        return std::nullopt;
    return answer;
}
