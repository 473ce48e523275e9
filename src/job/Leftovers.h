#pragma once
#include "platform/HeldFolders.h"
#include "platform/Temporaries.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// What jobs leave behind in the folders a later job reads or writes: entries under a job's temporary names (see
// Temporaries) and packages still marked unfinished. A job ended outright (a second signal, a crash, a volume gone)
// leaves them; they may hold the only copy of what it moved, so they are never items of a later job and are named,
// with what they may hold and whose they are. What a running job still uses (a folder it holds locked, a file open
// for writing) is none of them; a folder whose lock cannot be asked (no descriptor left, a volume that locks nothing)
// may be, and is named, never removed. An empty folder of the temporary shape that no running job holds holds nothing:
// a job that writes there removes it (rmdir takes nothing that is in it) where it is as a job makes them (the job's
// user's, closed to others; see Temporaries::checkOwn), and leaves another user's; files are never removed this way.
// A package counts as marked only by a marker as a job makes it (see Temporaries::Markers).
namespace Leftovers {

struct Found {
    QByteArray name;
    std::optional<Temporaries::Kind> kind;                              // none: a package marked unfinished
    Temporaries::Unfinished unfinished = Temporaries::Unfinished::None; // the package's marker
    quint32 owner = 0;
    bool ownerKnown = false; // a temporary that could not be looked at is named all the same
    FolderId id;
    bool folder = false;
    // A reservation: the temporary in the same folder that was to take this entry's name (see lookReserved).
    QByteArray reservedFor;
};

enum class Look {
    None,    // neither a temporary nor a marked package: the user's own
    InUse,   // one a running job holds: a locked folder, a file open for writing
    Removed, // an empty folder of the temporary shape that no running job held (its lock was taken): removed
    Empty,   // such a folder, left where it is (no removal asked, another user's, or rmdir refused)
    Left,    // a leftover: kept, to be named
};

// Looks at the entry name in the open folder dirFd: a temporary by its name, a package by the marker inside it (where
// markers is true). remove: an empty temporary folder is removed, while it is the one looked at and holds nothing.
// *found tells what was looked at, also for InUse.
Look look(int dirFd, const QByteArray& name, bool markers, bool remove, Found* found);
// The temporaries of a folder that are tied to a name there (see Temporaries::tiedName), by their ties.
using Ties = QHash<QByteArray, QByteArray>;
// Adds name to ties where it is a tied temporary.
void addTie(Ties& ties, QByteArrayView name);
// Looks at the entry name in the open folder dirFd, no temporary itself, for the reservation that a job ended outright
// left at an item's name: Left where a temporary there is tied to name, is a leftover (see look), and name is an empty
// regular file or an empty folder of that temporary's owner; *found then tells it, reservedFor naming the temporary.
// None for anything else, the user's own empty files among them. The hash of name is taken only where ties is not
// empty.
Look lookReserved(int dirFd, const QByteArray& name, const Ties& ties, Found* found);

// Whether a folder of this name may be a package left unfinished: a job fills only its folder items (packages) at
// their own names, so no other folder is opened to look for the marker.
bool mayBeMarked(QByteArrayView name);
// Whether what it holds may be the only copy of something: anything but a partial copy.
bool mayHoldOnlyCopy(const Found& found);
// "\"path\" (what it may hold; owned by whom)", for the texts that name leftovers: path as a name is shown
// (Names::shown).
QString named(const QString& path, const Found& found);
// The user name of uid, else "uid N".
QString ownerText(quint32 uid);

} // namespace Leftovers
