#pragma once
#include "job/QLWorkUnitClass.h"
#include "platform/FolderItem.h"

#include <QHash>
#include <QList>
#include <QSet>

// The copy stage's safety rules for one run, so that a job never loses a file of its own:
// - an item found outside the job's source folder(s) (a resolved file link, or anything inside a resolved
//   folder link) is copied, never moved, also in a move job;
// - an existing destination entry is never removed when it is, contains or lies inside a source item or source
//   folder of the job, or is or contains a folder the job made or an item the job placed earlier. Identity is the
//   device and inode, not the path text: a case-insensitive destination makes two paths one file.
// The identities are gathered only when an existing destination is first met, so a job onto an empty
// destination pays nothing for them.
class CopyGuard {
public:
    explicit CopyGuard(const QLWorkUnitClass& job);

    // True when the item's real location lies inside one of the job's source folders.
    bool liesInsideSources(const FolderItem& source);

    void noteMadeFolder(const FolderItem& folder);
    void notePlaced(const FolderItem& destination);
    // True when the existing entry may be removed to make room for an item.
    bool mayRemove(const FolderItem& existing);

private:
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Identity&) const = default;
    };
    friend size_t qHash(const Identity& id, size_t seed) { return qHashMulti(seed, id.device, id.inode); }

    void addIdentity(const FolderItem& item, bool alsoResolved);
    void gatherIdentities();
    bool isProtected(const FileInfo& info) const;

    const QLWorkUnitClass& m_job;
    QList<QByteArray> m_sourceRoots; // real paths of the source folders
    bool m_rootsKnown = false;
    QHash<QByteArray, bool> m_insideByParent; // real-path answer per parent folder, asked once
    QList<FolderItem> m_madeFolders;
    QList<FolderItem> m_placed;
    QSet<Identity> m_protected;
    bool m_gathered = false;
};
