#include "platform/TrustedFolders.h"

#include "platform/Names.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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

QList<QByteArray> namesOf(const QByteArray& path)
{
    QList<QByteArray> names;
    for (const QByteArray& name : path.split('/'))
        if (!name.isEmpty() && name != ".")
            names.append(name);
    return names;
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
    if (const QString reason = untrustedReason(st); !reason.isEmpty())
        return failure(path, 0, reason);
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
            if (const QString reason = untrustedReason(st); !reason.isEmpty())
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
            pending = stepsOf(namesOf(target), false) + pending;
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
    return Names::fromBytes(failedAt) + QStringLiteral(": ") + reason;
}

QString untrustedReason(const struct stat& st)
{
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
    if ((st.st_mode & S_IWGRP) && !isPrivateGroupOf(st.st_gid, st.st_uid))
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
    return walk(std::move(top), {}, stepsOf(namesOf(absolutePath), make));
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
    return walk(std::move(at), namesOf(parent.path), {{name, make}});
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
