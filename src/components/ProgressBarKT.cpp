#include "components/ProgressBarKT.h"

#include "components/HsvColor.h"

#include <QFontMetrics>
#include <QMetaObject>
#include <QPainter>
#include <QThread>

#include <array>
#include <cmath>

namespace {
// A number as text: whole numbers without a decimal point.
QString numberText(double x)
{
    return QString::number(x, 'g', 15);
}

// The number pattern "0%;-0%;0%".
QString percentText(double ratio)
{
    if (!std::isfinite(ratio))
        return {};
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

// The design pixel that a device pixel row or column of a ratio belongs to.
int designPixel(int devicePixel, double ratio)
{
    return int(std::floor(devicePixel / ratio));
}

int truncated(double x)
{
    if (!std::isfinite(x))
        return x > 0 ? 1 << 24 : -(1 << 24);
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
    if (m_maximum.load() != 0)
        requestRepaint();
}

void ProgressBarKT::setMaximum(double maximum)
{
    m_maximum.store(maximum);
    requestRepaint();
}

void ProgressBarKT::requestRepaint()
{
    if (QThread::currentThread() == thread())
        update();
    else
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
}

QColor ProgressBarKT::EnableColor(const QColor& colour) const
{
    if (Enabled)
        return colour;
    const HsvColor::Hsv c = HsvColor::fromColor(colour);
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

QImage ProgressBarKT::picture(int W, int H, qreal ratio) const
{
    if (W <= 0 || H <= 0)
        return {};
    // Drawn in device pixels: each design pixel (a border ring, a shading line, a grid line, the waves, the
    // text) is ratio pixels wide, so the bar stays sharp on a screen with a higher pixel ratio.
    const double r = ratio > 0 ? ratio : 1.0;
    const int PW = std::max(1, qRound(W * r));
    const int PH = std::max(1, qRound(H * r));
    QImage image(PW, PH, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);

    const double value = Value();
    const double maximum = Maximum();

    // Border and shadow take at most a quarter of the height each (in design pixels).
    int border = BorderWidth;
    if (H / 4.0 < border)
        border = H / 4;
    border = std::max(border, 0);
    int shadow = BarShadowWidth;
    if (H / 4.0 < shadow)
        shadow = H / 4;
    const int inner = qRound(border * r); // the border in device pixels

    // How much of the bar is filled, 0..1.
    double fraction = 0;
    if (maximum != 0) {
        fraction = value / maximum;
        if (fraction > 1 || std::isnan(fraction))
            fraction = fraction > 1 ? 1 : 0;
    }
    const QColor barColour =
        UseGradient ? HsvColor::Gradient(BarColor, BarEndColor, LongHue, truncated(fraction * 100)) : BarColor;

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    drawBorderRings(p, PW, PH, border, r);
    p.fillRect(inner, inner, PW - 2 * inner, PH - 2 * inner, EnableColor(BackgroundColor));

    // The pattern and the bar's shaded edges are written pixel by pixel, with the painter put aside.
    if (maximum == 0) {
        p.end();
        drawWavePattern(image, inner, r);
        p.begin(&image);
    } else if (fraction > 0) {
        p.fillRect(inner, inner, truncated((PW - 2 * inner) * fraction), PH - 2 * inner, EnableColor(barColour));
        p.end();
        drawBar(image, inner, shadow, fraction, barColour, r);
        p.begin(&image);
    }

    if (ShowGrid && maximum != 0 && PercentGrid != 0)
        drawGrid(p, PW, PH, inner, fraction, barColour, r);
    if (ShowText != kNoText && maximum != 0)
        drawText(p, PW, PH, r);
    p.end();
    return image;
}

void ProgressBarKT::drawBorderRings(QPainter& p, int W, int H, int rings, double r) const
{
    // From the border colour towards the background; each ring is r device pixels wide.
    const int rows = qRound(rings * r);
    for (int i = 1; i <= rows; ++i) {
        const int percent = truncated(designPixel(i - 1, r) * (100.0 / rings));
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

void ProgressBarKT::drawWavePattern(QImage& image, int border, double r) const
{
    // 101 blends cover every pixel; the waves are measured in design pixels.
    std::array<QRgb, 101> blend;
    for (int percent = 0; percent <= 100; ++percent)
        blend[percent] = EnableColor(HsvColor::Gradient(BackgroundColor, BarColor, false, percent)).rgba();
    const double distance = Distance != 0 ? Distance : kDefaultDistance;
    const int W = image.width();
    const int H = image.height();
    for (int y = border; y <= H - border - 1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = border; x <= W - border - 1; ++x) {
            const double w = std::sin((x / r) * (2.0 / distance) * M_PI - (y / r) * (Drift / 180.0) * M_PI);
            const int percent = std::clamp(static_cast<int>(std::lround((w + 1) * 50)), 0, 100);
            line[x] = blend[percent];
        }
    }
}

void ProgressBarKT::drawBar(QImage& image, int border, int shadow, double fraction, const QColor& barColour,
                            double r) const
{
    // The edges shade from lighter (top) and darker (bottom) towards the bar's colour.
    const double intensity = BarShadowIntensity > 0 ? BarShadowIntensity : 1.0;
    const HsvColor::Hsv bar = HsvColor::fromColor(barColour);
    const QColor top = HsvColor::toColor(bar.h, bar.s, bar.v * intensity);
    const QColor bottom = HsvColor::toColor(bar.h, bar.s, bar.v / intensity);
    const int W = image.width();
    const int H = image.height();
    const int end = truncated((W - 2 * border) * fraction + (border - 1));
    const int rows = qRound(shadow * r);
    for (int i = 1; i <= rows; ++i) {
        const int percent = truncated(designPixel(i - 1, r) * (100.0 / shadow));
        hline(image, border, end, border + i - 1, EnableColor(HsvColor::Gradient(top, barColour, false, percent)));
        hline(image, border, end, H - (border + i), EnableColor(HsvColor::Gradient(bottom, barColour, false, percent)));
    }
}

void ProgressBarKT::drawGrid(QPainter& p, int W, int H, int border, double fraction, const QColor& barColour,
                             double r) const
{
    // Each line has its shadow just left of it; lines only under the filled part; one design pixel wide.
    const double intensity = GridShadowIntensity > 0 ? GridShadowIntensity : 1.0;
    const HsvColor::Hsv bar = HsvColor::fromColor(barColour);
    const QColor line = EnableColor(HsvColor::toColor(bar.h, bar.s / intensity, bar.v * intensity));
    const QColor lineShadow = EnableColor(HsvColor::toColor(bar.h, bar.s, bar.v / intensity));
    const int width = std::max(1, qRound(r));
    const int inset = qRound(2 * r);
    const int height = H - 2 * (border + inset) + 1;
    for (int i = 1; i <= 99 && i <= fraction * 100; ++i) {
        if (i % PercentGrid != 0)
            continue;
        const int x = truncated((W - 2 * border) * (i / 100.0) + (border - 1));
        p.fillRect(x - width, border + inset, width, height, lineShadow);
        p.fillRect(x, border + inset, width, height, line);
    }
}

void ProgressBarKT::drawText(QPainter& p, int W, int H, double r) const
{
    const QString text = displayText();
    QFont font = p.font();
    font.setPixelSize(std::max(1, qRound(10 * r)));
    p.setFont(font);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    if (ShowTextBox) {
        const int boxWidth = textWidth + qRound(14 * r);
        const int boxHeight = qRound(14 * r);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(EnableColor(ShowTextBackground));
        p.drawRoundedRect(QRectF((W - boxWidth) / 2, (H - boxHeight) / 2, boxWidth, boxHeight), 5 * r, 5 * r);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    if (!text.isEmpty()) {
        p.setPen(EnableColor(ShowTextColor));
        p.drawText(QPoint((W - textWidth) / 2, (H - qRound(12 * r)) / 2 + qRound(10 * r)), text);
    }
}

void ProgressBarKT::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    QImage image = picture(width(), height(), ratio);
    if (image.isNull())
        return;
    image.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}
