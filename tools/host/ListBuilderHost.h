#pragma once
#include "ScriptedHost.h"
#include "stages/listbuilder/Mr_ListBuilderClass.h"

// The list builder's owner interface, answered by a ScriptedHost. Keeps the record and message of
// the stage's last done or failed event.
class ListBuilderHost : public Mr_ListBuilderClass::Events {
public:
    explicit ListBuilderHost(ScriptedHost& host) : m_host(host) {}

    RunningThreadsRegister* WhereIsMyRegister() override { return m_host.registerControl(); }

    void ListBuildingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu) override;
    bool ListBuildingStart() override;
    bool Part2_SourceItemsCount_Finished() override;
    bool Part2_SourceItemsCount_Started(const QString& caption) override;
    bool Part3_SourceListBuild_Finished() override;
    bool Part3_SourceListBuild_Started(const QString& caption, int total) override;
    bool Part3_SourceListBuild_ProgressUpdate(int done, int total) override;
    bool Part1_DestinationCheck_Started(const QString& caption) override;
    bool Part1_DestinationCheck_Finished() override;
    void ListBuildingDone(std::shared_ptr<QLWorkUnitClass> wu) override;
    bool Part1_DestinationCheck_AbortCheck() override;
    bool Part2_SourceItemsCount_ProgressUpdate(int count) override;
    bool Part1_DestinationCheck_ProgressUpdate(int done, int total) override;

    // Waits for ListBuildingDone or ListBuildingFailed; the name, or empty after the timeout.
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
