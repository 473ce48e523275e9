/*
 * Carries out the list builder's owner callbacks by forwarding each one by name to the scripted
 * host. The done and failed callbacks are recorded with their message and work unit; every other
 * callback becomes a question whose boolean answer comes from the script. Integer arguments reach
 * the script as strings through number, in parameter order. The constructor passes ScriptedOwner
 * the stage name and the names of the done and failed events.
 */
#include "host/ListBuilderHost.h"

ListBuilderHost::ListBuilderHost(ScriptedHost& host)
    : ScriptedOwner(host, QStringLiteral("Mr_ListBuilder"),
                    {QStringLiteral("ListBuildingDone"), QStringLiteral("ListBuildingFailed")})
{
}

void ListBuilderHost::ListBuildingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu)
{
    recordFailed(QStringLiteral("ListBuildingFailed"), message, wu);
}

void ListBuilderHost::ListBuildingDone(std::shared_ptr<QLWorkUnitClass> wu)
{
    recordDone(QStringLiteral("ListBuildingDone"), wu);
}

bool ListBuilderHost::ListBuildingStart()
{
    // No arguments: the script sees only the callback name.
    return ask(QStringLiteral("ListBuildingStart"));
}
bool ListBuilderHost::Part2_SourceItemsCount_Finished()
{
    return ask(QStringLiteral("Part2_SourceItemsCount_Finished"));
}
bool ListBuilderHost::Part2_SourceItemsCount_Started(const QString& caption)
{
    return ask(QStringLiteral("Part2_SourceItemsCount_Started"), {caption});
}
bool ListBuilderHost::Part3_SourceListBuild_Finished()
{
    return ask(QStringLiteral("Part3_SourceListBuild_Finished"));
}
bool ListBuilderHost::Part3_SourceListBuild_Started(const QString& caption, int total)
{
    // The caption comes first and the total second, so scripts match the parameter order.
    return ask(QStringLiteral("Part3_SourceListBuild_Started"), {caption, number(total)});
}
bool ListBuilderHost::Part3_SourceListBuild_ProgressUpdate(int done, int total)
{
    // Progress is asked like any other step, so a script can answer each update separately.
    return ask(QStringLiteral("Part3_SourceListBuild_ProgressUpdate"), {number(done), number(total)});
}
bool ListBuilderHost::Part1_DestinationCheck_Started(const QString& caption)
{
    return ask(QStringLiteral("Part1_DestinationCheck_Started"), {caption});
}
bool ListBuilderHost::Part1_DestinationCheck_Finished()
{
    return ask(QStringLiteral("Part1_DestinationCheck_Finished"));
}
bool ListBuilderHost::Part1_DestinationCheck_AbortCheck()
{
    return ask(QStringLiteral("Part1_DestinationCheck_AbortCheck"));
}
bool ListBuilderHost::Part2_SourceItemsCount_ProgressUpdate(int count)
{
    return ask(QStringLiteral("Part2_SourceItemsCount_ProgressUpdate"), {number(count)});
}
bool ListBuilderHost::Part1_DestinationCheck_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part1_DestinationCheck_ProgressUpdate"), {number(done), number(total)});
}
