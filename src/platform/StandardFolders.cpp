#include "platform/StandardFolders.h"

#include "platform/Names.h"
#include "platform/TrustedFolders.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// A folder named by the environment is the effective user's when that user owns it or, while it does not exist yet,
// the nearest folder above it that does. A root job run with another user's environment (sudo -E) must not write
// where that user chose. A link is judged as itself: its target may be anybody's.
bool ownedByMe(const QString& path)
{
    QString at = QDir::cleanPath(path);
    for (;;) {
        struct stat st;
        if (::fstatat(AT_FDCWD, Names::toBytes(at).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return st.st_uid == ::geteuid();
        if ((errno != ENOENT && errno != ENOTDIR) || at == QLatin1String("/"))
            return false;
        at = QDir::cleanPath(at + QStringLiteral("/.."));
    }
}

// The variable's bytes as lossless text: a name need not be UTF-8.
QString environment(const char* name)
{
    return Names::fromBytes(qgetenv(name));
}

QString fromEnv(const char* name, const QString& fallback)
{
    const QString value = environment(name);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value) && ownedByMe(value))
        return withSlash(QDir::cleanPath(value));
    return withSlash(fallback);
}
} // namespace

namespace StandardFolders {
QString home()
{
    const QString value = environment("HOME");
    if (!value.isEmpty() && QDir::isAbsolutePath(value) && ownedByMe(value))
        return withSlash(QDir::cleanPath(value));
    const QByteArray account = TrustedFolders::accountHome();
    return withSlash(account.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(Names::fromBytes(account)));
}

QString applicationSupport()
{
    return fromEnv("XDG_DATA_HOME", home() + QStringLiteral(".local/share"));
}

QString preferences()
{
    return fromEnv("XDG_CONFIG_HOME", home() + QStringLiteral(".config"));
}

QString resources()
{
    const QString value = qEnvironmentVariable("QUILLET_RESOURCES");
    if (!value.isEmpty())
        return withSlash(QDir::cleanPath(value));
    const QString bin = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return withSlash(QDir::cleanPath(bin + QStringLiteral("/../Resources")));
}
} // namespace StandardFolders
