#pragma once
#include "job/RunLifecycle.h"
#include "platform/FolderItem.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The MD5 digest of one file for the duplicate pane, computed on a worker of its own and handed over
// as a short two-line text (or a word for a package or an item that cannot be read).
// Every Run is a fresh run with its own generation number. Only regular files are read: links are never
// followed, and FIFOs, sockets and devices are never opened (a FIFO would block or wake its writer, /dev/zero
// never ends, opening some devices acts on them).
//
// Lifecycle: the stages' rules, written at the top of job/RegisteredThread.h (run numbers, liveness, the run-ended
// notice, destruction and the quit-time join), kept by the same RunLifecycle. Where the hasher differs:
// - Run never waits for a run still going: each run has a worker of its own, and a stopped run unwinds beside
//   the new one.
// - Kill never waits for the run (a read of a large file goes on to its next block): it waits only for
//   a handler of the run that is running at that very moment to return, and once it has returned no
//   handler of that run begins. Handlers must therefore return promptly and never wait for the thread
//   that kills. Called from the run's own handler, it waits for nothing.
class QObject;

class Hasher {
public:
    class Events { // implemented by the job window; tests use a scripted fake
    public:
        virtual ~Events() = default;
        virtual void ProgressUpdate(double fraction) { Q_UNUSED(fraction); }
        virtual void Done(const QString& hash) { Q_UNUSED(hash); }
    };

    explicit Hasher(Events* owner = nullptr);
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    // Stops every run still going and waits for them: the quit-time join.
    ~Hasher();

    // Takes effect from the next event on; safe while a run goes on.
    void setOwner(Events* owner) { m_owner.store(owner); }

    // The item to hash; set before Run, which takes it for the new run.
    FolderItem file;

    // Starts a fresh run on the present file; a run still going is stopped first (and not waited for). When no
    // thread can be started, or the hasher is being destroyed, nothing runs.
    void Run();
    // Stops the current run: no event of it begins once Kill has returned. Nothing to stop: nothing happens,
    // except that a finished run is no longer live.
    void Kill();

    // receiver's thread is told of every run that has ended (also a stopped one), by a queued call of onRunEnded
    // with the run's generation, once the run's worker is done with the hasher. The receiver must outlive the
    // runs or be replaced first (null: nobody). Nothing is told of runs ended by the destruction.
    void setRunEndedReceiver(QObject* receiver, std::function<void(quint64 generation)> onRunEnded);

    // True while a run, also a stopped one that is still unwinding, has not ended.
    bool isRunning() const;
    quint64 generation() const;
    // See "Lifecycle" above.
    bool isLive(quint64 generation) const;
    // The generation of the run whose worker is the calling thread (0 on any other thread): a handler
    // that forwards an event to another thread tags it with this, and drops it there when no longer live.
    static quint64 currentRun();
    // Tests and the quit path only: waits until no run is going.
    bool waitUntilFinished(int timeoutMs) const;

    static QString kBundle();
    static QString kNotPossible();
    // Bytes in hexadecimal without leading zeros, a line break after the eighth byte.
    static QString digestText(const QByteArray& digest);

    // The size of one read.
    static constexpr qint64 kBlockSize = 4194304;

private:
    struct RunState {
        quint64 generation = 0;
        std::atomic<bool> stop{false}; // set under gate
        // An event begins only under the gate and while the run is not stopped; Kill waits on it for a
        // handler in progress.
        std::mutex gate;
        std::condition_variable handlerReturned;
        bool inHandler = false;
    };

    void runBody(const std::shared_ptr<RunState>& state, const FolderItem& item);
    // Calls the owner for the run, unless the run is stopped (then it unwinds).
    template <class F> void raise(RunState& state, F&& event);
    static void stop(RunState& state);

    std::atomic<Events*> m_owner{nullptr};
    RunLifecycle m_runs;                 // its lock guards m_current
    std::shared_ptr<RunState> m_current; // the newest run, until a Kill or a newer run
};
