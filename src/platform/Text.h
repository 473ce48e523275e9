#pragma once
#include <QHash>
#include <QString>

#include <span>

// Named, localisable texts: "Class.kName" with the program's default beside it.
// A translation table may supply another text; without one the default is used.
QString text(const QString& key, const QString& defaultText);

// One row of a class's table of named texts: the name and the program's default.
struct NamedText {
    const char* name;
    const char* defaultText;
};

// The text named prefix + name ("Mr_CopyClass." "kMovingFailed") with its default from the table.
// A name the table does not hold comes back as it is.
QString namedText(std::span<const NamedText> table, const char* prefix, const char* name);
// The program's default of the named row; empty when the table does not hold it.
QString namedTextDefault(std::span<const NamedText> table, const char* name);

namespace TextTable {
// Replaces the translation table (tests, or a loaded localisation).
void set(const QHash<QString, QString>& table);
void clear();
} // namespace TextTable

// The one text comparison of the program (paths, names, tags, natural order): case-sensitive.
int compareText(const QString& a, const QString& b);
inline bool textEquals(const QString& a, const QString& b)
{
    return compareText(a, b) == 0;
}
