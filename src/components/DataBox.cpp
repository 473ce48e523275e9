/*
 * Dictionary keeps its entries in a list and searches it from the front with sameKey. sameKey
 * handles null keys first, then folder keys by FolderItem equality, then two text keys with
 * textEquals, and any other pair with QVariant equality. setValue replaces an existing value only
 * for non-folder keys and the null key. A non-null folder key is always appended. The widget
 * itself only passes mouse entering and leaving on to its Events.
 */
#include "components/DataBox.h"

#include "platform/Text.h"

#include <QEnterEvent>

bool DataBox::Dictionary::isFolderKey(const QVariant& key)
{
    return key.metaType() == QMetaType::fromType<FolderItem>();
}

bool DataBox::Dictionary::isNullKey(const QVariant& key)
{
    if (!key.isValid() || key.isNull())
        return true;
    // A folder variant that holds a null FolderItem counts as the null key, the same as an invalid
    // or null QVariant.
    return isFolderKey(key) && key.value<FolderItem>().isNull();
}

bool DataBox::Dictionary::sameKey(const QVariant& a, const QVariant& b)
{
    const bool nullA = isNullKey(a);
    const bool nullB = isNullKey(b);
    // Null matches only null. An empty QVariant and a null folder item therefore count as the same
    // key.
    if (nullA || nullB)
        return nullA && nullB;
    const bool folderA = isFolderKey(a);
    // A folder key never equals a text key, whatever the text.
    if (folderA != isFolderKey(b))
        return false;
    if (folderA)
        return a.value<FolderItem>() == b.value<FolderItem>();
    if (a.metaType() == QMetaType::fromType<QString>() && b.metaType() == QMetaType::fromType<QString>())
        return textEquals(a.toString(), b.toString());
    return a == b;
}

void DataBox::Dictionary::setValue(const QVariant& key, const QVariant& value)
{
    // A null folder key also takes this branch, so there is never more than one null entry.
    if (!isFolderKey(key) || isNullKey(key)) {
        for (Entry& entry : m_entries) {
            if (sameKey(entry.key, key)) {
                entry.value = value;
                return;
            }
        }
    }
    m_entries.append({key, value});
}

void DataBox::Dictionary::addFolder(const FolderItem& folder, const QVariant& value)
{
    setValue(QVariant::fromValue(folder), value);
}

// With the same folder dropped twice, the value of the first drop is returned.
QVariant DataBox::Dictionary::lookup(const QVariant& key, const QVariant& defaultValue) const
{
    for (const Entry& entry : m_entries)
        if (sameKey(entry.key, key))
            return entry.value;
    return defaultValue;
}

bool DataBox::Dictionary::hasKey(const QVariant& key) const
{
    for (const Entry& entry : m_entries)
        if (sameKey(entry.key, key))
            return true;
    return false;
}

void DataBox::Dictionary::remove(const QVariant& key)
{
    // Removes every matching entry, including each copy of a repeated folder.
    m_entries.removeIf([&key](const Entry& entry) { return sameKey(entry.key, key); });
}

QVariantList DataBox::Dictionary::keys() const
{
    QVariantList list;
    list.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        list.append(entry.key);
    return list;
}

DataBox::DataBox(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground); // draws nothing of its own
}

void DataBox::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // With no Events set, entering and leaving are not reported to anyone.
    if (m_events)
        m_events->MouseEnter(*this);
}

void DataBox::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_events)
        m_events->MouseExit(*this);
}
