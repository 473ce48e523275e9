#include "stages/sort/DestinationNames.h"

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

} // namespace DestinationNames
