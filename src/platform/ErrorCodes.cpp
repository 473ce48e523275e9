/*
 * Maps errno values onto the program's error codes, gives an errno's readable text, and finds the
 * errno a command's message ends with by matching its last part against each errno's untranslated
 * description.
 */
#include "platform/ErrorCodes.h"

#include <cerrno>
#include <cstring>

namespace ErrorCodes {

int forErrno(int err)
{
    switch (err) {
    case 0:
        return kNone;
    case ENOENT:
        return kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return kAccessDenied;
    case ENOMEM:
        return kNoMemory;
    case EBUSY:
    case ETXTBSY:
        return kInUse;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return kInvalidName;
    case ENOSPC:
    case EDQUOT:
        return kVolumeFull;
    case EIO:
        return kIoError;
    case EMFILE:
    case ENFILE:
        return kTooManyOpen;
    default:
        // An unlisted errno e becomes 1000 + e, which stays clear of the named codes.
        return kOtherBase + err;
    }
}

QString errnoText(int err)
{
    char buffer[256];
    // The returned pointer is used, since the GNU form may not write into buffer.
    return QString::fromLocal8Bit(strerror_r(err, buffer, sizeof buffer));
}

int errnoInMessage(const QByteArray& message)
{
    // The last ": " skips earlier ones, so "cp: error reading 'x': Input/output error" yields
    // "Input/output error".
    const qsizetype colon = message.lastIndexOf(": ");
    if (colon < 0)
        return 0;
    const QByteArray text = message.mid(colon + 2).trimmed();
    // Only errnos 1 to 255 are tried, and the first exact match wins.
    for (int err = 1; err < 256; ++err) {
        // The text in English whatever this program's locale, as the command gave it.
        const char* description = strerrordesc_np(err);
        if (description && text == description)
            return err;
    }
    return 0;
}

} // namespace ErrorCodes
