#include "platform/HeldFolders.h"

#include "platform/DescriptorBudget.h"
#include "platform/EntryOps.h"
#include "platform/FolderLock.h"
#include "platform/Temporaries.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeNumbering.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<void(int, const QByteArray&)> g_makeSeam;
std::atomic<bool> g_makeSeamSet{false};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder that may be entered but not listed (no read permission) is still held: a path descriptor serves for
// every *at() call that names something inside it.
int openFolderAt(int dirfd, const char* name, bool followLast)
{
    const int flags = followLast ? (kFolderFlags & ~O_NOFOLLOW) : kFolderFlags;
    int fd = ::openat(dirfd, name, flags);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dirfd, name, O_PATH | (flags & ~O_RDONLY));
    return fd;
}

} // namespace

FolderId FolderId::of(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

HeldFolders::HeldFolders(int openLimit) : m_openLimit(openLimit <= 0 ? 0 : openLimit < 2 ? 2 : openLimit) {}

HeldFolders::~HeldFolders()
{
    for (Record& record : m_records) {
        if (record.fd >= 0) {
            ::close(record.fd);
            DescriptorBudget::closed();
        }
    }
}

HeldFolders::Ref HeldFolders::top(const QByteArray& path, FolderId expected, bool followLast)
{
    Record record;
    record.name = path;
    record.id = expected;
    record.followLast = followLast;
    m_records.push_back(std::move(record));
    return Ref(m_records.size() - 1);
}

HeldFolders::Ref HeldFolders::topFromDescriptor(int fd, const QByteArray& pathForTexts)
{
    Record record;
    record.name = pathForTexts;
    record.fixed = true;
    record.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    while (record.fd < 0 && DescriptorBudget::exhausted(errno) && freeOne())
        record.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    struct stat st;
    if (record.fd >= 0) {
        DescriptorBudget::opened();
        if (::fstat(record.fd, &st) == 0)
            record.id = FolderId::of(st);
    } else {
        record.failed = errno;
    }
    m_records.push_back(std::move(record));
    return Ref(m_records.size() - 1);
}

HeldFolders::Ref HeldFolders::child(Ref parent, const QByteArray& name, FolderId expected)
{
    if (parent < 0 || parent >= size())
        return kNone;
    if (const Ref known = find(parent, name); known != kNone)
        return known;
    Record record;
    record.parent = parent;
    record.name = name;
    record.id = expected;
    record.depth = m_records[size_t(parent)].depth + 1;
    m_records.push_back(std::move(record));
    const Ref ref = Ref(m_records.size() - 1);
    m_children.insert({parent, name}, ref);
    return ref;
}

HeldFolders::Ref HeldFolders::find(Ref parent, const QByteArray& name) const
{
    return m_children.value({parent, name}, kNone);
}

HeldFolders::Ref HeldFolders::make(Ref parent, const QByteArray& name, int* error, bool ownersKept, bool fresh,
                                   FolderLock* lock)
{
    int dummy = 0;
    int& err = error ? *error : dummy;
    err = 0;
    Use in = use(parent);
    if (!in) {
        err = in.error();
        return kNone;
    }
    err = fresh ? Temporaries::makeFresh(in.fd(), name) : ::mkdirat(in.fd(), name.constData(), 0700) == 0 ? 0 : errno;
    if (err)
        return kNone;
    if (g_makeSeamSet.load(std::memory_order_relaxed))
        g_makeSeam(in.fd(), name);
    if (const Ref stale = find(parent, name); stale != kNone)
        forget(stale);
    // Recorded as made before it is opened: should no descriptor be left for it now, it is still known as the
    // job's own, and opened and checked when next used.
    const Ref ref = child(parent, name);
    Record& record = m_records[size_t(ref)];
    record.made = true;
    record.unchecked = true;
    record.ownersKept = ownersKept;
    record.fresh = fresh;
    const Use made = use(ref);
    if (!made) {
        err = made.error();
        if (!DescriptorBudget::exhausted(err))
            forget(ref); // not the folder made here: someone else's, never used
        return kNone;
    }
    if (lock || fresh) {
        // Locked, then found still at its name: a later job that removed it as an empty leftover between the mkdir and
        // the lock, and whatever was put in its place, leave the job no folder it takes for its own.
        FolderLock own;
        FolderLock& held = lock ? *lock : own;
        err = Temporaries::lockMade(made.fd(), &held);
        if (err == EEXIST && !fresh)
            err = 0; // at a name of its own, held for a look by another job: still the job's, told by no lock
        if (!err)
            err = Temporaries::stillAt(in.fd(), name, made.fd());
        if (err) {
            held.release();
            forget(ref);
            return kNone;
        }
    }
    return ref;
}

HeldFolders::Use::Use(Use&& other) noexcept : m_table(other.m_table), m_ref(other.m_ref), m_error(other.m_error)
{
    other.m_table = nullptr;
    other.m_ref = kNone;
}

HeldFolders::Use& HeldFolders::Use::operator=(Use&& other) noexcept
{
    if (this != &other) {
        if (m_table && m_ref != kNone)
            m_table->unpin(m_ref);
        m_table = other.m_table;
        m_ref = other.m_ref;
        m_error = other.m_error;
        other.m_table = nullptr;
        other.m_ref = kNone;
    }
    return *this;
}

HeldFolders::Use::~Use()
{
    if (m_table && m_ref != kNone)
        m_table->unpin(m_ref);
}

int HeldFolders::Use::fd() const
{
    return m_table && m_ref != kNone ? m_table->m_records[size_t(m_ref)].fd : -1;
}

int HeldFolders::Use::error() const
{
    if (fd() >= 0)
        return 0;
    // A folder forgotten while in use has lost its descriptor; a Use never given a folder has none.
    return m_error != 0 ? m_error : m_table ? ESTALE : EBADF;
}

HeldFolders::Use HeldFolders::use(Ref ref)
{
    Use out;
    if (ref < 0 || ref >= size()) {
        out.m_error = EINVAL;
        return out;
    }
    // The closed folders between this one and its nearest open ancestor, opened top down; each needs only its
    // parent open, so a deep chain never holds more than two of them at once.
    std::vector<Ref> chain;
    for (Ref r = ref; r != kNone && m_records[size_t(r)].fd < 0; r = m_records[size_t(r)].parent)
        chain.push_back(r);
    Ref pinned = kNone; // the folder just opened stays open until its child is
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int err = openOne(*it);
        if (pinned != kNone)
            --m_records[size_t(pinned)].pins;
        if (err) {
            out.m_error = err;
            evict();
            return out;
        }
        pinned = *it;
    }
    if (pinned == kNone)
        ++m_records[size_t(ref)].pins;
    touch(ref);
    out.m_table = this;
    out.m_ref = ref;
    return out;
}

// Opens the closed folder ref and pins it (the caller unpins it), so that making room for it never closes it again.
int HeldFolders::openOne(Ref ref)
{
    Record& record = m_records[size_t(ref)];
    if (record.forgotten)
        return ESTALE;
    if (record.fixed)
        return record.failed ? record.failed : ESTALE;
    const Ref parentRef = record.parent;
    if (parentRef != kNone && m_records[size_t(parentRef)].fd < 0)
        return ESTALE;
    if (parentRef != kNone)
        ++m_records[size_t(parentRef)].pins;
    UniqueFd fd;
    for (;;) {
        const Record& at = m_records[size_t(ref)];
        fd.reset(parentRef == kNone ? openFolderAt(AT_FDCWD, at.name.constData(), at.followLast)
                                    : openFolderAt(m_records[size_t(parentRef)].fd, at.name.constData(), false));
        if (fd || !DescriptorBudget::exhausted(errno) || !freeOne())
            break;
    }
    const int openErr = fd ? 0 : errno;
    Record& opened = m_records[size_t(ref)];
    // The parent stays pinned while a folder made in it is checked (the check may need descriptors, and it looks at
    // the parent's volume).
    int checkErr = 0;
    if (fd && opened.unchecked)
        checkErr = checkMade(parentRef != kNone ? m_records[size_t(parentRef)].fd : -1, fd.get(), opened);
    if (parentRef != kNone)
        --m_records[size_t(parentRef)].pins;
    if (!fd) {
        // What stands at the name of a folder made here and not yet opened is not that folder.
        if (opened.unchecked && (openErr == ELOOP || openErr == ENOTDIR || openErr == ENOENT))
            return EEXIST;
        return openErr;
    }
    if (checkErr)
        return checkErr;
    opened.unchecked = false;
    if (!verify(ref, fd.get()))
        return ESTALE;
    opened.fd = fd.release();
    ++opened.pins;
    DescriptorBudget::opened();
    ++m_open;
    if (opened.closedLast)
        ++m_openAnew;
    touch(ref);
    evict();
    return 0;
}

int HeldFolders::checkMade(int parentFd, int fd, const Record& record)
{
    // The folder made here is empty and, where the volume records owners, this process's; anything else in its
    // place was put there by someone else between the mkdir and the open. One under a fresh name is also closed to
    // everyone else, as made, wherever the volume would show otherwise.
    if (record.fresh && parentFd >= 0) {
        int err = Temporaries::checkOwn(parentFd, fd);
        while (DescriptorBudget::exhausted(err) && freeOne())
            err = Temporaries::checkOwn(parentFd, fd);
        return err;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || (record.ownersKept && st.st_uid != ::geteuid()))
        return EEXIST;
    int err = Temporaries::emptiness(fd);
    while (DescriptorBudget::exhausted(err) && freeOne())
        err = Temporaries::emptiness(fd);
    return err;
}

bool HeldFolders::verify(Ref ref, int fd)
{
    Record& record = m_records[size_t(ref)];
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const FolderId found = FolderId::of(st);
    const VolumeNumbering::Kind kind = VolumeNumbering::kindIn(fd, &st);
    record.anew = kind == VolumeNumbering::Kind::Anew || kind == VolumeNumbering::Kind::Renumbers;
    record.closedLast = record.anew || kind == VolumeNumbering::Kind::Unknown;
    record.refused.reset();
    if (record.id.isNull() || record.id == found) {
        record.id = found;
        return true;
    }
    if (record.fixed || record.id.device != found.device)
        return false;
    // Where numbers do not last, a folder found again by name from its held parent, on the same volume and still a
    // folder, is taken with its new number where nobody else could have put another there (VolumeNumbering::trustIn):
    // on FAT and exFAT everywhere (they keep no owners or modes, so whoever could swap it could as well change what is
    // in it; a top is found by its path there), elsewhere only inside a trusted parent. One the job made must still
    // hold only what the job put there (see notePut).
    VolumeNumbering::Trust trust;
    if (kind == VolumeNumbering::Kind::Anew) {
        trust.why = VolumeNumbering::Distrust::None;
    } else if (kind == VolumeNumbering::Kind::Unknown) {
        trust.why = VolumeNumbering::Distrust::Untold;
    } else if (kind == VolumeNumbering::Kind::Renumbers) {
        const int parentFd = record.parent != kNone ? m_records[size_t(record.parent)].fd : -1;
        // A top found again by its path has nothing held above it to be trusted; but on a volume that resolves every
        // entry by its path (bindfs), where a folder held is whatever stands at its path anyway, one of the same
        // volume is the folder at that path where nobody else could have put another there (the folders under it).
        if (parentFd >= 0)
            trust = VolumeNumbering::trustIn(parentFd, &st);
        else if (VolumeNumbering::resolvesByPath(st.st_dev))
            trust = VolumeNumbering::trustIn(fd);
        else
            trust.why = VolumeNumbering::Distrust::NothingHeldAbove;
    }
    if (trust && (!record.made || holdsOnlyOwn(ref, fd))) {
        record.id = found;
        return true;
    }
    // Where its numbers last after all (the folder it was found in lies on another volume), another number is another
    // folder: no refusal to tell of.
    if (!trust && trust.why != VolumeNumbering::Distrust::NumbersLast)
        record.refused = trust;
    return false;
}

HeldFolders::Ref HeldFolders::untoldRefusal(Ref ref, VolumeNumbering::Trust* why) const
{
    for (Ref r = ref; r >= 0 && r < size(); r = m_records[size_t(r)].parent) {
        if (const std::optional<VolumeNumbering::Trust>& refused = m_records[size_t(r)].refused) {
            if (why)
                *why = *refused;
            return r;
        }
    }
    return kNone;
}

bool HeldFolders::holdsOnlyOwn(Ref ref, int fd) const
{
    QList<QByteArray> names;
    if (EntryOps::listNames(fd, &names) != 0)
        return false;
    const QSet<QByteArray> put = m_put.value(ref);
    return std::all_of(names.cbegin(), names.cend(), [&](const QByteArray& name) {
        return put.contains(name) || m_children.contains({ref, name});
    });
}

void HeldFolders::notePut(Ref ref, const QByteArray& name)
{
    if (ref >= 0 && ref < size() && m_records[size_t(ref)].made && m_records[size_t(ref)].anew)
        m_put[ref].insert(name);
}

void HeldFolders::unlink(Ref ref)
{
    Record& record = m_records[size_t(ref)];
    if (record.newer != kNone)
        m_records[size_t(record.newer)].older = record.older;
    else if (m_newest == ref)
        m_newest = record.older;
    if (record.older != kNone)
        m_records[size_t(record.older)].newer = record.newer;
    else if (m_oldest == ref)
        m_oldest = record.newer;
    record.newer = record.older = kNone;
}

void HeldFolders::touch(Ref ref)
{
    if (m_newest == ref)
        return;
    unlink(ref);
    Record& record = m_records[size_t(ref)];
    record.older = m_newest;
    if (m_newest != kNone)
        m_records[size_t(m_newest)].newer = ref;
    m_newest = ref;
    if (m_oldest == kNone)
        m_oldest = ref;
}

void HeldFolders::close(Ref ref)
{
    Record& record = m_records[size_t(ref)];
    if (record.fd < 0)
        return;
    ::close(record.fd);
    DescriptorBudget::closed();
    record.fd = -1;
    --m_open;
    if (record.closedLast)
        --m_openAnew;
    unlink(ref);
}

void HeldFolders::evict()
{
    // Folders on volumes that number anew stay open while the whole budget has room: closed, they would have to be
    // found again by name.
    const auto full = [this] { return (m_openLimit > 0 && m_open > m_openLimit) || DescriptorBudget::over(); };
    for (Ref r = m_oldest; r != kNone && (full() || (m_open > m_openAnew && DescriptorBudget::tableOver(m_open)));) {
        const Ref newer = m_records[size_t(r)].newer;
        const Record& record = m_records[size_t(r)];
        if (record.pins == 0 && !record.fixed && (!record.closedLast || full()))
            close(r);
        r = newer;
    }
}

bool HeldFolders::freeOne()
{
    // A folder that keeps its number first.
    for (const bool last : {false, true}) {
        for (Ref r = m_oldest; r != kNone; r = m_records[size_t(r)].newer) {
            const Record& record = m_records[size_t(r)];
            if (record.pins == 0 && !record.fixed && record.closedLast == last) {
                close(r);
                return true;
            }
        }
    }
    return false;
}

void HeldFolders::unpin(Ref ref)
{
    Record& record = m_records[size_t(ref)];
    if (record.pins > 0)
        --record.pins;
    evict();
}

FolderId HeldFolders::id(Ref ref) const
{
    return ref >= 0 && ref < size() ? m_records[size_t(ref)].id : FolderId{};
}

QByteArray HeldFolders::path(Ref ref) const
{
    if (ref < 0 || ref >= size())
        return {};
    // Built once from the top down: asked for by every item's texts, so no string per level.
    const Record* chain[64];
    int levels = 0;
    qsizetype size = 0;
    for (Ref at = ref; at != kNone && levels < 64; at = m_records[size_t(at)].parent) {
        chain[levels++] = &m_records[size_t(at)];
        size += m_records[size_t(at)].name.size() + 1;
    }
    if (chain[levels - 1]->parent != kNone) // deeper than that: the plain way
        return joinAbove(ref);
    QByteArray out;
    out.reserve(size);
    for (int i = levels - 1; i >= 0; --i) {
        if (i != levels - 1 && !out.endsWith('/'))
            out += '/';
        out += chain[i]->name;
    }
    return out;
}

QByteArray HeldFolders::joinAbove(Ref ref) const
{
    const Record& record = m_records[size_t(ref)];
    if (record.parent == kNone)
        return record.name;
    const QByteArray above = path(record.parent);
    return above.endsWith('/') ? above + record.name : above + '/' + record.name;
}

QByteArray HeldFolders::name(Ref ref) const
{
    return ref >= 0 && ref < size() ? m_records[size_t(ref)].name : QByteArray();
}

HeldFolders::Ref HeldFolders::parent(Ref ref) const
{
    return ref >= 0 && ref < size() ? m_records[size_t(ref)].parent : kNone;
}

int HeldFolders::depth(Ref ref) const
{
    return ref >= 0 && ref < size() ? m_records[size_t(ref)].depth : 0;
}

bool HeldFolders::made(Ref ref) const
{
    return ref >= 0 && ref < size() && m_records[size_t(ref)].made;
}

void HeldFolders::forget(Ref ref)
{
    if (ref < 0 || ref >= size())
        return;
    Record& record = m_records[size_t(ref)];
    if (!record.fixed) {
        close(ref);
    } else if (record.fd >= 0) {
        // Held from a descriptor: outside the open count, and never re-opened once forgotten.
        ::close(record.fd);
        DescriptorBudget::closed();
        record.fd = -1;
    }
    record.forgotten = true;
    if (record.parent != kNone)
        m_children.remove({record.parent, record.name});
}

quint32 HeldFolders::plainFolderMode()
{
    // Read once; the umask cannot be read without changing it, which would race with other threads.
    static const quint32 mode = [] {
        quint32 mask = 022;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                bool ok = false;
                const uint value = line.startsWith("Umask:") ? line.mid(6).trimmed().toUInt(&ok, 8) : 0;
                if (ok)
                    mask = value;
            }
        }
        return 0777 & ~mask;
    }();
    return mode;
}

std::vector<FolderId> foldersAbove(int folderFd)
{
    std::vector<FolderId> above;
    struct stat st;
    if (::fstat(folderFd, &st) != 0)
        return above;
    FolderId last = FolderId::of(st);
    int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 3);
    for (int guard = 0; fd >= 0 && guard < 4096; ++guard) {
        const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        if (fd < 0 || ::fstat(fd, &st) != 0)
            break;
        const FolderId id = FolderId::of(st);
        if (id == last)
            break; // the top of the file system is its own parent
        above.push_back(id);
        last = id;
    }
    if (fd >= 0)
        ::close(fd);
    return above;
}

void HeldFolders::setMakeSeamForTesting(std::function<void(int parentFd, const QByteArray& name)> seam)
{
    g_makeSeamSet = false;
    g_makeSeam = std::move(seam);
    g_makeSeamSet = bool(g_makeSeam);
}
