/*
 * Gives the running program's version from build-time macros. Values set by a test take their
 * place until the test clears them with nullopt.
 */
#include "update/RunningVersion.h"

#include "platform/AppServices.h"
#include "quillet_version.h"

namespace RunningVersion {
namespace {
std::optional<Values>& given()
{
    static std::optional<Values> values;
    return values;
}
} // namespace

Values get()
{
    if (given())
        return *given();
    Values built;
    // Filled fresh on each call; nothing is cached.
    built.ShortVersion = App::ShortVersion();
    built.MajorVersion = QUILLET_VERSION_MAJOR;
    built.MinorVersion = QUILLET_VERSION_MINOR;
    built.BugVersion = QUILLET_VERSION_PATCH;
    built.StageCode = QUILLET_VERSION_STAGE;
    built.NonReleaseVersion = QUILLET_VERSION_NONRELEASE;
    return built;
}

void set(std::optional<Values> values)
{
    given() = std::move(values);
}
} // namespace RunningVersion
