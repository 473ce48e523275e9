#pragma once
#include "platform/MountInfo.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <QList>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

// The program's own folders (log and preferences folders) under the user's home, reached by descriptor one name at
// a time. A folder is trusted only when the effective user or root owns it and no other user can write into it, so
// that no other local user can swap a folder or link on the way and have a root job write where it chose.
namespace TrustedFolders {

struct Folder {
    UniqueFd fd;         // the folder, held; invalid on failure
    QByteArray path;     // the folder as walked, every link replaced by its target (no trailing "/")
    QByteArray failedAt; // on failure: the folder or link that was refused or could not be opened or made
    int err = 0;         // errno of a failed system call; 0 when the folder was refused for who may write it
    QString reason;      // on failure: why, in words (the system's text for err)

    explicit operator bool() const { return fd.valid(); }
    // "<failedAt>: <reason>"
    QString problem() const;
};

// The folder at the absolute path, walked from "/" (links followed, each link and every folder of its target checked
// as well); missing folders are made (mode 0700) when make is true.
Folder open(const QByteArray& absolutePath, bool make);
// The folder name inside parent (a trusted folder), made when missing and make is true.
Folder child(const Folder& parent, const QByteArray& name, bool make);

// Empty when the entry open as fd, whose status is st, may be trusted, else why not. A link is judged by its owner
// alone (fd unused, -1 will do); a sticky folder may be added to by others but never has our entries renamed or
// removed. Otherwise the entry's access ACL is read through fd (which must not be O_PATH), and where the volume keeps
// none, its mode: a write right of a group counts only where the group has no member but the owner, a named user's
// only where it is the owner, the effective user or root. err, where given, takes the errno of an ACL that could not
// be read (the entry is refused then), else 0.
QString untrustedReason(int fd, const struct stat& st, int* err = nullptr);

// ---- One walk of folders ----

// How a walk by descriptor goes: from a held folder one name at a time, each entry looked at and opened with
// O_NOFOLLOW from the folder before it, so that the system follows no link on the way. A link met is followed by the
// walk itself where the rules say so (its target's names walked in turn, from "/" for an absolute one), else the walk
// stops there (ELOOP). "." is passed over, ".." opens the folder above.
struct WalkRules {
    bool followLinks = false;
    bool mayMake = false;      // a missing folder is made (0700), never one named by a link's target
    bool lastMayBeAny = false; // the last name may be an entry of any kind: looked at, not opened
    int openFlags = O_RDONLY;  // how each folder is opened (O_PATH where nothing is read through it)
    // Each folder reached, the first one too: empty where it may be passed, else why not (*err: the errno where it
    // could not be looked at, else 0).
    std::function<QString(int fd, const struct stat& st, const QByteArray& path, int* err)> folder;
    // Each link to be followed: empty where it may be.
    std::function<QString(const struct stat& st, const QByteArray& path)> link;
};

struct Walked {
    UniqueFd fd;             // the last folder reached; on failure the one before failedAt, or the folder refused
    QList<QByteArray> names; // its path, as walked (links replaced by their targets)
    QByteArray lastName;     // lastMayBeAny: the last entry, in fd (empty where the walk ended on a folder)
    struct stat last {};     // the last entry reached
    QByteArray failedAt;     // on failure: the entry that was refused or could not be looked at or opened
    int err = 0;             // errno of a failed system call; 0 where refused by the rules
    QString reason;          // on failure: why, in words

    bool failed() const { return !failedAt.isEmpty(); }
    QByteArray path() const;
};

// Walks names from the held folder start, whose path (as walked to it) is startNames; start is checked as well.
Walked walk(UniqueFd start, const QList<QByteArray>& startNames, const QList<QByteArray>& names,
            const WalkRules& rules);
// The same from "/".
Walked walkFromRoot(const QList<QByteArray>& names, const WalkRules& rules);

// ---- The folders under a volume that shows a folder of another ----

// A FUSE volume whose source is a folder (bindfs, gocryptfs) shows at each of its folders one under that source, which
// its program finds by its path at every call: a folder held there follows its path when someone exchanges folders
// under it. What the job may trust there is read from the folders under it.
struct Under {
    enum class Verdict {
        Trusted,        // nobody but root and the job's user can change where the folder's path under the mount leads
        OthersMayWrite, // another user may write a folder on the way (detail: which, and how)
        CannotLook,     // a folder on the way could not be looked at, or found, or told as the one shown (detail: why)
    };
    Verdict verdict = Verdict::CannotLook;
    QString detail;
    // Trusted: the folder under it (its device tells how the volume under numbers its entries, its mode whether it is
    // sticky); where the volume shows other names than those under it (namesDiffer), its source folder.
    struct stat folder {};
    bool namesDiffer = false;
    explicit operator bool() const { return verdict == Verdict::Trusted; }
};
// How a folder under the volume (open readable as fd) may be written by others, by the rules of the volume it lies on:
// empty where nobody else may, else how ("writable by every user"); where cannotLook, what keeps the job from looking
// ("could not be looked at (…)", "lies on another volume that …").
struct UnderRule {
    QString reason;
    bool cannotLook = false;
};
using UnderJudge = std::function<UnderRule(int fd, const struct stat& st)>;
// What may be trusted of the folder held as folderFd on the mount whose line is mount (its own: MountInfo::of). The
// mount's source and root name the folder under its top; it, every folder above it and every folder from it down to
// the one under folderFd, each walked by name without following a link, must be ones no other user may write (judge);
// that one must show the number the volume gives folderFd when asked afresh. Where the volume shows other names than
// those under it (a folder it shows and the one under it have no name in common: gocryptfs), so that the folder under
// folderFd cannot be found by name, it is trusted by what the volume shows where only the job's user reaches it (its
// own mount, without allow_other) and nobody else may write the source, the folders above it, or the folders the
// volume shows down to folderFd.
Under under(int folderFd, const MountInfo::Line& mount, const UnderJudge& judge);

// The effective user's home folder from the password database; empty when it has none.
QByteArray accountHome();
// Test seam: the home the password database is taken to give; empty goes back to the real one.
void setAccountHomeForTesting(const QByteArray& home);

} // namespace TrustedFolders
