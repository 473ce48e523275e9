// Step 2 of the copy stage: unsplit duplicates, found and resolved as the user chose (ask, auto rename,
// manual rename, replace, skip). Nothing is deleted here: an existing entry resolved as Replace is set aside by
// step 3 right before its replacement is placed and removed once it has arrived, so a cancel or a failed copy
// leaves the user's file in place.
// Two items of the job planned for one destination path are duplicates too, so that neither is lost; so are two
// whose names a volume that folds letter case takes as one ("Readme" and "README" on exFAT).
#include "job/NRVGlobals_Text.h"
#include "platform/DescriptorBudget.h"
#include "platform/EntryOps.h"
#include "platform/Names.h"
#include "stages/copy/CopyFolders.h"
#include "stages/copy/DueNames.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/copy/kCopy.h"

#include <QList>

#include <atomic>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The entry at a destination path as the duplicate step sees it: a Replace takes only this one.
std::optional<struct stat> entryAt(const FolderItem& item)
{
    struct stat st;
    if (item.isNull() || ::lstat(item.pathBytes().constData(), &st) != 0)
        return std::nullopt;
    return st;
}

// The longest name a folder of any of the system's volumes takes, in bytes.
constexpr qsizetype kLongestName = 255;

// A name the user typed that can name an entry of the folder.
bool isUsableName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0')) &&
           Names::toBytes(name).size() <= kLongestName;
}

} // namespace

void Mr_CopyClass::setFoldSeamForTesting(FoldSeam seam)
{
    DueNames::setFoldSeam(std::move(seam));
}

bool Mr_CopyClass::Part2_CheckForAndResolveDuplicates()
{
    if (WUC->Type() != JobType::kUnsplit)
        return true; // a split job makes every destination folder new: no duplicates
    auto& job = *WUC;
    const auto& items = job.QLWorkItems;
    const int n = int(items.size());
    if (cancelledBy(&Events::Part2_CheckForAndResolveDuplicates_Started,
                    kCopy::Caption("Part2_CheckForAndResolveDuplicates_Caption"), n))
        return false;

    // Where a destination volume folds letter case, names are compared as it compares them: an entry on disk is
    // found by the volume's own look-up, and two items of the job by DueNames. Kept for step 3, which may still give
    // an item a new name.
    m_due =
        std::make_unique<DueNames>(m_folders->held(), items, m_itemFolder,
                                   [this](HeldFolders::Ref folder) -> const VolumeFacts& { return volumeAt(folder); });
    DueNames& due = *m_due;

    // Scan: an item is a duplicate when an earlier item of the job is due at its path, or an entry is on disk there.
    QList<int> duplicates;
    for (int i = 0; i < n; ++i) {
        QLWorkItemClass& item = *items[i];
        if (item.Done) {
            checkpoint();
            continue;
        }
        if (!item.DestinationFI.isNull()) {
            if (const int occupant = due.occupant(i); occupant >= 0) {
                duplicates.append(i);
                job.Log_Duplicates.append(items[occupant]->DestinationFI.pathWithoutSlash());
            } else if (item.DestinationFI.exists()) {
                duplicates.append(i);
                job.Log_Duplicates.append(item.DestinationFI.path());
            }
            due.add(i);
        }
        if (cancelledBy(&Events::Part2_CheckForAndResolveDuplicates_ProgressUpdate, i + 1, n))
            return false;
        checkpoint();
    }

    // A new name must be free on disk and among the names of every item of the job still to be placed.
    const auto isFree = [&](int index, const FolderItem& candidate) {
        return !candidate.isNull() && !due.taken(index, candidate) && !candidate.exists();
    };
    const auto moveTo = [&](int index, const FolderItem& candidate, const QString& name) {
        QLWorkItemClass& item = *items[index];
        due.remove(index);
        item.DestinationName = name;
        item.DestinationFI = candidate;
        due.add(index);
    };
    const auto skip = [&](int index, const QString& existingPath) {
        QLWorkItemClass& item = *items[index];
        item.Done = true; // left in its source; counted as a skipped duplicate
        due.remove(index);
        m_replaceResolved.remove(index);
        job.Log_Duplicates_Skipped.append(existingPath);
    };

    const int m = int(duplicates.size());
    for (int k = 1; k <= m; ++k) {
        const int index = duplicates[k - 1];
        QLWorkItemClass& item = *items[index];
        if (item.Done) {
            checkpoint();
            continue;
        }
        const int occupant = due.occupant(index);
        const bool onDisk = item.DestinationFI.exists();
        if (occupant < 0 && !onDisk) {
            checkpoint();
            continue; // its path is free by now
        }
        // Within the job the question shows the occupant's source as the existing file. A rename is logged with the
        // item's own path, which is the occupant's but for letter case.
        const FolderItem existing = occupant >= 0 ? items[occupant]->SourceFI : item.DestinationFI;
        const QString existingPath =
            occupant >= 0 ? items[occupant]->DestinationFI.pathWithoutSlash() : item.DestinationFI.path();
        const QString ownPath = occupant >= 0 ? item.DestinationFI.pathWithoutSlash() : existingPath;

        int behave = job.uDuplicateBehave;
        bool answeredForThisOne = false; // the user saw this duplicate and chose for it alone
        if (behave == DuplicateMode::kAsk) {
            const int answer =
                raiseEvent(&Events::Part2_CheckForAndResolveDuplicates_DuplicateFound, item.SourceFI, existing, k, m);
            if (answer == kAbortJob)
                return Failed(kUserCancelled());
            if (DuplicateMode::resolves(answer)) {
                behave = answer;
                answeredForThisOne = true;
            } else if (DuplicateMode::resolves(answer - kForAllDuplicates)) {
                behave = answer - kForAllDuplicates;
                job.uDuplicateBehave = behave; // for every remaining duplicate of the job
            } else {
                return Failed(Text("kDuplicateAskingReturnedUndefinedType"));
            }
        }

        const FolderItem folder = item.DestinationFI.parent();
        switch (behave) {
        case DuplicateMode::kManualRename: {
            QString base, extension;
            NRVGlobals::ExtractFileNameAndExtension(item.DestinationName, base, extension);
            const QString headline =
                NRVGlobals::FillWith(Text("kManualRenameHeadline"), {Names::shown(item.DestinationName)});
            QString name = base + extension;
            for (;;) {
                // With nobody to ask the file is skipped: a name left as it is would stay taken.
                const int answer = m_owner ? raiseEvent(&Events::Part2_CheckForAndResolveDuplicates_ManualRename,
                                                        headline, name, 0, int(base.size()))
                                           : kSkipFile;
                if (answer == kSkipFile) {
                    skip(index, existingPath);
                    break;
                }
                const FolderItem candidate = isUsableName(name) ? folder.child(name) : FolderItem();
                checkpoint();
                if (isFree(index, candidate)) {
                    moveTo(index, candidate, name);
                    job.Log_Duplicates_ManualRenamed.append(ownPath + QStringLiteral(" --> ") + name);
                    break;
                }
            }
            break;
        }
        case DuplicateMode::kAutoRename: {
            QString base, extension;
            NRVGlobals::ExtractFileNameAndExtension(item.DestinationName, base, extension);
            for (qint64 number = 1;; ++number) {
                const QString name = base + QLatin1Char(' ') + QString::number(number) + extension;
                if (!isUsableName(name)) {
                    // No free name fits: the item fails as such and is not listed as renamed.
                    item.Done = true;
                    item.ErrorMessage = Text("kNameTooLong");
                    due.remove(index);
                    m_replaceResolved.remove(index);
                    break;
                }
                const FolderItem candidate = folder.child(name);
                checkpoint();
                if (isFree(index, candidate)) {
                    // Kept for step 3, where the name may be taken after all.
                    m_autoRenamed.insert(index, {item.DestinationName, ownPath, job.Log_Duplicates_AutoRenamed.size()});
                    moveTo(index, candidate, name);
                    job.Log_Duplicates_AutoRenamed.append(ownPath + QStringLiteral(" --> ") + name);
                    break;
                }
            }
            break;
        }
        case DuplicateMode::kReplace: // nothing is deleted here; step 3 replaces the entry when it places this item
            if (occupant >= 0) {
                // The job's own earlier item stays in its source, a skipped duplicate; this one takes its place.
                skip(occupant, existingPath);
            }
            // Step 3 looks at the entry again when it acts: an automatic Replace never takes a plain folder, nor
            // turns a package into a file or a file into a package.
            {
                const std::optional<struct stat> entry = entryAt(item.DestinationFI);
                m_replaceResolved.insert(index, {item.DestinationFI.exists() ? item.DestinationFI.path() : existingPath,
                                                 !answeredForThisOne, entry,
                                                 EntryOps::birthTime(AT_FDCWD, item.DestinationFI.pathBytes()),
                                                 holdResolved(index, item.DestinationFI.nameBytes(), entry)});
                break;
            }
        case DuplicateMode::kSkip:
            skip(index, existingPath);
            break;
        default:
            return Failed(Text("kDuplicateHandlingReturnedUndefinedType"));
        }
        checkpoint();
    }

    if (cancelledBy(&Events::Part2_CheckForAndResolveDuplicates_Finished))
        return false;
    return true;
}

namespace {
// Entries held by every copy stage (those a Replace takes, and those placed), as one table of the descriptor budget.
std::atomic<int> g_entriesHeld{0};
} // namespace

Mr_CopyClass::HeldEntry::HeldEntry(UniqueFd descriptor) : fd(std::move(descriptor))
{
    DescriptorBudget::opened();
    ++g_entriesHeld;
}

Mr_CopyClass::HeldEntry::~HeldEntry()
{
    DescriptorBudget::closed();
    --g_entriesHeld;
}

std::shared_ptr<Mr_CopyClass::HeldEntry> Mr_CopyClass::holdResolved(int index, const QByteArray& name,
                                                                    const std::optional<struct stat>& entry)
{
    if (!entry || index < 0 || size_t(index) >= m_itemFolder.size() ||
        DescriptorBudget::tableOver(g_entriesHeld.load() + 1))
        return nullptr;
    const HeldFolders::Use in = m_folders->held().use(m_itemFolder[size_t(index)]);
    if (!in)
        return nullptr;
    UniqueFd fd(::openat(in.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    // Only the entry the duplicate was resolved for: anything else at the name now is told at its item's start.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !EntryOps::sameEntry(st, *entry))
        return nullptr;
    return std::make_shared<HeldEntry>(std::move(fd));
}

std::unique_ptr<Mr_CopyClass::HeldEntry> Mr_CopyClass::holdPlaced(int folderFd, const QByteArray& name,
                                                                  const FolderId& placed)
{
    if (DescriptorBudget::tableOver(g_entriesHeld.load() + 1))
        return nullptr;
    UniqueFd fd(::openat(folderFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || FolderId::of(st) != placed)
        return nullptr;
    return std::make_unique<HeldEntry>(std::move(fd));
}

Mr_CopyClass::TakenName Mr_CopyClass::takenName(Transfer& transfer, int folderFd, bool moved, QString* why)
{
    const int index = transfer.index;
    auto& job = *WUC;
    if (job.Type() != JobType::kUnsplit || !m_due || index < 0 || index >= job.QLWorkItems.size() ||
        m_replaceResolved.contains(index))
        return TakenName::Fails;
    // An item that step 2 renamed keeps that answer; any other goes by the job's way with duplicates.
    const auto renamed = m_autoRenamed.constFind(index);
    const int behave = renamed != m_autoRenamed.cend() ? int(DuplicateMode::kAutoRename) : job.uDuplicateBehave;
    if (behave == DuplicateMode::kSkip)
        return TakenName::Skipped;
    if (behave != DuplicateMode::kAutoRename)
        return TakenName::Fails;

    QLWorkItemClass& item = *job.QLWorkItems[index];
    const QString takenPath = item.DestinationFI.path();
    const QString original = renamed != m_autoRenamed.cend() ? renamed->name : item.DestinationName;
    QString base, extension;
    NRVGlobals::ExtractFileNameAndExtension(original, base, extension);
    const FolderItem folder = item.DestinationFI.parent();
    const VolumeFacts& volume = volumeAt(transfer.destinationFolder);
    // The next name free in the folder as its volume looks names up (folding letter case where it does), and among
    // the names the job's items are due at. The placing itself reserves it, never over anything.
    for (qint64 number = 1;; ++number) {
        const QString name = base + QLatin1Char(' ') + QString::number(number) + extension;
        const QByteArray bytes = Names::toBytes(name);
        if (!isUsableName(name)) {
            *why = Text("kNameTooLong");
            return TakenName::Fails;
        }
        if (const QString problem = nameProblem(bytes, folderFd, volume); !problem.isEmpty()) {
            *why = problem;
            return TakenName::Fails;
        }
        const FolderItem candidate = folder.child(name);
        if (candidate.isNull() || m_due->taken(index, candidate))
            continue;
        struct stat st;
        const int seen = EntryOps::statAt(folderFd, bytes, &st);
        if (seen == 0)
            continue;
        if (seen != ENOENT) {
            *why = placeReason(seen, transfer, moved, false);
            return TakenName::Fails;
        }
        m_due->remove(index);
        item.DestinationName = name;
        item.DestinationFI = candidate;
        m_due->add(index);
        // Listed once, under the name it arrives under.
        if (renamed != m_autoRenamed.cend()) {
            job.Log_Duplicates_AutoRenamed[renamed->line] = renamed->path + QStringLiteral(" --> ") + name;
        } else {
            job.Log_Duplicates.append(takenPath);
            m_autoRenamed.insert(index, {original, takenPath, job.Log_Duplicates_AutoRenamed.size()});
            job.Log_Duplicates_AutoRenamed.append(takenPath + QStringLiteral(" --> ") + name);
        }
        return TakenName::Renamed;
    }
}

void Mr_CopyClass::skipTakenName(int index)
{
    auto& job = *WUC;
    QLWorkItemClass& item = *job.QLWorkItems[index];
    item.Done = true;
    item.ErrorMessage.clear();
    const QString takenPath = item.DestinationFI.path();
    job.Log_Duplicates.append(takenPath);
    job.Log_Duplicates_Skipped.append(takenPath);
    m_owner.call(&Events::Part3_MoveOrCopyTheFiles_ItemSkipped, index + 1);
}
