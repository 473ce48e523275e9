/*
 * Gives the text icon keys that tree nodes store: fixed keys for folders, links and packages, or a
 * file name's MIME type.
 */
#include "tree/NodeIcon.h"

#include <QMimeDatabase>

namespace NodeIcon {
QString folderKey()
{
    return QString::fromLatin1(kFolder);
}

QString linkKey()
{
    return QString::fromLatin1(kLink);
}

QString packageKey()
{
    return QString::fromLatin1(kPackage);
}

QString keyForFileName(const QString& fileName)
{
    // Built once on the first call and shared by every later lookup.
    static const QMimeDatabase db; // thread-safe for lookups
    return db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
}
} // namespace NodeIcon
