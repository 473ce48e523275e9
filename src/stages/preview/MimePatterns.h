#pragma once
#include <QString>

// The MIME database's file name patterns, as far as the preview's icon types need them.
namespace MimePatterns {
// True when a pattern other than a plain "*.ext" could match the name (letter case ignored, which only widens
// the test): its type may then depend on more than its last extension. The patterns are read once per process;
// any thread may ask.
bool otherPatternMayMatch(const QString& name);
} // namespace MimePatterns
