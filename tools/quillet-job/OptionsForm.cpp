/*
 * Fills the options form that the checker reads, from the parsed command-line options: folder
 * arguments become folder items, flags become check boxes and choices become menu rows. The
 * options of both the split and the unsplit form are always set; the folder boxes are filled only
 * for the form the job type selects. OptionsDictionary is a list of key/value pairs searched in
 * order. folderFromArgument makes a relative argument absolute against the working directory, then
 * resolves "." and ".." by text alone.
 */
#include "OptionsForm.h"

#include <unistd.h>

// A linear scan where the first matching key wins, so a value added later under the same key is
// never returned.
QVariant OptionsDictionary::lookup(const QVariant& key, const QVariant& defaultValue) const
{
    for (const auto& entry : m_entries)
        if (entry.first == key)
            return entry.second;
    return defaultValue;
}

bool OptionsDictionary::hasKey(const QVariant& key) const
{
    for (const auto& entry : m_entries)
        if (entry.first == key)
            return true;
    return false;
}

void OptionsDictionary::remove(const QVariant& key)
{
    // Drops every entry with that key, not only the first one that lookup would find.
    m_entries.removeIf([&](const QPair<QVariant, QVariant>& entry) { return entry.first == key; });
}

QVariantList OptionsDictionary::keys() const
{
    QVariantList keys;
    for (const auto& entry : m_entries)
        keys.append(entry.first);
    return keys;
}

FolderItem OptionsForm::folderFromArgument(const QByteArray& argument)
{
    // An empty argument, or a working directory that getcwd cannot put in the buffer, gives a
    // default FolderItem.
    if (argument.isEmpty())
        return {};
    QByteArray path = argument;
    if (!path.startsWith('/')) {
        char buffer[4096];
        if (!::getcwd(buffer, sizeof buffer))
            return {};
        path = QByteArray(buffer) + '/' + path;
    }
    // "." and ".." taken lexically, as a shell's logical path does.
    QList<QByteArray> names;
    // Example: working directory /home/a and argument ../b/./c give names home, a, then ".." drops
    // a, b, "." is skipped, c, so the result is /home/b/c; ".." at the root stays at the root, and
    // symbolic links are not followed.
    for (const QByteArray& name : path.split('/')) {
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            if (!names.isEmpty())
                names.removeLast();
            continue;
        }
        names.append(name);
    }
    return FolderItem::fromPathBytes('/' + names.join('/'));
}

OptionsForm::OptionsForm(const JobOptions& o)
{
    // Split form.
    if (o.type == 0) {
        m_boxes[QStringLiteral("sSourceFolderBox")].add(QStringLiteral("sSourceFolder"),
                                                        FormValues::fromFolderItem(folderFromArgument(o.source)));
        m_boxes[QStringLiteral("sDestFolderBox")].add(QStringLiteral("sDestFolder"),
                                                      FormValues::fromFolderItem(folderFromArgument(o.destination)));
    }
    m_checks[QStringLiteral("sMaxSize")] = o.maxSizeOn;
    m_texts[QStringLiteral("sMaxSizeEdit")] = o.maxSizeText;
    m_checks[QStringLiteral("sMaxItems")] = o.maxItemsOn;
    m_texts[QStringLiteral("sMaxItemsEdit")] = o.maxItemsText;
    m_rows[QStringLiteral("sCopyBehaveMenu")] = o.move ? 1 : 0;
    m_rows[QStringLiteral("sSortBehaveMenu")] = o.minimize ? 1 : 0;
    m_checks[QStringLiteral("sLogFileSingleCopy")] = o.logSingle;
    m_checks[QStringLiteral("sLogFileMultipleCopies")] = o.logMulti;
    m_rows[QStringLiteral("sSpecialAliasesBehaveMenu")] = o.aliases;
    // Each bit of the invisibles mask sets its own check box.
    m_checks[QStringLiteral("sSpecialIncludeDSStore")] = (o.invisibles & InvisiblesBits::kDSStore) != 0;
    m_checks[QStringLiteral("sSpecialIncludeIcon")] = (o.invisibles & InvisiblesBits::kIconFiles) != 0;
    m_checks[QStringLiteral("sSpecialIncludeOtherInvisible")] = (o.invisibles & InvisiblesBits::kOthers) != 0;
    m_checks[QStringLiteral("sPreview")] = o.preview;

    // Unsplit form.
    OptionsDictionary& sources = m_boxes[QStringLiteral("uSourceFolderBox")];
    if (o.type == JobType::kUnsplit) {
        for (const QByteArray& source : o.sources)
            sources.add(FormValues::fromFolderItem(folderFromArgument(source)));
        m_boxes[QStringLiteral("uDestFolderBox")].add(QStringLiteral("uDestFolder"),
                                                      FormValues::fromFolderItem(folderFromArgument(o.destination)));
    }
    m_rows[QStringLiteral("uCopyBehaveMenu")] = o.move ? 1 : 0;
    m_rows[QStringLiteral("uDuplicateBehaveMenu")] = o.duplicateRow;
    OptionsDictionary& names = m_boxes[QStringLiteral("uNameBox")];
    names.add(QStringLiteral("uNameBehave"), o.nameMode);
    names.add(QStringLiteral("uNameTagFoldersBehave"), o.tagFolders);
    m_checks[QStringLiteral("uPreview")] = o.preview;
}
