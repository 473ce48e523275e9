#include "stages/copy/kCopy.h"

#include "platform/Text.h"

namespace {
const NamedText kCaptions[] = {
    {"Part1_BuildDestinationFolderItems_Caption", "Building Destination Folder Structure"},
    {"Part2_CheckForAndResolveDuplicates_Caption", "Checking For Duplicates"},
    {"Part3_SplitMoveOrCopyTheFiles_Caption", "Folder Splitting"},
    {"Part3_UnSplitMoveOrCopyTheFiles_Caption", "Folder UnSplitting"},
    {"kFolderLeftPrivate", "The folder \"%1\" that the job made stays open to its owner alone (mode 0700): it could "
                           "not be given the mode of its source folder (%2)."},
};
} // namespace

namespace kCopy {
QString Caption(const char* constant)
{
    return namedText(kCaptions, "kCopy.", constant);
}

QString Note(const char* constant)
{
    return namedText(kCaptions, "kCopy.", constant);
}

std::span<const NamedText> captions()
{
    return kCaptions;
}
} // namespace kCopy
