#include "stages/checker/LimitNumber.h"

#include <QRegularExpression>
#include <cmath>

namespace LimitNumber {

std::optional<double> parse(const QString& text)
{
    static const QRegularExpression decimal(
        QStringLiteral("\\A[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?\\z"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // toDouble refuses a number out of range; a tiny one underflows to 0, which is a number.
    if (!ok && !(std::isfinite(value) && value == 0.0))
        return std::nullopt;
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace LimitNumber
