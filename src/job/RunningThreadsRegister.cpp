#include "job/RunningThreadsRegister.h"

#include "job/RegisteredThread.h"

RunningThreadsRegister::RunningThreadsRegister() = default;

RunningThreadsRegister::~RunningThreadsRegister()
{
    waitUntilApplied(60000);
    std::thread last;
    {
        std::lock_guard lock(m_mutex);
        last = std::move(m_thread);
    }
    if (last.joinable())
        last.join();
}

void RunningThreadsRegister::Add(RegisteredThread* t)
{
    store({Operation::Add, t, 0, false});
}
void RunningThreadsRegister::KillAll()
{
    store({Operation::KillAll, nullptr, 0, false});
}
void RunningThreadsRegister::Remove(RegisteredThread* t)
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

void RunningThreadsRegister::SuspendAllExcept(RegisteredThread* t)
{
    store({Operation::SuspendAllExcept, t, 0, false});
}

void RunningThreadsRegister::SleepAllExcept(RegisteredThread* t, int milliseconds, bool wakeEarly)
{
    store({Operation::SleepAllExcept, t, milliseconds, wakeEarly});
}

void RunningThreadsRegister::store(Command command)
{
    std::lock_guard lock(m_mutex);
    m_commands.push_back(std::move(command));
    if (m_applying)
        return; // the running applier takes it up in turn
    m_applying = true;
    if (m_thread.joinable())
        m_thread.join(); // the last applier has already let go of the queue; it only has to return
    m_thread = std::thread(&RunningThreadsRegister::Event_Run, this);
}

void RunningThreadsRegister::Event_Run()
{
    for (;;) {
        // The list lock is held from taking a command to its end, so a thread object that ends
        // (forget) is never touched by a command taken before it went.
        std::lock_guard listLock(m_listMutex);
        Command command;
        {
            std::lock_guard lock(m_mutex);
            if (m_commands.empty()) {
                m_applying = false;
                m_idle.notify_all();
                return;
            }
            command = std::move(m_commands.front());
            m_commands.pop_front();
        }
        apply(command);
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
        for (RegisteredThread* t : threads)
            t->Kill(); // its own Remove finds nothing left
        break;
    }
    case Operation::Remove:
        Register.removeOne(c.ThreadParam);
        break;
    case Operation::ResumeAll:
        for (RegisteredThread* t : Register)
            t->Resume();
        break;
    case Operation::SleepAll:
        for (RegisteredThread* t : Register)
            t->Sleep(c.MilliSecondsParam, c.WakeEarlyParam);
        break;
    case Operation::SleepAllExcept:
        for (RegisteredThread* t : Register)
            if (t != c.ThreadParam)
                t->Sleep(c.MilliSecondsParam, c.WakeEarlyParam);
        break;
    case Operation::SuspendAll:
        for (RegisteredThread* t : Register)
            t->Suspend();
        break;
    case Operation::SuspendAllExcept:
        for (RegisteredThread* t : Register)
            if (t != c.ThreadParam)
                t->Suspend();
        break;
    }
}

QList<RegisteredThread*> RunningThreadsRegister::registered() const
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

void RunningThreadsRegister::forget(RegisteredThread* t)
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
