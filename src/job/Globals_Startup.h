#pragma once
#include "platform/FolderItem.h"

namespace Globals {

// Makes sure that "Quillet/Logs" exists in the user's Application Support folder ($XDG_DATA_HOME,
// created when missing as the XDG rules ask) and remembers it as the log folder. False when a folder
// cannot be made or something that is not a folder stands in the way; the log folder then stays as it was.
bool AppSupportFolderCheck();

// The folder "Logs" found by AppSupportFolderCheck; null until a check succeeded. Any thread.
FolderItem LogFolder();

} // namespace Globals
