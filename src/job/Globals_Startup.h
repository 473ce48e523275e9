#pragma once
#include "platform/FolderHandle.h"
#include "platform/FolderItem.h"

#include <QString>
#include <memory>

namespace Globals {

// Makes sure that "Quillet/Logs" exists in the user's Application Support folder ($XDG_DATA_HOME,
// created when missing as the XDG rules ask) and remembers it as the log folder, held open. Every folder on the way
// is reached by descriptor and must be the effective user's or root's and writable by no other user. False when a
// folder cannot be made or opened, is refused, or something that is not a folder stands in the way; the log folder
// then stays as it was and LogFolderProblem() says which folder and why.
bool AppSupportFolderCheck();

// The folder "Logs" found by AppSupportFolderCheck; null until a check succeeded. Any thread.
FolderItem LogFolder();
// The same folder, held open since the check; null until a check succeeded. Any thread.
std::shared_ptr<FolderHandle> LogFolderHandle();
// Why the last check failed: the folder and the system's reason; empty after a successful check.
QString LogFolderProblem();

} // namespace Globals
