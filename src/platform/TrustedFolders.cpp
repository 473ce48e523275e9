#include "platform/TrustedFolders.h"

#include "platform/Names.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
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

// A held folder checked by its descriptor; fails with the reason when it may not be trusted.
Folder trusted(UniqueFd fd, const QByteArray& path)
{
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return failure(path, errno);
    int err = 0;
    if (const QString reason = untrustedReason(fd.get(), st, &err); !reason.isEmpty())
        return failure(path, err, reason);
    Folder folder;
    folder.fd = std::move(fd);
    folder.path = path;
    return folder;
}

// One name still to walk; a folder named by a link's target is never made (a dangling link stays dangling).
struct Step {
    QByteArray name;
    bool mayMake = false;
};

QList<Step> stepsOf(const QList<QByteArray>& names, bool mayMake)
{
    QList<Step> steps;
    for (const QByteArray& name : names)
        steps.append({name, mayMake});
    return steps;
}

// Walks the steps from the held folder at (whose path is atNames), making missing folders where a step may.
Folder walk(Folder at, QList<QByteArray> atNames, QList<Step> pending)
{
    int links = 0;
    int races = 0;
    while (!pending.isEmpty()) {
        const Step step = pending.takeFirst();
        const QByteArray& name = step.name;
        if (name == "..") {
            UniqueFd up(::openat(at.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!atNames.isEmpty())
                atNames.removeLast();
            if (!up)
                return failure(joined(atNames), errno);
            at = trusted(std::move(up), joined(atNames));
            if (!at)
                return at;
            continue;
        }
        const QByteArray path = below(joined(atNames), name);
        struct stat st;
        if (::fstatat(at.fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            if (err != ENOENT || !step.mayMake)
                return failure(path, err);
            // Made for this user alone; one made by someone else meanwhile is judged below like any other.
            if (::mkdirat(at.fd.get(), name.constData(), 0700) != 0 && errno != EEXIST)
                return failure(path, errno);
            if (::fstatat(at.fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return failure(path, errno);
        }
        if (S_ISLNK(st.st_mode)) {
            if (const QString reason = untrustedReason(-1, st); !reason.isEmpty())
                return failure(path, 0, reason);
            if (++links > kMaxLinks)
                return failure(path, ELOOP);
            QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t n = ::readlinkat(at.fd.get(), name.constData(), target.data(), size_t(target.size()));
            if (n < 0)
                return failure(path, errno);
            if (n >= target.size()) {
                // Changed since it was looked at: look again.
                pending.prepend(step);
                if (++races > kMaxLinks)
                    return failure(path, ELOOP);
                continue;
            }
            target.truncate(n);
            if (target.isEmpty())
                return failure(path, ENOENT);
            pending = stepsOf(Names::inPath(target), false) + pending;
            if (target.startsWith('/')) {
                UniqueFd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (!root)
                    return failure("/", errno);
                atNames.clear();
                at = trusted(std::move(root), "/");
                if (!at)
                    return at;
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return failure(path, ENOTDIR);
        UniqueFd next(::openat(at.fd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int err = errno;
            // Replaced by a link since it was looked at: look again.
            if ((err == ELOOP || err == ENOENT) && ++races <= kMaxLinks) {
                pending.prepend(step);
                continue;
            }
            return failure(path, err);
        }
        Folder checked = trusted(std::move(next), path);
        if (!checked)
            return checked;
        at = std::move(checked);
        atNames.append(name);
    }
    at.path = joined(atNames);
    return at;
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
    UniqueFd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return failure("/", errno);
    Folder top = trusted(std::move(root), "/");
    if (!top)
        return top;
    return walk(std::move(top), {}, stepsOf(Names::inPath(absolutePath), make));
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
    Folder at;
    at.fd = std::move(again);
    at.path = parent.path;
    return walk(std::move(at), Names::inPath(parent.path), {{name, make}});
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
