// Step 1 of the copy stage: the destination location, the folders on every item's path, the destination items.
#include "job/NRVGlobals_Files.h"
#include "platform/Text.h"
#include "stages/copy/CopyGuard.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/copy/kCopy.h"

namespace {

// The location may be reached through a link; anything else in its place cannot receive folders.
bool isUsableLocation(const FolderItem& location, const FileInfo& info)
{
    if (info.isFolder())
        return true;
    if (!info.isAlias())
        return false;
    const FolderItem target = location.resolve();
    return !target.isNull() && target.isFolder();
}

} // namespace

bool Mr_CopyClass::Part1_BuildDestinationFolderItems()
{
    const auto& items = WUC->QLWorkItems;
    const int n = int(items.size());
    if (cancelled(raise([&] {
            return m_owner && m_owner->Part1_BuildDestinationFolderItems_Started(
                                  kCopy::Caption("Part1_BuildDestinationFolderItems_Caption"), n);
        })))
        return false;

    // Neighbours in the list mostly share their folder: a path made for the last item is used again without
    // another look at the disk.
    QStringList lastRelPath;
    FolderItem lastFolder;
    for (int k = 1; k <= n; ++k) {
        QLWorkItemClass& item = *items[k - 1];
        if (item.Done) {
            checkpoint();
            continue;
        }
        // Looked at for every item: a location that vanishes during the step is made again.
        const FolderItem location = WUC->DestinationFolder;
        if (location.isNull())
            return Failed(Text("kCouldNotCreateDestinationLocation"));
        FileInfo locationInfo = location.info();
        if (!locationInfo.exists()) {
            if (location.createAsFolder())
                m_guard->noteMadeFolder(location);
            locationInfo = location.info();
            lastFolder = FolderItem(); // every folder below it has gone with it
        }
        if (!isUsableLocation(location, locationInfo))
            return Failed(Text("kCouldNotCreateDestinationLocation"));

        FolderItem folder;
        if (!lastFolder.isNull() && item.DestinationRelPath == lastRelPath) {
            folder = lastFolder;
        } else {
            lastFolder = FolderItem();
            folder = location;
            for (const QString& name : std::as_const(item.DestinationRelPath)) {
                const FolderItem child = folder.child(name);
                if (child.isNull()) {
                    folder = FolderItem();
                    break;
                }
                const FileInfo info = child.info();
                if (!info.exists()) {
                    if (child.createAsFolder())
                        m_guard->noteMadeFolder(child);
                }
                // A file or a link in a folder's place is not a folder (a link would lead the items elsewhere).
                if (!child.info().isFolder()) {
                    folder = FolderItem();
                    break;
                }
                folder = child;
                checkpoint();
            }
            if (folder.isNull()) {
                item.Done = true;
                item.ErrorMessage = Text("kCouldNotCreateParentFolderS");
                checkpoint();
                continue;
            }
            lastRelPath = item.DestinationRelPath;
            lastFolder = folder;
        }

        const FolderItem destination = folder.child(item.DestinationName);
        if (destination.isNull()) {
            item.Done = true;
            item.ErrorMessage = Text("kCouldNotCreateDestinationFolderItem");
            checkpoint();
            continue;
        }
        if (!textEquals(destination.pathWithoutSlash(), item.DestinationAbsolutePath)) {
            item.Done = true;
            item.ErrorMessage = Text("kAbsolutePathDoesNotMatch");
            checkpoint();
            continue;
        }
        item.DestinationFI = destination;
        if (cancelled(
                raise([&] { return m_owner && m_owner->Part1_BuildDestinationFolderItems_ProgressUpdate(k, n); })))
            return false;
        checkpoint();
    }

    if (cancelled(raise([&] { return m_owner && m_owner->Part1_BuildDestinationFolderItems_Finished(); })))
        return false;
    return true;
}
