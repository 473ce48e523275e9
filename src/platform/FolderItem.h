#pragma once
#include "platform/Names.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class FolderItem;
struct stat;

// What one lstat says of a path. Never looks through a link: a link is a link, whatever it points at.
struct FileInfo {
    enum class Kind { Missing, File, Folder, Link, Special };
    Kind kind = Kind::Missing;
    quint32 mode = 0;   // st_mode
    qint64 length = 0;  // st_size (a link: the length of its target text); 0 for special files
    quint64 device = 0; // st_dev: the volume
    quint64 inode = 0;  // st_ino
    qint64 mtimeNs = 0; // modification time, ns since the epoch
    int error = 0;      // errno of a failed lstat (ENOENT for a missing entry)

    bool exists() const { return kind != Kind::Missing; }
    bool isFolder() const { return kind == Kind::Folder; }
    bool isAlias() const { return kind == Kind::Link; }
    bool isFile() const { return kind == Kind::File; }
    bool isSpecial() const { return kind == Kind::Special; }
    // Logical length rounded up to 4096; folders and special files take 0.
    qint64 sizeOnDisk() const;
    static FileInfo of(const struct stat& st);
};

// A reference to a file, folder, package or link by its absolute POSIX path, whether it exists or not.
// A value: copying it copies the path. The raw path bytes are kept for every system call; text is made with
// the lossless name mapping. Nothing looks through a link unless it says it resolves.
// The error of the last operation is kept in the item (operations are const so a caller's item records it).
class FolderItem {
public:
    // One entry of a folder listing: the name and the lstat taken during the same visit.
    struct Entry {
        QByteArray nameBytes;
        FileInfo info;
        QByteArray pathBytes; // parent + "/" + name
        FolderItem item() const;
        QString name() const { return Names::fromBytes(nameBytes); }
        QString path() const; // ends in "/" for a folder
        bool visible() const;
        bool isPackage() const; // a folder whose name has a package suffix
    };

    // One entry as a walk over a large tree reads it: the path is its one allocation (the item made from it
    // shares it) and the name is the path's last part.
    struct WalkEntry {
        QByteArray pathBytes;
        FileInfo info;
        QByteArrayView nameBytes() const;
        QString name() const { return Names::fromBytes(nameBytes()); }
        FolderItem item() const { return fromPathBytes(pathBytes); }
        QString path() const; // ends in "/" for a folder
    };
    // An entry that a listing found but could not look at: its lstat failed (not because it was gone).
    struct UnreadEntry {
        QByteArray pathBytes;
        int error = 0; // errno
    };

    FolderItem() = default; // the null item ("not given")
    FolderItem(const FolderItem& other) : m_path(other.m_path) { copyErrorFrom(other); }
    FolderItem& operator=(const FolderItem& other)
    {
        m_path = other.m_path;
        copyErrorFrom(other);
        return *this;
    }
    FolderItem(FolderItem&&) noexcept = default;
    FolderItem& operator=(FolderItem&&) noexcept = default;
    ~FolderItem() = default;
    explicit FolderItem(const QString& path); // an absolute path as text; a relative or empty path gives null
    static FolderItem fromPathBytes(const QByteArray& path);

    bool isNull() const { return m_path.isEmpty(); }
    explicit operator bool() const { return !isNull(); }

    // Paths and names.
    QByteArray pathBytes() const { return m_path; } // normal form: one "/" between names, no trailing "/" (root: "/")
    QString path() const;                           // as text; an existing folder or package ends in "/"
    QString pathWithoutSlash() const;               // as text, never with a trailing "/" (except the root)
    QByteArray nameBytes() const;
    QString name() const;                        // the last name; "/" for the root
    FolderItem parent() const;                   // null for the root "/"
    FolderItem child(const QString& name) const; // the one join helper; null for "", ".", ".." or a "/"
    FolderItem childBytes(const QByteArray& name) const;

    // Facts, each from a fresh lstat.
    FileInfo info() const;
    bool exists() const;
    bool isFolder() const;  // a directory, packages included; a link is never a folder
    bool isAlias() const;   // a symbolic link
    bool isFile() const;    // a regular file
    bool isSpecial() const; // FIFO, socket or device
    bool isPackage() const; // a folder whose name ends in a package suffix (letter case ignored)
    bool visible() const;   // the name does not begin with "." and is not "Icon\r"
    bool isWritable() const;
    qint64 length() const; // logical length; 0 for folders and special files
    qint64 resourceForkLength() const { return 0; }
    qint64 sizeOnDisk() const;          // length rounded up to a multiple of 4096
    QDateTime modificationDate() const; // invalid when missing
    QDateTime creationDate() const;     // birth time where the file system keeps it, else the change time
    QDateTime birthDate() const;        // birth time only; invalid where the file system keeps none
    quint64 device() const;
    quint64 inode() const;

    // Children, read once per visit: one directory read and one lstat per entry, sorted by name bytes.
    // On failure the list is empty and lastErrorCode() tells why.
    QList<Entry> listChildren() const;
    int count() const; // number of entries (one listing)
    // The children as a walk reads them: one directory read and one lstat per entry, in no particular order.
    // The entries that could not be looked at go to unreadable. On failure the list is empty and lastErrorCode()
    // tells why.
    QList<WalkEntry> listForWalk(QList<UnreadEntry>& unreadable) const;
    // The same into a list of the caller's (emptied first; its room is kept, so a walk can use one list for every
    // folder). False when the folder could not be read.
    bool listForWalk(QList<WalkEntry>& entries, QList<UnreadEntry>& unreadable) const;
    // Only whether each child is a folder, as the directory read tells it (an lstat only where the file system
    // does not say; an entry gone meanwhile is left out): what a count needs. each(name, isFolder) answers false
    // to stop the read. False when the folder could not be read (lastErrorCode() tells why).
    bool forEachChildKind(const std::function<bool(QByteArrayView name, bool isFolder)>& each) const;

    // The walk's forms for a folder held open (fd, open for reading; read from its start): the listing and the
    // kinds as above, without another look at any path. folderPath only names the entries. 0 or the errno.
    static int listForWalkAt(int fd, const QByteArray& folderPath, QList<WalkEntry>& entries,
                             QList<UnreadEntry>& unreadable);
    static int forEachChildKindAt(int fd, const QByteArray& folderPath,
                                  const std::function<bool(QByteArrayView name, bool isFolder)>& each);
    // A walk's way down: the folder name inside dirFd (AT_FDCWD and an absolute name for a walk's top), opened for
    // reading and never through a link. With expected, it must be that very folder (device and inode) or it is
    // refused (ESTALE). found receives its fstat. The descriptor, or -1 with errno set; the seam's "list" fault
    // for path comes first, and a path too long to be named later is refused (ENAMETOOLONG).
    static int openFolderForWalk(int dirFd, QByteArrayView name, const QByteArray& path,
                                 const FileInfo* expected = nullptr, FileInfo* found = nullptr);

    // The link's target, following a chain of links; a broken link or a loop gives null.
    // A non-link gives itself. targetInfo, when given, receives the lstat of the place found.
    FolderItem resolve(FileInfo* targetInfo = nullptr) const;

    // Operations. Each sets the last error (0 on success) and answers success.
    // copyTo/moveTo: when the destination is an existing folder (not a link), the item goes inside it under its
    // own name; otherwise the destination names the new item. An existing entry is never replaced (EEXIST).
    // Copy keeps mode and times, copies a link as a link, copies a folder with everything in it, and never
    // opens a special file. A failed attempt removes what it created itself.
    bool createAsFolder() const;
    bool copyTo(const FolderItem& destination) const;
    bool moveTo(const FolderItem& destination) const; // rename(2); across volumes copy, then delete the source
    bool remove() const;     // a file, link, special file or empty folder; never follows a link
    bool removeTree() const; // everything below and the item itself, never through a link
    // QFile::moveToTrash. A path that is not valid UTF-8 cannot be named to it and fails with EILSEQ (105):
    // the item stays where it is and the caller reports that it survived.
    bool moveToTrash() const;
    bool copyAttributesFrom(const FolderItem& source) const; // mode and times of source onto this item

    int lastErrorCode() const { return m_error ? m_error->code : 0; } // one of ErrorCodes, by ErrorCodes::forErrno
    QString lastErrorText() const { return m_error ? m_error->text : QString(); } // readable reason; empty on success
    int lastErrno() const { return m_error ? m_error->err : 0; }
    void clearError() const;
    bool failWith(int err, const QString& reason = {}) const; // records an error found by a caller; answers false
    void copyErrorFrom(const FolderItem& other) const;        // takes over another item's last error

    static bool isPackageName(const QString& name);
    static bool isVisibleName(const QString& name);

    // Test seam: called before each system operation ("copy", "move", "remove", "trash", "mkdir", "list", and
    // "stat" for each entry a listing reads) with the path it works on; a non-zero answer is taken as that
    // operation's errno. nullptr removes it.
    using FaultHook = std::function<int(const char* operation, const QByteArray& path)>;
    static void setFaultHook(FaultHook hook);
    // The seam's answer for an operation done elsewhere (routines that work on held folders); 0 while unused.
    static int faultFor(const char* operation, const QByteArray& path);

    bool operator==(const FolderItem& other) const { return m_path == other.m_path; }
    bool operator!=(const FolderItem& other) const { return m_path != other.m_path; }

private:
    bool fail(int err, const QString& reason = {}) const;
    bool succeed() const;
    // True, with the error kept, for a null item or an operation the test seam fails.
    bool refuses(const char* operation) const;

    QByteArray m_path;
    struct Error {
        int code = 0;
        int err = 0;
        QString text;
    };
    // Made only when an operation fails: a job holds hundreds of thousands of items that never carry one.
    mutable std::unique_ptr<Error> m_error;
};

// A walk's lists grow by thousands of entries: moved as plain bytes when they do.
Q_DECLARE_TYPEINFO(FolderItem::WalkEntry, Q_RELOCATABLE_TYPE);

inline size_t qHash(const FolderItem& item, size_t seed = 0)
{
    return qHash(item.pathBytes(), seed);
}
