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
    QString result;
    result.reserve(templateText.size());
    const qsizetype size = templateText.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = templateText[i];
        if (c == QLatin1Char('%') && i + 1 < size && templateText[i + 1] >= QLatin1Char('1') &&
            templateText[i + 1] <= QLatin1Char('9')) {
            // The longest run of digits whose number has a value wins; longer runs only grow.
            qint64 number = 0;
            qint64 best = 0;
            qsizetype bestEnd = -1;
            for (qsizetype j = i + 1; j < size && isAsciiDigit(templateText[j]); ++j) {
                number = number * 10 + (templateText[j].unicode() - u'0');
                if (number > count)
                    break;
                best = number;
                bestEnd = j + 1;
            }
            if (bestEnd > 0) {
                result += values[best - 1];
                i = bestEnd;
                continue;
            }
        }
        result += c;
        ++i;
    }
    return result;
}

void ExtractFileNameAndExtension(const QString& name, QString& base, QString& extension)
{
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
