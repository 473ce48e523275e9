#include "platform/PrivateFolders.h"

#include "platform/DescriptorBudget.h"
#include "platform/EntryOps.h"
#include "platform/Temporaries.h"
#include "platform/TrustedFolders.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeNumbering.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the kernel checks the owners and modes the open folder's volume shows: every volume but a FUSE one mounted
// without default_permissions, whose program decides alone. Told by the folder's own mount (its id, mountinfo's first
// field); where no line has that id (a volume unmounted lazily while the job holds it), or it cannot be read, not.
bool modesEnforced(int folderFd)
{
    struct statx sx;
    if (::statx(folderFd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) != 0 ||
        !(sx.stx_mask & STATX_MNT_ID))
        return false;
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return false;
    // "id parent major:minor root point options [optional fields] - type source super-options"
    for (const QByteArray& line : mountInfo.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        bool ok = false;
        if (dash < 5 || dash + 3 >= fields.size() || fields[0].toULongLong(&ok) != sx.stx_mnt_id || !ok)
            continue;
        const QByteArray& type = fields[dash + 1];
        const bool fuse =
            type == "fuse" || type == "fuseblk" || type.startsWith("fuse.") || type.startsWith("fuseblk.");
        return !fuse || fields[dash + 3].split(',').contains("default_permissions");
    }
    return false;
}

// The folder just made and found the job's own (fd) gets exactly 0700 where the volume keeps modes: a mode the umask
// or a default ACL narrowed is widened to the owner's whole access, and an ACL's mask goes with it, so that named
// users keep no access either. A folder of anyone else's never comes here.
int makePrivate(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno;
    if ((st.st_mode & 07777) != 0700)
        (void)::fchmod(fd, 0700); // a volume that keeps no modes refuses or ignores it
    return 0;
}

} // namespace

PrivateFolders::Guard PrivateFolders::guardOf(int folderFd)
{
    struct stat st;
    if (::fstat(folderFd, &st) != 0 || !S_ISDIR(st.st_mode))
        return Guard::None;
    if (VolumeNumbering::anew(st.st_dev))
        return Guard::FreshName;
    if (st.st_mode & S_ISVTX)
        return Guard::None; // others may put an entry of theirs there under any name, one the job looks at too
    // Its ACL is read through a descriptor that is no O_PATH one.
    const UniqueFd readable(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat again;
    if (!readable || ::fstat(readable.get(), &again) != 0 || FolderId::of(again) != FolderId::of(st) ||
        !TrustedFolders::untrustedReason(readable.get(), again).isEmpty() || !modesEnforced(folderFd))
        return Guard::None;
    // A volume that resolves every entry by its path in a folder (bindfs) shows whatever stands under it: there the
    // folders under it count.
    if (VolumeNumbering::resolvesByPath(st.st_dev) && !VolumeNumbering::pathTrust(folderFd))
        return Guard::None;
    return Guard::Closed;
}

HeldFolders::Ref PrivateFolders::inside(HeldFolders::Ref folder, int* error)
{
    *error = 0;
    if (const auto known = m_made.constFind(folder); known != m_made.cend()) {
        const HeldFolders::Ref made = *known;
        const HeldFolders::Use use = m_held.use(made);
        if (use) {
            if (m_locked == made)
                return made; // locked all along: no later job removed it
            // Unlocked since it was last used: a later job may have removed it as an empty leftover, and someone who
            // may write the folder may have put another in its place.
            m_lock.release();
            m_locked = HeldFolders::kNone;
            const HeldFolders::Use in = m_held.use(folder);
            int err = in ? Temporaries::lockMade(use.fd(), &m_lock) : in.error();
            if (!err)
                err = Temporaries::stillAt(in.fd(), m_held.name(made), use.fd());
            if (!err) {
                m_locked = made;
                return made;
            }
            m_lock.release();
            if (err != EEXIST) {
                *error = err;
                return HeldFolders::kNone;
            }
        } else if (DescriptorBudget::exhausted(use.error())) {
            // No descriptor for it now: it is still the job's, kept to be removed later.
            *error = use.error();
            return HeldFolders::kNone;
        }
        // Taken away (by a later job, or by someone who may write the folder): it is no longer reached, and another
        // one is made.
        m_held.forget(made);
        m_made.remove(folder);
    }
    m_lock.release();
    m_locked = HeldFolders::kNone;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const HeldFolders::Ref made =
            m_held.make(folder, Temporaries::freshName(Temporaries::Kind::Work), error, false, true, &m_lock);
        if (made == HeldFolders::kNone) {
            if (*error == EEXIST)
                continue; // the fresh name was taken, or what stood there was someone else's: another one
            return HeldFolders::kNone;
        }
        const HeldFolders::Use use = m_held.use(made);
        *error = use ? makePrivate(use.fd()) : use.error();
        if (*error == 0) {
            m_made.insert(folder, made);
            m_locked = made;
            return made;
        }
        m_lock.release();
        m_held.forget(made);
        return HeldFolders::kNone;
    }
    return HeldFolders::kNone;
}

void PrivateFolders::removeInside(HeldFolders::Ref folder)
{
    if (const auto known = m_made.constFind(folder); known != m_made.cend()) {
        const HeldFolders::Ref made = *known;
        m_made.remove(folder);
        remove(folder, made);
    }
}

void PrivateFolders::removeAll()
{
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it)
        remove(it.key(), it.value());
    m_made.clear();
    m_lock.release();
    m_locked = HeldFolders::kNone;
}

void PrivateFolders::remove(HeldFolders::Ref folder, HeldFolders::Ref made)
{
    // Unlocked once it is gone, or left (to be named).
    struct Unlock {
        PrivateFolders& folders;
        HeldFolders::Ref made;
        ~Unlock()
        {
            if (folders.m_locked == made) {
                folders.m_lock.release();
                folders.m_locked = HeldFolders::kNone;
            }
        }
    } unlock{*this, made};
    const QByteArray name = m_held.name(made);
    const QByteArray path = m_held.path(made);
    {
        const HeldFolders::Use in = m_held.use(folder);
        // Where the folder it is in cannot be reached, it may still be there: said, never passed over.
        if (!in) {
            m_kept.append(path);
            m_held.forget(made);
            return;
        }
        // Held while its name is looked at and removed, so that its number still tells it on a volume that numbers
        // entries anew once nothing holds them (FAT, exFAT). Only while it is the one made; rmdir takes nothing that
        // is still in it.
        const HeldFolders::Use own = m_held.use(made);
        struct stat st;
        const FolderId id = m_held.id(made);
        if (own && EntryOps::statAt(in.fd(), name, &st) == 0 &&
            VolumeNumbering::sameHeld(id.device, id.inode, S_IFDIR, st, in.fd()) &&
            ::unlinkat(in.fd(), name.constData(), AT_REMOVEDIR) != 0 && (errno == ENOTEMPTY || errno == EEXIST))
            m_kept.append(path);
    }
    m_held.forget(made);
}
