/*
 * Implements the shared text helpers. FillWith fills numbered placeholders in a single
 * left-to-right pass, ExtractFileNameAndExtension splits a name at its last dot, and
 * CreateRealCopyOf builds a new list one element at a time. OSVersion returns the fixed constant.
 */
#include "job/NRVGlobals_Text.h"

namespace NRVGlobals {

namespace {
inline bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
} // namespace

QString FillWith(const QString& templateText, const QStringList& values)
{
    const qsizetype count = values.size();
    if (count == 0)
        return templateText;
    // Sized for the template plus each value once. A value used by several placeholders makes the
    // string grow past this.
    qsizetype room = templateText.size();
    for (const QString& value : values)
        room += value.size();
    QString result;
    result.reserve(room);
    const QStringView text(templateText);
    const qsizetype size = text.size();
    qsizetype plain = 0; // start of the characters not yet taken over, taken in runs
    qsizetype i = 0;
    while (i < size) {
        if (text[i] == QLatin1Char('%') && i + 1 < size && text[i + 1] >= QLatin1Char('1') &&
            text[i + 1] <= QLatin1Char('9')) {
            // The longest run of digits whose number has a value wins; longer runs only grow.
            qint64 number = 0;
            qint64 best = 0;
            qsizetype bestEnd = -1;
            // Digits are read while the number stays within count. With 3 values, "%10" reads 1,
            // then 10 > 3 stops, so value 1 is inserted and "0" stays. With 12 values, "%123"
            // takes value 12 and leaves "3".
            for (qsizetype j = i + 1; j < size && isAsciiDigit(text[j]); ++j) {
                number = number * 10 + (text[j].unicode() - u'0');
                if (number > count)
                    break;
                best = number;
                bestEnd = j + 1;
            }
            // Stays -1 when the first digit already exceeds count: with 3 values, "%5" is kept as
            // it is.
            if (bestEnd > 0) {
                result += text.mid(plain, i - plain);
                result += values[best - 1];
                // Scanning resumes after the placeholder, never inside the inserted value.
                i = plain = bestEnd;
                continue;
            }
        }
        ++i;
    }
    result += text.mid(plain);
    return result;
}

void ExtractFileNameAndExtension(const QString& name, QString& base, QString& extension)
{
    // A leading dot counts too: ".profile" gives an empty base and the extension ".profile".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        base = name;
        extension.clear();
        return;
    }
    base = name.left(dot);
    extension = name.mid(dot);
}

QStringList CreateRealCopyOf(const QStringList& list)
{
    QStringList copy;
    copy.reserve(list.size());
    for (const QString& s : list)
        copy.append(s);
    return copy;
}

qint32 OSVersion()
{
    return kReportedOSVersion;
}

} // namespace NRVGlobals
