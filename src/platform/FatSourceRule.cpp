#include "platform/FatSourceRule.h"

#include "platform/MountInfo.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace FatSourceRule {

namespace {

// Local kernel file systems, whose reads no program and no network serves. Overlay is not among them: its layers
// may lie on any volume (FUSE, a network), also where an ordinary user mounted it in a namespace of its own.
bool readFrom(const QByteArray& type)
{
    static const QByteArrayList kTypes{"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "tmpfs"};
    return kTypes.contains(type);
}

// Disks whose reads a program or the network serves: a wait there may never end.
bool servedElsewhere(const QByteArray& disk)
{
    static const QByteArrayList kPrefixes{"nbd", "ublkb", "rbd", "drbd"};
    for (const QByteArray& prefix : kPrefixes)
        if (disk.startsWith(prefix))
            return true;
    return false;
}

// Whether the program is one user and one group throughout: real, effective, saved and fs ids alike.
bool oneOwner(const Identity& owner)
{
    const auto all = [](const auto& ids, auto id) {
        return ids.size() == 4 && std::all_of(ids.cbegin(), ids.cend(), [id](auto one) { return one == id; });
    };
    return all(owner.uids, owner.uid) && all(owner.gids, owner.gid);
}

Verdict skip(const QString& why)
{
    return {Way::Skip, why};
}

QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

// The value after "name:" on a line of a /proc text, trimmed; empty where there is no such line.
QByteArray field(const QByteArray& text, const QByteArray& name)
{
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(name) && line.size() > name.size() && line[name.size()] == ':')
            return line.mid(name.size() + 1).trimmed();
    return {};
}

// The ids of a Uid or Gid line of a /proc/PID/status text: real, effective, saved, fs; empty where they are not four
// numbers.
template <typename Id> QList<Id> fourIds(const QByteArray& value)
{
    QList<Id> ids;
    for (const QByteArray& id : value.simplified().split(' ')) {
        bool ok = false;
        ids.append(Id(id.toUInt(&ok)));
        if (!ok)
            return {};
    }
    return ids.size() == 4 ? ids : QList<Id>();
}

} // namespace

Identity Identity::fromStatus(const QByteArray& status, bool* ok)
{
    Identity identity;
    identity.uids = fourIds<uid_t>(field(status, "Uid"));
    identity.gids = fourIds<gid_t>(field(status, "Gid"));
    identity.uid = identity.uids.value(3);
    identity.gid = identity.gids.value(3);
    bool groupsOk = true;
    for (const QByteArray& group : field(status, "Groups").simplified().split(' ')) {
        if (group.isEmpty())
            continue;
        bool one = false;
        identity.groups.append(gid_t(group.toUInt(&one)));
        groupsOk = groupsOk && one;
    }
    if (ok)
        *ok = !identity.uids.isEmpty() && !identity.gids.isEmpty() && groupsOk;
    return identity;
}

FdInfo parseFdInfo(const QByteArray& fdinfo)
{
    FdInfo info;
    bool flagsOk = false;
    bool mountOk = false;
    info.flags = field(fdinfo, "flags").toInt(&flagsOk, 8);
    info.mountId = field(fdinfo, "mnt_id").toULongLong(&mountOk);
    info.inode = field(fdinfo, "ino").toULongLong();
    info.told = flagsOk && mountOk;
    return info;
}

QByteArray mountType(const QByteArray& mountinfo, quint64 mountId)
{
    for (const MountInfo::Line& mount : MountInfo::parse(mountinfo))
        if (mount.id == mountId)
            return mount.type;
    return {};
}

Verdict judge(const Facts& facts)
{
    // A set-user-ID or set-group-ID program opened what it holds with rights that are not its user's: reading it
    // with any one of its ids would tell that user of a file it could never open.
    if (!oneOwner(facts.owner))
        return skip(QStringLiteral("a file of a program whose real, effective, saved and file-system ids differ"));
    const FdInfo info = parseFdInfo(facts.fdinfo);
    if (!info.told)
        return skip(QStringLiteral("a file whose volume the kernel does not tell"));
    const QByteArray volume = mountType(facts.mountinfo, info.mountId);
    if (volume.isEmpty())
        return skip(QStringLiteral("a file on a volume that is not among the program's mounts"));
    if (facts.type != 0 && !S_ISREG(facts.type) && !S_ISBLK(facts.type))
        return skip(QStringLiteral("neither a file nor a block device"));
    // A block device's node may lie on devtmpfs; what is read is the device.
    const bool maybeDevice = facts.type == 0 || S_ISBLK(facts.type);
    if (!readFrom(volume) && !(volume == "devtmpfs" && maybeDevice))
        return skip(QStringLiteral("a file on a ") + text(volume) + QStringLiteral(" volume"));
    if (facts.type == 0)
        return {Way::LookFirst, {}};
    if (info.flags & O_PATH)
        return skip(QStringLiteral("a file open only as a path"));
    if ((info.flags & O_ACCMODE) == O_WRONLY)
        return skip(QStringLiteral("a file open for writing only"));
    if (S_ISBLK(facts.type)) {
        if (facts.disks.isEmpty())
            return skip(QStringLiteral("a block device whose disk is not told"));
        for (const Disk& disk : facts.disks) {
            // A loop device's file may lie on any volume (FUSE, a network), and only a path tells which.
            if (disk.name.startsWith("loop"))
                return skip(QStringLiteral("a loop device (") + text(disk.name) + QLatin1Char(')'));
            if (servedElsewhere(disk.name))
                return skip(QStringLiteral("a block device served by a program or over the network (") +
                            text(disk.name) + QLatin1Char(')'));
        }
    }
    if (facts.job == facts.owner)
        return {Way::WithJobsRights, {}};
    if (facts.job.uid == 0)
        return {Way::AsItsOwner, {}};
    // Another user may read with its own rights only where they are within the owner's.
    bool within = facts.job.uid == facts.owner.uid && facts.job.gid == facts.owner.gid;
    for (const gid_t group : facts.job.groups)
        within = within && (group == facts.owner.gid || facts.owner.groups.contains(group));
    if (within)
        return {Way::WithJobsRights, {}};
    return skip(QStringLiteral("a file of another user's program, whose rights this user cannot take on"));
}

} // namespace FatSourceRule
