#pragma once
#include "job/QLWorkItemClass.h"
#include "platform/FolderItem.h"
#include "platform/HeldFolders.h"
#include "platform/VolumeFacts.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The names the items of an unsplit job are due at in their destination folders, compared as each folder's volume
// compares names: two items are due at one name where that volume takes their names as one ("Readme" and "README" on
// exFAT). Step 2 finds the job's own duplicates with it; step 3 keeps it, so that a name given to an item there is
// never one that another item of the job is due at.
class DueNames {
public:
    using Items = QList<std::shared_ptr<QLWorkItemClass>>;
    using VolumeOf = std::function<const VolumeFacts&(HeldFolders::Ref folder)>;
    // items: the job's, by list position; itemFolder: the held destination folder of each.
    DueNames(HeldFolders& held, const Items& items, const std::vector<HeldFolders::Ref>& itemFolder, VolumeOf volumeOf);

    // The item at list position index, due at its DestinationFI: removed before that changes, added again after.
    void add(int index);
    void remove(int index);
    // The last item before index due at its name; -1 where there is none.
    int occupant(int index) const;
    // Whether an item of the job is due at candidate, a name in the destination folder of the item at index.
    bool taken(int index, const FolderItem& candidate) const;

    // Test seam for volumes that fold letter case (see Mr_CopyClass::setFoldSeamForTesting).
    using FoldSeam = std::function<bool(const QByteArray& a, const QByteArray& b)>;
    static void setFoldSeam(FoldSeam seam);

private:
    struct Folding {
        bool folds = false;
        QList<QByteArray> names; // from the job's first folder on the volume down to the item's folder
        QByteArray slot;         // that folder and the broad keys of the names
    };
    HeldFolders::Ref folderOf(int index) const;
    Folding foldingOf(HeldFolders::Ref folder) const;
    QByteArray slotOf(int index, const FolderItem& destination) const;
    bool oneName(int index, const QByteArray& a, const QByteArray& b) const;
    // Whether the item at other (due in index's slot) is due at what the volume takes as name in index's folder.
    bool sameName(int index, const QByteArray& name, int other) const;

    HeldFolders& m_held;
    const Items& m_items;
    const std::vector<HeldFolders::Ref>& m_itemFolder;
    VolumeOf m_volumeOf;
    // By slot, each slot's items in list order. A slot is the destination path where the volume tells letter case
    // apart; where it folds case, the destination folder with a broad key of the name: its items may still be names
    // the volume keeps apart, which sameName settles.
    QHash<QByteArray, QList<int>> m_due;
    mutable QHash<HeldFolders::Ref, Folding> m_folding; // by destination folder
};
