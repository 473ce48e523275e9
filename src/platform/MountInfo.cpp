#include "platform/MountInfo.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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
    for (const Line& line : own())
        if (line.id == sx.stx_mnt_id)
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
