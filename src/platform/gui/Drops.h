#pragma once
#include <QByteArray>
#include <QList>

class QMimeData;

// Folders dragged onto the program, read from the drag's "text/uri-list" without looking at the disk.
namespace Drops {
// True when the drag names at least one local file address (file:///... or file://localhost/...).
bool holdsFileUrl(const QMimeData* data);
// The local paths the drag names, in its order, each percent-decoded to the bytes of the name (a name that
// is not UTF-8 arrives byte for byte). Remote addresses and other schemes are left out.
QList<QByteArray> localPaths(const QMimeData* data);
QList<QByteArray> localPaths(const QByteArray& uriList);
} // namespace Drops
