/*
 * Measures whether the fixed texts of a label, button, group box or popup fit the room the style
 * leaves them, and shrinks the font until they do. textsOf picks the strings as they show, room
 * asks the style for the text area, needed measures the texts in the present font, and fits
 * compares the two in both directions. shrinkToFit repeats that test after each one-pixel step
 * down, so every test measures the font just set.
 */
#include "platform/gui/TextFit.h"

#include "platform/gui/TextSize.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

namespace TextFit {
namespace {
// The escaped pair is swapped for a placeholder character first so that removing single marks
// cannot touch it: "Save && &Quit" becomes "Save & Quit".
QString shown(QString text, bool mnemonic)
{
    // A button or box caption shows "&&" as "&" and drops a lone "&" (a mnemonic mark).
    if (mnemonic) {
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    return text;
}
} // namespace

QStringList textsOf(const QWidget* control)
{
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return {label->text()};
    // Push buttons, check boxes and radio buttons all take this branch; a label's text is returned
    // as it stands, marks included.
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return {shown(button->text(), true)};
    if (const auto* box = qobject_cast<const QGroupBox*>(control))
        return {shown(box->title(), true)};
    if (const auto* popup = qobject_cast<const QComboBox*>(control)) {
        QStringList rows;
        for (int i = 0; i < popup->count(); ++i)
            rows << popup->itemText(i);
        return rows;
    }
    // Any other widget has no texts, so needed() is 0 by 0 and fits() is true.
    return {};
}

QSize room(const QWidget* control)
{
    QStyle* style = control->style();
    if (qobject_cast<const QLabel*>(control))
        return control->contentsRect().size();
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, button).size();
    }
    if (const auto* check = qobject_cast<const QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, check).size();
    }
    if (const auto* radio = qobject_cast<const QRadioButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        return style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio).size();
    }
    if (const auto* popup = qobject_cast<const QComboBox*>(control)) {
        QStyleOptionComboBox option;
        option.initFrom(popup);
        option.editable = popup->isEditable();
        option.frame = popup->hasFrame();
        return style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, popup).size();
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(control)) {
        // The title may use the box's width less the frame's rounded corners.
        const int inset = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
        return QSize(box->width() - 2 * inset - 8, box->height());
    }
    return control->size();
}

QSize needed(const QWidget* control)
{
    const QFontMetrics metrics(control->font());
    QSize size(0, 0);
    for (const QString& text : textsOf(control)) {
        if (text.isEmpty())
            continue;
        const auto* label = qobject_cast<const QLabel*>(control);
        // Only the height counts here: the width is the room itself, since the text is wrapped
        // into it.
        if (label && label->wordWrap()) {
            // A multi-line text needs the height of its wrapped lines in the label's width.
            const QRect rect = metrics.boundingRect(QRect(QPoint(0, 0), room(control)),
                                                    Qt::TextWordWrap | int(label->alignment()), text);
            size = size.expandedTo(QSize(0, rect.height()));
            continue;
        }
        int width = 0;
        // Both "\r" and "\n" break a line, so "Copy\rall" measures as two lines of
        // metrics.height() each, as wide as the wider of the two.
        for (const QString& line : QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n')))
            width = qMax(width, metrics.horizontalAdvance(line));
        const int lines = int(text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r'))) + 1;
        // Over several texts (popup rows) the widest and the tallest are kept apart, so the result
        // may pair one row's width with another's height.
        size = size.expandedTo(QSize(width, metrics.height() * lines));
    }
    return size;
}

bool fits(const QWidget* control)
{
    const QSize need = needed(control);
    const QSize have = room(control);
    return need.width() <= have.width() && need.height() <= have.height();
}

int shrinkToFit(QWidget* control, int size, int minimum)
{
    const bool bold = control->font().bold();
    // Size 0 is the desktop's default size: it too gives way where it would not fit.
    int s = size > 0 ? size : QFontInfo(control->font()).pixelSize();
    if (size <= 0 && fits(control))
        return 0;
    TextSize::set(control, s, bold);
    while (s > minimum && !fits(control)) {
        --s;
        TextSize::set(control, s, bold);
    }
    return s;
}
} // namespace TextFit
