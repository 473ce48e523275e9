#include "stages/listbuilder/Mr_ListBuilderClass.h"

#include "job/DestinationLocation.h"
#include "platform/Names.h"
#include "platform/PathBytes.h"
#include "platform/Temporaries.h"
#include "platform/Text.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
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
    {"kItemLeftOut", "Could not be read: %1"},
    {"kFolderFoundUntold",
     "it was found with another number than when it was listed, on a volume whose kind could not be told (FAT and "
     "exFAT give new numbers by themselves), so the job could not tell that it is the same folder"},
    {"kFolderFoundNotTold",
     "it was found with another number than when it was listed, on a volume that gives entries new numbers by itself, "
     "where %1, so the job could not tell that it is the same folder"},
    {"kEarlierLeftover", "%1 was left by an earlier job that was ended outright: it is no item of this job and was "
                         "kept where it is."},
    {"kEarlierEmptyRemoved", "\"%1\", an empty folder that an earlier job left under a temporary name (owned by %2), "
                             "was removed."},
    {"kEarlierLeftoverInPackage", "\"%1\" is a temporary entry of an earlier job inside the package \"%2\"; it goes "
                                  "with the package."},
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

namespace {
// Whether the held folder may be written to, asked of the folder itself, never of a path.
bool writable(const FolderHandle& folder)
{
    return ::faccessat(folder.fd(), ".", W_OK, AT_EACCESS) == 0;
}
} // namespace

bool Mr_ListBuilderClass::Part1_DestinationCheck()
{
    const QString caption = Caption("Part1_DestinationCheck_Caption");
    if (cancelledBy(&Events::Part1_DestinationCheck_Started, caption))
        return false;

    // The location is reached only as the checker resolved it; one gone since with nothing in its place is made
    // again, one replaced by something else is not (the copy stage names that for every item).
    DestinationLocation::hold(*WUC);
    const DestinationLocation::State state = DestinationLocation::look(*WUC);
    const bool absent = state == DestinationLocation::State::Missing || state == DestinationLocation::State::Gone;
    if (WUC->Type() == JobType::kSplit) {
        if (absent && DestinationLocation::make(*WUC) != 0)
            return Failed(Text("kCouldNotCreateDestinationFolder"));
        if (!WUC->DestinationLocationHeld)
            return Failed(Text("kCouldNotCreateDestinationFolder"));
        if (!writable(*WUC->DestinationLocationHeld))
            return Failed(Text("kCantWriteToDestinationFolder"));
    } else {
        if (!WUC->DestinationLocationHeld || absent)
            return Failed(Text("kDestinationFolderDoesNotExist"));
        if (!writable(*WUC->DestinationLocationHeld))
            return Failed(Text("kCantWriteToDestinationFolder"));
        NB_DestFolderNames.clear();
        if (WUC->uNameBehave != NameMode::kOff && !collectDestinationNames())
            return false;
    }

    if (cancelledBy(&Events::Part1_DestinationCheck_Finished))
        return false;
    return true;
}

bool Mr_ListBuilderClass::collectDestinationNames()
{
    // The names of the visible files and packages anywhere in the destination, so that the rename tags never
    // make an existing name. Depth first, each folder's children from the last name to the first, every folder
    // entered by descriptor from the one that holds it.
    const FolderItem destination = WUC->DestinationFolder;
    const QString destinationName = destination.name();
    if (!FolderItem::isVisibleName(destinationName) || destination.isAlias())
        return reportNamesCollected();
    if (FolderItem::isPackageName(destinationName)) {
        NB_DestFolderNames.append(destinationName);
        return reportNamesCollected();
    }
    struct Frame {
        QList<FolderItem::WalkEntry> children; // sorted by name; taken from the last
    };
    std::vector<Frame> frames;
    m_folders.clear();
    // A folder that cannot be entered or read, or an entry that cannot be looked at, adds no name and no message:
    // the job is not about what lies there, and a name a tag would repeat is still met as a duplicate when the
    // items are placed.
    const auto enterAndList = [&](int err, const QByteArray& path) {
        if (err != 0)
            return;
        QList<FolderItem::UnreadEntry> unreadable;
        Frame frame;
        if (const int fd = m_folders.fd(); fd >= 0)
            (void)FolderItem::listForWalkAt(fd, path, frame.children, unreadable);
        std::sort(frame.children.begin(), frame.children.end(),
                  [](const FolderItem::WalkEntry& a, const FolderItem::WalkEntry& b) {
                      return a.nameBytes() < b.nameBytes();
                  });
        frames.push_back(std::move(frame));
    };
    const QByteArray top = destination.pathBytes();
    enterAndList(m_folders.enterTopAt(WUC->DestinationLocationHeld->fd(), top), top);
    if (frames.empty())
        m_folders.clear();
    while (!frames.empty()) {
        checkpoint();
        if (frames.back().children.isEmpty()) {
            frames.pop_back();
            m_folders.leave();
            continue;
        }
        const FolderItem::WalkEntry entry = frames.back().children.takeLast();
        if (entry.info.isAlias())
            continue;
        const QString name = entry.name();
        if (!FolderItem::isVisibleName(name))
            continue;
        if (entry.info.isFolder() && FolderItem::isPackageName(name)) {
            NB_DestFolderNames.append(name);
        } else if (entry.info.isFolder()) {
            const size_t before = frames.size();
            enterAndList(m_folders.enter(entry.nameBytes(), entry.pathBytes, &entry.info), entry.pathBytes);
            if (frames.size() == before)
                continue; // not entered
        } else {
            NB_DestFolderNames.append(name);
            if (cancelledBy(&Events::Part1_DestinationCheck_AbortCheck)) {
                m_folders.clear();
                return false;
            }
        }
    }
    m_folders.clear();
    return reportNamesCollected();
}

bool Mr_ListBuilderClass::reportNamesCollected()
{
    // Raised once the walk is over, when its total is known: every name collected was checked.
    const int names = int(NB_DestFolderNames.size());
    return !cancelledBy(&Events::Part1_DestinationCheck_ProgressUpdate, names, names);
}

// ---- Step 2: the count ----

bool Mr_ListBuilderClass::Part2_SourceItemsCount()
{
    const QString caption = Caption("Part2_SourceItemsCount_Caption");
    if (cancelledBy(&Events::Part2_SourceItemsCount_Started, caption))
        return false;

    // Every item that is not a plain folder: files, packages, links (never followed), invisible items, and
    // everything in invisible folders, entered like any other; nothing under an earlier job's temporary name. The
    // job's alias and invisible-file options play no part: the count is what the sources hold, not what the job
    // takes.
    // Depth first, each folder read once through its descriptor and entered from the one that holds it, never
    // through a link; the directory read tells each entry's kind, so nothing but the folders costs a look.
    int count = 0;
    const auto countOne = [&] {
        ++count;
        return cancelledBy(&Events::Part2_SourceItemsCount_ProgressUpdate, count);
    };
    struct Frame {
        QByteArray path;
        std::vector<QByteArray> folders; // still to be entered, taken from the last
    };
    std::vector<Frame> frames;
    bool stopped = false;
    // Reads the folder entered last: counts what is not a folder, keeps the folders to enter. A folder that
    // cannot be read counts nothing here; the item list step names it.
    const auto readEntered = [&](int err, const QByteArray& path) {
        if (err != 0)
            return;
        Frame frame{path, {}};
        const int fd = m_folders.fd();
        if (fd >= 0) {
            std::vector<std::pair<QByteArray, bool>> children; // name, is a folder
            FolderItem::forEachChildKindAt(fd, path, [&](QByteArrayView name, bool isFolder) {
                children.emplace_back(name.toByteArray(), isFolder);
                return true;
            });
            Leftovers::Ties ties;
            for (const auto& child : children)
                Leftovers::addTie(ties, child.first);
            for (const auto& [name, isFolder] : children) {
                // An earlier job's temporary, unfinished package or reservation, or one a running job uses: no item of
                // this one.
                Leftovers::Found found;
                if ((Temporaries::kindOf(name) || (isFolder && Leftovers::mayBeMarked(name))) &&
                    Leftovers::look(fd, name, true, false, &found) != Leftovers::Look::None)
                    continue;
                if (Leftovers::lookReserved(fd, name, ties, &found) != Leftovers::Look::None)
                    continue;
                if (isFolder && !FolderItem::isPackageName(Names::fromBytes(name))) {
                    frame.folders.push_back(name);
                    continue;
                }
                if ((stopped = countOne()))
                    break;
            }
        }
        frames.push_back(std::move(frame));
    };
    const QList<FolderItem> sources =
        WUC->Type() == JobType::kSplit ? QList<FolderItem>{WUC->sSourceFolder} : WUC->uSourceFolder;
    m_folders.clear();
    struct Clear {
        WalkFolders& folders;
        ~Clear() { folders.clear(); }
    } clear{m_folders};
    for (const FolderItem& source : sources) {
        if (source.isNull())
            continue;
        const FileInfo info = source.info();
        if (!info.exists())
            continue;
        if (info.isFolder() && !FolderItem::isPackageName(source.name())) {
            readEntered(m_folders.enterTop(source.pathBytes(), &info), source.pathBytes());
            if (stopped)
                return false;
        } else if (countOne()) {
            return false;
        }
        while (!frames.empty()) {
            checkpoint();
            Frame& frame = frames.back();
            if (frame.folders.empty()) {
                frames.pop_back();
                m_folders.leave();
                continue;
            }
            const QByteArray name = std::move(frame.folders.back());
            frame.folders.pop_back();
            const QByteArray path = PathBytes::join(frame.path, name);
            readEntered(m_folders.enter(name, path), path);
            if (stopped)
                return false;
        }
    }

    lb_SourceItems_Total = count;
    WUC->sTotalSourceItemsCount = count;
    lb_SourceItems_Build = 0;

    if (cancelledBy(&Events::Part2_SourceItemsCount_Finished))
        return false;
    return true;
}
