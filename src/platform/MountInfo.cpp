#include "platform/MountInfo.h"

#include "platform/UniqueFd.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace MountInfo {

qint64 Line::owner() const
{
    for (const QByteArray& option : options())
        if (option.startsWith("user_id="))
            return option.mid(8).toLongLong();
    return -1;
}

QByteArray unescaped(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        bool ok = false;
        const int value = field[i] == '\\' && i + 3 < field.size() ? field.mid(i + 1, 3).toInt(&ok, 8) : 0;
        if (ok) {
            out.append(char(value));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return out;
}

QList<Line> parse(const QByteArray& text)
{
    QList<Line> lines;
    for (const QByteArray& row : text.split('\n')) {
        const QList<QByteArray> fields = row.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 5 || dash + 1 >= fields.size())
            continue;
        Line line;
        bool ok = false;
        line.id = fields[0].toULongLong(&ok);
        if (!ok)
            continue;
        line.device = fields[2];
        line.root = unescaped(fields[3]);
        line.point = unescaped(fields[4]);
        line.type = fields[dash + 1];
        line.source = dash + 2 < fields.size() ? unescaped(fields[dash + 2]) : QByteArray();
        line.superOptions = dash + 3 < fields.size() ? unescaped(fields[dash + 3]) : QByteArray();
        lines.append(line);
    }
    return lines;
}

QList<Line> own()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

namespace {

// This process's mounts by id, read again only once the system says they changed (mountinfo polls with POLLPRI after
// a mount or an unmount): a mount id is given anew to a later mount, so no line is kept past a change.
struct Known {
    std::mutex lock;
    UniqueFd watched;
    QHash<quint64, Line> byId;
};

Known& known()
{
    static Known* const shared = new Known;
    return *shared;
}

// The line of this mount id as the mounts are now; empty where none has it.
Line lineOfId(quint64 id)
{
    Known& mounts = known();
    const std::lock_guard guard(mounts.lock);
    bool changed = !mounts.watched;
    if (!changed) {
        struct pollfd watch {
            mounts.watched.get(), POLLPRI, 0
        };
        changed = ::poll(&watch, 1, 0) != 0;
    }
    if (changed || !mounts.byId.contains(id)) {
        // Watched from before the reading, so that a change while it is read shows at the next look.
        if (!mounts.watched)
            mounts.watched.reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
        if (mounts.watched) {
            struct pollfd watch {
                mounts.watched.get(), POLLPRI, 0
            };
            (void)::poll(&watch, 1, 0);
        }
        mounts.byId.clear();
        for (const Line& line : own())
            mounts.byId.insert(line.id, line);
    }
    return mounts.byId.value(id);
}

} // namespace

Line of(int fd, QString* why)
{
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) != 0) {
        if (why)
            *why = QStringLiteral("the system did not say which mount it lies on (%1)")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (!(sx.stx_mask & STATX_MNT_ID)) {
        if (why)
            *why = QStringLiteral("the system did not say which mount it lies on");
        return {};
    }
    if (Line line = lineOfId(sx.stx_mnt_id); !line.isEmpty())
        return line;
    if (why)
        *why = QStringLiteral("its mount (id %1) is no longer among the mounts: it was unmounted while held")
                   .arg(sx.stx_mnt_id);
    return {};
}

Line volumeOf(dev_t device)
{
    const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    for (const Line& line : own())
        if (line.device == wanted)
            return line;
    return {};
}

} // namespace MountInfo
