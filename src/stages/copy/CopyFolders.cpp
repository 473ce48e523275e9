#include "stages/copy/CopyFolders.h"

#include <algorithm>
#include <cerrno>

CopyFolders::CopyFolders(const QLWorkUnitClass& job) : m_job(job)
{
    QList<FolderItem> roots = job.uSourceFolder;
    if (!job.sSourceFolder.isNull())
        roots.prepend(job.sSourceFolder);
    for (const FolderItem& root : std::as_const(roots)) {
        if (root.isNull() || m_rootRefs.contains(root.pathBytes()))
            continue;
        m_roots.append(root.pathBytes());
        m_rootRefs.insert(root.pathBytes(), m_held.top(root.pathBytes(), job.SourceFolderIds.value(root.pathBytes())));
    }
    // A folder inside two of them belongs to the innermost.
    std::sort(m_roots.begin(), m_roots.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
}

QByteArray CopyFolders::sourceRootOf(const QByteArray& path) const
{
    for (const QByteArray& root : m_roots) {
        if (path == root || path.startsWith(root == "/" ? root : root + '/'))
            return root;
    }
    return {};
}

HeldFolders::Ref CopyFolders::sourceFolder(const QByteArray& path, bool* insideSources)
{
    if (!path.startsWith('/')) {
        if (insideSources)
            *insideSources = false;
        return HeldFolders::kNone;
    }
    if (const auto known = m_byPath.constFind(path); known != m_byPath.constEnd()) {
        if (insideSources)
            *insideSources = known->inside;
        return known->folder;
    }
    Known found;
    const QByteArray root = sourceRootOf(path);
    const QList<QByteArray> names = root.isEmpty() ? QList<QByteArray>() : path.mid(root.size()).split('/');
    const bool plain = !root.isEmpty() && std::none_of(names.cbegin(), names.cend(), [](const QByteArray& name) {
        return name == "." || name == "..";
    });
    if (plain) {
        // Name by name from the source folder: a link on the way is never followed, and each folder must be the
        // one the list builder saw.
        found.folder = m_rootRefs.value(root);
        found.inside = true;
        QByteArray at = root;
        for (const QByteArray& name : names) {
            if (name.isEmpty())
                continue;
            at = at == "/" ? at + name : at + '/' + name;
            found.folder = m_held.child(found.folder, name, m_job.SourceFolderIds.value(at));
        }
        // A path the list builder reached through a link of the source (a resolved link whose target lies in the
        // source by way of another link) is taken by its path, but only as the very folder the walk entered;
        // what lies there is copied, never moved.
        const int err = m_held.use(found.folder).error();
        if ((err == ENOTDIR || err == ELOOP) && m_job.SourceFolderIds.contains(path)) {
            found.folder = m_held.top(path, m_job.SourceFolderIds.value(path), true);
            found.inside = false;
        }
    } else {
        // Outside the source folders: where a resolved link led the list builder, reached by its path once.
        found.folder = m_held.top(path, m_job.SourceFolderIds.value(path), true);
    }
    m_byPath.insert(path, found);
    if (insideSources)
        *insideSources = found.inside;
    return found.folder;
}

CopyFolders::Source CopyFolders::source(const FolderItem& item)
{
    Source out;
    if (item.isNull() || item.pathBytes() == "/")
        return out;
    out.name = item.nameBytes();
    out.folder = sourceFolder(item.parent().pathBytes(), &out.insideSources);
    return out;
}

HeldFolders::Ref CopyFolders::location()
{
    // Never by its path: the descriptor the job has held since the check (or since it made the location).
    if (m_location == HeldFolders::kNone && m_job.DestinationLocationHeld)
        m_location = m_held.topFromDescriptor(m_job.DestinationLocationHeld->fd(), m_job.DestinationFolder.pathBytes());
    return m_location;
}

void CopyFolders::dropLocation()
{
    if (m_location == HeldFolders::kNone)
        return;
    for (HeldFolders::Ref ref = 0; ref < m_held.size(); ++ref) {
        HeldFolders::Ref up = ref;
        while (up != HeldFolders::kNone && up != m_location)
            up = m_held.parent(up);
        if (up == m_location)
            m_held.forget(ref);
    }
    m_location = HeldFolders::kNone;
}
