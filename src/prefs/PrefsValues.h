#pragma once
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

// Texts and values of the preference store: the seven declared type names and the conversions
// between a stored value and the text the preferences file holds. No conversion throws or wraps.
namespace PrefsValues {
inline const QString kString = QStringLiteral("String");
inline const QString kBoolean = QStringLiteral("Boolean");
inline const QString kInteger = QStringLiteral("Integer");
inline const QString kSingle = QStringLiteral("Single");
inline const QString kDouble = QStringLiteral("Double");
inline const QString kColor = QStringLiteral("Color");
inline const QString kDate = QStringLiteral("Date");

// The one text equality of the store (type names, Boolean texts, "&h", element and attribute names).
bool same(const QString& a, const QString& b);

// Decimal numbers (sign, digits, decimal point, exponent) and "&h" followed by hexadecimal digits.
// No blanks: the loader trims before the check.
bool isNumeric(const QString& text);

// For numeric texts; empty when the text is not numeric or its value does not fit.
// A fraction is cut off towards zero.
std::optional<qint32> toInt32(const QString& text);
std::optional<float> toSingle(const QString& text);
std::optional<double> toDouble(const QString& text);

// "True"/"true" and "False"/"false"; anything else is empty.
std::optional<bool> toBoolean(const QString& text);

// "&h" and six hexadecimal digits as red, green, blue; some colour for any other text.
QColor toColor(const QString& text);
QString colorText(const QColor& color); // "&h" + RRGGBB, upper-case digits

// "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd", local time; empty for any other text (unsupported format).
std::optional<QDateTime> toDate(const QString& text);
QString dateText(const QDateTime& date); // "yyyy-MM-dd HH:mm:ss", local time

// The text of a stored value as the file holds it; a text stays unchanged, the empty value is "".
QString valueText(const QVariant& value);

// A stored value as its declared type (a value that has the type already is returned unchanged);
// the empty value when it cannot be read as that type or the type is none of the seven.
QVariant asType(const QVariant& value, const QString& typeName);
bool isKnownType(const QString& typeName);
} // namespace PrefsValues
