#pragma once
#include "platform/FolderItem.h"

#include <QVariant>
#include <QVariantList>

// The dictionary of one option box of the job window's form, as the checker reads it.
// Keys and values are variants; folder keys and values hold a FolderItem. The order of keys() is the
// box's own order (the order of the drops), and a key may stand in it more than once: the unsplit
// source box keeps one entry per drop, so the same folder dropped twice is there twice.
class FormDictionary {
public:
    virtual ~FormDictionary() = default;
    virtual QVariant lookup(const QVariant& key, const QVariant& defaultValue) const = 0;
    virtual bool hasKey(const QVariant& key) const = 0;
    virtual void remove(const QVariant& key) = 0; // every entry with that key
    virtual int count() const = 0;
    virtual QVariantList keys() const = 0;
};

namespace FormValues {
// A variant as a folder item: the item it holds, else the null item (none).
FolderItem folderItem(const QVariant& value);
QVariant fromFolderItem(const FolderItem& item);
// A key that is none: no value at all, or a folder item that is not given.
bool isNone(const QVariant& key);
} // namespace FormValues
