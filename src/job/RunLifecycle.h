#pragma once
#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

// What the stage threads (RegisteredThread) and the hasher share of a run's life: run numbers and liveness, the
// workers and their join, and the run-ended notice. The rules are the ones written at the top of
// RegisteredThread.h. The owner keeps its own run state under lock(), so that each of its steps (a Run, a Kill)
// is one step for every other thread; whatever is named ...Locked is called with that lock held.
class RunLifecycle {
public:
    // The kind of worker: tells a stage's run from a hasher's on the calling thread, and says what a destruction
    // from the worker's own thread did wrong.
    struct Kind {
        const char* destroyedOnOwnWorker;
    };

    explicit RunLifecycle(const Kind& kind) : m_kind(kind) {}
    RunLifecycle(const RunLifecycle&) = delete;
    RunLifecycle& operator=(const RunLifecycle&) = delete;
    // The owner has shut the lifecycle down before.
    ~RunLifecycle() = default;

    std::mutex& mutex() const { return m_mutex; }

    // ---- Run numbers and liveness ----
    // A new newest run, live; its number.
    quint64 takeRunLocked();
    // The newest run is no longer live (killed, or the owner is going).
    void endLiveLocked() { m_killed = true; }
    quint64 generationLocked() const { return m_generation; }
    quint64 generation() const;
    bool isLive(quint64 generation) const;

    // ---- Workers ----
    // body runs one run. following is asked under the lock once a run has unwound: the run the same worker goes
    // on with, or 0 to end the worker.
    using Body = std::function<void(quint64 run)>;
    using Following = std::function<quint64()>;
    // Starts a worker on run; workers whose last run has ended are joined first (they have only to return).
    // False when no thread can start.
    bool startLocked(quint64 run, Body body, Following following = {});
    // A worker has not ended its last run.
    bool isRunningLocked() const { return m_going > 0; }
    bool isRunning() const;
    bool waitUntilFinished(int timeoutMs) const;
    bool shuttingDownLocked() const { return m_shuttingDown; }

    // The quit-time join, from any thread but a worker of this lifecycle (there it stops the program with the
    // kind's message): from here on no run is started and no end is told. stopLocked stops the runs under the
    // lock, wake (outside it) releases what a stopped run may wait for; then every worker is waited for.
    void shutDown(const std::function<void()>& stopLocked, const std::function<void()>& wake = {});

    // receiver's thread is told of every run that has ended, by a queued call of onRunEnded with the run's number;
    // null: nobody. Nothing is told once the lifecycle is shutting down.
    void setRunEndedReceiver(QObject* receiver, std::function<void(quint64 generation)> onRunEnded);

    // ---- The calling thread ----
    // The calling thread is one of this lifecycle's workers.
    bool onOwnWorker() const;
    // ... and is running that run.
    bool isOwnRun(quint64 run) const { return onOwnWorker() && currentRun(m_kind) == run; }
    // The run whose worker is the calling thread, when that worker is of this kind; 0 on any other thread.
    static quint64 currentRun(const Kind& kind);

private:
    struct Worker {
        std::thread thread;
        bool ended = false;
    };
    void workerMain(quint64 run, const Body& body, const Following& following);
    void reapLocked();

    const Kind& m_kind;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    std::vector<Worker> m_workers;
    int m_going = 0;
    bool m_shuttingDown = false;
    quint64 m_generation = 0; // the newest run taken
    bool m_killed = false;    // the newest run is no longer live
    QObject* m_runEndedReceiver = nullptr;
    std::function<void(quint64)> m_onRunEnded;
};
