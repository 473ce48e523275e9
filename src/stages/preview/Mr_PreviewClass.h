#pragma once
#include "job/Stage.h"
#include "tree/KTTreeNode.h"

#include <QObject>
#include <QString>
#include <memory>

// The preview stage's owner interface: the job window; tests and the runner use a scripted owner. Every event comes on
// the stage's thread; a Boolean answer True means the user has cancelled.
class Mr_PreviewClassEvents : public RegisteredThread::Events {
public:
    virtual void PreviewDone(std::shared_ptr<QLWorkUnitClass> /*WUC*/) {}
    // The job window; none fails the run.
    virtual QObject* WhoIsMyDaddy() { return nullptr; }
    virtual void PreviewFailed(const QString& /*message*/, std::shared_ptr<QLWorkUnitClass> /*WUC*/) {}
    virtual void CancelledByUser(std::shared_ptr<QLWorkUnitClass> /*WUC*/) {}
    virtual bool PreviewStart() { return false; }
    // Hands the tree over: the window owns it from here on.
    virtual bool Part1_BuildListBox_Finished(std::shared_ptr<QLWorkUnitClass> /*WUC*/, KTTreeNodeRef /*root*/)
    {
        return false;
    }
    virtual bool Part1_BuildListBox_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part1_BuildListBox_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
};

// The preview stage: builds the tree of the destination as it will look once the job is done (the items
// under their destination paths and, in an unsplit job, what the destination already holds, duplicates
// marked), hands it to the window and ends its run. The job then rests here until the user presses
// Continue (ButtonContinue: PreviewDone) or Cancel (ButtonCancel: CancelledByUser). With the job's preview
// off it goes on at once. The stage only reads the file system.
class Mr_PreviewClass : public Stage<Mr_PreviewClassEvents> {
public:
    using Events = Mr_PreviewClassEvents;

    explicit Mr_PreviewClass(Events* owner = nullptr);
    ~Mr_PreviewClass() override;

    // The user pressed Continue (main thread), or the preview is off (the stage's own thread, which ends here):
    // PreviewDone with the job, the job let go, the thread stopped.
    void ButtonContinue();
    // The user pressed Cancel (main thread): CancelledByUser with the job, the job let go, the thread stopped.
    void ButtonCancel();

protected:
    bool hasParentCheck() const override { return true; }
    bool askParent() override;
    bool runSteps() override;
    bool keepsWorkUnitAfterRun() const override { return true; }

private:
    bool Part1_BuildListBox();
    // The icon key of an ordinary folder.
    QString CreateIcon() const;
    void letGo(bool continued);

    QObject* m = nullptr; // the job window, asked for at every run
    QString NormalFolder; // icon key of the plain folder picture of the tree being built
};
