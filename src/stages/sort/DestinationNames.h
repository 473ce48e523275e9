#pragma once
#include <QString>

// Names of the destination folders of a split job.
namespace DestinationNames {

// "<source>   07 of 100": the number padded to the width of the folder count.
QString poolFolderName(const QString& sourceFolderName, int pool, int folderCount);

// "<source> Leftovers"
QString leftoversFolderName(const QString& sourceFolderName);

// Burn folders carry this suffix on disk, but not in the pool name that the log shows.
inline constexpr const char* kBurnFolderSuffix = ".fpbf";

} // namespace DestinationNames
