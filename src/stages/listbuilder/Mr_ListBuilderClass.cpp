#include "stages/listbuilder/Mr_ListBuilderClass.h"

#include "platform/Names.h"
#include "platform/PathBytes.h"
#include "platform/Text.h"

#include <algorithm>
#include <vector>

namespace {

const NamedText kTexts[] = {
    {"kUserCancelled", "User cancelled."},
    {"kNoValidWorkUnit", "Mr. ListBuilder does not have a valid WorkUnit."},
    {"kMrListBuilderSays", "Mr. Listbuilder says: "},
    {"kNoItemsFound", "No items found."},
    {"kCouldNotCreateDestinationFolder", "Could not create Destination Folder."},
    {"kCantWriteToDestinationFolder", "Can not write to Destination Folder."},
    {"kDestinationFolderDoesNotExist", "Destination Folder does not exist."},
    {"kCouldNotReadFolder", "Could not read Folder \"%1\": %2"},
    {"kCouldNotReadItem", "Could not read Item \"%1\": %2"},
};

const NamedText kCaptions[] = {
    {"Part1_DestinationCheck_Caption", "Checking Destination Folder"},
    {"Part2_SourceItemsCount_Caption", "Counting Source Items"},
    {"Part3_SourceListBuild_Split_Caption", "Checking Source Folder"},
    {"Part3_SourceListBuild_Unsplit_Caption", "Checking Source Folders"},
    {"Part3_SourceListBuild_Unsplit_NB_Caption", "Checking Source Folders / Creating Tags"},
};

} // namespace

Mr_ListBuilderClass::Mr_ListBuilderClass(Events* owner)
    : Stage(owner, {kTexts, "Mr_ListBuilderClass.", "kMrListBuilderSays", kCaptions, "kListBuilder."},
            {&Events::ListBuildingStart, &Events::ListBuildingDone, &Events::ListBuildingFailed})
{
}

Mr_ListBuilderClass::~Mr_ListBuilderClass()
{
    stopAndWait();
}

// ---- Frame ----

bool Mr_ListBuilderClass::runSteps()
{
    // The same three steps for split and unsplit jobs; each branches on the job type itself.
    return Part1_DestinationCheck() && Part2_SourceItemsCount() && Part3_SourceListBuild();
}

bool Mr_ListBuilderClass::beforeDone()
{
    if (WUC->QLWorkItems.isEmpty())
        return Failed(Text("kNoItemsFound"));
    return true;
}

// ---- Step 1: the destination ----

bool Mr_ListBuilderClass::Part1_DestinationCheck()
{
    const QString caption = Caption("Part1_DestinationCheck_Caption");
    if (cancelled(raise([&] { return m_owner && m_owner->Part1_DestinationCheck_Started(caption); })))
        return false;

    const FolderItem destination = WUC->DestinationFolder;
    if (WUC->Type() == JobType::kSplit) {
        if (!destination.exists())
            destination.createAsFolder();
        if (!destination.exists())
            return Failed(Text("kCouldNotCreateDestinationFolder"));
        if (!destination.isWritable())
            return Failed(Text("kCantWriteToDestinationFolder"));
    } else {
        if (!destination.exists())
            return Failed(Text("kDestinationFolderDoesNotExist"));
        if (!destination.isWritable())
            return Failed(Text("kCantWriteToDestinationFolder"));
        NB_DestFolderNames.clear();
        if (WUC->uNameBehave != NameMode::kOff) {
            // The names of the visible files and packages anywhere in the destination, so that
            // the rename tags never make an existing name.
            std::vector<FolderItem::WalkEntry> stack;
            stack.push_back({destination.pathBytes(), destination.info()});
            for (;;) {
                checkpoint();
                if (stack.empty()) {
                    const int names = int(NB_DestFolderNames.size());
                    if (cancelled(
                            raise([&] { return m_owner && m_owner->Part1_DestinationCheck_ProgressUpdate(names, 0); })))
                        return false;
                    break;
                }
                const FolderItem::WalkEntry entry = std::move(stack.back());
                stack.pop_back();
                if (!entry.info.exists() || entry.info.isAlias())
                    continue;
                const QString name = entry.name();
                if (!FolderItem::isVisibleName(name))
                    continue;
                if (entry.info.isFolder() && FolderItem::isPackageName(name)) {
                    NB_DestFolderNames.append(name);
                } else if (entry.info.isFolder()) {
                    // A folder that cannot be read may hold a name a tag would repeat: named, not passed over.
                    const FolderItem folder = entry.item();
                    QList<FolderItem::UnreadEntry> unreadable;
                    QList<FolderItem::WalkEntry> children = folder.listForWalk(unreadable);
                    reportUnreadableListing(folder, children.isEmpty(), unreadable);
                    std::sort(children.begin(), children.end(),
                              [](const FolderItem::WalkEntry& a, const FolderItem::WalkEntry& b) {
                                  return a.nameBytes() < b.nameBytes();
                              });
                    for (FolderItem::WalkEntry& child : children)
                        stack.push_back(std::move(child));
                } else {
                    NB_DestFolderNames.append(name);
                    if (cancelled(raise([&] { return m_owner && m_owner->Part1_DestinationCheck_AbortCheck(); })))
                        return false;
                }
            }
        }
    }

    if (cancelled(raise([&] { return m_owner && m_owner->Part1_DestinationCheck_Finished(); })))
        return false;
    return true;
}

// ---- Step 2: the count ----

bool Mr_ListBuilderClass::Part2_SourceItemsCount()
{
    const QString caption = Caption("Part2_SourceItemsCount_Caption");
    if (cancelled(raise([&] { return m_owner && m_owner->Part2_SourceItemsCount_Started(caption); })))
        return false;

    // Every item that is not a plain folder: files, packages, links (never followed), invisible items.
    // Only the folders still to be entered wait on the stack; the others are counted as they are listed. The
    // directory read tells each entry's kind, so nothing but the folders costs a look or a path of its own.
    std::vector<QByteArray> stack;
    int count = 0;
    const auto countOne = [&] {
        ++count;
        return cancelled(raise([&] { return m_owner && m_owner->Part2_SourceItemsCount_ProgressUpdate(count); }));
    };
    const QList<FolderItem> sources =
        WUC->Type() == JobType::kSplit ? QList<FolderItem>{WUC->sSourceFolder} : WUC->uSourceFolder;
    for (const FolderItem& source : sources) {
        if (source.isNull())
            continue;
        const FileInfo info = source.info();
        if (!info.exists())
            continue;
        if (info.isFolder() && !FolderItem::isPackageName(source.name()))
            stack.push_back(source.pathBytes());
        else if (countOne())
            return false;
    }
    bool stopped = false;
    while (!stack.empty()) {
        checkpoint();
        const FolderItem folder = FolderItem::fromPathBytes(stack.back());
        stack.pop_back();
        // A folder that cannot be read counts nothing here; the item list step names it.
        folder.forEachChildKind([&](QByteArrayView name, bool isFolder) {
            if (isFolder && !FolderItem::isPackageName(Names::fromBytes(name))) {
                stack.push_back(PathBytes::join(folder.pathBytes(), name));
                return true;
            }
            stopped = countOne();
            return !stopped;
        });
        if (stopped)
            return false;
    }

    lb_SourceItems_Total = count;
    WUC->sTotalSourceItemsCount = count;
    lb_SourceItems_Build = 0;

    if (cancelled(raise([&] { return m_owner && m_owner->Part2_SourceItemsCount_Finished(); })))
        return false;
    return true;
}
