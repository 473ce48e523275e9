#include "stages/preview/MimePatterns.h"

#include <QHash>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <bitset>
#include <vector>

namespace MimePatterns {

namespace {

// The MIME glob patterns other than a plain "*.ext" (ext without '.', '*', '?' or '['), lowercased and sorted by
// the check each needs. A name that none of them can match takes its type from its last extension alone.
// Built once per process; only read afterwards, from any stage thread.
class OtherNamePatterns {
public:
    OtherNamePatterns()
    {
        QStringList wildcards;
        const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
        for (const QMimeType& type : types) {
            for (const QString& pattern : type.globPatterns()) {
                const QString p = pattern.toLower();
                const qsizetype stars = p.count(QLatin1Char('*'));
                const bool special = p.contains(QLatin1Char('?')) || p.contains(QLatin1Char('['));
                if (!special && stars == 1 && p.startsWith(QLatin1Char('*'))) {
                    const QString suffix = p.mid(1);
                    const qsizetype dot = suffix.lastIndexOf(QLatin1Char('.'));
                    if (dot == 0)
                        continue; // plain "*.ext": its answer goes with the extension
                    if (dot < 0)
                        m_bareSuffixes.append(suffix); // "*~"
                    else
                        m_suffixesByExtension[suffix.mid(dot + 1)].append(suffix); // "*.tar.gz" under "gz"
                } else if (!special && stars == 1 && p.endsWith(QLatin1Char('*'))) {
                    m_prefixes.append(p.chopped(1)); // "readme*"
                } else if (!special && stars == 0) {
                    m_literals.insert(p); // "makefile"
                } else {
                    wildcards.append(pattern); // "*.[1-9]", as written: a pattern may mind the case
                }
            }
        }
        m_bareSuffixes.removeDuplicates();
        m_prefixes.removeDuplicates();
        wildcards.removeDuplicates();
        for (const QString& p : std::as_const(wildcards))
            m_wildcards.push_back(Wildcard(p));
    }

    // True when one of the patterns could match the name (letter case ignored, which only widens the test).
    bool mayMatch(const QString& name) const
    {
        const QString lower = name.toLower();
        if (m_literals.contains(lower))
            return true;
        for (const QString& prefix : m_prefixes)
            if (lower.startsWith(prefix))
                return true;
        for (const QString& suffix : m_bareSuffixes)
            if (lower.endsWith(suffix))
                return true;
        const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) {
            const auto found = m_suffixesByExtension.constFind(lower.mid(dot + 1));
            if (found != m_suffixesByExtension.constEnd())
                for (const QString& suffix : *found)
                    if (lower.endsWith(suffix))
                        return true;
        }
        for (const Wildcard& wildcard : m_wildcards)
            if (wildcard.mayMatch(name, lower))
                return true;
        return false;
    }

private:
    QSet<QString> m_literals;
    QStringList m_prefixes;
    QStringList m_bareSuffixes;
    QHash<QString, QStringList> m_suffixesByExtension;

    // A pattern with '?', '[' or several '*', tested by its expression only when two cheap necessary conditions
    // hold: the name holds the pattern's longest literal run and ends in a character its last token allows.
    class Wildcard {
    public:
        explicit Wildcard(const QString& pattern)
            : m_expression(QRegularExpression::wildcardToRegularExpression(pattern),
                           QRegularExpression::CaseInsensitiveOption)
        {
            m_expression.optimize(); // compiled here, once: later matches only read it
            if (pattern.contains(QLatin1Char('\\')))
                return; // an escape: no conditions, the expression decides
            QString run;
            QString longest;
            enum { Literal, Any, Class } last = Any;
            std::bitset<128> classChars;
            bool simpleClass = false;
            for (qsizetype i = 0; i < pattern.size(); ++i) {
                const QChar c = pattern.at(i);
                if (c == QLatin1Char('*') || c == QLatin1Char('?')) {
                    run.clear();
                    last = Any;
                } else if (c == QLatin1Char('[')) {
                    const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 1);
                    if (close < 0)
                        return; // not a plain class: no conditions
                    classChars.reset();
                    simpleClass = parseClass(QStringView(pattern).mid(i + 1, close - i - 1), classChars);
                    run.clear();
                    last = Class;
                    i = close;
                } else {
                    run += c;
                    if (run.size() > longest.size())
                        longest = run;
                    last = Literal;
                }
            }
            // Compared with the lowercased name, lowercased the same way.
            m_literal = longest.toLower();
            if (last == Literal) {
                m_lastKind = LastIs::Char;
                m_lastChar = QString(pattern.back()).toLower().back();
            } else if (last == Class && simpleClass) {
                m_lastKind = LastIs::InClass;
                m_lastClass = classChars;
            }
        }

        bool mayMatch(const QString& name, const QString& lower) const
        {
            if (!m_literal.isEmpty() && !lower.contains(m_literal))
                return false;
            if (m_lastKind != LastIs::Any) {
                if (lower.isEmpty())
                    return false;
                const QChar end = lower.back();
                if (m_lastKind == LastIs::Char && end != m_lastChar)
                    return false;
                if (m_lastKind == LastIs::InClass && (end.unicode() >= 128 || !m_lastClass.test(end.unicode())))
                    return false;
            }
            return m_expression.match(lower).hasMatch() || (lower != name && m_expression.match(name).hasMatch());
        }

    private:
        // A class of ASCII letters, digits and ranges of them, lowercased; false for anything else.
        static bool parseClass(QStringView content, std::bitset<128>& chars)
        {
            if (content.isEmpty() || content.front() == QLatin1Char('!') || content.front() == QLatin1Char('^'))
                return false;
            auto plain = [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); };
            for (qsizetype i = 0; i < content.size(); ++i) {
                const QChar from = content.at(i);
                if (!plain(from))
                    return false;
                QChar to = from;
                if (i + 2 < content.size() && content.at(i + 1) == QLatin1Char('-')) {
                    to = content.at(i + 2);
                    if (!plain(to) || to < from)
                        return false;
                    i += 2;
                }
                for (char16_t u = from.unicode(); u <= to.unicode(); ++u)
                    chars.set(QChar(u).toLower().unicode());
            }
            return true;
        }

        enum class LastIs { Any, Char, InClass };
        QRegularExpression m_expression;
        QString m_literal; // lowercased, as the pattern is
        LastIs m_lastKind = LastIs::Any;
        QChar m_lastChar;
        std::bitset<128> m_lastClass;
    };
    std::vector<Wildcard> m_wildcards;
};

} // namespace

bool otherPatternMayMatch(const QString& name)
{
    static const OtherNamePatterns patterns;
    return patterns.mayMatch(name);
}

} // namespace MimePatterns
