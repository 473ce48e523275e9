/*
 * Converts form variants to and from folder items and tells which keys count as none.
 */
#include "job/FormDictionary.h"

namespace FormValues {

FolderItem folderItem(const QVariant& value)
{
    // A variant of any other type gives the null item, not a conversion.
    if (value.metaType() == QMetaType::fromType<FolderItem>())
        return value.value<FolderItem>();
    return {};
}

QVariant fromFolderItem(const FolderItem& item)
{
    return QVariant::fromValue(item);
}

bool isNone(const QVariant& key)
{
    if (!key.isValid() || key.isNull())
        return true;
    return key.metaType() == QMetaType::fromType<FolderItem>() && key.value<FolderItem>().isNull();
}

} // namespace FormValues
