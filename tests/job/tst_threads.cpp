#include "job/RegisteredThread.h"
#include "job/RunningThreadsRegister.h"

#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <functional>
#include <stdexcept>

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
    ~TestThread() override { stopAndWait(); }

    using RegisteredThread::raise;
    std::function<void(TestThread&)> body;
    std::atomic<int> bodyRuns{0};
    std::atomic<int> passes{0};
    std::atomic<bool> reachedEnd{false};
    QString failure;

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

// A body that passes checkpoints until it is stopped.
void spin(TestThread& t)
{
    for (;;) {
        t.checkpoint();
        ++t.passes;
        QThread::usleep(200);
    }
}

bool advances(const std::atomic<int>& counter)
{
    const int before = counter.load();
    QThread::msleep(60);
    return counter.load() != before;
}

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
    const auto byName = [&](const QString& n) -> RegisteredThread* {
        return n == "a" ? &a : n == "b" ? &b : n == "c" ? &c : nullptr;
    };
    for (const QString& line : commands) {
        const QStringList parts = line.split(' ');
        RegisteredThread* t = parts.size() > 1 ? byName(parts[1]) : nullptr;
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
    for (RegisteredThread* t : reg.registered())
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
    QCOMPARE(reg.registered(), QList<RegisteredThread*>{&t});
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
    QThread::msleep(20);
    QVERIFY(!advances(other.passes));
    QVERIFY(advances(shower.passes));

    reg.ResumeAll();
    QVERIFY(reg.waitUntilApplied(5000));
    QVERIFY(advances(other.passes));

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
    QThread::msleep(20);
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

QTEST_GUILESS_MAIN(TestThreads)
#include "tst_threads.moc"
