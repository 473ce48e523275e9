#pragma once
#include "job/QLWorkUnitClass.h"

#include <QMutexLocker>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class RegisteredThread;
class StageFrame;

// The road of one job: checker, list builder, sort, preview, copy, logger, result. No stage knows its successor:
// each stage's done event gives the job record to the chain, which checks it and starts the next stage. A failure
// is shown, then the result stage runs on the record, so that the user sees what was done before it; a result
// stage that fails itself is started once more. The job window and the headless runner both run their jobs
// through the chain: they answer the stages' other events themselves and only observe the chain.
//
// Threads: done(), failed() and cancelled() are called inside the stage's event, on the thread that raised it
// (the checker's and the preview's: also the GUI thread). A stage starts under the hand-over lock, which stop()
// takes too: once a job was stopped, nothing of it starts again, and a late event of a stopped run is ignored.
// Nothing here waits for another thread.
class JobChain {
public:
    enum Link { Checker, ListBuilder, Sort, Preview, Copy, Logger, Result };
    static constexpr int kLinks = Result + 1;

    // How a job ended.
    enum class Ending {
        Done,      // every stage succeeded; the result stage has run
        Reported,  // a stage failed; the result stage has run on the record (or could not)
        Stopped,   // the checker failed, or a stage ended without a record: no result stage
        Cancelled, // the user cancelled the preview: the job ends without a result
    };

    // What the chain tells whoever runs the job (the job window, the runner). Called on the thread of the event
    // that led to it, with the hand-over lock held, except showFailure.
    class Observer {
    public:
        virtual ~Observer() = default;
        // The record is about to go on from `from` to `to`; afterFailure: `from` failed and `to` is the result
        // stage. False: the job ends here, and the observer ends it itself.
        virtual bool goOn(Link /*from*/, Link /*to*/, const std::shared_ptr<QLWorkUnitClass>& /*unit*/,
                          bool /*afterFailure*/)
        {
            return true;
        }
        // `to` runs with the record: `from` is done, or, afterFailure, `from` failed and `to` is the result stage.
        virtual void handedOver(Link /*from*/, Link /*to*/, bool /*afterFailure*/) {}
        // A failure to show the user, on the thread that reported it, without the lock. The observer calls
        // shown() once the message has been seen, on any thread, at once or later; what it never shows needs no
        // call. unit: the record that came with the failure (the checker's too).
        virtual void showFailure(Link link, const QString& message, const std::shared_ptr<QLWorkUnitClass>& unit,
                                 std::function<void()> shown) = 0;
        // The job is over.
        virtual void jobEnded(Ending ending, const std::shared_ptr<QLWorkUnitClass>& unit) = 0;
    };

    // One link: its stage (none for the checker, which its owner runs) and its prefix in the record's
    // Log_Messages ("Mr. Sort says: ").
    struct Member {
        StageFrame* stage = nullptr;
        QString says;
    };
    // lock: the hand-over lock, also the owner's (the window changes its pages under it).
    JobChain(const std::array<Member, kLinks>& members, Observer& observer, std::recursive_mutex& lock);
    JobChain(const JobChain&) = delete;
    JobChain& operator=(const JobChain&) = delete;

    // A new job: whatever the last one still runs is stopped (nobody waits), and its late events are ignored.
    void begin();
    // Stops every stage of the job; nothing starts again until begin().
    void stop();

    // The stage of link ended its run with its done event (the checker: its check passed).
    void done(Link link, const std::shared_ptr<QLWorkUnitClass>& unit);
    // The stage of link reported its failure. The failure of the checker, or one without a record, ends the job.
    void failed(Link link, const QString& message, const std::shared_ptr<QLWorkUnitClass>& unit);
    // The user cancelled the preview.
    void cancelled(const std::shared_ptr<QLWorkUnitClass>& unit);

    // The link whose stage runs on thread (the calling thread's, RegisteredThread::current()); Checker for any other.
    Link linkOf(const RegisteredThread* thread) const;
    // Whether the chain stopped that run of the stage: what the run still sends is dropped. Any thread.
    bool stoppedRun(const RegisteredThread* stage, quint64 run) const;

    // The text of a stage that could not be started.
    static QString kStageDidNotStart();

private:
    bool eventCounts() const;
    void handOn(Link from, Link to, const std::shared_ptr<QLWorkUnitClass>& unit, bool afterFailure);
    bool start(Link link, const std::shared_ptr<QLWorkUnitClass>& unit, bool afterFailure);
    void afterFailure(quint64 job, Link link, const std::shared_ptr<QLWorkUnitClass>& unit);
    void kill(Link link);
    void stopAll();

    const std::array<Member, kLinks> m_members;
    Observer& m_observer;
    std::recursive_mutex& m_lock; // a standard mutex, so that the thread sanitizer sees the order it gives
    std::array<std::atomic<quint64>, kLinks> m_stoppedRun{}; // per link, the newest run the chain stopped
    // Under the lock.
    quint64 m_job = 0;
    bool m_stopped = false;
    bool m_failed = false;          // a stage of the job failed
    bool m_resultRestarted = false; // the result stage was started again after its own failure
};
