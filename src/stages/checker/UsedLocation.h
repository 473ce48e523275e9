#pragma once
#include <QByteArray>
#include <QStringList>

// What a split's destination location holds that refuses it: a visible entry (a link counts by the name of the place
// it leads to, a broken one by its own). A refusal names what is there before it advises anything: the folders that a
// split of the same source makes may hold the only copy of what a move put there, and only an unsplit brings that
// back; any other entry is someone's own, and only another location leaves it alone. A folder of such a name that
// another user made is that user's own too: no job of this user's put anything in it, and an unsplit of it would bring
// that user's entries (links among them) into the source. Where the volume keeps owners, only the job's user's (for
// root: root's) are the split's; where it shows one owner for everything (FAT, exFAT, sshfs), every one is.
namespace UsedLocation {

struct Owned {
    QString name;
    quint32 owner = 0;
    bool ownerKnown = false; // its owner could not be read: another user's
};

struct Found {
    bool used = false;   // an entry there counts
    QStringList folders; // this source's folders named first: by folder count, then number; the leftovers folder last
    int folderCount = 0; // all of them
    QList<Owned> othersFolders; // folders of those names that other users made, in the same order, the first ones
    int othersFolderCount = 0;  // all of them
    QString other;              // the first entry (names in byte order) that counts and is none of them; empty: none
};

// One read of the folder held open as dirFd (path names it, and the places its links lead to, in the texts only);
// each entry is looked at by name from dirFd, never through path, and a link is followed from dirFd on. Whether the
// volume keeps owners is asked only where a folder of the split's names shows another owner (see Temporaries::keepsAt).
// sourceName: the bytes of the source folder's name.
Found look(int dirFd, const QByteArray& path, const QByteArray& sourceName, int shownAtMost);

} // namespace UsedLocation
