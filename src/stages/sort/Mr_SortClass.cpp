#include "stages/sort/Mr_SortClass.h"

#include "job/Globals_Text.h"
#include "job/NRVGlobals_Text.h"
#include "platform/Names.h"
#include "platform/Text.h"
#include "stages/sort/DestinationNames.h"
#include "stages/sort/OversizedItems.h"
#include "stages/sort/Packing.h"

#include <vector>

namespace {

const NamedText kTexts[] = {
    {"kUserCancelled", "User cancelled."},
    {"kNoValidWorkUnit", "Mr. Sort does not have a valid WorkUnit."},
    {"kMrSortSays", "Mr. Sort says: "},
    {"kFilesBiggerMessageSingle", "One File is larger than the Maximum Size of the Destination Folders !"},
    {"kFilesBiggerExplanationSingle",
     "Maximum Size of Destination Folders: %1\rLarge File: %2\r\rThis File will end up in a seperate folder called "
     "\"Leftovers\". Are you sure this is what you want ?"},
    {"kFilesBiggerMessageMultiple", "%1 Files are larger than the Maximum Size of the Destination Folders !"},
    {"kFilesBiggerExplanationMultiple",
     "Maximum Size of Destination Folders: %1\rLargest File: %2\r\rThese Files will end up in a seperate folder "
     "called \"Leftovers\". Are you sure this is what you want ?"},
    {"kFilesBiggerUserCancelled",
     "Asking about Files being larger than the Mximum Size of the Destination Folder: User cancelled."},
    {"kMinimizeWithItemsOnly",
     "Error 99 - Change Programmer. MaxBehave = items is not supposed to run in Minimize Mode."},
    {"kPoolNumberZero", "Pool Number = 0"},
    {"kInvalidPoolNumber", "Invalid Pool Number."},
    // A name that cannot be joined into a path ("", ".", "..", or with "/") must never lead outside the destination.
    {"kInvalidDestinationName", "Invalid name for a destination path: \"%1\""},
};

// A name that can be joined below a folder, as FolderItem::child() would take it (names come from the lossless
// mapping, so text and bytes say the same): not "", ".", "..", nor with "/" or NUL.
bool joinableName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The destination path of an item: its folder's text, made once per folder, and the item's name, joined only when
// the path is read. Null when the folder or the name cannot be named.
JoinedPath destinationPath(const JoinedPath::FolderRef& folder, const QString& name)
{
    if (!folder || !joinableName(name))
        return {};
    return JoinedPath(folder, name);
}

const NamedText kCaptions[] = {
    {"sPart1_FilesBigger_Caption", "Checking for Files too big for Destination Folders"},
    {"sPart2_Sort_Caption", "Sorting Items"},
    {"uPart2_Sort_Caption", "Sorting Items"},
};

} // namespace

Mr_SortClass::Mr_SortClass(Events* owner)
    : Stage(owner, {kTexts, "Mr_SortClass.", "kMrSortSays", kCaptions, "kSort."},
            {&Events::SortingStart, &Events::SortingDone, &Events::SortingFailed})
{
}

Mr_SortClass::~Mr_SortClass()
{
    stopAndWait();
}

// ---- Frame ----

bool Mr_SortClass::runSteps()
{
    if (WUC->Type() == JobType::kSplit)
        return sPart1_FilesBigger() && sPart2_Sort();
    return uPart2_Sort();
}

// ---- Split step 1: items over the maximum size ----

bool Mr_SortClass::sPart1_FilesBigger()
{
    if (cancelledBy(&Events::Part1_FilesBigger_Started, Caption("sPart1_FilesBigger_Caption"), 0))
        return false;

    if (WUC->sMaxBehave & MaxLimits::kSize) {
        std::vector<double> sizes;
        sizes.reserve(static_cast<std::size_t>(WUC->QLWorkItems.size()));
        for (const auto& item : std::as_const(WUC->QLWorkItems)) {
            sizes.push_back(item->ByteSize);
            checkpoint();
        }
        const OversizedItems over = findOversizedItems(sizes, WUC->sMaxBytes);
        if (over.count >= 1) {
            const QStringList sizeTexts{Globals::HumanReadableByteFileSize(WUC->sMaxBytes),
                                        Globals::HumanReadableByteFileSize(over.largest)};
            QString message;
            QString explanation;
            if (over.count == 1) {
                message = Text("kFilesBiggerMessageSingle");
                explanation = NRVGlobals::FillWith(Text("kFilesBiggerExplanationSingle"), sizeTexts);
            } else {
                message = NRVGlobals::FillWith(Text("kFilesBiggerMessageMultiple"), {QString::number(over.count)});
                explanation = NRVGlobals::FillWith(Text("kFilesBiggerExplanationMultiple"), sizeTexts);
            }
            const int answer = raiseEvent(&Events::Part1_FilesBigger_UserConfirm, message, explanation);
            if (answer == kAnswerNo)
                return Failed(Text("kFilesBiggerUserCancelled"));
        }
    }

    if (cancelledBy(&Events::Part1_FilesBigger_Finished))
        return false;
    return true;
}

// ---- Split step 2: packing, then names and paths ----

bool Mr_SortClass::sPart2_Sort()
{
    if (cancelledBy(&Events::Part2_Sort_Started, Caption("sPart2_Sort_Caption"), 0))
        return false;

    const auto& items = WUC->QLWorkItems;
    std::vector<double> sizes;
    sizes.reserve(static_cast<std::size_t>(items.size()));
    for (const auto& item : items)
        sizes.push_back(item->ByteSize);

    const PackingLimits limits{WUC->sMaxBehave, WUC->sMaxBytes, WUC->sMaxItems};
    const PackingCheckpoint yield = [this] {
        checkpoint();
        return true;
    };
    PackingResult packed;
    if (WUC->sSortBehave == SortMode::kAlphabetical) {
        packed = packAlphabetically(sizes, limits, yield);
    } else if (WUC->sSortBehave == SortMode::kFewestFolders) {
        if (WUC->sMaxBehave == MaxLimits::kItems)
            return Failed(Text("kMinimizeWithItemsOnly"));
        packed = packMinimizing(sizes, limits, yield);
    } else {
        // Nothing assigned: the naming fails on the first item.
        packed.pools.assign(sizes.size(), PoolNumber::kUnassigned);
    }

    for (qsizetype i = 0; i < items.size(); ++i) {
        const int pool = packed.pools[static_cast<std::size_t>(i)];
        if (pool == PoolNumber::kUnassigned)
            continue;
        QLWorkItemClass& item = *items[i];
        item.DestinationPool = pool;
        item.DestinationName = item.SourceName;
        item.DestinationRelPath = item.SourceRelPath; // a value of its own (implicitly shared until changed)
    }

    // The naming makes each item's folder texts: the packing's lists are let go first.
    const int folderCount = packed.folderCount;
    packed = PackingResult();
    std::vector<double>().swap(sizes);
    if (!sNameDestinations(folderCount))
        return false;

    if (cancelledBy(&Events::Part2_Sort_Finished))
        return false;
    return true;
}

bool Mr_SortClass::sNameDestinations(int folderCount)
{
    const QString sourceName = WUC->sSourceFolder.name();
    const QString leftovers = DestinationNames::leftoversFolderName(sourceName);
    const bool burn = WUC->CopyBehave == CopyMode::kBurnFolder;
    const QString suffix = burn ? QString::fromLatin1(DestinationNames::kBurnFolderSuffix) : QString();
    std::vector<QString> poolNames(static_cast<std::size_t>(folderCount) + 1); // made once per folder
    // Neighbours in the list mostly share their folder: its path and its list of folder names are made once for
    // all of them, and the items share the list.
    QString lastFolder;
    QStringList lastRelPath;
    QStringList lastDestinationRelPath;
    JoinedPath::FolderRef lastPath; // null when the folder cannot be named

    for (const auto& itemPointer : std::as_const(WUC->QLWorkItems)) {
        QLWorkItemClass& item = *itemPointer;
        QString folder;
        const int pool = item.DestinationPool;
        if (pool == PoolNumber::kLeftovers) {
            folder = leftovers;
        } else if (pool == PoolNumber::kUnassigned) {
            return Failed(Text("kPoolNumberZero"));
        } else if (pool >= 1) {
            if (pool > folderCount) // never given by the packing; no name may claim "5 of 4"
                return Failed(Text("kInvalidPoolNumber"));
            QString& name = poolNames[static_cast<std::size_t>(pool)];
            if (name.isNull())
                name = DestinationNames::poolFolderName(sourceName, pool, folderCount);
            folder = name;
        } else {
            return Failed(Text("kInvalidPoolNumber"));
        }
        item.DestinationPoolName = folder;

        const QString diskFolder = suffix.isEmpty() ? folder : folder + suffix;
        if (diskFolder != lastFolder || item.DestinationRelPath != lastRelPath) {
            lastFolder = diskFolder;
            lastRelPath = item.DestinationRelPath;
            FolderItem path = WUC->DestinationFolder.child(diskFolder);
            for (const QString& name : std::as_const(item.DestinationRelPath)) {
                if (path.isNull())
                    break;
                path = path.child(name);
            }
            lastPath = path.isNull() ? JoinedPath::FolderRef()
                                     : JoinedPath::FolderRef(new JoinedPath::Folder(path.pathWithoutSlash()));
            lastDestinationRelPath.clear();
            lastDestinationRelPath.reserve(item.DestinationRelPath.size() + 1);
            lastDestinationRelPath.append(diskFolder);
            lastDestinationRelPath.append(item.DestinationRelPath);
        }
        JoinedPath destination = destinationPath(lastPath, item.SourceName);
        if (destination.isNull())
            return Failed(NRVGlobals::FillWith(Text("kInvalidDestinationName"), {Names::shown(item.SourceName)}));
        item.DestinationAbsolutePath = std::move(destination);
        item.DestinationRelPath = lastDestinationRelPath;
        checkpoint();
    }
    return true;
}

// ---- Unsplit: destinations ----

bool Mr_SortClass::uPart2_Sort()
{
    const auto& items = WUC->QLWorkItems;
    const int total = static_cast<int>(items.size());
    if (cancelledBy(&Events::Part2_Sort_Started, Caption("uPart2_Sort_Caption"), total))
        return false;

    const bool tagFolders = WUC->uNameTagFoldersBehave;
    // Neighbours in the list mostly share their folder: its path is joined once for all of them.
    QStringList lastRelPath;
    QString lastTag;
    QStringList lastNames;
    JoinedPath::FolderRef lastPath; // null when the folder cannot be named
    for (int i = 0; i < total; ++i) {
        if (cancelledBy(&Events::Part2_Sort_ProgressUpdate, i + 1, total))
            return false;
        QLWorkItemClass& item = *items[i];
        if (i == 0 || item.SourceRelPath != lastRelPath || (tagFolders && item.Tag != lastTag)) {
            lastRelPath = item.SourceRelPath;
            lastTag = item.Tag;
            FolderItem path = WUC->DestinationFolder;
            lastNames.clear();
            for (const QString& name : std::as_const(item.SourceRelPath)) {
                const QString folder = tagFolders ? item.Tag + name : name;
                path = path.child(folder);
                lastNames.append(folder);
            }
            lastPath = path.isNull() ? JoinedPath::FolderRef()
                                     : JoinedPath::FolderRef(new JoinedPath::Folder(path.pathWithoutSlash()));
        }
        const QString destinationName = item.Tag.isEmpty() ? item.SourceName : item.Tag + item.SourceName;
        JoinedPath destination = destinationPath(lastPath, destinationName);
        if (destination.isNull())
            return Failed(NRVGlobals::FillWith(Text("kInvalidDestinationName"), {Names::shown(destinationName)}));
        item.DestinationAbsolutePath = std::move(destination);
        item.DestinationName = destinationName;
        item.DestinationRelPath = lastNames; // a value of its own (implicitly shared until changed)
        checkpoint();
    }

    if (cancelledBy(&Events::Part2_Sort_Finished))
        return false;
    return true;
}
