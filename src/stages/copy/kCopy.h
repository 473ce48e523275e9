#pragma once
#include "platform/Text.h"

#include <QString>
#include <span>

// The copy stage's step captions, named texts "kCopy.<constant>" with their defaults:
// Part1_BuildDestinationFolderItems_Caption, Part2_CheckForAndResolveDuplicates_Caption,
// Part3_SplitMoveOrCopyTheFiles_Caption, Part3_UnSplitMoveOrCopyTheFiles_Caption.
namespace kCopy {
QString Caption(const char* constant);
std::span<const NamedText> captions(); // the table behind Caption
} // namespace kCopy
