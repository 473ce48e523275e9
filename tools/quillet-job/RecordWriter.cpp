#include "RecordWriter.h"

#include <cerrno>
#include <unistd.h>

namespace RecordWriter {

QByteArray escapeField(const QString& field)
{
    QByteArray out;
    out.reserve(field.size() + 8);
    const QStringView view(field);
    const qsizetype n = view.size();
    qsizetype plainStart = 0; // plain characters are converted in runs
    auto flush = [&](qsizetype end) {
        if (end > plainStart)
            out += view.mid(plainStart, end - plainStart).toUtf8();
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = view[i].unicode();
        if (c < 0x20 || c == u'\\') {
            const char* escape = c == u'\\'   ? "\\\\"
                                 : c == u'\t' ? "\\t"
                                 : c == u'\n' ? "\\n"
                                 : c == u'\r' ? "\\r"
                                              : nullptr;
            if (!escape)
                continue; // other control characters are valid UTF-8 and stay as they are
            flush(i);
            out += escape;
            plainStart = i + 1;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(view[i + 1].unicode())) {
            ++i;                                 // a proper pair: plain
        } else if (c >= 0xDC80 && c <= 0xDCFF) { // a raw byte of a name that is not UTF-8
            flush(i);
            out += "\\x" + QByteArray::number(c - 0xDC00, 16).toUpper().rightJustified(2, '0');
            plainStart = i + 1;
        } else if (QChar::isSurrogate(c)) { // cannot stand in UTF-8
            flush(i);
            out += "\xEF\xBF\xBD";
            plainStart = i + 1;
        }
    }
    flush(n);
    return out;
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
