#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

// Names are bytes on Linux and need not be UTF-8. In text, a byte that is not part of valid UTF-8 becomes the
// lone surrogate U+DC00 + byte (U+DC80..U+DCFF) and turns back into the same byte, so no name is ever lost.
namespace Names {
QString fromBytes(QByteArrayView bytes);
QByteArray toBytes(QStringView text);
// True when the bytes are valid UTF-8 as they stand (no surrogate stand-ins needed).
bool isValidUtf8(QByteArrayView bytes);
// The names a path walks through, one folder at a time (no empty name, no "."), as a walk by descriptor takes them.
QList<QByteArray> inPath(const QByteArray& path);
} // namespace Names
