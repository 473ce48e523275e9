/*
 * Makes a prefix tag for a source folder by trying the candidates of the chosen mode, attempt 1,
 * 2, 3 and so on, until no collected name begins with one. Ascending modes derive each candidate
 * from the attempt number. Random modes draw a fresh one each time and switch to longer bodies
 * after kShortAttempts attempts.
 */
#include "stages/listbuilder/RenameTags.h"

#include "job/JobCodes.h"
#include "platform/Random.h"

#include <cmath>

namespace RenameTags {
namespace {

// At least four digits below 10000, at least seven from there on.
QString paddedNumber(qint64 n)
{
    // For example, 42 gives "0042" and 12345 gives "0012345".
    return QString::number(n).rightJustified(n < 10000 ? 4 : 7, QLatin1Char('0'));
}

qint64 randomWhole(qint64 max)
{
    // Scales the fraction by max and rounds it to the nearest whole number.
    return qint64(std::llround(Random::fraction() * double(max)));
}

QString randomLetters(int count)
{
    QString letters;
    letters.reserve(count);
    for (int i = 0; i < count; ++i)
        letters.append(QChar(char16_t(std::llround(Random::fraction() * 25.0) + 97)));
    return letters;
}

// Up to this attempt the random modes draw short bodies; afterwards long ones.
constexpr qint64 kShortAttempts = 20001;

} // namespace

bool IsTagMode(int mode)
{
    return mode >= NameMode::kSourceFolderName && mode <= NameMode::kAscendingLetters;
}

QString IntToLetters(qint64 n)
{
    QString letters;
    while (n > 0) {
        // Digits are built from the last one: 27 gives "b" (27 % 26), then 1 gives "b", so "bb",
        // which is padded to "aabb".
        letters.prepend(QChar(char16_t(97 + n % 26)));
        n /= 26;
    }
    while (letters.size() < 4)
        letters.prepend(QLatin1Char('a'));
    return letters;
}

bool IsThisTagOkay(const QStringList& names, const QString& tag)
{
    // Case-sensitive, as the program's one text comparison; a shorter name never refuses.
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        if (names.at(i).startsWith(tag, Qt::CaseSensitive))
            return false;
    return true;
}

QString Candidate(int mode, qint64 attempt, const QString& sourceFolderName)
{
    const QString dash = QStringLiteral("-");
    switch (mode) {
    case NameMode::kSourceFolderName:
        if (attempt <= 1)
            return sourceFolderName + dash;
        // Attempt 3 for folder "Photos" gives "Photos 0002-", because the number is the attempt
        // minus one.
        return sourceFolderName + QLatin1Char(' ') + paddedNumber(attempt - 1) + dash;
    case NameMode::kRandomNumbers:
        if (attempt <= kShortAttempts)
            return QString::number(randomWhole(9999)).rightJustified(4, QLatin1Char('0')) + dash;
        return QString::number(randomWhole(9999999)).rightJustified(7, QLatin1Char('0')) + dash;
    case NameMode::kAscendingNumbers:
        return paddedNumber(attempt - 1) + dash;
    case NameMode::kRandomLetters:
        return randomLetters(attempt <= kShortAttempts ? 4 : 8) + dash;
    case NameMode::kAscendingLetters:
        return IntToLetters(attempt - 1) + dash;
    default:
        return {};
    }
}

QString ChooseTag(int mode, const QString& sourceFolderName, const QStringList& names,
                  const std::function<void()>& afterAttempt)
{
    if (!IsTagMode(mode))
        return {};
    // The attempt number grows by one for each refused candidate, so ascending modes step through
    // their sequence in order.
    for (qint64 attempt = 1;; ++attempt) {
        QString candidate = Candidate(mode, attempt, sourceFolderName);
        if (IsThisTagOkay(names, candidate))
            return candidate;
        if (afterAttempt)
            afterAttempt();
    }
}

} // namespace RenameTags
