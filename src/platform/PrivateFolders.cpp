#include "platform/PrivateFolders.h"

#include "platform/DescriptorBudget.h"
#include "platform/EntryOps.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the empty folder just made (fd) the euid's and 0700 where the volume keeps that. Root takes over a folder
// someone else put in its place (it is empty: nothing of theirs is lost); anyone else refuses it. 0 or EEXIST.
int makePrivate(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno;
    const uid_t me = ::geteuid();
    if (st.st_uid != me && me == 0)
        (void)::fchown(fd, 0, 0); // a volume that keeps no owners refuses or ignores it
    if ((st.st_mode & 07777) != 0700)
        (void)::fchmod(fd, 0700); // an ACL's mask goes with it, so named users keep no access either
    if (::fstat(fd, &st) != 0)
        return errno;
    // Another user's, which only root could take over (a volume that shows every entry as another user's leaves
    // no folder private to anyone but root).
    if (st.st_uid != me && me != 0)
        return EEXIST;
    // Filled before it became the job's: not used, and never removed.
    QList<QByteArray> names;
    if (const int err = EntryOps::listNames(fd, &names))
        return err;
    return names.isEmpty() ? 0 : EEXIST;
}

} // namespace

HeldFolders::Ref PrivateFolders::inside(HeldFolders::Ref folder, int* error)
{
    *error = 0;
    if (const auto known = m_made.constFind(folder); known != m_made.cend()) {
        const HeldFolders::Use use = m_held.use(*known);
        if (use)
            return *known;
        // No descriptor for it now: it is still the job's, kept to be removed later.
        if (DescriptorBudget::exhausted(use.error())) {
            *error = use.error();
            return HeldFolders::kNone;
        }
        // Taken away by someone who may write the folder: it is no longer reached, and another one is made.
        m_held.forget(*known);
        m_made.remove(folder);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const HeldFolders::Ref made = m_held.make(folder, EntryOps::temporaryName(), error, false, true);
        if (made == HeldFolders::kNone) {
            if (*error == EEXIST)
                continue; // the fresh name was taken: another one
            return HeldFolders::kNone;
        }
        const HeldFolders::Use use = m_held.use(made);
        *error = use ? makePrivate(use.fd()) : use.error();
        if (*error == 0) {
            m_made.insert(folder, made);
            return made;
        }
        m_held.forget(made);
        if (*error != EEXIST)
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
}

void PrivateFolders::remove(HeldFolders::Ref folder, HeldFolders::Ref made)
{
    const FolderId id = m_held.id(made);
    const QByteArray name = m_held.name(made);
    const QByteArray path = m_held.path(made);
    m_held.forget(made);
    const HeldFolders::Use in = m_held.use(folder);
    struct stat st;
    // Where the folder it is in cannot be reached, it may still be there: said, never passed over.
    if (!in) {
        m_kept.append(path);
        return;
    }
    // Only while it is the one made; rmdir takes nothing that is still in it.
    if (EntryOps::statAt(in.fd(), name, &st) != 0 || FolderId::of(st) != id)
        return;
    if (::unlinkat(in.fd(), name.constData(), AT_REMOVEDIR) != 0 && (errno == ENOTEMPTY || errno == EEXIST))
        m_kept.append(path);
}
