/*
 * Builds the rename-behaviour sheet with every control at a fixed position. It holds a title and
 * an explanation beside a picture, six radio buttons in one QButtonGroup each with a small
 * explanation below it, a checkbox with its own explanation, and Cancel and Set. Texts come from
 * the "uNameBehave." table, and a single helper makes every label as plain black text, turning
 * carriage returns into line breaks. The controls are public members; this code connects no
 * signals to them.
 */
#include "jobwindow/layout/uNameBehaveLayout.h"

#include "jobwindow/layout/LayoutControls.h"
#include "jobwindow/layout/MainLayout.h"
#include "platform/Text.h"
#include "platform/gui/TextFit.h"
#include "platform/gui/TextSize.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {
// The sheet's texts, name and default side by side; "\r" is a carriage return.
constexpr NamedText kTexts[] = {
    {"kTitleMessage", "Automatic File/Folder Rename"},
    {"kTitleExplanation",
     "If you have a lot of files with the same names and want to avoid Naming Collisions during the UnSplitting, "
     "you can choose a unique \"Tag\" for every Source Folder.\rThis unique \"Tag\" will be prefixed to every "
     "file's and folder's name coming from this particular Source Folder.\r\rYou can choose between several "
     "\"Tagging Methods\".\r\rNote: Quillet will check, if the Tag has already been used for this particular "
     "Destination Folder and choose an alternative Tag, if neccessary."},
    {"kRenChoice0", "Off"},
    {"kRenChoice1", "SourceFolder Name"},
    {"kRenChoice2", "Random Number"},
    {"kRenChoice3", "Ascending Numbers"},
    {"kRenChoice4", "Random Letters"},
    {"kRenChoice5", "Ascending Letters"},
    {"kRenChoice6", "Do not \"tag\" Folders"},
    {"kRenExplanation0", "None of the Files will be auto-renamed during the UnSplitting. (Default)"},
    {"kRenExplanation1", "The Name of the SourceFolder will be prefixed to the File's or Folder's Name."},
    {"kRenExplanation2", "A random 4-Digit Decimal Number will be used as a Tag."},
    {"kRenExplanation3", "Ascending 4-Digit Decimal Numbers will be used. (Starting with \"0000\" up to \"9999\" )"},
    {"kRenExplanation4", "A random 4-letter combination will be used as a Tag."},
    {"kRenExplanation5",
     "An \"ascending\" 4-letter combination will be used. (Starting with \"aaaa\" up to \"zzzz\" )"},
    {"kRenExplanation6",
     "If this option is checked, only files will be tagged. Subfolder hierarchies can be preserved."},
    {"kSet", "Set"},
    {"kCancel", "Cancel"},
};

// The table marks breaks with "\r", while QLabel breaks lines at "\n": "...Source Folder.\rThis
// unique..." is shown on two lines.
QString shown(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Plain-text format shows the quotes and any markup-like characters exactly as written. Only
// multi-line labels wrap, and the size goes to both TextSize::set and TextFit::shrinkToFit.
QLabel* label(QWidget* parent, const QString& name, const QRect& rect, const QString& text, int size,
              bool multiLine = false, bool bold = false)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(rect);
    l->setTextFormat(Qt::PlainText);
    l->setText(shown(text));
    l->setWordWrap(multiLine);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(palette);
    TextSize::set(l, size, bold);
    TextFit::shrinkToFit(l, size);
    return l;
}
} // namespace

QString uNameBehaveLayout::Text(const char* name)
{
    return namedText(kTexts, "uNameBehave.", name);
}

uNameBehaveLayout::uNameBehaveLayout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("uNameBehave"));
    // A sheet: no title, not resizable, closed by its two buttons (Escape and a title bar's close are Cancel).
    setWindowFlags(Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString());
    setFixedSize(582, 648);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(Main::MainLayout::kBackColor));
    setPalette(palette);
    setAutoFillBackground(true);

    TitleMessage =
        label(this, QStringLiteral("TitleMessage"), QRect(20, 14, 402, 16), Text("kTitleMessage"), 0, false, true);
    TitleExplanation =
        label(this, QStringLiteral("TitleExplanation"), QRect(20, 42, 402, 154), Text("kTitleExplanation"), 11, true);
    Logo = new PictureCanvas(this);
    Logo->setObjectName(QStringLiteral("Logo"));
    Logo->setGeometry(434, 46, 128, 128);
    Logo->setBackdrop(QStringLiteral("revpic"));

    auto* group = new QButtonGroup(this);
    // Rows sit 48 pixels apart, each explanation 24 below its radio button: for i = 5 the button
    // is at y 464 and its text at 488, ending at 500, well above the checkbox at 543.
    for (int i = 0; i < 6; ++i) {
        // The keys are built as bytes, so i = 3 gives "kRenChoice3", which falls back to
        // "Ascending Numbers".
        const QByteArray choice = "kRenChoice" + QByteArray::number(i);
        const QByteArray explanation = "kRenExplanation" + QByteArray::number(i);
        UnRenRadio[i] = new QRadioButton(Text(choice.constData()), this);
        UnRenRadio[i]->setObjectName(Main::memberName("UnRenRadio", i));
        UnRenRadio[i]->setGeometry(20, 224 + 48 * i, 542, 20);
        TextSize::set(UnRenRadio[i], 12);
        TextFit::shrinkToFit(UnRenRadio[i], 12);
        // Each button's id equals its index, so the group's checkedId() is the chosen mode, 0 to
        // 5, or -1 when none is checked.
        group->addButton(UnRenRadio[i], i);
        txt[i] = label(this, Main::memberName("txt", i), QRect(42, 248 + 48 * i, 520, 12),
                       Text(explanation.constData()), 10);
    }
    // The checkbox stays outside the group, so it can be set independently of the chosen mode.
    TagFilesCheck = new QCheckBox(Text("kRenChoice6"), this);
    TagFilesCheck->setObjectName(QStringLiteral("TagFilesCheck"));
    TagFilesCheck->setGeometry(20, 543, 542, 20);
    TextSize::set(TagFilesCheck, 12);
    TextFit::shrinkToFit(TagFilesCheck, 12);
    TagFilesCheckTxt =
        label(this, QStringLiteral("TagFilesCheckTxt"), QRect(42, 567, 520, 12), Text("kRenExplanation6"), 10);

    RenButton[0] = new QPushButton(Text("kCancel"), this);
    RenButton[0]->setObjectName(Main::memberName("RenButton", 0));
    RenButton[0]->setGeometry(302, 607, 120, 21);
    // With autoDefault off, Cancel does not take over Return when it has the focus, so Return
    // always means Set.
    RenButton[0]->setAutoDefault(false);
    RenButton[1] = new QPushButton(Text("kSet"), this);
    RenButton[1]->setObjectName(Main::memberName("RenButton", 1));
    RenButton[1]->setGeometry(442, 607, 120, 21);
    RenButton[1]->setDefault(true); // Return means Set
    for (QPushButton* button : RenButton) {
        TextSize::set(button, 12);
        TextFit::shrinkToFit(button, 12);
    }
}
