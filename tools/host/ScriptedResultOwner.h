#pragma once
#include "host/ScriptedOwner.h"
#include "stages/result/Mr_ResultClass.h"

#include <QObject>

// The result stage's owner interface, answered by a ScriptedHost. Answers WhoIsMyDaddy with a stand-in
// window (none when withParent is off), keeps the tree handed over and the record and message of the last
// done or failed event.
class ScriptedResultOwner : public ScriptedOwner<Mr_ResultClass::Events> {
public:
    explicit ScriptedResultOwner(ScriptedHost& host);

    bool ResultStart() override;
    void ResultDone(std::shared_ptr<QLWorkUnitClass> WUC) override;
    void ResultFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC) override;
    QObject* WhoIsMyDaddy() override;
    bool Part1_BuildResultListBox_Started(const QString& caption, int total) override;
    bool Part1_BuildResultListBox_Finished(KTTreeNodeRef root) override;

    void setWithParent(bool on);

    KTTreeNodeRef tree() const;

    // One row per node, depth first, the root at depth 0: depth, text, colour RRGGBB, flags ("b" bold, else "-").
    static QList<QStringList> rowFields(const KTTreeNodeRef& root);
    // The same rows with their fields joined by TAB.
    static QStringList rows(const KTTreeNodeRef& root);

private:
    QObject m_window; // stands in for the job window
    bool m_withParent = true;
    KTTreeNodeRef m_tree;
};
