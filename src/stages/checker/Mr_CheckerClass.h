#pragma once
#include "job/CheckerForm.h"
#include "job/QLWorkUnitClass.h"
#include "job/StageOwner.h"

#include <QList>
#include <QString>
#include <memory>

// The first stage of every job: reads the job window's split or unsplit form, checks it in a fixed order,
// asks the user where a question is needed, and hands a new job record on through CheckDone, or reports
// the first failure through CheckFailed. Runs on the main thread, inside the start button's handler.
class Mr_CheckerClass {
public:
    class Events { // implemented by the job window; tests use a scripted owner
    public:
        virtual ~Events() = default;
        virtual void CheckStarted() {}
        virtual void CheckDone(std::shared_ptr<QLWorkUnitClass> /*wu*/) {}
        virtual void CheckFailed(const QString& /*message*/, std::shared_ptr<QLWorkUnitClass> /*wu*/) {}
        virtual bool UserConfirmed(const QString& /*message*/, const QString& /*explanation*/) { return false; }
        virtual void UserAcknowledges(const QString& /*message*/, const QString& /*explanation*/) {}
        virtual CheckerForm* WhoIsMyDaddy() { return nullptr; } // the window whose form is checked
    };

    explicit Mr_CheckerClass(Events* owner = nullptr) : m_owner(owner) {}
    void setOwner(Events* owner) { m_owner = owner; }

    // JobType::kSplit checks the split form, kUnsplit the unsplit form. True after CheckDone, False after CheckFailed.
    // The record's constructor throws QLWorkException for any other type.
    bool Check(int type);

    // The checker's named text "Mr_CheckerClass.<constant>", with its default.
    static QString Text(const char* constant);

private:
    bool Failed(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu);
    // Failed, for a refused destination: its message also names the temporary entries of earlier jobs there.
    bool FailedAtDestination(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu);

    bool CheckSplitFolders(const std::shared_ptr<QLWorkUnitClass>& wu);
    bool CheckUnsplitFolders(const std::shared_ptr<QLWorkUnitClass>& wu);
    void PruneSourceFolders(QList<FolderItem>& folders);
    // The destination the form names in box's field, resolved once and held; reports missing when none is named.
    bool TakeDestination(const char* box, const char* field, const char* missing,
                         const std::shared_ptr<QLWorkUnitClass>& wu);
    bool CheckLimits(const std::shared_ptr<QLWorkUnitClass>& wu);
    bool CheckCopyBehave(const std::shared_ptr<QLWorkUnitClass>& wu);
    // A destination on a volume whose program corrupts files as entries are renamed or removed is refused at once.
    bool CheckDestinationVolume(const std::shared_ptr<QLWorkUnitClass>& wu);
    // Tells the source and destination volumes by their listings (VolumeNumbering::tellByListing), and notes where
    // that disagrees with their kinds, and where a volume's folders are all trusted.
    void TellVolumes(const std::shared_ptr<QLWorkUnitClass>& wu);
    bool CheckSortBehave(const std::shared_ptr<QLWorkUnitClass>& wu);
    bool CheckDuplicateBehave(const std::shared_ptr<QLWorkUnitClass>& wu);
    void ReadLogFileCopies(const std::shared_ptr<QLWorkUnitClass>& wu);
    bool CheckAliasesAndInvisibles(const std::shared_ptr<QLWorkUnitClass>& wu);
    bool CheckRenaming(const std::shared_ptr<QLWorkUnitClass>& wu);
    void ReadPreview(const std::shared_ptr<QLWorkUnitClass>& wu);
    bool CheckSystemFolders(const std::shared_ptr<QLWorkUnitClass>& wu);
    bool CheckFinalPaths(const std::shared_ptr<QLWorkUnitClass>& wu);

    // Events, with the defaults of an owner that does not answer.
    void RaiseCheckStarted();
    bool RaiseUserConfirmed(const QString& message, const QString& explanation);
    void RaiseUserAcknowledges(const QString& message, const QString& explanation);

    StageOwner<Events> m_owner;
    CheckerForm* m = nullptr; // the window whose form the current check reads
};
