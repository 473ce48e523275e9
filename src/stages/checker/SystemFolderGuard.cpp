#include "stages/checker/SystemFolderGuard.h"

#include "job/NRVGlobals_Files.h"
#include "platform/StandardFolders.h"
#include "stages/checker/CanonicalPath.h"

QStringList SystemFolderGuard::specialFolderPaths()
{
    // The eighth is the Preferences folder itself: its parent would be the home folder, and every job
    // under home would hit it.
    return {QStringLiteral("/boot"),     QStringLiteral("/usr/lib"),     QStringLiteral("/opt"),
            QStringLiteral("/bin"),      QStringLiteral("/etc"),         QStringLiteral("/var"),
            QStringLiteral("/usr/sbin"), StandardFolders::preferences(), QStringLiteral("/usr/bin"),
            QStringLiteral("/sbin")};
}

SystemFolderGuard::SystemFolderGuard()
{
    for (const QString& path : specialFolderPaths())
        m_special.append(place(FolderItem(path)));
    m_startupRoot = place(FolderItem(QStringLiteral("/")));
    for (const char* path : {"/media", "/mnt", "/run/media"})
        m_mounts.append(place(FolderItem(QString::fromLatin1(path))));
}

SystemFolderGuard::Place SystemFolderGuard::place(const FolderItem& item)
{
    return {item, canonicalItem(item)};
}

bool SystemFolderGuard::same(const Place& a, const Place& b)
{
    return NRVGlobals::IsEqualTo(a.given, b.given) || NRVGlobals::IsEqualTo(a.canonical, b.canonical);
}

QString SystemFolderGuard::shownPath(int index) const
{
    return m_special.at(index).given.path();
}

bool SystemFolderGuard::hits(int index, const FolderItem& source) const
{
    if (source.isNull())
        return false;
    const Place& special = m_special.at(index);
    const Place tested = place(source);
    if (same(special, tested))
        return true;
    if (NRVGlobals::Contains(special.given, tested.given) || NRVGlobals::Contains(special.canonical, tested.canonical))
        return true;
    if (same(m_startupRoot, tested))
        return true;
    for (const Place& mounts : m_mounts) {
        if (same(mounts, tested))
            return true;
    }
    return false;
}
