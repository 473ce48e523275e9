#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

// A dictionary that enumerates its keys in the order they were first entered; replacing a value keeps
// the key's place. The preferences file is written in this order, so it follows the schema.
class PrefsDictionary {
public:
    int count() const { return m_keys.size(); }
    bool contains(const QString& key) const { return m_values.contains(key); }
    QVariant value(const QString& key) const { return m_values.value(key); }
    QString keyAt(int index) const { return m_keys.value(index); }
    const QStringList& keys() const { return m_keys; }

    void insert(const QString& key, const QVariant& value)
    {
        if (!m_values.contains(key))
            m_keys.append(key);
        m_values.insert(key, value);
    }
    void remove(const QString& key)
    {
        if (m_values.remove(key))
            m_keys.removeOne(key);
    }
    void clear()
    {
        m_keys.clear();
        m_values.clear();
    }

private:
    QStringList m_keys;
    QHash<QString, QVariant> m_values;
};
