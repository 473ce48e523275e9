#pragma once
#include "platform/HeldFolders.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// File routines that work only relative to folders held open: an entry is named by a folder descriptor and a
// name, every folder below is entered with openat(O_NOFOLLOW) from its parent's descriptor, and a link met on
// the way is handled as a link, never followed. Nothing that already exists at a new name is opened: new
// entries are made with O_EXCL, mkdirat, symlinkat or mknodat, so a name planted by someone else fails (EEXIST).
// Deep trees are walked with a bounded number of descriptors (HeldFolders).
namespace EntryOps {

struct Failure {
    int err = 0;
    QString reason;
    explicit operator bool() const { return err != 0; }
    static Failure fromErrno(int err);
};

// What a copy does with a special file (FIFO, socket, device): made anew as what it is (as cp -R does), or
// refused as an error. Its content is never opened either way.
enum class Specials { Recreate, Refuse };

struct Options {
    Specials specials = Specials::Recreate;
    std::function<void()> checkpoint; // called between entries; may throw to stop the walk
    // Test seam: called before each entry is copied or moved, with the path for texts; a non-zero answer is
    // taken as that step's errno.
    std::function<int(const char* operation, const QByteArray& path)> fault;
    QByteArray sourcePathForTexts; // the source folder's path, for the seam and the reasons
};

// A fresh name for a temporary entry, unpredictable to other users.
QByteArray temporaryName();

// The names in an open folder (without "." and ".."), read through a descriptor of its own; 0 or errno.
int listNames(int folderFd, QList<QByteArray>* names);

// The lstat of name inside dirfd (never through a link); 0 or errno.
int statAt(int dirfd, const QByteArray& name, struct stat* st);

// renameat2 with RENAME_NOREPLACE. On a volume without it: linkat then unlinkat for anything but a folder (the
// link fails where the name is taken), EINVAL for a folder. 0 or errno.
int renameNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to);
// Swaps two entries in one step (RENAME_EXCHANGE); 0 or errno (EINVAL where the volume cannot).
int exchange(int dirA, const QByteArray& a, int dirB, const QByteArray& b);

// Removes name in dirfd with everything below it. A folder is entered with openat(O_NOFOLLOW) from its parent's
// descriptor, a link or anything else is unlinked as it is. expected: the entry must still be this one (device
// and inode) or nothing is removed (ESTALE). Goes on after a failure; 0 or the first errno.
int removeTree(int dirfd, const QByteArray& name, const FolderId* expected = nullptr,
               const std::function<void()>& checkpoint = {});

// Visits the lstat of every entry below the folder name in dirfd, entering folders by descriptor and never
// through a link. 0; ECANCELED when visit answered false; else the errno of what could not be read.
int forEachBelow(int dirfd, const QByteArray& name, const std::function<bool(const struct stat&)>& visit);

// Copies name in srcDir to the new entry newName in dstDir: a file with its bytes, a link as a link, a folder
// with everything in it; mode, times and (as root) owner kept. A folder is made 0700 and given its own mode once
// its entries are in; a failed copy removes everything it made.
Failure copy(int srcDir, const QByteArray& name, int dstDir, const QByteArray& newName, const Options& options = {});
// Moves name in srcDir to the new entry newName in dstDir: renamed where both lie on one volume, else copied and
// the source removed once its copy is whole. A folder goes entry by entry into a new folder made for it; its
// emptied folders leave the source, and a failure keeps what has arrived (the rest stays in the source).
// *arrived (when given) tells whether anything stands at newName afterwards.
Failure move(int srcDir, const QByteArray& name, int dstDir, const QByteArray& newName, const Options& options = {},
             bool* arrived = nullptr);

// Copies the bytes, mode and times of the open regular file fd to the new file newName in dstDir.
Failure copyOpenFile(int fd, int dstDir, const QByteArray& newName);

// True when /proc is the proc file system, so that /proc/self/fd/N names a descriptor; looked at once.
bool procFsMounted();
// Test seam: pretend /proc is (or is not) usable; reset() goes back to the real answer.
void setProcFsForTesting(bool mounted);
void resetProcFsForTesting();

} // namespace EntryOps
