#pragma once
#include "host/ScriptedHost.h"
#include "job/QLWorkUnitClass.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

// What every scripted owner of a stage shares: the host that answers and records the stage's events, the
// record and message of its last done or failed event, and a wait for the events that end its run.
class ScriptedOwnerBase {
public:
    ScriptedOwnerBase(const ScriptedOwnerBase&) = delete;
    ScriptedOwnerBase& operator=(const ScriptedOwnerBase&) = delete;

    // Waits for one of the stage's end events; the name found, or empty after the timeout.
    QString waitForEnd(int timeoutMs = 30000) const;
    std::shared_ptr<QLWorkUnitClass> doneRecord() const;
    std::shared_ptr<QLWorkUnitClass> failedRecord() const;
    QString failedMessage() const;

protected:
    // stage: the stage's name in the trace ("Mr_Sort"); endEvents: the events waitForEnd waits for.
    ScriptedOwnerBase(ScriptedHost& host, QString stage, QStringList endEvents);
    ~ScriptedOwnerBase() = default;

    // A Boolean event whose True is a cancel, answered from the script.
    bool ask(const QString& name, const QStringList& args = {});
    // Any other event, answered from the script; unscripted it answers nothing (False, 0, none).
    QVariant tell(const QString& name, const QStringList& args = {});
    // The done and failed events: the record (and message) kept for the test, then the event recorded.
    void recordDone(const QString& name, const std::shared_ptr<QLWorkUnitClass>& wu);
    void recordFailed(const QString& name, const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu);

    // A number as an event argument.
    static QString number(qint64 value) { return QString::number(value); }

    ScriptedHost& m_host;
    mutable QMutex m_mutex; // events arrive on the stage's thread

private:
    const QString m_stage;
    const QStringList m_endEvents;
    std::shared_ptr<QLWorkUnitClass> m_done;
    std::shared_ptr<QLWorkUnitClass> m_failed;
    QString m_failedMessage;
};

// A stage's owner interface answered by a ScriptedHost, which also hands the stage its register.
template <class StageEvents> class ScriptedOwner : public StageEvents, public ScriptedOwnerBase {
public:
    RunningThreadsRegister* WhereIsMyRegister() override { return m_host.registerControl(); }

protected:
    using ScriptedOwnerBase::ScriptedOwnerBase;
};
