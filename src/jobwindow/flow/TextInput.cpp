/*
 * Builds the rename prompt on its layout, sizes and places it from its texts, preselects part of
 * the field, and reports the answer through a callback when the dialog finishes. Both buttons
 * record the field's text before closing. Skip goes through the overridden reject(), so Escape,
 * the close button and Skip File all give kSkip the same way.
 */
#include "jobwindow/flow/TextInput.h"

#include "platform/gui/TextSize.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <cmath>

TextInput::TextInput(QWidget* parent) : TextInputLayout(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    connect(BOK, &QPushButton::clicked, this, &TextInput::BOK_Action);
    connect(BSkip, &QPushButton::clicked, this, &TextInput::BSkip_Action);
}

int TextInput::widthFor(const QString& message, const QString& value)
{
    // Measured at the prompt's own text size rather than the application font, so the width
    // matches the text as shown.
    const QFontMetricsF metrics(TextSize::font(QApplication::font(), kTextSize));
    const double widest = std::max(metrics.horizontalAdvance(message), metrics.horizontalAdvance(value));
    // Rounded up, so the longer text never loses its last pixel.
    const int width = std::min(int(std::ceil(widest)) + 60, 600);
    return std::max(width, int(kMinimumWidth));
}

void TextInput::ShowIt(const QString& value, std::function<void(int, const QString&)> done)
{
    // Message must be set before this call; widthFor reads it here.
    const int width = widthFor(Message, value);
    resize(width, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Across the middle of the primary screen; a third of the way down, where a prompt is looked for.
        const QRect area = screen->availableGeometry();
        // Example: on a 1920-pixel-wide area at x 0, a 400-pixel prompt goes to x 760. With no
        // primary screen the prompt keeps its default position.
        move(area.x() + (area.width() - width) / 2, area.y() + (area.height() - kHeight) / 3);
    }
    M->setText(Message);
    V->setText(value);
    // Both clamps keep the selection inside the text. For "photo.jpg" (9 characters), start 0 and
    // length 5 select "photo". A length of 20 is cut to 9, and a start of 12 becomes 9 with length
    // 0.
    const int start = std::clamp(DefaultSelectionStart, 0, int(value.size()));
    const int length = std::clamp(DefaultSelectionLength, 0, int(value.size()) - start);
    V->setSelection(start, length);
    V->setFocus();
    // Connected on each call and capturing done by value. The lambda reads Result and NewValue
    // only when the dialog finishes, so it gets what the button handlers stored.
    connect(this, &QDialog::finished, this, [this, done](int) {
        if (done)
            done(Result, NewValue);
    });
    open();
}

void TextInput::BOK_Action()
{
    NewValue = V->text();
    Result = kOK;
    accept();
}

void TextInput::BSkip_Action()
{
    // Routed through the overridden reject() so that Skip stores the text and kSkip just as Escape
    // does.
    reject();
}

void TextInput::reject()
{
    NewValue = V->text();
    Result = kSkip;
    TextInputLayout::reject();
}
