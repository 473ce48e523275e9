#pragma once
#include <QByteArray>
#include <QStringList>

// Entries that a job leaves under its temporary names (".quillet-move-…", see Temporaries) and packages it leaves
// marked unfinished, anywhere in a destination. A job ended outright (a second signal, a crash, a lost power) may
// leave there the only copy of items it was moving, so a refusal that could make the user clear the destination names
// them first, each with what it may hold and its owner (see Leftovers). What a running job still uses, and empty
// folders, are not named.
namespace EarlierLeftovers {

struct Found {
    QStringList shown; // the first ones found, in the walk's order (names in byte order), as Leftovers::named says
    int total = 0;
};

// Walks the folder held open as dirFd (path names it in the texts) and every folder below it on the same volume,
// each entered from its parent's descriptor, never through a link; a leftover is named, never entered.
// Folders that cannot be read are passed over.
Found find(int dirFd, const QByteArray& path, int shownAtMost);

} // namespace EarlierLeftovers
