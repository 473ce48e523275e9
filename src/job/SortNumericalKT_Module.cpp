#include "job/SortNumericalKT_Module.h"

namespace SortNumericalKT_Module {

namespace {

// Only the ten ASCII digits count; other scripts' digits are ordinary characters here.
inline bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

inline qsizetype digitRunEnd(QStringView s, qsizetype from)
{
    qsizetype end = from;
    while (end < s.size() && isDigit(s[end]))
        ++end;
    return end;
}

// Walks the key of a text one character at a time without materialising it.
class KeyCursor {
public:
    explicit KeyCursor(QStringView s) : m_s(s) {}

    bool atEnd() const { return m_pad == 0 && m_pos >= m_s.size(); }

    // Leading zeros still to come before the digits of the current number.
    qsizetype pendingZeros()
    {
        enterRun();
        return m_pad;
    }

    void skipZeros(qsizetype n) { m_pad -= n; }

    char16_t current()
    {
        enterRun();
        return m_pad > 0 ? u'0' : m_s[m_pos].unicode();
    }

    void advance()
    {
        enterRun();
        if (m_pad > 0)
            --m_pad;
        else
            ++m_pos;
    }

private:
    // At the first digit of a run, decide how many zeros the key puts in front of it.
    void enterRun()
    {
        if (m_pad > 0 || m_pos >= m_s.size() || m_runEnd > m_pos || !isDigit(m_s[m_pos]))
            return;
        m_runEnd = digitRunEnd(m_s, m_pos);
        const qsizetype length = m_runEnd - m_pos;
        m_pad = length < kNumberWidth ? kNumberWidth - length : 0;
    }

    QStringView m_s;
    qsizetype m_pos = 0;
    qsizetype m_pad = 0;
    qsizetype m_runEnd = -1; // end of the last digit run entered
};

} // namespace

QString AddLeadZerosToEveryNumber(const QString& s)
{
    if (s.isEmpty())
        return QString();
    QString key;
    key.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        if (isDigit(s[i])) {
            const qsizetype end = digitRunEnd(s, i);
            const qsizetype length = end - i;
            if (length < kNumberWidth)
                key.append(QString(kNumberWidth - length, QLatin1Char('0')));
            key.append(QStringView(s).mid(i, length));
            i = end;
        } else {
            qsizetype end = i;
            while (end < s.size() && !isDigit(s[end]))
                ++end;
            key.append(QStringView(s).mid(i, end - i));
            i = end;
        }
    }
    return key;
}

QStringList CreateArrayForNumericalSort(const QStringList& names)
{
    QStringList keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys.append(AddLeadZerosToEveryNumber(name));
    return keys;
}

int CompareNumerical(QStringView a, QStringView b)
{
    // compareText() orders by UTF-16 code units, case-sensitive; the walk below does the same on the keys.
    KeyCursor ka(a), kb(b);
    for (;;) {
        if (ka.atEnd() || kb.atEnd())
            return ka.atEnd() ? (kb.atEnd() ? 0 : -1) : 1;
        const qsizetype za = ka.pendingZeros(), zb = kb.pendingZeros();
        if (za > 0 && zb > 0) {
            const qsizetype n = qMin(za, zb);
            ka.skipZeros(n);
            kb.skipZeros(n);
            continue;
        }
        const char16_t ca = ka.current(), cb = kb.current();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ka.advance();
        kb.advance();
    }
}

} // namespace SortNumericalKT_Module
