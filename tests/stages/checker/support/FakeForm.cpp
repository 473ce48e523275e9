/*
 * Implements the fake option-box dictionary as a list of key/value pairs compared by QVariant
 * equality, and fills the fake form's controls for a split or an unsplit job. lookup, hasKey and
 * set act on the first matching entry, while remove drops every entry with that key. fillSplit and
 * fillUnsplit write controls by name into the checks, texts, rows and boxes tables that the form's
 * readers consult.
 */
#include "FakeForm.h"

void FakeDictionary::set(const QVariant& key, const QVariant& value)
{
    // Only the first entry with an equal key is overwritten, and a new entry is appended when none
    // matches, so set never adds a duplicate, while add can.
    for (auto& entry : entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    add(key, value);
}

QVariant FakeDictionary::lookup(const QVariant& key, const QVariant& defaultValue) const
{
    // The first match wins, so a key added twice reads as its earlier value.
    for (const auto& entry : entries) {
        if (entry.first == key)
            return entry.second;
    }
    return defaultValue;
}

bool FakeDictionary::hasKey(const QVariant& key) const
{
    for (const auto& entry : entries) {
        if (entry.first == key)
            return true;
    }
    return false;
}

void FakeDictionary::remove(const QVariant& key)
{
    // Every entry with an equal key goes in one pass, duplicates included.
    entries.removeIf([&](const QPair<QVariant, QVariant>& entry) { return entry.first == key; });
}

QVariantList FakeDictionary::keys() const
{
    QVariantList result;
    for (const auto& entry : entries)
        result.append(entry.first);
    return result;
}

void FakeForm::fillSplit(const FolderItem& source, const FolderItem& location)
{
    // box() creates the named dictionary on first use, as std::map::operator[] does.
    box(QStringLiteral("sSourceFolderBox")).set(QStringLiteral("sSourceFolder"), FormValues::fromFolderItem(source));
    box(QStringLiteral("sDestFolderBox")).set(QStringLiteral("sDestFolder"), FormValues::fromFolderItem(location));
    checks[QStringLiteral("sMaxSize")] = true;
    // The size limit is stored as edit-field text; with sMaxSize checked, "700" is the limit in
    // force.
    texts[QStringLiteral("sMaxSizeEdit")] = QStringLiteral("700");
    checks[QStringLiteral("sMaxItems")] = false;
    texts[QStringLiteral("sMaxItemsEdit")] = QStringLiteral("100");
    rows[QStringLiteral("sCopyBehaveMenu")] = 0;
    rows[QStringLiteral("sSortBehaveMenu")] = 0;
    checks[QStringLiteral("sLogFileSingleCopy")] = false;
    checks[QStringLiteral("sLogFileMultipleCopies")] = false;
    // The aliases menu uses row 1, while every other menu here uses row 0.
    rows[QStringLiteral("sSpecialAliasesBehaveMenu")] = 1;
    checks[QStringLiteral("sSpecialIncludeDSStore")] = false;
    checks[QStringLiteral("sSpecialIncludeIcon")] = false;
    checks[QStringLiteral("sSpecialIncludeOtherInvisible")] = false;
    checks[QStringLiteral("sPreview")] = false;
}

void FakeForm::fillUnsplit(const QList<FolderItem>& sources, const FolderItem& destination)
{
    FakeDictionary& sourceBox = box(QStringLiteral("uSourceFolderBox"));
    // Cleared so that a second call replaces the source list instead of adding to it.
    sourceBox.entries.clear();
    for (const FolderItem& folder : sources)
        sourceBox.addFolder(folder);
    box(QStringLiteral("uDestFolderBox")).set(QStringLiteral("uDestFolder"), FormValues::fromFolderItem(destination));
    rows[QStringLiteral("uCopyBehaveMenu")] = 0;
    rows[QStringLiteral("uDuplicateBehaveMenu")] = 0;
    // Both name settings share uNameBox; set() keeps them as two separate keys.
    box(QStringLiteral("uNameBox")).set(QStringLiteral("uNameBehave"), 1);
    box(QStringLiteral("uNameBox")).set(QStringLiteral("uNameTagFoldersBehave"), false);
    checks[QStringLiteral("uPreview")] = false;
}
