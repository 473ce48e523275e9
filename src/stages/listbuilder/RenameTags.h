#pragma once
#include <QString>
#include <QStringList>

#include <functional>

// The rename tags of an unsplit job: one short prefix per source folder ("Photos-", "0417-",
// "aaab-"), chosen so that no name already collected begins with it.
namespace RenameTags {

// Modes of the job record's uNameBehave (NameMode) that make tags: kSourceFolderName .. kAscendingLetters.
// Every other value is "off".
bool IsTagMode(int mode);

// The letter number of NameMode::kAscendingLetters: 0 "aaaa", 1 "aaab", 26 "aaba", 26^4 "baaaa"; below 0 "aaaa".
QString IntToLetters(qint64 n);

// True when no name begins with the tag (the program's one text comparison). Scans from the last
// name to the first and stops at the first refusal.
bool IsThisTagOkay(const QStringList& names, const QString& tag);

// The candidate of attempt k (1, 2, 3 ...) of a tag mode; the random modes draw from Random::fraction.
QString Candidate(int mode, qint64 attempt, const QString& sourceFolderName);

// The first candidate that IsThisTagOkay accepts; empty for a mode that makes no tags.
// afterAttempt is called after every refused attempt (a yield point of the caller).
QString ChooseTag(int mode, const QString& sourceFolderName, const QStringList& names,
                  const std::function<void()>& afterAttempt = {});

} // namespace RenameTags
