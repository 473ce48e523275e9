#include "platform/gui/Drops.h"

#include <QMimeData>
#include <QUrl>

#include <optional>

namespace Drops {
namespace {
const QString kUriList = QStringLiteral("text/uri-list");

// The path of one address line, or nothing when it is not a local file address.
std::optional<QByteArray> localPath(QByteArray line)
{
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#'))
        return {};
    if (!line.toLower().startsWith("file:"))
        return {};
    QByteArray rest = line.mid(5);
    if (rest.startsWith("//")) {
        rest = rest.mid(2);
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0)
            return {};
        const QByteArray host = rest.left(slash).toLower();
        if (!host.isEmpty() && host != "localhost")
            return {}; // a file on another machine
        rest = rest.mid(slash);
    }
    if (!rest.startsWith('/'))
        return {};
    const qsizetype end = rest.indexOf('#'); // a fragment is no part of a path
    if (end >= 0)
        rest.truncate(end);
    QByteArray path = QByteArray::fromPercentEncoding(rest);
    if (path.isEmpty() || path.contains('\0'))
        return {};
    return path;
}

QByteArray uriListOf(const QMimeData* data)
{
    if (!data)
        return {};
    if (data->hasFormat(kUriList))
        return data->data(kUriList);
    // Some sources give only urls(); keep their encoded form.
    QByteArray list;
    for (const QUrl& url : data->urls())
        list += url.toEncoded() + "\r\n";
    return list;
}
} // namespace

QList<QByteArray> localPaths(const QByteArray& uriList)
{
    QList<QByteArray> paths;
    for (const QByteArray& line : uriList.split('\n')) {
        if (auto path = localPath(line))
            paths << *path;
    }
    return paths;
}

QList<QByteArray> localPaths(const QMimeData* data)
{
    return localPaths(uriListOf(data));
}

bool holdsFileUrl(const QMimeData* data)
{
    return !localPaths(data).isEmpty();
}
} // namespace Drops
