/*
 * Absolute paths kept as raw bytes: normal() makes one form (no repeated slashes, no trailing
 * slash but on "/"), text conversion goes through Names so bytes that are not UTF-8 survive, and
 * the rest split, join and compare such paths as strings without touching the disk, but for
 * real(), which resolves through realpath.
 */
#include "platform/PathBytes.h"

#include "platform/Names.h"

#include <cstdlib>
#include <cstring>

namespace PathBytes {

QByteArray normal(const QByteArray& raw)
{
    // A relative path or one holding NUL gives an empty result; "." and ".." names are left as
    // they stand.
    if (!raw.startsWith('/') || raw.contains('\0'))
        return {};
    // Most paths are normal already: they are shared as they stand, not copied.
    if ((raw.size() == 1 || !raw.endsWith('/')) && !raw.contains("//"))
        return raw;
    QByteArray out;
    out.reserve(raw.size());
    for (char c : raw) {
        // Collapses each run of slashes: "/a//b/" becomes "/a/b/", then the chop below gives
        // "/a/b".
        if (c == '/' && out.endsWith('/'))
            continue;
        out.append(c);
    }
    if (out.size() > 1 && out.endsWith('/'))
        out.chop(1);
    return out;
}

QByteArray fromText(const QString& text)
{
    return normal(Names::toBytes(text));
}

QString text(const QByteArray& path)
{
    return Names::fromBytes(path);
}

QByteArray join(const QByteArray& parent, QByteArrayView name)
{
    // Made at its exact size: a walk keeps one such path per item.
    const bool root = parent == "/";
    // Under "/" no slash is added: join("/", "x") is "/x", size 1 + 0 + 1.
    QByteArray path(parent.size() + (root ? 0 : 1) + name.size(), Qt::Uninitialized);
    char* out = path.data();
    std::memcpy(out, parent.constData(), size_t(parent.size()));
    out += parent.size();
    if (!root)
        *out++ = '/';
    std::memcpy(out, name.data(), size_t(name.size()));
    return path;
}

QByteArray parent(const QByteArray& path)
{
    if (path.isEmpty() || path == "/")
        return {};
    const qsizetype slash = path.lastIndexOf('/');
    // A slash at 0 ("/a") or none at all gives "/".
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray name(const QByteArray& path)
{
    if (path.isEmpty() || path == "/")
        return path;
    return path.mid(path.lastIndexOf('/') + 1);
}

bool isPlainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

bool liesWithin(const QByteArray& path, const QByteArray& root)
{
    if (path.isEmpty() || root.isEmpty())
        return false;
    if (path == root)
        return true;
    // The added slash keeps "/ab" from lying within "/a".
    return path.startsWith(root.endsWith('/') ? root : root + '/');
}

QByteArray real(const QByteArray& path)
{
    if (path.isEmpty())
        return {};
    char* resolved = ::realpath(path.constData(), nullptr);
    // Any failure of realpath, such as an entry that is not there, gives an empty result.
    if (!resolved)
        return {};
    QByteArray out(resolved);
    ::free(resolved);
    return out;
}

} // namespace PathBytes
