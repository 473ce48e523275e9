/*
 * Keeps the script, counters and trace for every stage adapter behind one mutex. handle is the
 * single place where an event is counted, recorded, answered and announced, and waitFor sleeps on
 * the condition that handle wakes.
 */
#include "host/ScriptedHost.h"

#include "platform/ThreadAnnotations.h"

#include <QDeadlineTimer>

QString TraceEvent::line() const
{
    // The stage is left out, so events of the same name from two stages give identical lines.
    return name + QLatin1Char('(') + args.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString traceArg(const void* object)
{
    return object ? QStringLiteral("wu") : QStringLiteral("none");
}

RunningThreadsRegister* ScriptedHost::registerControl()
{
    QMutexLocker lock(&m_mutex);
    return m_withRegister ? &m_register : nullptr;
}

void ScriptedHost::setWithRegister(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_withRegister = on;
}

void ScriptedHost::answer(const QString& event, const QVariant& value)
{
    QMutexLocker lock(&m_mutex);
    m_always.insert(event, value);
}

void ScriptedHost::answerAt(const QString& event, int occurrence, const QVariant& value)
{
    QMutexLocker lock(&m_mutex);
    m_at[event].insert(occurrence, value);
}

void ScriptedHost::cancelAtEvent(int n)
{
    QMutexLocker lock(&m_mutex);
    // Setting a new point also drops any cancel still pending; the point counts events since the
    // last clearTrace, and cancelAnswered keeps its value.
    m_cancelAt = n;
    m_cancelPending = false;
}

void ScriptedHost::cancel()
{
    QMutexLocker lock(&m_mutex);
    m_cancelPending = true;
}

void ScriptedHost::dropCancel()
{
    QMutexLocker lock(&m_mutex);
    m_cancelPending = false;
}

bool ScriptedHost::cancelAnswered() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelAnswered;
}

void ScriptedHost::onEvent(std::function<void(const TraceEvent&)> hook)
{
    QMutexLocker lock(&m_mutex);
    m_hook = std::move(hook);
}

void ScriptedHost::setKeepTrace(bool keep)
{
    QMutexLocker lock(&m_mutex);
    m_keepTrace = keep;
}

QVariant ScriptedHost::handle(const QString& stage, const QString& name, const QStringList& args, bool cancelQuestion)
{
    TraceEvent event{stage, name, args};
    QVariant result;
    std::function<void(const TraceEvent&)> hook;
    {
        QMutexLocker lock(&m_mutex);
        ++m_eventCount;
        // The count is raised before the lookup, so the first occurrence is 1: answerAt(name, 1,
        // v) answers only the first one.
        const int occurrence = ++m_counts[name];
        if (m_keepTrace)
            m_trace.append(event);
        // With cancelAtEvent(3), a Start ask followed by two tell events: the third event sets the
        // cancel pending without taking it, and the next ask answers True.
        if (m_cancelAt > 0 && m_eventCount == m_cancelAt)
            m_cancelPending = true;
        const auto at = m_at.constFind(name);
        // A per-occurrence answer beats the answer for every time; with neither, result stays an
        // invalid QVariant, which reads as False or 0.
        if (at != m_at.constEnd() && at->contains(occurrence))
            result = at->value(occurrence);
        else if (m_always.contains(name))
            result = m_always.value(name);
        // A pending cancel overrides any scripted answer, but only for a cancel question, and that
        // question consumes it.
        if (cancelQuestion && m_cancelPending) {
            m_cancelPending = false;
            m_cancelAnswered = true;
            result = true;
        }
        // The hook is copied under the lock and called after the lock is released, so it can call
        // back into the host without blocking on the mutex.
        hook = m_hook;
        m_changed.wakeAll();
    }
    if (hook)
        hook(event);
    return result;
}

QList<TraceEvent> ScriptedHost::trace() const
{
    QMutexLocker lock(&m_mutex);
    return m_trace;
}

QStringList ScriptedHost::lines() const
{
    QStringList out;
    for (const TraceEvent& e : trace())
        out.append(e.line());
    return out;
}

QStringList ScriptedHost::names() const
{
    QStringList out;
    for (const TraceEvent& e : trace())
        out.append(e.name);
    return out;
}

int ScriptedHost::count(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    return m_counts.value(name);
}

int ScriptedHost::eventCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_eventCount;
}

QList<TraceEvent> ScriptedHost::events(const QString& name) const
{
    QList<TraceEvent> out;
    for (const TraceEvent& e : trace())
        if (e.name == name)
            out.append(e);
    return out;
}

void ScriptedHost::clearTrace()
{
    QMutexLocker lock(&m_mutex);
    m_trace.clear();
    m_counts.clear();
    m_eventCount = 0;
}

QString ScriptedHost::waitFor(const QStringList& names, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    for (;;) {
        // Names are tried in list order, so when several are recorded the one listed first is
        // returned.
        for (const QString& n : names)
            if (m_counts.value(n) > 0)
                return n;
        // The wait releases the mutex while asleep, and every name is checked again each time
        // handle wakes it; a false result ends the wait with the empty string.
        if (!ThreadAnnotations::wait(m_changed, m_mutex, deadline))
            return {};
    }
}
