#pragma once
#include <QString>

// The copy stage's step captions, named texts "kCopy.<constant>" with their defaults:
// Part1_BuildDestinationFolderItems_Caption, Part2_CheckForAndResolveDuplicates_Caption,
// Part3_SplitMoveOrCopyTheFiles_Caption, Part3_UnSplitMoveOrCopyTheFiles_Caption.
namespace kCopy {
QString Caption(const char* constant);
}
