#include "platform/FolderItem.h"

#include "platform/EntryOps.h"

#include "platform/ErrorCodes.h"
#include "platform/PathBytes.h"
#include "platform/VolumeNumbering.h"

#include <QFile>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

QMutex g_hookLock;
FolderItem::FaultHook g_hook;
std::atomic<bool> g_hooked{false}; // looked at first, so the seam costs no lock per listed entry

// The test seam: an injected errno for this operation on this path, or 0.
int injectedFault(const char* operation, const QByteArray& path)
{
    if (!g_hooked.load(std::memory_order_relaxed))
        return 0;
    QMutexLocker lock(&g_hookLock);
    return g_hook ? g_hook(operation, path) : 0;
}

FileInfo::Kind kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return FileInfo::Kind::Folder;
    if (S_ISREG(mode))
        return FileInfo::Kind::File;
    if (S_ISLNK(mode))
        return FileInfo::Kind::Link;
    return FileInfo::Kind::Special;
}

FileInfo infoFromStat(const struct stat& st)
{
    FileInfo info;
    info.kind = kindOf(st.st_mode);
    info.mode = st.st_mode;
    info.length = (info.kind == FileInfo::Kind::File || info.kind == FileInfo::Kind::Link) ? qint64(st.st_size) : 0;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return info;
}

FileInfo lstatInfo(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        FileInfo missing;
        missing.error = errno;
        return missing;
    }
    return infoFromStat(st);
}

struct Failure {
    int err = 0;
    QString reason;
    explicit operator bool() const { return err != 0; }
};

Failure failureFromErrno(int err)
{
    return {err, ErrorCodes::errnoText(err)};
}

bool isDotOrDotDot(const char* n)
{
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// Reads a folder's entries in one pass: onEntry(folderDescriptor, entry) for each but "." and "..", until it
// answers false. Answers 0, or the errno of a failed open or read. Reads the entries straight into a buffer of its
// own: a walk reads thousands of folders, and a directory stream would cost a look at the folder and a buffer on the
// heap for each.
template <class OnEntry> int readFolderAt(int fd, OnEntry&& onEntry)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return errno == ESPIPE ? EBADF : errno;
    alignas(struct dirent64) char buffer[32768];
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += e->d_reclen;
            if (isDotOrDotDot(e->d_name))
                continue;
            if (!onEntry(fd, *e))
                return 0;
        }
    }
}

template <class OnEntry> int readFolder(const QByteArray& path, OnEntry&& onEntry)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); } // also when an event raised from onEntry unwinds the walk
    } closer{fd};
    return readFolderAt(fd, std::forward<OnEntry>(onEntry));
}

// The lstat of one entry of a folder being read: 0, or the errno (the seam's, where one is injected).
int statEntry(int dirFd, const QByteArray& folder, const char* name, struct stat& st)
{
    if (g_hooked.load(std::memory_order_relaxed)) {
        if (const int fault = injectedFault("stat", PathBytes::join(folder, QByteArrayView(name))))
            return fault;
    }
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// One entry of a walk's listing: its lstat, or the reason it could not be looked at; gone since the read, nothing.
auto walkEntryReader(const QByteArray& folder, QList<FolderItem::WalkEntry>& entries,
                     QList<FolderItem::UnreadEntry>& unreadable)
{
    return [&folder, &entries, &unreadable](int dirFd, const struct dirent64& e) {
        struct stat st;
        const int statErr = statEntry(dirFd, folder, e.d_name, st);
        if (statErr == ENOENT)
            return true; // gone since the read
        if (statErr != 0)
            unreadable.append({PathBytes::join(folder, QByteArrayView(e.d_name)), statErr});
        else
            entries.append({PathBytes::join(folder, QByteArrayView(e.d_name)), infoFromStat(st)});
        return true;
    };
}

// Whether each entry is a folder, as the directory read tells it: an lstat only where it does not say.
auto childKindReader(const QByteArray& folder, const std::function<bool(QByteArrayView name, bool isFolder)>& each)
{
    return [&folder, &each](int dirFd, const struct dirent64& e) {
        bool isFolder = e.d_type == DT_DIR;
        if (e.d_type == DT_UNKNOWN) {
            struct stat st;
            const int statErr = statEntry(dirFd, folder, e.d_name, st);
            if (statErr == ENOENT)
                return true;
            isFolder = statErr == 0 && S_ISDIR(st.st_mode);
        }
        return each(QByteArrayView(e.d_name), isFolder);
    };
}

bool listEntries(const QByteArray& path, QList<FolderItem::Entry>& out, int& err)
{
    out.clear();
    err = readFolder(path, [&](int dirFd, const struct dirent64& e) {
        struct stat st;
        if (statEntry(dirFd, path, e.d_name, st) != 0)
            return true; // gone since the read: the rest of the folder is still listed
        FolderItem::Entry entry;
        entry.nameBytes = QByteArray(e.d_name);
        entry.pathBytes = PathBytes::join(path, entry.nameBytes);
        entry.info = infoFromStat(st);
        out.append(std::move(entry));
        return true;
    });
    if (err != 0) {
        out.clear();
        return false;
    }
    std::sort(out.begin(), out.end(),
              [](const FolderItem::Entry& a, const FolderItem::Entry& b) { return a.nameBytes < b.nameBytes; });
    return true;
}

// The folder that holds a path, opened once: every act on the entry goes through it, so a folder renamed or
// swapped for a link afterwards cannot redirect it.
struct Parent {
    int fd = -1;
    int error = 0;
    QByteArray name;
    explicit Parent(const QByteArray& path)
    {
        const QByteArray folder = PathBytes::parent(path);
        name = PathBytes::name(path);
        if (folder.isEmpty() || !PathBytes::isPlainName(name)) {
            error = EINVAL;
            return;
        }
        fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            error = errno;
    }
    ~Parent()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
};

// Removes everything at path by descriptor, never through a link. Goes on after a failure; answers the first one.
int removeTreeAt(const QByteArray& path)
{
    const Parent parent(path);
    if (parent.fd < 0)
        return parent.error;
    return EntryOps::removeTree(parent.fd, parent.name);
}

// Copies or moves the entry at src to the new path dst (which must not exist): by descriptor from both parent
// folders, never through a link and never onto anything already there. A failed copy leaves nothing it made.
Failure transferEntry(const QByteArray& src, const QByteArray& dst, bool move)
{
    const Parent from(src), to(dst);
    if (from.fd < 0 || to.fd < 0)
        return failureFromErrno(from.fd < 0 ? from.error : to.error);
    EntryOps::Options options;
    options.specials = EntryOps::Specials::Refuse; // the file-system route never recreates them
    options.fault = [](const char* operation, const QByteArray& path) { return injectedFault(operation, path); };
    options.sourcePathForTexts = PathBytes::parent(src);
    const EntryOps::Failure failure = move ? EntryOps::move(from.fd, from.name, to.fd, to.name, options)
                                           : EntryOps::copy(from.fd, from.name, to.fd, to.name, options);
    return {failure.err, failure.reason};
}

// Never over anything at dst: where the volume has no such rename, a second name is made for anything but a
// folder (which fails where the name is taken) and the first removed; a folder is refused there.
int renameNoReplace(const QByteArray& src, const QByteArray& dst)
{
    const Parent from(src), to(dst);
    if (from.fd < 0 || to.fd < 0)
        return from.fd < 0 ? from.error : to.error;
    return EntryOps::renameNoReplace(from.fd, from.name, to.fd, to.name);
}

const char* const kPackageSuffixes[] = {".app",  ".bundle", ".framework", ".plugin",        ".kext",     ".pkg",
                                        ".mpkg", ".rtfd",   ".wdgt",      ".photoslibrary", ".xcodeproj"};

} // namespace

// ---- FileInfo and Entry ----

FileInfo FileInfo::of(const struct stat& st)
{
    return infoFromStat(st);
}

qint64 FileInfo::sizeOnDisk() const
{
    if (kind != Kind::File && kind != Kind::Link)
        return 0;
    return (length + 4095) / 4096 * 4096;
}

FolderItem FolderItem::Entry::item() const
{
    return FolderItem::fromPathBytes(pathBytes);
}

QByteArrayView FolderItem::WalkEntry::nameBytes() const
{
    return QByteArrayView(pathBytes).sliced(pathBytes.lastIndexOf('/') + 1);
}

QString FolderItem::WalkEntry::path() const
{
    return PathBytes::text(pathBytes) + (info.isFolder() ? "/" : "");
}

QString FolderItem::Entry::path() const
{
    return PathBytes::text(pathBytes) + (info.isFolder() ? "/" : "");
}

bool FolderItem::Entry::visible() const
{
    return isVisibleName(name());
}

bool FolderItem::Entry::isPackage() const
{
    return info.isFolder() && isPackageName(name());
}

// ---- Construction and paths ----

FolderItem::FolderItem(const QString& path) : m_path(PathBytes::fromText(path)) {}

FolderItem FolderItem::fromPathBytes(const QByteArray& path)
{
    FolderItem item;
    item.m_path = PathBytes::normal(path);
    return item;
}

QString FolderItem::path() const
{
    if (isNull())
        return {};
    QString text = PathBytes::text(m_path);
    if (m_path != "/" && isFolder())
        text += QLatin1Char('/');
    return text;
}

QString FolderItem::pathWithoutSlash() const
{
    return PathBytes::text(m_path);
}

QByteArray FolderItem::nameBytes() const
{
    return PathBytes::name(m_path);
}

QString FolderItem::name() const
{
    return Names::fromBytes(nameBytes());
}

FolderItem FolderItem::parent() const
{
    return fromPathBytes(PathBytes::parent(m_path));
}

FolderItem FolderItem::child(const QString& name) const
{
    return childBytes(Names::toBytes(name));
}

FolderItem FolderItem::childBytes(const QByteArray& name) const
{
    if (isNull() || !PathBytes::isPlainName(name))
        return {};
    FolderItem item;
    item.m_path = PathBytes::join(m_path, name);
    return item;
}

// ---- Facts ----

FileInfo FolderItem::info() const
{
    if (isNull()) {
        FileInfo missing;
        missing.error = ENOENT;
        return missing;
    }
    return lstatInfo(m_path);
}

bool FolderItem::exists() const
{
    return info().exists();
}
bool FolderItem::isFolder() const
{
    return info().isFolder();
}
bool FolderItem::isAlias() const
{
    return info().isAlias();
}
bool FolderItem::isFile() const
{
    return info().isFile();
}
bool FolderItem::isSpecial() const
{
    return info().isSpecial();
}
bool FolderItem::isPackage() const
{
    return m_path != "/" && isPackageName(name()) && isFolder();
}
bool FolderItem::visible() const
{
    return isVisibleName(name());
}

bool FolderItem::isWritable() const
{
    return !isNull() && ::faccessat(AT_FDCWD, m_path.constData(), W_OK, AT_EACCESS) == 0;
}

qint64 FolderItem::length() const
{
    return info().length;
}
qint64 FolderItem::sizeOnDisk() const
{
    return info().sizeOnDisk();
}

QDateTime FolderItem::modificationDate() const
{
    const FileInfo i = info();
    if (!i.exists())
        return {};
    return QDateTime::fromMSecsSinceEpoch(i.mtimeNs / 1000000);
}

QDateTime FolderItem::creationDate() const
{
    if (isNull())
        return {};
    struct statx stx;
    if (::statx(AT_FDCWD, m_path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &stx) != 0)
        return {};
    const struct statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime;
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

QDateTime FolderItem::birthDate() const
{
    if (isNull())
        return {};
    struct statx stx;
    if (::statx(AT_FDCWD, m_path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) != 0 ||
        !(stx.stx_mask & STATX_BTIME))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(stx.stx_btime.tv_sec) * 1000 + stx.stx_btime.tv_nsec / 1000000);
}

quint64 FolderItem::device() const
{
    return info().device;
}
quint64 FolderItem::inode() const
{
    return info().inode;
}

// ---- Children ----

QList<FolderItem::Entry> FolderItem::listChildren() const
{
    QList<Entry> entries;
    if (isNull()) {
        fail(ENOENT);
        return entries;
    }
    if (const int fault = injectedFault("list", m_path)) {
        fail(fault);
        return entries;
    }
    int err = 0;
    if (!listEntries(m_path, entries, err))
        fail(err);
    else
        succeed();
    return entries;
}

int FolderItem::count() const
{
    return int(listChildren().size());
}

QList<FolderItem::WalkEntry> FolderItem::listForWalk(QList<UnreadEntry>& unreadable) const
{
    QList<WalkEntry> entries;
    listForWalk(entries, unreadable);
    return entries;
}

bool FolderItem::listForWalk(QList<WalkEntry>& entries, QList<UnreadEntry>& unreadable) const
{
    entries.clear();
    if (refuses("list"))
        return false;
    const int err = readFolder(m_path, walkEntryReader(m_path, entries, unreadable));
    if (err != 0) {
        entries.clear();
        return fail(err);
    }
    return succeed();
}

int FolderItem::listForWalkAt(int fd, const QByteArray& folderPath, QList<WalkEntry>& entries,
                              QList<UnreadEntry>& unreadable)
{
    entries.clear();
    const int err = readFolderAt(fd, walkEntryReader(folderPath, entries, unreadable));
    if (err != 0)
        entries.clear();
    return err;
}

int FolderItem::forEachChildKindAt(int fd, const QByteArray& folderPath,
                                   const std::function<bool(QByteArrayView name, bool isFolder)>& each)
{
    return readFolderAt(fd, childKindReader(folderPath, each));
}

int FolderItem::openFolderForWalk(int dirFd, QByteArrayView name, const QByteArray& path, const FileInfo* expected,
                                  FileInfo* found)
{
    if (const int fault = injectedFault("list", path)) {
        errno = fault;
        return -1;
    }
    // Deeper than a path can reach: the items found there could not be named to anything later.
    if (path.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const QByteArray nameBytes = name.toByteArray();
    const int fd = ::openat(dirFd, nameBytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // Where numbers do not last, a folder found again by name from its held parent, on the same volume, is taken with
    // its new number where nobody else could have put another there (see HeldFolders).
    if (::fstat(fd, &st) != 0 ||
        (expected &&
         (quint64(st.st_dev) != expected->device ||
          (quint64(st.st_ino) != expected->inode &&
           (dirFd == AT_FDCWD ||
            !VolumeNumbering::sameFound(
                VolumeNumbering::Seen{expected->device, expected->inode, quint32(S_IFDIR), 0, 0}, st, dirFd)))))) {
        ::close(fd);
        errno = ESTALE; // not the folder that was listed: replaced since
        return -1;
    }
    if (found)
        *found = infoFromStat(st);
    return fd;
}

bool FolderItem::forEachChildKind(const std::function<bool(QByteArrayView name, bool isFolder)>& each) const
{
    if (refuses("list"))
        return false;
    const int err = readFolder(m_path, childKindReader(m_path, each));
    return err == 0 ? succeed() : fail(err);
}

FolderItem FolderItem::resolve(FileInfo* targetInfo) const
{
    if (isNull())
        return {};
    // Links are followed by readlink and a lexical join; "." and ".." are taken as the kernel takes them
    // (physically), which needs a look only where a ".." or "." climbs out of a name that is itself a link.
    // The result is the plain path of the place, never canonicalised beyond that.
    constexpr int kMaxLinks = 40; // as the kernel's own bound on a chain
    int links = 0;
    QByteArray current = "/";
    QList<QByteArray> pending; // names still to walk, the next one last
    const auto queue = [&pending](const QByteArray& path) {
        const QList<QByteArray> names = path.split('/');
        for (auto it = names.crbegin(); it != names.crend(); ++it) {
            if (!it->isEmpty())
                pending.append(*it);
        }
    };
    // Replaces the link at current by its target: the rest of the walk goes on from there.
    const auto followLink = [&](const struct stat& st) {
        if (++links > kMaxLinks)
            return false; // a loop, or a chain too long to be anything but one
        QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(current.constData(), target.data(), target.size());
        if (n <= 0 || n >= target.size())
            return false;
        target.truncate(n);
        current = target.startsWith('/') ? QByteArray("/") : PathBytes::parent(current);
        queue(target);
        return true;
    };
    queue(m_path);
    struct stat st;
    bool looked = false; // st holds the lstat of current
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeLast();
        looked = false;
        if (name == "." || name == "..") {
            if (current != "/") {
                if (::lstat(current.constData(), &st) != 0)
                    return {};
                if (S_ISLNK(st.st_mode)) {
                    pending.append(name);
                    if (!followLink(st))
                        return {};
                    continue;
                }
                if (!S_ISDIR(st.st_mode))
                    return {}; // a file has no "." or ".."
                if (name == "..")
                    current = PathBytes::parent(current);
            }
            continue;
        }
        current = PathBytes::join(current, name);
        // Only the last name needs a look here: links in the middle are read by the kernel as it goes.
        if (!pending.isEmpty())
            continue;
        if (::lstat(current.constData(), &st) != 0)
            return {}; // broken
        if (S_ISLNK(st.st_mode) && !followLink(st))
            return {};
        looked = !S_ISLNK(st.st_mode);
    }
    if (targetInfo) {
        if (!looked && ::lstat(current.constData(), &st) != 0)
            return {};
        *targetInfo = infoFromStat(st);
    }
    return fromPathBytes(current);
}

// ---- Operations ----

bool FolderItem::createAsFolder() const
{
    if (refuses("mkdir"))
        return false;
    if (::mkdir(m_path.constData(), 0777) != 0)
        return fail(errno);
    return succeed();
}

static QByteArray targetPathFor(const FolderItem& source, const FolderItem& destination)
{
    // An existing folder (never a link to one) receives the item under its own name.
    if (destination.info().isFolder() && source.pathBytes() != "/")
        return destination.childBytes(source.nameBytes()).pathBytes();
    return destination.pathBytes();
}

// Copies to a name that holds nothing yet.
static Failure copyToNewName(const QByteArray& from, const QByteArray& target)
{
    if (lstatInfo(target).exists())
        return {EEXIST, QStringLiteral("An item of that name already exists at the destination.")};
    return transferEntry(from, target, false);
}

bool FolderItem::copyTo(const FolderItem& destination) const
{
    if (isNull() || destination.isNull())
        return fail(EINVAL, QStringLiteral("No item given."));
    const FileInfo source = info();
    if (!source.exists())
        return fail(source.error);
    const QByteArray target = targetPathFor(*this, destination);
    if (target.isEmpty())
        return fail(EINVAL);
    const Failure failure = copyToNewName(m_path, target);
    if (failure)
        return fail(failure.err, failure.reason);
    return succeed();
}

bool FolderItem::moveTo(const FolderItem& destination) const
{
    if (isNull() || destination.isNull())
        return fail(EINVAL, QStringLiteral("No item given."));
    if (const int fault = injectedFault("move", m_path))
        return fail(fault);
    const FileInfo source = info();
    if (!source.exists())
        return fail(source.error);
    const QByteArray target = targetPathFor(*this, destination);
    if (target.isEmpty())
        return fail(EINVAL);
    const int err = renameNoReplace(m_path, target);
    if (err == 0)
        return succeed();
    if (err != EXDEV)
        return fail(err, err == EEXIST ? QStringLiteral("An item of that name already exists at the destination.")
                                       : QString());
    // Another volume (or another mount of this one): the program's move, which removes only what it copied and
    // found unchanged afterwards; entries added to a folder meanwhile stay, and are named.
    if (lstatInfo(target).exists())
        return fail(EEXIST, QStringLiteral("An item of that name already exists at the destination."));
    const Failure failure = transferEntry(m_path, target, true);
    if (failure)
        return fail(failure.err, failure.reason);
    return succeed();
}

bool FolderItem::remove() const
{
    if (refuses("remove"))
        return false;
    const Parent parent(m_path);
    if (parent.fd < 0)
        return fail(parent.error);
    struct stat st;
    if (::fstatat(parent.fd, parent.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    const int r = ::unlinkat(parent.fd, parent.name.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
    return r == 0 ? succeed() : fail(errno);
}

bool FolderItem::removeTree() const
{
    if (refuses("remove"))
        return false;
    const int r = removeTreeAt(m_path);
    return r == 0 ? succeed() : fail(r);
}

bool FolderItem::moveToTrash() const
{
    if (refuses("trash"))
        return false;
    const FileInfo i = info();
    if (!i.exists())
        return fail(i.error);
    if (!Names::isValidUtf8(m_path))
        return fail(EILSEQ, QStringLiteral("A name that is not valid UTF-8 cannot be moved to the Trash."));
    QFile file(QString::fromUtf8(m_path));
    errno = 0;
    if (file.moveToTrash())
        return succeed();
    const int err = errno ? errno : EACCES;
    return fail(err, file.errorString());
}

bool FolderItem::copyAttributesFrom(const FolderItem& source) const
{
    struct stat st;
    if (isNull() || source.isNull() || ::lstat(source.m_path.constData(), &st) != 0)
        return fail(source.isNull() ? ENOENT : errno);
    if (!S_ISLNK(st.st_mode) && ::chmod(m_path.constData(), st.st_mode & 07777) != 0)
        return fail(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, m_path.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    return succeed();
}

void FolderItem::clearError() const
{
    m_error.reset();
}

bool FolderItem::failWith(int err, const QString& reason) const
{
    return fail(err, reason);
}

void FolderItem::copyErrorFrom(const FolderItem& other) const
{
    if (&other == this)
        return;
    if (other.m_error)
        m_error = std::make_unique<Error>(*other.m_error);
    else
        m_error.reset();
}

bool FolderItem::fail(int err, const QString& reason) const
{
    if (err == 0)
        err = EIO;
    m_error = std::make_unique<Error>(
        Error{ErrorCodes::forErrno(err), err, reason.isEmpty() ? ErrorCodes::errnoText(err) : reason});
    return false;
}

bool FolderItem::refuses(const char* operation) const
{
    if (isNull())
        return !fail(ENOENT);
    if (const int fault = injectedFault(operation, m_path))
        return !fail(fault);
    return false;
}

bool FolderItem::succeed() const
{
    clearError();
    return true;
}

bool FolderItem::isPackageName(const QString& name)
{
    for (const char* suffix : kPackageSuffixes) {
        const QLatin1StringView s(suffix);
        if (name.size() > s.size() && name.endsWith(s, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool FolderItem::isVisibleName(const QString& name)
{
    return !name.startsWith(QLatin1Char('.')) && name != QLatin1String("Icon\r");
}

int FolderItem::faultFor(const char* operation, const QByteArray& path)
{
    return injectedFault(operation, path);
}

void FolderItem::setFaultHook(FaultHook hook)
{
    QMutexLocker lock(&g_hookLock);
    g_hooked = bool(hook);
    g_hook = std::move(hook);
}
