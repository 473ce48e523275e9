#include "stages/copy/CopyGuard.h"

#include "platform/PathBytes.h"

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

void CopyGuard::noteMadeFolder(const FolderItem& folder)
{
    m_madeFolders.append(folder);
    if (m_gathered)
        addIdentity(folder, false);
}

void CopyGuard::notePlaced(const FolderItem& destination)
{
    m_placed.append(destination);
    if (m_gathered)
        addIdentity(destination, false);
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
    for (const FolderItem& folder : std::as_const(m_madeFolders))
        addIdentity(folder, false);
    for (const FolderItem& placed : std::as_const(m_placed))
        addIdentity(placed, false);
}

bool CopyGuard::isProtected(const FileInfo& info) const
{
    return m_protected.contains({info.device, info.inode});
}

bool CopyGuard::mayRemove(const FolderItem& existing)
{
    if (!m_gathered)
        gatherIdentities();
    const FileInfo info = existing.info();
    if (!info.exists())
        return true;
    if (isProtected(info))
        return false;
    // Anything inside a source folder belongs to the source, also what the job leaves there (skipped items).
    if (liesInsideSources(existing))
        return false;
    if (!info.isFolder())
        return true; // a file or a link: removing it never reaches what a link points at
    // A folder: nothing inside it may be one of the job's own entries. Each folder is listed once.
    QList<FolderItem> pending{existing};
    while (!pending.isEmpty()) {
        const FolderItem folder = pending.takeLast();
        const QList<FolderItem::Entry> entries = folder.listChildren();
        if (folder.lastErrorCode() != 0)
            return false; // what cannot be seen cannot be shown to be safe
        for (const FolderItem::Entry& entry : entries) {
            if (isProtected(entry.info))
                return false;
            if (entry.info.isFolder())
                pending.append(entry.item());
        }
    }
    return true;
}
