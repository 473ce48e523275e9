#include "fixtures/ChildRun.h"
#include "job/JobChain.h"
#include "job/RegisteredThread.h"
#include "job/RunningThreadsRegister.h"
#include "job/Stage.h"
#include "job/StageFrame.h"
#include "platform/ThreadAnnotations.h"

#include <QRandomGenerator>
#include <QSemaphore>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

class Owner : public RegisteredThread::Events {
public:
    RunningThreadsRegister* reg = nullptr;
    RunningThreadsRegister* WhereIsMyRegister() override { return reg; }
};

// A stage whose body is given by the test.
class TestThread : public RegisteredThread {
public:
    explicit TestThread(Owner* owner) : RegisteredThread(owner) {}
    ~TestThread() override
    {
        if (destroyBegins)
            destroyBegins();
        stopAndWait();
        if (destroyStopped)
            destroyStopped();
    }

    using RegisteredThread::finalEventBegins;
    using RegisteredThread::raise;
    std::function<void(TestThread&)> body;
    std::atomic<int> bodyRuns{0};
    std::atomic<int> passes{0};
    std::atomic<bool> reachedEnd{false};
    QString failure;
    std::function<void()> destroyBegins;
    std::function<void()> destroyStopped;

protected:
    void Event_Run() override
    {
        ++bodyRuns;
        if (body)
            body(*this);
        reachedEnd = true;
    }
    void failedByException(const QString& message) override { failure = message; }
};

// A stage on the shared run frame; each run notes the record it worked on and how it ended.
class TestStage : public StageFrame {
public:
    explicit TestStage(Owner* owner)
        : StageFrame(owner, QStringLiteral("TestStage"), QStringLiteral("kTestSays"), QStringLiteral("Test says: "),
                     QStringLiteral("Test stage does not have a valid WorkUnit."))
    {
    }
    ~TestStage() override { stopAndWait(); }

    std::function<void(TestStage&)> step; // the run's one step, on the worker
    QSemaphore ended;                     // one per done or failed event

    struct Outcome {
        const QLWorkUnitClass* worked = nullptr; // the record the step saw
        QString failure;                         // empty: done
    };
    QList<Outcome> outcomes() const
    {
        std::lock_guard lock(m_mutex);
        return m_outcomes;
    }

protected:
    bool raiseStartEvent() override
    {
        return raise([] { return false; });
    }
    bool runSteps() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_worked = WUC.get();
        }
        if (step)
            step(*this);
        return true;
    }
    void raiseDoneEvent(const std::shared_ptr<QLWorkUnitClass>& wu) override
    {
        raise([&] { note(wu.get(), {}); });
    }
    void raiseFailedEvent(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu) override
    {
        note(wu.get(), message);
    }

private:
    void note(const QLWorkUnitClass* wu, const QString& failure)
    {
        {
            std::lock_guard lock(m_mutex);
            m_outcomes.append({failure.isEmpty() ? m_worked : wu, failure});
            m_worked = nullptr;
        }
        ended.release();
    }

    mutable std::mutex m_mutex;
    const QLWorkUnitClass* m_worked = nullptr;
    QList<Outcome> m_outcomes;
};

// A stage on the shared stage base whose one step raises a number of events; each owner counts what it got.
class TickerEvents : public RegisteredThread::Events {
public:
    RunningThreadsRegister* reg = nullptr;
    std::atomic<int> ticks{0};
    std::atomic<int> dones{0};
    RunningThreadsRegister* WhereIsMyRegister() override { return reg; }
    virtual bool Start() { return false; }
    virtual bool Tick()
    {
        ++ticks;
        return false;
    }
    virtual void Done(std::shared_ptr<QLWorkUnitClass>) { ++dones; }
    virtual void Failed(const QString&, std::shared_ptr<QLWorkUnitClass>) {}
};

const NamedText kTickerTexts[] = {{"kTickerSays", "Ticker says: "},
                                  {"kNoValidWorkUnit", "Ticker does not have a valid WorkUnit."}};

class Ticker : public Stage<TickerEvents> {
public:
    explicit Ticker(TickerEvents* owner)
        : Stage(owner, {kTickerTexts, "Ticker.", "kTickerSays", {}, "kTicker."},
                {&TickerEvents::Start, &TickerEvents::Done, &TickerEvents::Failed})
    {
    }
    ~Ticker() override { stopAndWait(); }
    static constexpr int kTicks = 20000;

protected:
    bool runSteps() override
    {
        for (int i = 0; i < kTicks; ++i)
            if (cancelled(raise([&] { return m_owner && m_owner->Tick(); })))
                return false;
        return true;
    }
};

// A body that passes checkpoints until it is stopped.
void spin(TestThread& t)
{
    for (;;) {
        t.checkpoint();
        ++t.passes;
        std::this_thread::yield();
    }
}

// The window's side of the run-ended notification: a receiver on the test's thread that notes every call.
struct RunEndedLog {
    QObject receiver;
    QList<quint64> generations;
    QList<bool> onReceiverThread;
    QList<bool> runningThen;
    std::function<void(quint64)> also; // runs after the note, on the receiver's thread

    void follow(RegisteredThread& t)
    {
        t.setRunEndedReceiver(&receiver, [this, &t](quint64 generation) {
            generations.append(generation);
            onReceiverThread.append(QThread::currentThread() == receiver.thread());
            runningThen.append(t.isRunning());
            if (also)
                also(generation);
        });
    }
};

// A busy wait of a random length up to some hundred microseconds: before a Kill, so that it lands anywhere from the
// run's start to its end, and as the pause of a run before its take, which widens the moment a Kill must find.
void spinAtRandom(QRandomGenerator& random, int most = 200000)
{
    volatile int sink = 0;
    for (int i = random.bounded(most); i > 0; --i)
        sink = sink + 1;
}

// One stage of a test job: each run hands its record on through the chain, as the real stages' owners do.
class ChainStage : public StageFrame {
public:
    ChainStage(Owner* owner, JobChain*& chain, JobChain::Link link)
        : StageFrame(owner, QStringLiteral("ChainStage"), QStringLiteral("kChainSays"), QStringLiteral("Chain says: "),
                     QStringLiteral("Chain stage does not have a valid WorkUnit.")),
          m_chain(chain), m_link(link)
    {
    }
    ~ChainStage() override { stopAndWait(); }

protected:
    bool raiseStartEvent() override
    {
        return raise([] { return false; });
    }
    bool runSteps() override
    {
        for (int i = 0; i < 3; ++i)
            checkpoint();
        return true;
    }
    void raiseDoneEvent(const std::shared_ptr<QLWorkUnitClass>& wu) override
    {
        raise([&] { m_chain->done(m_link, wu); });
    }
    void raiseFailedEvent(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu) override
    {
        m_chain->failed(m_link, message, wu);
    }

private:
    JobChain*& m_chain;
    const JobChain::Link m_link;
};

// Whoever runs the test's jobs: notes how the newest one ended and every failure shown.
class ChainObserver : public JobChain::Observer {
public:
    std::function<void(JobChain::Link to)> onHandedOver; // set while no job runs

    void handedOver(JobChain::Link, JobChain::Link to, bool) override
    {
        if (onHandedOver)
            onHandedOver(to);
    }
    void showFailure(JobChain::Link, const QString& message, const std::shared_ptr<QLWorkUnitClass>&,
                     std::function<void()> shown) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_failure = message;
        }
        shown();
    }
    void jobEnded(JobChain::Ending ending, const std::shared_ptr<QLWorkUnitClass>& unit) override
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_ending = ending;
        m_unit = unit.get();
        m_cond.notify_all();
    }
    // A new job is about to begin: what the last one left is forgotten.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_ended = false;
        m_unit = nullptr;
        m_failure.clear();
    }
    // How the job ended ("" when it did not end in time): "done", or what went otherwise.
    QString waitForEnd(const QLWorkUnitClass* expected)
    {
        std::unique_lock lock(m_mutex);
        if (!m_cond.wait_for(lock, std::chrono::seconds(20), [&] { return m_ended; }))
            return QStringLiteral("no end");
        if (m_ending == JobChain::Ending::Done && m_unit == expected)
            return QStringLiteral("done");
        return QStringLiteral("ended %1 with %2 record; failure shown: %3")
            .arg(int(m_ending))
            .arg(m_unit == expected ? "its"
                 : m_unit           ? "another"
                                    : "no")
            .arg(m_failure);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_ended = false;
    JobChain::Ending m_ending = JobChain::Ending::Done;
    const QLWorkUnitClass* m_unit = nullptr;
    QString m_failure;
};

} // namespace

class TestThreads : public QObject {
    Q_OBJECT
private slots:
    void registerAppliesEveryCommandInOrder_data();
    void registerAppliesEveryCommandInOrder();
    void withoutRegisterNoBodyRuns();
    void bodyRunsInsideAddAndRemove();
    void pauseGateHoldsOtherThreads();
    void killNeverWaitsAndDropsLaterEvents();
    void killReleasesBlockingCall();
    void threadKillsItself();
    void exceptionBecomesFailure();
    void runAfterKillStartsAfterUnwinding();
    void restartKeepsItsRecord_data();
    void restartKeepsItsRecord();
    void destroyWhileAnotherThreadCallsRun();
    void killBeforeRegistrationLeavesRegisterEmpty();
    void deleteFromOwnWorkerAborts();
    void runEndedComesQueuedAfterTheRun_data();
    void runEndedComesQueuedAfterTheRun();
    void restartAndDestroyFromRunEnded();
    void suspendedThenKilledEndsAndNotifies();
    void liveness_data();
    void liveness();
    void ownerChangedDuringRun_data();
    void ownerChangedDuringRun();
    void killRacingRun_data();
    void killRacingRun();
    void stoppedRunLeavesTheNewerRecord_data();
    void stoppedRunLeavesTheNewerRecord();
    void newJobKeepsItsRecordWhenTheOldOneIsStopped_data();
    void newJobKeepsItsRecordWhenTheOldOneIsStopped();
};

// Scripts of register commands on the threads a, b, c (none when no name), and what the register holds
// afterwards: the list in order, and which threads are suspended.
void TestThreads::registerAppliesEveryCommandInOrder_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("registered");
    QTest::addColumn<QString>("suspended");

    QTest::newRow("add twice, one remove takes the first") << QStringList{"Add a", "Add b", "Add a", "Remove a"} << "ba"
                                                           << "";
    QTest::newRow("remove of a thread not listed") << QStringList{"Add a", "Remove b"} << "a"
                                                   << "";
    QTest::newRow("suspend all except one") << QStringList{"Add a", "Add b", "Add c", "SuspendAllExcept b"} << "abc"
                                            << "ac";
    QTest::newRow("except none suspends all") << QStringList{"Add a", "Add b", "SuspendAllExcept"} << "ab"
                                              << "ab";
    // The burst that a single command slot would lose: the resume must win.
    QTest::newRow("suspend then resume at once")
        << QStringList{"Add a", "Add b", "SuspendAllExcept a", "ResumeAll"} << "ab"
        << "";
    QTest::newRow("suspend all") << QStringList{"Add a", "Add b", "SuspendAll"} << "ab"
                                 << "ab";
    QTest::newRow("kill all empties the list") << QStringList{"Add a", "Add b", "KillAll"} << ""
                                               << "";
    QTest::newRow("unknown command ignored") << QStringList{"Add a", "Frobnicate a"} << "a"
                                             << "";
}

void TestThreads::registerAppliesEveryCommandInOrder()
{
    QFETCH(QStringList, commands);
    QFETCH(QString, registered);
    QFETCH(QString, suspended);

    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread a(&owner), b(&owner), c(&owner);
    const auto byName = [&](const QString& n) -> RunningThreadsRegister::Thread* {
        return n == "a" ? &a : n == "b" ? &b : n == "c" ? &c : nullptr;
    };
    for (const QString& line : commands) {
        const QStringList parts = line.split(' ');
        RunningThreadsRegister::Thread* t = parts.size() > 1 ? byName(parts[1]) : nullptr;
        const QString& name = parts[0];
        if (name == "Add")
            reg.Add(t);
        else if (name == "Remove")
            reg.Remove(t);
        else if (name == "SuspendAllExcept")
            reg.SuspendAllExcept(t);
        else if (name == "ResumeAll")
            reg.ResumeAll();
        else if (name == "SuspendAll")
            reg.SuspendAll();
        else if (name == "KillAll")
            reg.KillAll();
    }
    QVERIFY(reg.waitUntilApplied(5000));

    QString listed;
    for (RunningThreadsRegister::Thread* t : reg.registered())
        listed += t == &a ? "a" : t == &b ? "b" : "c";
    QCOMPARE(listed, registered);
    QString paused;
    for (auto [n, t] : {std::pair{"a", &a}, std::pair{"b", &b}, std::pair{"c", &c}})
        if (t->isSuspended())
            paused += n;
    QCOMPARE(paused, suspended);
}

void TestThreads::withoutRegisterNoBodyRuns()
{
    Owner owner; // answers no register
    TestThread t(&owner);
    QVERIFY(t.Run());
    QVERIFY(t.waitUntilFinished(5000));
    QCOMPARE(t.bodyRuns.load(), 0);
    t.Kill(); // nothing to kill, nothing happens
    QVERIFY(!t.isRunning());
}

void TestThreads::bodyRunsInsideAddAndRemove()
{
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread t(&owner);
    QSemaphore inBody, leave;
    t.body = [&](TestThread&) {
        inBody.release();
        leave.acquire();
    };
    QVERIFY(t.Run());
    QVERIFY(inBody.tryAcquire(1, 5000));
    QVERIFY(!t.Run()); // a live run is not started twice
    QVERIFY(reg.waitUntilApplied(5000));
    QCOMPARE(reg.registered(), QList<RunningThreadsRegister::Thread*>{&t});
    leave.release();
    QVERIFY(t.waitUntilFinished(5000));
    QVERIFY(reg.waitUntilApplied(5000));
    QVERIFY(reg.registered().isEmpty());
    QCOMPARE(t.bodyRuns.load(), 1);
}

void TestThreads::pauseGateHoldsOtherThreads()
{
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread shower(&owner), other(&owner);
    shower.body = spin;
    other.body = spin;
    QVERIFY(shower.Run());
    QVERIFY(other.Run());
    QTRY_COMPARE(reg.registered().size(), 2);

    // The message shown from one stage holds the other at its next checkpoint.
    reg.SuspendAllExcept(&shower);
    QVERIFY(reg.waitUntilApplied(5000));
    QTRY_VERIFY(other.isHeld());
    QVERIFY(!shower.isSuspended());
    const int otherPasses = other.passes;
    const int showerPasses = shower.passes;
    QTRY_VERIFY(shower.passes > showerPasses + 100);
    QCOMPARE(other.passes.load(), otherPasses);

    reg.ResumeAll();
    QVERIFY(reg.waitUntilApplied(5000));
    QTRY_VERIFY(other.passes > otherPasses);
    QVERIFY(!other.isHeld());

    shower.Kill();
    other.Kill();
    QVERIFY(shower.waitUntilFinished(5000));
    QVERIFY(other.waitUntilFinished(5000));
    QVERIFY(!shower.reachedEnd);
    QVERIFY(reg.waitUntilApplied(5000));
    QVERIFY(reg.registered().isEmpty());
}

void TestThreads::killNeverWaitsAndDropsLaterEvents()
{
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread t(&owner);
    QSemaphore inEvent, answer;
    std::atomic<int> eventsSent{0};
    std::atomic<bool> answerUsed{false};
    t.body = [&](TestThread& self) {
        // A handler that is still busy when the stage is killed: its answer must not be used.
        const bool cancel = self.raise([&] {
            ++eventsSent;
            inEvent.release();
            answer.acquire();
            return false;
        });
        answerUsed = true;
        Q_UNUSED(cancel);
        self.raise([&] { return ++eventsSent > 0; });
    };
    QVERIFY(t.Run());
    QVERIFY(inEvent.tryAcquire(1, 5000));
    const quint64 generation = t.generation();
    QVERIFY(t.isLive(generation));
    t.Kill(); // returns although the worker is still inside the handler
    QVERIFY(!t.isLive(generation));
    answer.release();
    QVERIFY(t.waitUntilFinished(5000));
    QVERIFY(!answerUsed);
    QCOMPARE(eventsSent.load(), 1);
    QVERIFY(!t.reachedEnd);
    QVERIFY(t.failure.isEmpty()); // a stop is not a failure
}

void TestThreads::killReleasesBlockingCall()
{
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread t(&owner);
    auto reply = std::make_shared<PendingReply>();
    std::atomic<bool> gotAnswer{false};
    QSemaphore waiting;
    t.body = [&](TestThread& self) {
        waiting.release();
        gotAnswer = self.waitForReply(reply).has_value();
        self.checkpoint();
    };
    QVERIFY(t.Run());
    QVERIFY(waiting.tryAcquire(1, 5000));
    QTRY_VERIFY(reply->isAwaited());
    t.Kill();
    QVERIFY(t.waitUntilFinished(5000));
    QVERIFY(!gotAnswer);
    QVERIFY(reply->isReleased());
    reply->give(true); // a late answer of the GUI goes nowhere
}

void TestThreads::threadKillsItself()
{
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread t(&owner);
    std::atomic<bool> afterKill{false};
    t.body = [&](TestThread& self) {
        self.Kill();
        afterKill = true;
    };
    QVERIFY(t.Run());
    QVERIFY(t.waitUntilFinished(5000));
    QCOMPARE(t.bodyRuns.load(), 1);
    QVERIFY(!afterKill);
    QVERIFY(t.failure.isEmpty());
    QVERIFY(reg.waitUntilApplied(5000));
    QVERIFY(reg.registered().isEmpty());
}

void TestThreads::exceptionBecomesFailure()
{
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread t(&owner);
    t.body = [](TestThread&) { throw std::runtime_error("Disk on fire."); };
    QVERIFY(t.Run());
    QVERIFY(t.waitUntilFinished(5000));
    QCOMPARE(t.failure, QString("Disk on fire."));
    QVERIFY(reg.waitUntilApplied(5000));
    QVERIFY(reg.registered().isEmpty()); // not left behind in the register
}

void TestThreads::runAfterKillStartsAfterUnwinding()
{
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread t(&owner);
    QSemaphore inBody, leave;
    std::atomic<int> concurrent{0}, maxConcurrent{0};
    t.body = [&](TestThread& self) {
        const int now = ++concurrent;
        maxConcurrent = std::max(maxConcurrent.load(), now);
        inBody.release();
        if (self.bodyRuns == 1)
            leave.acquire(); // the first run is busy outside any checkpoint when it is killed
        --concurrent;
        self.checkpoint();
    };
    QVERIFY(t.Run());
    QVERIFY(inBody.tryAcquire(1, 5000));
    const quint64 first = t.generation();
    t.Kill();
    QVERIFY(t.Run()); // taken up once the killed run has unwound
    leave.release();
    QVERIFY(inBody.tryAcquire(1, 5000));
    QVERIFY(t.waitUntilFinished(5000));
    QCOMPARE(t.bodyRuns.load(), 2);
    QCOMPARE(maxConcurrent.load(), 1);
    QVERIFY(t.generation() > first);
    QVERIFY(t.reachedEnd);
}

// A record handed over for a restart belongs to the new run, never to the one still unwinding, and the restart
// is taken as soon as the old run is stopped or has raised its done event.
void TestThreads::restartKeepsItsRecord_data()
{
    QTest::addColumn<bool>("afterKill");
    QTest::newRow("after Kill") << true;
    QTest::newRow("after Done") << false;
}

void TestThreads::restartKeepsItsRecord()
{
    QFETCH(bool, afterKill);
    constexpr int kRounds = 1000;

    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestStage stage(&owner);
    QList<std::shared_ptr<QLWorkUnitClass>> records;
    for (int i = 0; i <= kRounds; ++i)
        records.append(QLWorkUnitClass::create(0));

    QSemaphore inStep, leave;
    std::atomic<bool> holdEachRun{afterKill};
    stage.step = [&](TestStage& self) {
        if (!holdEachRun)
            return;
        // Busy outside any checkpoint when it is killed, so the restart waits for it to unwind.
        inStep.release();
        leave.acquire();
        self.checkpoint();
    };

    stage.AddWorkUnit(records[0]);
    QVERIFY(stage.Run());
    for (int i = 1; i <= kRounds; ++i) {
        if (afterKill) {
            QVERIFY(inStep.tryAcquire(1, 10000));
            stage.Kill();
            if (i == kRounds)
                holdEachRun = false;
            stage.AddWorkUnit(records[i]);
            QVERIFY2(stage.Run(), qPrintable(QString("round %1").arg(i)));
            leave.release();
        } else {
            QVERIFY(stage.ended.tryAcquire(1, 10000));
            stage.AddWorkUnit(records[i]);
            QVERIFY2(stage.Run(), qPrintable(QString("round %1: refused after Done").arg(i)));
        }
    }
    QVERIFY(stage.ended.tryAcquire(1, 10000));
    QVERIFY(stage.waitUntilFinished(10000));

    const QList<TestStage::Outcome> outcomes = stage.outcomes();
    // A killed run raises nothing; every run that was let finish has its own record.
    QCOMPARE(outcomes.size(), afterKill ? 1 : kRounds + 1);
    for (int i = 0; i < outcomes.size(); ++i) {
        const int round = afterKill ? kRounds : i;
        QVERIFY2(outcomes[i].failure.isEmpty(),
                 qPrintable(QString("round %1: %2").arg(round).arg(outcomes[i].failure)));
        QVERIFY2(outcomes[i].worked == records[round].get(),
                 qPrintable(QString("round %1: another record").arg(round)));
    }
}

// The window is closed while a stage's done handler, on another worker, starts the next stage.
void TestThreads::destroyWhileAnotherThreadCallsRun()
{
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    for (int round = 0; round < 200; ++round) {
        auto* t = new TestThread(&owner);
        t->body = [](TestThread& self) {
            for (int i = 0; i < 3; ++i)
                self.checkpoint();
        };
        std::atomic<bool> destroying{false};
        QSemaphore callerLeft;
        t->destroyBegins = [&] { destroying = true; };
        // The caller's last Run() overlaps the destruction; the object outlives it.
        t->destroyStopped = [&] { callerLeft.acquire(); };
        std::thread caller([&] {
            do
                t->Run();
            while (!destroying);
            t->Run();
            callerLeft.release();
        });
        while (t->bodyRuns < 1)
            std::this_thread::yield();
        delete t;
        caller.join();
    }
    QVERIFY(reg.waitUntilApplied(10000));
    QVERIFY(reg.registered().isEmpty());
}

// A Kill right after Run, before the worker has listed itself, leaves nothing in the register.
void TestThreads::killBeforeRegistrationLeavesRegisterEmpty()
{
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread t(&owner);
    t.body = spin;
    int left = 0;
    for (int round = 0; round < 300; ++round) {
        QVERIFY(t.Run());
        t.Kill();
        QVERIFY(t.waitUntilFinished(10000));
        QVERIFY(reg.waitUntilApplied(10000));
        if (!reg.registered().isEmpty()) {
            ++left;
            reg.Remove(&t); // the next round starts clean
        }
    }
    QCOMPARE(left, 0);
}

// An owner that deletes its stage inside one of the stage's events: the stage would go on running on freed
// memory. It stops the program at once with a message saying what happened (in a child process here).
void TestThreads::deleteFromOwnWorkerAborts()
{
    if (qEnvironmentVariableIsSet("QUILLET_SELF_DELETE_CHILD")) {
        RunningThreadsRegister reg;
        Owner owner;
        owner.reg = &reg;
        auto* t = new TestThread(&owner);
        std::atomic<bool> deleted{false};
        t->body = [&](TestThread& self) {
            self.raise([&] {
                delete &self;
                deleted = true;
            });
        };
        t->Run();
        while (!deleted)
            std::this_thread::yield();
        QFAIL("the stage was deleted from its own worker and nothing stopped the program");
    }
    const QString problem =
        ChildRun::abortsWith("deleteFromOwnWorkerAborts", "QUILLET_SELF_DELETE_CHILD", "destroyed from its own worker");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Every way a run ends is told once, by a call queued to the receiver's thread (never made on the worker), after
// the run has unwound: the stage is no longer running then.
void TestThreads::runEndedComesQueuedAfterTheRun_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("ends by itself") << "itself";
    QTest::newRow("killed") << "killed";
    QTest::newRow("body throws") << "throws";
    QTest::newRow("no register") << "no register";
    QTest::newRow("kills itself") << "kills itself";
}

void TestThreads::runEndedComesQueuedAfterTheRun()
{
    QFETCH(QString, ending);
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = ending == "no register" ? nullptr : &reg;
    TestThread t(&owner);
    RunEndedLog log;
    log.follow(t);
    QSemaphore inBody;
    t.body = [&](TestThread& self) {
        if (ending == "throws")
            throw std::runtime_error("Disk on fire.");
        if (ending == "kills itself")
            self.Kill();
        if (ending == "killed") {
            inBody.release();
            spin(self);
        }
    };
    QVERIFY(t.Run());
    const quint64 generation = t.generation();
    if (ending == "killed") {
        QVERIFY(inBody.tryAcquire(1, 5000));
        t.Kill();
    }
    QVERIFY(t.waitUntilFinished(5000));
    QVERIFY(log.generations.isEmpty()); // only the receiver's event loop delivers it
    QTRY_COMPARE(log.generations, QList<quint64>{generation});
    QCOMPARE(log.onReceiverThread, QList<bool>{true});
    QCOMPARE(log.runningThen, QList<bool>{false});
    QVERIFY(reg.waitUntilApplied(5000));
    QVERIFY(reg.registered().isEmpty());
}

// The window restarts a stage from the notification of its last run (the result stage after its own failure),
// and deletes it from there once the job is over.
void TestThreads::restartAndDestroyFromRunEnded()
{
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    auto* stage = new TestStage(&owner);
    QList<std::shared_ptr<QLWorkUnitClass>> records;
    for (int i = 0; i < 50; ++i)
        records.append(QLWorkUnitClass::create(1));
    int started = 0;
    bool deleted = false;
    RunEndedLog log;
    log.also = [&](quint64) {
        if (started == records.size()) {
            delete stage;
            deleted = true;
            return;
        }
        stage->AddWorkUnit(records[started++]);
        QVERIFY(stage->Run());
    };
    log.follow(*stage);
    stage->AddWorkUnit(records[started++]);
    QVERIFY(stage->Run());
    QTRY_VERIFY_WITH_TIMEOUT(deleted, 30000);
    QCOMPARE(log.generations.size(), records.size());
    QVERIFY(!log.onReceiverThread.contains(false));
    QVERIFY(!log.runningThen.contains(true));
    QVERIFY(reg.waitUntilApplied(5000));
    QVERIFY(reg.registered().isEmpty());
}

// A stage held at the pause gate (a message of another stage shows) and then killed still ends and says so.
void TestThreads::suspendedThenKilledEndsAndNotifies()
{
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread t(&owner);
    t.body = spin;
    RunEndedLog log;
    log.follow(t);
    QVERIFY(t.Run());
    QTRY_COMPARE(reg.registered().size(), 1);
    reg.SuspendAll();
    QTRY_VERIFY(t.isHeld());
    t.Kill();
    QTRY_COMPARE(log.generations.size(), 1);
    QCOMPARE(log.runningThen, QList<bool>{false});
    QVERIFY(!t.reachedEnd);
    QVERIFY(reg.waitUntilApplied(5000));
    QVERIFY(reg.registered().isEmpty());
}

// Live: the newest run that nobody has killed. A run that ended by itself stays live, so its final event is
// still taken; a newer run, a Kill and a killed restart are not.
void TestThreads::liveness_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("firstLive");
    QTest::addColumn<bool>("secondLive");
    QTest::newRow("ended by itself") << "" << true << false;
    QTest::newRow("killed after it ended") << "kill" << false << false;
    QTest::newRow("run again") << "run" << false << true;
    QTest::newRow("run again, then killed") << "run kill" << false << false;
}

void TestThreads::liveness()
{
    QFETCH(QString, then);
    QFETCH(bool, firstLive);
    QFETCH(bool, secondLive);
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread t(&owner);
    QVERIFY(!t.isLive(0)); // not a run: events from outside any worker are never live
    QVERIFY(t.Run());
    const quint64 first = t.generation();
    QVERIFY(t.waitUntilFinished(5000));
    quint64 second = first + 1;
    for (const QString& step : then.split(' ', Qt::SkipEmptyParts)) {
        if (step == "kill") {
            t.Kill();
        } else {
            QVERIFY(t.Run());
            second = t.generation();
            QVERIFY(t.waitUntilFinished(5000));
        }
    }
    QCOMPARE(t.isLive(first), firstLive);
    QCOMPARE(t.isLive(second), secondLive);
}

// The owner may change while a run goes on, even to none: every event goes to one owner or is answered as an
// unhandled one, and the run ends normally.
void TestThreads::ownerChangedDuringRun_data()
{
    QTest::addColumn<bool>("throughNone");
    QTest::newRow("between two owners") << false;
    QTest::newRow("also to none") << true;
}

void TestThreads::ownerChangedDuringRun()
{
    QFETCH(bool, throughNone);
    RunningThreadsRegister reg;
    TickerEvents a, b;
    a.reg = b.reg = &reg;
    Ticker stage(&a);
    stage.AddWorkUnit(QLWorkUnitClass::create(0));
    QVERIFY(stage.Run());
    for (int i = 0; stage.isRunning(); ++i)
        stage.setOwner(i % 3 == 2 && throughNone ? nullptr : i % 2 ? &a : &b);
    stage.setOwner(&a);
    QVERIFY(stage.waitUntilFinished(10000));
    if (throughNone) {
        QVERIFY(a.ticks + b.ticks <= Ticker::kTicks);
    } else {
        QCOMPARE(a.ticks + b.ticks, Ticker::kTicks);
        QCOMPARE(a.dones + b.dones, 1);
    }
}

// Kill on one thread and Run on another, at one moment of the run before: whatever order they take, the newest
// run is either not live, or live and running its body unstopped while it is listed. A live run that was
// stopped would never send its final event, and the window would wait for it for ever.
void TestThreads::killRacingRun_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<int>("rounds");
    QTest::newRow("in its final event") << "final" << 10000;
    QTest::newRow("in its body") << "body" << 2000;
    QTest::newRow("ended by itself") << "ended" << 2000;
}

void TestThreads::killRacingRun()
{
    QFETCH(QString, moment);
    QFETCH(int, rounds);
#ifdef QUILLET_TSAN
    // A round costs the thread sanitizer some hundred times more (several threads start in each); a tenth of the
    // rounds still takes every order of the two calls many times.
    rounds /= 10;
#endif
    // The run the round starts is held at the moment; any later run notes how it began.
    std::atomic<quint64> heldRun{0};
    std::atomic<bool> letGo{false};
    QSemaphore atMoment;
    struct Began {
        quint64 run = 0;
        bool stopped = false;
        bool listed = false;
    };
    std::mutex beganMutex;
    QList<Began> began;

    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestThread t(&owner);
    t.body = [&](TestThread& self) {
        const quint64 run = RegisteredThread::currentRun();
        if (run == heldRun) {
            if (moment == QLatin1String("ended"))
                return;
            if (moment == QLatin1String("final"))
                self.finalEventBegins();
            atMoment.release();
            while (!letGo) {
                if (moment == QLatin1String("body"))
                    self.checkpoint();
                std::this_thread::yield();
            }
            return;
        }
        Began b{run, self.stopRequested(), false};
        // The register has applied this run's Add once it is idle.
        b.listed = reg.waitUntilApplied(10000) && reg.registered().contains(&self);
        std::lock_guard lock(beganMutex);
        began.append(b);
    };

    // The other thread: Kill in even rounds, Run in odd ones, as soon as the round says go.
    std::atomic<int> go{-1}, done{-1};
    std::thread other([&] {
        for (int round = 0; round < rounds; ++round) {
            while (go.load() < round)
                std::this_thread::yield();
            if (round % 2)
                t.Run();
            else
                t.Kill();
            done = round;
        }
    });
    // However the test ends, the other thread and the held run finish.
    const auto finish = qScopeGuard([&] {
        letGo = true;
        go = rounds;
        other.join();
    });

    int liveButStopped = 0, neverBegan = 0, unlisted = 0, leftListed = 0;
    QString first;
    const auto problem = [&](int& count, int round, const QString& what) {
        if (count++ == 0 && first.isEmpty())
            first = QStringLiteral("round %1: %2").arg(round).arg(what);
    };
    for (int round = 0; round < rounds; ++round) {
        letGo = false;
        heldRun = t.generation() + 1;
        QVERIFY2(t.Run(), qPrintable(QStringLiteral("round %1: not started").arg(round)));
        if (moment == QLatin1String("ended"))
            QVERIFY(t.waitUntilFinished(10000));
        else
            QVERIFY(atMoment.tryAcquire(1, 10000));

        go = round;
        letGo = true;
        if (round % 2)
            t.Kill();
        else
            t.Run();
        while (done.load() < round)
            std::this_thread::yield();
        QVERIFY(t.waitUntilFinished(20000));

        const quint64 newest = t.generation();
        if (t.isLive(newest) && newest != heldRun) {
            std::lock_guard lock(beganMutex);
            const auto it = std::find_if(began.cbegin(), began.cend(), [&](const Began& b) { return b.run == newest; });
            if (it == began.cend())
                problem(neverBegan, round, QStringLiteral("run %1 is live but never began").arg(newest));
            else if (it->stopped)
                problem(liveButStopped, round, QStringLiteral("run %1 is live but was stopped").arg(newest));
            else if (!it->listed)
                problem(unlisted, round, QStringLiteral("run %1 ran unlisted").arg(newest));
        }
        QVERIFY(reg.waitUntilApplied(10000));
        if (!reg.registered().isEmpty()) {
            problem(leftListed, round, QStringLiteral("left listed after its run"));
            reg.Remove(&t);
        }
        std::lock_guard lock(beganMutex);
        began.clear();
    }
    QVERIFY2(liveButStopped + neverBegan + unlisted + leftListed == 0,
             qPrintable(QStringLiteral("%1 live but stopped, %2 live but never began, %3 unlisted, %4 left listed; "
                                       "first: %5")
                            .arg(liveButStopped)
                            .arg(neverBegan)
                            .arg(unlisted)
                            .arg(leftListed)
                            .arg(first)));
}

// A run that was stopped while it still unwinds never takes the record given to the run after it, wherever the
// stop finds it: at a random moment while every run pauses a random while before its take, or held there.
void TestThreads::stoppedRunLeavesTheNewerRecord_data()
{
    QTest::addColumn<bool>("heldBeforeTake");
    QTest::addColumn<int>("rounds");
    QTest::newRow("stopped at a random moment") << false << 3000;
    QTest::newRow("stopped just before its take") << true << 500;
}

void TestThreads::stoppedRunLeavesTheNewerRecord()
{
    QFETCH(bool, heldBeforeTake);
    QFETCH(int, rounds);
#ifdef QUILLET_TSAN
    rounds /= 10; // see killRacingRun
#endif
    std::atomic<quint64> heldRun{0};
    QSemaphore atTake, goOn;
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    TestStage stage(&owner);
    stage.setBeforeTakeSeamForTesting([&](quint64 run) {
        if (!heldBeforeTake) {
            spinAtRandom(*QRandomGenerator::global());
        } else if (run == heldRun) {
            atTake.release();
            goOn.acquire();
        }
    });
    QRandomGenerator random(39);

    int lost = 0;
    QString first;
    for (int round = 0; round < rounds; ++round) {
        const auto older = QLWorkUnitClass::create(0);
        const auto newer = QLWorkUnitClass::create(0);
        stage.AddWorkUnit(older);
        heldRun = heldBeforeTake ? stage.generation() + 1 : 0;
        QVERIFY(stage.Run());
        if (heldBeforeTake)
            QVERIFY(atTake.tryAcquire(1, 10000));
        else
            spinAtRandom(random, 400000);
        stage.Kill();
        stage.AddWorkUnit(newer);
        QVERIFY2(stage.Run(), qPrintable(QStringLiteral("round %1: refused").arg(round)));
        if (heldBeforeTake)
            goOn.release();
        QVERIFY(stage.waitUntilFinished(10000));

        const QList<TestStage::Outcome> outcomes = stage.outcomes();
        const bool ok =
            !outcomes.isEmpty() && outcomes.last().failure.isEmpty() && outcomes.last().worked == newer.get();
        if (!ok && lost++ == 0)
            first = QStringLiteral("round %1: %2")
                        .arg(round)
                        .arg(outcomes.isEmpty() ? QStringLiteral("no end") : outcomes.last().failure);
    }
    QVERIFY2(
        lost == 0,
        qPrintable(QStringLiteral("%1 of %2 rounds lost the newer record; first %3").arg(lost).arg(rounds).arg(first)));
}

// The window's Start while the job before is still on its way (stop, begin, the checker's done): the new job's
// record reaches every stage, whether the stop lands at a random moment of the old job's hand-overs (every run
// pausing a random while before its take) or holds a stage of it just before its take until the new job has given
// that stage its own.
void TestThreads::newJobKeepsItsRecordWhenTheOldOneIsStopped_data()
{
    QTest::addColumn<bool>("heldBeforeTake");
    QTest::addColumn<int>("rounds");
    QTest::newRow("stopped at a random moment") << false << 1000;
    QTest::newRow("a stage held just before its take") << true << 300;
}

void TestThreads::newJobKeepsItsRecordWhenTheOldOneIsStopped()
{
    QFETCH(bool, heldBeforeTake);
    QFETCH(int, rounds);
#ifdef QUILLET_TSAN
    rounds /= 10; // see killRacingRun
#endif
    // The held stage: the old job's run of it waits before its take until the new job has handed it its record.
    std::atomic<int> heldLink{-1};
    std::atomic<bool> holdNext{false}, releaseOnHandOver{false};
    QSemaphore atTake, goOn;
    RunningThreadsRegister reg;
    Owner owner;
    owner.reg = &reg;
    JobChain* chain = nullptr;
    std::vector<std::unique_ptr<ChainStage>> stages;
    std::array<JobChain::Member, JobChain::kLinks> members{};
    for (int link = JobChain::ListBuilder; link < JobChain::kLinks; ++link) {
        stages.push_back(std::make_unique<ChainStage>(&owner, chain, JobChain::Link(link)));
        members[link].stage = stages.back().get();
    }
    ChainObserver observer;
    std::recursive_mutex lock;
    JobChain theChain(members, observer, lock);
    chain = &theChain;
    // However the test ends, no run is left to call the chain once it is gone.
    const auto stopStages = qScopeGuard([&] {
        goOn.release(2);
        for (const auto& stage : stages)
            stage->stopAndWait();
    });
    for (int link = JobChain::ListBuilder; link < JobChain::kLinks; ++link) {
        stages[link - 1]->setBeforeTakeSeamForTesting([&, link](quint64) {
            if (!heldBeforeTake) {
                spinAtRandom(*QRandomGenerator::global());
            } else if (link == heldLink && holdNext.exchange(false)) {
                atTake.release();
                goOn.acquire();
            }
        });
    }
    observer.onHandedOver = [&](JobChain::Link to) {
        if (to == heldLink && releaseOnHandOver.exchange(false))
            goOn.release();
    };
    QRandomGenerator random(39);

    int lost = 0;
    QString first;
    for (int round = 0; round < rounds; ++round) {
        const auto older = QLWorkUnitClass::create(0);
        const auto newer = QLWorkUnitClass::create(0);
        heldLink = JobChain::ListBuilder + round % (JobChain::kLinks - JobChain::ListBuilder);
        holdNext = heldBeforeTake;
        theChain.stop();
        theChain.begin();
        observer.clear();
        theChain.done(JobChain::Checker, older);
        if (heldBeforeTake)
            QVERIFY(atTake.tryAcquire(1, 10000));
        else
            spinAtRandom(random, 400000);

        theChain.stop();
        theChain.begin();
        observer.clear();
        releaseOnHandOver = heldBeforeTake; // from here on only the new job hands over
        theChain.done(JobChain::Checker, newer);
        const QString ending = observer.waitForEnd(newer.get());
        if (releaseOnHandOver.exchange(false)) {
            goOn.release(); // the new job never reached the held stage
            if (ending == QLatin1String("done"))
                QFAIL("the new job ended done without passing the held stage");
        }
        if (ending != QLatin1String("done") && lost++ == 0)
            first = QStringLiteral("round %1, stage %2: %3").arg(round).arg(heldLink.load()).arg(ending);
    }
    theChain.stop();
    for (const auto& stage : stages)
        QVERIFY(stage->waitUntilFinished(10000));
    QVERIFY2(lost == 0, qPrintable(QStringLiteral("%1 of %2 new jobs did not end done with their record; first %3")
                                       .arg(lost)
                                       .arg(rounds)
                                       .arg(first)));
}

QTEST_GUILESS_MAIN(TestThreads)
#include "tst_threads.moc"
