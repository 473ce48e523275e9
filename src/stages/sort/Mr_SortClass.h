#pragma once
#include "job/QLWorkUnitClass.h"
#include "job/StageFrame.h"

#include <QString>
#include <memory>

// The sort stage: warns of items over the maximum size, packs every item of a split job into a numbered
// destination folder or the leftovers folder, and gives every item of either kind of job its destination
// folder, name and path. Runs on its own worker; every event goes through the owner interface.
class Mr_SortClass : public StageFrame {
public:
    // The window's answers to Part1_FilesBigger_UserConfirm.
    static constexpr int kAnswerNo = 1;
    static constexpr int kAnswerYes = 2;

    class Events : public RegisteredThread::Events { // the job window; tests use a scripted owner
    public:
        virtual void SortingDone(std::shared_ptr<QLWorkUnitClass> wu) { Q_UNUSED(wu); }
        virtual void SortingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu)
        {
            Q_UNUSED(message);
            Q_UNUSED(wu);
        }
        virtual bool SortingStart() { return false; }
        virtual bool Part1_FilesBigger_Started(const QString& caption, int total)
        {
            Q_UNUSED(caption);
            Q_UNUSED(total);
            return false;
        }
        // kAnswerNo stops the job; any other answer goes on (the window answers kAnswerYes or kAnswerNo).
        virtual int Part1_FilesBigger_UserConfirm(const QString& message, const QString& explanation)
        {
            Q_UNUSED(message);
            Q_UNUSED(explanation);
            return 0;
        }
        virtual bool Part1_FilesBigger_Finished() { return false; }
        virtual bool Part2_Sort_Started(const QString& caption, int total)
        {
            Q_UNUSED(caption);
            Q_UNUSED(total);
            return false;
        }
        virtual bool Part2_Sort_Finished() { return false; }
        virtual bool Part2_Sort_ProgressUpdate(int done, int total)
        {
            Q_UNUSED(done);
            Q_UNUSED(total);
            return false;
        }
    };

    explicit Mr_SortClass(Events* owner = nullptr);
    ~Mr_SortClass() override;

    void setOwner(Events* owner);

    // The stage's named text "Mr_SortClass.<constant>", with its default.
    static QString Text(const char* constant);
    // The step captions "kSort.<constant>".
    static QString Caption(const char* constant);

protected:
    bool raiseStartEvent() override;
    bool runSteps() override;
    void raiseDoneEvent(const std::shared_ptr<QLWorkUnitClass>& wu) override;
    void raiseFailedEvent(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu) override;

private:
    bool uPart2_Sort();
    bool sPart1_FilesBigger();
    bool sPart2_Sort();
    // The split naming at the end of sPart2_Sort: folder names and destination paths.
    bool sNameDestinations(int folderCount);

    Events* m_owner = nullptr;
};
