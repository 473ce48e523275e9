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
    if (ShowText == 0 || maximum == 0)
        return {};
    switch (ShowText) {
    case 1:
        return percentText(value / maximum);
    case 2:
        return numberText(value) + QStringLiteral(" / ") + numberText(maximum);
    case 3: {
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
    // Drawn in device pixels: every length of the design (border rings, shading lines, grid lines, waves,
    // text) is ratio pixels per design pixel, so the bar stays sharp on a screen with a higher pixel ratio.
    const double r = ratio > 0 ? ratio : 1.0;
    const int PW = std::max(1, qRound(W * r));
    const int PH = std::max(1, qRound(H * r));
    QImage image(PW, PH, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);

    const double value = Value();
    const double maximum = Maximum();

    int b = BorderWidth;
    if (H / 4.0 < b)
        b = H / 4;
    b = std::max(b, 0);
    int s = BarShadowWidth;
    if (H / 4.0 < s)
        s = H / 4;
    const int pb = qRound(b * r); // border, in device pixels
    const int ps = qRound(s * r); // shading lines, in device pixels
    // The design pixel that a device pixel line belongs to.
    auto designLine = [r](int devicePixel) { return int(std::floor(devicePixel / r)); };

    double f = 0;
    if (maximum != 0) {
        f = value / maximum;
        if (f > 1 || std::isnan(f))
            f = f > 1 ? 1 : 0;
    }

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);

    // Border rings, from the border colour towards the background.
    for (int j = 1; j <= pb; ++j) {
        const int percent = truncated(designLine(j - 1) * (100.0 / b));
        const QColor ring = EnableColor(HsvColor::Gradient(BorderColor, BackgroundColor, false, percent));
        const int x = j - 1;
        const int w = PW - 2 * (j - 1);
        const int h = PH - 2 * (j - 1);
        if (w <= 0 || h <= 0)
            break;
        p.fillRect(x, x, w, 1, ring);
        p.fillRect(x, x + h - 1, w, 1, ring);
        p.fillRect(x, x, 1, h, ring);
        p.fillRect(x + w - 1, x, 1, h, ring);
    }
    p.fillRect(pb, pb, PW - 2 * pb, PH - 2 * pb, EnableColor(BackgroundColor));

    const double intensity = BarShadowIntensity > 0 ? BarShadowIntensity : 1.0;
    const QColor c = UseGradient ? HsvColor::Gradient(BarColor, BarEndColor, LongHue, truncated(f * 100)) : BarColor;
    const HsvColor::Hsv hc = HsvColor::fromColor(c);

    if (maximum == 0) {
        // The standing wave pattern; 101 blends cover every pixel.
        std::array<QRgb, 101> blend;
        for (int percent = 0; percent <= 100; ++percent)
            blend[percent] = EnableColor(HsvColor::Gradient(BackgroundColor, BarColor, false, percent)).rgba();
        const double distance = Distance != 0 ? Distance : kDefaultDistance;
        p.end();
        for (int y = pb; y <= PH - pb - 1; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = pb; x <= PW - pb - 1; ++x) {
                const double w = std::sin((x / r) * (2.0 / distance) * M_PI - (y / r) * (Drift / 180.0) * M_PI);
                const int percent = std::clamp(static_cast<int>(std::lround((w + 1) * 50)), 0, 100);
                line[x] = blend[percent];
            }
        }
        p.begin(&image);
    } else if (f > 0) {
        const int length = truncated((PW - 2 * pb) * f);
        p.fillRect(pb, pb, length, PH - 2 * pb, EnableColor(c));
        const QColor top = HsvColor::toColor(hc.h, hc.s, hc.v * intensity);
        const QColor bottom = HsvColor::toColor(hc.h, hc.s, hc.v / intensity);
        const int x2 = truncated((PW - 2 * pb) * f + (pb - 1));
        p.end();
        for (int j = 1; j <= ps; ++j) {
            const int percent = truncated(designLine(j - 1) * (100.0 / s));
            hline(image, pb, x2, pb + j - 1, EnableColor(HsvColor::Gradient(top, c, false, percent)));
            hline(image, pb, x2, PH - (pb + j), EnableColor(HsvColor::Gradient(bottom, c, false, percent)));
        }
        p.begin(&image);
    }

    if (ShowGrid && maximum != 0 && PercentGrid != 0) {
        const double gi = GridShadowIntensity > 0 ? GridShadowIntensity : 1.0;
        const QColor a = EnableColor(HsvColor::toColor(hc.h, hc.s / gi, hc.v * gi));
        const QColor bColour = EnableColor(HsvColor::toColor(hc.h, hc.s, hc.v / gi));
        const int lw = std::max(1, qRound(r)); // a grid line is one design pixel wide
        const int inset = qRound(2 * r);
        for (int i = 1; i <= 99 && i <= f * 100; ++i) {
            if (i % PercentGrid != 0)
                continue;
            const int x = truncated((PW - 2 * pb) * (i / 100.0) + (pb - 1));
            p.fillRect(x - lw, pb + inset, lw, PH - 2 * (pb + inset) + 1, bColour);
            p.fillRect(x, pb + inset, lw, PH - 2 * (pb + inset) + 1, a);
        }
    }

    if (ShowText != 0 && maximum != 0) {
        const QString text = displayText();
        QFont font = p.font();
        font.setPixelSize(std::max(1, qRound(10 * r)));
        p.setFont(font);
        const int tw = QFontMetrics(font).horizontalAdvance(text);
        if (ShowTextBox) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(EnableColor(ShowTextBackground));
            const int boxWidth = tw + qRound(14 * r);
            const int boxHeight = qRound(14 * r);
            p.drawRoundedRect(QRectF((PW - boxWidth) / 2, (PH - boxHeight) / 2, boxWidth, boxHeight), 5 * r, 5 * r);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        if (!text.isEmpty()) {
            p.setPen(EnableColor(ShowTextColor));
            p.drawText(QPoint((PW - tw) / 2, (PH - qRound(12 * r)) / 2 + qRound(10 * r)), text);
        }
    }
    p.end();
    return image;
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
