#pragma once
#include <QString>
#include <optional>

// The number in a limit field: blanks around it, an optional sign, digits with an optional fraction
// (".5", "5." and "0.5"), an optional exponent ("1e3"). Anything else is not a number: "nan", "inf", hex,
// "1,5", empty text, and a number too large for a double (an infinite or NaN limit would never let
// the packing end). Zero and negative numbers are numbers; the checker refuses them itself.
namespace LimitNumber {
std::optional<double> parse(const QString& text);
}
