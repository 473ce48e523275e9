#pragma once
#include "job/CheckerForm.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <map>

// An option box's dictionary: entries in insertion order; the same key may be added twice.
class FakeDictionary : public FormDictionary {
public:
    void add(const QVariant& key, const QVariant& value = QString()) { entries.append({key, value}); }
    void set(const QVariant& key, const QVariant& value);
    void addFolder(const FolderItem& folder) { add(FormValues::fromFolderItem(folder)); }

    QVariant lookup(const QVariant& key, const QVariant& defaultValue) const override;
    bool hasKey(const QVariant& key) const override;
    void remove(const QVariant& key) override;
    int count() const override { return int(entries.size()); }
    QVariantList keys() const override;

    QList<QPair<QVariant, QVariant>> entries;
};

// Both forms of a job window, its controls held by name. An unset control reads as off, empty or no row.
class FakeForm : public CheckerForm {
public:
    bool checked(const QString& name) const override { return checks.value(name, false); }
    QString text(const QString& name) const override { return texts.value(name); }
    int listIndex(const QString& name) const override { return rows.value(name, -1); }
    FormDictionary& dictionary(const QString& name) override { return boxes[name]; }
    FakeDictionary& box(const QString& name) { return boxes[name]; }

    // A split form that passes every test: copy, alphabetical, size limit of 700 MB, aliases included.
    void fillSplit(const FolderItem& source, const FolderItem& location);
    // An unsplit form that passes every test: copy, duplicates "Ask", renaming off.
    void fillUnsplit(const QList<FolderItem>& sources, const FolderItem& destination);

    QHash<QString, bool> checks;
    QHash<QString, QString> texts;
    QHash<QString, int> rows;
    std::map<QString, FakeDictionary> boxes;
};
