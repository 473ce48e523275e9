// Step 2 of the copy stage: unsplit duplicates, found and resolved as the user chose (ask, auto rename,
// manual rename, replace, skip). Nothing is deleted here: an existing entry resolved as Replace is set aside by
// step 3 right before its replacement is placed and removed once it has arrived, so a cancel or a failed copy
// leaves the user's file in place.
// Two items of the job planned for one destination path are duplicates too, so that neither is lost.
#include "job/NRVGlobals_Text.h"
#include "platform/EntryOps.h"
#include "platform/Names.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/copy/kCopy.h"

#include <QHash>
#include <QList>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace {

// The destination paths of the job's items still due to be placed (not done), each with its items in list order.
class DuePaths {
public:
    void add(const QByteArray& path, int index)
    {
        QList<int>& list = m_items[path];
        list.insert(std::lower_bound(list.begin(), list.end(), index), index);
    }
    void remove(const QByteArray& path, int index)
    {
        const auto it = m_items.find(path);
        if (it == m_items.end())
            return;
        it->removeOne(index);
        if (it->isEmpty())
            m_items.erase(it);
    }
    // The last item before index still due at path; -1 when there is none.
    int occupant(const QByteArray& path, int index) const
    {
        const auto it = m_items.constFind(path);
        if (it == m_items.constEnd())
            return -1;
        const auto pos = std::lower_bound(it->cbegin(), it->cend(), index);
        return pos == it->cbegin() ? -1 : *(pos - 1);
    }
    bool taken(const QByteArray& path) const { return m_items.contains(path); }

private:
    QHash<QByteArray, QList<int>> m_items;
};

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

    // Scan: an item is a duplicate when an earlier item of the job is due at its path, or an entry is on disk there.
    DuePaths due;
    QList<int> duplicates;
    for (int i = 0; i < n; ++i) {
        QLWorkItemClass& item = *items[i];
        if (item.Done) {
            checkpoint();
            continue;
        }
        if (!item.DestinationFI.isNull()) {
            const QByteArray path = item.DestinationFI.pathBytes();
            if (due.occupant(path, i) >= 0) {
                duplicates.append(i);
                job.Log_Duplicates.append(item.DestinationFI.pathWithoutSlash());
            } else if (item.DestinationFI.exists()) {
                duplicates.append(i);
                job.Log_Duplicates.append(item.DestinationFI.path());
            }
            due.add(path, i);
        }
        if (cancelledBy(&Events::Part2_CheckForAndResolveDuplicates_ProgressUpdate, i + 1, n))
            return false;
        checkpoint();
    }

    // A new name must be free on disk and among the paths of every item of the job still to be placed.
    const auto isFree = [&](const FolderItem& candidate) {
        return !candidate.isNull() && !due.taken(candidate.pathBytes()) && !candidate.exists();
    };
    const auto moveTo = [&](int index, const FolderItem& candidate, const QString& name) {
        QLWorkItemClass& item = *items[index];
        due.remove(item.DestinationFI.pathBytes(), index);
        item.DestinationName = name;
        item.DestinationFI = candidate;
        due.add(candidate.pathBytes(), index);
    };
    const auto skip = [&](int index, const QString& existingPath) {
        QLWorkItemClass& item = *items[index];
        item.Done = true; // left in its source; counted as a skipped duplicate
        due.remove(item.DestinationFI.pathBytes(), index);
        m_replaceResolved.remove(index);
        job.Log_Duplicates_Skipped.append(existingPath);
    };

    const int m = int(duplicates.size());
    for (int k = 1; k <= m; ++k) {
        const int index = duplicates[k - 1];
        QLWorkItemClass& item = *items[index];
        const QByteArray path = item.DestinationFI.pathBytes();
        const int occupant = due.occupant(path, index);
        const bool onDisk = item.DestinationFI.exists();
        if (item.Done || (occupant < 0 && !onDisk)) {
            checkpoint();
            continue; // its path is free by now
        }
        // Within the job the question shows the occupant's source as the existing file.
        const FolderItem existing = occupant >= 0 ? items[occupant]->SourceFI : item.DestinationFI;
        const QString existingPath = occupant >= 0 ? item.DestinationFI.pathWithoutSlash() : item.DestinationFI.path();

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
            const QString headline = NRVGlobals::FillWith(Text("kManualRenameHeadline"), {item.DestinationName});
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
                if (isFree(candidate)) {
                    moveTo(index, candidate, name);
                    job.Log_Duplicates_ManualRenamed.append(existingPath + QStringLiteral(" --> ") + name);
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
                    due.remove(item.DestinationFI.pathBytes(), index);
                    m_replaceResolved.remove(index);
                    break;
                }
                const FolderItem candidate = folder.child(name);
                checkpoint();
                if (isFree(candidate)) {
                    moveTo(index, candidate, name);
                    job.Log_Duplicates_AutoRenamed.append(existingPath + QStringLiteral(" --> ") + name);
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
            m_replaceResolved.insert(index, {item.DestinationFI.exists() ? item.DestinationFI.path() : existingPath,
                                             !answeredForThisOne, entryAt(item.DestinationFI),
                                             EntryOps::birthTime(AT_FDCWD, item.DestinationFI.pathBytes())});
            break;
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
