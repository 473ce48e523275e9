/*
 * Declares every preference with its kind and default in one table and fills a type and a value
 * dictionary from it. Defaults walks the table in order; for a key already present the value is
 * replaced in place, since PrefsDictionary keeps a key's first position. CreateResources draws the
 * identifier stored under the Resources row.
 */
#include "prefs/AppPrefsManager.h"

#include "prefs/PrefsValues.h"

#include <QRandomGenerator>

namespace AppPrefsManager {
namespace {
enum class Kind { Boolean, Integer, String, Date, Resources };

// One schema entry: its key, its kind, and the default that the Boolean and Integer kinds use; the
// other kinds ignore number.
struct Row {
    const char* key;
    Kind kind;
    int number; // Boolean (0/1) or Integer default
};

// clang-format off
constexpr Row kSchema[] = {
    {"CheckForUpdateOnStartup", Kind::Boolean, 0},
    {"LastUpdateCheck", Kind::Date, 0},
    {"VersionIAskedToEnableAutomaticUpdateCheck", Kind::String, 0},
    {"RememberLastOptionSettings", Kind::Boolean, 1},
    {"ShowSplashMenuOnStartUp", Kind::Boolean, 1},
    {"ShowErrorsImmediately", Kind::Boolean, 1},
    {"sCopyBehave_Last", Kind::Integer, 1},
    {"sCopyBehave_Default", Kind::Integer, 1},
    {"sSortBehave_Last", Kind::Integer, 1},
    {"sSortBehave_Default", Kind::Integer, 1},
    {"sMaxSize_Last", Kind::Integer, 700},
    {"sMaxSize_Default", Kind::Integer, 700},
    {"sMaxItems_Last", Kind::Integer, 1000},
    {"sMaxItems_Default", Kind::Integer, 1000},
    {"sMaxSize_Enabled_Last", Kind::Boolean, 1},
    {"sMaxSize_Enabled_Default", Kind::Boolean, 1},
    {"sMaxItems_Enabled_Last", Kind::Boolean, 0},
    {"sMaxItems_Enabled_Default", Kind::Boolean, 0},
    {"ssSpecialIncludeDSStore_Last", Kind::Boolean, 0},
    {"ssSpecialIncludeDSStore_Default", Kind::Boolean, 0},
    {"ssSpecialIncludeIcon_Last", Kind::Boolean, 0},
    {"ssSpecialIncludeIcon_Default", Kind::Boolean, 0},
    {"ssSpecialIncludeAllOthers_Last", Kind::Boolean, 0},
    {"ssSpecialIncludeAllOthers_Default", Kind::Boolean, 0},
    {"sSpecialAliasesBehave_Last", Kind::Integer, 0},
    {"sSpecialAliasesBehave_Default", Kind::Integer, 0},
    {"sLogFileSingleCopy_Last", Kind::Boolean, 1},
    {"sLogFileSingleCopy_Default", Kind::Boolean, 1},
    {"sLogFileMultipleCopies_Last", Kind::Boolean, 0},
    {"sLogFileMultipleCopies_Default", Kind::Boolean, 0},
    {"sPreview_Last", Kind::Boolean, 0},
    {"sPreview_Default", Kind::Boolean, 0},
    {"AppResources", Kind::Resources, 0},
    {"uCopyBehave_Last", Kind::Integer, 1},
    {"uCopyBehave_Default", Kind::Integer, 1},
    {"uDuplicateBehave_Last", Kind::Integer, 1},
    {"uDuplicateBehave_Default", Kind::Integer, 1},
    {"uNameBehave_Last", Kind::Integer, 1},
    {"uNameBehave_Default", Kind::Integer, 1},
    {"uNameTagFoldersBehave_Last", Kind::Boolean, 1},
    {"uNameTagFoldersBehave_Default", Kind::Boolean, 1},
    {"uPreview_Last", Kind::Boolean, 0},
    {"uPreview_Default", Kind::Boolean, 0},
    {"DuplicateDialogMaximumFileSizeForAutomaticHashing", Kind::Integer, 1024},
};
// clang-format on
} // namespace

void Defaults(PrefsDictionary& types, PrefsDictionary& values)
{
    for (const Row& row : kSchema) {
        const QString key = QString::fromLatin1(row.key);
        switch (row.kind) {
        case Kind::Boolean:
            types.insert(key, PrefsValues::kBoolean);
            // Any nonzero number would read as true; the table uses only 0 and 1.
            values.insert(key, bool(row.number));
            break;
        case Kind::Integer:
            types.insert(key, PrefsValues::kInteger);
            // Stored as qint32, matching the SetPref overload that writes this kind.
            values.insert(key, qint32(row.number));
            break;
        case Kind::String:
            types.insert(key, PrefsValues::kString);
            // An empty text is the default of every String row.
            values.insert(key, QString());
            break;
        case Kind::Date:
            // Held as text until the update check stores a real date.
            types.insert(key, PrefsValues::kDate);
            values.insert(key, QStringLiteral("1977-10-31 11:15:00"));
            break;
        case Kind::Resources:
            // Declared as plain text; each call to Defaults draws a new identifier, so a value
            // kept from the preferences file is what keeps it the same between runs, as LoadPrefs
            // lays the file's entries over these defaults.
            types.insert(key, PrefsValues::kString);
            values.insert(key, CreateResources());
            break;
        }
    }
}

QString CreateResources()
{
    // The system generator, never a seeded one: every installation must get its own identifier.
    QString id;
    for (int i = 0; i < 8; ++i) {
        // generateDouble lies in [0, 1), so the product stays below 15 and int() truncates it to 0
        // to 14: 0.7 gives 10.5, then 10, written as A. Each digit is therefore one of 0 to E.
        const double product = QRandomGenerator::global()->generateDouble() * 15.0;
        id += QString::number(int(product), 16).toUpper();
    }
    return id;
}
} // namespace AppPrefsManager
