#include "platform/VolumeFacts.h"

#include "platform/EntryOps.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

VolumeFacts VolumeFacts::probe(int folderFd)
{
    VolumeFacts facts;
    const QByteArray dir = EntryOps::temporaryName();
    if (::mkdirat(folderFd, dir.constData(), 0700) != 0) {
        facts.error = errno;
        return facts;
    }
    const int d = ::openat(folderFd, dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0) {
        facts.error = errno;
        return facts;
    }
    const int f = ::openat(d, "Probe", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f >= 0) {
        struct stat st;
        (void)::fchmod(f, 0640);
        if (::fstat(f, &st) == 0) {
            facts.keepsModes = (st.st_mode & 07777) == 0640;
            facts.keepsOwners = st.st_uid == ::geteuid();
            if (facts.keepsOwners && ::geteuid() == 0) {
                (void)::fchown(f, 4242, 4242);
                facts.keepsOwners = ::fstat(f, &st) == 0 && st.st_uid == 4242;
            }
        }
        facts.largestFile =
            ::pwrite(f, "x", 1, 4294967295LL) < 0 && (errno == EFBIG || errno == EPERM) ? 4294967295LL : -1;
        (void)::ftruncate(f, 0);
        ::close(f);
        struct stat st2;
        facts.caseSensitive = ::fstatat(d, "PROBE", &st2, AT_SYMLINK_NOFOLLOW) != 0;
        facts.renameNoReplace = ::renameat2(d, "Probe", d, "Probe2", RENAME_NOREPLACE) == 0 || errno == EEXIST;
        if (!facts.renameNoReplace)
            (void)::renameat(d, "Probe", d, "Probe2");
        facts.hardLinks = ::linkat(d, "Probe2", d, "Probe3", 0) == 0;
        facts.symlinks = ::symlinkat("Probe2", d, "Probe4") == 0;
    }
    for (const char c : QByteArray(":?*<>|\"\\")) {
        const QByteArray name = QByteArray("c") + c;
        const int g = ::openat(d, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (g < 0)
            facts.refusedCharacters += c;
        else
            ::close(g);
    }
    ::close(d);
    EntryOps::removeTree(folderFd, dir);
    return facts;
}

QByteArray VolumeFacts::cpPreserve() const
{
    QByteArray list;
    if (keepsModes)
        list += "mode,";
    if (keepsOwners)
        list += "ownership,";
    return list + "timestamps";
}

QStringList VolumeFacts::notKept() const
{
    QStringList out;
    if (!keepsModes)
        out << QStringLiteral("modes");
    if (!keepsOwners)
        out << QStringLiteral("owners");
    return out;
}
