#pragma once
#include "job/FormDictionary.h"
#include "platform/FolderItem.h"

#include <QList>
#include <QVariant>
#include <QWidget>

// The area of one option group of a job form: it reports the mouse entering and leaving it and carries
// the group's chosen values in Dic. It draws nothing and takes no focus.
class DataBox : public QWidget {
    Q_OBJECT
public:
    // Implemented by the window that owns the box.
    class Events {
    public:
        virtual ~Events() = default;
        virtual void MouseEnter(DataBox& box) { Q_UNUSED(box); }
        virtual void MouseExit(DataBox& box) { Q_UNUSED(box); }
    };

    // The box's values in insertion order. Text keys are unique: setting one again replaces its value.
    // Folder keys (a FolderItem) are distinct entries even for the same folder, so a folder dropped twice
    // stands there twice, in drop order, for the checker to report. The null key (no value, or a null
    // folder item) is allowed once.
    class Dictionary : public FormDictionary {
    public:
        struct Entry {
            QVariant key;
            QVariant value;
        };

        void setValue(const QVariant& key, const QVariant& value);
        void setValue(const QString& key, const QVariant& value) { setValue(QVariant(key), value); }
        void setValue(const char* key, const QVariant& value) { setValue(QString::fromUtf8(key), value); }
        // A folder as a key of its own, with the empty text as its value.
        void addFolder(const FolderItem& folder, const QVariant& value = QString(""));
        QVariant value(const QVariant& key) const { return lookup(key, QVariant()); }
        QVariant value(const QString& key) const { return value(QVariant(key)); }
        QVariant value(const char* key) const { return value(QString::fromUtf8(key)); }
        void clear() { m_entries.clear(); }
        const QList<Entry>& entries() const { return m_entries; }

        // What the checker reads: the first entry with that key wins a lookup; remove takes every one.
        QVariant lookup(const QVariant& key, const QVariant& defaultValue) const override;
        bool hasKey(const QVariant& key) const override;
        void remove(const QVariant& key) override;
        int count() const override { return int(m_entries.size()); }
        QVariantList keys() const override;

        static bool sameKey(const QVariant& a, const QVariant& b);
        static bool isNullKey(const QVariant& key);
        static bool isFolderKey(const QVariant& key);

    private:
        QList<Entry> m_entries;
    };

    explicit DataBox(QWidget* parent = nullptr);
    void setEvents(Events* events) { m_events = events; }

    Dictionary Dic;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Events* m_events = nullptr;
};
