#pragma once
#include <QtGlobal>

#include <atomic>
#include <functional>

class JobChain;
class QObject;

namespace Main {

// The one way work passes from a worker to the job window's widgets: queued to the window's thread after every
// earlier one, and dropped there when it no longer belongs to the window's job: the job changed (a new check
// began), the window closed, or the chain stopped the run that sent it. A run that ended by itself (the preview
// stage stops itself) still shows what it sent. Any thread; never waits.
class HandOver {
public:
    explicit HandOver(QObject& window) : m_window(window) {}
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // The chain whose stopped runs are dropped.
    void setChain(const JobChain* chain) { m_chain = chain; }

    // Queues work; dropped runs instead, if given, when the work is dropped.
    void post(std::function<void()> work, std::function<void()> dropped = {});

    // The job's number: it changes when a check begins.
    quint64 jobToken() const { return m_jobToken.load(); }
    void newJob() { m_jobToken.fetch_add(1); }
    // The window closes: from here on everything is dropped.
    void close() { m_closed.store(true); }
    bool closed() const { return m_closed.load(); }

private:
    QObject& m_window;
    const JobChain* m_chain = nullptr;
    std::atomic<quint64> m_jobToken{0};
    std::atomic<bool> m_closed{false};
};

} // namespace Main
