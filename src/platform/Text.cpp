/*
 * Looks up localisable texts in one process-wide translation table behind a read-write lock. text
 * and namedText read it under shared locks, while TextTable replaces or empties it under an
 * exclusive lock. A missing table or missing key gives back the caller's default.
 */
#include "platform/Text.h"

#include <QReadWriteLock>

namespace {
QReadWriteLock g_lock;
QHash<QString, QString>& table()
{
    static QHash<QString, QString> t;
    return t;
}
} // namespace

QString text(const QString& key, const QString& defaultText)
{
    QReadLocker locker(&g_lock);
    const auto& t = table();
    // An empty table, as before any set or after clear, answers every key with its default.
    if (t.isEmpty())
        return defaultText;
    auto it = t.constFind(key);
    return it == t.constEnd() ? defaultText : it.value();
}

QString namedText(std::span<const NamedText> table, const char* prefix, const char* name)
{
    for (const NamedText& entry : table) {
        if (qstrcmp(entry.name, name) == 0)
            return text(QLatin1String(prefix) + QLatin1String(name), QString::fromUtf8(entry.defaultText));
    }
    // A name the table lacks comes back untranslated, as the bare name.
    return QString::fromUtf8(name);
}

QString namedTextDefault(std::span<const NamedText> table, const char* name)
{
    for (const NamedText& entry : table) {
        if (qstrcmp(entry.name, name) == 0)
            return QString::fromUtf8(entry.defaultText);
    }
    return {};
}

namespace TextTable {
void set(const QHash<QString, QString>& newTable)
{
    QWriteLocker locker(&g_lock);
    table() = newTable;
}
void clear()
{
    QWriteLocker locker(&g_lock);
    table().clear();
}
} // namespace TextTable

int compareText(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseSensitive);
}
