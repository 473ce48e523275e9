#pragma once
#include "platform/FolderLock.h"
#include "platform/HeldFolders.h"

#include <QByteArray>
#include <QHash>
#include <QList>

// Folders of the job's own inside folders it removes entries from. An entry to be removed is first renamed into one,
// so that it is looked at where no other user can swap it for another, and only then unlinked (see
// EntryOps::removeCopied). Each is made on first use with a fresh name nobody can foresee, and taken only where what
// is opened at that name is the job's own: empty, 0700 and the euid's (see Temporaries::checkOwn); on a volume that
// keeps no owners or modes (exFAT, FAT) the unforeseeable name is all that keeps others out. One per folder, however
// many entries go through it; each is removed again (while it is the one made and empty) by removeInside() or
// removeAll(), at the latest when the table goes.
// The folder in use is locked (FolderLock), so that other jobs tell it from an earlier job's leftover; only the one
// used last is, since a move may make thousands and a lock keeps a descriptor. One left unlocked while empty may be
// removed by a later job as a leftover: it is found gone (or not the one made) when it is next used, and made anew.
// Where the volume has no room for one, an entry leaves its folder without it only where that folder keeps others out
// by itself (guardOf, EntryOps::removeCopiedWithoutRoom); one is made again on the next use, once room was freed.
// Not thread-safe: one owner at a time.
class PrivateFolders {
public:
    explicit PrivateFolders(HeldFolders& held) : m_held(held) {}
    ~PrivateFolders() { removeAll(); }
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

    // What keeps others from exchanging an entry of the open folder between the job's look at it and its removal, where
    // no private folder can be made in it (its volume has no room):
    enum class Guard {
        // Nothing: another user may write it, it is sticky, its volume does not enforce the modes it shows (a FUSE
        // volume without default_permissions), or that cannot be told.
        None,
        // The folder itself: no other user may write it, on a volume that enforces that; an entry told there stays the
        // one told.
        Closed,
        // FAT or exFAT, which keep no owners or modes: a fresh name in the folder itself keeps others out as well as a
        // private folder's does there.
        FreshName,
    };
    static Guard guardOf(int folderFd);

    // The private folder inside the held folder, made there on first use (again where the one made was taken
    // away); kNone with the errno in *error where none can be made.
    HeldFolders::Ref inside(HeldFolders::Ref folder, int* error);
    // Removes the one inside folder, if any (before folder itself is removed).
    void removeInside(HeldFolders::Ref folder);
    void removeAll();
    // The paths of those that could not be removed (something stayed in them), for the job's notes.
    const QList<QByteArray>& kept() const { return m_kept; }

private:
    void remove(HeldFolders::Ref folder, HeldFolders::Ref made);

    HeldFolders& m_held;
    QHash<HeldFolders::Ref, HeldFolders::Ref> m_made; // by the folder each is in
    FolderLock m_lock;                                // on the one used last
    HeldFolders::Ref m_locked = HeldFolders::kNone;
    QList<QByteArray> m_kept;
};
