// Until the duplicate pane is built: every duplicate is skipped and every rename prompt skips its file.
#include "jobwindow/flow/Main.h"

namespace Main {

int Main::duplicateFound(FolderItem, FolderItem, int, int)
{
    return 4; // skip
}

int Main::manualRename(const QString&, QString&, int, int)
{
    return Mr_CopyClass::kSkipFile;
}

} // namespace Main
