#pragma once
#include <QList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The register of one job window's running stage threads. Each operation stores its command and
// returns at once; the register's own thread applies the commands, every one of them and in the
// order they were given, so a ResumeAll is never lost behind a later command.
// That thread lives as long as the register and is started with it, on the thread that makes it (the
// window's), so it keeps the main thread's priority, above the stages that give it most commands: a thread
// started by a stage would run at the stage's priority and could not raise it again.
class RunningThreadsRegister {
public:
    // What the register asks of a thread it lists. None of these waits for the thread.
    class Thread {
    public:
        virtual void Suspend() = 0;
        virtual void Resume() = 0;
        virtual void Sleep(int milliseconds, bool wakeEarly) = 0;
        virtual void Kill() = 0;

    protected:
        ~Thread() = default;
    };

    // Starts the register's thread; when none can start, the first command tries again.
    RunningThreadsRegister();
    RunningThreadsRegister(const RunningThreadsRegister&) = delete;
    RunningThreadsRegister& operator=(const RunningThreadsRegister&) = delete;
    // Applies the commands still stored, then ends its thread; applying never blocks. Outlives its threads.
    ~RunningThreadsRegister();

    // Each stores its command; when no thread can be started to apply it, it stays stored for the next
    // command's thread and the error is thrown to the caller.
    void Add(Thread* t);
    void KillAll();
    void Remove(Thread* t);
    void ResumeAll();
    void SuspendAll();
    void SleepAll(int milliseconds, bool wakeEarly);
    void SuspendAllExcept(Thread* t);
    void SleepAllExcept(Thread* t, int milliseconds, bool wakeEarly);

    // The registered threads as the register's thread last left them.
    QList<Thread*> registered() const;
    // For tests and the quit path: waits until every stored command has been applied.
    bool waitUntilApplied(int timeoutMs) const;
    // A thread object that ends: drops it from the list and from the stored commands.
    void forget(Thread* t);

private:
    // What a stored command does: one per operation above.
    enum class Operation { Add, KillAll, Remove, ResumeAll, SleepAll, SleepAllExcept, SuspendAll, SuspendAllExcept };
    struct Command {
        Operation CommandParam = Operation::Add;
        Thread* ThreadParam = nullptr;
        int MilliSecondsParam = 0;
        bool WakeEarlyParam = false;
    };
    void store(Command command);
    void startLocked();
    void Event_Run();
    void apply(const Command& command);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idle;
    std::condition_variable m_wake; // a command was stored, or the register goes
    std::deque<Command> m_commands;
    bool m_applying = false;
    bool m_quit = false;
    std::thread m_thread;

    mutable std::mutex m_listMutex;
    QList<Thread*> Register;
};
