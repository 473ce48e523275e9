// The options and safety checks of the checker: limits, copy, sort and duplicate behaviour, log-file copies,
// aliases and invisible files, renaming, preview, the system-folder guard and the final path checks.
#include "stages/checker/CanonicalPath.h"
#include "stages/checker/LimitNumber.h"
#include "stages/checker/Mr_CheckerClass.h"
#include "stages/checker/SystemFolderGuard.h"

#include "job/NRVGlobals_Files.h"
#include "job/NRVGlobals_Text.h"
#include "platform/AppServices.h"

#include <cmath>

namespace {
constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;

// Same place, as given or with every link resolved: a link must not hide that a destination is a source.
bool samePlace(const FolderItem& a, const FolderItem& b)
{
    return NRVGlobals::IsEqualTo(a, b) || NRVGlobals::IsEqualTo(canonicalItem(a), canonicalItem(b));
}

bool insidePlace(const FolderItem& folder, const FolderItem& item)
{
    return NRVGlobals::Contains(folder, item) || NRVGlobals::Contains(canonicalItem(folder), canonicalItem(item));
}
} // namespace

bool Mr_CheckerClass::CheckLimits(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    const bool sizeOn = m->checked(QStringLiteral("sMaxSize"));
    const bool itemsOn = m->checked(QStringLiteral("sMaxItems"));
    if (!sizeOn && !itemsOn)
        return Failed(Text("kDefineAtLeastOneCondition"), wu);
    wu->sMaxBehave = (sizeOn ? 1 : 0) + (itemsOn ? 2 : 0);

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
    if (wu->Type() == 0) {
        const int row = m->listIndex(QStringLiteral("sCopyBehaveMenu"));
        if (row == 0) {
            wu->CopyBehave = 1;
        } else if (row == 1) {
            if (wu->sSourceFolder.isWritable()) {
                wu->CopyBehave = 2;
            } else if (RaiseUserConfirmed(Text("kMovingNotPossibleMessage"),
                                          Text("kMovingNotPossibleExplanationFolder"))) {
                wu->CopyBehave = 1;
            } else {
                return Failed(Text("kMovingNotPossibleUserCancelled"), wu);
            }
        }
        return true;
    }

    const int row = m->listIndex(QStringLiteral("uCopyBehaveMenu"));
    if (row == 0) {
        wu->CopyBehave = 1;
    } else if (row == 1) {
        for (const FolderItem& source : std::as_const(wu->uSourceFolder)) {
            if (source.isWritable()) {
                wu->CopyBehave = 2;
                App::YieldToNextThread();
                continue;
            }
            if (!RaiseUserConfirmed(Text("kMovingNotPossibleMessage"),
                                    Text("kMovingNotPossibleExplanationOneOfTheFolders")))
                return Failed(Text("kMovingNotPossibleUserCancelled"), wu);
            wu->CopyBehave = 1; // for the whole job; the remaining folders need no test
            break;
        }
    }
    return true;
}

bool Mr_CheckerClass::CheckSortBehave(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    if (m->listIndex(QStringLiteral("sSortBehaveMenu")) != 1) {
        wu->sSortBehave = 1;
        return true;
    }
    if (wu->sMaxBehave != 2) {
        wu->sSortBehave = 2;
        return true;
    }
    // Packing tightly needs a size limit; with an item limit alone only the alphabetical order works.
    if (!RaiseUserConfirmed(Text("kMinimizingAndLimitingNotPossibleMessage"), QString()))
        return Failed(Text("kMinimizingAndLimitingNotPossibleUserCancelled"), wu);
    wu->sSortBehave = 1;
    return true;
}

bool Mr_CheckerClass::CheckDuplicateBehave(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    // Rows: 0 Ask, 1 separator, 2 Auto Rename, 3 Manual Rename, 4 Replace, 5 Skip.
    switch (m->listIndex(QStringLiteral("uDuplicateBehaveMenu"))) {
    case 0:
        wu->uDuplicateBehave = 1;
        return true;
    case 2:
        wu->uDuplicateBehave = 2;
        return true;
    case 3:
        wu->uDuplicateBehave = 5;
        return true;
    case 4:
        wu->uDuplicateBehave = 3;
        return true;
    case 5:
        wu->uDuplicateBehave = 4;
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
    if (wu->Type() == 1) {
        // An unsplit job takes aliases as alias files and every invisible file.
        wu->AliasesBehave = 1;
        wu->InvisiblesBehave = 7;
        return true;
    }
    const int row = m->listIndex(QStringLiteral("sSpecialAliasesBehaveMenu"));
    if (row < 0 || row > 3)
        return Failed(Text("kAliasesMenuHasWrongListindex"), wu);
    wu->AliasesBehave = row;
    wu->InvisiblesBehave = (m->checked(QStringLiteral("sSpecialIncludeDSStore")) ? 4 : 0) +
                           (m->checked(QStringLiteral("sSpecialIncludeIcon")) ? 2 : 0) +
                           (m->checked(QStringLiteral("sSpecialIncludeOtherInvisible")) ? 1 : 0);
    return true;
}

bool Mr_CheckerClass::CheckRenaming(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    FormDictionary& names = m->dictionary(QStringLiteral("uNameBox"));
    bool isNumber = false;
    const int mode = names.lookup(QStringLiteral("uNameBehave"), QStringLiteral("0")).toInt(&isNumber);
    if (!isNumber || mode < 1 || mode > 6)
        return Failed(Text("kUNameBehaveWrongType"), wu);
    wu->uNameBehave = mode;
    wu->uNameTagFoldersBehave = names.lookup(QStringLiteral("uNameTagFoldersBehave"), QVariant()).toBool();
    return true;
}

void Mr_CheckerClass::ReadPreview(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    wu->PreviewBehave = m->checked(wu->Type() == 0 ? QStringLiteral("sPreview") : QStringLiteral("uPreview"));
}

bool Mr_CheckerClass::CheckSystemFolders(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    const SystemFolderGuard guard;
    const QList<FolderItem> sources = wu->Type() == 0 ? QList<FolderItem>{wu->sSourceFolder} : wu->uSourceFolder;
    for (int special = 0; special < guard.count(); ++special) {
        for (const FolderItem& source : sources) {
            if (guard.hits(special, source)) {
                const QString shown = guard.shownPath(special);
                // A move that the user let fall back to a copy gets the copy question.
                if (wu->CopyBehave == 2)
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
    if (wu->Type() == 0) {
        if (samePlace(wu->sSourceFolder, wu->DestinationFolder))
            return Failed(Text("kSameSourceAndDestinationFolder"), wu);
        if (insidePlace(wu->sSourceFolder, wu->DestinationFolder))
            return Failed(Text("kDestinationIsInsideTheSourceFolder"), wu);
        return true;
    }
    // A source inside the destination is allowed.
    for (const FolderItem& source : std::as_const(wu->uSourceFolder)) {
        if (samePlace(source, wu->DestinationFolder))
            return Failed(Text("kSameSourceAndDestinationFolder"), wu);
        if (insidePlace(source, wu->DestinationFolder))
            return Failed(Text("kDestinationIsInsideOneOfTheSourceFolders"), wu);
        App::YieldToNextThread();
    }
    return true;
}
