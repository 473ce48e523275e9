#pragma once
#include "platform/FolderItem.h"

// The item's path with every link on the way resolved (realpath). A path that does not exist yet keeps its
// missing names below the canonical form of its nearest existing folder. The null item stays null.
// Used only to compare places; stored paths are never canonicalised.
FolderItem canonicalItem(const FolderItem& item);
