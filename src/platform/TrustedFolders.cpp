#include "platform/TrustedFolders.h"

#include "platform/Names.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <QSet>

#include <acl/libacl.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/acl.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace TrustedFolders {

namespace {

QMutex g_seamLock;
QByteArray g_accountHome;

constexpr int kMaxLinks = 40; // as the kernel's own limit on links in one path

QString errnoReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

struct Account {
    bool found = false;
    QByteArray name;
    QByteArray home;
    gid_t gid = 0;
};

Account accountOf(uid_t uid)
{
    Account account;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    for (;;) {
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 22)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !result)
            return account;
        break;
    }
    account.found = true;
    account.name = entry.pw_name ? QByteArray(entry.pw_name) : QByteArray();
    account.home = entry.pw_dir ? QByteArray(entry.pw_dir) : QByteArray();
    account.gid = entry.pw_gid;
    return account;
}

// True when an account other than the one named has gid as its primary group. An account database that cannot be
// read through counts as one that has.
bool isPrimaryGroupOfAnother(gid_t gid, const QByteArray& owner)
{
    // The enumeration's position is the process's own: one walk at a time.
    static QMutex walking;
    QMutexLocker lock(&walking);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    bool found = false;
    ::setpwent();
    for (;;) {
        const int rc = ::getpwent_r(&entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 22)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == ENOENT || (rc == 0 && !result))
            break; // the end
        if (rc != 0) {
            found = true;
            break;
        }
        if (entry.pw_gid == gid && (!entry.pw_name || owner != QByteArray(entry.pw_name))) {
            found = true;
            break;
        }
    }
    ::endpwent();
    return found;
}

// The group is the owner's own: named as the owner, with no member but the owner, neither listed in it nor having
// it as primary group; and the owner's primary group or one that lists the owner. Then its write bit lets no other
// user in.
bool isPrivateGroupOf(gid_t gid, uid_t owner)
{
    const Account account = accountOf(owner);
    if (!account.found || account.name.isEmpty())
        return false;
    std::vector<char> buffer(16384);
    group entry{};
    group* result = nullptr;
    for (;;) {
        const int rc = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 22)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !result)
            return false;
        break;
    }
    if (!entry.gr_name || account.name != QByteArray(entry.gr_name))
        return false;
    int members = 0;
    for (char** member = entry.gr_mem; member && *member; ++member) {
        if (account.name != QByteArray(*member))
            return false;
        ++members;
    }
    if (gid != account.gid && members != 1)
        return false;
    return !isPrimaryGroupOfAnother(gid, account.name);
}

struct AclFree {
    void operator()(void* object) const { ::acl_free(object); }
};
using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// Who may write an entry besides its owner and every user, as its access ACL says: each entry's write right after the
// mask. The default ACL only passes on to entries made later, which are judged when they are reached.
struct AclWriters {
    bool owningGroup = false;
    QList<uid_t> users;
    QList<gid_t> groups;
};

// The writers that the access ACL of the open entry fd names; nothing, with err set, where it cannot be read
// (EOPNOTSUPP: the volume keeps no ACLs).
std::optional<AclWriters> aclWritersOf(int fd, int& err)
{
    const Acl acl(::acl_get_fd(fd));
    if (!acl) {
        err = errno;
        return std::nullopt;
    }
    struct Grant {
        acl_tag_t tag;
        id_t id;
    };
    QList<Grant> grants;
    bool maskWrites = true; // no mask: the entries stand as they are
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
        const int got = ::acl_get_entry(acl.get(), which, &entry);
        if (got == 0)
            break;
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (got < 0 || ::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0) {
            err = errno;
            return std::nullopt;
        }
        const int writes = ::acl_get_perm(permissions, ACL_WRITE);
        if (writes < 0) {
            err = errno;
            return std::nullopt;
        }
        if (tag == ACL_MASK) {
            maskWrites = writes == 1;
            continue;
        }
        if (writes != 1 || (tag != ACL_GROUP_OBJ && tag != ACL_USER && tag != ACL_GROUP))
            continue;
        id_t id = 0;
        if (tag != ACL_GROUP_OBJ) {
            void* qualifier = ::acl_get_qualifier(entry);
            if (!qualifier) {
                err = errno;
                return std::nullopt;
            }
            id = tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
            ::acl_free(qualifier);
        }
        grants.append({tag, id});
    }
    AclWriters writers;
    if (!maskWrites)
        return writers;
    for (const Grant& grant : grants) {
        if (grant.tag == ACL_GROUP_OBJ)
            writers.owningGroup = true;
        else if (grant.tag == ACL_USER)
            writers.users.append(uid_t(grant.id));
        else
            writers.groups.append(gid_t(grant.id));
    }
    return writers;
}

QByteArray joined(const QList<QByteArray>& names)
{
    QByteArray path;
    for (const QByteArray& name : names)
        path += '/' + name;
    return path.isEmpty() ? QByteArray("/") : path;
}

QByteArray below(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

Folder failure(const QByteArray& at, int err, const QString& reason = {})
{
    Folder folder;
    folder.failedAt = at;
    folder.err = err;
    folder.reason = reason.isEmpty() ? errnoReason(err) : reason;
    return folder;
}

// The rules of a walk through folders that may be trusted: every folder and every link on the way checked.
WalkRules trustRules(bool make)
{
    WalkRules rules;
    rules.followLinks = true;
    rules.mayMake = make;
    rules.folder = [](int fd, const struct stat& st, const QByteArray&, int* err) {
        return untrustedReason(fd, st, err);
    };
    rules.link = [](const struct stat& st, const QByteArray&) { return untrustedReason(-1, st); };
    return rules;
}

Folder folderOf(Walked walked)
{
    if (walked.failed())
        return failure(walked.failedAt, walked.err, walked.reason);
    Folder folder;
    folder.fd = std::move(walked.fd);
    folder.path = walked.path();
    return folder;
}

} // namespace

QString Folder::problem() const
{
    return Names::shownBytes(failedAt) + QStringLiteral(": ") + reason;
}

QString untrustedReason(int fd, const struct stat& st, int* err)
{
    if (err)
        *err = 0;
    const uid_t me = ::geteuid();
    if (st.st_uid != me && st.st_uid != 0)
        return QStringLiteral("owned by another user (uid %1)").arg(st.st_uid);
    if (S_ISLNK(st.st_mode))
        return {};
    // A sticky folder (such as /tmp) lets others add entries but never rename or remove one of ours.
    if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
        return {};
    if (st.st_mode & S_IWOTH)
        return QStringLiteral("writable by every user");
    // Under an ACL the mode's group bits are the mask, which hides who the entries name.
    int aclErr = 0;
    const std::optional<AclWriters> acl = aclWritersOf(fd, aclErr);
    if (!acl && aclErr != EOPNOTSUPP) {
        if (err)
            *err = aclErr;
        return QStringLiteral("its access control list cannot be read (%1)").arg(errnoReason(aclErr));
    }
    if (acl) {
        for (const uid_t user : acl->users)
            if (user != st.st_uid && user != me && user != 0)
                return QStringLiteral("writable by another user through its access control list (uid %1)").arg(user);
        for (const gid_t group : acl->groups)
            if (!isPrivateGroupOf(group, st.st_uid))
                return QStringLiteral("writable by other users of a group through its access control list (gid %1)")
                    .arg(group);
    }
    const bool groupWrites = acl ? acl->owningGroup : (st.st_mode & S_IWGRP) != 0;
    if (groupWrites && !isPrivateGroupOf(st.st_gid, st.st_uid))
        return QStringLiteral("writable by other users of its group (gid %1)").arg(st.st_gid);
    return {};
}

Folder open(const QByteArray& absolutePath, bool make)
{
    if (!absolutePath.startsWith('/'))
        return failure(absolutePath, EINVAL, QStringLiteral("not an absolute path"));
    return folderOf(walkFromRoot(Names::inPath(absolutePath), trustRules(make)));
}

Folder child(const Folder& parent, const QByteArray& name, bool make)
{
    if (!parent)
        return failure(parent.failedAt, parent.err, parent.reason);
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return failure(below(parent.path, name), EINVAL);
    UniqueFd again(::fcntl(parent.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!again)
        return failure(parent.path, errno);
    return folderOf(walk(std::move(again), Names::inPath(parent.path), {name}, trustRules(make)));
}

QByteArray Walked::path() const
{
    return joined(names);
}

Walked walk(UniqueFd start, const QList<QByteArray>& startNames, const QList<QByteArray>& names, const WalkRules& rules)
{
    Walked at;
    at.names = startNames;
    const auto fail = [&at](const QByteArray& where, int err, const QString& reason = {}) {
        at.failedAt = where;
        at.err = err;
        at.reason = reason.isEmpty() ? errnoReason(err) : reason;
        return std::move(at);
    };
    // The folder just reached, checked by the rules.
    const auto reached = [&](UniqueFd fd) -> bool {
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0)
            return false;
        if (rules.folder) {
            int err = 0;
            if (const QString reason = rules.folder(fd.get(), st, joined(at.names), &err); !reason.isEmpty()) {
                at.fd = std::move(fd);
                at.failedAt = joined(at.names);
                at.err = err;
                at.reason = reason;
                return false;
            }
        }
        at.fd = std::move(fd);
        at.last = st;
        return true;
    };
    if (!reached(std::move(start)))
        return at.failed() ? std::move(at) : fail(joined(at.names), errno ? errno : EBADF);
    struct Step {
        QByteArray name;
        bool mayMake = false;
    };
    QList<Step> pending;
    for (const QByteArray& name : names)
        pending.append({name, rules.mayMake});
    int links = 0;
    int races = 0;
    const int flags = rules.openFlags | O_DIRECTORY | O_CLOEXEC;
    while (!pending.isEmpty()) {
        const Step step = pending.takeFirst();
        const QByteArray& name = step.name;
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            UniqueFd up(::openat(at.fd.get(), "..", flags));
            const int err = errno;
            if (!at.names.isEmpty())
                at.names.removeLast();
            if (!up)
                return fail(joined(at.names), err);
            if (!reached(std::move(up)))
                return at.failed() ? std::move(at) : fail(joined(at.names), errno);
            continue;
        }
        const QByteArray path = below(joined(at.names), name);
        struct stat st;
        if (::fstatat(at.fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            if (err != ENOENT || !step.mayMake)
                return fail(path, err);
            // Made for this user alone; one made by someone else meanwhile is judged below like any other.
            if (::mkdirat(at.fd.get(), name.constData(), 0700) != 0 && errno != EEXIST)
                return fail(path, errno);
            if (::fstatat(at.fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(path, errno);
        }
        if (S_ISLNK(st.st_mode)) {
            if (!rules.followLinks)
                return fail(path, ELOOP);
            if (rules.link)
                if (const QString reason = rules.link(st, path); !reason.isEmpty())
                    return fail(path, 0, reason);
            if (++links > kMaxLinks)
                return fail(path, ELOOP);
            QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t n = ::readlinkat(at.fd.get(), name.constData(), target.data(), size_t(target.size()));
            if (n < 0)
                return fail(path, errno);
            if (n >= target.size()) {
                // Changed since it was looked at: look again.
                pending.prepend(step);
                if (++races > kMaxLinks)
                    return fail(path, ELOOP);
                continue;
            }
            target.truncate(n);
            if (target.isEmpty())
                return fail(path, ENOENT);
            const QList<QByteArray> targetNames = Names::inPath(target);
            for (qsizetype i = targetNames.size() - 1; i >= 0; --i)
                pending.prepend({targetNames[i], false});
            if (target.startsWith('/')) {
                at.names.clear();
                if (!reached(UniqueFd(::open("/", flags))))
                    return at.failed() ? std::move(at) : fail("/", errno);
            }
            continue;
        }
        if (pending.isEmpty() && rules.lastMayBeAny && !S_ISDIR(st.st_mode)) {
            at.lastName = name;
            at.last = st;
            return at;
        }
        if (!S_ISDIR(st.st_mode))
            return fail(path, ENOTDIR);
        UniqueFd next(::openat(at.fd.get(), name.constData(), flags | O_NOFOLLOW));
        if (!next) {
            const int err = errno;
            // Replaced by a link since it was looked at: look again.
            if ((err == ELOOP || err == ENOENT) && rules.followLinks && ++races <= kMaxLinks) {
                pending.prepend(step);
                continue;
            }
            return fail(path, err);
        }
        at.names.append(name);
        if (!reached(std::move(next)))
            return at.failed() ? std::move(at) : fail(path, errno);
    }
    return at;
}

Walked walkFromRoot(const QList<QByteArray>& names, const WalkRules& rules)
{
    return walk(UniqueFd(::open("/", rules.openFlags | O_DIRECTORY | O_CLOEXEC)), {}, names, rules);
}

namespace {

QString quoted(const QByteArray& path)
{
    return QLatin1Char('"') + Names::fromBytes(path) + QLatin1Char('"');
}

// The names in the open folder fd (any kind of descriptor), "." and ".." aside; nullopt where it cannot be listed.
std::optional<QSet<QByteArray>> namesIn(int fd)
{
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return std::nullopt;
    }
    QSet<QByteArray> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.insert(name);
        errno = 0;
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    return complete ? std::optional(names) : std::nullopt;
}

} // namespace

Under under(int folderFd, const MountInfo::Line& mount, const UnderJudge& judge)
{
    Under result;
    const auto cannot = [&result](const QString& detail) {
        result.verdict = Under::Verdict::CannotLook;
        result.detail = detail;
        return result;
    };
    // Where the held folder lies below the mount point, as the kernel names it now.
    char buffer[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folderFd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n < 0)
        return cannot(QStringLiteral("the folder's path could not be read (%1)").arg(errnoReason(errno)));
    if (n >= ssize_t(sizeof buffer))
        return cannot(QStringLiteral("the folder's path could not be read (%1)").arg(errnoReason(ENAMETOOLONG)));
    const QByteArray shown(buffer, n);
    const QByteArray point = mount.point.endsWith('/') ? mount.point : mount.point + '/';
    if (shown != mount.point && !shown.startsWith(point))
        return cannot(QStringLiteral("%1 does not lie under the volume's mount point %2 (it was removed or its "
                                     "mount point is covered)")
                          .arg(quoted(shown), quoted(mount.point)));
    const QList<QByteArray> belowPoint = Names::inPath(shown.mid(qMin(point.size(), shown.size())));
    // The folders the volume shows from its top down to the held one, reached upwards through the system's own
    // parents (no path looked up again), and readable, so that their access lists can be read.
    std::deque<UniqueFd> shownFolders;
    shownFolders.emplace_front(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype i = 0; i < belowPoint.size() && shownFolders.front(); ++i)
        shownFolders.emplace_front(::openat(shownFolders.front().get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!shownFolders.front())
        return cannot(QStringLiteral("%1 could not be looked at (%2)").arg(quoted(shown), errnoReason(errno)));
    struct statx top;
    if (::statx(shownFolders.front().get(), "", AT_EMPTY_PATH, STATX_INO, &top) != 0)
        return cannot(QStringLiteral("%1 could not be looked at (%2)").arg(quoted(mount.point), errnoReason(errno)));
    if ((top.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && !(top.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return cannot(QStringLiteral("%1 was moved while it was looked at").arg(quoted(shown)));
    if (!mount.source.startsWith('/'))
        return cannot(QStringLiteral("its mount names no folder as its source (%1): the folder under %2 cannot be "
                                     "found")
                          .arg(quoted(mount.source), quoted(shown)));
    WalkRules rules;
    rules.folder = [&judge](int fd, const struct stat& st, const QByteArray& path, int* err) {
        *err = 0;
        const UnderRule rule = judge(fd, st);
        if (rule.reason.isEmpty())
            return QString();
        if (rule.cannotLook) {
            *err = -1;
            return quoted(path) + QLatin1Char(' ') + rule.reason;
        }
        return QStringLiteral("other users may write %1 (%2)").arg(quoted(path), rule.reason);
    };
    const auto refused = [&](const Walked& walked) {
        if (walked.err == 0) {
            result.verdict = Under::Verdict::OthersMayWrite;
            result.detail = walked.reason;
            return result;
        }
        if (walked.err < 0)
            return cannot(walked.reason);
        return cannot(QStringLiteral("%1 could not be looked at (%2)").arg(quoted(walked.failedAt), walked.reason));
    };
    // The folder under the top: the source, and the mount's root in it (a bind mount of one of its folders), from "/"
    // one name at a time; the folders above the source count too: whoever may write one could exchange the source.
    const QList<QByteArray> atTop = Names::inPath(mount.source) + Names::inPath(mount.root);
    Walked walked = walkFromRoot(atTop, rules);
    if (walked.failed()) {
        if (walked.err > 0 && walked.names.size() < Names::inPath(mount.source).size())
            return cannot(QStringLiteral("its source folder %1, as its mount names it, could not be looked at (%2)")
                              .arg(quoted(mount.source), walked.reason));
        return refused(walked);
    }
    const struct stat underTop = walked.last;
    // Down from there by the names the volume shows.
    const qsizetype depth = walked.names.size();
    Walked down = walk(std::move(walked.fd), walked.names, belowPoint, rules);
    QString notFound;
    if (!down.failed()) {
        // Asked of the volume itself, not of what the system remembers: the held folder is the one walked to now.
        struct statx now;
        if (::statx(folderFd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_INO, &now) != 0)
            return cannot(QStringLiteral("%1 could not be looked at (%2)").arg(quoted(shown), errnoReason(errno)));
        if (now.stx_ino == quint64(down.last.st_ino)) {
            result.verdict = Under::Verdict::Trusted;
            result.folder = down.last;
            return result;
        }
        notFound =
            QStringLiteral("%1 is not the folder the volume shows at %2").arg(quoted(down.path()), quoted(shown));
    } else if (down.err == ENOENT) {
        notFound = QStringLiteral("%1 could not be found under the volume at %2, where the volume shows it")
                       .arg(quoted(down.failedAt), quoted(down.path()));
    } else {
        return refused(down);
    }
    // Not found, or not the folder shown. Where the folder shown and the one under it have no name in common, and
    // either has one, the volume shows other names than it keeps (gocryptfs); else the folder under it is not there.
    const qsizetype at = down.names.size() - depth;
    const std::optional<QSet<QByteArray>> shownNames = namesIn(shownFolders[size_t(at)].get());
    const std::optional<QSet<QByteArray>> underNames = namesIn(down.fd.get());
    if (!shownNames || !underNames || (shownNames->isEmpty() && underNames->isEmpty()) ||
        shownNames->intersects(*underNames))
        return cannot(notFound);
    const QString differ = QStringLiteral("it shows other names than those in its source folder %1 (the folder under "
                                          "%2 cannot be found there)")
                               .arg(quoted(mount.source), quoted(shown));
    if (mount.hasOption("allow_other"))
        return cannot(differ + QStringLiteral(", and other users may reach it (allow_other)"));
    if (mount.owner() != qint64(::geteuid()))
        return cannot(differ + QStringLiteral(", and it was mounted by another user (uid %1)").arg(mount.owner()));
    // Only the job's user reaches it: what it shows is what that user may do there.
    for (qsizetype i = 0; i < qsizetype(shownFolders.size()); ++i) {
        struct stat st;
        if (::fstat(shownFolders[size_t(i)].get(), &st) != 0)
            return cannot(QStringLiteral("%1 could not be looked at (%2)").arg(quoted(shown), errnoReason(errno)));
        const QByteArray path = i == 0 ? mount.point : point + QByteArrayList(belowPoint.mid(0, i)).join('/');
        int err = 0;
        if (const QString reason = untrustedReason(shownFolders[size_t(i)].get(), st, &err); !reason.isEmpty()) {
            if (err)
                return cannot(QStringLiteral("%1 could not be looked at (%2)").arg(quoted(path), reason));
            result.verdict = Under::Verdict::OthersMayWrite;
            result.detail = QStringLiteral("other users may write %1 (%2)").arg(quoted(path), reason);
            return result;
        }
    }
    result.verdict = Under::Verdict::Trusted;
    result.folder = underTop;
    result.namesDiffer = true;
    return result;
}

QByteArray accountHome()
{
    {
        QMutexLocker lock(&g_seamLock);
        if (!g_accountHome.isEmpty())
            return g_accountHome;
    }
    return accountOf(::geteuid()).home;
}

void setAccountHomeForTesting(const QByteArray& home)
{
    QMutexLocker lock(&g_seamLock);
    g_accountHome = home;
}

} // namespace TrustedFolders
