#pragma once
#include "platform/FolderLock.h"
#include "platform/HeldFolders.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeNumbering.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>

// File routines that work only relative to folders held open: an entry is named by a folder descriptor and a
// name, every folder below is entered with openat(O_NOFOLLOW) from its parent's descriptor, and a link met on
// the way is handled as a link, never followed. Nothing that already exists at a new name is opened: new
// entries are made with O_EXCL, mkdirat, symlinkat or mknodat, so a name planted by someone else fails (EEXIST).
// Deep trees are walked with a bounded number of descriptors (HeldFolders).
namespace EntryOps {

struct Arrival;

// An emptied source folder that stayed at its name: its full path, and why it could not leave.
struct StayedFolder {
    QByteArray path;
    int err = 0;           // of the removal (EBUSY where a volume is mounted there)
    QByteArray mountPoint; // where it stayed as a volume's mount point: that mount point (path itself, or another
                           // name of the very folder, where a bind mount shows it as well)
};

struct Failure {
    enum class Cause {
        Errno,          // err says why
        SourceChanged,  // the source changed while it was read: it was kept, its copy removed
        SourceReplaced, // another entry took the source's name during a move: the copy made stays
        LinkRefused,    // the destination volume holds no symbolic links
        SpecialRefused, // the destination volume holds no FIFOs, sockets or devices
        EntriesAdded,   // a folder moved entry by entry got new entries meanwhile: they stayed in the source
        EntriesLeft,    // entries of a folder moved entry by entry stayed in the source, out of the move's reach: found
                        // at a name it listed, or renamed within it, after it listed them (or its folder moved was
                        // found again under another name); nothing of them was moved, and added names where they are
        FoldersStayed,  // everything of a folder moved entry by entry arrived, but emptied source folders of it could
                        // not leave the source (folders names each, with why; the folders holding them stay too)
        XattrRefused,   // the destination refused one extended attribute of the entry (name: the attribute)
        Unchecked,      // the entry at the name is not the one the caller checked: nothing was done with it
        StagingChanged, // the job's private folder for links and special files, or the folder it made under a fresh
                        // temporary name for the entry, was moved or replaced meanwhile
        PrivateChanged, // the job's private folder in the source, for entries on their way out, was moved or replaced
        SourceFull,     // no room on the source's volume for that private folder, and the entry's folder does not
                        // keep others out without it (removeCopiedWithoutRoom): the entry stays whole at its name
        ArrivalUnlocked, // the folder made at the new name could not be locked through Options::arrivalLock (err says
                         // why): it went again, and nothing was moved or copied
        LinkUnread,      // the destination volume would not give back the target of the link made there (err says
                         // how it refused), and the length it gives the link is not the target's: it went again
        LinkAltered,     // the link made there reads back with another target than the one it was made with: it went
        LinkHidden,      // the source volume would not give the link's target (err says how it refused)
        TwoNames,        // renamed by a second name, and neither name could go again: the entry has both (added: the
                         // source path, then the new one)
        CopiedUp,        // an overlay copied the file up as it was renamed, which gave it another number, in a folder
                         // where it cannot be told by its look (reason: why not; added: the source path, then where
                         // what was found at the new name is now)
    };
    int err = 0;
    QString reason;
    Cause cause = Cause::Errno;
    QByteArray name;         // the entry being made when it failed (the volume may refuse the name itself);
                             // XattrRefused: the attribute
    int stayed = 0;          // a failed folder move: the entries that stayed in the source
    QList<QByteArray> added; // EntriesAdded: their paths below the moved folder; EntriesLeft: the full paths where
                             // what stayed is now (with what was added beside it)
    // FoldersStayed: the emptied folders that stayed.
    QList<StayedFolder> folders;
    explicit operator bool() const { return err != 0; }
    static Failure fromErrno(int err);
    static Failure changed();
    static Failure replaced();
    static Failure unchecked();
    // What a private folder's answer EEXIST (see PrivateFolders::inside) says: it was moved or replaced.
    static Failure privateChanged();
};

// What a copy does with a special file (FIFO, socket, device): made anew as what it is (as cp -R does), or
// refused as an error. Its content is never opened either way.
enum class Specials { Recreate, Refuse };

struct Options {
    Specials specials = Specials::Recreate;
    std::function<void()> checkpoint; // called between entries; may throw to stop the walk
    // Test seam: called before each entry is copied or moved, and before a copied source is removed ("remove"),
    // with the path for texts; a non-zero answer is taken as that step's errno. Also asked with "attributes" once a
    // link or special file has been made, before it is given its owner, mode and times, and with "staging" and the
    // name of the private folder made for them, before it is opened. Where the answer is not taken: asked with "open"
    // and the name of a file a copy has looked at, before it opens it, and with "unmade" and the name of a file a copy
    // made and failed, once it is closed, before it is removed.
    std::function<int(const char* operation, const QByteArray& path)> fault;
    QByteArray sourcePathForTexts; // the source folder's path, for the seam and the reasons
    // What the destination volume keeps (its probe tells): what it cannot keep is not asked of it, so that a copy
    // onto a USB stick does not fail on owners or modes.
    bool keepOwners = true; // as root: copies get their source's owner
    bool keepModes = true;
    bool keepAcls = true;      // POSIX ACLs (access, and a folder's default ACL)
    bool holdsSpecials = true; // FIFOs, sockets and devices can be made there (not on exFAT or FAT)
    // Extended attributes (see readXattrs): false where the volume keeps none, so that its EOPNOTSUPP is no failure.
    bool keepXattrs = true;
    // An owner and times given to a link reach the link alone (see VolumeFacts::keepsLinkOwners): where not, a link
    // made there is given none, so that nothing at what it names can change.
    bool keepLinkOwners = true;
    bool keepLinkTimes = true;
    // An extended attribute the destination refused for one entry, with the errno: a non-zero answer fails that
    // entry (a move keeps its source rather than lose the attribute), 0 lets it arrive without. Unset: it fails.
    std::function<int(const QByteArray& attribute, int err)> xattrRefused;
    // The destination volume can rename without replacing (RENAME_NOREPLACE): a move within it renames; else a
    // move copies, then removes the source entry it copied.
    bool renameNoReplace = true;
    // The volume keeps what a renamed folder holds (not FAT through FUSE): putBack() may give a folder back by one
    // rename; where it does not, every folder goes back entry by entry.
    bool renameKeepsFolderContents = true;
    // A renamed entry keeps its modification time (not FAT through FUSE): where entries are told by their time
    // (a volume that numbers them anew), only then.
    bool renameKeepsTimes = true;
    // A file of this name is made in the folder a move or copy makes at the new name, before anything goes into it,
    // and removed as the last step, before the folder gets its attributes: a folder that keeps it was left unfinished.
    // Where it cannot be made, nothing is moved or copied. Empty: none.
    QByteArray marker;
    // The entry the caller checked at the name given (its lstat): every look and act by that name must find this
    // very entry (kind, device and inode), else it fails (Cause::Unchecked) and nothing is done with it.
    const struct stat* checked = nullptr;
    // A move's private folder on the source side, where a copied source entry goes to be checked before it is
    // removed (see removeCopied): the caller's, in the folder of the entry moved, asked for on first need (0 and its
    // descriptor, or errno). Without one, or where an entry cannot be renamed into it, the move makes its own.
    std::function<int(int* fd)> privateFolder;
    // Where given: a folder the walk makes at the new name itself (its top) is locked through it from its making on,
    // before anything is put in it, so that other jobs tell it is in use; the caller keeps it until the entry has been
    // placed or taken back. The lock is taken on the folder made, which the job may always read, never on the folder
    // it is made in (a drop box may not be read). Where it cannot be taken (a volume that locks nothing, no
    // descriptor left), the folder goes again and the walk fails (Cause::ArrivalUnlocked) before anything moves.
    FolderLock* arrivalLock = nullptr;
    // Where given: a descriptor (O_PATH) of the entry (file, folder, link or special file) a copy made at the new
    // name, taken while the copy still held it, so that the caller can tell it by its identity later also on a volume
    // that numbers entries anew once nothing holds them (FAT, exFAT, sshfs). Empty where the copy failed.
    UniqueFd* keepMade = nullptr;
};

// The names in an open folder (without "." and ".."), read through a descriptor of its own; 0 or errno.
int listNames(int folderFd, QList<QByteArray>* names);

// The very entry that was looked at: the same inode, and still of the same kind (a freed inode number is soon given
// to whatever is made next, a link planted in its place among them).
bool sameEntry(const struct stat& a, const struct stat& b);

// The lstat of name inside dirfd (never through a link); 0 or errno.
int statAt(int dirfd, const QByteArray& name, struct stat* st);
// When the entry name inside dirfd (or dirfd itself, name empty) was made, in nanoseconds since the epoch, where the
// volume keeps that (not on exFAT or FAT through FUSE); -1 otherwise. Tells an entry from a later one that was given
// its freed inode number.
qint64 birthTime(int dirfd, const QByteArray& name);

// What renameNoReplace did beside renaming, on a volume without RENAME_NOREPLACE.
struct NoReplace {
    // The entry at its new name, where the rename was made by a second name (it may have a number of its own there).
    std::optional<struct stat> placed;
    // The first name could not be removed, and neither could the second one made: the entry has both names.
    bool secondNameLeft = false;
    // Where numbers do not last: the entry at its new name, held (O_PATH), so that its number goes on telling it.
    UniqueFd held;
};
// renameat2 with RENAME_NOREPLACE. On a volume without it: linkat then unlinkat for anything but a folder (the
// link fails where the name is taken; the first name goes only while both still name the entry looked at, and where
// it cannot go the second name goes again while it is the entry), EINVAL for a folder. Where numbers do not last
// (VolumeNumbering::renumbers) the two names are told by kind, length and time, and only in trusted folders
// (VolumeNumbering::trustIn); elsewhere no second name is made there: EXDEV, the entry is to be copied. 0 or errno.
int renameNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to, NoReplace* told = nullptr);

// What renameUnlessTaken did beside renaming, on a volume without RENAME_NOREPLACE.
struct Placement {
    // The rename replaced an entry that someone put in the reservation's place at the last moment (what stands at
    // the name is the entry renamed; the other one is gone): the rename did not end where it was meant to.
    bool replacedAnother = false;
    // The rename replaced the reservation itself, but another program wrote to it since the last look (it held
    // data, or its modification time had changed where the volume keeps times across a rename), or still held it
    // open for writing: what it wrote is gone, the entry renamed stands at the name.
    bool overwroteWritten = false;
    // The job's reservation could not be taken away again after a failure: an empty file or folder of the job's
    // stands at the name.
    bool reservationLeft = false;
    // Called with the name the entry has from now on where it was given one tied to the name it takes (see
    // Temporaries::tiedName), before that name is reserved.
    std::function<void(const QByteArray& tied)> tied;
    // The tied name the entry kept after a failure, where it could not take its own name back; empty otherwise.
    QByteArray stillTied;
};
// Gives an entry a name that others may want as well (an item's own name, a source's name it goes back to), never
// over anything there: renameat2 with RENAME_NOREPLACE. On a volume without it (exFAT, FAT) the name is reserved
// first by an exclusive create (an empty file, or a folder for a folder), and the entry is renamed onto that
// reservation only while it is still there, empty: whatever anyone else put at the name, before or after the
// reservation, stays as it is, and the answer is EEXIST. What happens between the last look and the rename itself
// is told in *placement afterwards (the reservation's own descriptor is kept until then). A volume that renames no
// folder onto a folder (FAT through FUSE, which also loses what a renamed folder holds) answers EPERM for a folder,
// which then stays where it is. A reservation that a failure leaves is removed, or told in *placement. An entry of a
// temporary name of the job's renamed within one folder first takes a name tied to its new one (see
// Temporaries::tiedName), so that a reservation left by a job ended outright is told as one; where it does not arrive
// it takes its own name back. 0 or errno.
int renameUnlessTaken(int fromDir, const QByteArray& from, int toDir, const QByteArray& to,
                      Placement* placement = nullptr);
// renameat2 with RENAME_NOREPLACE; on a volume without it, a plain rename once nothing is found at the new name. Only
// for a fresh name of the job's own (Temporaries::freshName()), which nobody else can foresee or want. 0 or errno.
int renameToFresh(int fromDir, const QByteArray& from, int toDir, const QByteArray& to);
// Swaps two entries in one step (RENAME_EXCHANGE); 0 or errno (EINVAL where the volume cannot).
int exchange(int dirA, const QByteArray& a, int dirB, const QByteArray& b);
// renameat2 with flags (RENAME_NOREPLACE, RENAME_EXCHANGE), as the test seam below lets it; 0 or -1 with errno.
int renameWithFlags(int fromDir, const char* from, int toDir, const char* to, unsigned int flags);
// Test seam: renameat2's flags refused (EINVAL), as on a volume without them (exFAT, FAT), whatever the volume.
void setRenameFlagsRefusedForTesting(bool refused);
// Test seam: called in renameUnlessTaken where the volume has no RENAME_NOREPLACE, with the name, before the name is
// reserved ("reserve"), once it is ("reserved"), once the reservation was found still there, right before the
// rename ("checked"), and where a failure takes the reservation away, after its last look ("removing"); in
// renameNoReplace where it makes a second name, once it is made ("linked") and before the first name goes
// ("unlinking"); so that a test can act there as another job could. nullptr removes it.
void setPlacementSeamForTesting(std::function<void(const char* step, const QByteArray& name)> seam);

// What a removal does beside removing; all optional.
struct RemoveOptions {
    std::function<void()> checkpoint; // called between entries; may throw to stop the walk
    // Test seam, as Options::fault: asked with "remove" and the entry's path before each removal.
    std::function<int(const char* operation, const QByteArray& path)> fault;
    // The fallback for an entry that cannot be removed, given the folder that holds it, its name and its path (the
    // Trash, say); the entry counts as removed when it is gone afterwards.
    std::function<void(int dirfd, const QByteArray& name, const QByteArray& path)> stuck;
    QByteArray path; // the path of the entry removed, for the seam and the fallback
    bool wantsPaths() const { return fault || stuck; }
};

// Removes name in dirfd with everything below it. A folder is entered with openat(O_NOFOLLOW) from its parent's
// descriptor, a link or anything else is unlinked as it is. expected: the entry must still be this one (device
// and inode) or nothing is removed (ESTALE). Goes on after a failure; 0 or the first errno.
int removeTree(int dirfd, const QByteArray& name, const FolderId* expected = nullptr,
               const RemoveOptions& options = {});

// Removes the folder name in dirfd and the folders below it as far as they are empty (a move leaves its source's
// folders emptied); never anything else. 0, or the errno of why name is still there.
int removeEmptyFolders(int dirfd, const QByteArray& name);

// Visits the lstat of every entry below the folder name in dirfd, entering folders by descriptor and never
// through a link. 0; ECANCELED when visit answered false; else the errno of what could not be read.
int forEachBelow(int dirfd, const QByteArray& name, const std::function<bool(const struct stat&)>& visit);

// Copies name in srcDir to the new entry newName in dstDir: a file with its bytes (holes kept), a link as a link, a
// folder with everything in it; mode, ACLs, times and (as root) owner kept where the volume keeps them. A link or
// special file is made and given its attributes inside a private folder of the job's (made next to newName, gone
// again afterwards), through a descriptor of its own, and only then takes its name. A folder is made
// 0700 and given its own mode once its entries are in; a failed copy removes everything it made. A file that
// changes while it is read fails (Failure::sourceChanged). *made (when given): the identity of the new entry.
Failure copy(int srcDir, const QByteArray& name, int dstDir, const QByteArray& newName, const Options& options = {},
             FolderId* made = nullptr);
// Moves name in srcDir to the new entry newName in dstDir: the entry itself renamed without replacing (a folder in
// one step) where the rename is allowed. Where it is refused (EXDEV: another volume, or another mount of the same
// one; a volume without RENAME_NOREPLACE for a folder), it is copied and the source removed once its copy is whole
// and the source is still the entry that was copied, unchanged. A folder then goes entry by entry into a new
// folder made for it; its emptied folders leave the source, and a failure keeps what has arrived (the rest stays in
// the source; Failure::stayed counts it); a folder made for what arrived gets its source folder's mode then too, also
// where the move is stopped, and one that nothing reached goes. Entries that appear in a folder while it is moved stay
// in the source and fail the move (Cause::EntriesAdded names them). A source folder goes only while its name holds the
// very folder emptied (it is renamed into a private folder of the job's, looked at there, and only then removed); an
// entry of the move's still found in the source afterwards (at a name the move listed, or with the identity of one it
// listed), and a folder met again after it was moved, stay where they are and fail the move (Cause::EntriesLeft, by
// path). An emptied folder that cannot leave (a volume is mounted there, or the user may not remove it) stays; where
// that is all, everything arrived, and the move fails naming each (Cause::FoldersStayed). An entry that was renamed
// but turns out not to be the one looked at goes back (Cause::SourceReplaced).
// *arrived (when given) tells whether anything stands at newName afterwards, also where the walk is stopped (a
// checkpoint that throws), and *made (when given) the identity of the folder or file made there (null where the entry
// itself was renamed there).
// *arrival (when given) keeps what the move made and took, for putBack().
Failure move(int srcDir, const QByteArray& name, int dstDir, const QByteArray& newName, const Options& options = {},
             bool* arrived = nullptr, FolderId* made = nullptr, Arrival* arrival = nullptr);

// Copies or moves the folder name in srcDir into the folder newName in dstDir: made there where it is missing,
// filled where it is a folder already; anything else there (a file, a link) fails EEXIST. Its folders are merged the
// same way, every other entry is copied or moved as copy() and move() do. A failed entry fails the whole, but the
// walk goes on with the rest. A move keeps what has arrived (each folder it made for that with its source folder's
// mode, also where it fails or is stopped) and leaves the source's folders, emptied, in place; a failed or stopped
// copy takes back every entry it made (and nothing that was there before). The entries of a folder are taken in the
// order of their names.
Failure merge(int srcDir, const QByteArray& name, int dstDir, const QByteArray& newName, bool move,
              const Options& options = {});

// Copies the bytes, mode and times of the open regular file fd to the new file newName in dstDir (*made: its
// identity). A file that changes while it is read fails (Cause::SourceChanged) and leaves no copy.
Failure copyOpenFile(int fd, int dstDir, const QByteArray& newName, const Options& options = {},
                     FolderId* made = nullptr);
// Copies the bytes (holes kept) of the regular file in to out, from offset 0; out ends as long as in. 0 or errno.
int copyData(int in, int out);
// Makes the POSIX ACLs of the open entry to (access; default too for a folder) those of from, none included: an ACL
// to has (inherited) that from lacks is removed. Both must be real descriptors (not O_PATH). A volume that keeps no
// ACLs (EOPNOTSUPP) is left as it is. 0 or errno.
int copyAcls(int from, int to, bool folder);
// The POSIX ACLs of an entry, read through a real descriptor, to be given to another entry later (a folder made
// for a source folder gets them at the end, once nothing more is made in it that would inherit them).
struct Acls {
    std::optional<QByteArray> access;   // none: the entry has no ACL beyond its mode
    std::optional<QByteArray> defaults; // a folder's default ACL
    int error = 0;                      // they could not be read (a volume without ACLs is no error)
};
Acls readAcls(int fd, bool folder);
// Gives the open entry fd exactly these ACLs (an ACL it has and acls lack is removed); 0 or errno.
int writeAcls(int fd, const Acls& acls, bool folder);
// The extended attributes of an entry besides its ACLs, read through a real descriptor: user.*, trusted.* and
// security.* (security.selinux and security.evm are the system's to give each entry). copy(), move() and merge()
// give them to the files and folders they make; a folder made for a source folder gets them at the end, with its ACLs.
// Links and special files can hold no user.* ones; their trusted.* and security.* ones are not copied (no call reads
// or sets them through the descriptor the job holds).
struct Xattrs {
    QList<std::pair<QByteArray, QByteArray>> values; // name, value
    int error = 0;                                   // they could not be read (a volume without them is no error)
};
Xattrs readXattrs(int fd);
// Whether the entry open as fd (O_PATH will do) holds any that readXattrs gives.
bool holdsXattrs(int fd);
// Gives the open entry fd these extended attributes, after its owner and mode (chown clears security.capability).
// One the volume refuses goes to refused (see Options::xattrRefused), whose non-zero answer is returned at once;
// EOPNOTSUPP where keepsAny is false, and trusted.* or security.* that a process without root may not set, are
// passed over. *attribute (when given): the name that failed. 0 or errno.
int writeXattrs(int fd, const Xattrs& xattrs, bool keepsAny,
                const std::function<int(const QByteArray& attribute, int err)>& refused,
                QByteArray* attribute = nullptr);
// True when the open file's size or modification time differ from before (a change made while it was read).
bool changedSince(int fd, const struct stat& before);
// After a copy of the file, link or special file name in dirfd (copied: its lstat, or fstat as opened; pinned: a
// descriptor of that entry, O_PATH will do, or -1): removes the source, but only once it is certain to be that entry,
// unchanged. It is renamed into privateFd (a private folder on its volume, see PrivateFolders), looked at there where
// no other user can swap it, and only then unlinked; nothing is unlinked by a name others may change. Success also
// where it is gone before (its copy is whole). Cause::SourceReplaced where another entry has its name (the copy is the
// only one of the entry copied: keep it): what was renamed goes back under its name, or where that has been taken
// meanwhile, stays under a fresh name in dirfd, given in Failure::name. Any other failure leaves the source whole
// under its name (the copy may go); EXDEV: privateFd is on another mount.
Failure removeCopied(int dirfd, const QByteArray& name, const struct stat& copied, int privateFd, int pinned = -1);
// removeCopied where the source's volume has no room for a private folder, or for the entry in one (see
// VolumeFacts::full): the entry leaves dirfd itself, where that folder keeps others from exchanging it between the look
// and the unlink as a private folder would (PrivateFolders::guardOf). On FAT and exFAT it goes through a fresh name in
// dirfd, looked at there; where even that name finds no room, and in a folder no other user may write, by its name,
// once told as the entry copied (its number while pinned holds it, else sameFound: its number where numbers last, its
// kind, length and time where they do not). After the unlink the pinned entry must have lost that name, else the entry
// copied is still in the source (Cause::SourceReplaced). Cause::SourceFull, the entry untouched, where the folder does
// not keep others out. The other answers as removeCopied's.
Failure removeCopiedWithoutRoom(int dirfd, const QByteArray& name, const struct stat& copied, int pinned = -1);
// A folder's descriptor counted among the job's held folders (see DescriptorBudget) for as long as it is kept.
class BudgetFd {
public:
    BudgetFd() = default;
    explicit BudgetFd(int fd);
    BudgetFd(BudgetFd&& other) noexcept : m_fd(std::move(other.m_fd)) {}
    BudgetFd& operator=(BudgetFd&& other) noexcept;
    ~BudgetFd();
    int get() const { return m_fd.get(); }
    bool valid() const { return m_fd.valid(); }

private:
    UniqueFd m_fd;
};

// What a move brought over and took, kept after it (see move()) so that it can be put back (see putBack()): the source
// entry and what was made at the new name, held since the move first looked at the one and made the other, and the
// identity of every folder in between, never a path.
struct Arrival {
    UniqueFd source;           // the source entry moved, as opened at the move's first look (a folder for reading)
    struct stat sourceSeen {}; // and as it was then
    UniqueFd made;             // what the move made at the new name (a folder), or the entry itself renamed there whole
    FolderId madeId;
    bool renamedWhole = false; // made is the source entry itself, with all it holds
    QSet<FolderId> taken;      // below made: every file, link and special file the move renamed or made there
    // Where the new volume keeps no owners or modes (exFAT, FAT): each of those as the move looked at it in the source,
    // so that what goes back gets its owner and mode again.
    struct Was {
        mode_t mode = 0;
        uid_t uid = 0;
        gid_t gid = 0;
        struct timespec atime {};
        struct timespec mtime {};
        static Was of(const struct stat& st) { return {st.st_mode, st.st_uid, st.st_gid, st.st_atim, st.st_mtim}; }
    };
    QHash<FolderId, Was> takenWas;
    // Every folder the move made below made: the folder it made it in (madeId for one in made itself) and the name it
    // gave it there, so that it can be named where the kernel gives no path; the source folder it stands for; and
    // its descriptor while the budget has room, which keeps it told by the same identity on volumes that number
    // their entries anew once nothing holds them (a putting back finds every folder again by name all the same).
    struct Made {
        FolderId source;
        FolderId parent;
        QByteArray name;
        BudgetFd fd;
    };
    struct IdHash {
        size_t operator()(const FolderId& id) const { return qHash(id); }
    };
    std::unordered_map<FolderId, Made, IdHash> madeFolders;
    // Every source folder below source as the move first looked at it (its times before the move took entries out
    // of it), held from then on while the budget has room. One the move removed without holding it keeps what a
    // folder made anew for it needs besides its owner, mode and times: its extended attributes and ACLs.
    struct Source {
        BudgetFd fd;
        struct stat seen {};
        std::optional<Xattrs> xattrs;
        std::optional<Acls> acls;
    };
    std::unordered_map<FolderId, Source, IdHash> sourceFolders;
    // Where the new volume numbers entries anew once nothing holds them (FAT, exFAT), the numbers above do not last:
    // what the move took and made is known there by its path below made as well (a file as the move left it, a
    // folder by its key in madeFolders), and found again by name.
    bool byPath = false;
    QHash<QByteArray, VolumeNumbering::Seen> takenAt;
    QHash<QByteArray, FolderId> madeAt;
    // Where the move made its marker (see Options::marker): in made.
    bool marked = false;
    bool isNull() const { return !made.valid(); }
};

// What putBack() did.
struct PutBack {
    Failure failure;      // why something did not go back; none where everything did
    bool stopped = false; // an entry that is not one the move made or took was met, or a folder that is not the
                          // one entered: nothing more was moved from there on
    // The paths, as they are now, of the folders (or the entry) that still hold what did not go back.
    QList<QByteArray> stays;
    // The path, as it is now, of the source folder filled, where it was moved away from its name meanwhile; and those
    // of folders in it that were moved out of it, with what is in them.
    QByteArray sourceAt;
    QList<QByteArray> sourcePartsAt;
    // Where the move's record is by path (Arrival::byPath): the files, links and special files it took that were not
    // in the folder where it had put them when the putting back looked there (another user may have moved them out),
    // by their paths below the entry moved, which are those they had below it in the source.
    QList<QByteArray> notFound;
    int back = 0; // entries that went back
};
// Puts what a move brought over (arrival) back into its source. The new folder at the top and the source folder
// are the ones held since the move made and looked at them; every folder below is found again by name from the folder
// being worked in, and must be the one the move made or looked at (its identity): only the folders being worked in
// are kept open, so a package of any number of folders goes back at any open-files limit. A source folder the move
// removed is made anew (mkdirat in its parent, never an entry found there; the top one as sourceName in
// sourceParent) and given its attributes again. Each file, link or special file goes back by a rename between the two
// folders (renameUnlessTaken where the volume lacks RENAME_NOREPLACE), across volumes by a copy made exclusively in
// the source folder, then removed from the new folder; a folder entry by entry, or, where the entry was renamed whole
// and the volume keeps what a renamed folder holds, each folder in it by one rename. An entry that is not one the
// move made or took, a folder that is not the one entered, or a source folder that is not the one a new folder
// stands for stops the putting back there: nothing of it is entered, moved or filled. The emptied new folders go
// (rmdir takes nothing in them), the one at madeName in madeParent last; the marker with it. What stays is named by
// its path as the kernel gives it, else where the move made it (below options.sourcePathForTexts, the new folder's
// path, or madeName in madeParent); one that failed or stopped names at least the new folder. Never stopped by a
// checkpoint: once begun, it runs to its end.
PutBack putBack(Arrival& arrival, int sourceParent, const QByteArray& sourceName, int madeParent,
                const QByteArray& madeName, const Options& options = {});

// What the kernel calls the entry open as fd now (through /proc): its path, or where it was last where it has no name
// any more (fstat's link count tells) or its volume went away; empty where the kernel cannot say.
QByteArray pathOf(int fd);

// Test seam: called in removeCopied between its look at the entry and its act on it, with the entry's name, and where
// a move takes an emptied source folder away, between its look at the name and the rename that takes the folder into a
// private folder, so that a test can swap entries there as another user could. nullptr removes it.
void setRemovalSeamForTesting(std::function<void(const QByteArray& name)> seam);

// True when /proc is the proc file system, so that /proc/self/fd/N names a descriptor; looked at once.
bool procFsMounted();
// Test seam: pretend /proc is (or is not) usable; reset() goes back to the real answer.
void setProcFsForTesting(bool mounted);
void resetProcFsForTesting();

} // namespace EntryOps
