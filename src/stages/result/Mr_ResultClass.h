#pragma once
#include "job/StageFrame.h"
#include "tree/KTTreeNode.h"

#include <QObject>
#include <QString>
#include <memory>

// The result stage: the last stage of every job that got past planning (also after a failure). Reads the job
// record, builds the result tree (outcome headline, counts, the lists of what was found, skipped, renamed or
// replaced, and the items that failed) and hands it over whole in its step's finish event. Only reads the record.
class Mr_ResultClass : public StageFrame {
public:
    class Events : public RegisteredThread::Events { // the job window; tests use a scripted owner
    public:
        virtual bool ResultStart() { return false; }
        virtual void ResultDone(std::shared_ptr<QLWorkUnitClass> WUC) { Q_UNUSED(WUC); }
        virtual void ResultFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC)
        {
            Q_UNUSED(message);
            Q_UNUSED(WUC);
        }
        virtual QObject* WhoIsMyDaddy() { return nullptr; }
        virtual bool Part1_BuildResultListBox_Started(const QString& caption, int total)
        {
            Q_UNUSED(caption);
            Q_UNUSED(total);
            return false;
        }
        // The tree is the window's from here on.
        virtual bool Part1_BuildResultListBox_Finished(KTTreeNodeRef root)
        {
            Q_UNUSED(root);
            return false;
        }
    };

    explicit Mr_ResultClass(Events* owner = nullptr);
    ~Mr_ResultClass() override;

    void setOwner(Events* owner);

    // The stage's named text "Mr_ResultClass.<constant>", with its default.
    static QString Text(const char* constant);

    // Colours of the tree.
    static constexpr quint32 kAlarmColor = 0xAA0000;

protected:
    bool raiseStartEvent() override;
    bool hasParentCheck() const override { return true; }
    bool askParent() override;
    bool runSteps() override;
    void raiseDoneEvent(const std::shared_ptr<QLWorkUnitClass>& wu) override;
    void raiseFailedEvent(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu) override;

private:
    bool Part1_BuildResultListBox();

    Events* m_owner = nullptr;
    QObject* m = nullptr; // the window that answered in the last run; only its presence is checked
};
