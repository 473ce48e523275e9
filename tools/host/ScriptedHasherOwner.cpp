/*
 * Records each fraction and hash under its own lock before tracing it as an event that is not a
 * cancel question, so the lists grow even when the host keeps no trace.
 */
#include "host/ScriptedHasherOwner.h"

void ScriptedHasherOwner::ProgressUpdate(double fraction)
{
    {
        QMutexLocker lock(&m_mutex);
        m_fractions.append(fraction);
    }
    m_host.handle(m_stage, QStringLiteral("ProgressUpdate"), {QString::number(fraction)}, false);
}

void ScriptedHasherOwner::Done(const QString& hash)
{
    {
        QMutexLocker lock(&m_mutex);
        m_results.append(hash);
    }
    m_host.handle(m_stage, QStringLiteral("Done"), {hash}, false);
}

bool ScriptedHasherOwner::waitForDone(int timeoutMs) const
{
    // The host counts events by name only, so a Done from any stage on the same host ends this
    // wait.
    return !m_host.waitFor({QStringLiteral("Done")}, timeoutMs).isEmpty();
}

QList<double> ScriptedHasherOwner::fractions() const
{
    QMutexLocker lock(&m_mutex);
    return m_fractions;
}

QStringList ScriptedHasherOwner::results() const
{
    QMutexLocker lock(&m_mutex);
    return m_results;
}
