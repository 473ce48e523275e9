#include "job/RunLifecycle.h"

#include "job/QueuedCall.h"

#include <chrono>
#include <exception>

namespace {
thread_local const RunLifecycle* t_lifecycle = nullptr;
thread_local const RunLifecycle::Kind* t_kind = nullptr;
thread_local quint64 t_run = 0;
} // namespace

quint64 RunLifecycle::takeRunLocked()
{
    m_killed = false;
    return ++m_generation;
}

quint64 RunLifecycle::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

bool RunLifecycle::isLive(quint64 generation) const
{
    std::lock_guard lock(m_mutex);
    return generation != 0 && generation == m_generation && !m_killed;
}

bool RunLifecycle::startLocked(quint64 run, Body body, Following following)
{
    if (m_shuttingDown)
        return false;
    reapLocked();
    m_workers.reserve(m_workers.size() + 1); // so that a thread, once started, is always kept
    try {
        // The new worker waits for the lock before it can tell of its end, so it is counted before that.
        std::thread thread(&RunLifecycle::workerMain, this, run, std::move(body), std::move(following));
        m_workers.push_back({std::move(thread), false});
    } catch (const std::exception&) {
        return false;
    }
    ++m_going;
    return true;
}

void RunLifecycle::reapLocked()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->ended) {
            if (it->thread.joinable())
                it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void RunLifecycle::workerMain(quint64 run, const Body& body, const Following& following)
{
    t_lifecycle = this;
    t_kind = &m_kind;
    while (run != 0) {
        t_run = run;
        body(run);
        std::lock_guard lock(m_mutex);
        const quint64 ended = run;
        run = following ? following() : 0;
        if (run == 0) {
            --m_going;
            for (Worker& w : m_workers)
                if (w.thread.get_id() == std::this_thread::get_id())
                    w.ended = true;
        }
        // Told under the lock, so that a receiver replaced or a shut-down begun meanwhile is respected.
        if (m_runEndedReceiver && !m_shuttingDown) {
            auto onRunEnded = m_onRunEnded;
            queueCall(m_runEndedReceiver, [onRunEnded, ended] {
                if (onRunEnded)
                    onRunEnded(ended);
            });
        }
        m_ended.notify_all();
    }
    // From here on the worker has only to return.
    t_run = 0;
    t_kind = nullptr;
    t_lifecycle = nullptr;
}

bool RunLifecycle::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_going > 0;
}

bool RunLifecycle::waitUntilFinished(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_going == 0; });
}

void RunLifecycle::shutDown(const std::function<void()>& stopLocked, const std::function<void()>& wake)
{
    if (onOwnWorker())
        qFatal("%s", m_kind.destroyedOnOwnWorker);
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        m_shuttingDown = true; // from here on no worker starts, so none can follow the ones taken here
        m_killed = true;
        if (stopLocked)
            stopLocked();
        workers.swap(m_workers);
    }
    if (wake)
        wake();
    for (Worker& w : workers)
        if (w.thread.joinable())
            w.thread.join();
}

void RunLifecycle::setRunEndedReceiver(QObject* receiver, std::function<void(quint64)> onRunEnded)
{
    std::lock_guard lock(m_mutex);
    m_runEndedReceiver = receiver;
    m_onRunEnded = std::move(onRunEnded);
}

bool RunLifecycle::onOwnWorker() const
{
    return t_lifecycle == this;
}

quint64 RunLifecycle::currentRun(const Kind& kind)
{
    return t_kind == &kind ? t_run : 0;
}
