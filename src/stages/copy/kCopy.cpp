/*
 * Captions for the copy stage's steps come from one table of constants and default texts, looked
 * up through namedText under the prefix "kCopy.".
 */
#include "stages/copy/kCopy.h"

#include "platform/Text.h"

namespace {
// A constant missing here cannot be looked up by Caption.
const NamedText kCaptions[] = {
    {"Part1_BuildDestinationFolderItems_Caption", "Building Destination Folder Structure"},
    {"Part2_CheckForAndResolveDuplicates_Caption", "Checking For Duplicates"},
    {"Part3_SplitMoveOrCopyTheFiles_Caption", "Folder Splitting"},
    {"Part3_UnSplitMoveOrCopyTheFiles_Caption", "Folder UnSplitting"},
};
} // namespace

namespace kCopy {
QString Caption(const char* constant)
{
    return namedText(kCaptions, "kCopy.", constant);
}

std::span<const NamedText> captions()
{
    return kCaptions;
}
} // namespace kCopy
