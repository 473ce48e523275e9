#include "prefs/PrefsValues.h"

#include "platform/Text.h"

#include <QRegularExpression>
#include <cfloat>
#include <cmath>
#include <limits>

namespace PrefsValues {
namespace {
const QString kHexPrefix = QStringLiteral("&h");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

bool isHexLiteral(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("\\A[0-9A-Fa-f]+\\z"));
    return text.size() > 2 && same(text.left(2), kHexPrefix) && digits.match(QStringView(text).mid(2)).hasMatch();
}

bool isDecimal(const QString& text)
{
    // Accepts forms such as "5", "+5.", ".5" and "1e-3". Rejects ".", "e5" and any blank.
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?\\z"));
    return decimal.match(text).hasMatch();
}

// The value of a numeric text as a double; hexadecimal literals are read as unsigned numbers.
std::optional<double> numericValue(const QString& text)
{
    if (isHexLiteral(text)) {
        bool ok = false;
        const qulonglong v = QStringView(text).mid(2).toULongLong(&ok, 16);
        if (!ok)
            return std::nullopt; // more than 64 bits
        return double(v);
    }
    if (!isDecimal(text))
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    // A text too large for a double, such as "1e400", is refused either by the ok flag or by the
    // finiteness test.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}
} // namespace

bool same(const QString& a, const QString& b)
{
    return textEquals(a, b);
}

bool isNumeric(const QString& text)
{
    return isHexLiteral(text) || isDecimal(text);
}

std::optional<qint32> toInt32(const QString& text)
{
    if (isHexLiteral(text)) {
        bool ok = false;
        const qulonglong v = QStringView(text).mid(2).toULongLong(&ok, 16);
        // Hex is read as unsigned, so "&hFFFFFFFF" (4294967295) is above the qint32 maximum and is
        // refused rather than read as -1.
        if (!ok || v > qulonglong(std::numeric_limits<qint32>::max()))
            return std::nullopt;
        return qint32(v);
    }
    if (!isDecimal(text))
        return std::nullopt;
    bool ok = false;
    const qlonglong whole = text.toLongLong(&ok, 10);
    // Whole-number texts end here. "3000000000" parses as a qlonglong but fails the range test.
    if (ok) {
        if (whole < std::numeric_limits<qint32>::min() || whole > std::numeric_limits<qint32>::max())
            return std::nullopt;
        return qint32(whole);
    }
    // A fraction or an exponent: cut towards zero, and only when the result fits.
    const auto v = numericValue(text);
    if (!v)
        return std::nullopt;
    // For example, "12.7" gives 12, "-3.9" gives -3 and "1e3" gives 1000.
    const double t = std::trunc(*v);
    if (t < double(std::numeric_limits<qint32>::min()) || t > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(t);
}

std::optional<float> toSingle(const QString& text)
{
    const auto v = numericValue(text);
    // Values beyond the float range, such as "1e39", are refused instead of becoming infinity.
    if (!v || std::fabs(*v) > double(FLT_MAX))
        return std::nullopt;
    return float(*v);
}

std::optional<double> toDouble(const QString& text)
{
    return numericValue(text);
}

std::optional<bool> toBoolean(const QString& text)
{
    if (same(text, QStringLiteral("True")) || same(text, QStringLiteral("true")))
        return true;
    if (same(text, QStringLiteral("False")) || same(text, QStringLiteral("false")))
        return false;
    return std::nullopt;
}

QColor toColor(const QString& text)
{
    quint32 rgb = 0;
    // Reads up to six digits after "&h". When they don't parse, rgb stays 0 and the colour is
    // black. "&hFF8000" gives red 255, green 128, blue 0, while "&h12" is 0x12, only blue.
    if (text.size() > 2 && same(text.left(2), kHexPrefix)) {
        bool ok = false;
        const quint32 v = QStringView(text).mid(2, 6).toUInt(&ok, 16);
        if (ok)
            rgb = v;
    }
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QString colorText(const QColor& color)
{
    const auto two = [](int component) {
        // Each component becomes two zero-padded upper-case hex digits, so 5 is written "05".
        return QStringLiteral("%1").arg(component, 2, 16, QLatin1Char('0')).toUpper();
    };
    return kHexPrefix + two(color.red()) + two(color.green()) + two(color.blue());
}

std::optional<QDateTime> toDate(const QString& text)
{
    QDateTime date = QDateTime::fromString(text, kDateFormat);
    if (!date.isValid())
        date = QDateTime::fromString(text, kDayFormat);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString dateText(const QDateTime& date)
{
    // Converted to local time first, so the text matches the local-time reading that toDate gives
    // it back.
    return date.toLocalTime().toString(kDateFormat);
}

QString valueText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int:
        return QString::number(value.toInt());
    case QMetaType::Float:
        // Nine significant digits are enough for a float, and seventeen for a double, to read back
        // to the same value.
        return QString::number(double(value.toFloat()), 'g', 9);
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QColor:
        return colorText(value.value<QColor>());
    case QMetaType::QDateTime:
        return dateText(value.toDateTime());
    default:
        return value.toString();
    }
}

bool isKnownType(const QString& typeName)
{
    for (const QString* name : {&kString, &kBoolean, &kInteger, &kSingle, &kDouble, &kColor, &kDate})
        if (same(typeName, *name))
            return true;
    return false;
}

QVariant asType(const QVariant& value, const QString& typeName)
{
    const bool isText = value.typeId() == QMetaType::QString;
    // Non-text values go through their file text. An Int 5 asked for as Double becomes "5" and
    // then 5.0, and a Boolean true asked for as String becomes "True".
    const QString text = isText ? value.toString() : valueText(value);
    const auto wrap = [](const auto& optional) { return optional ? QVariant::fromValue(*optional) : QVariant(); };
    if (same(typeName, kString))
        return isText ? value : QVariant(text);
    if (same(typeName, kBoolean))
        return value.typeId() == QMetaType::Bool ? value : wrap(toBoolean(text));
    if (same(typeName, kInteger))
        return value.typeId() == QMetaType::Int ? value : wrap(toInt32(text));
    if (same(typeName, kSingle))
        return value.typeId() == QMetaType::Float ? value : wrap(toSingle(text));
    if (same(typeName, kDouble))
        return value.typeId() == QMetaType::Double ? value : wrap(toDouble(text));
    // toColor never fails, so a Color request always yields a colour, black for unreadable text.
    if (same(typeName, kColor))
        return value.typeId() == QMetaType::QColor ? value : QVariant(toColor(text));
    if (same(typeName, kDate))
        return value.typeId() == QMetaType::QDateTime ? value : wrap(toDate(text));
    return {};
}
} // namespace PrefsValues
