#pragma once
#include "platform/FolderItem.h"

namespace Globals {
// Size on disk in bytes, a whole multiple of 4096: a file's length rounded up; a package's files each rounded,
// summed and rounded again (links inside a package counted by their targets; loops end the walk).
double GetFileLength_InByte_RoundedTo4K(const FolderItem& item);
} // namespace Globals
