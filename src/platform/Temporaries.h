#pragma once
#include "platform/FolderLock.h"
#include "platform/HeldFolders.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <functional>
#include <optional>

// The names a job gives the entries it makes or moves for a while, and how a later job tells them from the user's
// own: ".quillet-" + what the entry is + "-" + 16 random hex digits (".quillet-move-9f1c…"), so that a job ended
// outright leaves entries that say what they may hold. Only names of exactly that shape, or of the shape older builds
// gave (".quillet-" + 16 hex digits), are a job's: ".quillet-notes.txt" is the user's. Older builds take every name
// beginning with ".quillet-" for one of theirs, so they keep their hands off the new ones too.
namespace Temporaries {

enum class Kind {
    Copy,    // a partial copy: its source was kept
    Move,    // moved entries, maybe their only copy
    Aside,   // an entry set aside from its name (the one a Replace replaces; a source entry that could not go back
             // under its name): maybe its only copy
    Work,    // a folder of the job's own (private, staging, probe)
    Passing, // a name an entry has for a moment on its way to removal or back
    Earlier, // the older shape: what it holds is not known
};

inline constexpr char kPrefix[] = ".quillet-";
// A fresh name of that kind, unpredictable to other users.
QByteArray freshName(Kind kind);
// What a name of the job's exact shape says; nullopt for any other name.
std::optional<Kind> kindOf(QByteArrayView name);

// An entry about to take a name that the job reserves first (a volume without RENAME_NOREPLACE, see
// EntryOps::renameUnlessTaken) has a fresh name that also says which name it is for: the kind's shape followed by "-"
// and 16 hex digits of a hash of that name (".quillet-move-9f1c…-04ab…"). It has that name before the reservation is
// made, so that a job ended outright never leaves a reservation that nothing tells from the user's own empty file: an
// empty entry beside a temporary tied to its name is that job's reservation, and the temporary is what was to take
// it. A name of this shape is of its kind for every build that knows the shape, and a temporary for older ones.
QByteArray tiedName(Kind kind, QByteArrayView target);
// The tie a name carries (the last 16 hex digits of a tied name), or empty where it is none.
QByteArray tieOf(QByteArrayView name);
// The tie of a temporary for the name target, whatever its letter case.
QByteArray tieFor(QByteArrayView target);

// A package a job fills at its own name holds one of these directly inside while it is unfinished: made before
// anything moves into it, removed as its last step. They are not of the temporary shape, so nothing takes them for
// empty leftovers.
inline constexpr char kUnfinishedMoveMarker[] =
    ".quillet-unfinished-move"; // it may hold the only copy of moved entries
inline constexpr char kUnfinishedCopyMarker[] = ".quillet-unfinished-copy"; // a partial copy, its source kept
enum class Unfinished { None, Copy, Move };
// What stands under the markers' names inside a folder. A marker is one only as a job makes it: a regular file of the
// euid's, mode 0600, one link; where the volume keeps no owners or modes of the job's (exFAT, FAT), a regular file with
// one link. Anything else of such a name (another user's file, a folder, a link, a file with a second name) is no
// marker: someone put it there, and it says nothing of an earlier job.
struct Markers {
    struct Entry {
        QByteArray name;
        quint32 owner = 0;
    };
    Unfinished unfinished = Unfinished::None; // the move's where both are markers
    quint32 owner = 0;                        // the marker's
    QList<Entry> others;                      // entries of a marker's name that are no markers
    int err = 0;                              // a look that failed: neither is known
};
// The markers inside the open folder folderFd (O_PATH will do), which is in the open folder parentFd, looked at without
// following links. What the volume keeps is found in parentFd (see keepsAt), and only where a file of a marker's name
// shows another owner or mode; where that cannot be found, owners and modes count as kept.
Markers markersAt(int parentFd, int folderFd);
// The marker as markersAt tells it.
Unfinished unfinishedAt(int parentFd, int folderFd);

// 0 when the open folder holds nothing but "." and "..", EEXIST when it holds something, else the errno (a listing
// that fails part way never reads as empty).
int emptiness(int folderFd);

// ---- Folders of the job's own ----

// Whether the folder open as fd, made by this process in the open folder parentFd a moment ago, is that folder: on
// parent's volume, empty, the euid's and closed to group and others. Where the volume shows no owner or mode of the
// job's on what the job makes (exFAT, FAT: found once per volume from a file the job makes there itself), those two
// cannot tell and are not asked. 0; EEXIST where it is someone else's folder (put at the name after the mkdir); else
// the errno of a look that failed.
int checkOwn(int parentFd, int fd);

// Locks the open folder (see FolderLock), waiting a moment where another job holds the lock for a look: 0, EWOULDBLOCK
// where it stays held elsewhere, or the errno of why it could not be asked (a volume that locks nothing among them).
int lockTaken(int fd, FolderLock* lock);
// As lockTaken, for a folder the job has just made: 0, EEXIST where it stays held elsewhere (a later job is removing
// the folder as an empty leftover), or the errno. Volumes that lock nothing (ENOLCK, EOPNOTSUPP) answer 0 with nothing
// held.
int lockMade(int fd, FolderLock* lock);

// Whether the folder open as fd is still the entry at name in parentFd (a later job may have removed it while it was
// empty and unlocked, and anyone who may write there may have put another folder in its place). 0 or EEXIST.
int stillAt(int parentFd, const QByteArray& name, int fd);

// mkdirat of a fresh name in parentFd (0700): 0 or errno. What a full FAT volume leaves half made goes again; EEXIST
// where nothing stands at the name is what sshfs answers where it has no room: ENOSPC where the volume shows none.
int makeFresh(int parentFd, const QByteArray& name);

// A folder made under a fresh name and taken as the job's own: held open and locked while the object lives.
struct MadeFolder {
    QByteArray name;
    UniqueFd fd;
    FolderId id;
    FolderLock lock;
};
// Makes a folder of kind (mkdirat, 0700) in parentFd and takes it only where it is the job's own (checkOwn, locked,
// still at its name): anything else found at the name is neither used nor changed nor removed, and another fresh
// name is tried, three in all. 0; EEXIST where none of them gave a folder of the job's; else the errno. between (when
// given) is called with each name between its mkdir and its open, as the seam below is.
int makeFolder(int parentFd, Kind kind, MadeFolder* made, const std::function<void(const QByteArray&)>& between = {});
// Test seam: called in makeFolder between the mkdir and the open, with the parent's descriptor and the name, so that
// a test can put something else there as another user could. nullptr removes it.
void setMakeSeamForTesting(std::function<void(int parentFd, const QByteArray& name)> seam);

// What the volume of the open folder does with the owner and mode of what the job makes there: found once per volume
// from a file made there (unnamed where the volume can) and read back through its own descriptor. 0 or errno.
struct Keeps {
    bool owners = true; // a new entry is the euid's
    bool modes = true;  // a mode given to it reads back
};
int keepsAt(int parentFd, Keeps* keeps);
// Test seam: forget what was found (a volume mounted again may keep other things).
void forgetKeepsForTesting();

} // namespace Temporaries
