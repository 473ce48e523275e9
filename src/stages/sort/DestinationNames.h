#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Names of the destination folders of a split job.
namespace DestinationNames {

// "<source>   07 of 100": the number padded to the width of the folder count.
QString poolFolderName(const QString& sourceFolderName, int pool, int folderCount);

// "<source> Leftovers"
QString leftoversFolderName(const QString& sourceFolderName);

// Which folder of a split of the source folder named sourceFolderName (its name's bytes) the name is, as a listing
// gives it: a numbered folder exactly as poolFolderName writes one, for any folder count, or the leftovers folder.
struct MadeFolder {
    int pool = 0;        // 1..folderCount; 0: the leftovers folder
    int folderCount = 0; // 0 with pool 0: the leftovers folder
    bool isMade = false; // none of them where false
};
MadeFolder madeFolder(const QByteArray& sourceFolderName, QByteArrayView name);

// Burn folders carry this suffix on disk, but not in the pool name that the log shows.
inline constexpr const char* kBurnFolderSuffix = ".fpbf";

} // namespace DestinationNames
