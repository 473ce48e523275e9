// The options and safety checks of the checker: limits, copy, sort and duplicate behaviour, log-file copies,
// aliases and invisible files, renaming, preview, the system-folder guard and the final path checks.
#include "stages/checker/CanonicalPath.h"
#include "stages/checker/LimitNumber.h"
#include "stages/checker/Mr_CheckerClass.h"
#include "stages/checker/SystemFolderGuard.h"

#include "job/DestinationLocation.h"
#include "job/NRVGlobals_Files.h"
#include "job/NRVGlobals_Text.h"
#include "platform/AppServices.h"
#include "platform/Names.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeFacts.h"

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;
// Rows of the form's menus.
constexpr int kCopyFilesRow = 0;
constexpr int kMoveFilesRow = 1;
constexpr int kMinimizeRow = 1;

// Same place, as given or with every link resolved: a link must not hide that a destination is a source.
bool samePlace(const FolderItem& a, const FolderItem& b)
{
    return NRVGlobals::IsEqualTo(a, b) || NRVGlobals::IsEqualTo(canonicalItem(a), canonicalItem(b));
}

// "a FAT16 volume" (VolumeFacts::unsafeFatVolume) where a source folder lies on such a volume served by fusefat,
// whose removals corrupt files there (a move removes its sources), or on one whose type could not be told; else empty.
QString unsafeFatOf(const FolderItem& folder)
{
    const UniqueFd fd(::open(folder.pathBytes().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    VolumeFacts volume;
    volume.unsafeFat = fd ? VolumeFacts::unsafeFatAt(fd.get(), &volume.untoldFat) : 0;
    return volume.unsafeFat ? volume.unsafeFatVolume() : QString();
}

bool insidePlace(const FolderItem& folder, const FolderItem& item)
{
    return NRVGlobals::Contains(folder, item) || NRVGlobals::Contains(canonicalItem(folder), canonicalItem(item));
}

// The destination as the checker holds it, told by identity (device and inode), which no second path to a folder
// (a bind mount, another link) can hide: the held location itself, and every folder above it up to the top of
// the file system, found through ".." from the held location (or from the folder that is to hold it).
struct HeldPlaces {
    FolderId location;
    QList<FolderId> above;

    explicit HeldPlaces(const QLWorkUnitClass& wu)
    {
        std::shared_ptr<FolderHandle> start =
            wu.DestinationLocationHeld ? wu.DestinationLocationHeld : wu.DestinationLocationParent;
        // Folders still to be made on the way: the nearest one that is there is where the location will be.
        for (FolderItem up = wu.DestinationFolder.parent(); !start && !up.isNull(); up = up.parent())
            start = FolderHandle::openPath(up.pathBytes());
        if (!start)
            return;
        if (wu.DestinationLocationHeld)
            location = start->id();
        else
            above.append(start->id());
        for (const FolderId& id : foldersAbove(start->fd()))
            above.append(id);
    }

    static FolderId of(const FolderItem& folder)
    {
        struct stat st;
        if (folder.isNull() || ::stat(folder.pathBytes().constData(), &st) != 0)
            return {};
        return FolderId::of(st);
    }
    bool isTheLocation(const FolderItem& folder) const
    {
        const FolderId id = of(folder);
        return !id.isNull() && id == location;
    }
    bool liesInside(const FolderItem& folder) const
    {
        const FolderId id = of(folder);
        return !id.isNull() && above.contains(id);
    }
};
} // namespace

bool Mr_CheckerClass::CheckLimits(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    const bool sizeOn = m->checked(QStringLiteral("sMaxSize"));
    const bool itemsOn = m->checked(QStringLiteral("sMaxItems"));
    if (!sizeOn && !itemsOn)
        return Failed(Text("kDefineAtLeastOneCondition"), wu);
    wu->sMaxBehave = (sizeOn ? MaxLimits::kSize : 0) + (itemsOn ? MaxLimits::kItems : 0);

    if (sizeOn) {
        const std::optional<double> megabytes = LimitNumber::parse(m->text(QStringLiteral("sMaxSizeEdit")));
        // A number of megabytes too large for a byte count is no size either.
        if (!megabytes || !std::isfinite(*megabytes * kBytesPerMegabyte))
            return Failed(Text("kMaximumSizeNotValid"), wu);
        wu->sMaxBytes = *megabytes * kBytesPerMegabyte;
        // The bound is on bytes, so half a megabyte passes.
        if (wu->sMaxBytes < 1)
            return Failed(Text("kMaximumSizeMustBePositive"), wu);
    }
    if (itemsOn) {
        const std::optional<double> items = LimitNumber::parse(m->text(QStringLiteral("sMaxItemsEdit")));
        if (!items)
            return Failed(Text("kMaximumNumberNotValid"), wu);
        wu->sMaxItems = *items;
        if (wu->sMaxItems < 1)
            return Failed(Text("kMaximumNumberMustBePositive"), wu);
    }
    return true;
}

bool Mr_CheckerClass::CheckCopyBehave(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    // Row 0 "Copy Files", row 1 "Move Files"; no other row (and no burn folders) on this platform,
    // so anything else keeps 0, which the later stages treat as a copy.
    if (wu->Type() == JobType::kSplit) {
        const int row = m->listIndex(QStringLiteral("sCopyBehaveMenu"));
        if (row == kCopyFilesRow) {
            wu->CopyBehave = CopyMode::kCopy;
        } else if (row == kMoveFilesRow) {
            const QString unsafe = unsafeFatOf(wu->sSourceFolder);
            if (unsafe.isEmpty() && wu->sSourceFolder.isWritable()) {
                wu->CopyBehave = CopyMode::kMove;
            } else if (RaiseUserConfirmed(
                           Text("kMovingNotPossibleMessage"),
                           unsafe.isEmpty() ? Text("kMovingNotPossibleExplanationFolder")
                                            : NRVGlobals::FillWith(Text("kMovingNotPossibleExplanationUnsafeFat"),
                                                                   {unsafe, Names::shown(wu->sSourceFolder.name())}))) {
                wu->CopyBehave = CopyMode::kCopy;
            } else {
                return Failed(unsafe.isEmpty() ? Text("kMovingNotPossibleUserCancelled")
                                               : NRVGlobals::FillWith(Text("kMovingNotPossibleUnsafeFatUserCancelled"),
                                                                      {unsafe, Names::shown(wu->sSourceFolder.name())}),
                              wu);
            }
        }
        return true;
    }

    const int row = m->listIndex(QStringLiteral("uCopyBehaveMenu"));
    if (row == kCopyFilesRow) {
        wu->CopyBehave = CopyMode::kCopy;
    } else if (row == kMoveFilesRow) {
        for (const FolderItem& source : std::as_const(wu->uSourceFolder)) {
            const QString unsafe = unsafeFatOf(source);
            if (unsafe.isEmpty() && source.isWritable()) {
                wu->CopyBehave = CopyMode::kMove;
                App::YieldToNextThread();
                continue;
            }
            if (!RaiseUserConfirmed(Text("kMovingNotPossibleMessage"),
                                    unsafe.isEmpty()
                                        ? Text("kMovingNotPossibleExplanationOneOfTheFolders")
                                        : NRVGlobals::FillWith(Text("kMovingNotPossibleExplanationUnsafeFat"),
                                                               {unsafe, Names::shown(source.name())})))
                return Failed(unsafe.isEmpty() ? Text("kMovingNotPossibleUserCancelled")
                                               : NRVGlobals::FillWith(Text("kMovingNotPossibleUnsafeFatUserCancelled"),
                                                                      {unsafe, Names::shown(source.name())}),
                              wu);
            wu->CopyBehave = CopyMode::kCopy; // for the whole job; the remaining folders need no test
            break;
        }
    }
    return true;
}

bool Mr_CheckerClass::CheckSortBehave(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    if (m->listIndex(QStringLiteral("sSortBehaveMenu")) != kMinimizeRow) {
        wu->sSortBehave = SortMode::kAlphabetical;
        return true;
    }
    if (wu->sMaxBehave != MaxLimits::kItems) {
        wu->sSortBehave = SortMode::kFewestFolders;
        return true;
    }
    // Packing tightly needs a size limit; with an item limit alone only the alphabetical order works.
    if (!RaiseUserConfirmed(Text("kMinimizingAndLimitingNotPossibleMessage"), QString()))
        return Failed(Text("kMinimizingAndLimitingNotPossibleUserCancelled"), wu);
    wu->sSortBehave = SortMode::kAlphabetical;
    return true;
}

bool Mr_CheckerClass::CheckDuplicateBehave(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    // Rows: 0 Ask, 1 separator, 2 Auto Rename, 3 Manual Rename, 4 Replace, 5 Skip.
    switch (m->listIndex(QStringLiteral("uDuplicateBehaveMenu"))) {
    case 0:
        wu->uDuplicateBehave = DuplicateMode::kAsk;
        return true;
    case 2:
        wu->uDuplicateBehave = DuplicateMode::kAutoRename;
        return true;
    case 3:
        wu->uDuplicateBehave = DuplicateMode::kManualRename;
        return true;
    case 4:
        wu->uDuplicateBehave = DuplicateMode::kReplace;
        return true;
    case 5:
        wu->uDuplicateBehave = DuplicateMode::kSkip;
        return true;
    default:
        return Failed(Text("kDuplicateMenuHasWrongListindex"), wu);
    }
}

void Mr_CheckerClass::ReadLogFileCopies(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    wu->sLogFileSingleCopy = m->checked(QStringLiteral("sLogFileSingleCopy"));
    wu->sLogFileMultipleCopies = m->checked(QStringLiteral("sLogFileMultipleCopies"));
}

bool Mr_CheckerClass::CheckAliasesAndInvisibles(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    if (wu->Type() == JobType::kUnsplit) {
        // An unsplit job takes aliases as alias files and every invisible file.
        wu->AliasesBehave = AliasesMode::kAsAliasFiles;
        wu->InvisiblesBehave = InvisiblesBits::kAll;
        return true;
    }
    // The menu's rows are the modes, in order.
    const int row = m->listIndex(QStringLiteral("sSpecialAliasesBehaveMenu"));
    if (row < AliasesMode::kLeaveOut || row > AliasesMode::kResolveFilesAndFolders)
        return Failed(Text("kAliasesMenuHasWrongListindex"), wu);
    wu->AliasesBehave = row;
    wu->InvisiblesBehave = (m->checked(QStringLiteral("sSpecialIncludeDSStore")) ? InvisiblesBits::kDSStore : 0) +
                           (m->checked(QStringLiteral("sSpecialIncludeIcon")) ? InvisiblesBits::kIconFiles : 0) +
                           (m->checked(QStringLiteral("sSpecialIncludeOtherInvisible")) ? InvisiblesBits::kOthers : 0);
    return true;
}

bool Mr_CheckerClass::CheckRenaming(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    FormDictionary& names = m->dictionary(QStringLiteral("uNameBox"));
    bool isNumber = false;
    const int mode = names.lookup(QStringLiteral("uNameBehave"), QStringLiteral("0")).toInt(&isNumber);
    if (!isNumber || mode < NameMode::kOff || mode > NameMode::kAscendingLetters)
        return Failed(Text("kUNameBehaveWrongType"), wu);
    wu->uNameBehave = mode;
    wu->uNameTagFoldersBehave = names.lookup(QStringLiteral("uNameTagFoldersBehave"), QVariant()).toBool();
    return true;
}

void Mr_CheckerClass::ReadPreview(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    wu->PreviewBehave =
        m->checked(wu->Type() == JobType::kSplit ? QStringLiteral("sPreview") : QStringLiteral("uPreview"));
}

bool Mr_CheckerClass::CheckSystemFolders(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    const SystemFolderGuard guard;
    const QList<FolderItem> sources =
        wu->Type() == JobType::kSplit ? QList<FolderItem>{wu->sSourceFolder} : wu->uSourceFolder;
    for (int special = 0; special < guard.count(); ++special) {
        for (const FolderItem& source : sources) {
            if (guard.hits(special, source)) {
                const QString shown = guard.shownPath(special);
                // A move that the user let fall back to a copy gets the copy question.
                if (wu->CopyBehave == CopyMode::kMove)
                    return Failed(NRVGlobals::FillWith(Text("kTryingToMoveMacOSFilesFailed"), {shown}), wu);
                if (!RaiseUserConfirmed(NRVGlobals::FillWith(Text("kTryingToCopyMacOSFilesMessage"), {shown}),
                                        Text("kTryingToCopyMacOSFilesExplanation")))
                    return Failed(Text("kTryingToCopyMacOSFilesUserCancelled"), wu);
            }
            App::YieldToNextThread();
        }
        App::YieldToNextThread();
    }
    return true;
}

bool Mr_CheckerClass::CheckFinalPaths(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    DestinationLocation::hold(*wu);
    const HeldPlaces destination(*wu);
    if (wu->Type() == JobType::kSplit) {
        if (samePlace(wu->sSourceFolder, wu->DestinationFolder) || destination.isTheLocation(wu->sSourceFolder))
            return FailedAtDestination(Text("kSameSourceAndDestinationFolder"), wu);
        if (insidePlace(wu->sSourceFolder, wu->DestinationFolder) || destination.liesInside(wu->sSourceFolder))
            return FailedAtDestination(Text("kDestinationIsInsideTheSourceFolder"), wu);
        return true;
    }
    // A source inside the destination is allowed.
    for (const FolderItem& source : std::as_const(wu->uSourceFolder)) {
        if (samePlace(source, wu->DestinationFolder) || destination.isTheLocation(source))
            return FailedAtDestination(Text("kSameSourceAndDestinationFolder"), wu);
        if (insidePlace(source, wu->DestinationFolder) || destination.liesInside(source))
            return FailedAtDestination(Text("kDestinationIsInsideOneOfTheSourceFolders"), wu);
        App::YieldToNextThread();
    }
    return true;
}
