/*
 * Keeps the three named item kinds in file-scope values, filled by _Initialize. Each getter fills
 * them on first use if that has not happened, so a getter called before start-up still returns
 * filled values. All() is a fixed string whose third entry is a text key rather than a translated
 * name.
 */
#include "jobwindow/layout/FileTypes.h"

#include "platform/Text.h"

namespace FileTypes {
namespace {
FileType g_folder;
FileType g_disk;
FileType g_preferences;
bool g_initialized = false;
} // namespace

void _Initialize()
{
    g_folder = {QStringLiteral("special/folder"), QString(), QStringLiteral("fold"), QStringLiteral("MACS")};
    g_disk = {QStringLiteral("special/disk"), QString(), QStringLiteral("disk"), QStringLiteral("MACS")};
    // Named when made, so that a translation names it too.
    g_preferences = {text(QStringLiteral("App.kFileTypeQuilletPreferencesFile"), QStringLiteral("Quillet Preferences")),
                     QString(), QStringLiteral("qlpr"), QStringLiteral("NvQl")};
    // Set only after all three values are filled, so the getters never see it true with any value
    // left empty.
    g_initialized = true;
}

const FileType& pSpecialFolder()
{
    if (!g_initialized)
        _Initialize();
    return g_folder;
}

const FileType& pSpecialDisk()
{
    if (!g_initialized)
        _Initialize();
    return g_disk;
}

const FileType& pQuilletPreferencesFile()
{
    if (!g_initialized)
        _Initialize();
    return g_preferences;
}

QString All()
{
    // Returns the key itself, not the translated name, so the list reads the same whatever the
    // language.
    return QStringLiteral("special/folder;special/disk;#App.kFileTypeQuilletPreferencesFile;");
}
} // namespace FileTypes
