#pragma once
#include <QString>

#include <optional>

// The version of the running program, fixed when it is built: what the update request sends and what the
// server's offer is compared with.
namespace RunningVersion {
struct Values {
    QString ShortVersion; // "0.1.0"
    int MajorVersion = 0;
    int MinorVersion = 0;
    int BugVersion = 0;
    int StageCode = 3; // 0 development, 1 alpha, 2 beta, 3 release
    int NonReleaseVersion = 0;
};

Values get();
// Test seam: another running version; nullopt restores the built one.
void set(std::optional<Values> values);
} // namespace RunningVersion
