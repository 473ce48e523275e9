// The progress, preview, duplicate and result pages and the two empty pages (pages 2 to 7).
#include "components/DimpleKT.h"
#include "components/KTTreeListBox.h"
#include "components/ProgressBarKT.h"
#include "components/ProgressGroupBox.h"
#include "jobwindow/layout/LayoutControls.h"
#include "jobwindow/layout/MainLayout.h"
#include "jobwindow/layout/MainTexts.h"
#include "platform/gui/TextSize.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace Main {

namespace {
constexpr Qt::Alignment kLeft = Qt::AlignLeft;
constexpr Qt::Alignment kRight = Qt::AlignRight;

// The drawn bars' look: the progress page's bars, and the duplicate pane's lighter hash bars with a
// thinner border.
void barLook(ProgressBarKT* bar, QRgb background, QRgb border, int borderWidth)
{
    // Only the background, border colour and border width vary between callers; every other field
    // set here gets the same value for both kinds of bar.
    bar->BarShadowIntensity = 1.25;
    bar->GridShadowIntensity = 1.5;
    bar->BackgroundColor = background;
    bar->BorderColor = border;
    bar->BorderWidth = borderWidth;
    bar->BarColor = 0x4797EC;
    bar->BarEndColor = 0xFFFFFF;
    bar->UseGradient = false;
    bar->LongHue = false;
    bar->BarShadowWidth = 4;
    bar->ShowText = 1;
    bar->ShowTextBox = false;
    bar->ShowTextColor = 0x000000;
    // The text backdrop takes the bar's background colour, so the two match.
    bar->ShowTextBackground = background;
    bar->ShowTextCustomString = QString();
    bar->ShowGrid = true;
    bar->PercentGrid = 20;
    bar->Distance = 36;
    bar->Drift = 12;
}

void stepBarLook(ProgressBarKT* bar)
{
    // Used for each progress row's bar; unlike hashBarLook, it sets no maximum and does not change
    // visibility.
    barLook(bar, 0xEBEFEF, 0x8C8C8C, 3);
}

// Hidden until a hash runs.
void hashBarLook(ProgressBarKT* bar)
{
    // Setting the maximum before the look means a hash bar's value is always read against 100.
    bar->setMaximum(100);
    barLook(bar, 0xE8E8E8, 0xB2B2B2, 2);
    bar->setVisible(false);
}
} // namespace

// Puts the headline across the top of page 2 with the Abort button to its right: 20 + 628 = 648,
// which leaves 12 pixels before the button at 660. The button starts disabled.
void MainLayout::createProgressHead()
{
    QWidget* p = page(2);
    ProgHeadline = staticText(p, QStringLiteral("ProgHeadline"), QRect(20, 14, 628, 20),
                              QStringLiteral("Splitting from Folder xy."), 12, kLeft, false, true);
    ProgAbortButton = pushButton(p, QStringLiteral("ProgAbortButton"), QRect(660, 13, 120, 21), Text("k_Abort"), 12);
    ProgAbortButton->setEnabled(false);
}

// Builds one step row on page 2 from its index. The dimple, group box and bar each move down 72
// pixels per row, so row 0 has tops 50, 52 and 79, and row 1 has 122, 124 and 151. row indexes
// ProgDimple, ProgBox and ProgBar directly, so it must be in range for all three arrays.
void MainLayout::createProgressRow(int row)
{
    QWidget* p = page(2);
    ProgDimple[row] = place(new DimpleKT(p), p, memberName("ProgDimple", row), QRect(20, 50 + 72 * row, 16, 16));
    ProgDimple[row]->setBackgroundColor(0x000000);
    ProgDimple[row]->AcceptClicks = false;
    ProgDimple[row]->Pressed = false;
    ProgDimple[row]->Toggle = false;
    // Qt::NoFocus keeps the dimple out of the keyboard focus chain.
    ProgDimple[row]->setFocusPolicy(Qt::NoFocus);

    // The bar sits inside this 60-high box with 12 pixels on each side: 48 + 12 = 60, and 60 + 708
    // = 768 = 780 - 12.
    ProgBox[row] = place(new ProgressGroupBox(p), p, memberName("ProgBox", row), QRect(48, 52 + 72 * row, 732, 60));
    ProgBox[row]->setTitle(QStringLiteral(" "));
    TextSize::set(ProgBox[row], 10);
    ProgBox[row]->InitialState = 0;

    ProgBar[row] = progressBar(p, memberName("ProgBar", row), QRect(60, 79 + 72 * row, 708, 20));
    stepBarLook(ProgBar[row]);
}

// Builds page 3: the headline, the tree list, Cancel and Continue on the row below the list (46 +
// 398 = 444, buttons at 456), and a legend beside the help group along the bottom. The 3 passed to
// cancelButtonKey and defaultButtonKeys is this page's number.
void MainLayout::createPreviewPage()
{
    QWidget* p = page(3);
    PreHeadline = staticText(p, QStringLiteral("PreHeadline"), QRect(20, 14, 760, 20),
                             QStringLiteral("Preview for Splitting from Folder xy."), 12, kLeft, false, true);
    PreListBox = treeList(p, QStringLiteral("PreListBox"), QRect(20, 46, 760, 398));
    PreCancel = pushButton(p, QStringLiteral("PreCancel"), QRect(20, 456, 120, 20), Text("k_Cancel"), 13);
    cancelButtonKey(PreCancel, 3);
    PreOK = pushButton(p, QStringLiteral("PreOK"), QRect(660, 456, 120, 20), Text("k_Continue"), 13);
    defaultButtonKeys(PreOK, 3);
    PreLegendBox = groupBox(p, QStringLiteral("PreLegendBox"), QRect(20, 489, 251, 107), Text("k_PreLegendBox"), 12);
    // Each legend label gets its own text colour as the last argument, and the three rows step
    // down 20 pixels from 514.
    PreLegendColorDescNewItems =
        staticText(PreLegendBox, QStringLiteral("PreLegendColorDescNewItems"), QRect(30, 514, 230, 12),
                   Text("k_PreLegendColorDescNewItems"), 10, kLeft, false, false, 0x000000);
    PreLegendColorDescExistingItems =
        staticText(PreLegendBox, QStringLiteral("PreLegendColorDescExistingItems"), QRect(30, 534, 230, 12),
                   Text("k_PreLegendColorDescExistingItems"), 10, kLeft, false, false, 0x1C00C0);
    PreLegendColorDescDuplicates =
        staticText(PreLegendBox, QStringLiteral("PreLegendColorDescDuplicates"), QRect(30, 554, 230, 12),
                   Text("k_PreLegendColorDescDuplicates"), 10, kLeft, false, false, 0xBD807F);
    // Fitted in one pass once all three labels exist.
    for (QLabel* legend : {PreLegendColorDescNewItems, PreLegendColorDescExistingItems, PreLegendColorDescDuplicates})
        fitFixedText(legend);
    PreHelpBox = groupBox(p, QStringLiteral("PreHelpBox"), QRect(283, 489, 497, 107), Text("k_HelpBox"), 12);
    PreHelpText =
        staticText(PreHelpBox, QStringLiteral("PreHelpText"), QRect(293, 514, 477, 74), QString(), 10, kLeft, true);
}

// Builds the top and left column of page 4: the logo, the headline, an empty explanation text,
// then the source file's group with a label column at x 30 and a value column at x 190.
// createDuplicatePaneRest fills the destination column and the answer buttons on the same page.
void MainLayout::createDuplicatePaneHead()
{
    QWidget* p = page(4);
    DupLogo = canvas(p, QStringLiteral("DupLogo"), QRect(20, 14, 128, 128), QStringLiteral("revpic"));
    DupHeadline = staticText(p, QStringLiteral("DupHeadline"), QRect(190, 14, 590, 15), Text("k_DupHeadline"), 12,
                             kLeft, true, true);
    fitFixedText(DupHeadline);
    DupExplanation =
        staticText(p, QStringLiteral("DupExplanation"), QRect(190, 59, 590, 83), QString(), 12, kLeft, true);

    // The source file's column; its labels in dark blue.
    DupSourceBox = groupBox(p, QStringLiteral("DupSourceBox"), QRect(20, 154, 374, 314), Text("k_DupSourceBox"), 12);
    // labels and sourceTops pair up by index, and the loop reads six entries of each, so DupTxt 0
    // to 5 become the source labels; both arrays must keep six entries.
    const char* labels[] = {"k_DupName", "k_DupSize",       "k_DupCreationDate", "k_DupModificationDate",
                            "k_DupPath", "k_DupMD5FileHash"};
    const int sourceTops[] = {185, 228, 255, 282, 309, 381};
    for (int i = 0; i < 6; ++i) {
        DupTxt[i] = staticText(DupSourceBox, memberName("DupTxt", i), QRect(30, sourceTops[i], 148, 15),
                               Text(labels[i]), 12, kRight, true, false, 0x00035A);
        fitFixedText(DupTxt[i]);
    }
    DupSName = staticText(DupSourceBox, QStringLiteral("DupSName"), QRect(190, 185, 194, 30), QStringLiteral("--"), 12,
                          kLeft, true);
    DupSCreation = staticText(DupSourceBox, QStringLiteral("DupSCreation"), QRect(190, 255, 194, 15),
                              QStringLiteral("--"), 12, kLeft, true);
    DupSModification = staticText(DupSourceBox, QStringLiteral("DupSModification"), QRect(190, 282, 194, 15),
                                  QStringLiteral("--"), 12, kLeft, true);
    DupSPath = staticText(DupSourceBox, QStringLiteral("DupSPath"), QRect(190, 309, 194, 60), QStringLiteral("--"), 12,
                          kLeft, true);
    // The Calculate button, the hash bar and the hash text share the row near top 381, and only
    // the button starts visible. The button is centred on the 194-wide value column: 237 + 50 =
    // 190 + 97 = 287.
    DupHashCalculate[0] = pushButton(DupSourceBox, memberName("DupHashCalculate", 0), QRect(237, 379, 100, 19),
                                     Text("k_DupCalculate"), 12);
    DupSHashProgress = progressBar(DupSourceBox, QStringLiteral("DupSHashProgress"), QRect(190, 381, 194, 15));
    hashBarLook(DupSHashProgress);
    DupSHash =
        staticText(DupSourceBox, QStringLiteral("DupSHash"), QRect(190, 381, 194, 30), QString(), 12, kLeft, true);
    DupSHash->setVisible(false);
    // 127 + 80 = 207 centres the 160-wide button in its group, which runs from 20 to 394.
    DupReveal[0] =
        pushButton(DupSourceBox, memberName("DupReveal", 0), QRect(127, 429, 160, 19), Text("k_DupReveal"), 12);
    DupSSize = staticText(DupSourceBox, QStringLiteral("DupSSize"), QRect(190, 228, 194, 15), QStringLiteral("--"), 12,
                          kLeft, true);
}

// Fills the destination column of page 4 at x 406, 386 pixels to the right of the source column,
// and places the answer buttons below both groups. DupTxt 6 to 11 are this column's labels.
void MainLayout::createDuplicatePaneRest()
{
    QWidget* p = page(4);
    // The destination file's column, one pixel higher in four rows; its labels in dark olive, "Size:" made last.
    DupDestBox = groupBox(p, QStringLiteral("DupDestBox"), QRect(406, 154, 374, 314), Text("k_DupDestBox"), 12);
    struct Label {
        int index;
        const char* text;
        int top;
    };
    // index picks the DupTxt slot for each label; 7 is left out of this table and filled further
    // down.
    const Label labels[] = {{6, "k_DupName", 185},
                            {8, "k_DupCreationDate", 254},
                            {9, "k_DupModificationDate", 281},
                            {10, "k_DupPath", 308},
                            {11, "k_DupMD5FileHash", 381}};
    for (const Label& l : labels) {
        DupTxt[l.index] = staticText(DupDestBox, memberName("DupTxt", l.index), QRect(416, l.top, 148, 15),
                                     Text(l.text), 12, kRight, true, false, 0x5C4D00);
        fitFixedText(DupTxt[l.index]);
    }
    DupDName = staticText(DupDestBox, QStringLiteral("DupDName"), QRect(576, 185, 194, 30), QStringLiteral("--"), 12,
                          kLeft, true);
    DupDSize = staticText(DupDestBox, QStringLiteral("DupDSize"), QRect(576, 227, 194, 15), QStringLiteral("--"), 12,
                          kLeft, true);
    DupDCreation = staticText(DupDestBox, QStringLiteral("DupDCreation"), QRect(576, 254, 194, 15),
                              QStringLiteral("--"), 12, kLeft, true);
    DupDModification = staticText(DupDestBox, QStringLiteral("DupDModification"), QRect(576, 281, 194, 15),
                                  QStringLiteral("--"), 12, kLeft, true);
    DupDPath = staticText(DupDestBox, QStringLiteral("DupDPath"), QRect(576, 308, 194, 60), QStringLiteral("--"), 12,
                          kLeft, true);
    // Centred on the value column, as on the source side: 623 + 50 = 576 + 97 = 673.
    DupHashCalculate[1] =
        pushButton(DupDestBox, memberName("DupHashCalculate", 1), QRect(623, 378, 100, 19), Text("k_DupCalculate"), 12);
    DupDHashProgress = progressBar(DupDestBox, QStringLiteral("DupDHashProgress"), QRect(576, 380, 194, 15));
    hashBarLook(DupDHashProgress);
    DupDHash = staticText(DupDestBox, QStringLiteral("DupDHash"), QRect(576, 381, 194, 30), QString(), 12, kLeft, true);
    DupDHash->setVisible(false);
    DupReveal[1] =
        pushButton(DupDestBox, memberName("DupReveal", 1), QRect(513, 429, 160, 19), Text("k_DupReveal"), 12);
    DupTxt[7] = staticText(DupDestBox, memberName("DupTxt", 7), QRect(416, 227, 148, 15), Text("k_DupSize"), 12, kRight,
                           true, false, 0x5C4D00);
    fitFixedText(DupTxt[7]);

    // The answers.
    DupButtonAbort = pushButton(p, QStringLiteral("DupButtonAbort"), QRect(20, 543, 157, 20), Text("k_Abort"), 13);
    DupCheckApplyToAll =
        checkBox(p, QStringLiteral("DupCheckApplyToAll"), QRect(406, 480, 374, 18), Text("k_DupApplyToAll"), 12);
    // The answer buttons take their labels from the k_uDuplicateBehaveMenu2 to 5 keys.
    DupButtonSkip =
        pushButton(p, QStringLiteral("DupButtonSkip"), QRect(406, 510, 157, 20), Text("k_uDuplicateBehaveMenu5"), 13);
    DupButtonReplace = pushButton(p, QStringLiteral("DupButtonReplace"), QRect(623, 510, 157, 20),
                                  Text("k_uDuplicateBehaveMenu4"), 13);
    DupButtonAutoRename = pushButton(p, QStringLiteral("DupButtonAutoRename"), QRect(406, 543, 157, 20),
                                     Text("k_uDuplicateBehaveMenu2"), 13);
    DupButtonManualRename = pushButton(p, QStringLiteral("DupButtonManualRename"), QRect(623, 543, 157, 20),
                                       Text("k_uDuplicateBehaveMenu3"), 13);
}

// Builds the headline and tree list of page 6, then the hidden text of page 7, and stores one
// pageEnd value per page in GUI_PageEnd under its page number.
void MainLayout::createResultPages()
{
    QWidget* p = page(6);
    ResHeadline = staticText(p, QStringLiteral("ResHeadline"), QRect(20, 14, 760, 20),
                             QStringLiteral("Result for Splitting from Folder xy."), 12, kLeft, false, true);
    ResListBox = treeList(p, QStringLiteral("ResListBox"), QRect(20, 46, 760, 398));
    // The list above ends at 46 + 398 = 444, 12 pixels above the 456 given here.
    GUI_PageEnd[6] = pageEnd(6, 456);

    // Page 7 stays blank while the window changes its height; its text is never shown.
    eWarning = staticText(page(7), QStringLiteral("eWarning"), QRect(20, 14, 760, 453),
                          QStringLiteral("Always leave this Page empty !!!"), 24, Qt::AlignHCenter);
    eWarning->setVisible(false);
    eWarning->setEnabled(false);
    GUI_PageEnd[7] = pageEnd(7, 499);
}

} // namespace Main
