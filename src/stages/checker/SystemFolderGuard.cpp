/*
 * Decides whether a job's source folder touches a guarded system folder. The constructor records
 * each guarded folder, the root, the usual mount folders and the account's home, each as given and
 * with links resolved. hits then tests a source against one guarded folder by index, and shownPath
 * gives that folder's path for messages. The home can be replaced for tests, under a lock shared
 * with its lookup.
 */
#include "stages/checker/SystemFolderGuard.h"

#include "job/NRVGlobals_Files.h"
#include "platform/PathBytes.h"
#include "platform/StandardFolders.h"
#include "stages/checker/CanonicalPath.h"

#include <QMutex>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {
QMutex g_homeLock;
FolderItem g_homeOverride;
} // namespace

// The test override wins when set; otherwise the home comes from the password database entry for
// the real user id.
FolderItem SystemFolderGuard::accountHome()
{
    {
        QMutexLocker lock(&g_homeLock);
        if (!g_homeOverride.isNull())
            return g_homeOverride;
    }
    struct passwd entry;
    struct passwd* found = nullptr;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 when it sets no limit, so 16384 bytes is the starting size; each ERANGE
    // doubles the buffer until the entry fits.
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // No entry, or one without a home field, gives a null home, whose empty canonical path turns
    // off the home exemption in hits.
    if (!found || !found->pw_dir)
        return {};
    return FolderItem::fromPathBytes(QByteArray(found->pw_dir)); // null for a relative or empty entry
}

void SystemFolderGuard::overrideAccountHomeForTests(const FolderItem& home)
{
    QMutexLocker lock(&g_homeLock);
    g_homeOverride = home;
}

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
    m_home = place(accountHome());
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
    // Compared in canonical form: a home reached through a link is the same home.
    const QByteArray home = m_home.canonical.pathBytes();
    const QByteArray guarded = special.canonical.pathBytes();
    // A home inside a guarded folder exempts everything under it: with home /var/home/alice and
    // guarded /var, /var/home/alice/Docs is no hit, while /var/log still is.
    if (!home.isEmpty() && !guarded.isEmpty() && home != guarded && PathBytes::liesWithin(home, guarded) &&
        PathBytes::liesWithin(tested.canonical.pathBytes(), home))
        return false;
    if (same(special, tested))
        return true;
    if (NRVGlobals::Contains(special.given, tested.given) || NRVGlobals::Contains(special.canonical, tested.canonical))
        return true;
    // The root and each mount folder count as a hit for any index, but only when the source is
    // that very folder, not something inside it.
    if (same(m_startupRoot, tested))
        return true;
    for (const Place& mounts : m_mounts) {
        if (same(mounts, tested))
            return true;
    }
    return false;
}
