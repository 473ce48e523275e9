/*
 * The widget paints by rendering its whole look into an image with picture() and copying that
 * image to the screen. picture() draws, in order: shaded border rings, the background, then either
 * the wave pattern (while Maximum is 0) or the filled bar with shaded top and bottom edges, and
 * finally grid lines and centred text. Layers written through scan lines, or through hline's own
 * painter, run with the shared painter ended. Value and Maximum are atomics read once per picture,
 * and every colour passes through EnableColor.
 */
#include "components/ProgressBarKT.h"

#include "components/HsvColor.h"
#include "components/Repaint.h"

#include <QFontMetrics>
#include <QPainter>

#include <array>
#include <cmath>

namespace {
// A number as text: whole numbers without a decimal point.
QString numberText(double x)
{
    // Precision 15 with 'g' gives 37 as "37" and 2.5 as "2.5", without trailing zeros.
    return QString::number(x, 'g', 15);
}

// The number pattern "0%;-0%;0%".
QString percentText(double ratio)
{
    if (!std::isfinite(ratio))
        return {};
    // Rounds to a whole percent: 0.456 gives "46%" and 0.004 gives "0%". llround rounds halves
    // away from zero, so -0.125 gives "-13%".
    if (ratio > 0)
        return QString::number(std::llround(ratio * 100)) + QLatin1Char('%');
    if (ratio < 0)
        return QLatin1Char('-') + QString::number(std::llround(-ratio * 100)) + QLatin1Char('%');
    return QStringLiteral("0%");
}

// Both end points included, as the bar's lines are.
void hline(QImage& image, int x1, int x2, int y, const QColor& colour)
{
    if (x2 < x1)
        std::swap(x1, x2);
    QPainter p(&image);
    p.fillRect(x1, y, x2 - x1 + 1, 1, colour);
}

void vline(QPainter& p, int x, int y1, int y2, const QColor& colour)
{
    if (y2 < y1)
        std::swap(y1, y2);
    p.fillRect(x, y1, 1, y2 - y1 + 1, colour);
}

int truncated(double x)
{
    if (!std::isfinite(x))
        return x > 0 ? 1 << 24 : -(1 << 24);
    // Clamping to ±2^24 keeps the cast to int defined. The cast drops the fraction, so 46.9 gives
    // 46; NaN falls to the negative bound.
    return static_cast<int>(std::clamp(x, -double(1 << 24), double(1 << 24)));
}
} // namespace

ProgressBarKT::ProgressBarKT(QWidget* parent) : QWidget(parent)
{
    // Every paint covers the whole control.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProgressBarKT::setValue(double value)
{
    m_value.store(value);
    // While Maximum is 0, the wave pattern ignores Value and no text is shown, so a repaint would
    // change nothing.
    if (m_maximum.load() != 0)
        repaintFromAnyThread(this);
}

void ProgressBarKT::setMaximum(double maximum)
{
    m_maximum.store(maximum);
    repaintFromAnyThread(this);
}

QColor ProgressBarKT::EnableColor(const QColor& colour) const
{
    if (Enabled)
        return colour;
    const HsvColor::Hsv c = HsvColor::fromColor(colour);
    // Saturation drops to 0, and the value is halved, raised by 0.5 and lowered by a third of the
    // saturation. A strong colour therefore greys darker than a pale one of the same value.
    return HsvColor::toColor(c.h, 0, c.v * 0.5 + 0.5 - c.s * 0.33);
}

QString ProgressBarKT::displayText() const
{
    const double value = Value();
    const double maximum = Maximum();
    if (ShowText == kNoText || maximum == 0)
        return {};
    switch (ShowText) {
    case kPercentText:
        return percentText(value / maximum);
    case kValueOfMaximumText:
        return numberText(value) + QStringLiteral(" / ") + numberText(maximum);
    // With value 37 and maximum 120, "%1 of %2, %3 left" gives "37 of 120, 83 left".
    case kCustomText: {
        QString text = ShowTextCustomString;
        text.replace(QStringLiteral("%3"), numberText(maximum - value));
        text.replace(QStringLiteral("%2"), numberText(maximum));
        text.replace(QStringLiteral("%1"), numberText(value));
        return text;
    }
    default:
        return {};
    }
}

QImage ProgressBarKT::picture(int W, int H) const
{
    if (W <= 0 || H <= 0)
        return {};
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);

    const double value = Value();
    const double maximum = Maximum();

    // Border and shadow take at most a quarter of the height each.
    int border = BorderWidth;
    // With H = 6 and BorderWidth 2, 6 / 4.0 = 1.5 is below 2, so border becomes 6 / 4 = 1. The
    // shadow is limited the same way.
    if (H / 4.0 < border)
        border = H / 4;
    border = std::max(border, 0);
    int shadow = BarShadowWidth;
    if (H / 4.0 < shadow)
        shadow = H / 4;

    // How much of the bar is filled, 0..1.
    double fraction = 0;
    if (maximum != 0) {
        fraction = value / maximum;
        // Value 150 of 100 fills the whole bar and NaN fills none. A negative fraction is kept and
        // draws no bar, because the fill below needs fraction > 0.
        if (fraction > 1 || std::isnan(fraction))
            fraction = fraction > 1 ? 1 : 0;
    }
    const QColor barColour =
        UseGradient ? HsvColor::Gradient(BarColor, BarEndColor, LongHue, truncated(fraction * 100)) : BarColor;

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    drawBorderRings(p, W, H, border);
    p.fillRect(border, border, W - 2 * border, H - 2 * border, EnableColor(BackgroundColor));

    // The pattern and the bar's shaded edges are written pixel by pixel, with the painter put aside.
    if (maximum == 0) {
        p.end();
        drawWavePattern(image, border);
        p.begin(&image);
    } else if (fraction > 0) {
        // With W = 104, border 2 and fraction 0.5, the fill is 50 pixels wide, covering columns 2
        // to 51.
        p.fillRect(border, border, truncated((W - 2 * border) * fraction), H - 2 * border, EnableColor(barColour));
        p.end();
        drawBar(image, border, shadow, fraction, barColour);
        p.begin(&image);
    }

    // PercentGrid 0 is excluded here because drawGrid takes the percent modulo PercentGrid.
    if (ShowGrid && maximum != 0 && PercentGrid != 0)
        drawGrid(p, W, H, border, fraction, barColour);
    if (ShowText != kNoText && maximum != 0)
        drawText(p, W, H);
    p.end();
    return image;
}

void ProgressBarKT::drawBorderRings(QPainter& p, int W, int H, int border) const
{
    // From the border colour towards the background.
    for (int i = 1; i <= border; ++i) {
        // Ring i sits i - 1 pixels in. With border 2, ring 1 is the border colour (0%) and ring 2
        // is halfway (50%), so the rings stop short of the background colour.
        const int percent = truncated((i - 1) * (100.0 / border));
        const QColor ring = EnableColor(HsvColor::Gradient(BorderColor, BackgroundColor, false, percent));
        const int x = i - 1;
        const int w = W - 2 * (i - 1);
        const int h = H - 2 * (i - 1);
        if (w <= 0 || h <= 0)
            break;
        p.fillRect(x, x, w, 1, ring);
        p.fillRect(x, x + h - 1, w, 1, ring);
        p.fillRect(x, x, 1, h, ring);
        p.fillRect(x + w - 1, x, 1, h, ring);
    }
}

void ProgressBarKT::drawWavePattern(QImage& image, int border) const
{
    // 101 blends cover every pixel.
    std::array<QRgb, 101> blend;
    for (int percent = 0; percent <= 100; ++percent)
        blend[percent] = EnableColor(HsvColor::Gradient(BackgroundColor, BarColor, false, percent)).rgba();
    const double distance = Distance != 0 ? Distance : kDefaultDistance;
    const int W = image.width();
    const int H = image.height();
    for (int y = border; y <= H - border - 1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = border; x <= W - border - 1; ++x) {
            // The phase completes a wave every distance pixels along x and shifts by Drift degrees
            // per row, which slants the crests. With distance 36 and Drift 0, x = 9 gives w = 1
            // (bar colour, index 100) and x = 27 gives w = -1 (background, index 0).
            const double w = std::sin(x * (2.0 / distance) * M_PI - y * (Drift / 180.0) * M_PI);
            const int percent = std::clamp(static_cast<int>(std::lround((w + 1) * 50)), 0, 100);
            line[x] = blend[percent];
        }
    }
}

void ProgressBarKT::drawBar(QImage& image, int border, int shadow, double fraction, const QColor& barColour) const
{
    // The edges shade from lighter (top) and darker (bottom) towards the bar's colour.
    const double intensity = BarShadowIntensity > 0 ? BarShadowIntensity : 1.0;
    const HsvColor::Hsv bar = HsvColor::fromColor(barColour);
    const QColor top = HsvColor::toColor(bar.h, bar.s, bar.v * intensity);
    const QColor bottom = HsvColor::toColor(bar.h, bar.s, bar.v / intensity);
    const int W = image.width();
    const int H = image.height();
    // end is the last filled column, inclusive. W = 104, border 2 and fraction 0.5 give 100 * 0.5
    // + 1 = 51, matching the fill in picture().
    const int end = truncated((W - 2 * border) * fraction + (border - 1));
    for (int i = 1; i <= shadow; ++i) {
        // Row i counts inwards from both edges: the outermost row is the plain top or bottom
        // colour (0%), and later rows move towards the bar colour.
        const int percent = truncated((i - 1) * (100.0 / shadow));
        hline(image, border, end, border + i - 1, EnableColor(HsvColor::Gradient(top, barColour, false, percent)));
        hline(image, border, end, H - (border + i), EnableColor(HsvColor::Gradient(bottom, barColour, false, percent)));
    }
}

void ProgressBarKT::drawGrid(QPainter& p, int W, int H, int border, double fraction, const QColor& barColour) const
{
    // Each line has its shadow in the column to its left; lines only under the filled part.
    const double intensity = GridShadowIntensity > 0 ? GridShadowIntensity : 1.0;
    const HsvColor::Hsv bar = HsvColor::fromColor(barColour);
    const QColor line = EnableColor(HsvColor::toColor(bar.h, bar.s / intensity, bar.v * intensity));
    const QColor lineShadow = EnableColor(HsvColor::toColor(bar.h, bar.s, bar.v / intensity));
    // With PercentGrid 25 and fraction 0.6, lines fall at 25 and 50 only. The loop never reaches
    // 100.
    for (int i = 1; i <= 99 && i <= fraction * 100; ++i) {
        if (i % PercentGrid != 0)
            continue;
        // Uses the same column formula as the bar's end, so 50% on a 104-pixel bar with border 2
        // sits at column 51, with its shadow at 50.
        const int x = truncated((W - 2 * border) * (i / 100.0) + (border - 1));
        vline(p, x - 1, border + 2, H - border - 2, lineShadow);
        vline(p, x, border + 2, H - border - 2, line);
    }
}

void ProgressBarKT::drawText(QPainter& p, int W, int H) const
{
    const QString text = displayText();
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    if (ShowTextBox) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(EnableColor(ShowTextBackground));
        // The box is 14 pixels tall, 7 pixels wider than the text on each side, and centred. It is
        // drawn even when the text is empty.
        p.drawRoundedRect(QRectF((W - (textWidth + 14)) / 2, (H - 14) / 2, textWidth + 14, 14), 5, 5);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    if (!text.isEmpty()) {
        p.setPen(EnableColor(ShowTextColor));
        p.drawText(QPoint((W - textWidth) / 2, (H - 12) / 2 + 10), text);
    }
}

void ProgressBarKT::paintEvent(QPaintEvent*)
{
    const QImage image = picture(width(), height());
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}
