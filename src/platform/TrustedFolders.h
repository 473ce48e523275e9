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
    int err = 0;         // errno of a failed system call; 0 when the folder was refused for its owner or mode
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

// Empty when an entry of this owner and mode may be trusted, else why not. A link is judged by its owner alone; a
// sticky folder may be added to by others but never has our entries renamed or removed; a group write bit counts only
// where the group has no member but the owner.
QString untrustedReason(const struct stat& st);

// The effective user's home folder from the password database; empty when it has none.
QByteArray accountHome();
// Test seam: the home the password database is taken to give; empty goes back to the real one.
void setAccountHomeForTesting(const QByteArray& home);

} // namespace TrustedFolders
