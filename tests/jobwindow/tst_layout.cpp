// Every control of the job window where the design puts it: kind, place, page, texts, sizes, colours.
#include "components/DataBox.h"
#include "components/KTTreeListBox.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/layout/MainTexts.h"
#include "platform/gui/TextFit.h"
#include "platform/gui/TextSize.h"
#include "support/WindowSandbox.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

namespace {
// Align codes that horizontal() returns and that the align field of each row holds; horizontal()
// never yields NoAlign, so NoAlign fits only rows whose alignment is not compared, which are those
// that are neither QLabel nor QLineEdit.
enum Align { NoAlign = -1, Left = 0, Centre = 1, Right = 2 };

// The expected state of one named control. everyControl compares every field, while fixedTextsFit
// uses only name, kind and text.
struct Row {
    // Object name handed to control() to find the widget; it also becomes the data tag, so a
    // failure report names the control.
    const char* name;
    // Checked with QObject::inherits, which walks the meta-object chain by class name, so a base
    // class also matches (a QCheckBox passes as "QAbstractButton"). A class only matches under its
    // own name if it declares Q_OBJECT.
    const char* kind; // a class the control is (or derives from)
    // Compared as QRect(x, y, width, height) with window->windowRect(w); for example {20, 8, 412,
    // 80} means left 20, top 8, 412 wide and 80 high.
    QRect rect;       // window coordinates (the content below the menu and tool bars)
    // Index compared with window->pageOf(w); the table uses pages 0 to 7.
    int page;
    // An empty string is still compared and demands an empty shown text, while nullptr skips the
    // check. Combo box items are written joined by '|', in the form shownTexts() produces.
    const char* text; // nullptr: set at run time, not checked here
    // A value of 0 skips both the size check and the bold check, so bold is ignored on such rows.
    int size;         // pixels; 0 the toolkit's default
    // Compared with w->font().bold(), and only when size is above 0.
    bool bold;
    // Read from the active WindowText palette colour with alpha masked off, and only for QLabel;
    // on other kinds the value is not checked.
    QRgb colour; // static texts only
    // Compared for QLabel and QLineEdit through horizontal(), so Left also stands for justified
    // text or text with no horizontal flag.
    int align;   // static texts and edit fields
    // Compared with isEnabled(), which is also false when any ancestor is disabled.
    bool enabled;
    // Compared with !isHidden(). A control counts as visible even when its page is not the one
    // shown, unless it was hidden itself.
    bool visible;
    // Compared only for QPushButton rows; on other kinds it has no effect.
    bool isDefault;
};

// Written on rows whose colour is black text or is not checked. The comparison drops alpha, so
// this matches an opaque palette colour with all three channels zero.
constexpr QRgb B = 0x000000;

// clang-format off
const Row kRows[] = {
    // Page 0: split form
    {"sSourceFolderBox", "DataBox", {20, 8, 412, 80}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sSourceFolderDesc", "QLabel", {20, 24, 130, 15}, 0, "Source Folder:", 11, false, B, Right, true, true, false},
    {"sSourceFolderDropBox", "QGroupBox", {158, 16, 274, 64}, 0, "", 0, false, B, NoAlign, true, true, false},
    {"sSourceFolderText", "QLabel", {169, 24, 252, 15}, 0, "Drag & Drop a Folder here", 11, false, B, Centre, false, true, false},
    {"sSourceFolderButton", "QPushButton", {245, 51, 100, 17}, 0, "Select…", 11, false, B, NoAlign, true, true, false},
    {"sSep(3)", "QFrame", {20, 91, 412, 3}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sDestFolderBox", "DataBox", {20, 97, 412, 80}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sDestFolderDesc", "QLabel", {20, 113, 130, 15}, 0, "Destination Location:", 11, false, B, Right, true, true, false},
    {"sDestFolderDropBox", "QGroupBox", {158, 105, 274, 64}, 0, "", 0, false, B, NoAlign, true, true, false},
    {"sDestFolderText", "QLabel", {169, 113, 252, 15}, 0, "Drag & Drop a Folder here", 11, false, B, Centre, false, true, false},
    {"sDestFolderButton", "QPushButton", {245, 140, 100, 17}, 0, "Select…", 11, false, B, NoAlign, true, true, false},
    {"sSep(4)", "QFrame", {20, 180, 412, 3}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sMaxBox", "DataBox", {20, 186, 424, 57}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sMaxDesc", "QLabel", {20, 196, 130, 15}, 0, "Destination Folders:", 11, false, B, Right, true, true, false},
    {"sMaxSize", "QCheckBox", {158, 195, 211, 18}, 0, "Maximum Size (in MegaByte):", 11, false, B, NoAlign, true, true, false},
    {"sMaxSizeEdit", "QLineEdit", {377, 194, 55, 19}, 0, nullptr, 11, false, B, Right, true, true, false},
    {"sMaxItems", "QCheckBox", {158, 217, 211, 18}, 0, "Maximum Number of Items:", 11, false, B, NoAlign, true, true, false},
    {"sMaxItemsEdit", "QLineEdit", {377, 216, 55, 19}, 0, nullptr, 11, false, B, Right, true, false, false},
    {"sSep(5)", "QFrame", {20, 246, 412, 3}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sCopyBehaveBox", "DataBox", {20, 252, 412, 35}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sCopyBehaveDesc", "QLabel", {20, 261, 130, 15}, 0, "Split Mode:", 11, false, B, Right, true, true, false},
    {"sCopyBehaveMenu", "QComboBox", {158, 260, 274, 17}, 0, "Copy Files|Move Files", 11, false, B, NoAlign, true, true, false},
    {"sSep(6)", "QFrame", {20, 290, 412, 3}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sSpecialFilesBox", "DataBox", {20, 296, 412, 111}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sSpecialFilesDesc", "QLabel", {20, 305, 130, 15}, 0, "Special Files:", 11, false, B, Right, true, true, false},
    {"sSpecialIncludeDSStore", "QCheckBox", {158, 304, 274, 18}, 0, "Include .DS_Store", 11, false, B, NoAlign, true, true, false},
    {"sSpecialIncludeIcon", "QCheckBox", {158, 326, 274, 18}, 0, "Include Folder Icons", 11, false, B, NoAlign, true, true, false},
    {"sSpecialIncludeOtherInvisible", "QCheckBox", {158, 348, 274, 18}, 0, "Include all other invisible Files", 11, false, B, NoAlign, true, true, false},
    {"sSpecialAliasesBehaveMenu", "QComboBox", {158, 379, 274, 17}, 0, "Do not include Aliases|Include Aliases|Include Alia and resolve Files only|Include Aliases and resolve Files and Folders", 11, false, B, NoAlign, true, true, false},
    {"sSep(7)", "QFrame", {20, 410, 412, 3}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sSortBehaveBox", "DataBox", {20, 416, 412, 35}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sSortBehaveDesc", "QLabel", {20, 425, 130, 15}, 0, "Sorting:", 11, false, B, Right, true, true, false},
    {"sSortBehaveMenu", "QComboBox", {158, 424, 274, 17}, 0, "Keep Files Alphabetically Sorted|Minimize the Number of Destination Folders", 11, false, B, NoAlign, true, true, false},
    {"sSep(8)", "QFrame", {20, 454, 412, 3}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sLogFileBox", "DataBox", {20, 460, 412, 56}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sLogFileDesc", "QLabel", {20, 469, 130, 15}, 0, "Log File:", 11, false, B, Right, true, true, false},
    {"sLogFileSingleCopy", "QCheckBox", {158, 468, 274, 18}, 0, "Copy Log File to Destination Location", 11, false, B, NoAlign, true, true, false},
    {"sLogFileMultipleCopies", "QCheckBox", {158, 490, 274, 18}, 0, "Copy Log File into every Destination Folder", 11, false, B, NoAlign, true, true, false},
    {"sPreview", "QCheckBox", {20, 533, 130, 18}, 0, "Preview", 11, false, B, NoAlign, true, true, false},
    {"sDoItButton", "QPushButton", {215, 531, 160, 20}, 0, "Start Splitting", 13, true, B, NoAlign, true, true, true},
    {"sLogo", "PictureCanvas", {652, 14, 128, 128}, 0, nullptr, 0, false, B, NoAlign, true, true, false},
    {"sHelpBox", "QGroupBox", {456, 154, 324, 354}, 0, "Help", 11, false, B, NoAlign, true, true, false},
    {"sHelpText", "QLabel", {466, 177, 304, 324}, 0, nullptr, 10, false, B, Left, true, true, false},
    {"GUI_PageEnd(0)", "QFrame", {20, 571, 760, 10}, 0, nullptr, 0, false, B, NoAlign, false, false, false},
    // Page 1: unsplit form
    {"uLogo", "PictureCanvas", {20, 14, 128, 128}, 1, nullptr, 0, false, B, NoAlign, true, true, false},
    {"uHelpBox", "QGroupBox", {20, 154, 324, 354}, 1, "Help", 11, false, B, NoAlign, true, true, false},
    {"uHelpText", "QLabel", {30, 177, 304, 324}, 1, nullptr, 10, false, B, Left, true, true, false},
    {"uSourceFolderBox", "DataBox", {368, 97, 412, 131}, 1, nullptr, 0, false, B, NoAlign, true, true, false},
    {"uSourceFolderDesc", "QLabel", {368, 113, 130, 15}, 1, "Source Folders:", 11, false, B, Right, true, true, false},
    {"uSourceFolderDropBox", "QGroupBox", {506, 105, 274, 84}, 1, "", 0, false, B, NoAlign, true, true, false},
    {"uSourceFolderText", "QLabel", {517, 113, 252, 15}, 1, "Drag & Drop Folders here", 11, false, B, Centre, false, true, false},
    {"uSourceFolderButton", "QPushButton", {593, 160, 100, 17}, 1, "Select…", 11, false, B, NoAlign, true, true, false},
    {"uSourceFolderResetButton", "QPushButton", {394, 201, 100, 17}, 1, "Reset", 11, false, B, NoAlign, true, true, false},
    {"uSourceFolderNumberText", "QLabel", {506, 203, 274, 15}, 1, nullptr, 11, false, B, Left, true, true, false},
    {"sSep(0)", "QFrame", {368, 231, 412, 3}, 1, nullptr, 0, false, B, NoAlign, true, true, false},
    {"uDestFolderBox", "DataBox", {368, 237, 412, 80}, 1, nullptr, 0, false, B, NoAlign, true, true, false},
    {"uDestFolderDesc", "QLabel", {368, 253, 130, 15}, 1, "Destination Folder:", 11, false, B, Right, true, true, false},
    {"uDestFolderDropBox", "QGroupBox", {506, 245, 274, 64}, 1, "", 0, false, B, NoAlign, true, true, false},
    {"uDestFolderText", "QLabel", {517, 253, 252, 15}, 1, "Drag & Drop a Folder here", 11, false, B, Centre, false, true, false},
    {"uDestFolderButton", "QPushButton", {593, 280, 100, 17}, 1, "Select…", 11, false, B, NoAlign, true, true, false},
    {"sSep(1)", "QFrame", {368, 320, 412, 3}, 1, nullptr, 0, false, B, NoAlign, true, true, false},
    {"uCopyBehaveBox", "DataBox", {368, 326, 412, 35}, 1, nullptr, 0, false, B, NoAlign, true, true, false},
    {"uCopyBehaveDesc", "QLabel", {368, 335, 130, 15}, 1, "UnSplit Mode:", 11, false, B, Right, true, true, false},
    {"uCopyBehaveMenu", "QComboBox", {506, 334, 274, 17}, 1, "Copy Files|Move Files", 11, false, B, NoAlign, true, true, false},
    {"sSep(2)", "QFrame", {368, 364, 412, 3}, 1, nullptr, 0, false, B, NoAlign, true, true, false},
    {"uDuplicateBehaveBox", "DataBox", {368, 370, 412, 59}, 1, nullptr, 0, false, B, NoAlign, true, true, false},
    {"uDuplicateBehaveDesc", "QLabel", {368, 379, 412, 15}, 1, "When Duplicates are found:", 11, false, B, Left, true, true, false},
    {"uDuplicateBehaveMenu", "QComboBox", {506, 402, 274, 17}, 1, "Ask||Auto Rename|Manual Rename|Replace|Skip", 11, false, B, NoAlign, true, true, false},
    {"uSep(3)", "QFrame", {368, 432, 412, 3}, 1, nullptr, 0, false, B, NoAlign, true, true, false},
    {"uNameBox", "DataBox", {368, 438, 412, 70}, 1, nullptr, 0, false, B, NoAlign, true, true, false},
    {"uNameDesc", "QLabel", {368, 446, 412, 15}, 1, "Automatic File/Folder Rename:", 11, false, B, Left, true, true, false},
    {"uNameButton", "QPushButton", {394, 469, 100, 17}, 1, "Set…", 11, false, B, NoAlign, true, true, false},
    {"uNameText", "QLabel", {506, 472, 274, 28}, 1, nullptr, 11, false, 0x555555, Left, true, true, false},
    {"uPreview", "QCheckBox", {368, 533, 130, 18}, 1, "Preview", 11, false, B, NoAlign, true, true, false},
    {"uDoItButton", "QPushButton", {563, 531, 160, 20}, 1, "Start UnSplitting", 13, true, B, NoAlign, true, true, true},
    {"GUI_PageEnd(1)", "QFrame", {20, 571, 760, 10}, 1, nullptr, 0, false, B, NoAlign, false, false, false},
    // Page 2: progress, as built: every step box collapsed, its bar hidden
    {"ProgHeadline", "QLabel", {20, 14, 628, 20}, 2, "Splitting from Folder xy.", 12, true, B, Left, true, true, false},
    {"ProgAbortButton", "QPushButton", {660, 13, 120, 21}, 2, "Abort", 12, false, B, NoAlign, false, true, false},
    {"ProgDimple(0)", "DimpleKT", {20, 50, 16, 16}, 2, nullptr, 0, false, B, NoAlign, true, true, false},
    {"ProgBox(0)", "ProgressGroupBox", {48, 52, 732, 30}, 2, " ", 10, false, B, NoAlign, true, true, false},
    {"ProgBar(0)", "ProgressBarKT", {60, 79, 708, 20}, 2, nullptr, 0, false, B, NoAlign, true, false, false},
    {"ProgDimple(1)", "DimpleKT", {20, 92, 16, 16}, 2, nullptr, 0, false, B, NoAlign, true, true, false},
    {"ProgBox(1)", "ProgressGroupBox", {48, 94, 732, 30}, 2, " ", 10, false, B, NoAlign, true, true, false},
    {"ProgBar(1)", "ProgressBarKT", {60, 121, 708, 20}, 2, nullptr, 0, false, B, NoAlign, true, false, false},
    {"ProgDimple(2)", "DimpleKT", {20, 134, 16, 16}, 2, nullptr, 0, false, B, NoAlign, true, true, false},
    {"ProgBox(2)", "ProgressGroupBox", {48, 136, 732, 30}, 2, " ", 10, false, B, NoAlign, true, true, false},
    {"ProgBar(2)", "ProgressBarKT", {60, 163, 708, 20}, 2, nullptr, 0, false, B, NoAlign, true, false, false},
    {"ProgDimple(3)", "DimpleKT", {20, 176, 16, 16}, 2, nullptr, 0, false, B, NoAlign, true, true, false},
    {"ProgBox(3)", "ProgressGroupBox", {48, 178, 732, 30}, 2, " ", 10, false, B, NoAlign, true, true, false},
    {"ProgBar(3)", "ProgressBarKT", {60, 205, 708, 20}, 2, nullptr, 0, false, B, NoAlign, true, false, false},
    {"ProgDimple(4)", "DimpleKT", {20, 218, 16, 16}, 2, nullptr, 0, false, B, NoAlign, true, true, false},
    {"ProgBox(4)", "ProgressGroupBox", {48, 220, 732, 30}, 2, " ", 10, false, B, NoAlign, true, true, false},
    {"ProgBar(4)", "ProgressBarKT", {60, 247, 708, 20}, 2, nullptr, 0, false, B, NoAlign, true, false, false},
    {"GUI_PageEnd(2)", "QFrame", {20, 292, 760, 10}, 2, nullptr, 0, false, B, NoAlign, false, false, false},
    // Page 3: preview
    {"PreHeadline", "QLabel", {20, 14, 760, 20}, 3, "Preview for Splitting from Folder xy.", 12, true, B, Left, true, true, false},
    {"PreListBox", "KTTreeListBox", {20, 46, 760, 398}, 3, nullptr, 0, false, B, NoAlign, true, true, false},
    {"PreCancel", "QPushButton", {20, 456, 120, 20}, 3, "Cancel", 13, false, B, NoAlign, true, true, false},
    {"PreOK", "QPushButton", {660, 456, 120, 20}, 3, "Continue", 13, false, B, NoAlign, true, true, true},
    {"PreLegendBox", "QGroupBox", {20, 489, 251, 107}, 3, "Legend", 12, false, B, NoAlign, true, true, false},
    {"PreLegendColorDescNewItems", "QLabel", {30, 514, 230, 12}, 3, "New Items", 10, false, 0x000000, Left, true, true, false},
    {"PreLegendColorDescExistingItems", "QLabel", {30, 534, 230, 12}, 3, "Existing Items", 10, false, 0x1C00C0, Left, true, true, false},
    {"PreLegendColorDescDuplicates", "QLabel", {30, 554, 230, 12}, 3, "Duplicates", 10, false, 0xBD807F, Left, true, true, false},
    {"PreHelpBox", "QGroupBox", {283, 489, 497, 107}, 3, "Help", 12, false, B, NoAlign, true, true, false},
    {"PreHelpText", "QLabel", {293, 514, 477, 74}, 3, "", 10, false, B, Left, true, true, false},
    {"GUI_PageEnd(3)", "QFrame", {20, 616, 760, 10}, 3, nullptr, 0, false, B, NoAlign, false, false, false},
    // Page 4: duplicate pane
    {"DupLogo", "PictureCanvas", {20, 14, 128, 128}, 4, nullptr, 0, false, B, NoAlign, true, true, false},
    {"DupHeadline", "QLabel", {190, 14, 590, 15}, 4, "Duplicate Found !", 12, true, B, Left, true, true, false},
    {"DupExplanation", "QLabel", {190, 59, 590, 83}, 4, "", 12, false, B, Left, true, true, false},
    {"DupSourceBox", "QGroupBox", {20, 154, 374, 314}, 4, "Source File", 12, false, B, NoAlign, true, true, false},
    {"DupTxt(0)", "QLabel", {30, 185, 148, 15}, 4, "Name:", 12, false, 0x00035A, Right, true, true, false},
    {"DupTxt(1)", "QLabel", {30, 228, 148, 15}, 4, "Size:", 12, false, 0x00035A, Right, true, true, false},
    {"DupTxt(2)", "QLabel", {30, 255, 148, 15}, 4, "Creation Date:", 12, false, 0x00035A, Right, true, true, false},
    {"DupTxt(3)", "QLabel", {30, 282, 148, 15}, 4, "Modification Date:", 12, false, 0x00035A, Right, true, true, false},
    {"DupTxt(4)", "QLabel", {30, 309, 148, 15}, 4, "Path:", 12, false, 0x00035A, Right, true, true, false},
    {"DupTxt(5)", "QLabel", {30, 381, 148, 15}, 4, "MD5 File Hash:", 12, false, 0x00035A, Right, true, true, false},
    {"DupSName", "QLabel", {190, 185, 194, 30}, 4, "--", 12, false, B, Left, true, true, false},
    {"DupSCreation", "QLabel", {190, 255, 194, 15}, 4, "--", 12, false, B, Left, true, true, false},
    {"DupSModification", "QLabel", {190, 282, 194, 15}, 4, "--", 12, false, B, Left, true, true, false},
    {"DupSPath", "QLabel", {190, 309, 194, 60}, 4, "--", 12, false, B, Left, true, true, false},
    {"DupHashCalculate(0)", "QPushButton", {237, 379, 100, 19}, 4, "Calculate", 12, false, B, NoAlign, true, true, false},
    {"DupSHashProgress", "ProgressBarKT", {190, 381, 194, 15}, 4, nullptr, 0, false, B, NoAlign, true, false, false},
    {"DupSHash", "QLabel", {190, 381, 194, 30}, 4, "", 12, false, B, Left, true, false, false},
    {"DupReveal(0)", "QPushButton", {127, 429, 160, 19}, 4, "Reveal File in Finder", 12, false, B, NoAlign, true, true, false},
    {"DupSSize", "QLabel", {190, 228, 194, 15}, 4, "--", 12, false, B, Left, true, true, false},
    {"DupDestBox", "QGroupBox", {406, 154, 374, 314}, 4, "Destination File", 12, false, B, NoAlign, true, true, false},
    {"DupTxt(6)", "QLabel", {416, 185, 148, 15}, 4, "Name:", 12, false, 0x5C4D00, Right, true, true, false},
    {"DupTxt(8)", "QLabel", {416, 254, 148, 15}, 4, "Creation Date:", 12, false, 0x5C4D00, Right, true, true, false},
    {"DupTxt(9)", "QLabel", {416, 281, 148, 15}, 4, "Modification Date:", 12, false, 0x5C4D00, Right, true, true, false},
    {"DupTxt(10)", "QLabel", {416, 308, 148, 15}, 4, "Path:", 12, false, 0x5C4D00, Right, true, true, false},
    {"DupTxt(11)", "QLabel", {416, 381, 148, 15}, 4, "MD5 File Hash:", 12, false, 0x5C4D00, Right, true, true, false},
    {"DupDName", "QLabel", {576, 185, 194, 30}, 4, "--", 12, false, B, Left, true, true, false},
    {"DupDSize", "QLabel", {576, 227, 194, 15}, 4, "--", 12, false, B, Left, true, true, false},
    {"DupDCreation", "QLabel", {576, 254, 194, 15}, 4, "--", 12, false, B, Left, true, true, false},
    {"DupDModification", "QLabel", {576, 281, 194, 15}, 4, "--", 12, false, B, Left, true, true, false},
    {"DupDPath", "QLabel", {576, 308, 194, 60}, 4, "--", 12, false, B, Left, true, true, false},
    {"DupHashCalculate(1)", "QPushButton", {623, 378, 100, 19}, 4, "Calculate", 12, false, B, NoAlign, true, true, false},
    {"DupDHashProgress", "ProgressBarKT", {576, 380, 194, 15}, 4, nullptr, 0, false, B, NoAlign, true, false, false},
    {"DupDHash", "QLabel", {576, 381, 194, 30}, 4, "", 12, false, B, Left, true, false, false},
    {"DupReveal(1)", "QPushButton", {513, 429, 160, 19}, 4, "Reveal File in Finder", 12, false, B, NoAlign, true, true, false},
    {"DupTxt(7)", "QLabel", {416, 227, 148, 15}, 4, "Size:", 12, false, 0x5C4D00, Right, true, true, false},
    {"DupButtonAbort", "QPushButton", {20, 543, 157, 20}, 4, "Abort", 13, false, B, NoAlign, true, true, false},
    {"DupCheckApplyToAll", "QCheckBox", {406, 480, 374, 18}, 4, "Apply to all other Duplicates", 12, false, B, NoAlign, true, true, false},
    {"DupButtonSkip", "QPushButton", {406, 510, 157, 20}, 4, "Skip", 13, false, B, NoAlign, true, true, false},
    {"DupButtonReplace", "QPushButton", {623, 510, 157, 20}, 4, "Replace", 13, false, B, NoAlign, true, true, false},
    {"DupButtonAutoRename", "QPushButton", {406, 543, 157, 20}, 4, "Auto Rename", 13, false, B, NoAlign, true, true, false},
    {"DupButtonManualRename", "QPushButton", {623, 543, 157, 20}, 4, "Manual Rename", 13, false, B, NoAlign, true, true, false},
    {"GUI_PageEnd(4)", "QFrame", {20, 583, 760, 10}, 4, nullptr, 0, false, B, NoAlign, false, false, false},
    // Pages 5 to 7
    {"GUI_PageEnd(5)", "QFrame", {20, 478, 760, 10}, 5, nullptr, 0, false, B, NoAlign, false, false, false},
    {"ResHeadline", "QLabel", {20, 14, 760, 20}, 6, "Result for Splitting from Folder xy.", 12, true, B, Left, true, true, false},
    {"ResListBox", "KTTreeListBox", {20, 46, 760, 398}, 6, nullptr, 0, false, B, NoAlign, true, true, false},
    {"GUI_PageEnd(6)", "QFrame", {20, 456, 760, 10}, 6, nullptr, 0, false, B, NoAlign, false, false, false},
    {"eWarning", "QLabel", {20, 14, 760, 453}, 7, "Always leave this Page empty !!!", 24, false, B, Centre, false, false, false},
    {"GUI_PageEnd(7)", "QFrame", {20, 499, 760, 10}, 7, nullptr, 0, false, B, NoAlign, false, false, false},
};
// clang-format on

QString shownTexts(QWidget* w)
{
    // Returns the text as the user reads it, for comparison with Row::text. QLabel is tested first
    // and returns its raw text; for example "Drag & Drop a Folder here" is compared without any
    // change to its ampersand.
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    // Covers QPushButton and QCheckBox. A doubled "&&" shows as one literal '&', so it is
    // collapsed; a single '&', the mnemonic marker, is left as it is.
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    // Only the title is returned; the children inside the group are checked through their own
    // rows.
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    // Items are read in index order and joined with '|'. For example, the items "Copy Files" and
    // "Move Files" give "Copy Files|Move Files". An empty item leaves nothing between two bars,
    // and a box with no items gives "".
    if (auto* popup = qobject_cast<QComboBox*>(w)) {
        QStringList rows;
        for (int i = 0; i < popup->count(); ++i)
            rows << popup->itemText(i);
        return rows.join(QLatin1Char('|'));
    }
    // QFrame, DataBox, QLineEdit and every other kind give an empty string, so their rows must
    // carry nullptr or "" as text.
    return {};
}

// Turns a Qt alignment into an Align code, looking only at its horizontal flags. For example,
// Qt::AlignRight | Qt::AlignVCenter gives Right. AlignHCenter is tested first, so Qt::AlignCenter
// gives Centre. Any other value, including AlignJustify or no horizontal flag at all, gives Left.
int horizontal(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return Centre;
    if (a & Qt::AlignRight)
        return Right;
    return Left;
}
} // namespace

// Data-driven checks of the job window against kRows, plus checks of its named default texts. All
// test functions read the one window built in initTestCase, in declaration order. Because Q_OBJECT
// sits in this .cpp file, the moc include at the end is required.
class TestLayout : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowSandbox> sandbox;
    // Raw pointer that the test never deletes. cleanupTestCase only clears it.
    Main::Main* window = nullptr;

private slots:
    void initTestCase()
    {
        // The sandbox is built before the window, so the window is built while the sandbox exists;
        // the window takes the argument 0 exactly as written.
        sandbox = std::make_unique<WindowSandbox>();
        window = new Main::Main(0);
    }
    void cleanupTestCase()
    {
        // The pointer is cleared before the sandbox is reset, so nothing reaches the window after
        // that point.
        window = nullptr;
        sandbox.reset();
    }

    void everyControl_data()
    {
        // Each data row carries just an index into kRows. QFETCH then reads the full Row, and the
        // name becomes the tag.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kRows)); ++i)
            QTest::newRow(kRows[i].name) << i;
    }

    void everyControl()
    {
        // Runs once per row of kRows. It stops at the first failed comparison, so later fields of
        // that row go unchecked.
        QFETCH(int, row);
        const Row& r = kRows[row];
        // Looks the widget up by object name; a null result fails at once, before any dereference.
        QWidget* w = control(window, QString::fromLatin1(r.name));
        QVERIFY2(w, "no control of that name");
        // On failure the message is the widget's actual class name, which shows which kind was
        // found instead.
        QVERIFY2(w->inherits(r.kind), w->metaObject()->className());
        // Compares the geometry in window coordinates, which windowRect maps from the widget; the
        // geometry of the widget's parent is not compared directly.
        QCOMPARE(window->windowRect(w), r.rect);
        QCOMPARE(window->pageOf(w), r.page);
        // Only rows with a non-null text are checked; "" still requires the control to show
        // nothing.
        if (r.text)
            QCOMPARE(shownTexts(w), QString::fromUtf8(r.text));
        // Size and bold are checked only together and only for a positive size. TextSize::of
        // supplies the pixel size that is compared.
        if (r.size > 0) {
            QCOMPARE(TextSize::of(w), r.size);
            QCOMPARE(w->font().bold(), r.bold);
        }
        // Only QLabel has its colour and alignment checked, so colour values on other kinds have
        // no effect.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // QColor::rgb() always sets alpha to 0xFF, and the mask drops it; an opaque 0x555555
            // gives 0xFF555555, which becomes 0x555555 and matches the row.
            QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText).rgb() & 0xFFFFFF, r.colour);
            QCOMPARE(horizontal(label->alignment()), r.align);
        }
        // Line edits have only their alignment compared, because shownTexts gives them no text.
        if (auto* field = qobject_cast<QLineEdit*>(w))
            QCOMPARE(horizontal(field->alignment()), r.align);
        QCOMPARE(w->isEnabled(), r.enabled);
        // isHidden() is true only for a widget hidden itself, so this checks each control's own
        // state rather than whether its page is showing.
        QCOMPARE(!w->isHidden(), r.visible);
        // A default button also reacts to Enter in its dialog; exactly the rows marked true must
        // be default.
        if (auto* button = qobject_cast<QPushButton*>(w))
            QCOMPARE(button->isDefault(), r.isDefault);
    }

    // Every fixed text shows whole in its control at its size, in DejaVu Sans.
    void fixedTextsFit_data()
    {
        // Rows enter only when their text is non-null and non-empty and their kind is not DataBox;
        // the index is kept so the test can reread the Row.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kRows)); ++i) {
            // Combo box rows enter here as well, with their texts joined by '|'.
            if (kRows[i].text && *kRows[i].text && QByteArray(kRows[i].kind) != "DataBox")
                QTest::newRow(kRows[i].name) << i;
        }
    }

    // Measures each fixed text against the room of its control using TextFit, on the same shared
    // window.
    void fixedTextsFit()
    {
        QFETCH(int, row);
        QWidget* w = control(window, QString::fromLatin1(kRows[row].name));
        QVERIFY(w);
        // On failure the message gives both sizes; for example "needs 140x15, has 130x15" means
        // the text is 10 pixels too wide.
        QVERIFY2(TextFit::fits(w), qPrintable(QStringLiteral("needs %1x%2, has %3x%4")
                                                  .arg(TextFit::needed(w).width())
                                                  .arg(TextFit::needed(w).height())
                                                  .arg(TextFit::room(w).width())
                                                  .arg(TextFit::room(w).height())));
    }

    // Pairs each key of a named text with its expected default; the key is also the row tag.
    void namedTextsKeepTheirDefaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The expected value is compared character for character, including its exact spelling.
        QTest::newRow("k_sSpecialAliasesBehaveMenu2") << "k_sSpecialAliasesBehaveMenu2"
                                                      << "Include Alia and resolve Files only";
        QTest::newRow("k_DupHeadline") << "k_DupHeadline"
                                       << "Duplicate Found !";
        QTest::newRow("k_ResHeadline") << "k_ResHeadline"
                                       << "Finished !";
        QTest::newRow("k_ReallyAbortMessage") << "k_ReallyAbortMessage"
                                              << "Abort ?";
        // "\r" inside these texts is part of the stored string and is compared as it is.
        QTest::newRow("k_ReallyAbortExplanation")
            << "k_ReallyAbortExplanation"
            << "All files, which have been already copied/moved will stay at their destination location, while all "
               "other files will remain at their old location.\rAre you sure ?";
        QTest::newRow("k_WindowCanNotBeClosedNow")
            << "k_WindowCanNotBeClosedNow"
            << "There is a Folder Split in progress.\rThis window can not be closed at the moment.";
        // The ellipsis is the single character U+2026, not three dots; the Select… button row
        // above expects the same text.
        QTest::newRow("k_SelectButton") << "k_SelectButton" << QString::fromUtf8("Select\u2026");
        QTest::newRow("k_SetButton") << "k_SetButton" << QString::fromUtf8("Set\u2026");
        // The named text keeps the doubled "&&", while the label row for the same words expects a
        // single '&'.
        QTest::newRow("k_DragDropOneFolderHere") << "k_DragDropOneFolderHere"
                                                 << "Drag && Drop a Folder here";
        // Placeholders such as "%1" stay unfilled in the defaults; the comparison includes the
        // quotes around them.
        QTest::newRow("k_ProgHeadline_Split") << "k_ProgHeadline_Split"
                                              << "Splitting from Folder \"%1\":";
        QTest::newRow("k_PreHeadline_UnSplit") << "k_PreHeadline_UnSplit"
                                               << "PREVIEW: UnSplitting to Folder \"%1\":";
        // Holds three placeholders, %1 to %3, and double "\r" breaks.
        QTest::newRow("k_DupExplanation")
            << "k_DupExplanation"
            << "Duplicate No. %1 of %2\r\rA file called \"%3\" already exists at the Destination Location!\r\rThe "
               "option \"Replace\" will overwrite the contents of the Destination File.";
        QTest::newRow("k_ReallyAbortCaptionNo") << "k_ReallyAbortCaptionNo"
                                                << "No, Don't Abort.";
        QTest::newRow("k_uSourceFolder_MultipleSelected") << "k_uSourceFolder_MultipleSelected"
                                                          << "%1 Folders Selected.";
    }

    // Runs once per key and compares the text that Main::Text returns with the default in the data
    // row.
    void namedTextsKeepTheirDefaults()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // The Latin-1 temporary lives until the end of the full expression, so the pointer stays
        // valid for the call.
        QCOMPARE(Main::Text(name.toLatin1().constData()), expected);
    }

    // Checks the size of the whole table and then the override path. This runs last, because
    // QtTest calls the functions in declaration order.
    void thereAreNinetyOneNamedTextsAndATranslationReplacesThem()
    {
        // Main::Texts() must hold exactly 91 entries, so adding or removing a named text changes
        // this count.
        QCOMPARE(Main::Texts().size(), size_t(91));
        // The override key carries the "Main." prefix, but the lookup uses the bare key
        // "k_Cancel".
        TextTable::set({{QStringLiteral("Main.k_Cancel"), QStringLiteral("Abbrechen")}});
        QCOMPARE(Main::Text("k_Cancel"), QStringLiteral("Abbrechen"));
        // A key missing from the translation table falls back to its default, so "k_Abort" still
        // gives "Abort".
        QCOMPARE(Main::Text("k_Abort"), QStringLiteral("Abort"));
        // Clears the table so that no override is left behind for later lookups.
        TextTable::clear();
    }
};

// Creates the application object that the widgets need and runs every private slot of TestLayout.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
