#pragma once
#include "job/Stage.h"
#include "tree/KTTreeNode.h"

#include <QObject>
#include <QString>
#include <memory>

// The result stage's owner interface: the job window; tests and the runner use a scripted owner. Every event comes on
// the stage's thread; a Boolean answer True means the user has cancelled.
class Mr_ResultClassEvents : public RegisteredThread::Events {
public:
    virtual bool ResultStart() { return false; }
    virtual void ResultDone(std::shared_ptr<QLWorkUnitClass> /*WUC*/) {}
    virtual void ResultFailed(const QString& /*message*/, std::shared_ptr<QLWorkUnitClass> /*WUC*/) {}
    virtual QObject* WhoIsMyDaddy() { return nullptr; }
    virtual bool Part1_BuildResultListBox_Started(const QString& /*caption*/, int /*total*/) { return false; }
    // The tree is the window's from here on.
    virtual bool Part1_BuildResultListBox_Finished(KTTreeNodeRef /*root*/) { return false; }
};

// The result stage: the last stage of every job that got past planning (also after a failure). Reads the job
// record, builds the result tree (outcome headline, counts, the lists of what was found, skipped, renamed or
// replaced, and the items that failed) and hands it over whole in its step's finish event. Only reads the record.
class Mr_ResultClass : public Stage<Mr_ResultClassEvents> {
public:
    using Events = Mr_ResultClassEvents;

    explicit Mr_ResultClass(Events* owner = nullptr);
    ~Mr_ResultClass() override;

    // Colours of the tree.
    static constexpr quint32 kAlarmColor = 0xAA0000;

protected:
    bool hasParentCheck() const override { return true; }
    bool askParent() override;
    bool runSteps() override;

private:
    bool Part1_BuildResultListBox();
    // The parts of the result tree below its headline; every row is a yield point.
    KTTreeNodeRef addRow(KTTreeNode& parent, const QString& value);
    // entries: paths (each shown as a name is, see Names::shown), or texts that show their names already.
    void addList(KTTreeNode& parent, const char* constant, const QStringList& entries, bool paths = true);
    void addFoundAndSkipped(KTTreeNode& root, const QLWorkUnitClass& job);
    void addDuplicates(KTTreeNode& root, const QLWorkUnitClass& job);
    void addFolderCounts(KTTreeNode& root, const QLWorkUnitClass& job);

    QObject* m = nullptr; // the window that answered in the last run; only its presence is checked
};
