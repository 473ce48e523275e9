#include "platform/StandardFolders.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString fromEnv(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return withSlash(QDir::cleanPath(value));
    return withSlash(fallback);
}
} // namespace

namespace StandardFolders {
QString home()
{
    return withSlash(QDir::homePath());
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
