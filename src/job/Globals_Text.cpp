#include "job/Globals_Text.h"

#include "job/NRVGlobals_Text.h"
#include "platform/Text.h"
#include "platform/Ticks.h"

#include <cmath>
#include <limits>

namespace Globals {

namespace {
QString k_KiloByteAbbreviation()
{
    return text(QStringLiteral("Globals.k_KiloByteAbbreviation"), QStringLiteral("%1 KB"));
}
QString k_MegaByteAbbreviation()
{
    return text(QStringLiteral("Globals.k_MegaByteAbbreviation"), QStringLiteral("%1 MB"));
}
QString k_GigaByteAbbreviation()
{
    return text(QStringLiteral("Globals.k_GigaByteAbbreviation"), QStringLiteral("%1 GB"));
}
QString kRemainingTimeLessThan10Seconds()
{
    return text(QStringLiteral("Globals.kRemainingTimeLessThan10Seconds"),
                QStringLiteral("Less than 10 seconds remaining."));
}
QString kRemainingTimeAbout10Seconds()
{
    return text(QStringLiteral("Globals.kRemainingTimeAbout10Seconds"), QStringLiteral("About 10 seconds remaining."));
}
QString kRemainingTimeLessThanAMinute()
{
    return text(QStringLiteral("Globals.kRemainingTimeLessThanAMinute"),
                QStringLiteral("Less than a minute remaining."));
}
QString kRemainingTimeAboutAMinute()
{
    return text(QStringLiteral("Globals.kRemainingTimeAboutAMinute"), QStringLiteral("About a minute remaining."));
}
QString kRemainingTimeAboutSeveralMinutes()
{
    return text(QStringLiteral("Globals.kRemainingTimeAboutSeveralMinutes"),
                QStringLiteral("About %1 minutes remaining."));
}
QString kRemainingTimeAboutAnHour()
{
    return text(QStringLiteral("Globals.kRemainingTimeAboutAnHour"), QStringLiteral("About an hour remaining."));
}
QString kRemainingTimeAboutSeveralHours()
{
    return text(QStringLiteral("Globals.kRemainingTimeAboutSeveralHours"), QStringLiteral("About %1 hours remaining."));
}

// One decimal, no grouping, "." whatever the locale.
QString oneDecimal(double value, double unit)
{
    return QString::number(std::round(value / unit * 10.0) / 10.0, 'f', 1);
}

// A number of seconds so large that a 32-bit count would overflow still means "hours".
qint32 toSeconds(double seconds)
{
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
    if (bytes == 0)
        return NRVGlobals::FillWith(k_KiloByteAbbreviation(), {QStringLiteral("0")});
    if (bytes < kKB)
        return NRVGlobals::FillWith(k_KiloByteAbbreviation(), {QStringLiteral("1")});
    if (bytes < kMB)
        return NRVGlobals::FillWith(k_KiloByteAbbreviation(), {QString::number(std::round(bytes / kKB), 'f', 0)});
    if (bytes < kGB)
        return NRVGlobals::FillWith(k_MegaByteAbbreviation(), {oneDecimal(bytes, kMB)});
    return NRVGlobals::FillWith(k_GigaByteAbbreviation(), {oneDecimal(bytes, kGB)});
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
    const qint32 seconds = toSeconds(std::round((elapsed / fraction - elapsed) / 60.0));
    if (seconds <= 7)
        return kRemainingTimeLessThan10Seconds();
    if (seconds <= 15)
        return kRemainingTimeAbout10Seconds();
    if (seconds <= 45)
        return kRemainingTimeLessThanAMinute();
    if (seconds <= 90)
        return kRemainingTimeAboutAMinute();
    if (seconds <= 3570)
        return NRVGlobals::FillWith(kRemainingTimeAboutSeveralMinutes(),
                                    {QString::number(qRound64(std::round(seconds / 60.0)))});
    if (seconds <= 5400)
        return kRemainingTimeAboutAnHour();
    return NRVGlobals::FillWith(kRemainingTimeAboutSeveralHours(),
                                {QString::number(qRound64(std::round(seconds / 3600.0)))});
}

} // namespace Globals
