#include "stages/sort/DestinationNames.h"

#include <algorithm>

namespace DestinationNames {

QString poolFolderName(const QString& sourceFolderName, int pool, int folderCount)
{
    const QString total = QString::number(folderCount);
    return sourceFolderName + QStringLiteral("   ") +
           QStringLiteral("%1").arg(pool, total.size(), 10, QLatin1Char('0')) + QStringLiteral(" of ") + total;
}

QString leftoversFolderName(const QString& sourceFolderName)
{
    return sourceFolderName + QStringLiteral(" Leftovers");
}

MadeFolder madeFolder(const QByteArray& sourceFolderName, QByteArrayView name)
{
    // The suffixes are ASCII: a name made from the source's name as text has its bytes in front, whatever they are.
    if (!name.startsWith(sourceFolderName))
        return {};
    const QByteArrayView rest = name.sliced(sourceFolderName.size());
    if (rest == QByteArrayView(" Leftovers"))
        return {0, 0, true};
    // "   " N " of " M: M without leading zeros, N as wide as M.
    constexpr QByteArrayView kBlanks("   ");
    constexpr QByteArrayView kOf(" of ");
    if (!rest.startsWith(kBlanks))
        return {};
    const QByteArrayView numbers = rest.sliced(kBlanks.size());
    const qsizetype of = numbers.indexOf(kOf);
    if (of <= 0)
        return {};
    const QByteArrayView pool = numbers.first(of);
    const QByteArrayView count = numbers.sliced(of + kOf.size());
    const auto digitsOnly = [](QByteArrayView digits) {
        return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Nine digits at most: more folders than that no job makes, and the number stays an int.
    if (count.size() != pool.size() || count.size() > 9 || count.front() == '0' || !digitsOnly(count) ||
        !digitsOnly(pool))
        return {};
    const int p = pool.toInt();
    const int n = count.toInt();
    if (p < 1 || p > n)
        return {};
    return {p, n, true};
}

} // namespace DestinationNames
