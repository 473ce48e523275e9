#include "RecordWriter.h"

#include "platform/Names.h"

#include <cerrno>
#include <unistd.h>

namespace RecordWriter {

QByteArray escapeField(const QString& field)
{
    // The one escape of every text the program shows: a record and the window never show a name differently. What it
    // gives holds no surrogate, so its UTF-8 is exact.
    return Names::shown(field).toUtf8();
}

QByteArray line(const QStringList& fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += '\t';
        out += escapeField(fields[i]);
    }
    out += '\n';
    return out;
}

namespace {
int failure()
{
    return errno != 0 ? errno : EIO;
}
} // namespace

int write(std::FILE* out, const QStringList& fields)
{
    const QByteArray text = line(fields);
    errno = 0;
    if (std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), out) != static_cast<size_t>(text.size()))
        return failure();
    return 0;
}

int writeNow(std::FILE* out, const QStringList& fields)
{
    const QByteArray text = line(fields);
    const int fd = ::fileno(out);
    errno = 0;
    if (std::fflush(out) != 0)
        return failure();
    if (fd < 0) {
        if (std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), out) !=
                static_cast<size_t>(text.size()) ||
            std::fflush(out) != 0)
            return failure();
        return 0;
    }
    // A pipe takes a line of up to PIPE_BUF bytes whole; a longer one is finished by further writes.
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure();
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

} // namespace RecordWriter
