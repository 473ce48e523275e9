#pragma once
#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class RegisteredThread;

// The register of one job window's running stage threads. Each operation stores its command and
// returns at once; the register's own thread applies the commands, every one of them and in the
// order they were given, so a ResumeAll is never lost behind a later command.
class RunningThreadsRegister {
public:
    RunningThreadsRegister();
    RunningThreadsRegister(const RunningThreadsRegister&) = delete;
    RunningThreadsRegister& operator=(const RunningThreadsRegister&) = delete;
    // Waits for the commands still stored; applying them never blocks. Outlives its threads.
    ~RunningThreadsRegister();

    void Add(RegisteredThread* t);
    void KillAll();
    void Remove(RegisteredThread* t);
    void ResumeAll();
    void SuspendAll();
    void SleepAll(int milliseconds, bool wakeEarly);
    void SuspendAllExcept(RegisteredThread* t);
    void SleepAllExcept(RegisteredThread* t, int milliseconds, bool wakeEarly);

    // The registered threads as the register's thread last left them.
    QList<RegisteredThread*> registered() const;
    // For tests and the quit path: waits until every stored command has been applied.
    bool waitUntilApplied(int timeoutMs) const;
    // A thread object that ends: drops it from the list and from the stored commands.
    void forget(RegisteredThread* t);

private:
    // What a stored command does: one per operation above.
    enum class Operation { Add, KillAll, Remove, ResumeAll, SleepAll, SleepAllExcept, SuspendAll, SuspendAllExcept };
    struct Command {
        Operation CommandParam = Operation::Add;
        RegisteredThread* ThreadParam = nullptr;
        int MilliSecondsParam = 0;
        bool WakeEarlyParam = false;
    };
    void store(Command command);
    void Event_Run();
    void apply(const Command& command);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idle;
    std::deque<Command> m_commands;
    bool m_applying = false;
    std::thread m_thread;

    mutable std::mutex m_listMutex;
    QList<RegisteredThread*> Register;
};
