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
// A name (or a path, or a field of the job's records) as every text shows it: backslash \\, TAB \t, LF \n, CR \r,
// every other character that a window or a reader of lines would act on rather than show (C0 and C1 controls, DEL,
// the line and paragraph separators, the bidirectional embeddings, overrides and isolates) as its UTF-8 bytes (U+202E
// as \xE2\x80\xAE), and a byte that is not UTF-8 (the stand-ins above) as \xNN; a lone surrogate that stands for no
// byte as U+FFFD. So no name can add a line to a text or turn it around, and unescaped it gives back the name's bytes.
// Anything else, printable ASCII or not, stays as it is.
QString shown(const QString& text);
// The same for a name's bytes.
QString shownBytes(QByteArrayView bytes);
// The names a path walks through, one folder at a time (no empty name, no "."), as a walk by descriptor takes them.
QList<QByteArray> inPath(const QByteArray& path);
} // namespace Names
