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
        return kOtherBase + err;
    }
}

QString errnoText(int err)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(err, buffer, sizeof buffer));
}

} // namespace ErrorCodes
