/*
 * Turns work items into log lines, then sorts and joins them, and names, creates, writes and
 * copies the log file. A name is the base from baseName plus an optional number.
 * createUnderFreeName and copyInto both count that number up from 0 while the name is taken,
 * calling yield between tries. writeAll and then closeWriter finish a file made by
 * createUnderFreeName.
 */
#include "stages/logger/LogFile.h"

#include "job/NRVGlobals_Files.h"
#include "job/NRVGlobals_Text.h"
#include "job/SortNumericalKT_Module.h"
#include "platform/EntryOps.h"
#include "platform/ErrorCodes.h"
#include "platform/Names.h"
#include "platform/PathBytes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogFile {

QString pathText(const QLWorkItemClass& item)
{
    QString path;
    for (const QString& folder : item.SourceRelPath) {
        // Folders ["A", "B"] and name "x.jpg" give "A:B:x.jpg"; with no folders the result is
        // ":x.jpg".
        path += folder;
        path += QLatin1Char(':');
    }
    if (item.SourceRelPath.isEmpty())
        path += QLatin1Char(':');
    return path + item.SourceName;
}

QString line(const QString& lineTemplate, const QLWorkItemClass& item)
{
    // The path text and the destination pool name are the two values filled into the template.
    return NRVGlobals::FillWith(lineTemplate, {pathText(item), item.DestinationPoolName});
}

void sortLines(QStringList& lines)
{
    // The sort is stable, so lines that the numerical order treats as equal keep their earlier
    // order.
    std::stable_sort(lines.begin(), lines.end(), SortNumericalKT_Module::NumericalLess());
}

QString joinLines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

QString baseName(const QDateTime& localTime, const QString& sourceFolderName)
{
    QString base = localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + sourceFolderName +
                   QStringLiteral(" LogFile");
    // Every colon becomes a dash, both the time's and any in the folder name: 12:30:05 turns into
    // 12-30-05.
    base.replace(QLatin1Char(':'), QLatin1Char('-'));
    return base;
}

QString candidateName(const QString& base, int number)
{
    // Number 0 gives "base.txt", and number 2 gives "base 2.txt".
    if (number == 0)
        return base + QStringLiteral(".txt");
    return base + QLatin1Char(' ') + QString::number(number) + QStringLiteral(".txt");
}

NewFile createUnderFreeName(int folderFd, const FolderItem& folder, const QString& base,
                            const std::function<void()>& yield)
{
    NewFile made;
    for (int number = 0;; ++number) {
        const FolderItem candidate = folder.child(candidateName(base, number));
        const QByteArray name = Names::toBytes(candidateName(base, number));
        // A name that cannot be formed as a plain single entry ends the search with noName instead
        // of trying further numbers.
        if (candidate.isNull() || !PathBytes::isPlainName(name)) {
            made.noName = true;
            return made;
        }
        // O_EXCL takes the name and makes the file in one step: two jobs in the same second never share a file,
        // and an entry already there (a link, a FIFO) is never opened. Never blocking, and only a regular file.
        UniqueFd fd(::openat(folderFd, name.constData(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        if (fd) {
            struct stat st;
            if (::fstat(fd.get(), &st) != 0) {
                made.errorCode = ErrorCodes::forErrno(errno);
                return made;
            }
            // A descriptor that is not a regular file is reported as EINVAL rather than used.
            if (!S_ISREG(st.st_mode)) {
                made.errorCode = ErrorCodes::forErrno(EINVAL);
                return made;
            }
            made.file = candidate;
            made.fd = std::move(fd);
            return made;
        }
        const int err = errno;
        // Only a taken name (EEXIST) or an interrupted call (EINTR) moves on; either way the next
        // try uses the next number.
        if (err != EEXIST && err != EINTR) {
            made.errorCode = ErrorCodes::forErrno(err);
            return made;
        }
        if (yield)
            yield();
    }
}

int writeAll(int fd, const QByteArray& text)
{
    qsizetype written = 0;
    while (written < text.size()) {
        // After a short write the offset advances, and the loop repeats until every byte is out.
        const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrorCodes::forErrno(errno);
        }
        written += n;
    }
    // Delayed errors (a full disk on some file systems) show at the flush, not at the write.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return ErrorCodes::forErrno(errno);
    return 0;
}

int closeWriter(UniqueFd writer)
{
    // release hands the descriptor over, so UniqueFd does not close it a second time. An EINTR
    // from close is not reported.
    if (::close(writer.release()) != 0 && errno != EINTR)
        return ErrorCodes::forErrno(errno);
    return 0;
}

bool copyInto(int logFd, const QString& name, HeldFolders& held, HeldFolders::Ref folder,
              const std::function<void()>& yield, const VolumeFacts& volume)
{
    EntryOps::Options options;
    options.keepModes = volume.keepsModes;
    options.keepOwners = volume.keepsOwners;
    QString base = name;
    // Stripping ".txt" lets candidateName add it back: "log.txt" is tried first, then "log 1.txt".
    if (base.endsWith(QStringLiteral(".txt")))
        base.chop(4);
    for (int number = 0;; ++number) {
        const QByteArray candidate = Names::toBytes(candidateName(base, number));
        // The held folder is taken afresh for each try; when it cannot be used, the copy gives
        // false.
        const HeldFolders::Use into = held.use(folder);
        if (!into || !PathBytes::isPlainName(candidate))
            return false;
        const EntryOps::Failure failure = EntryOps::copyOpenFile(logFd, into.fd(), candidate, options);
        // Taken: the next name; anything else is the copy's failure.
        if (!failure || failure.err != EEXIST)
            return !failure;
        if (yield)
            yield();
    }
}

} // namespace LogFile
