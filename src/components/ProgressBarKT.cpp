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

    int b = BorderWidth;
    if (H / 4.0 < b)
        b = H / 4;
    b = std::max(b, 0);
    int s = BarShadowWidth;
    if (H / 4.0 < s)
        s = H / 4;

    double f = 0;
    if (maximum != 0) {
        f = value / maximum;
        if (f > 1 || std::isnan(f))
            f = f > 1 ? 1 : 0;
    }

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);

    // Border rings, from the border colour towards the background.
    for (int i = 1; i <= b; ++i) {
        const int percent = truncated((i - 1) * (100.0 / b));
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
    p.fillRect(b, b, W - 2 * b, H - 2 * b, EnableColor(BackgroundColor));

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
        for (int y = b; y <= H - b - 1; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = b; x <= W - b - 1; ++x) {
                const double w = std::sin(x * (2.0 / distance) * M_PI - y * (Drift / 180.0) * M_PI);
                const int percent = std::clamp(static_cast<int>(std::lround((w + 1) * 50)), 0, 100);
                line[x] = blend[percent];
            }
        }
        p.begin(&image);
    } else if (f > 0) {
        const int length = truncated((W - 2 * b) * f);
        p.fillRect(b, b, length, H - 2 * b, EnableColor(c));
        const QColor top = HsvColor::toColor(hc.h, hc.s, hc.v * intensity);
        const QColor bottom = HsvColor::toColor(hc.h, hc.s, hc.v / intensity);
        const int x2 = truncated((W - 2 * b) * f + (b - 1));
        p.end();
        for (int i = 1; i <= s; ++i) {
            const int percent = truncated((i - 1) * (100.0 / s));
            hline(image, b, x2, b + i - 1, EnableColor(HsvColor::Gradient(top, c, false, percent)));
            hline(image, b, x2, H - (b + i), EnableColor(HsvColor::Gradient(bottom, c, false, percent)));
        }
        p.begin(&image);
    }

    if (ShowGrid && maximum != 0 && PercentGrid != 0) {
        const double gi = GridShadowIntensity > 0 ? GridShadowIntensity : 1.0;
        const QColor a = EnableColor(HsvColor::toColor(hc.h, hc.s / gi, hc.v * gi));
        const QColor bColour = EnableColor(HsvColor::toColor(hc.h, hc.s, hc.v / gi));
        for (int i = 1; i <= 99 && i <= f * 100; ++i) {
            if (i % PercentGrid != 0)
                continue;
            const int x = truncated((W - 2 * b) * (i / 100.0) + (b - 1));
            vline(p, x - 1, b + 2, H - b - 2, bColour);
            vline(p, x, b + 2, H - b - 2, a);
        }
    }

    if (ShowText != 0 && maximum != 0) {
        const QString text = displayText();
        QFont font = p.font();
        font.setPixelSize(10);
        p.setFont(font);
        const int tw = QFontMetrics(font).horizontalAdvance(text);
        if (ShowTextBox) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(EnableColor(ShowTextBackground));
            p.drawRoundedRect(QRectF((W - (tw + 14)) / 2, (H - 14) / 2, tw + 14, 14), 5, 5);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        if (!text.isEmpty()) {
            p.setPen(EnableColor(ShowTextColor));
            p.drawText(QPoint((W - tw) / 2, (H - 12) / 2 + 10), text);
        }
    }
    p.end();
    return image;
}

void ProgressBarKT::paintEvent(QPaintEvent*)
{
    const QImage image = picture(width(), height());
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}
