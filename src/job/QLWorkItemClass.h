#pragma once
#include "job/JobCodes.h"
#include "job/JoinedPath.h"
#include "platform/FolderItem.h"

#include <QString>
#include <QStringList>

// One file, package or alias of a job: where it comes from and where it goes.
// Held by std::shared_ptr in its job record and passed with it from stage to stage.
// A job holds one per item, hundreds of thousands at times: the small fields are kept together.
class QLWorkItemClass {
public:
    FolderItem SourceFI;       // the source item; for an alias resolved to a file, the target file
    FolderItem DestinationFI;  // null until the copy stage has made it
    QString ErrorMessage;      // why copying or moving failed; empty when it did not
    QString Tag;               // unsplit rename tag of the item's source folder; empty when renaming is off
    double ByteSize = 0;       // size on disk, a whole multiple of 4096
    QStringList SourceRelPath; // folders between the source folder and the item, top down
    QString SourceName;
    qint32 ID = 0;              // unique within its job, 1 to 2147483647; 0 until appended
    qint32 DestinationPool = 0; // split: 1..N or PoolNumber::kLeftovers; PoolNumber::kUnassigned (every unsplit item)
    bool Done = false;          // the copy stage has dealt with the item (copied/moved, skipped or failed)
    bool Alias = false;         // an alias file copied as an alias
    bool Invisible = false;
    bool Bundle = false; // a package taken as one item
    bool DestinationExists = false;
    // The source's inode as the list builder looked at it (for a resolved link: its target's), so that the copy
    // stage can tell that what it opens is what was planned; 0 when unknown. Its device is its folder's.
    quint64 SourceInode = 0;
    // And its kind, length and modification time then: what tells it on a volume that numbers its entries anew
    // (FAT, exFAT), where its inode number lasts only while something holds it.
    quint32 SourceKind = 0;
    qint64 SourceLength = 0;
    qint64 SourceMTimeNs = 0;
    QStringList DestinationRelPath;
    QString DestinationName;
    JoinedPath DestinationAbsolutePath; // its folder's text is shared with the other items of that folder
    QString DestinationPoolName;

    // Lets go of the folder items.
    void Destroy();
};
