/*
 * Answers the sort stage's events through the shared ScriptedOwner helpers, each under the event's
 * own name. The done and failed events go to recordDone and recordFailed with their work unit.
 * Questions with a yes/no result go to ask, and the one numeric question goes to tell. Counts are
 * passed as text through number().
 */
#include "host/ScriptedSortOwner.h"

// The two names given here are the ones recordDone and recordFailed are called with below.
ScriptedSortOwner::ScriptedSortOwner(ScriptedHost& host)
    : ScriptedOwner(host, QStringLiteral("Mr_Sort"), {QStringLiteral("SortingDone"), QStringLiteral("SortingFailed")})
{
}

void ScriptedSortOwner::SortingDone(std::shared_ptr<QLWorkUnitClass> wu)
{
    recordDone(QStringLiteral("SortingDone"), wu);
}

void ScriptedSortOwner::SortingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu)
{
    recordFailed(QStringLiteral("SortingFailed"), message, wu);
}

bool ScriptedSortOwner::SortingStart()
{
    return ask(QStringLiteral("SortingStart"));
}

bool ScriptedSortOwner::Part1_FilesBigger_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part1_FilesBigger_Started"), {caption, number(total)});
}

int ScriptedSortOwner::Part1_FilesBigger_UserConfirm(const QString& message, const QString& explanation)
{
    // A question, not a cancel: unscripted it answers 0, as an unhandled event does.
    return tell(QStringLiteral("Part1_FilesBigger_UserConfirm"), {message, explanation}).toInt();
}

bool ScriptedSortOwner::Part1_FilesBigger_Finished()
{
    return ask(QStringLiteral("Part1_FilesBigger_Finished"));
}

bool ScriptedSortOwner::Part2_Sort_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part2_Sort_Started"), {caption, number(total)});
}

bool ScriptedSortOwner::Part2_Sort_Finished()
{
    return ask(QStringLiteral("Part2_Sort_Finished"));
}

bool ScriptedSortOwner::Part2_Sort_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part2_Sort_ProgressUpdate"), {number(done), number(total)});
}
