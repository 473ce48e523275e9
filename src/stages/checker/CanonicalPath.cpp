#include "stages/checker/CanonicalPath.h"

#include <QByteArrayList>
#include <climits>
#include <cstdlib>

namespace {
QByteArray realPath(const QByteArray& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved) == nullptr)
        return {};
    return QByteArray(resolved);
}
} // namespace

FolderItem canonicalItem(const FolderItem& item)
{
    if (item.isNull())
        return {};
    // Climb to the nearest place that resolves, then put the missing names back below it.
    QByteArrayList missing;
    FolderItem place = item;
    while (!place.isNull()) {
        const QByteArray resolved = realPath(place.pathBytes());
        if (!resolved.isEmpty()) {
            QByteArray path = resolved;
            for (auto it = missing.crbegin(); it != missing.crend(); ++it) {
                if (!path.endsWith('/'))
                    path += '/';
                path += *it;
            }
            return FolderItem::fromPathBytes(path);
        }
        missing.append(place.nameBytes());
        place = place.parent();
    }
    return item;
}
