/*
 * Lays out the rename prompt: a one-line label, a line edit and two buttons on a dialog whose
 * height is fixed and whose width can only grow. Positions are absolute and are computed from the
 * current width in placeControls, which runs at construction and again after every resize. Button
 * texts come from the "TextInput." table, falling back to the English defaults.
 */
#include "jobwindow/layout/TextInputLayout.h"

#include "jobwindow/layout/MainLayout.h"
#include "platform/Text.h"
#include "platform/gui/TextFit.h"
#include "platform/gui/TextSize.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr NamedText kTexts[] = {
    {"kOK", "OK"},
    {"kSkip", "Skip File"},
};

// Black text on a white field, whatever the system palette is, so the controls stay readable on
// the dialog's own background colour.
void blackText(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    widget->setPalette(palette);
}
} // namespace

QString TextInputLayout::Text(const char* name)
{
    // Text("kSkip") looks up "TextInput.kSkip" and falls back to "Skip File".
    return namedText(kTexts, "TextInput.", name);
}

TextInputLayout::TextInputLayout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TextInput"));
    // A plain modal box: no title and no window buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    setWindowTitle(QString());
    setMinimumSize(kMinimumWidth, kHeight);
    // Equal minimum and maximum heights fix the height at kHeight; only the width can change.
    setMaximumSize(32000, kHeight);
    resize(kMinimumWidth, kHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(Main::MainLayout::kBackColor));
    setPalette(palette);
    setAutoFillBackground(true);

    M = new QLabel(this);
    M->setObjectName(QStringLiteral("M"));
    M->setTextFormat(Qt::PlainText);
    M->setWordWrap(false);
    M->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    blackText(M);
    TextSize::set(M, kTextSize);

    V = new QLineEdit(this);
    V->setObjectName(QStringLiteral("V"));
    blackText(V);
    TextSize::set(V, kTextSize);

    BSkip = new QPushButton(Text("kSkip"), this);
    BSkip->setObjectName(QStringLiteral("BSkip"));
    // With autoDefault off, Skip does not become the default button when it has the focus, so
    // Return keeps meaning OK.
    BSkip->setAutoDefault(false);
    BOK = new QPushButton(Text("kOK"), this);
    BOK->setObjectName(QStringLiteral("BOK"));
    BOK->setDefault(true); // Return
    for (QPushButton* button : {BSkip, BOK}) {
        TextSize::set(button, kTextSize);
        TextFit::shrinkToFit(button, kTextSize);
    }
    // Tab moves from the field to Skip, then to OK.
    setTabOrder(V, BSkip);
    setTabOrder(BSkip, BOK);
    placeControls();
}

void TextInputLayout::placeControls()
{
    // Designed at 340 wide: the text and the field keep 20 pixels to each side, OK keeps its distance to the right.
    const int grow = width() - kMinimumWidth;
    // At 500 wide, grow is 160: the label and the field become 460 wide and end at 480, and OK
    // moves to x 340, also ending at 480.
    M->setGeometry(20, 14, 300 + grow, 16);
    V->setGeometry(20, 42, 300 + grow, 21);
    BSkip->setGeometry(20, 75, 140, 21);
    BOK->setGeometry(180 + grow, 75, 140, 21);
}

void TextInputLayout::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The base class handles the event first; the controls are then placed for the new width.
    placeControls();
}
