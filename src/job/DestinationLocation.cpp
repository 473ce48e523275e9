#include "job/DestinationLocation.h"

#include "platform/VolumeNumbering.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DestinationLocation {

void hold(QLWorkUnitClass& job)
{
    if (!job.DestinationLocationName.isEmpty() || job.DestinationFolder.isNull())
        return;
    HeldLocation location = HeldLocation::resolve(job.DestinationFolder.pathBytes());
    job.DestinationLocationParent = std::move(location.parent);
    job.DestinationLocationName = location.name.isEmpty() ? QByteArray(".") : location.name;
    job.DestinationLocationHeld = std::move(location.held);
}

State look(const QLWorkUnitClass& job)
{
    if (!job.DestinationLocationParent)
        return State::Unreachable;
    if (!job.DestinationLocationHeld)
        return State::Missing;
    if (job.DestinationLocationParent->holdsAs(job.DestinationLocationName, job.DestinationLocationHeld->id()))
        return State::Held;
    // Nothing at the name is no attack: the location is simply not there any more.
    struct stat st;
    const bool there = ::fstatat(job.DestinationLocationParent->fd(), job.DestinationLocationName.constData(), &st,
                                 AT_SYMLINK_NOFOLLOW) == 0;
    if (!there && errno == ENOENT)
        return State::Gone;
    // A volume that resolves every entry by its path (bindfs) shows the held folder as whatever stands at its path,
    // with the number the volume under it gives that now: where that one gives new ones (exFAT), a folder there is the
    // location where nobody else could have put another in its place; where it keeps them, it was replaced.
    if (there && S_ISDIR(st.st_mode) && VolumeNumbering::resolvesByPath(st.st_dev)) {
        const VolumeNumbering::Trust trust = VolumeNumbering::trustIn(job.DestinationLocationHeld->fd());
        return trust                                                 ? State::Held
               : trust.why == VolumeNumbering::Distrust::NumbersLast ? State::Replaced
                                                                     : State::Untold;
    }
    return State::Replaced;
}

int make(QLWorkUnitClass& job)
{
    if (!job.DestinationLocationParent)
        return ENOENT;
    if (job.DestinationLocationHeld) {
        if (look(job) != State::Gone)
            return EEXIST;
        job.DestinationLocationHeld.reset();
    }
    HeldFolders table(4);
    const HeldFolders::Ref parent =
        table.topFromDescriptor(job.DestinationLocationParent->fd(), job.DestinationFolder.parent().pathBytes());
    // A volume that records no owners (exFAT, FAT, a uid-mapped one) gives a new folder another owner: only where
    // it records them is the owner part of the proof that the folder made is the job's own.
    const VolumeFacts volume = VolumeFacts::probe(job.DestinationLocationParent->fd());
    int err = 0;
    const HeldFolders::Ref made = table.make(parent, job.DestinationLocationName, &err, volume.keepsOwners);
    if (made == HeldFolders::kNone)
        return err ? err : EEXIST;
    const HeldFolders::Use use = table.use(made);
    auto handle = use ? FolderHandle::adopt(::fcntl(use.fd(), F_DUPFD_CLOEXEC, 3)) : nullptr;
    if (!handle)
        return use ? errno : use.error();
    // Made private and verified as the job's own; from now on it has the mode any new folder would have.
    (void)::fchmod(handle->fd(), HeldFolders::plainFolderMode());
    job.DestinationLocationHeld = std::move(handle);
    return 0;
}

} // namespace DestinationLocation
