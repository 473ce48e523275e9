// Step 2 of the copy stage: unsplit duplicates, found and resolved as the user chose (ask, auto rename,
// manual rename, replace, skip). Nothing is deleted here: an existing entry resolved as Replace is set aside by
// step 3 right before its replacement is placed and removed once it has arrived, so a cancel or a failed copy
// leaves the user's file in place.
// Two items of the job planned for one destination path are duplicates too, so that neither is lost; so are two
// whose names a volume that folds letter case takes as one ("Readme" and "README" on exFAT).
#include "job/NRVGlobals_Text.h"
#include "platform/EntryOps.h"
#include "platform/Names.h"
#include "stages/copy/CopyFolders.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/copy/kCopy.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The job's items still due to be placed (not done), by slot, each slot's items in list order. A slot is the
// destination path where the volume tells letter case apart. Where it folds case, a slot is the destination folder
// with a broad key of the name: its items may still be names the volume keeps apart, which same() settles.
class DuePaths {
public:
    void add(const QByteArray& slot, int index)
    {
        QList<int>& list = m_items[slot];
        list.insert(std::lower_bound(list.begin(), list.end(), index), index);
    }
    void remove(const QByteArray& slot, int index)
    {
        const auto it = m_items.find(slot);
        if (it == m_items.end())
            return;
        it->removeOne(index);
        if (it->isEmpty())
            m_items.erase(it);
    }
    // The last item before index due in slot under a name that same() takes as its own; -1 when there is none.
    template <class Same> int occupant(const QByteArray& slot, int index, const Same& same) const
    {
        const auto it = m_items.constFind(slot);
        if (it == m_items.constEnd())
            return -1;
        for (auto pos = std::lower_bound(it->cbegin(), it->cend(), index); pos != it->cbegin();) {
            --pos;
            if (same(*pos))
                return *pos;
        }
        return -1;
    }
    template <class Same> bool taken(const QByteArray& slot, const Same& same) const
    {
        const auto it = m_items.constFind(slot);
        return it != m_items.constEnd() && std::any_of(it->cbegin(), it->cend(), same);
    }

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

// A key shared by every two names that a volume folding letter case may take as one, and by some it keeps apart:
// Unicode case folding, after upper case, since exFAT compares names by its table of upper case letters (which
// may take "ı" for "I").
QByteArray broadKey(const QByteArray& name)
{
    return Names::fromBytes(name).toUpper().toCaseFolded().toUtf8();
}

QMutex g_foldSeamLock;
Mr_CopyClass::FoldSeam g_foldSeam;
std::atomic<bool> g_foldSeamSet{false};

bool foldSeamSet()
{
    return g_foldSeamSet.load(std::memory_order_relaxed);
}

// The seam's answer for the pair, or nothing while it is not set.
std::optional<bool> foldSeam(const QByteArray& a, const QByteArray& b)
{
    if (!foldSeamSet())
        return std::nullopt;
    QMutexLocker lock(&g_foldSeamLock);
    if (!g_foldSeam)
        return std::nullopt;
    return g_foldSeam(a, b);
}

} // namespace

void Mr_CopyClass::setFoldSeamForTesting(FoldSeam seam)
{
    QMutexLocker lock(&g_foldSeamLock);
    g_foldSeamSet = bool(seam);
    g_foldSeam = std::move(seam);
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
    // found by the volume's own look-up, and two destinations of the job are one where every name from the job's
    // first folder on that volume down is a name the volume takes as the other's (asked once per pair whose broad
    // keys are equal; a folder's identity cannot tell, as FUSE volumes give each spelling an inode of its own).
    // Elsewhere the slot is the path itself, and nothing is asked.
    DuePaths due;
    HeldFolders& held = m_folders->held();
    struct Folding {
        bool folds = false;
        QList<QByteArray> names; // from the job's first folder on the volume down to the item's folder
        QByteArray slot;         // that folder and the broad keys of the names
    };
    QHash<HeldFolders::Ref, Folding> folding; // by destination folder
    const auto folderOf = [&](int index) {
        return size_t(index) < m_itemFolder.size() ? m_itemFolder[size_t(index)] : HeldFolders::kNone;
    };
    const auto foldingOf = [&](HeldFolders::Ref folder) {
        if (folder == HeldFolders::kNone)
            return Folding();
        if (const auto known = folding.constFind(folder); known != folding.constEnd())
            return *known;
        Folding f;
        f.folds = !volumeAt(folder).caseSensitive || foldSeamSet();
        if (f.folds) {
            HeldFolders::Ref top = folder;
            const quint64 device = held.id(folder).device;
            while (held.parent(top) != HeldFolders::kNone && held.id(held.parent(top)).device == device) {
                f.names.prepend(held.name(top));
                top = held.parent(top);
            }
            const FolderId id = held.id(top);
            f.slot = QByteArray(1, '\0') + QByteArray::number(id.device) + ':' + QByteArray::number(id.inode);
            for (const QByteArray& name : std::as_const(f.names))
                f.slot += '/' + broadKey(name);
        }
        folding.insert(folder, f);
        return f;
    };
    const auto slotOf = [&](int index, const FolderItem& destination) {
        const Folding f = foldingOf(folderOf(index));
        return f.folds ? f.slot + '/' + broadKey(destination.nameBytes()) : destination.pathBytes();
    };
    // Two names the volume of index's folder takes as one (where that folder cannot be opened, taken as one).
    const auto oneName = [&](int index, const QByteArray& a, const QByteArray& b) {
        if (a == b)
            return true;
        if (const std::optional<bool> seam = foldSeam(a, b))
            return *seam;
        const HeldFolders::Ref folder = folderOf(index);
        const HeldFolders::Use in = held.use(folder);
        return !in || volumeAt(folder).takesAsOne(in.fd(), a, b);
    };
    // Whether the item at other (due in index's slot) is due at what the volume takes as name in index's folder.
    const auto sameName = [&](int index, const QByteArray& name) {
        return [&, index, name](int other) {
            const QByteArray otherName = items[other]->DestinationFI.nameBytes();
            const Folding mine = foldingOf(folderOf(index));
            if (!mine.folds)
                return otherName == name; // the slot is the path
            const Folding theirs = foldingOf(folderOf(other));
            if (theirs.names.size() != mine.names.size())
                return false;
            for (qsizetype k = 0; k < mine.names.size(); ++k) {
                if (!oneName(index, mine.names[k], theirs.names[k]))
                    return false;
            }
            return oneName(index, name, otherName);
        };
    };
    const auto occupantOf = [&](int index) {
        const FolderItem& destination = items[index]->DestinationFI;
        return due.occupant(slotOf(index, destination), index, sameName(index, destination.nameBytes()));
    };

    // Scan: an item is a duplicate when an earlier item of the job is due at its path, or an entry is on disk there.
    QList<int> duplicates;
    for (int i = 0; i < n; ++i) {
        QLWorkItemClass& item = *items[i];
        if (item.Done) {
            checkpoint();
            continue;
        }
        if (!item.DestinationFI.isNull()) {
            if (const int occupant = occupantOf(i); occupant >= 0) {
                duplicates.append(i);
                job.Log_Duplicates.append(items[occupant]->DestinationFI.pathWithoutSlash());
            } else if (item.DestinationFI.exists()) {
                duplicates.append(i);
                job.Log_Duplicates.append(item.DestinationFI.path());
            }
            due.add(slotOf(i, item.DestinationFI), i);
        }
        if (cancelledBy(&Events::Part2_CheckForAndResolveDuplicates_ProgressUpdate, i + 1, n))
            return false;
        checkpoint();
    }

    // A new name must be free on disk and among the names of every item of the job still to be placed.
    const auto isFree = [&](int index, const FolderItem& candidate) {
        return !candidate.isNull() && !due.taken(slotOf(index, candidate), sameName(index, candidate.nameBytes())) &&
               !candidate.exists();
    };
    const auto moveTo = [&](int index, const FolderItem& candidate, const QString& name) {
        QLWorkItemClass& item = *items[index];
        due.remove(slotOf(index, item.DestinationFI), index);
        item.DestinationName = name;
        item.DestinationFI = candidate;
        due.add(slotOf(index, candidate), index);
    };
    const auto skip = [&](int index, const QString& existingPath) {
        QLWorkItemClass& item = *items[index];
        item.Done = true; // left in its source; counted as a skipped duplicate
        due.remove(slotOf(index, item.DestinationFI), index);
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
        const int occupant = occupantOf(index);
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
                    due.remove(slotOf(index, item.DestinationFI), index);
                    m_replaceResolved.remove(index);
                    break;
                }
                const FolderItem candidate = folder.child(name);
                checkpoint();
                if (isFree(index, candidate)) {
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
