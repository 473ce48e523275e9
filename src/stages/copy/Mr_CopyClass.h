#pragma once
#include "job/Stage.h"

#include <QHash>
#include <QString>
#include <memory>

class CopyGuard;

// The copy stage's owner interface: the job window; tests and the runner use a scripted owner. Every event comes on
// the stage's thread; a Boolean answer True means the user has cancelled.
class Mr_CopyClassEvents : public RegisteredThread::Events {
public:
    virtual void CopyFailed(const QString& /*message*/, std::shared_ptr<QLWorkUnitClass> /*WUC*/) {}
    virtual void CopyDone(std::shared_ptr<QLWorkUnitClass> /*WUC*/) {}
    virtual bool CopyStart() { return false; }
    virtual bool Part1_BuildDestinationFolderItems_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part1_BuildDestinationFolderItems_Finished() { return false; }
    virtual bool Part2_CheckForAndResolveDuplicates_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
    virtual bool Part2_CheckForAndResolveDuplicates_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part3_MoveOrCopyTheFiles_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part1_BuildDestinationFolderItems_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
    virtual bool Part3_MoveOrCopyTheFiles_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
    virtual bool Part2_CheckForAndResolveDuplicates_Finished() { return false; }
    virtual bool Part3_MoveOrCopyTheFiles_Finished() { return false; }
    // The duplicate pane's answer (Mr_CopyClass::kForAllDuplicates, kAbortJob).
    virtual int Part2_CheckForAndResolveDuplicates_DuplicateFound(FolderItem /*source*/, FolderItem /*destination*/,
                                                                  int /*number*/, int /*total*/)
    {
        return 0;
    }
    // The rename prompt: Mr_CopyClass::kRenamed with the new name in name, or kSkipFile.
    virtual int Part2_CheckForAndResolveDuplicates_ManualRename(const QString& /*headline*/, QString& /*name*/,
                                                                int /*selStart*/, int /*selLength*/)
    {
        return 0;
    }
    // Declared and answered by the window, never raised.
    virtual bool Part4_CheckForAndResolveErrors_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part4_CheckForAndResolveErrors_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
    virtual bool Part4_CheckForAndResolveErrors_Finished() { return false; }
};

// The copy stage: makes a planned job real on disk. Creates the destination folders and gives every item its
// destination item (step 1), resolves unsplit duplicates (step 2), moves or copies every item that is not done
// (step 3, one outside command per item with one retry through the file system) and ends with CopyDone.
// Every item failure is kept on the item with a readable reason; only a cancel or a missing destination
// location stops the stage. Runs on its own worker; every event goes through the owner interface.
class Mr_CopyClass : public Stage<Mr_CopyClassEvents> {
public:
    using Events = Mr_CopyClassEvents;

    // Answers of Part2_CheckForAndResolveDuplicates_DuplicateFound: a DuplicateMode that settles this duplicate
    // (kAutoRename .. kManualRename), that mode + kForAllDuplicates to settle every remaining one alike, or
    // kAbortJob.
    static constexpr int kForAllDuplicates = 16;
    static constexpr int kAbortJob = -1;
    // Answers of Part2_CheckForAndResolveDuplicates_ManualRename: kRenamed with the new name, or "Skip File".
    static constexpr int kRenamed = 0;
    static constexpr int kSkipFile = -1;

    explicit Mr_CopyClass(Events* owner = nullptr);
    ~Mr_CopyClass() override;

    // The item error text of a failed move or copy: "Copying failed. Error: %1" or "Moving failed. Error: %1"
    // filled with the reason, followed by the error code's description when the reason is a code.
    static QString FailureMessage(int copyBehave, const QString& reason);

protected:
    bool runSteps() override;

private:
    bool Part1_BuildDestinationFolderItems();
    bool Part2_CheckForAndResolveDuplicates();
    bool Part3_MoveOrCopyTheFiles();
    bool Part4_CheckForAndResolveErrors();
    // Moves (mode CopyMode::kMove) or copies (any other mode) one item to exactly the destination's path:
    // CopyShell::kSucceeded or the reason (an exit status, an error code, kFailedWithoutCode or a text).
    QString TB(const FolderItem& source, const FolderItem& destination, int mode);
    // TB's reason when the file system's routine failed without an error code.
    static constexpr QLatin1StringView kFailedWithoutCode{"-1"};
    // After a failed attempt: removes what the attempt left at the destination, never what arrived for good.
    void takeBackAttempt(const FolderItem& source, const FolderItem& destination, int mode);

    std::unique_ptr<CopyGuard> m_guard; // the run's safety rules
    // Items whose existing destination step 2 resolved as Replace, by list position (an ID need not be unique
    // in a record that did not get its items through QLWorkItemsAppendNew): only those may be removed in an
    // unsplit job. The value is the line logged under "Duplicates Replaced" once the replacement is placed.
    QHash<int, QString> m_replaceResolved;
};
