#pragma once
#include <QColor>

// Colour arithmetic of the drawn controls in the standard HSV model, every component from 0 to 1
// (hue as a fraction of the colour circle: 0 red, 1/3 green, 2/3 blue).
namespace HsvColor {
struct Hsv {
    double h = 0; // a grey has hue 0
    double s = 0;
    double v = 0;
};

Hsv fromColor(const QColor& colour);
// Out-of-range saturation and value are clamped to 0..1, the hue is taken round the circle;
// a component that is not a number counts as 0.
QColor toColor(double h, double s, double v);

// The colour percent percent of the way from `from` to `to` (0 gives from, 100 gives to): the hue takes the
// short way round the circle (the long way when longHue), a grey takes the other colour's hue, saturation and
// value mix linearly. The drawn progress bar and the fading text both blend with it.
QColor Gradient(const QColor& from, const QColor& to, bool longHue, double percent);
} // namespace HsvColor
