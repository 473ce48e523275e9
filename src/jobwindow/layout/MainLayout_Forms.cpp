// The split and unsplit forms (pages 0 and 1).
#include "components/DataBox.h"
#include "jobwindow/layout/LayoutControls.h"
#include "jobwindow/layout/MainLayout.h"
#include "jobwindow/layout/MainTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace Main {

namespace {
// Short names for the alignments passed to staticText: kRight for the labels that end 8 pixels
// before their control, kCentre for the prompt inside a drop box.
constexpr Qt::Alignment kRight = Qt::AlignRight;
constexpr Qt::Alignment kLeft = Qt::AlignLeft;
constexpr Qt::Alignment kCentre = Qt::AlignHCenter;
} // namespace

// Builds one folder picker inside a new option box and returns the five pointers for the caller to
// store: the label, the drop box, the prompt and the Select button. Every rect is in the same
// frame as rect. The label takes rect's left and top + 16, and the drop box starts 138 pixels in,
// so the 130-wide right-aligned label leaves an 8-pixel gap. For rect (20, 8, 412, 80) and
// dropHeight 64, the drop box is (158, 16, 274, 64) and the button is (245, 51, 100, 17).
MainLayout::FolderBoxParts MainLayout::folderBox(QWidget* p, const QString& prefix, const QRect& rect, int dropHeight,
                                                 const QString& title, const QString& prompt)
{
    const int left = rect.left();
    const int top = rect.top();
    // Value-initialised, so every pointer starts null until it is set below.
    FolderBoxParts parts{};
    parts.box = optionBox(p, prefix + QStringLiteral("Box"), rect);
    parts.desc =
        staticText(parts.box, prefix + QStringLiteral("Desc"), QRect(left, top + 16, 130, 15), title, 11, kRight);
    fitFixedText(parts.desc);
    // Made before the text and the button because both take the drop box as their parent; moving
    // this later would pass them a null parent.
    parts.dropBox = dropBox(parts.box, prefix + QStringLiteral("DropBox"), QRect(left + 138, top + 8, 274, dropHeight));
    // The folder's name, greyed like a prompt whatever it shows.
    parts.text = staticText(parts.dropBox, prefix + QStringLiteral("Text"), QRect(left + 149, top + 16, 252, 15),
                            prompt, 11, kCentre);
    parts.text->setEnabled(false);
    // left + 225 centres the 100-wide button in the 274-wide drop box (both centres at left + 275,
    // as is the prompt's). top + dropHeight - 21 ends the button 12 pixels above the drop box's
    // bottom for any dropHeight: with top 8 and height 64 it spans 51 to 68, against a bottom of
    // 80.
    parts.button = pushButton(parts.dropBox, prefix + QStringLiteral("Button"),
                              QRect(left + 225, top + dropHeight - 21, 100, 17), Text("k_SelectButton"), 11);
    return parts;
}

// Fills page 0's left column from top to bottom with seven option boxes divided by separators,
// then the Preview check box and the start button. Each separator sits 3 pixels below the box
// above it, and the next box starts 6 pixels below the separator: 8 + 80 = 88, separator at 91,
// next box at 97. Changing one box's height means moving every later top by the same amount.
void MainLayout::createSplitForm0()
{
    QWidget* p = page(0);

    // Box 1: the source folder.
    const FolderBoxParts source = folderBox(p, QStringLiteral("sSourceFolder"), QRect(20, 8, 412, 80), 64,
                                            Text("k_sSourceFolderBox"), Text("k_DragDropOneFolderHere"));
    sSourceFolderBox = source.box;
    sSourceFolderDesc = source.desc;
    sSourceFolderDropBox = source.dropBox;
    sSourceFolderText = source.text;
    sSourceFolderButton = source.button;
    // sSep is shared with createUnsplitForm, which fills slots 0 to 2; this page uses 3 to 8, so
    // the two methods must not reuse an index.
    sSep[3] = separator(p, memberName("sSep", 3), QRect(20, 91, 412, 3));

    // Box 2: the destination location.
    const FolderBoxParts destination = folderBox(p, QStringLiteral("sDestFolder"), QRect(20, 97, 412, 80), 64,
                                                 Text("k_sDestFolderBox"), Text("k_DragDropOneFolderHere"));
    sDestFolderBox = destination.box;
    sDestFolderDesc = destination.desc;
    sDestFolderDropBox = destination.dropBox;
    sDestFolderText = destination.text;
    sDestFolderButton = destination.button;
    sSep[4] = separator(p, memberName("sSep", 4), QRect(20, 180, 412, 3));

    // Box 3: the limits of the destination folders (424 wide, not 412).
    sMaxBox = optionBox(p, QStringLiteral("sMaxBox"), QRect(20, 186, 424, 57));
    // Child rects use the page's frame like the box's own: the label's top 196 is the box top 186
    // plus 10, and the check boxes' 158 is 20 + 138, as in folderBox.
    sMaxDesc = staticText(sMaxBox, QStringLiteral("sMaxDesc"), QRect(20, 196, 130, 15), Text("k_sMaxBox"), 11, kRight);
    fitFixedText(sMaxDesc);
    sMaxSize = checkBox(sMaxBox, QStringLiteral("sMaxSize"), QRect(158, 195, 211, 18), Text("k_sMaxSize"), 11);
    // 377 + 55 = 432 ends each field on the right edge shared by the 412-wide boxes at x 20, even
    // though this box reaches 444.
    sMaxSizeEdit =
        editField(sMaxBox, QStringLiteral("sMaxSizeEdit"), QRect(377, 194, 55, 19), QStringLiteral("700"), 11);
    sMaxItems = checkBox(sMaxBox, QStringLiteral("sMaxItems"), QRect(158, 217, 211, 18), Text("k_sMaxItems"), 11);
    sMaxItemsEdit =
        editField(sMaxBox, QStringLiteral("sMaxItemsEdit"), QRect(377, 216, 55, 19), QStringLiteral("1000"), 11);
    sSep[5] = separator(p, memberName("sSep", 5), QRect(20, 246, 412, 3));

    // Box 4: copy or move.
    sCopyBehaveBox = optionBox(p, QStringLiteral("sCopyBehaveBox"), QRect(20, 252, 412, 35));
    sCopyBehaveDesc = staticText(sCopyBehaveBox, QStringLiteral("sCopyBehaveDesc"), QRect(20, 261, 130, 15),
                                 Text("k_sCopyBehaveBox"), 11, kRight);
    fitFixedText(sCopyBehaveDesc);
    // The menu's rows follow this list's order, so row 0 holds the k_CopyBehaveMenu0 text.
    sCopyBehaveMenu = popupMenu(sCopyBehaveBox, QStringLiteral("sCopyBehaveMenu"), QRect(158, 260, 274, 17),
                                {Text("k_CopyBehaveMenu0"), Text("k_CopyBehaveMenu1")}, 11);
    sSep[6] = separator(p, memberName("sSep", 6), QRect(20, 290, 412, 3));

    // Box 5: special files and aliases.
    sSpecialFilesBox = optionBox(p, QStringLiteral("sSpecialFilesBox"), QRect(20, 296, 412, 111));
    sSpecialFilesDesc = staticText(sSpecialFilesBox, QStringLiteral("sSpecialFilesDesc"), QRect(20, 305, 130, 15),
                                   Text("k_sSpecialFileDesc"), 11, kRight);
    fitFixedText(sSpecialFilesDesc);
    sSpecialIncludeDSStore = checkBox(sSpecialFilesBox, QStringLiteral("sSpecialIncludeDSStore"),
                                      QRect(158, 304, 274, 18), Text("k_sSpecialIncludeDSStore"), 11);
    sSpecialIncludeIcon = checkBox(sSpecialFilesBox, QStringLiteral("sSpecialIncludeIcon"), QRect(158, 326, 274, 18),
                                   Text("k_sSpecialIncludeIcon"), 11);
    sSpecialIncludeOtherInvisible = checkBox(sSpecialFilesBox, QStringLiteral("sSpecialIncludeOtherInvisible"),
                                             QRect(158, 348, 274, 18), Text("k_sSpecialIncludeOtherInvisible"), 11);
    // Sits at top 379, below the three check boxes spaced 22 pixels apart (304, 326, 348).
    sSpecialAliasesBehaveMenu =
        popupMenu(sSpecialFilesBox, QStringLiteral("sSpecialAliasesBehaveMenu"), QRect(158, 379, 274, 17),
                  {Text("k_sSpecialAliasesBehaveMenu0"), Text("k_sSpecialAliasesBehaveMenu1"),
                   Text("k_sSpecialAliasesBehaveMenu2"), Text("k_sSpecialAliasesBehaveMenu3")},
                  11);
    sSep[7] = separator(p, memberName("sSep", 7), QRect(20, 410, 412, 3));

    // Box 6: sort mode.
    sSortBehaveBox = optionBox(p, QStringLiteral("sSortBehaveBox"), QRect(20, 416, 412, 35));
    sSortBehaveDesc = staticText(sSortBehaveBox, QStringLiteral("sSortBehaveDesc"), QRect(20, 425, 130, 15),
                                 Text("k_sSortBehaveBox"), 11, kRight);
    fitFixedText(sSortBehaveDesc);
    sSortBehaveMenu = popupMenu(sSortBehaveBox, QStringLiteral("sSortBehaveMenu"), QRect(158, 424, 274, 17),
                                {Text("k_sSortBehaveMenu0"), Text("k_sSortBehaveMenu1")}, 11);
    sSep[8] = separator(p, memberName("sSep", 8), QRect(20, 454, 412, 3));

    // Box 7: log file copies.
    sLogFileBox = optionBox(p, QStringLiteral("sLogFileBox"), QRect(20, 460, 412, 56));
    sLogFileDesc = staticText(sLogFileBox, QStringLiteral("sLogFileDesc"), QRect(20, 469, 130, 15),
                              Text("k_sLogFileBox"), 11, kRight);
    fitFixedText(sLogFileDesc);
    sLogFileSingleCopy = checkBox(sLogFileBox, QStringLiteral("sLogFileSingleCopy"), QRect(158, 468, 274, 18),
                                  Text("k_sLogFileSingleCopy"), 11);
    sLogFileMultipleCopies = checkBox(sLogFileBox, QStringLiteral("sLogFileMultipleCopies"), QRect(158, 490, 274, 18),
                                      Text("k_sLogFileMultipleCopies"), 11);

    // Placed below the last box, which ends at 460 + 56 = 516.
    sPreview = checkBox(p, QStringLiteral("sPreview"), QRect(20, 533, 130, 18), Text("k_Preview"), 11);
    sDoItButton =
        pushButton(p, QStringLiteral("sDoItButton"), QRect(215, 531, 160, 20), Text("k_sDoItButton"), 13, true);
    // The second argument is the page number and matches page(0) above; createUnsplitForm passes 1
    // for its own button.
    defaultButtonKeys(sDoItButton, 0);
}

// Adds the logo and the help group to page 0, to the right of the option column, which ends at x
// 444. The help text starts empty and sits inside its group: 456 + 10 = 466 across, 324 - 20 = 304
// wide.
void MainLayout::createSplitForm1()
{
    QWidget* p = page(0);
    sLogo = canvas(p, QStringLiteral("sLogo"), QRect(652, 14, 128, 128), QStringLiteral("normpic"));
    sHelpBox = groupBox(p, QStringLiteral("sHelpBox"), QRect(456, 154, 324, 354), Text("k_HelpBox"), 11);
    sHelpText =
        staticText(sHelpBox, QStringLiteral("sHelpText"), QRect(466, 177, 304, 324), QString(), 10, kLeft, true);
}

// Builds page 1 as a mirror of page 0: the logo and help are on the left at x 20, and the options
// form a column from x 368 to 780, where 368 + 138 = 506 is the left edge of each control. The
// source picker is taller (height 131, drop height 84), so its drop box spans 105 to 189 and
// leaves room for the Reset button and the count text in the row at 201.
void MainLayout::createUnsplitForm()
{
    QWidget* p = page(1);
    uLogo = canvas(p, QStringLiteral("uLogo"), QRect(20, 14, 128, 128), QStringLiteral("revpic"));
    uHelpBox = groupBox(p, QStringLiteral("uHelpBox"), QRect(20, 154, 324, 354), Text("k_HelpBox"), 11);
    uHelpText = staticText(uHelpBox, QStringLiteral("uHelpText"), QRect(30, 177, 304, 324), QString(), 10, kLeft, true);

    // The source folders.
    const FolderBoxParts sources = folderBox(p, QStringLiteral("uSourceFolder"), QRect(368, 97, 412, 131), 84,
                                             Text("k_uSourceFolderBox"), Text("k_DragDropMultipleFolderHere"));
    uSourceFolderBox = sources.box;
    uSourceFolderDesc = sources.desc;
    uSourceFolderDropBox = sources.dropBox;
    uSourceFolderText = sources.text;
    uSourceFolderButton = sources.button;
    uSourceFolderResetButton = pushButton(uSourceFolderBox, QStringLiteral("uSourceFolderResetButton"),
                                          QRect(394, 201, 100, 17), Text("k_ResetButton"), 11);
    uSourceFolderNumberText = staticText(uSourceFolderBox, QStringLiteral("uSourceFolderNumberText"),
                                         QRect(506, 203, 274, 15), QStringLiteral("3 Folders selected."), 11, kLeft);
    // The separator after the duplicate box goes into uSep[3], not sSep[3], which createSplitForm0
    // fills.
    sSep[0] = separator(p, memberName("sSep", 0), QRect(368, 231, 412, 3));

    // The destination folder.
    const FolderBoxParts destination = folderBox(p, QStringLiteral("uDestFolder"), QRect(368, 237, 412, 80), 64,
                                                 Text("k_uDestFolderBox"), Text("k_DragDropOneFolderHere"));
    uDestFolderBox = destination.box;
    uDestFolderDesc = destination.desc;
    uDestFolderDropBox = destination.dropBox;
    uDestFolderText = destination.text;
    uDestFolderButton = destination.button;
    sSep[1] = separator(p, memberName("sSep", 1), QRect(368, 320, 412, 3));

    // Copy or move.
    uCopyBehaveBox = optionBox(p, QStringLiteral("uCopyBehaveBox"), QRect(368, 326, 412, 35));
    uCopyBehaveDesc = staticText(uCopyBehaveBox, QStringLiteral("uCopyBehaveDesc"), QRect(368, 335, 130, 15),
                                 Text("k_uCopyBehaveBox"), 11, kRight);
    fitFixedText(uCopyBehaveDesc);
    uCopyBehaveMenu = popupMenu(uCopyBehaveBox, QStringLiteral("uCopyBehaveMenu"), QRect(506, 334, 274, 17),
                                {Text("k_CopyBehaveMenu0"), Text("k_CopyBehaveMenu1")}, 11);
    sSep[2] = separator(p, memberName("sSep", 2), QRect(368, 364, 412, 3));

    // Duplicate names; the popup's rows are made when it opens.
    uDuplicateBehaveBox = optionBox(p, QStringLiteral("uDuplicateBehaveBox"), QRect(368, 370, 412, 59));
    // Unlike the 130-wide right-aligned labels elsewhere, this label spans the full 412 width and
    // is left-aligned, so the menu goes on the next row at 402 rather than beside it.
    uDuplicateBehaveDesc = staticText(uDuplicateBehaveBox, QStringLiteral("uDuplicateBehaveDesc"),
                                      QRect(368, 379, 412, 15), Text("k_uDuplicateBehaveBox"), 11, kLeft, true);
    fitFixedText(uDuplicateBehaveDesc);
    uDuplicateBehaveMenu =
        popupMenu(uDuplicateBehaveBox, QStringLiteral("uDuplicateBehaveMenu"), QRect(506, 402, 274, 17), {}, 11);
    uSep[3] = separator(p, memberName("uSep", 3), QRect(368, 432, 412, 3));

    // Automatic rename.
    uNameBox = optionBox(p, QStringLiteral("uNameBox"), QRect(368, 438, 412, 70));
    // Uses the same full-width label as the duplicate box; the Set button and the mode text share
    // the row below it, at 469 and 472.
    uNameDesc =
        staticText(uNameBox, QStringLiteral("uNameDesc"), QRect(368, 446, 412, 15), Text("k_uNameBox"), 11, kLeft);
    fitFixedText(uNameDesc);
    uNameButton =
        pushButton(uNameBox, QStringLiteral("uNameButton"), QRect(394, 469, 100, 17), Text("k_SetButton"), 11);
    uNameText = staticText(uNameBox, QStringLiteral("uNameText"), QRect(506, 472, 274, 28), QStringLiteral("Off"), 11,
                           kLeft, true);

    uPreview = checkBox(p, QStringLiteral("uPreview"), QRect(368, 533, 130, 18), Text("k_Preview"), 11);
    uDoItButton =
        pushButton(p, QStringLiteral("uDoItButton"), QRect(563, 531, 160, 20), Text("k_uDoItButton"), 13, true);
    // Page number 1, matching page(1) above.
    defaultButtonKeys(uDoItButton, 1);
}

} // namespace Main
