#pragma once
#include "job/RunLifecycle.h"
#include "job/RunningThreadsRegister.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

// An answer that a worker waits for while another thread (the GUI) prepares it.
// Given once from any thread; a stop of the waiting stage releases the wait without an answer.
// The answer passes whole: the reply keeps nothing of it once the worker has it, so an answer that holds texts the
// giver made for the worker alone (ThreadAnnotations::unshared) stays the worker's alone.
class PendingReply {
public:
    void give(QVariant answer);
    void release();
    bool isReleased() const;
    // True while a worker is blocked on it.
    bool isAwaited() const;

private:
    friend class RegisteredThread;
    std::optional<QVariant> wait();

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::optional<QVariant> m_answer;
    bool m_released = false;
    bool m_awaited = false;
};

// A stage's thread. Its body runs on a worker thread of its own while the thread is listed in
// its owner's register. Every event is raised through the owner interface on the worker; every
// yield point is a checkpoint that honours a stop request and the register's pause gate.
// Kill requests a stop and never waits for the worker. No exception leaves the worker: one that
// escapes the body becomes the stage's failure (failedByException).
//
// Lifecycle:
// - Runs are numbered (generation). A run is live while it is the newest run that Run() took and
//   nobody killed it: a run that ended by itself stays live, so the window still takes its final
//   done or failed event; a newer Run(), a Kill() or the stage's destruction ends it. Events are
//   tagged on the worker with currentRun() and dropped elsewhere when !isLive(tag). Hasher keeps
//   the same rule; both keep their run numbers, workers and run-ended notice in a RunLifecycle.
// - Once a run has fully unwound (body left, record let go, register told), the receiver given to
//   setRunEndedReceiver hears of it by a call queued to the receiver's thread, never on the worker:
//   from there it may Run() the stage again, or destroy it when isRunning() is false (a newer run
//   may have been taken meanwhile); the worker then has only to return.
// - The stage may be destroyed from any thread but its own worker, also while its run goes on or
//   another thread calls Run(): the destructor stops the run and waits for the worker (the
//   quit-time join); a Run() that overlaps it is refused. Destroying a stage on its own worker
//   (inside one of its events) stops the program with a message: it would run on freed memory.
// - Run() and Kill() may be called from any threads at once, also while the run is in its final event:
//   each is one step for the others. A Run() taken before a Kill() is the run that Kill() stops; one
//   taken after it follows the stopped run, unstopped, and is listed after the Kill's removal. So the
//   newest run is either not live, or live and unstopped (listed while its body runs); never live and
//   stopped, which would never send its final event.
// - What a stage is given for a run (runTaken) belongs to that run alone: a stopped run that is still unwinding
//   may reach its own take after a newer Run() has given the newer run its share, and must leave it.
// - Every run begins by giving its worker the stages' priority (ThreadPriority::Role::Stage), whichever thread
//   started it. The register applies the run's Add and Remove on its own thread, which keeps the main thread's
//   priority (see RunningThreadsRegister).
// - An owner that must have a stage at rest before it lets go of it (a window that destroys its
//   stages, whose done handlers read the window's other stages) calls stopAndWait() on each first:
//   one pass in any order leaves none running, since a stage stopped so refuses every later Run().
class RegisteredThread : public RunningThreadsRegister::Thread {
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

    // Takes effect from the next event on; safe while a run goes on.
    void setThreadOwner(Events* owner) { m_threadOwner.store(owner); }

    // Starts a run on a new worker. A run that is stopped or has begun its final event is followed by the
    // new one as soon as it has unwound (never two bodies at once). False when a run is still going (or
    // one already waits to follow it), while the stage is being destroyed, or when no thread can start.
    bool Run();
    void Suspend() override;
    void Resume() override;
    void Sleep(int milliseconds, bool wakeEarly) override;
    // Without a register (the owner answers none) it does nothing, as a thread that never ran.
    // Otherwise: stop request, removal from the register, release of a pending blocking call, and a
    // run waiting to follow is dropped. Called on the stage's own worker, it unwinds the run at once.
    void Kill() override;

    // receiver's thread is told of every run that has ended, by a queued call of onRunEnded with the
    // run's generation. The receiver must outlive the stage's runs or be replaced first (null: nobody).
    // Nothing is told of a run that ends because the stage is destroyed.
    void setRunEndedReceiver(QObject* receiver, std::function<void(quint64 generation)> onRunEnded);

    // True from a Run() that was taken until its run (and any run waiting to follow) has ended.
    bool isRunning() const;
    bool isSuspended() const;
    // True while the worker waits at a checkpoint because the thread is suspended or asleep.
    bool isHeld() const;
    bool stopRequested() const { return m_stop.load(); }
    // Number of the newest run that Run() took.
    quint64 generation() const;
    // See "Lifecycle" above.
    bool isLive(quint64 generation) const;
    // The generation of the run whose worker is the calling thread; 0 on any other thread.
    static quint64 currentRun();
    // Waits until no run is going. For the quit path and tests only; the GUI never waits on a worker.
    bool waitUntilFinished(int timeoutMs) const;
    // Stops the run and waits for the worker: the quit-time join. From then on Run() is refused. Every stage
    // class calls this first in its destructor, so that no body runs on a half-destroyed object.
    void stopAndWait();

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
    // Called under the thread's lock when Run() has taken the run numbered run, before it can begin: a stage
    // takes what it was given for its next run here and keeps it for that run alone. A stopped run still unwinding
    // may reach its own take after this, so what is kept must say which run it belongs to.
    virtual void runTaken(quint64 run) { Q_UNUSED(run); }
    // The run begins its final event (done or failed): from here on a Run() is taken, to follow this one.
    void finalEventBegins();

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

    Events* threadOwner() const { return m_threadOwner.load(); }

private:
    void beginRunLocked();
    // The run the worker goes on with once its run has unwound (a run taken meanwhile), or 0.
    quint64 followingRunLocked();
    void runEntry();
    void runBody();
    void reportFailure(const QString& message);
    // Stops the run under the lock; the caller wakes it with the answer once the lock is let go.
    std::shared_ptr<PendingReply> stopLocked();
    void wakeStopped(const std::shared_ptr<PendingReply>& reply);

    std::atomic<Events*> m_threadOwner{nullptr};

    RunLifecycle m_runs;                          // its lock guards everything below
    mutable std::condition_variable m_cond;       // a held checkpoint waits here
    RunningThreadsRegister* m_register = nullptr; // the register of the latest run
    bool m_restartPending = false;
    bool m_finalEvent = false;
    bool m_suspended = false;
    bool m_held = false;
    std::chrono::steady_clock::time_point m_sleepUntil{};
    std::shared_ptr<PendingReply> m_pendingReply;
    std::atomic<bool> m_stop{false};
};
