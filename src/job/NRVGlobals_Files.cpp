#include "job/NRVGlobals_Files.h"

#include "job/RegisteredThread.h"
#include "platform/EntryOps.h"
#include "platform/HeldFolders.h"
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

// Deletes a tree by descriptor: each folder entered with openat(O_NOFOLLOW) from its held parent, a link removed
// as a link. What cannot be removed goes to the Trash, but only out of a folder no other user can write (the
// Trash works by path, which such a user could redirect).
class Deleter {
public:
    Deleter(int parentFd, const QByteArray& parentPath) { m_top = m_held.topFromDescriptor(parentFd, parentPath); }
    HeldFolders::Ref top() const { return m_top; }

    // False when the entry stays; then item holds the error of the first part that stayed.
    bool remove(HeldFolders::Ref folder, const QByteArray& name, const QByteArray& path, const FolderItem& item,
                int depth = 0)
    {
        struct stat st;
        {
            const HeldFolders::Use in = m_held.use(folder);
            if (!in)
                return item.failWith(in.error());
            if (::fstatat(in.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return item.failWith(errno);
        }
        bool childFailed = false;
        FolderItem firstFailure; // keeps the error of the first child that stayed
        if (S_ISDIR(st.st_mode) && depth < 4096) {
            const HeldFolders::Ref inner = m_held.child(folder, name, FolderId::of(st));
            QList<QByteArray> names;
            if (const HeldFolders::Use open = m_held.use(inner))
                EntryOps::listNames(open.fd(), &names);
            // Each child is taken once: one that cannot be removed is not taken again.
            for (const QByteArray& child : std::as_const(names)) {
                RegisteredThread::checkpointHere();
                const FolderItem childItem = FolderItem::fromPathBytes(PathBytes::join(path, child));
                if (!remove(inner, child, childItem.pathBytes(), childItem, depth + 1) && !childFailed) {
                    childFailed = true;
                    firstFailure = childItem;
                }
            }
            m_held.forget(inner);
        }

        const HeldFolders::Use in = m_held.use(folder);
        if (!in)
            return item.failWith(in.error());
        const int fault = FolderItem::faultFor("remove", path);
        int err = fault;
        if (!fault && ::unlinkat(in.fd(), name.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
            err = errno;
        struct stat still;
        if (err && ::fstatat(in.fd(), name.constData(), &still, AT_SYMLINK_NOFOLLOW) == 0) {
            const FolderItem removal = FolderItem::fromPathBytes(path);
            removal.failWith(err);
            if (trashAllowed(in.fd()))
                item.moveToTrash();
            if (::fstatat(in.fd(), name.constData(), &still, AT_SYMLINK_NOFOLLOW) == 0) {
                item.copyErrorFrom(childFailed ? firstFailure : removal);
                return false;
            }
        }
        if (childFailed) {
            item.copyErrorFrom(firstFailure);
            return false;
        }
        item.clearError();
        return true;
    }

private:
    static bool trashAllowed(int folderFd)
    {
        struct stat st;
        return ::fstat(folderFd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }

    HeldFolders m_held{48};
    HeldFolders::Ref m_top = HeldFolders::kNone;
};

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
    Deleter deleter(parent, item.parent().pathBytes());
    ::close(parent);
    return deleter.remove(deleter.top(), item.nameBytes(), item.pathBytes(), item);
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
