#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

// The lines of mountinfo ("id parent major:minor root point options [optional fields] - type source super-options").
// A volume may be mounted at several places (a bind mount of one of its folders among them): each mount has a line of
// its own, with its own root (the folder of the volume it shows at its top) and point. What is asked of a descriptor
// is asked of the line of the very mount it lies on, told by the kernel's mount id (statx STATX_MNT_ID, the line's
// first field), never of another line of the same device.
namespace MountInfo {

struct Line {
    quint64 id = 0;
    QByteArray device; // "major:minor"
    QByteArray root;   // the folder of the volume shown at the mount point ("/": its top)
    QByteArray point;
    QByteArray type; // with its subtype: "fuse.sshfs"
    QByteArray source;
    QByteArray superOptions;

    bool isEmpty() const { return type.isEmpty(); }
    bool fuse() const { return type == "fuse" || type == "fuseblk" || type.startsWith("fuse."); }
    QList<QByteArray> options() const { return superOptions.split(','); }
    bool hasOption(const QByteArray& option) const { return options().contains(option); }
    // The user who mounted a FUSE volume (user_id=), -1 where none is given.
    qint64 owner() const;
};

// The lines of a mountinfo text, its escapes (\040 for a blank, \011, \012, \134) taken back.
QList<Line> parse(const QByteArray& text);
// "\040" and the like taken back.
QByteArray unescaped(const QByteArray& field);

// This process's mounts, read afresh.
QList<Line> own();

// The line of the mount the open entry fd lies on. Empty where it cannot be told, with *why in words: the kernel does
// not say the mount, or no line has its id (a volume unmounted lazily while something still holds it).
Line of(int fd, QString* why = nullptr);

// A line of the volume of this device number, for what every line of a volume says alike (its type, source and super
// options); its root and point are those of one of its mounts, which may be any. Empty where none is mounted.
Line volumeOf(dev_t device);

} // namespace MountInfo
