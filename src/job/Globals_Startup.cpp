/*
 * Finds or makes Quillet/Logs under Application Support one folder at a time through
 * TrustedFolders, keeps it open as a FolderHandle, and publishes the folder, the handle and the
 * failure text behind one read-write lock. The check writes them; the three getters only read,
 * from any thread.
 */
#include "job/Globals_Startup.h"

#include "platform/Names.h"
#include "platform/StandardFolders.h"
#include "platform/TrustedFolders.h"

#include <QReadWriteLock>

namespace Globals {

namespace {
QReadWriteLock g_lock;
FolderItem g_logFolder;
std::shared_ptr<FolderHandle> g_logHandle;
QString g_problem;

// Only the problem text changes, so a folder and handle from an earlier success stay in use.
bool fail(const TrustedFolders::Folder& folder)
{
    QWriteLocker locker(&g_lock);
    g_problem = folder.problem();
    return false;
}
} // namespace

bool AppSupportFolderCheck()
{
    const QByteArray support = Names::toBytes(StandardFolders::applicationSupport());
    const TrustedFolders::Folder base = TrustedFolders::open(support, true);
    if (!base)
        return fail(base);
    const TrustedFolders::Folder quillet = TrustedFolders::child(base, "Quillet", true);
    if (!quillet)
        return fail(quillet);
    TrustedFolders::Folder logs = TrustedFolders::child(quillet, "Logs", true);
    if (!logs)
        return fail(logs);
    std::shared_ptr<FolderHandle> handle = FolderHandle::adopt(logs.fd.release());
    if (!handle)
        return fail(logs);
    // All three are replaced together, and only after every folder on the way passed.
    QWriteLocker locker(&g_lock);
    g_logFolder = FolderItem::fromPathBytes(logs.path);
    g_logHandle = std::move(handle);
    g_problem.clear();
    return true;
}

FolderItem LogFolder()
{
    QReadLocker locker(&g_lock);
    return g_logFolder;
}

std::shared_ptr<FolderHandle> LogFolderHandle()
{
    QReadLocker locker(&g_lock);
    return g_logHandle;
}

QString LogFolderProblem()
{
    QReadLocker locker(&g_lock);
    return g_problem;
}

} // namespace Globals
