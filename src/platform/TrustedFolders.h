#pragma once
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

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

// The effective user's home folder from the password database; empty when it has none.
QByteArray accountHome();
// Test seam: the home the password database is taken to give; empty goes back to the real one.
void setAccountHomeForTesting(const QByteArray& home);

} // namespace TrustedFolders
