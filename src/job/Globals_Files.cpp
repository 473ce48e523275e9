#include "job/Globals_Files.h"

namespace Globals {
double GetFileLength_InByte_RoundedTo4K(const FolderItem& item) { return double(item.sizeOnDisk()); }
} // namespace Globals
