#include "job/RunningThreadsRegister.h"

#include "platform/ThreadPriority.h"

#include <system_error>

RunningThreadsRegister::RunningThreadsRegister()
{
    std::lock_guard lock(m_mutex);
    try {
        startLocked();
    } catch (const std::system_error&) {
        // Started by the first command, which reports the failure to its caller if it persists.
    }
}

RunningThreadsRegister::~RunningThreadsRegister()
{
    std::thread applier;
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        applier = std::move(m_thread);
    }
    m_wake.notify_all();
    if (applier.joinable())
        applier.join();
}

void RunningThreadsRegister::startLocked()
{
    m_thread = std::thread(&RunningThreadsRegister::Event_Run, this);
}

void RunningThreadsRegister::Add(Thread* t)
{
    store({Operation::Add, t, 0, false});
}
void RunningThreadsRegister::KillAll()
{
    store({Operation::KillAll, nullptr, 0, false});
}
void RunningThreadsRegister::Remove(Thread* t)
{
    store({Operation::Remove, t, 0, false});
}
void RunningThreadsRegister::ResumeAll()
{
    store({Operation::ResumeAll, nullptr, 0, false});
}
void RunningThreadsRegister::SuspendAll()
{
    store({Operation::SuspendAll, nullptr, 0, false});
}

void RunningThreadsRegister::SleepAll(int milliseconds, bool wakeEarly)
{
    store({Operation::SleepAll, nullptr, milliseconds, wakeEarly});
}

void RunningThreadsRegister::SuspendAllExcept(Thread* t)
{
    store({Operation::SuspendAllExcept, t, 0, false});
}

void RunningThreadsRegister::SleepAllExcept(Thread* t, int milliseconds, bool wakeEarly)
{
    store({Operation::SleepAllExcept, t, milliseconds, wakeEarly});
}

void RunningThreadsRegister::store(Command command)
{
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(std::move(command));
        if (!m_thread.joinable() && !m_quit)
            startLocked(); // a thread that cannot start leaves the command stored for the next one
    }
    m_wake.notify_one();
}

void RunningThreadsRegister::Event_Run()
{
    // Also when the register was made on another thread (a stage's): the main thread's value, if it may.
    ThreadPriority::takeOn(ThreadPriority::Role::Register);
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_applying = false;
            if (m_commands.empty())
                m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_quit || !m_commands.empty(); });
            if (m_commands.empty())
                return; // the register goes, and every command was applied
        }
        // The list lock is held from taking a command to its end, so a thread object that ends
        // (forget) is never touched by a command taken before it went.
        std::lock_guard listLock(m_listMutex);
        Command command;
        {
            std::lock_guard lock(m_mutex);
            if (m_commands.empty())
                continue; // forget() dropped it meanwhile
            command = std::move(m_commands.front());
            m_commands.pop_front();
            m_applying = true;
        }
        try {
            apply(command);
        } catch (...) {
            // Nothing leaves the register's thread; a thread's own Kill may throw from its owner's answer.
        }
    }
}

void RunningThreadsRegister::apply(const Command& c)
{
    switch (c.CommandParam) {
    case Operation::Add:
        if (c.ThreadParam)
            Register.append(c.ThreadParam);
        break;
    case Operation::KillAll: {
        const auto threads = Register;
        Register.clear();
        for (Thread* t : threads) {
            try {
                t->Kill(); // its own Remove finds nothing left
            } catch (...) {
                // One thread's failure does not spare the others.
            }
        }
        break;
    }
    case Operation::Remove:
        Register.removeOne(c.ThreadParam);
        break;
    case Operation::ResumeAll:
        for (Thread* t : Register)
            t->Resume();
        break;
    case Operation::SleepAll:
        for (Thread* t : Register)
            t->Sleep(c.MilliSecondsParam, c.WakeEarlyParam);
        break;
    case Operation::SleepAllExcept:
        for (Thread* t : Register)
            if (t != c.ThreadParam)
                t->Sleep(c.MilliSecondsParam, c.WakeEarlyParam);
        break;
    case Operation::SuspendAll:
        for (Thread* t : Register)
            t->Suspend();
        break;
    case Operation::SuspendAllExcept:
        for (Thread* t : Register)
            if (t != c.ThreadParam)
                t->Suspend();
        break;
    }
}

QList<RunningThreadsRegister::Thread*> RunningThreadsRegister::registered() const
{
    std::lock_guard lock(m_listMutex);
    return Register;
}

bool RunningThreadsRegister::waitUntilApplied(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !m_applying && m_commands.empty(); });
}

void RunningThreadsRegister::forget(Thread* t)
{
    {
        std::lock_guard lock(m_mutex);
        for (Command& c : m_commands)
            if (c.ThreadParam == t)
                c.ThreadParam = nullptr;
        // An Add or Remove of the gone thread becomes harmless; an "except" command then excepts none.
        std::erase_if(m_commands, [](const Command& c) {
            return !c.ThreadParam && (c.CommandParam == Operation::Add || c.CommandParam == Operation::Remove);
        });
    }
    std::lock_guard lock(m_listMutex);
    Register.removeAll(t);
}
