#include "job/Globals_Startup.h"

#include "platform/StandardFolders.h"

#include <QReadWriteLock>

namespace Globals {

namespace {
QReadWriteLock g_lock;
FolderItem g_logFolder;

// The folder at item, made when missing (its parents first when makeParents); a link is taken through to
// its target when that is a folder. Null when no folder can be had there.
FolderItem ensureFolder(const FolderItem& item, bool makeParents, int depth = 0)
{
    if (item.isNull() || depth > 64)
        return FolderItem();
    const FileInfo info = item.info();
    if (info.isFolder())
        return item;
    if (info.isAlias()) {
        const FolderItem target = item.resolve();
        return !target.isNull() && target.isFolder() ? target : FolderItem();
    }
    if (info.exists())
        return FolderItem(); // a file where the folder must go
    if (makeParents) {
        const FolderItem parent = item.parent();
        if (!parent.isNull() && ensureFolder(parent, true, depth + 1).isNull())
            return FolderItem();
    }
    item.createAsFolder();
    return item.isFolder() ? item : FolderItem();
}
} // namespace

bool AppSupportFolderCheck()
{
    const FolderItem support = ensureFolder(FolderItem(StandardFolders::applicationSupport()), true);
    if (support.isNull())
        return false;
    const FolderItem quillet = ensureFolder(support.child(QStringLiteral("Quillet")), false);
    if (quillet.isNull())
        return false;
    const FolderItem logs = ensureFolder(quillet.child(QStringLiteral("Logs")), false);
    if (logs.isNull())
        return false;
    QWriteLocker locker(&g_lock);
    g_logFolder = logs;
    return true;
}

FolderItem LogFolder()
{
    QReadLocker locker(&g_lock);
    return g_logFolder;
}

} // namespace Globals
