/*
 * Holds what every stage adapter shares: calls into the host under this stage's name, the last
 * done and failed record kept under a lock, and a wait for the stage's end events.
 */
#include "host/ScriptedOwner.h"

ScriptedOwnerBase::ScriptedOwnerBase(ScriptedHost& host, QString stage, QStringList endEvents)
    : m_host(host), m_stage(std::move(stage)), m_endEvents(std::move(endEvents))
{
}

QString ScriptedOwnerBase::waitForEnd(int timeoutMs) const
{
    return m_host.waitFor(m_endEvents, timeoutMs);
}

std::shared_ptr<QLWorkUnitClass> ScriptedOwnerBase::doneRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_done;
}

std::shared_ptr<QLWorkUnitClass> ScriptedOwnerBase::failedRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_failed;
}

QString ScriptedOwnerBase::failedMessage() const
{
    QMutexLocker lock(&m_mutex);
    return m_failedMessage;
}

bool ScriptedOwnerBase::ask(const QString& name, const QStringList& args)
{
    // An unscripted event gives an invalid QVariant, which toBool reads as False.
    return m_host.handle(m_stage, name, args, true).toBool();
}

QVariant ScriptedOwnerBase::tell(const QString& name, const QStringList& args)
{
    return m_host.handle(m_stage, name, args, false);
}

void ScriptedOwnerBase::recordDone(const QString& name, const std::shared_ptr<QLWorkUnitClass>& wu)
{
    {
        // The record is kept before the event is traced, since tracing wakes waitForEnd, so a test
        // woken by it already finds doneRecord set.
        QMutexLocker lock(&m_mutex);
        m_done = wu;
    }
    tell(name, {traceArg(wu.get())});
}

void ScriptedOwnerBase::recordFailed(const QString& name, const QString& message,
                                     const std::shared_ptr<QLWorkUnitClass>& wu)
{
    {
        QMutexLocker lock(&m_mutex);
        m_failed = wu;
        m_failedMessage = message;
    }
    tell(name, {message, traceArg(wu.get())});
}
