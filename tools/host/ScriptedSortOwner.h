#pragma once
#include "ScriptedHost.h"
#include "stages/sort/Mr_SortClass.h"

// The sort stage's owner interface, answered by a ScriptedHost. Keeps the record and message of the
// stage's last done or failed event.
class ScriptedSortOwner : public Mr_SortClass::Events {
public:
    explicit ScriptedSortOwner(ScriptedHost& host) : m_host(host) {}

    RunningThreadsRegister* WhereIsMyRegister() override { return m_host.registerControl(); }

    void SortingDone(std::shared_ptr<QLWorkUnitClass> wu) override;
    void SortingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu) override;
    bool SortingStart() override;
    bool Part1_FilesBigger_Started(const QString& caption, int total) override;
    int Part1_FilesBigger_UserConfirm(const QString& message, const QString& explanation) override;
    bool Part1_FilesBigger_Finished() override;
    bool Part2_Sort_Started(const QString& caption, int total) override;
    bool Part2_Sort_Finished() override;
    bool Part2_Sort_ProgressUpdate(int done, int total) override;

    // Waits for SortingDone or SortingFailed; the name, or empty after the timeout.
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
