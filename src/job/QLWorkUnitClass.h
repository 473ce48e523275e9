#pragma once
#include "job/QLWorkException.h"
#include "job/QLWorkIdSet.h"
#include "job/QLWorkItemClass.h"
#include "platform/FolderHandle.h"
#include "platform/FolderItem.h"
#include "platform/HeldFolders.h"
#include "platform/VolumeFacts.h"
#include "platform/VolumeNumbering.h"

#include <QList>
#include <QStringList>
#include <memory>

// The job record of one split (JobType::kSplit) or unsplit (JobType::kUnsplit) job; the values of its integer
// fields are named in job/JobCodes.h. Created by the checker, handed by
// std::shared_ptr from stage to stage; one thread works on it at a time, so it takes no lock.
class QLWorkUnitClass {
public:
    // 0 split, 1 unsplit; any other type throws QLWorkException "Wrong Type while creating a QLWorkUnit.".
    explicit QLWorkUnitClass(int type);
    static std::shared_ptr<QLWorkUnitClass> create(int type) { return std::make_shared<QLWorkUnitClass>(type); }

    QLWorkUnitClass(const QLWorkUnitClass&) = delete;
    QLWorkUnitClass& operator=(const QLWorkUnitClass&) = delete;

    int Type() const { return m_type; }

    // True when every item has an ID of at least 1 and no two share one; otherwise throws
    // QLWorkException "WUC is not valid.". An empty list is valid.
    bool WIsHaveValidIDs() const;

    // Gives the item a new random ID, unused in this record, and appends it. The only way in for items.
    void QLWorkItemsAppendNew(const std::shared_ptr<QLWorkItemClass>& item);
    // Makes room for this many items in all, so that a list of hundreds of thousands is not moved as it grows.
    void QLWorkItemsReserve(qsizetype count);

    // Lets go of the folders and items; options, counts and log lists stay.
    void Destroy();

    FolderItem sSourceFolder;     // split: the source folder; null in an unsplit job
    FolderItem DestinationFolder; // split: the location of the destination folders; unsplit: the destination
    QList<std::shared_ptr<QLWorkItemClass>> QLWorkItems; // in list-builder order; never reordered
    qint32 CopyBehave = 0;                               // CopyMode: 1 copy, 2 move
    qint32 sSortBehave = 0;                              // SortMode: 1 alphabetical, 2 fewest folders; 0 unsplit
    qint32 sMaxBehave = 0;                               // MaxLimits bits: 1 size limit on, 2 item limit on
    double sMaxBytes = 0;                                // size limit in bytes; 0 when off
    double sMaxItems = 0;                                // item limit as typed; 0 when off
    bool PreviewBehave = false;
    qint32 uDuplicateBehave = 0;     // DuplicateMode: 1 Ask, 2 Auto Rename, 3 Replace, 4 Skip, 5 Manual Rename
    QList<FolderItem> uSourceFolder; // unsplit: the source folders in job order; empty in a split job
    bool sLogFileSingleCopy = false;
    bool sLogFileMultipleCopies = false;
    qint32 uNameBehave = 0; // NameMode: 1 Off .. 6 Ascending Letters; 0 split
    bool uNameTagFoldersBehave = false;
    qint32 InvisiblesBehave = 0; // InvisiblesBits: 4 ".DS_Store", 2 folder icon files, 1 other invisibles
    qint32 AliasesBehave = 0;    // AliasesMode: 0 leave out, 1 alias files, 2 resolve files, 3 files and folders
    QStringList Log_Messages;
    QStringList Log_Aliases_Found;
    QStringList Log_Invisibles_Found;
    QStringList Log_Duplicates_Skipped;
    QStringList Log_Aliases_Resolved;
    QStringList Log_Duplicates;
    QStringList Log_Duplicates_ManualRenamed;
    QStringList Log_Duplicates_AutoRenamed;
    QStringList Log_Duplicates_Replaced;
    qint32 sTotalSourceItemsCount = 0;
    QStringList Log_Invisibles_Skipped_DSStore;
    QStringList Log_Invisibles_Skipped_Icon;
    QStringList Log_Aliases_Skipped;
    QStringList Log_Invisibles_Skipped_AllOthers;
    // Entries the list builder found but could not look at (in a folder that may be read but not searched): not
    // items, yet each is accounted for in the result with its path and reason.
    struct LeftOutEntry {
        QString path;
        QString reason;
    };
    QList<LeftOutEntry> Log_Items_LeftOut;
    // What the job could not keep on its destination volume (owners, modes): told once per job, not a failure.
    QStringList Log_Notes;
    // Entries that earlier jobs ended outright left where this one wrote, still there at its end and maybe holding the
    // only copy of what those jobs moved (named in a message of Log_Messages): no success, though no item failed.
    QStringList Log_EarlierLeftovers;
    // What the destination volume keeps and refuses, as the copy stage found it (all kept until it has looked).
    VolumeFacts DestinationVolume;
    // Folder identities by path, so that a later stage acts only in the very folders an earlier one saw:
    // every source folder the list builder walked, and the destination location with the folders the copy
    // stage made or used directly inside it.
    FolderIds SourceFolderIds;
    FolderIds DestinationFolderIds;
    // The source folders the list builder walked from, where they lie on a volume that numbers its entries anew (FAT,
    // exFAT), held until the job ends: there a folder nothing holds gets another number once the kernel forgets it,
    // and the copy stage opens each by its path and must find the number in SourceFolderIds.
    QList<std::shared_ptr<FolderHandle>> SourceFoldersHeld;
    // The destination location as resolved once (by the checker): the folder that holds its name, that name
    // (empty until resolved), and the location itself while it exists as the job's (null when it was missing at
    // the check and has not been made yet). Every later stage reaches the location through these, never by path.
    std::shared_ptr<FolderHandle> DestinationLocationParent;
    QByteArray DestinationLocationName;
    std::shared_ptr<FolderHandle> DestinationLocationHeld;
    // What the job tells of its volumes' numbering (from its listings, from what it learned writing there): its own,
    // begun by the checker; every stage runs with it (VolumeNumbering::InJob).
    std::shared_ptr<VolumeNumbering::Job> VolumeNumbers;

private:
    [[noreturn]] static void QLException(const QString& message);
    void syncUsedIDs();

    int m_type = 0;
    // The IDs handed out, so that numbering stays fast at a million items; rebuilt from the list
    // whenever the list was changed behind the record's back.
    QLWorkIdSet m_usedIDs;
    qsizetype m_usedIDsItemCount = 0;
};
