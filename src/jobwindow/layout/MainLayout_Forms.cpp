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
constexpr Qt::Alignment kRight = Qt::AlignRight;
constexpr Qt::Alignment kLeft = Qt::AlignLeft;
constexpr Qt::Alignment kCentre = Qt::AlignHCenter;
} // namespace

void MainLayout::createSplitForm0()
{
    QWidget* p = page(0);

    // Box 1: the source folder.
    sSourceFolderBox = optionBox(p, QStringLiteral("sSourceFolderBox"), QRect(20, 8, 412, 80));
    sSourceFolderDesc = staticText(sSourceFolderBox, QStringLiteral("sSourceFolderDesc"), QRect(20, 24, 130, 15),
                                   Text("k_sSourceFolderBox"), 11, kRight);
    fitFixedText(sSourceFolderDesc);
    sSourceFolderDropBox = dropBox(sSourceFolderBox, QStringLiteral("sSourceFolderDropBox"), QRect(158, 16, 274, 64));
    sSourceFolderText = staticText(sSourceFolderDropBox, QStringLiteral("sSourceFolderText"), QRect(169, 24, 252, 15),
                                   Text("k_DragDropOneFolderHere"), 11, kCentre);
    sSourceFolderText->setEnabled(false);
    sSourceFolderButton = pushButton(sSourceFolderDropBox, QStringLiteral("sSourceFolderButton"),
                                     QRect(245, 51, 100, 17), Text("k_SelectButton"), 11);
    sSep[3] = separator(p, memberName("sSep", 3), QRect(20, 91, 412, 3));

    // Box 2: the destination location.
    sDestFolderBox = optionBox(p, QStringLiteral("sDestFolderBox"), QRect(20, 97, 412, 80));
    sDestFolderDesc = staticText(sDestFolderBox, QStringLiteral("sDestFolderDesc"), QRect(20, 113, 130, 15),
                                 Text("k_sDestFolderBox"), 11, kRight);
    fitFixedText(sDestFolderDesc);
    sDestFolderDropBox = dropBox(sDestFolderBox, QStringLiteral("sDestFolderDropBox"), QRect(158, 105, 274, 64));
    sDestFolderText = staticText(sDestFolderDropBox, QStringLiteral("sDestFolderText"), QRect(169, 113, 252, 15),
                                 Text("k_DragDropOneFolderHere"), 11, kCentre);
    sDestFolderText->setEnabled(false);
    sDestFolderButton = pushButton(sDestFolderDropBox, QStringLiteral("sDestFolderButton"), QRect(245, 140, 100, 17),
                                   Text("k_SelectButton"), 11);
    sSep[4] = separator(p, memberName("sSep", 4), QRect(20, 180, 412, 3));

    // Box 3: the limits of the destination folders (424 wide, not 412).
    sMaxBox = optionBox(p, QStringLiteral("sMaxBox"), QRect(20, 186, 424, 57));
    sMaxDesc = staticText(sMaxBox, QStringLiteral("sMaxDesc"), QRect(20, 196, 130, 15), Text("k_sMaxBox"), 11, kRight);
    fitFixedText(sMaxDesc);
    sMaxSize = checkBox(sMaxBox, QStringLiteral("sMaxSize"), QRect(158, 195, 211, 18), Text("k_sMaxSize"), 11);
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

    sPreview = checkBox(p, QStringLiteral("sPreview"), QRect(20, 533, 130, 18), Text("k_Preview"), 11);
    sDoItButton =
        pushButton(p, QStringLiteral("sDoItButton"), QRect(215, 531, 160, 20), Text("k_sDoItButton"), 13, true);
    defaultButtonKeys(sDoItButton, 0);
}

void MainLayout::createSplitForm1()
{
    QWidget* p = page(0);
    sLogo = canvas(p, QStringLiteral("sLogo"), QRect(652, 14, 128, 128), QStringLiteral("normpic"));
    sHelpBox = groupBox(p, QStringLiteral("sHelpBox"), QRect(456, 154, 324, 354), Text("k_HelpBox"), 11);
    sHelpText =
        staticText(sHelpBox, QStringLiteral("sHelpText"), QRect(466, 177, 304, 324), QString(), 10, kLeft, true);
}

void MainLayout::createUnsplitForm()
{
    QWidget* p = page(1);
    uLogo = canvas(p, QStringLiteral("uLogo"), QRect(20, 14, 128, 128), QStringLiteral("revpic"));
    uHelpBox = groupBox(p, QStringLiteral("uHelpBox"), QRect(20, 154, 324, 354), Text("k_HelpBox"), 11);
    uHelpText = staticText(uHelpBox, QStringLiteral("uHelpText"), QRect(30, 177, 304, 324), QString(), 10, kLeft, true);

    // The source folders.
    uSourceFolderBox = optionBox(p, QStringLiteral("uSourceFolderBox"), QRect(368, 97, 412, 131));
    uSourceFolderDesc = staticText(uSourceFolderBox, QStringLiteral("uSourceFolderDesc"), QRect(368, 113, 130, 15),
                                   Text("k_uSourceFolderBox"), 11, kRight);
    fitFixedText(uSourceFolderDesc);
    uSourceFolderDropBox = dropBox(uSourceFolderBox, QStringLiteral("uSourceFolderDropBox"), QRect(506, 105, 274, 84));
    uSourceFolderText = staticText(uSourceFolderDropBox, QStringLiteral("uSourceFolderText"), QRect(517, 113, 252, 15),
                                   Text("k_DragDropMultipleFolderHere"), 11, kCentre);
    uSourceFolderText->setEnabled(false);
    uSourceFolderButton = pushButton(uSourceFolderDropBox, QStringLiteral("uSourceFolderButton"),
                                     QRect(593, 160, 100, 17), Text("k_SelectButton"), 11);
    uSourceFolderResetButton = pushButton(uSourceFolderBox, QStringLiteral("uSourceFolderResetButton"),
                                          QRect(394, 201, 100, 17), Text("k_ResetButton"), 11);
    uSourceFolderNumberText = staticText(uSourceFolderBox, QStringLiteral("uSourceFolderNumberText"),
                                         QRect(506, 203, 274, 15), QStringLiteral("3 Folders selected."), 11, kLeft);
    sSep[0] = separator(p, memberName("sSep", 0), QRect(368, 231, 412, 3));

    // The destination folder.
    uDestFolderBox = optionBox(p, QStringLiteral("uDestFolderBox"), QRect(368, 237, 412, 80));
    uDestFolderDesc = staticText(uDestFolderBox, QStringLiteral("uDestFolderDesc"), QRect(368, 253, 130, 15),
                                 Text("k_uDestFolderBox"), 11, kRight);
    fitFixedText(uDestFolderDesc);
    uDestFolderDropBox = dropBox(uDestFolderBox, QStringLiteral("uDestFolderDropBox"), QRect(506, 245, 274, 64));
    uDestFolderText = staticText(uDestFolderDropBox, QStringLiteral("uDestFolderText"), QRect(517, 253, 252, 15),
                                 Text("k_DragDropOneFolderHere"), 11, kCentre);
    uDestFolderText->setEnabled(false);
    uDestFolderButton = pushButton(uDestFolderDropBox, QStringLiteral("uDestFolderButton"), QRect(593, 280, 100, 17),
                                   Text("k_SelectButton"), 11);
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
    uDuplicateBehaveDesc = staticText(uDuplicateBehaveBox, QStringLiteral("uDuplicateBehaveDesc"),
                                      QRect(368, 379, 412, 15), Text("k_uDuplicateBehaveBox"), 11, kLeft, true);
    fitFixedText(uDuplicateBehaveDesc);
    uDuplicateBehaveMenu =
        popupMenu(uDuplicateBehaveBox, QStringLiteral("uDuplicateBehaveMenu"), QRect(506, 402, 274, 17), {}, 11);
    uSep[3] = separator(p, memberName("uSep", 3), QRect(368, 432, 412, 3));

    // Automatic rename.
    uNameBox = optionBox(p, QStringLiteral("uNameBox"), QRect(368, 438, 412, 70));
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
    defaultButtonKeys(uDoItButton, 1);
}

} // namespace Main
