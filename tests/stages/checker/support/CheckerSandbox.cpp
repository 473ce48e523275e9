/*
 * Builds test files and folders inside one temporary directory and points the XDG config and data
 * folders into it. Each helper creates its item on disk, then returns a FolderItem for that path.
 * Folders made immutable are remembered so that the destructor can clear the flag.
 */
#include "CheckerSandbox.h"

#include "fixtures/FsFixtures.h"

#include <QDir>
#include <QFile>

CheckerSandbox::CheckerSandbox()
{
    QDir().mkpath(path(QStringLiteral("config")));
    QDir().mkpath(path(QStringLiteral("data")));
    // QFile::encodeName gives the path in the local 8-bit encoding that environment values take.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
}

CheckerSandbox::~CheckerSandbox()
{
    // The destructor body runs before m_dir is destroyed, so the flags are cleared before
    // QTemporaryDir removes the tree; immutable folders cannot be removed.
    for (const QString& immutable : std::as_const(m_immutable))
        FsFixtures::setImmutable(QFile::encodeName(immutable), false);
}

QString CheckerSandbox::path(const QString& relative) const
{
    // An empty relative path gives the root itself, without a trailing slash.
    return relative.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + relative;
}

FolderItem CheckerSandbox::folder(const QString& relative) const
{
    QDir().mkpath(path(relative));
    return item(relative);
}

FolderItem CheckerSandbox::file(const QString& relative) const
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    // One byte is written so the file is not empty; if open fails, the item is returned all the
    // same.
    if (f.open(QIODevice::WriteOnly))
        f.write("x");
    return item(relative);
}

FolderItem CheckerSandbox::link(const QString& relative, const QString& target) const
{
    QFile::link(target, path(relative));
    return item(relative);
}

FolderItem CheckerSandbox::unwritableFolder(const QString& relative)
{
    const FolderItem made = folder(relative);
    // On failure the folder stays created, but a null item is returned and its path is not
    // recorded.
    if (!FsFixtures::setImmutable(QFile::encodeName(path(relative)), true))
        return {};
    m_immutable.append(path(relative));
    return made;
}
