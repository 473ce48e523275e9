#pragma once
#include "platform/FolderItem.h"

namespace Globals {
// Size on disk in bytes, a whole multiple of 4096: a file's length rounded up; a package's files each rounded,
// summed and rounded again (links inside a package counted by their targets; loops end the walk).
// temporaries, if given, gets the paths of the entries under a job's temporary names that lie in a package (none
// through a link, none inside another such entry): they go wherever the package goes.
double GetFileLength_InByte_RoundedTo4K(const FolderItem& item, QList<QByteArray>* temporaries = nullptr);
} // namespace Globals
