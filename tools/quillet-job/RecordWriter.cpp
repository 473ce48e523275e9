#include "RecordWriter.h"

#include <cerrno>
#include <unistd.h>

namespace RecordWriter {

namespace {

// The character's UTF-8 bytes, each as \xNN, so that a reader unescapes it to the very bytes of the name.
void appendAsBytes(QByteArray& out, char16_t c)
{
    const QByteArray hex = QString(QChar(c)).toUtf8().toHex().toUpper();
    for (qsizetype i = 0; i < hex.size(); i += 2)
        out += "\\x" + hex.mid(i, 2);
}

// What a terminal or a reader of lines would act on rather than show: every C0 and C1 control, DEL, the line and
// paragraph separators (lines to a reader that splits as Unicode does) and the bidirectional embeddings, overrides
// and isolates (which reorder what follows them on the line).
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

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
        if (c >= 0x20 && c < 0x7F && c != u'\\')
            continue; // printable ASCII, nearly every character of a record: plain
        if (c == u'\\' || isControl(c)) {
            flush(i);
            if (c == u'\\')
                out += "\\\\";
            else if (c == u'\t')
                out += "\\t";
            else if (c == u'\n')
                out += "\\n";
            else if (c == u'\r')
                out += "\\r";
            else
                appendAsBytes(out, c);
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
