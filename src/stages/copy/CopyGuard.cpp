#include "stages/copy/CopyGuard.h"

#include "platform/EntryOps.h"
#include "platform/PathBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CopyGuard::CopyGuard(const QLWorkUnitClass& job) : m_job(job) {}

bool CopyGuard::liesInsideSources(const FolderItem& source)
{
    if (source.isNull())
        return false;
    if (!m_rootsKnown) {
        m_rootsKnown = true;
        QList<FolderItem> roots = m_job.uSourceFolder;
        if (!m_job.sSourceFolder.isNull())
            roots.prepend(m_job.sSourceFolder);
        for (const FolderItem& root : std::as_const(roots)) {
            const QByteArray real = PathBytes::real(root.pathBytes());
            if (!real.isEmpty())
                m_sourceRoots.append(real);
        }
    }
    // The item itself is taken as it is (a link stays a link); where it lies is decided by its folder's real path.
    const QByteArray parent = source.parent().pathBytes();
    const auto known = m_insideByParent.constFind(parent);
    if (known != m_insideByParent.constEnd())
        return *known;
    const QByteArray real = PathBytes::real(parent);
    bool inside = false;
    for (const QByteArray& root : std::as_const(m_sourceRoots))
        inside = inside || PathBytes::liesWithin(real, root);
    m_insideByParent.insert(parent, inside);
    return inside;
}

void CopyGuard::noteMadeFolder(const FolderId& folder)
{
    m_madeFolders.append(folder);
    if (m_gathered)
        m_protected.insert(folder);
}

void CopyGuard::notePlaced(const FolderId& entry)
{
    m_placedSet.insert(entry);
    if (m_gathered)
        m_protected.insert(entry);
}

void CopyGuard::notePlacedName(HeldFolders& held, HeldFolders::Ref folder, const QByteArray& name)
{
    m_placedNames.insert({folder, name});
    for (HeldFolders::Ref at = folder; at != HeldFolders::kNone && !m_holdsPlaced.contains(at); at = held.parent(at))
        m_holdsPlaced.insert(at);
}

void CopyGuard::addIdentity(const FolderItem& item, bool alsoResolved)
{
    if (item.isNull())
        return;
    const FileInfo info = item.info();
    if (info.exists())
        m_protected.insert({info.device, info.inode});
    if (alsoResolved && info.isAlias()) {
        const FolderItem target = item.resolve();
        if (!target.isNull())
            addIdentity(target, false);
    }
}

void CopyGuard::gatherIdentities()
{
    m_gathered = true;
    // The source folders as given and as reached through a link.
    addIdentity(m_job.sSourceFolder, true);
    for (const FolderItem& folder : m_job.uSourceFolder)
        addIdentity(folder, true);
    for (const auto& item : m_job.QLWorkItems)
        addIdentity(item->SourceFI, false);
    for (const FolderId& folder : std::as_const(m_madeFolders))
        m_protected.insert(folder);
    for (const FolderId& placed : std::as_const(m_placedSet))
        m_protected.insert(placed);
    // Anything inside a source folder belongs to the source, also what the job leaves there (skipped items).
    m_sourceFolders = QSet<FolderId>(m_job.SourceFolderIds.cbegin(), m_job.SourceFolderIds.cend());
    for (const FolderItem& root : m_job.uSourceFolder + QList<FolderItem>{m_job.sSourceFolder}) {
        if (root.isNull())
            continue;
        FileInfo info;
        const FolderItem real = root.resolve(&info);
        if (!real.isNull() && info.isFolder())
            m_sourceFolders.insert({info.device, info.inode});
    }
}

bool CopyGuard::liesInsideSourceFolder(HeldFolders& held, HeldFolders::Ref folder)
{
    if (folder == HeldFolders::kNone)
        return false;
    if (const auto known = m_insideByFolder.constFind(folder); known != m_insideByFolder.constEnd())
        return *known;
    bool inside = false;
    HeldFolders::Use in = held.use(folder);
    if (!in) {
        inside = true; // what cannot be looked at cannot be shown to be safe
    } else if (m_sourceFolders.contains(held.id(folder))) {
        inside = true;
    } else if (held.parent(folder) != HeldFolders::kNone) {
        in = {};
        inside = liesInsideSourceFolder(held, held.parent(folder));
    } else {
        // The top: its own parents, up to the root of the file system.
        for (const FolderId& id : foldersAbove(in.fd()))
            inside = inside || m_sourceFolders.contains(id);
    }
    m_insideByFolder.insert(folder, inside);
    return inside;
}

bool CopyGuard::mayRemove(HeldFolders& held, HeldFolders::Ref folder, const QByteArray& name,
                          const struct stat& existing)
{
    if (!m_gathered)
        gatherIdentities();
    if (isProtected(FolderId::of(existing)) || m_sourceFolders.contains(FolderId::of(existing)))
        return false;
    // Also by name: on FAT or exFAT an entry of the job's that nothing held has another number by now.
    const HeldFolders::Ref record = held.find(folder, name);
    if (placedName(folder, name) ||
        (record != HeldFolders::kNone && (held.made(record) || m_holdsPlaced.contains(record))))
        return false;
    if (liesInsideSourceFolder(held, folder))
        return false;
    if (!S_ISDIR(existing.st_mode))
        return true; // a file or a link: removing it never reaches what a link points at
    // A folder: nothing inside it may be one of the job's own entries.
    HeldFolders::Use in = held.use(folder);
    if (!in)
        return false;
    const int err = EntryOps::forEachBelow(in.fd(), name, [this](const struct stat& st) {
        const FolderId id = FolderId::of(st);
        return !isProtected(id) && !m_sourceFolders.contains(id);
    });
    return err == 0; // what cannot be seen cannot be shown to be safe
}
