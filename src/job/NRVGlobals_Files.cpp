#include "job/NRVGlobals_Files.h"

#include "job/RegisteredThread.h"
#include "platform/EntryOps.h"
#include "platform/PathBytes.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NRVGlobals {

namespace {

void keepFirstError(const FolderItem& owner, const FolderItem& from)
{
    if (owner.lastErrorCode() == 0 && from.lastErrorCode() != 0)
        owner.copyErrorFrom(from);
}

// made: the entries a copy has made so far, outermost first, so a failed copy can take them back.
bool moveCopy(const FolderItem& source, const FolderItem& destination, bool move, QList<FolderItem>& made)
{
    source.clearError();
    const FileInfo info = source.info();
    if (!info.isFolder()) {
        // A file, link or special file goes as the item itself.
        const FolderItem arrival =
            destination.info().isFolder() ? destination.childBytes(source.nameBytes()) : destination;
        if (move)
            source.moveTo(destination);
        else if (source.copyTo(destination))
            made.append(arrival);
        return source.lastErrorCode() == 0;
    }

    const bool package = source.pathBytes() != "/" && FolderItem::isPackageName(source.name());
    const FolderItem target = package ? destination : destination.childBytes(source.nameBytes());
    if (target.isNull())
        return source.failWith(EINVAL, QStringLiteral("The destination cannot receive this item."));
    // A folder copied into itself would grow for ever.
    if (PathBytes::liesWithin(PathBytes::real(destination.pathBytes()), PathBytes::real(source.pathBytes())))
        return source.failWith(EINVAL, QStringLiteral("A folder cannot be copied or moved into itself."));

    const FileInfo targetInfo = target.info();
    bool created = false;
    if (!targetInfo.exists()) {
        created = target.createAsFolder();
        if (!created)
            return source.failWith(target.lastErrno(), target.lastErrorText());
        if (!move)
            made.append(target);
    } else if (!targetInfo.isFolder()) {
        // An obstacle (a file or a link) stands where the folder must go; never fill through a link.
        return source.failWith(EEXIST,
                               QStringLiteral("An item that is not a folder is in the way at the destination."));
    }

    // Listed once: entries leaving the folder during a move do not shift the ones still to come.
    const QList<FolderItem::Entry> entries = source.listChildren();
    bool allDone = source.lastErrorCode() == 0;
    for (const auto& entry : entries) {
        RegisteredThread::checkpointHere();
        const FolderItem child = entry.item();
        const bool ok = entry.isPackage() ? moveCopy(child, target.childBytes(entry.nameBytes), move, made)
                                          : moveCopy(child, target, move, made);
        if (!ok) {
            allDone = false;
            keepFirstError(source, child);
        }
    }

    if (!allDone) {
        // A move keeps what arrived (the sources are gone) and takes back only a folder left empty;
        // a failed copy is taken back as a whole by its caller.
        if (created && move)
            target.remove();
        return false;
    }
    if (created)
        target.copyAttributesFrom(source);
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
    QList<FolderItem> made;
    // Leave the disk as it was before the attempt: remove every entry this copy made, never anything else.
    const auto takeBack = [&made] {
        for (auto it = made.crbegin(); it != made.crend(); ++it) {
            if (it->exists())
                it->removeTree();
        }
    };
    try {
        if (moveCopy(source, destination, move, made))
            return true;
    } catch (const RegisteredThread::Stopped&) {
        takeBack(); // a stopped copy leaves nothing half made; a stopped move keeps what has arrived
        throw;
    }
    takeBack();
    return false;
}

bool DeleteFileOrFolder(const FolderItem& item)
{
    if (item.isNull())
        return false;
    item.clearError();
    if (item.pathBytes() == "/")
        return item.failWith(EPERM, QStringLiteral("The root folder is never deleted."));
    // The folder that holds it is opened once; everything below is reached by descriptor from there.
    const int parent = ::open(item.parent().pathBytes().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return item.failWith(errno);
    EntryOps::RemoveOptions options;
    options.checkpoint = &RegisteredThread::checkpointHere;
    options.fault = &FolderItem::faultFor;
    options.path = item.pathBytes();
    options.stuck = [](int folderFd, const QByteArray&, const QByteArray& path) {
        if (trashAllowed(folderFd))
            FolderItem::fromPathBytes(path).moveToTrash();
    };
    const int err = EntryOps::removeTree(parent, item.nameBytes(), nullptr, options);
    ::close(parent);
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
