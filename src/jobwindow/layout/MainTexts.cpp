/*
 * Keeps the main window's texts as one constant table of key and default-text pairs, grouped by
 * the form, page or message that uses them. The layout code passes these keys to Text, which hands
 * the key, the table and the prefix "Main." to namedText. Texts exposes the whole table as a span.
 * shownText turns a stored string into its displayed form by converting "\r" line breaks and
 * doubled ampersands.
 */
#include "jobwindow/layout/MainTexts.h"

namespace {
// Name and default side by side; "\r" is a carriage return, "…" the single ellipsis character.
constexpr NamedText kTexts[] = {
    // Split form
    {"k_sSourceFolderBox", "Source Folder:"},
    {"k_sDestFolderBox", "Destination Location:"},
    {"k_sMaxBox", "Destination Folders:"},
    {"k_sMaxSize", "Maximum Size (in MegaByte):"},
    {"k_sMaxItems", "Maximum Number of Items:"},
    {"k_sCopyBehaveBox", "Split Mode:"},
    {"k_sSpecialFileDesc", "Special Files:"},
    {"k_sSpecialIncludeDSStore", "Include .DS_Store"},
    {"k_sSpecialIncludeIcon", "Include Folder Icons"},
    {"k_sSpecialIncludeOtherInvisible", "Include all other invisible Files"},
    {"k_sSpecialAliasesBehaveMenu0", "Do not include Aliases"},
    {"k_sSpecialAliasesBehaveMenu1", "Include Aliases"},
    {"k_sSpecialAliasesBehaveMenu2", "Include Alia and resolve Files only"},
    {"k_sSpecialAliasesBehaveMenu3", "Include Aliases and resolve Files and Folders"},
    {"k_sSortBehaveBox", "Sorting:"},
    {"k_sSortBehaveMenu0", "Keep Files Alphabetically Sorted"},
    {"k_sSortBehaveMenu1", "Minimize the Number of Destination Folders"},
    {"k_sLogFileBox", "Log File:"},
    {"k_sLogFileSingleCopy", "Copy Log File to Destination Location"},
    {"k_sLogFileMultipleCopies", "Copy Log File into every Destination Folder"},
    {"k_sDoItButton", "Start Splitting"},
    // Unsplit form
    {"k_uSourceFolderBox", "Source Folders:"},
    {"k_DragDropMultipleFolderHere", "Drag && Drop Folders here"},
    {"k_ResetButton", "Reset"},
    {"k_uSourceFolder_NoneSelected", "No Folders Selected."},
    {"k_uSourceFolder_OneSelected", "1 Folder Selected."},
    {"k_uSourceFolder_MultipleSelected", "%1 Folders Selected."},
    {"k_uDestFolderBox", "Destination Folder:"},
    {"k_uCopyBehaveBox", "UnSplit Mode:"},
    {"k_uDuplicateBehaveBox", "When Duplicates are found:"},
    {"k_uDuplicateBehaveMenu0", "Ask"},
    {"k_uNameBox", "Automatic File/Folder Rename:"},
    {"k_SetButton", "Set…"},
    {"k_uDoItButton", "Start UnSplitting"},
    {"k_uNameBehaveMode0", "Off"},
    {"k_uNameBehaveMode1", "Source Folder Name"},
    {"k_uNameBehaveMode2", "Random Numbers"},
    {"k_uNameBehaveMode3", "Ascending Numbers"},
    {"k_uNameBehaveMode4", "Random Letters"},
    {"k_uNameBehaveMode5", "Ascending Letters"},
    {"k_uNameBehaveModeUnknown", "Unknown"},
    {"k_uNameBehaveModeTag", "Tag Folders"},
    {"k_uNameBehaveModeNoTag", "Do Not Tag Folders"},
    // Shared by several pages and dialogs
    {"k_HelpBox", "Help"},
    {"k_Preview", "Preview"},
    {"k_SelectButton", "Select…"},
    {"k_DragDropOneFolderHere", "Drag && Drop a Folder here"},
    {"k_CopyBehaveMenu0", "Copy Files"},
    {"k_CopyBehaveMenu1", "Move Files"},
    {"k_Abort", "Abort"},
    {"k_Cancel", "Cancel"},
    {"k_uDuplicateBehaveMenu2", "Auto Rename"},
    {"k_uDuplicateBehaveMenu3", "Manual Rename"},
    {"k_uDuplicateBehaveMenu4", "Replace"},
    {"k_uDuplicateBehaveMenu5", "Skip"},
    // Progress page
    {"k_ProgHeadline_Split", "Splitting from Folder \"%1\":"},
    {"k_ProgHeadline_UnSplit", "UnSplitting to Folder \"%1\":"},
    {"k_Step", "Step"},
    {"k_ProgItemsCounted", "%1 Items counted."},
    {"k_ProgItemsChecked", "%1 of %2 Items checked."},
    {"k_ProgItemsDone", "%1 of %2 Items done."},
    {"k_ProgItemsLogged", "%1 of %2 Items logged."},
    // Preview page
    {"k_PreHeadline_Split", "PREVIEW: Splitting from Folder \"%1\":"},
    {"k_PreHeadline_UnSplit", "PREVIEW: UnSplitting to Folder \"%1\":"},
    {"k_Continue", "Continue"},
    {"k_PreLegendBox", "Legend"},
    {"k_PreLegendColorDescNewItems", "New Items"},
    {"k_PreLegendColorDescExistingItems", "Existing Items"},
    {"k_PreLegendColorDescDuplicates", "Duplicates"},
    // Duplicate pane
    {"k_DupHeadline", "Duplicate Found !"},
    {"k_DupExplanation", "Duplicate No. %1 of %2\r\rA file called \"%3\" already exists at the Destination "
                         "Location!\r\rThe option \"Replace\" will overwrite the contents of the Destination File."},
    {"k_DupSourceBox", "Source File"},
    {"k_DupDestBox", "Destination File"},
    {"k_DupName", "Name:"},
    {"k_DupSize", "Size:"},
    {"k_DupCreationDate", "Creation Date:"},
    {"k_DupModificationDate", "Modification Date:"},
    {"k_DupPath", "Path:"},
    {"k_DupMD5FileHash", "MD5 File Hash:"},
    {"k_DupCalculate", "Calculate"},
    {"k_DupReveal", "Reveal File in Finder"},
    {"k_DupApplyToAll", "Apply to all other Duplicates"},
    // Result page
    {"k_ResHeadline", "Finished !"},
    // Messages and confirmations
    {"k_OK", "OK"},
    {"k_Yes", "Yes"},
    {"k_No", "No"},
    {"k_WindowCanNotBeClosedNow", "There is a Folder Split in progress.\rThis window can not be closed at the moment."},
    {"k_ReallyAbortMessage", "Abort ?"},
    {"k_ReallyAbortExplanation",
     "All files, which have been already copied/moved will stay at their destination location, while all other "
     "files will remain at their old location.\rAre you sure ?"},
    {"k_ReallyAbortCaptionYes", "Yes, Abort."},
    {"k_ReallyAbortCaptionNo", "No, Don't Abort."},
};
} // namespace

namespace Main {
// Callers pass the bare key, such as Text("k_Abort"), the way the keys are written in the table;
// the "Main." prefix is supplied here.
QString Text(const char* name)
{
    return namedText(kTexts, "Main.", name);
}

// Returns a view of the whole table in declaration order. It refers to a constant array with
// static storage, so the view stays valid for the program's lifetime.
std::span<const NamedText> Texts()
{
    return kTexts;
}

// Works on its own copy of the text and returns it. Carriage returns become line feeds, and each
// "&&" becomes a single "&", which is what Qt buttons display for "&&": "Drag && Drop" becomes
// "Drag & Drop". Matches do not overlap, so "&&&&" yields "&&".
QString shownText(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return text;
}
} // namespace Main
