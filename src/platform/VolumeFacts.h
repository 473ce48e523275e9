#pragma once
#include "platform/EntryOps.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

// What a destination volume keeps and refuses. USB sticks and SD cards (exFAT, FAT) and uid-mapped volumes keep no
// owners or modes, may refuse characters, ignore letter case, lack RENAME_NOREPLACE and links and cap file sizes,
// while their file system type says only "fuse". So nothing is assumed: probe() tries each thing once on a probe
// entry of its own and reads back what became of it, since some volumes accept a change without keeping it.
struct VolumeFacts {
    bool keepsOwners = true;       // new entries belong to the euid and, as root, chown takes effect
    bool keepsModes = true;        // chmod takes effect
    bool keepsAcls = true;         // a POSIX ACL set on an entry reads back
    bool keepsXattrs = true;       // a user.* extended attribute set on a file reads back
    bool keepsTimes = true;        // a modification time set on an entry reads back from the volume
    bool renameKeepsTimes = true;  // and is still there after a rename (fusefat stamps a renamed entry with the time)
    bool holdsSpecials = true;     // mknod makes a FIFO (exFAT and FAT through FUSE make a plain file instead)
    bool renameNoReplace = true;   // renameat2(RENAME_NOREPLACE) works
    bool hardLinks = true;         // linkat works
    bool symlinks = true;          // symlinkat makes a link that reads back
    bool caseSensitive = true;     // "Name" and "name" are two entries
    qint64 largestFile = -1;       // the largest file the volume can hold; -1 when no limit was found
    QByteArray refusedCharacters;  // which of : ? * < > | " \ the volume refuses in a name
    bool keepsNonUtf8Names = true; // a name holding bytes that are not UTF-8 is stored as it is (not on exFAT or FAT)
    // errno when the probe could not be made (read-only, full, ...); facts then default, but for what an empty file
    // made in the folder itself still tells where no probe folder can be made (a full volume: owners, modes, names
    // that are not UTF-8), and the characters above are then learned as any other is.
    int error = 0;
    // A folder renamed still holds its entries (fusefat loses them). Only where this is true may a folder be set
    // aside by one rename, so probe() leaves it false where it could not find out (a read-only volume, say).
    bool renameKeepsFolderContents = true;
    // An owner or times given to a link through its descriptor reach the link alone. A FUSE server may act on the
    // link's target instead (sftp's setstat follows links, and sshfs passes the call on as it is), wherever that
    // target is on the server: on FUSE volumes they are false unless probe() saw a link of its own take them while
    // the file it names kept its own. Where false, a link is given none there. keepsLinkOwners stays true for a job
    // not run as root, which gives no link an owner anywhere.
    bool keepsLinkOwners = true;
    bool keepsLinkTimes = true;
    // A link whose target is absolute or goes up through ".." reads back (sshfs refuses those, contain_symlinks).
    bool showsEveryLinkTarget = true;
    // 12 or 16 on a FAT12 or FAT16 volume served by fusefat, 0 on any other. fusefat's renames and removals there
    // write a folder's new entries over the first bytes of another file once the folder grows past its first
    // cluster, and leave duplicate entries: nothing is written there, not even by the probe. kUntoldFat where fusefat
    // serves a volume whose type could not be told and that may be FAT12 or FAT16: nothing is written there either,
    // and untoldFat says why.
    int unsafeFat = 0;
    QString untoldFat;
    static constexpr int kUntoldFat = -1;
    // Every other character is learned when a name first holds it (Unicode code points): a volume may refuse
    // control characters or store no name beyond ASCII. What was found is kept for the job's later names.
    mutable QSet<char32_t> refusedLater;
    mutable QSet<char32_t> keptLater;

    // Probes the volume holding this open folder, inside a folder of its own with a fresh unpredictable hidden
    // name, which it removes again with everything it made there. Writes no file data.
    // Facts it could not learn keep the defaults above, but renameKeepsFolderContents, which is then false.
    static VolumeFacts probe(int folderFd);
    // unsafeFat for the volume holding this open folder, found without writing. The mount's file system type (from
    // /proc/self/mountinfo, by the folder's mount) says fusefat; the type is then taken as fusefat takes it, from
    // the type its boot sector names, read from what the program serving the volume holds open (found through the
    // kernel's fdinfo of its /dev/fuse) where FatSourceRule lets it be read: with the rights of that program's owner,
    // never the job's, and only from a local volume or a block device that no program serves (FolderItem's fault
    // seam may fail that read as "boot sector"). Where that cannot be read, a count of 65,525 clusters or more
    // (fusefat gives the count as f_files) still rules out FAT12 and FAT16; else the type is untold, and why goes to
    // untold. The look runs on a thread of its own with SIGINT, SIGTERM and SIGHUP held back, so that they reach the
    // thread that waits for it; one that has not ended within kLookLimitMs leaves the type untold.
    static int unsafeFatAt(int folderFd, QString* untold = nullptr);
    static constexpr int kLookLimitMs = 10000;
    // Test seam: another limit for the look; 0 puts kLookLimitMs back.
    static void setLookLimitForTesting(int ms);
    // "FAT12" or "FAT16" ("FAT" where untold), and the volume as the reason that keeps a job from it names it:
    // "a FAT16 volume", or "a FAT volume of a type that could not be told (why)".
    QString unsafeFatName() const;
    QString unsafeFatVolume() const;

    // Whether the volume holding this open folder had no room for what the job made or wrote there, as err says:
    // ENOSPC or EDQUOT, or what some FUSE volumes answer instead (EIO, ENOENT) while they show blocks and none of them
    // available (showsNoRoom).
    static bool full(int err, int folderFd);
    // The volume shows blocks and none available to a user: what its program is told of room, whichever user it acts
    // as (an sshfs server's user, not the job's), so not root's reserve.
    static bool showsNoRoom(int folderFd);

    // Where the kind of the volume holding this open folder could not be told (VolumeNumbering::learnable), learns
    // whether it numbers its entries anew from what a probe entry keeps (VolumeNumbering::learned), inside a probe
    // folder of its own that it removes again. Only for a folder the job writes to anyway: a move's source.
    static void learnNumbering(int folderFd);

    // Learns whether the volume holding this open folder stores each character of name not known yet: tried in a
    // name inside a probe folder of its own, which it removes again with everything in it; where no such folder can
    // be made (a full volume), in an empty file of its own in the folder itself, removed again at once. Where the
    // volume cannot (or must not: unsafeFat) be written, nothing is learned.
    void learnCharacters(int folderFd, const QByteArray& name) const;
    // The first character of name that the volume was found to refuse, as shown in a reason (a control character,
    // or a byte that is not UTF-8, as \xNN), or an empty text.
    QString refusedCharacterIn(const QByteArray& name) const;
    // Whether the volume holding this open folder takes the two names as one entry (a volume that folds letter case
    // does so by rules of its own: exFAT by its table of upper case letters, FAT for ASCII only): one is made in a
    // probe folder of its own and the other looked up there, once per pair. Where neither can be made (a character
    // the volume refuses), they are two; where the volume cannot (or must not) be written, they are taken as one,
    // unremembered.
    bool takesAsOne(int folderFd, const QByteArray& a, const QByteArray& b) const;
    mutable QHash<QPair<QByteArray, QByteArray>, bool> takenAsOne; // by pair of names, the smaller first

    // What a copy or move onto this volume asks of it: only what it keeps (owners, modes, ACLs, extended attributes),
    // special files only where it holds them, renames without replacing only where it has them.
    EntryOps::Options entryOptions() const;

    // cp's --preserve= list that the volume can keep, so that cp's exit status still tells whether the bytes
    // arrived: "mode,ownership,timestamps,xattr" where everything is kept, "timestamps" on exFAT or FAT.
    QByteArray cpPreserve() const;
    // The attributes the volume cannot keep ("owners", "permissions", "ACLs", "extended attributes", "modification
    // times", "owners of links", "modification times of links"), for the job's log.
    QStringList notKept() const;

    // The characters probed, in this order.
    static constexpr const char* kProbedCharacters = ":?*<>|\"\\";
    // FAT's limit: sizes are 32-bit.
    static constexpr qint64 kFatLargestFile = 4294967295LL;
};
