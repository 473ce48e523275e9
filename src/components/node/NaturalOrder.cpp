#include "components/node/NaturalOrder.h"

namespace {
constexpr qsizetype kWidth = 255;

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Walks the padded key of a text without materialising it.
struct KeyCursor {
    QStringView s;
    qsizetype i = 0;
    qsizetype pad = 0;  // "0" characters still to give before the current digit run
    bool inRun = false; // inside a digit run whose padding was already given

    // Call before reading: starts the padding of a digit run that begins at i.
    void prime()
    {
        if (pad > 0 || i >= s.size())
            return;
        if (!isDigit(s[i])) {
            inRun = false;
            return;
        }
        if (inRun)
            return;
        qsizetype end = i;
        while (end < s.size() && isDigit(s[end]))
            ++end;
        const qsizetype length = end - i;
        pad = length < kWidth ? kWidth - length : 0;
        inRun = true;
    }
    bool atEnd() const { return pad == 0 && i >= s.size(); }
    char16_t current() const { return pad > 0 ? u'0' : s[i].unicode(); }
    void advance()
    {
        if (pad > 0)
            --pad;
        else
            ++i;
    }
};
} // namespace

namespace NodeOrder {
int naturalCompare(QStringView a, QStringView b)
{
    KeyCursor x{a};
    KeyCursor y{b};
    for (;;) {
        x.prime();
        y.prime();
        if (x.pad > 0 && y.pad > 0) { // both inside padding: skip the common part at once
            const qsizetype common = std::min(x.pad, y.pad);
            x.pad -= common;
            y.pad -= common;
            continue;
        }
        if (x.atEnd() || y.atEnd())
            return x.atEnd() ? (y.atEnd() ? 0 : -1) : 1;
        const char16_t cx = x.current();
        const char16_t cy = y.current();
        if (cx != cy)
            return cx < cy ? -1 : 1;
        x.advance();
        y.advance();
    }
}
} // namespace NodeOrder
