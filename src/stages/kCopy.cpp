/*
 * Finds a known caption constant's default English caption and hands both to text under the key
 * "kCopy." plus the constant; an unknown constant is not looked up and comes back as its own name.
 */
#include "stages/kCopy.h"

#include "platform/Text.h"

namespace {
struct NamedText {
    const char* name;
    const char* defaultText;
};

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
    for (const NamedText& t : kCaptions) {
        // The match is byte for byte and case-sensitive.
        if (qstrcmp(t.name, constant) == 0)
            return text(QStringLiteral("kCopy.") + QLatin1String(constant), QString::fromUtf8(t.defaultText));
    }
    return QString::fromUtf8(constant);
}
} // namespace kCopy
