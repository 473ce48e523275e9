#pragma once
#include <QString>

// The program's error codes, as a failed file operation reports them (FolderItem::lastErrorCode(), the logs and
// the result list), and the one table from errno onto them.
namespace ErrorCodes {
constexpr int kNone = 0;
constexpr int kNotFound = 101;     // ENOENT
constexpr int kAccessDenied = 102; // EACCES, EPERM, EROFS
constexpr int kNoMemory = 103;     // ENOMEM
constexpr int kInUse = 104;        // EBUSY, ETXTBSY
constexpr int kInvalidName = 105;  // ENAMETOOLONG, EINVAL, EILSEQ
constexpr int kVolumeFull = -1429; // ENOSPC, EDQUOT
constexpr int kIoError = -36;      // EIO
constexpr int kTooManyOpen = -42;  // EMFILE, ENFILE
// Any other errno keeps its own number above this base, so no reason is lost.
constexpr int kOtherBase = 1000;

int forErrno(int err);
// The system's readable text for an errno.
QString errnoText(int err);
// The errno whose system text (in the C locale, in which commands are run) ends a command's message, as in
// "cp: error reading 'x': Input/output error"; 0 when the message ends in none.
int errnoInMessage(const QByteArray& message);
} // namespace ErrorCodes
