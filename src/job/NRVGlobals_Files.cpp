#include "job/NRVGlobals_Files.h"

#include "job/RegisteredThread.h"
#include "platform/EntryOps.h"
#include "platform/PathBytes.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NRVGlobals {

namespace {

// A folder descriptor, closed however the walk ends (a stop throws through it).
UniqueFd openFolder(const QByteArray& path)
{
    return UniqueFd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A folder goes into its target by descriptor from both ends, opened once here.
bool mergeFolder(const FolderItem& source, const FolderItem& target, bool move)
{
    const UniqueFd from = openFolder(source.parent().pathBytes());
    if (!from)
        return source.failWith(errno);
    const UniqueFd into = openFolder(target.parent().pathBytes());
    if (!into)
        return source.failWith(errno);
    EntryOps::Options options;
    options.specials = EntryOps::Specials::Refuse; // a special file is an item error, as for a single item
    options.checkpoint = &RegisteredThread::checkpointHere;
    options.fault = &FolderItem::faultFor;
    options.sourcePathForTexts = source.parent().pathBytes();
    const EntryOps::Failure failure =
        EntryOps::merge(from.get(), source.nameBytes(), into.get(), target.nameBytes(), move, options);
    if (failure)
        return source.failWith(failure.err, failure.reason);
    return true;
}

// What cannot be removed goes to the Trash, but only out of a folder no other user can write (the Trash works by
// path, which such a user could redirect).
bool trashAllowed(int folderFd)
{
    struct stat st;
    return ::fstat(folderFd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool IsBundle(const FolderItem& item)
{
    if (item.isNull() || item.parent().isNull())
        return false;
    return item.isPackage();
}

bool IsEqualTo(const FolderItem& a, const FolderItem& b)
{
    if (a.isNull() || b.isNull())
        return false;
    return textEquals(a.pathWithoutSlash(), b.pathWithoutSlash());
}

bool Contains(const FolderItem& a, const FolderItem& b)
{
    if (a.isNull() || b.isNull())
        return false;
    const QString ancestor = a.pathWithoutSlash();
    for (FolderItem p = b.parent(); !p.isNull(); p = p.parent()) {
        if (textEquals(p.pathWithoutSlash(), ancestor))
            return true;
    }
    return false;
}

bool CopyFileOrFolder(const FolderItem& source, const FolderItem& destination)
{
    return MoveCopyFileOrFolder(source, destination, QStringLiteral("copy"));
}

bool MoveFileOrFolder(const FolderItem& source, const FolderItem& destination)
{
    return MoveCopyFileOrFolder(source, destination, QStringLiteral("move"));
}

bool MoveCopyFileOrFolder(const FolderItem& source, const FolderItem& destination, const QString& mode)
{
    if (source.isNull() || destination.isNull())
        return false;
    if (mode != QLatin1String("copy") && mode != QLatin1String("move"))
        return source.failWith(EINVAL, QStringLiteral("Unknown mode: ") + mode);
    const bool move = mode == QLatin1String("move");
    source.clearError();
    if (!source.info().isFolder()) // a file, link or special file goes as the item itself
        return move ? source.moveTo(destination) : source.copyTo(destination);

    // A package fills the destination itself; any other folder goes inside it.
    const bool package = source.pathBytes() != "/" && FolderItem::isPackageName(source.name());
    const FolderItem target = package ? destination : destination.childBytes(source.nameBytes());
    if (target.isNull() || target.parent().isNull())
        return source.failWith(EINVAL, QStringLiteral("The destination cannot receive this item."));
    // A folder copied into itself would grow for ever.
    if (PathBytes::liesWithin(PathBytes::real(destination.pathBytes()), PathBytes::real(source.pathBytes())))
        return source.failWith(EINVAL, QStringLiteral("A folder cannot be copied or moved into itself."));
    return mergeFolder(source, target, move);
}

bool DeleteFileOrFolder(const FolderItem& item)
{
    if (item.isNull())
        return false;
    item.clearError();
    if (item.pathBytes() == "/")
        return item.failWith(EPERM, QStringLiteral("The root folder is never deleted."));
    // The folder that holds it is opened once; everything below is reached by descriptor from there.
    const UniqueFd parent = openFolder(item.parent().pathBytes());
    if (!parent)
        return item.failWith(errno);
    EntryOps::RemoveOptions options;
    options.checkpoint = &RegisteredThread::checkpointHere;
    options.fault = &FolderItem::faultFor;
    options.path = item.pathBytes();
    options.stuck = [](int folderFd, const QByteArray&, const QByteArray& path) {
        if (trashAllowed(folderFd))
            FolderItem::fromPathBytes(path).moveToTrash();
    };
    const int err = EntryOps::removeTree(parent.get(), item.nameBytes(), nullptr, options);
    if (err)
        return item.failWith(err);
    item.clearError();
    return true;
}

QString FolderItem_Error_Descriptions(qint32 code)
{
    switch (code) {
    case 100:
        return QStringLiteral(" - Destination does not exist.");
    case 101:
        return QStringLiteral(" - File not found.");
    case 102:
        return QStringLiteral(" - Access denied.");
    case 103:
        return QStringLiteral(" - Not enough memory.");
    case 104:
        return QStringLiteral(" - File in Use.");
    case 105:
        return QStringLiteral(" - Invalid Name.");
    case -1429:
        return QStringLiteral(" - Not enough free space on the Destination Volume.");
    case -35:
        return QStringLiteral(" - No such volume");
    case -36:
        return QStringLiteral(" - I/O error");
    case -37:
        return QStringLiteral(" - Bad filename or volume name (perhaps zero length)");
    case -39:
        return QStringLiteral(" - End of file");
    case -42:
        return QStringLiteral(" - Too many files open");
    case -43:
        return QStringLiteral(" - File not found");
    case -49:
        return QStringLiteral(" - File already open with write permission");
    case -54:
        return QStringLiteral(" - Permissions error (on file open)");
    case -58:
        return QStringLiteral(" - Volume belongs to an external file system");
    case -108:
        return QStringLiteral(" - Not enough room in heap zone");
    case -120:
        return QStringLiteral(" - Directory not found");
    case -199:
        return QStringLiteral(" - Map inconsistent with operation");
    default:
        return {};
    }
}

} // namespace NRVGlobals
