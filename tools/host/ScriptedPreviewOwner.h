#pragma once
#include "ScriptedHost.h"
#include "stages/preview/Mr_PreviewClass.h"

#include <QObject>

// The preview stage's owner interface, answered by a ScriptedHost. Answers WhoIsMyDaddy with a stand-in window
// (none after setNoParent), keeps the tree handed over and the record and message of the last end event.
class ScriptedPreviewOwner : public Mr_PreviewClass::Events {
public:
    explicit ScriptedPreviewOwner(ScriptedHost& host) : m_host(host) {}

    RunningThreadsRegister* WhereIsMyRegister() override { return m_host.registerControl(); }

    void PreviewDone(std::shared_ptr<QLWorkUnitClass> WUC) override;
    QObject* WhoIsMyDaddy() override;
    void PreviewFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC) override;
    void CancelledByUser(std::shared_ptr<QLWorkUnitClass> WUC) override;
    bool PreviewStart() override;
    bool Part1_BuildListBox_Finished(std::shared_ptr<QLWorkUnitClass> WUC, KTTreeNodeRef root) override;
    bool Part1_BuildListBox_Started(const QString& caption, int total) override;
    bool Part1_BuildListBox_ProgressUpdate(int done, int total) override;

    void setNoParent(bool none) { m_noParent = none; }

    // Waits for the tree (Part1_BuildListBox_Finished), PreviewDone, CancelledByUser or PreviewFailed.
    QString waitForEnd(int timeoutMs = 30000) const;
    KTTreeNodeRef tree() const;
    std::shared_ptr<QLWorkUnitClass> doneRecord() const;
    std::shared_ptr<QLWorkUnitClass> cancelledRecord() const;
    std::shared_ptr<QLWorkUnitClass> failedRecord() const;
    QString failedMessage() const;

private:
    bool ask(const QString& name, const QStringList& args = {});

    ScriptedHost& m_host;
    QObject m_window;
    bool m_noParent = false;
    mutable QMutex m_mutex;
    KTTreeNodeRef m_tree;
    std::shared_ptr<QLWorkUnitClass> m_done;
    std::shared_ptr<QLWorkUnitClass> m_cancelled;
    std::shared_ptr<QLWorkUnitClass> m_failed;
    QString m_failedMessage;
};
