/*
 * Builds the size and remaining-time phrases from the named texts in kTexts, filling each %1
 * through NRVGlobals::FillWith. Sizes choose a power-of-two unit by thresholds before rounding;
 * remaining time extrapolates linearly from the fraction done and falls into fixed bands of
 * seconds, each with its own phrase.
 */
#include "job/Globals_Text.h"

#include "job/NRVGlobals_Text.h"
#include "platform/Text.h"
#include "platform/Ticks.h"

#include <cmath>
#include <limits>

namespace Globals {

namespace {
const NamedText kTexts[] = {
    {"k_KiloByteAbbreviation", "%1 KB"},
    {"k_MegaByteAbbreviation", "%1 MB"},
    {"k_GigaByteAbbreviation", "%1 GB"},
    {"kRemainingTimeLessThan10Seconds", "Less than 10 seconds remaining."},
    {"kRemainingTimeAbout10Seconds", "About 10 seconds remaining."},
    {"kRemainingTimeLessThanAMinute", "Less than a minute remaining."},
    {"kRemainingTimeAboutAMinute", "About a minute remaining."},
    {"kRemainingTimeAboutSeveralMinutes", "About %1 minutes remaining."},
    {"kRemainingTimeAboutAnHour", "About an hour remaining."},
    {"kRemainingTimeAboutSeveralHours", "About %1 hours remaining."},
};

QString Text(const char* name)
{
    return namedText(kTexts, "Globals.", name);
}

// One decimal, no grouping, "." whatever the locale.
QString oneDecimal(double value, double unit)
{
    // Rounds to tenths before formatting: 1572864 bytes over kMB give 1.5, shown as "1.5".
    return QString::number(std::round(value / unit * 10.0) / 10.0, 'f', 1);
}

// A number of seconds so large that a 32-bit count would overflow still means "hours".
qint32 toSeconds(double seconds)
{
    // Clamps first, since casting a double outside qint32's range is undefined.
    constexpr double high = std::numeric_limits<qint32>::max();
    constexpr double low = std::numeric_limits<qint32>::min();
    if (seconds >= high)
        return std::numeric_limits<qint32>::max();
    if (seconds <= low)
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(seconds);
}
} // namespace

QString HumanReadableByteFileSize(double bytes)
{
    constexpr double kKB = 1024.0, kMB = 1048576.0, kGB = 1073741824.0;
    // Zero reads "0 KB", while 1 to 1023 bytes read "1 KB", so a non-empty size never shows zero.
    if (bytes == 0)
        return NRVGlobals::FillWith(Text("k_KiloByteAbbreviation"), {QStringLiteral("0")});
    if (bytes < kKB)
        return NRVGlobals::FillWith(Text("k_KiloByteAbbreviation"), {QStringLiteral("1")});
    // Halves round away from zero: 1536 bytes give "2 KB".
    if (bytes < kMB)
        return NRVGlobals::FillWith(Text("k_KiloByteAbbreviation"), {QString::number(std::round(bytes / kKB), 'f', 0)});
    if (bytes < kGB)
        return NRVGlobals::FillWith(Text("k_MegaByteAbbreviation"), {oneDecimal(bytes, kMB)});
    return NRVGlobals::FillWith(Text("k_GigaByteAbbreviation"), {oneDecimal(bytes, kGB)});
}

QString RemainingTime(double startTicks, double done, double total)
{
    const double elapsed = static_cast<double>(Ticks::now()) - startTicks;
    // Written so that NaN also gives no phrase.
    if (!(elapsed > 180.0) || !(total > 0.0))
        return QString();
    const double fraction = done / total;
    if (!(fraction > 0.0))
        return QString();
    // Projected total minus elapsed gives the ticks left, over 60 as seconds (the 180-tick wait is
    // three seconds). Example: 600 ticks at a quarter done give 2400 − 600 = 1800 ticks, 30
    // seconds, less than a minute.
    const qint32 seconds = toSeconds(std::round((elapsed / fraction - elapsed) / 60.0));
    if (seconds <= 7)
        return Text("kRemainingTimeLessThan10Seconds");
    if (seconds <= 15)
        return Text("kRemainingTimeAbout10Seconds");
    if (seconds <= 45)
        return Text("kRemainingTimeLessThanAMinute");
    if (seconds <= 90)
        return Text("kRemainingTimeAboutAMinute");
    if (seconds <= 3570)
        return NRVGlobals::FillWith(Text("kRemainingTimeAboutSeveralMinutes"),
                                    {QString::number(qRound64(std::round(seconds / 60.0)))});
    if (seconds <= 5400)
        return Text("kRemainingTimeAboutAnHour");
    // Past 5400 seconds, whole hours: 9000 seconds give 2.5, rounded to 3 hours.
    return NRVGlobals::FillWith(Text("kRemainingTimeAboutSeveralHours"),
                                {QString::number(qRound64(std::round(seconds / 3600.0)))});
}

} // namespace Globals
