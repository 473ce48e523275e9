#pragma once
#include "JobOptions.h"
#include "job/CheckerForm.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <map>

// An option box's dictionary: entries in insertion order, a key may stand twice (one entry per drop).
class OptionsDictionary : public FormDictionary {
public:
    void add(const QVariant& key, const QVariant& value = QString()) { m_entries.append({key, value}); }

    QVariant lookup(const QVariant& key, const QVariant& defaultValue) const override;
    bool hasKey(const QVariant& key) const override;
    void remove(const QVariant& key) override;
    int count() const override { return static_cast<int>(m_entries.size()); }
    QVariantList keys() const override;

private:
    QList<QPair<QVariant, QVariant>> m_entries;
};

// Both forms of a job window, filled from the command line the way a user fills them.
class OptionsForm : public CheckerForm {
public:
    explicit OptionsForm(const JobOptions& options);

    bool checked(const QString& name) const override { return m_checks.value(name, false); }
    QString text(const QString& name) const override { return m_texts.value(name); }
    int listIndex(const QString& name) const override { return m_rows.value(name, -1); }
    FormDictionary& dictionary(const QString& name) override { return m_boxes[name]; }

    // A command-line path as a folder item: relative paths are taken from the working folder, the bytes kept.
    static FolderItem folderFromArgument(const QByteArray& argument);

private:
    QHash<QString, bool> m_checks;
    QHash<QString, QString> m_texts;
    QHash<QString, int> m_rows;
    std::map<QString, OptionsDictionary> m_boxes;
};
