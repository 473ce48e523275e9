/*
 * Converts between RGB and HSV, with every component in 0..1, and blends two colours in HSV.
 * toColor cleans its inputs first, so callers such as Gradient and the light's recolouring may
 * pass values that are out of range or not finite.
 */
#include "components/HsvColor.h"

#include <algorithm>
#include <cmath>

namespace {
double clamp01(double x)
{
    // Positive infinity gives 1 and negative infinity gives 0; NaN fails x > 0 and also gives 0.
    if (!std::isfinite(x))
        return x > 0 ? 1.0 : 0.0;
    return std::clamp(x, 0.0, 1.0);
}
} // namespace

namespace HsvColor {
Hsv fromColor(const QColor& colour)
{
    const double r = colour.red() / 255.0;
    const double g = colour.green() / 255.0;
    const double b = colour.blue() / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    Hsv hsv;
    hsv.v = max;
    // Black (max 0) gets saturation 0 rather than a division by zero.
    hsv.s = max > 0 ? delta / max : 0;
    // A grey (delta 0) keeps the default hue 0.
    if (delta > 0) {
        double h;
        if (max == r)
            h = (g - b) / delta;
        else if (max == g)
            h = 2.0 + (b - r) / delta;
        else
            h = 4.0 + (r - g) / delta;
        // The sector value, from -1 up to 5, becomes a fraction: pure blue gives 4/6, about 0.667;
        // r=1, g=0, b=0.5 gives -0.5/6, which wraps to about 0.917.
        h /= 6.0;
        if (h < 0)
            h += 1.0;
        hsv.h = h;
    }
    return hsv;
}

QColor toColor(double h, double s, double v)
{
    if (!std::isfinite(h))
        h = 0;
    s = std::isnan(s) ? 0.0 : clamp01(s);
    v = std::isnan(v) ? 0.0 : clamp01(v);
    // Wraps the hue into [0,1), so 1.25 and -0.75 both become 0.25.
    h = h - std::floor(h); // a hue of 1 is red again
    const double h6 = h * 6.0;
    // If h*6 rounds up to exactly 6, the % 6 folds it back to sector 0, and f is then 0.
    const int sector = static_cast<int>(std::floor(h6)) % 6;
    const double f = h6 - std::floor(h6);
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    double r = v, g = v, b = v;
    switch (sector) {
    case 0:
        r = v;
        g = t;
        b = p;
        break;
    case 1:
        r = q;
        g = v;
        b = p;
        break;
    case 2:
        r = p;
        g = v;
        b = t;
        break;
    case 3:
        r = p;
        g = q;
        b = v;
        break;
    case 4:
        r = t;
        g = p;
        b = v;
        break;
    default:
        r = v;
        g = p;
        b = q;
        break;
    }
    // Rounds to the nearest byte: 0.5 gives 127.5, which becomes 128.
    auto byte = [](double c) { return static_cast<int>(std::lround(c * 255.0)); };
    return QColor(byte(r), byte(g), byte(b));
}

QColor Gradient(const QColor& from, const QColor& to, bool longHue, double percent)
{
    const Hsv a = fromColor(from);
    const Hsv b = fromColor(to);
    // t is the weight of `from`: percent 0 gives t=1 (pure from), and percent 25 gives 0.75.
    const double t = 1.0 - percent / 100.0;
    // A grey takes the other colour's hue, so blending with a grey changes only saturation and
    // value.
    const double h1 = a.s == 0 ? b.h : a.h;
    const double h2 = b.s == 0 ? a.h : b.h;
    const bool farApart = std::abs(h1 - h2) >= 0.5;
    // Crossing 0 means shifting the first hue by one turn towards the second.
    const bool crossZero = longHue ? !farApart : farApart;
    double h;
    if (crossZero)
        h = (h1 < h2 ? h1 + 1 : h1 - 1) * t + h2 * (1 - t);
    else
        h = h1 * t + h2 * (1 - t);
    if (!std::isfinite(h))
        h = 0;
    // Brings a hue that was shifted by one turn back into 0..1 before toColor.
    while (h < 0)
        h += 1;
    while (h > 1)
        h -= 1;
    return toColor(h, a.s * t + b.s * (1 - t), a.v * t + b.v * (1 - t));
}
} // namespace HsvColor
