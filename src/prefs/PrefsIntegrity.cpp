/*
 * Reduces the loaded store to the entries it can use. CheckIntegrity walks every declared type,
 * has checked read that key's value text as that type, and keeps the pair only when this succeeds.
 * Keys with an unknown type or an unreadable value leave both dictionaries, and values with no
 * declared type are dropped. Kept values become typed QVariants.
 */
#include "prefs/NRVPrefsManager.h"
#include "prefs/PrefsValues.h"

namespace NRVPrefsManager {
namespace {
using namespace PrefsValues;

std::optional<QVariant> checked(const QString& typeText, const QString& valueText)
{
    const auto wrap = [](const auto& v) -> std::optional<QVariant> {
        if (!v)
            return std::nullopt;
        return QVariant::fromValue(*v);
    };
    if (same(typeText, kBoolean))
        return wrap(toBoolean(valueText));
    if (same(typeText, kString))
        return QVariant(valueText);
    if (same(typeText, kInteger))
        return wrap(toInt32(valueText));
    if (same(typeText, kSingle))
        return wrap(toSingle(valueText));
    if (same(typeText, kDouble))
        return wrap(toDouble(valueText));
    // toColor turns any text into some colour, so a colour counts only in its exact written form:
    // eight characters, "&h", numeric, and equal to what colorText writes back for the colour
    // read.
    if (same(typeText, kColor)) {
        const QColor color = toColor(valueText);
        const bool lengthOk = valueText.size() == 8;
        const bool prefixOk = same(valueText.left(2), QStringLiteral("&h"));
        const bool numericOk = isNumeric(valueText);
        const bool canonicalOk = same(valueText, colorText(color));
        if (lengthOk && prefixOk && numericOk && canonicalOk)
            return QVariant(color);
        return std::nullopt;
    }
    if (same(typeText, kDate))
        return wrap(toDate(valueText));
    return std::nullopt; // a type the store does not know
}
} // namespace

void CheckIntegrity(PrefsDictionary& types, PrefsDictionary& values)
{
    // Built afresh and swapped in at the end, because erasing from types while walking it by index
    // would shift the keys still ahead.
    PrefsDictionary acceptedTypes;
    PrefsDictionary acceptedValues;
    for (int i = 0; i < types.count(); ++i) {
        const QString key = types.keyAt(i);
        const QString typeText = types.value(key).toString();
        const QString valueText = values.value(key).toString();
        if (const auto value = checked(typeText, valueText)) {
            acceptedTypes.insert(key, typeText);
            acceptedValues.insert(key, *value);
        }
    }
    types = acceptedTypes;
    values = acceptedValues;
}
} // namespace NRVPrefsManager
