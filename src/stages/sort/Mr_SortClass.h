#pragma once
#include "job/QLWorkUnitClass.h"
#include "job/Stage.h"

#include <QString>
#include <memory>

// The sort stage's owner interface: the job window; tests and the runner use a scripted owner. Every event comes on
// the stage's thread; a Boolean answer True means the user has cancelled.
class Mr_SortClassEvents : public RegisteredThread::Events {
public:
    virtual void SortingDone(std::shared_ptr<QLWorkUnitClass> /*wu*/) {}
    virtual void SortingFailed(const QString& /*message*/, std::shared_ptr<QLWorkUnitClass> /*wu*/) {}
    virtual bool SortingStart() { return false; }
    virtual bool Part1_FilesBigger_Started(const QString& /*caption*/, int /*total*/) { return false; }
    // Mr_SortClass::kAnswerNo stops the job; any other answer goes on (the window answers kAnswerYes or kAnswerNo).
    virtual int Part1_FilesBigger_UserConfirm(const QString& /*message*/, const QString& /*explanation*/) { return 0; }
    virtual bool Part1_FilesBigger_Finished() { return false; }
    virtual bool Part2_Sort_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part2_Sort_Finished() { return false; }
    virtual bool Part2_Sort_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
};

// The sort stage: warns of items over the maximum size, packs every item of a split job into a numbered
// destination folder or the leftovers folder, and gives every item of either kind of job its destination
// folder, name and path. Runs on its own worker; every event goes through the owner interface.
class Mr_SortClass : public Stage<Mr_SortClassEvents> {
public:
    using Events = Mr_SortClassEvents;

    // The window's answers to Part1_FilesBigger_UserConfirm.
    static constexpr int kAnswerNo = 1;
    static constexpr int kAnswerYes = 2;

    explicit Mr_SortClass(Events* owner = nullptr);
    ~Mr_SortClass() override;

protected:
    bool runSteps() override;

private:
    bool uPart2_Sort();
    bool sPart1_FilesBigger();
    bool sPart2_Sort();
    // The split naming at the end of sPart2_Sort: folder names and destination paths.
    bool sNameDestinations(int folderCount);
};
