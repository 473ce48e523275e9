#pragma once
#include "ScriptedHost.h"
#include "stages/logger/Mr_LoggerClass.h"

// The logger stage's owner interface, answered by a ScriptedHost. Keeps the record and message of the stage's
// last done or failed event.
class ScriptedLoggerOwner : public Mr_LoggerClass::Events {
public:
    explicit ScriptedLoggerOwner(ScriptedHost& host) : m_host(host) {}

    RunningThreadsRegister* WhereIsMyRegister() override { return m_host.registerControl(); }

    void LoggerDone(std::shared_ptr<QLWorkUnitClass> WUC) override;
    bool LoggerStart() override;
    void LoggerFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC) override;
    bool Part1_BuildLogFile_Started(const QString& caption, int total) override;
    bool Part1_BuildLogFile_Finished() override;
    bool Part1_BuildLogFile_ProgressUpdate(int done, int total) override;
    bool Part2_SaveAndDistributeLogFile_Started(const QString& caption, int total) override;
    bool Part2_SaveAndDistributeLogFile_ProgressUpdate(int done, int total) override;
    bool Part2_SaveAndDistributeLogFile_Finished() override;

    // Waits for LoggerDone or LoggerFailed; the name, or empty after the timeout.
    QString waitForEnd(int timeoutMs = 30000) const;
    std::shared_ptr<QLWorkUnitClass> doneRecord() const;
    std::shared_ptr<QLWorkUnitClass> failedRecord() const;
    QString failedMessage() const;

private:
    bool ask(const QString& name, const QStringList& args = {});

    ScriptedHost& m_host;
    mutable QMutex m_mutex;
    std::shared_ptr<QLWorkUnitClass> m_done;
    std::shared_ptr<QLWorkUnitClass> m_failed;
    QString m_failedMessage;
};
