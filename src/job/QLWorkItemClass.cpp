/*
 * Releases the item's source and destination folder items by resetting both.
 */
#include "job/QLWorkItemClass.h"

void QLWorkItemClass::Destroy()
{
    DestinationFI = FolderItem();
    SourceFI = FolderItem();
}
