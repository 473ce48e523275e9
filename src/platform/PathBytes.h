#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// An absolute POSIX path as raw bytes, the form every system call takes. The normal form has one "/" between
// names and no trailing "/" except the root "/"; the empty path is the null path ("not given").
// Text is made with the lossless name mapping, so no path is lost on the way to text and back.
namespace PathBytes {
// The normal form of raw; null for a relative path or one holding a NUL byte.
QByteArray normal(const QByteArray& raw);
QByteArray fromText(const QString& text);
QString text(const QByteArray& path); // never with a trailing "/" (except the root)

// parent + "/" + name for a normal parent; the name is taken as it stands.
QByteArray join(const QByteArray& parent, QByteArrayView name);
QByteArray parent(const QByteArray& path); // null for the root and the null path
QByteArray name(const QByteArray& path);   // the last name; "/" for the root
// A single name that can be joined: not "", "." or "..", and without "/" or NUL.
bool isPlainName(const QByteArray& name);

// True when path is root or lies below it, name by name ("/a/bc" does not lie within "/a/b"). Both must be given.
bool liesWithin(const QByteArray& path, const QByteArray& root);

// The path with every link on the way resolved (realpath); null when some part of it cannot be reached.
// Only for comparing places: a path kept for later use is never resolved, so it is never resolved twice.
QByteArray real(const QByteArray& path);
} // namespace PathBytes
