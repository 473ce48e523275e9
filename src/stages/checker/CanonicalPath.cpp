#include "stages/checker/CanonicalPath.h"

#include "platform/PathBytes.h"

#include <QByteArrayList>

FolderItem canonicalItem(const FolderItem& item)
{
    if (item.isNull())
        return {};
    // Climb to the nearest place that resolves, then put the missing names back below it.
    QByteArrayList missing;
    FolderItem place = item;
    while (!place.isNull()) {
        const QByteArray resolved = PathBytes::real(place.pathBytes());
        if (!resolved.isEmpty()) {
            QByteArray path = resolved;
            for (auto it = missing.crbegin(); it != missing.crend(); ++it)
                path = PathBytes::join(path, *it);
            return FolderItem::fromPathBytes(path);
        }
        missing.append(place.nameBytes());
        place = place.parent();
    }
    return item;
}
