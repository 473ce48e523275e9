#include "platform/Names.h"

namespace Names {

namespace {
// Length of the valid UTF-8 sequence at p (1..4), or 0 when the byte there does not start one; codePoint
// receives what it encodes.
int validSequence(const unsigned char* p, qsizetype left, char32_t& codePoint)
{
    const unsigned char c = p[0];
    if (c < 0x80) {
        codePoint = c;
        return 1;
    }
    int n;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // No overlong forms, no encoded surrogates, nothing past U+10FFFF.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    codePoint = cp;
    return n;
}

// What a window or a reader of lines acts on rather than shows (see shown()).
bool actedOn(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void appendByte(QString& out, unsigned byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += QLatin1String("\\x");
    out += QLatin1Char(kHex[(byte >> 4) & 0xF]);
    out += QLatin1Char(kHex[byte & 0xF]);
}

bool startsWithByteOrderMark(QByteArrayView bytes)
{
    return bytes.size() >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF';
}
} // namespace

QString fromBytes(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    // Plain ASCII and valid UTF-8 are the common case: decode them in one go. Qt's decoder drops a byte-order
    // mark at the start, which is part of the name here, so such a name is decoded below.
    if (!startsWithByteOrderMark(bytes) && isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        char32_t codePoint = 0;
        const int n = validSequence(p + i, size - i, codePoint);
        if (n == 0) {
            out.append(QChar(char16_t(0xDC00 + p[i])));
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(codePoint)) {
            out.append(QChar(QChar::highSurrogate(codePoint)));
            out.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            out.append(QChar(char16_t(codePoint)));
        }
        i += n;
    }
    return out;
}

QByteArray toBytes(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > runStart)
            out.append(text.mid(runStart, end - runStart).toUtf8());
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i; // a proper pair: part of the run
            continue;
        }
        if (u >= 0xDC80 && u <= 0xDCFF) {
            flush(i);
            out.append(char(u - 0xDC00));
            runStart = i + 1;
        } else if (QChar::isSurrogate(u)) {
            // Other lone surrogates never come from a name on disk.
            flush(i);
            out.append("\xEF\xBF\xBD");
            runStart = i + 1;
        }
    }
    flush(size);
    return out;
}

bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const int n = validSequence(p + i, size - i, codePoint);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

QString shown(const QString& text)
{
    const qsizetype n = text.size();
    const QChar* chars = text.constData();
    qsizetype i = 0;
    // Nearly every name needs nothing: it comes back as it is, unchanged and unshared.
    for (; i < n; ++i) {
        const char16_t c = chars[i].unicode();
        if (c == u'\\' || actedOn(c) || QChar::isSurrogate(c))
            break;
    }
    if (i == n)
        return text;
    QString out;
    out.reserve(n + 16);
    out.append(chars, i);
    for (; i < n; ++i) {
        const char16_t c = chars[i].unicode();
        if (c == u'\\') {
            out += QLatin1String("\\\\");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (actedOn(c)) {
            for (const char byte : QString(QChar(c)).toUtf8())
                appendByte(out, unsigned(uchar(byte)));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(chars[i + 1].unicode())) {
            out.append(chars + i, 2); // a proper pair
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            appendByte(out, unsigned(c - 0xDC00)); // a byte of a name that is not UTF-8
        } else if (QChar::isSurrogate(c)) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += chars[i];
        }
    }
    return out;
}

QString shownBytes(QByteArrayView bytes)
{
    return shown(fromBytes(bytes));
}

QList<QByteArray> inPath(const QByteArray& path)
{
    QList<QByteArray> names;
    for (const QByteArray& name : path.split('/'))
        if (!name.isEmpty() && name != ".")
            names.append(name);
    return names;
}

} // namespace Names
