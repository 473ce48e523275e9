#pragma once
#include "host/ScriptedOwner.h"
#include "stages/preview/Mr_PreviewClass.h"

#include <QObject>

// The preview stage's owner interface, answered by a ScriptedHost. Answers WhoIsMyDaddy with a stand-in window
// (none after setNoParent), keeps the tree handed over and the record and message of the last end event.
// Its run ends with the tree (Part1_BuildListBox_Finished), PreviewDone, CancelledByUser or PreviewFailed.
class ScriptedPreviewOwner : public ScriptedOwner<Mr_PreviewClass::Events> {
public:
    explicit ScriptedPreviewOwner(ScriptedHost& host);

    void PreviewDone(std::shared_ptr<QLWorkUnitClass> WUC) override;
    QObject* WhoIsMyDaddy() override;
    void PreviewFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC) override;
    void CancelledByUser(std::shared_ptr<QLWorkUnitClass> WUC) override;
    bool PreviewStart() override;
    bool Part1_BuildListBox_Finished(std::shared_ptr<QLWorkUnitClass> WUC, KTTreeNodeRef root) override;
    bool Part1_BuildListBox_Started(const QString& caption, int total) override;
    bool Part1_BuildListBox_ProgressUpdate(int done, int total) override;

    void setNoParent(bool none) { m_noParent = none; }

    KTTreeNodeRef tree() const;
    std::shared_ptr<QLWorkUnitClass> cancelledRecord() const;

private:
    QObject m_window;
    bool m_noParent = false;
    KTTreeNodeRef m_tree;
    std::shared_ptr<QLWorkUnitClass> m_cancelled;
};
