/*
 * Fades a label's text colour between two colours. The fade loop runs inside the call that starts
 * it and processes events about every 10 ms between steps. The colour is kept in the palette's
 * WindowText and Text roles, so textColor and IsFadedIn read back whatever the last step set. open
 * runs once, from the owner or the first show, and sets the starting colour and visibility from
 * StartAs.
 */
#include "components/FadingText.h"

#include "components/HsvColor.h"
#include "platform/AppServices.h"
#include "platform/Ticks.h"

#include <QPointer>

#include <cmath>

FadingText::FadingText(QWidget* parent) : QLabel(parent) {}

void FadingText::open()
{
    if (m_opened)
        return;
    m_opened = true;
    if (StartAs == 0) {
        setTextColor(QColor(InColor));
        show();
    } else if (StartAs == 1) {
        setTextColor(QColor(OutColor));
        hide();
    }
}

void FadingText::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    open();
}

QRgb FadingText::textColor() const
{
    // Alpha is dropped so the result compares with InColor masked the same way.
    return palette().color(QPalette::WindowText).rgb() & 0xFFFFFF;
}

void FadingText::setTextColor(const QColor& colour)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    setPalette(p);
}

bool FadingText::IsFadedIn() const
{
    return textColor() == (InColor & 0xFFFFFF);
}

void FadingText::FadeIn()
{
    show();
    Fade(OutColor, InColor, FadeTicks);
}

void FadingText::FadeOut()
{
    if (Fade(InColor, OutColor, FadeTicks))
        hide();
}

bool FadingText::Fade(QRgb fromColour, QRgb toColour, double duration)
{
    // A fade asked for from events processed inside a running fade returns at once and reports
    // success, so FadeOut still hides the text.
    if (Fading)
        return true;
    Fading = true;
    const qint64 start = Ticks::now();
    QPointer<FadingText> self(this);
    // A zero or negative duration skips the loop and jumps straight to the target colour.
    int percent = duration > 0 ? 0 : 100; // a fade without length ends at once in its target colour
    while (percent < 100) {
        setTextColor(HsvColor::Gradient(QColor(fromColour), QColor(toColour), false, percent));
        // Events handled here may destroy the label; the QPointer catches that before the label is
        // touched again.
        App::DoEvents(10);
        if (!self)
            return false; // closed with its window meanwhile
        // Elapsed ticks become a percentage of duration; with 60 ticks of duration and 30 elapsed,
        // percent is 50.
        const double share = (Ticks::now() - start) / duration * 100.0;
        percent = share >= 100 ? 100 : static_cast<int>(std::max(0.0, share));
    }
    setTextColor(QColor(toColour));
    Fading = false;
    return true;
}
