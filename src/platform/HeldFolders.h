#pragma once
#include <QByteArray>
#include <QHash>
#include <QHashFunctions>
#include <QSet>
#include <functional>
#include <optional>

#include "platform/VolumeNumbering.h"
#include <vector>

struct stat;
class FolderLock;

// What makes a folder the same folder: its volume and inode, whatever its name or path.
struct FolderId {
    quint64 device = 0;
    quint64 inode = 0;
    bool isNull() const { return device == 0 && inode == 0; }
    bool operator==(const FolderId&) const = default;
    static FolderId of(const struct stat& st);
};

inline size_t qHash(const FolderId& id, size_t seed = 0)
{
    return qHashMulti(seed, id.device, id.inode);
}

// Folders by path, each with the identity it had when it was first seen.
using FolderIds = QHash<QByteArray, FolderId>;

// The identities of every folder above the open folder, nearest first, up to the top of the file system, found
// through ".." from its descriptor: no second path to a folder (a link, a bind mount) can hide one of them.
std::vector<FolderId> foldersAbove(int folderFd);

// Folders a job works in, each resolved once and then reached only by descriptor, so that nobody can re-route
// what is done in them by renaming folders or planting links on the way.
// A top folder is opened by its absolute path; every other folder by its name inside its held parent, never
// through a link (O_NOFOLLOW). Each folder keeps one identity (device and inode): given when it is added, or taken
// when it is first opened; a folder re-opened later must still have it, else it is refused with ESTALE. On a volume
// whose numbers do not last (FAT, exFAT, sshfs, an overlay's folders: VolumeNumbering::renumbers) a folder found again
// by name from its parent is taken with its new number where the parent is trusted (VolumeNumbering::trustIn; on FAT
// and exFAT every folder, a top too; one it made only while it holds nothing but what the job put there, see notePut),
// and such folders are the last closed: only once the whole budget is used.
// The tables share one descriptor budget (DescriptorBudget), each within its share of it, and a table may have a
// cap of its own (openLimit, 0 for none): past either, and whenever an open meets EMFILE or ENFILE, the least
// recently used folders not in use are closed, never the one being opened. A closed folder is re-opened from its
// nearest open ancestor, name by name, when it is needed again, and must still have its identity. Only the folders
// in use at once (a Use each, and the chain being opened) must fit in the descriptors left.
// Not thread-safe: one owner at a time.
class HeldFolders {
public:
    using Ref = int;
    static constexpr Ref kNone = -1;

    explicit HeldFolders(int openLimit = 0);
    ~HeldFolders();
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;

    // A folder at an absolute path. followLast: a link in the last name is followed (a location the user chose
    // may be one); links in the names above are followed as for any path given.
    Ref top(const QByteArray& path, FolderId expected = {}, bool followLast = false);
    // A folder already open elsewhere: a duplicate of fd is held for as long as this table lives.
    Ref topFromDescriptor(int fd, const QByteArray& pathForTexts);
    // The folder name inside parent: recorded only, opened when used. The same name gives the same record.
    Ref child(Ref parent, const QByteArray& name, FolderId expected = {});
    // The record of name inside parent, or kNone.
    Ref find(Ref parent, const QByteArray& name) const;
    // Makes name inside parent (mkdirat, mode 0700) and holds what was made. Nothing is adopted: an entry that is
    // already there gives EEXIST, and so does one that took the new folder's place before it could be opened (not
    // an empty folder, or, where the volume records owners, not this process's). The mode is not looked at: many
    // volumes (exFAT, FAT) give every folder the same one. kNone on failure, with the errno in *error. A folder
    // made that could not be opened for want of descriptors stays recorded as made (find() gives it): it is opened
    // and given the same check when it is next used, never taken for someone else's and never removed.
    // fresh: the name is a fresh temporary one that nobody else knows, so that an empty folder a failed mkdir left
    // there (FAT through FUSE fails it half way when the volume is full) is the volume's doing, and is removed. What is
    // opened at such a name must be the job's own as Temporaries::checkOwn tells (the euid's, closed to others, empty,
    // wherever the volume keeps owners and modes), locked and still at its name, else EEXIST: it is someone else's,
    // neither used nor changed nor removed. lock (when given, for any name): the folder made is locked through it
    // before anything is put in it, and stays locked while the caller keeps it, so that other jobs tell it is in use.
    Ref make(Ref parent, const QByteArray& name, int* error, bool ownersKept = true, bool fresh = false,
             FolderLock* lock = nullptr);
    // Test seam: called in make() between the mkdir and the first open, with the parent's descriptor and the name,
    // so that a test can move the new folder away there as another user could. nullptr removes it.
    static void setMakeSeamForTesting(std::function<void(int parentFd, const QByteArray& name)> seam);

    // Keeps a folder's descriptor open while it lives.
    class Use {
    public:
        Use() = default;
        Use(Use&& other) noexcept;
        Use& operator=(Use&& other) noexcept;
        ~Use();
        int fd() const;    // -1 when the folder could not be opened
        int error() const; // why it could not (never 0 then); 0 while it is open
        explicit operator bool() const { return fd() >= 0; }

    private:
        friend class HeldFolders;
        HeldFolders* m_table = nullptr;
        Ref m_ref = kNone;
        int m_error = 0;
    };
    // Opens (or re-opens and verifies) the folder and keeps it open while the Use lives.
    Use use(Ref ref);
    // The folder on the way to ref (ref itself or one above) that was last refused only because it was found with
    // another number where that may be the volume's own doing: its kind could not be told (VolumeNumbering::untold),
    // or its numbers do not last but the folder it was found in is not trusted (VolumeNumbering::trustIn); kNone where
    // there is none. *why: what kept the job from telling it.
    Ref untoldRefusal(Ref ref, VolumeNumbering::Trust* why = nullptr) const;

    FolderId id(Ref ref) const;     // null until first opened when none was given
    QByteArray path(Ref ref) const; // for texts and test seams only; never used to reach the folder
    QByteArray name(Ref ref) const;
    Ref parent(Ref ref) const;
    int depth(Ref ref) const; // 0 for a top
    bool made(Ref ref) const; // made by make()
    int size() const { return int(m_records.size()); }
    int openCount() const { return m_open; }

    // The job put an entry of this name into the folder (made by make()): where the volume numbers entries anew, a
    // made folder found again by name must hold nothing else (and the folders recorded in it).
    void notePut(Ref ref, const QByteArray& name);

    // Closes the folder's descriptor and forgets its children's names (after it was removed or renamed).
    void forget(Ref ref);

    // The mode mkdir gives a new folder under this process's umask: what a folder made private is given once it
    // is the job's own and no source folder tells another.
    static quint32 plainFolderMode();

private:
    QByteArray joinAbove(Ref ref) const; // path() level by level

    struct Record {
        Ref parent = kNone;
        QByteArray name; // a top: its absolute path
        FolderId id;
        int fd = -1;
        int pins = 0;
        bool made = false;
        bool fixed = false; // held from a descriptor: never closed, cannot be re-opened
        int failed = 0;     // held from a descriptor that could not be duplicated: the errno
        bool followLast = false;
        bool forgotten = false;
        bool unchecked = false; // made here, not yet opened and looked at
        bool ownersKept = true;
        bool fresh = false; // made under a fresh temporary name: checked as Temporaries::checkOwn does
        bool anew = false;  // on a volume whose numbers do not last (VolumeNumbering::renumbers)
        // Closed only once the whole budget is used: anew, or on a volume whose kind could not be told, where a
        // folder closed may come back with another number that the job cannot take.
        bool closedLast = false;
        std::optional<VolumeNumbering::Trust> refused; // refused at its last opening as untoldRefusal() says
        int depth = 0;
        Ref newer = kNone; // open folders, most recently used first
        Ref older = kNone;
    };

    int openOne(Ref ref);
    int checkMade(int parentFd, int fd, const Record& record);
    bool freeOne();
    bool verify(Ref ref, int fd);
    bool holdsOnlyOwn(Ref ref, int fd) const;
    void close(Ref ref);
    void touch(Ref ref);
    void unlink(Ref ref);
    void evict();
    void unpin(Ref ref);

    std::vector<Record> m_records;
    QHash<QPair<Ref, QByteArray>, Ref> m_children;
    int m_openLimit;
    int m_open = 0;
    int m_openAnew = 0;                 // of those, closed last
    QHash<Ref, QSet<QByteArray>> m_put; // by made folder on such a volume: the names the job put there
    Ref m_newest = kNone;
    Ref m_oldest = kNone;
};
