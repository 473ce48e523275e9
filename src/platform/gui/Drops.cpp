#include "platform/gui/Drops.h"

#include <QMimeData>
#include <QUrl>

#include <optional>

namespace Drops {
namespace {
bool isAsciiHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

const QString kUriList = QStringLiteral("text/uri-list");

// RFC 3986: a "%" only ever begins two hexadecimal digits. Any other "%" would decode to some other byte ("%\x02f"
// to "/"), so an address that holds one names nothing.
bool escapesValid(const QByteArray& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != '%')
            continue;
        if (i + 2 >= text.size() || !isAsciiHexDigit(text.at(i + 1)) || !isAsciiHexDigit(text.at(i + 2)))
            return false;
        i += 2;
    }
    return true;
}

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
    if (!escapesValid(rest))
        return {};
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
