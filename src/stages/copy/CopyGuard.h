#pragma once
#include "job/QLWorkUnitClass.h"
#include "platform/FolderItem.h"
#include "platform/HeldFolders.h"

#include <QHash>
#include <QList>
#include <QSet>

struct stat;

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

    // True when the item's real location lies inside one of the job's source folders (the logger's wording of a
    // move job; the copy stage itself goes by the folders it holds).
    bool liesInsideSources(const FolderItem& source);

    void noteMadeFolder(const FolderId& folder);
    void notePlaced(const FolderId& entry);
    // True for an entry this run placed under an item's name.
    bool placed(const FolderId& entry) const { return m_placedSet.contains(entry); }
    // The same by name, where an identity does not last (a volume that numbers entries anew once nothing holds them).
    void notePlacedName(HeldFolders& held, HeldFolders::Ref folder, const QByteArray& name);
    bool placedName(HeldFolders::Ref folder, const QByteArray& name) const
    {
        return m_placedNames.contains({folder, name});
    }
    // True when the entry name in the held destination folder (found as existing) may be removed to make room
    // for an item. Everything is looked at through the held folder, never by path.
    bool mayRemove(HeldFolders& held, HeldFolders::Ref folder, const QByteArray& name, const struct stat& existing);

private:
    void addIdentity(const FolderItem& item, bool alsoResolved);
    void gatherIdentities();
    bool isProtected(const FolderId& id) const { return m_protected.contains(id); }
    bool liesInsideSourceFolder(HeldFolders& held, HeldFolders::Ref folder);

    const QLWorkUnitClass& m_job;
    QList<QByteArray> m_sourceRoots; // real paths of the source folders
    bool m_rootsKnown = false;
    QHash<QByteArray, bool> m_insideByParent; // real-path answer per parent folder, asked once
    QList<FolderId> m_madeFolders;
    QSet<FolderId> m_placedSet;
    QSet<QPair<HeldFolders::Ref, QByteArray>> m_placedNames;
    QSet<HeldFolders::Ref> m_holdsPlaced; // destination folders with a placed entry somewhere below
    QSet<FolderId> m_protected;
    QSet<FolderId> m_sourceFolders; // the source folders and every folder the list builder walked
    QHash<HeldFolders::Ref, bool> m_insideByFolder;
    bool m_gathered = false;
};
