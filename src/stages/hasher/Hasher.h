#pragma once
#include "platform/FolderItem.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The MD5 digest of one file for the duplicate pane, computed on a worker of its own and handed over
// as a short two-line text (or a word for a package or an item that cannot be read).
// Every Run is a fresh run with its own generation number. Kill stops the run at its next yield point
// and never waits for it; a stopped run raises no further event. Only regular files are read: links,
// FIFOs, sockets and devices are never followed or read (a FIFO would block, /dev/zero never ends).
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

    void setOwner(Events* owner) { m_owner = owner; }

    // The item to hash; set before Run, which takes it for the new run.
    FolderItem file;

    // Starts a fresh run on the present file; a run still going is stopped first (and not waited for).
    void Run();
    // Stops the current run: no event follows. Does nothing when no run is going.
    void Kill();

    bool isRunning() const;
    quint64 generation() const { return m_generation.load(); }
    // True while the run of that generation is the current one and has not been stopped.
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
        std::atomic<bool> stop{false};
        std::atomic<bool> finished{false};
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<RunState> state;
    };

    void runBody(const std::shared_ptr<RunState>& state, const FolderItem& item);
    void reapFinishedLocked();

    Events* m_owner = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Worker> m_workers;
    std::shared_ptr<RunState> m_current;
    std::atomic<quint64> m_generation{0};
};
