#pragma once
#include "ScriptedHost.h"
#include "stages/result/Mr_ResultClass.h"

#include <QObject>

// The result stage's owner interface, answered by a ScriptedHost. Answers WhoIsMyDaddy with a stand-in
// window (none when withParent is off), keeps the tree handed over and the record and message of the last
// done or failed event.
class ScriptedResultOwner : public Mr_ResultClass::Events {
public:
    explicit ScriptedResultOwner(ScriptedHost& host) : m_host(host) {}

    RunningThreadsRegister* WhereIsMyRegister() override { return m_host.registerControl(); }

    bool ResultStart() override;
    void ResultDone(std::shared_ptr<QLWorkUnitClass> WUC) override;
    void ResultFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC) override;
    QObject* WhoIsMyDaddy() override;
    bool Part1_BuildResultListBox_Started(const QString& caption, int total) override;
    bool Part1_BuildResultListBox_Finished(KTTreeNodeRef root) override;

    void setWithParent(bool on);

    // Waits for ResultDone or ResultFailed; the name, or empty after the timeout.
    QString waitForEnd(int timeoutMs = 30000) const;
    KTTreeNodeRef tree() const;
    std::shared_ptr<QLWorkUnitClass> doneRecord() const;
    std::shared_ptr<QLWorkUnitClass> failedRecord() const;
    QString failedMessage() const;

    // One row per node, depth first, the root at depth 0: depth, text, colour RRGGBB, flags ("b" bold, else "-").
    static QList<QStringList> rowFields(const KTTreeNodeRef& root);
    // The same rows with their fields joined by TAB.
    static QStringList rows(const KTTreeNodeRef& root);

private:
    ScriptedHost& m_host;
    QObject m_window; // stands in for the job window
    mutable QMutex m_mutex;
    bool m_withParent = true;
    KTTreeNodeRef m_tree;
    std::shared_ptr<QLWorkUnitClass> m_done;
    std::shared_ptr<QLWorkUnitClass> m_failed;
    QString m_failedMessage;
};
