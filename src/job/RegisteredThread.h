#pragma once
#include <QString>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class RunningThreadsRegister;

// An answer that a worker waits for while another thread (the GUI) prepares it.
// Given once from any thread; a stop of the waiting stage releases the wait without an answer.
class PendingReply {
public:
    void give(const QVariant& answer);
    void release();
    bool isReleased() const;

private:
    friend class RegisteredThread;
    std::optional<QVariant> wait();

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::optional<QVariant> m_answer;
    bool m_released = false;
};

// A stage's thread. Its body runs on a worker thread of its own while the thread is listed in
// its owner's register. Every event is raised through the owner interface on the worker; every
// yield point is a checkpoint that honours a stop request and the register's pause gate.
// Kill requests a stop and never waits for the worker. No exception leaves the worker: one that
// escapes the body becomes the stage's failure (failedByException).
class RegisteredThread {
public:
    class Events {
    public:
        virtual ~Events() = default;
        virtual RunningThreadsRegister* WhereIsMyRegister() { return nullptr; }
    };

    // Thrown by a checkpoint of a stopped run and caught at the worker's edge. It does not derive
    // from std::exception, so a stage's own error handling never mistakes it for a failure.
    struct Stopped {};

    explicit RegisteredThread(Events* owner = nullptr);
    RegisteredThread(const RegisteredThread&) = delete;
    RegisteredThread& operator=(const RegisteredThread&) = delete;
    // Stops a running body and waits for its worker: the quit-time join.
    virtual ~RegisteredThread();

    void setThreadOwner(Events* owner) { m_threadOwner = owner; }

    // Starts a run on a new worker. While a stopped run is still unwinding, the new run starts right
    // after it (never two bodies at once). False when a live run is still going.
    bool Run();
    void Suspend();
    void Resume();
    void Sleep(int milliseconds, bool wakeEarly);
    // Without a register (the owner answers none) it does nothing, as a thread that never ran.
    // Otherwise: stop request, removal from the register, release of a pending blocking call.
    // Called on the stage's own worker, it unwinds the run at once.
    void Kill();

    bool isRunning() const;
    bool isSuspended() const;
    bool stopRequested() const { return m_stop.load(); }
    // Number of the current (or last) run; events of a run that is no longer live are dropped.
    quint64 generation() const { return m_generation.load(); }
    bool isLive(quint64 generation) const;
    // Waits until no run is going. For the quit path and tests only; the GUI never waits on a worker.
    bool waitUntilFinished(int timeoutMs) const;

    // The stage whose worker is the calling thread; null on any other thread (the GUI thread).
    static RegisteredThread* current();

    // The yield point: unwinds a stopped run, waits while the thread is suspended or asleep.
    void checkpoint();
    // The yield point of shared routines (file copies, moves, size walks): the calling stage's checkpoint,
    // nothing on a thread that is no stage's worker.
    static void checkpointHere()
    {
        if (RegisteredThread* stage = current())
            stage->checkpoint();
    }
    // Blocks the worker until the reply is given. Empty when the stage was stopped meanwhile.
    std::optional<QVariant> waitForReply(const std::shared_ptr<PendingReply>& reply);

protected:
    // The stage's body (the Run event): runs on the worker, inside the register's Add and Remove.
    virtual void Event_Run() = 0;
    // An exception escaped the body: report it as the stage's failure.
    virtual void failedByException(const QString& message) { Q_UNUSED(message); }

    // Raises one event: the pause gate and the stop request are honoured before it is sent, and
    // an answer that arrives after a stop is dropped (the run unwinds instead).
    template <class F> auto raise(F&& event) -> decltype(event())
    {
        checkpoint();
        if constexpr (std::is_void_v<decltype(event())>) {
            event();
            throwIfStopped();
        } else {
            auto answer = event();
            throwIfStopped();
            return answer;
        }
    }
    void throwIfStopped() const;

    Events* threadOwner() const { return m_threadOwner; }
    // Every stage class calls this first in its destructor, so that no body runs on a half-destroyed
    // object. Stops the run and waits for the worker: the quit-time join.
    void stopAndWait();

private:
    void beginRunLocked();
    void workerMain();
    void runEntry();
    void requestStop();

    Events* m_threadOwner = nullptr;
    RunningThreadsRegister* m_register = nullptr; // the register of the current run

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::thread m_worker;
    bool m_running = false;
    bool m_restartPending = false;
    bool m_suspended = false;
    bool m_killed = false;
    std::chrono::steady_clock::time_point m_sleepUntil{};
    std::shared_ptr<PendingReply> m_pendingReply;
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_generation{0};
};
