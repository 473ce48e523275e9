#pragma once
#include "host/ScriptedHost.h"
#include "stages/hasher/Hasher.h"

#include <QMutex>

// A hasher's owner interface, answered by a ScriptedHost. Keeps every fraction and result that the
// hasher raised, in order (nothing is filtered, so a test sees an event raised after a kill).
class ScriptedHasherOwner : public Hasher::Events {
public:
    // stage: the name in the trace ("DupSHasher", "DupDHasher").
    explicit ScriptedHasherOwner(ScriptedHost& host, QString stage = QStringLiteral("Hasher"))
        : m_host(host), m_stage(std::move(stage))
    {
    }

    void ProgressUpdate(double fraction) override;
    void Done(const QString& hash) override;

    // Waits for Done; false after the timeout.
    bool waitForDone(int timeoutMs = 30000) const;
    QList<double> fractions() const;
    QStringList results() const; // every Done, in order (at most one per live run)

private:
    ScriptedHost& m_host;
    QString m_stage;
    mutable QMutex m_mutex;
    QList<double> m_fractions;
    QStringList m_results;
};
