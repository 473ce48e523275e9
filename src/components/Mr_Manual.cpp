/*
 * Maps a control name to its hover help text. A fixed table pairs each name with a lookup constant
 * and a default wording. GetHelpString takes the first row whose key equals the name and asks
 * text() for the wording stored under "Mr_Manual." plus that constant, passing the default wording
 * along. It then fills the %1 placeholder of the two texts that have one: the short version goes
 * into the main help text, and the log folder path built by logFolderText goes into the log-file
 * text. A name with no row comes back unchanged.
 */
#include "components/Mr_Manual.h"

#include "job/Globals_Startup.h"
#include "job/NRVGlobals_Text.h"
#include "platform/AppServices.h"
#include "platform/Names.h"
#include "platform/StandardFolders.h"
#include "platform/Text.h"

namespace {
// One table row. key is compared with the whole control name, case included. constant names the
// stored wording to look up. defaultText is handed to text() together with that lookup.
struct HelpText {
    const char* key;
    const char* constant; // looked up as "Mr_Manual.<constant>"
    const char* defaultText;
};

// The texts that are ours to word (the content is given, not the words); each says what Quillet does here.
const char kHelpBox[] = "Quillet %1\r\rUse Quillet to split one large folder into several smaller ones.\r\rFeatures:\r"
                        "- Set the maximum size of the destination folders (useful for backups on CDs or DVDs).\r"
                        "- Move or copy the files.\r"
                        "- Keep the files in alphabetical order, or pack them into as few destination folders as "
                        "possible.\r"
                        "- Put a log file into every new folder.\r"
                        "- UnSplit mode: combine split folders into one new folder again, reversing the split.";

// This describes how the destination folders are named: three spaces before the number, plus a
// separate Leftovers folder. The text is only wording, and nothing here builds those names.
const char ksDestFolderBox[] =
    "Choose the Destination Location\r\rThe split folders (the destination folders) will be created "
    "inside this destination location. The first one is named after the Source Folder followed by "
    "\"   1 of N\", the second one by \"   2 of N\", and so on (N is the number of destination "
    "folders).\rFiles larger than the allowed maximum size go into a folder named after the Source "
    "Folder followed by \" Leftovers\".";

// This is the default for both sCopyBehaveBox and uCopyBehaveBox. The two rows still have
// different lookup constants, so a stored wording can make them differ.
const char ksCopyBehaveBox[] =
    "\"Copy Files\":\rFiles will be copied from the Source Folder to the Destination Folder. Make sure, there is "
    "enough hard drive space available.\r\r\"Move Files\":\rFiles will be moved from the Source Folder to the "
    "Destination Folder.\rVery quick, when the Source Folder and Destination Folder are on the same volume.";

// Only the split key sSortBehaveBox points at this text. No unsplit row has a sorting entry.
const char ksSortBehaveBox[] =
    "\"Keep Files Sorted Alphabetically\":\rThe destination folders hold their files in alphabetical "
    "order. When the next file in that order does not fit into the current folder, a new destination "
    "folder is started. This may give more folders, but a file is easy to find by its name.\r\r"
    "\"Minimize Number of Destination Folders\":\rQuillet picks the files that fit into each folder's "
    "maximum size so that as few destination folders as possible are needed. The files then end up "
    "in no particular order.";

// "%1": the log folder that the program uses.
const char ksLogFileBox[] =
    "A log file is created automatically in \"%1\".\r\r"
    "\"Copy Log File to Destination Location\":\rA copy of the log file is put into the destination "
    "location (the folder that holds all split folders).\r\r"
    "\"Copy Log File into every Destination Folder\":\rA copy of the log file is put into every new "
    "destination folder, so that each one holds the complete list of where every file went. This is "
    "convenient when the folders have been backed up to CDs or DVDs.";

// Only uDuplicateBehaveBox uses this text, and no split key points at it.
const char kuDuplicateBehaveBox[] =
    "In case the source file already exists in the destination location, choose between these "
    "options:\r\r"
    "\"Ask\":\rA dialog with information about both files is shown every time a duplicate is "
    "found.\r\r"
    "\"Auto Rename\":\rNew files get new names automatically, for example \"TestFile.jpg\" becomes "
    "\"TestFile 1.jpg\". Existing files stay unchanged.\r\r"
    "\"Replace\":\rExisting files are replaced by the new ones; their contents are erased.\r\r"
    "\"Skip\":\rNew files are not copied or moved.";

// This is the default for uNameBox only. Its lookup constant is kuNameBox, so a stored wording
// under "Mr_Manual.kuNameBox" replaces the whole text.
const char kuNameBox[] =
    "Renaming files and folders automatically makes complex UnSplit operations possible.\r\r"
    "When this option is on, a unique tag is created for every Source Folder and added to the names "
    "of all files (and, if you wish, folders) that come from it. The names change while the files "
    "are copied or moved; the Source Folders stay untouched.\rThe Destination Folder is searched for "
    "existing files and tags, and new tags are chosen so that no tag is used twice.\r\r"
    "Use this option with caution !";

// This is the default for sSpecialFilesBox only. No unsplit row refers to it.
const char ksSpecialFilesBox[] =
    "Decide, what to do with Invisible Files and Aliases.\r\r"
    "\".DS_Store\" files hold a window's size, its position on the screen and its kind of view. "
    "\"Icon\" files keep the custom icons of folders.\r\r"
    "Aliases (symbolic links) can be ignored or copied. A copied alias is not updated: it still "
    "points to the item it was made from, so after that item has been moved during a split it points "
    "nowhere.\rResolving an alias means copying or moving the item it points to instead of the alias "
    "itself.\r\rWarning: resolving \"Files and Folders\" can take very long when an alias leads to a "
    "folder that holds aliases to other disks, or back to the folder of the first alias.";

// Returned for the key ShortDisclaimer. Its two paragraphs are repeated word for word at the start
// of kdDisclaimer.
const char kdShortDisclaimer[] =
    "Use Quillet at your own risk. Make sure you have a backup of your files before you split, unsplit, move or "
    "copy them.\r\rQuillet may be copied and passed on freely, as long as it is passed on unchanged and free of "
    "charge.";

// This begins with the same two paragraphs as kdShortDisclaimer and then adds the warranty
// paragraph. A change to the shared wording has to be made in both constants.
const char kdDisclaimer[] =
    "Use Quillet at your own risk. Make sure you have a backup of your files before you split, unsplit, move or "
    "copy them.\r\rQuillet may be copied and passed on freely, as long as it is passed on unchanged and free of "
    "charge."
    "\r\rThis software is provided \"as is\", without warranty of any kind, express or implied, including "
    "but not limited to the warranties of merchantability, fitness for a particular purpose and noninfringement. "
    "In no event shall the authors or copyright holders be liable for any claim, damages or other liability "
    "arising from, out of or in connection with the software or its use.";

// In comparison order; the first equal key decides. "\r" is a line break.
const HelpText kTable[] = {
    {"sHelpBox", "kHelpBox", kHelpBox},
    {"uHelpBox", "kHelpBox", kHelpBox},
    {"sSourceFolderBox", "ksSourceFolderBox",
     "Choose a Source Folder\r\rInvisible Files will not be moved or copied.\rAliases will not be resolved or "
     "moved or copied."},
    {"uSourceFolderBox", "kuSourceFolderBox",
     "Choose the Source Folder(s)\r\rDrag & Drop one or more folders into the Source Folders Area.\rUse the Reset "
     "Button to reset your selection of Source Folders.\r\rInvisible Files will not be moved or copied.\rAliases "
     "will not be resolved or moved or copied."},
    {"sDestFolderBox", "ksDestFolderBox", ksDestFolderBox},
    {"uDestFolderBox", "kuDestFolderBox",
     "Choose the Destination Folder\r\rThe UnSplitted folder will be created inside this destination "
     "folder.\rAll files (except invisible files or aliases) from the Source Folders will be moved / copied "
     "inside this folder."},
    {"sMaxBox", "ksMaxBox",
     "Choose the Maximum Size for the Splitted Folders or choose the Maximum Number of Items per Splitted "
     "Folder.\rThese criteria can also be combined (check both boxes) and a new Folder will be created when one "
     "of the criteria is met (whichever comes first)."},
    {"sCopyBehaveBox", "ksCopyBehaveBox", ksCopyBehaveBox},
    {"uCopyBehaveBox", "kuCopyBehaveBox", ksCopyBehaveBox},
    {"sSortBehaveBox", "ksSortBehaveBox", ksSortBehaveBox},
    {"sLogFileBox", "ksLogFileBox", ksLogFileBox},
    {"uDuplicateBehaveBox", "kuDuplicateBehaveBox", kuDuplicateBehaveBox},
    {"uNameBox", "kuNameBox", kuNameBox},
    {"sSpecialFilesBox", "ksSpecialFilesBox", ksSpecialFilesBox},
    {"pRememberLastOptionSettings", "kpRememberLastOptionSettings",
     "Quillet will remember the last settings (Maximum Size of Destination Folders, Sorting, Splitting, "
     "Duplicates, ...) when a new Split or UnSplit Window is opened."},
    {"pCheckForUpdateOnStartup", "kpCheckForUpdateOnStartup",
     "Quillet will try to connect to the Internet and look for a new version of Quillet. Requires an active "
     "internet connection."},
    {"pShowSplashMenuOnStartup", "kpShowSplashMenuOnStartup",
     "When this option is checked, a Menu will be displayed when the application opens. The choices are: \"Open "
     "a Split Window\", \"Open an UnSplit Window\", \"Show the Preferences\"."},
    {"sDoItButton", "ksDoItButton", "Press the \"Start Splitting\" Button to begin the Folder Splitting."},
    {"uDoItButton", "kuDoItButton", "Press the \"Start UnSplitting\" Button to begin the Folder UnSplitting."},
    {"sPreview", "ksPreview",
     "Before the actual Folder Splitting happens, you can choose to display a Preview of the Destination "
     "Folders.\rA file and folder list (similar to the Finder's List View) will show you the size and contents "
     "of the folders which will be created.\rThis option is especially useful, if you are unsure about the "
     "effect of a particular Folder Splitting Option."},
    {"uPreview", "kuPreview",
     "Before the actual Folder UnSplitting happens, you can choose to display a Preview of the Destination "
     "Folders.\rA file and folder list (similar to the Finder's List View) will show you the size and contents "
     "of the folders which will be created.\rThis option is especially useful, if you are unsure about the "
     "effect of a particular Folder UnSplitting Option."},
    {"ShortDisclaimer", "kdShortDisclaimer", kdShortDisclaimer},
    {"Disclaimer", "kdDisclaimer", kdDisclaimer},
    {"PreListBox", "kPreListBox",
     "This is the Preview of your new Folder(s). None of the Files have been copied/moved yet.\r\rInvisible "
     "Files are displayed in a lighter font and Aliases are printed in Italics."},
    {"PreCancel", "kPreCancel", "Click to return to the Main Screen. No Files will be copied or moved."},
    {"PreOK", "kPreOK", "Click to begin the actual Copying / Moving."},
    {"PreLegendColorDescNewItems", "kPreLegendColorDescNewItems",
     "Files that will be copied/moved into the Destination Folder are displayed in this color."},
    {"PreLegendColorDescExistingItems", "kPreLegendColorDescExistingItems",
     "All files, which already exist in the Destination Folder will be printed in this color.\r\rUnSplit Mode "
     "only !"},
    {"PreLegendColorDescDuplicates", "kPreLegendColorDescDuplicates",
     "All files which are Duplicates are displayed in this color. This should help to identify possible "
     "problems before the actual Copying/Moving begins.\r\rUnSplit Mode Only !"},
};

// The log folder as the help names it: the one found at start-up, else where it will be; "~" for the home folder.
QString logFolderText()
{
    // A null FolderItem means no log folder was found at start-up, so the next line builds the
    // path itself.
    const FolderItem found = Globals::LogFolder();
    // The concatenation relies on applicationSupport() ending with a separator. Otherwise the
    // subfolder name would run into its last component. pathWithoutSlash keeps both branches free
    // of a trailing slash.
    QString path = found.isNull() ? StandardFolders::applicationSupport() + QStringLiteral("Quillet/Logs")
                                  : found.pathWithoutSlash();
    const QString home = StandardFolders::home();
    // A home of "/" is skipped because every absolute path starts with it, and every path would
    // then be turned into a "~/" form. The prefix test is case-sensitive.
    if (home != QLatin1String("/") && path.startsWith(home))
        path = QStringLiteral("~/") + path.mid(home.size());
    // The path goes through Names::shown before it is returned, so the help shows the same form of
    // the path as the rest of the program.
    return Names::shown(path);
}

} // namespace

namespace Mr_Manual {
// Scans the 29 table rows on every call, and the placeholders are filled anew each time. A changed
// stored wording, version or log folder therefore shows on the next request.
QString GetHelpString(const QString& controlName)
{
    // Rows are checked in table order and the loop returns at the first match. A later row with
    // the same key would never be reached.
    for (const HelpText& entry : kTable) {
        // The comparison is exact and case-sensitive. Keys are plain ASCII, so viewing them as
        // Latin-1 loses nothing.
        if (controlName != QLatin1String(entry.key))
            continue;
        // For example, the key "sMaxBox" has the constant "ksMaxBox", so the lookup key is
        // "Mr_Manual.ksMaxBox". The default wording is read as UTF-8.
        const QString found =
            text(QStringLiteral("Mr_Manual.") + QLatin1String(entry.constant), QString::fromUtf8(entry.defaultText));
        // The test is on the constant, not on the key, so both sHelpBox and uHelpBox get the short
        // version put into %1.
        if (qstrcmp(entry.constant, "kHelpBox") == 0)
            return NRVGlobals::FillWith(found, {App::ShortVersion()});
        // Only sLogFileBox has this constant. The path is worked out at each call, so it follows
        // whatever log folder Globals reports at that moment.
        if (qstrcmp(entry.constant, "ksLogFileBox") == 0)
            return NRVGlobals::FillWith(found, {logFolderText()});
        // Every other wording has no placeholder and is returned as text() gave it.
        return found;
    }
    // No row matched, so the control name itself is returned. A control missing from the table
    // gets its own name as its help text.
    return controlName;
}
} // namespace Mr_Manual
