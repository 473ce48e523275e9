/*
 * Answers the logger stage's events for a test under the stage name "Mr_Logger". Each Boolean part
 * event becomes an ask, so a pending cancel can answer it True. LoggerDone and LoggerFailed keep
 * their record for the test and are traced without consuming a cancel.
 */
#include "host/ScriptedLoggerOwner.h"

ScriptedLoggerOwner::ScriptedLoggerOwner(ScriptedHost& host)
    : ScriptedOwner(host, QStringLiteral("Mr_Logger"), {QStringLiteral("LoggerDone"), QStringLiteral("LoggerFailed")})
{
}

void ScriptedLoggerOwner::LoggerDone(std::shared_ptr<QLWorkUnitClass> WUC)
{
    recordDone(QStringLiteral("LoggerDone"), WUC);
}

bool ScriptedLoggerOwner::LoggerStart()
{
    // Unscripted, the start answers False; True comes from the script or a pending cancel and
    // counts as a cancel.
    return ask(QStringLiteral("LoggerStart"));
}

void ScriptedLoggerOwner::LoggerFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC)
{
    recordFailed(QStringLiteral("LoggerFailed"), message, WUC);
}

bool ScriptedLoggerOwner::Part1_BuildLogFile_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part1_BuildLogFile_Started"), {caption, number(total)});
}

bool ScriptedLoggerOwner::Part1_BuildLogFile_Finished()
{
    return ask(QStringLiteral("Part1_BuildLogFile_Finished"));
}

bool ScriptedLoggerOwner::Part1_BuildLogFile_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part1_BuildLogFile_ProgressUpdate"), {number(done), number(total)});
}

bool ScriptedLoggerOwner::Part2_SaveAndDistributeLogFile_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part2_SaveAndDistributeLogFile_Started"), {caption, number(total)});
}

bool ScriptedLoggerOwner::Part2_SaveAndDistributeLogFile_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part2_SaveAndDistributeLogFile_ProgressUpdate"), {number(done), number(total)});
}

bool ScriptedLoggerOwner::Part2_SaveAndDistributeLogFile_Finished()
{
    return ask(QStringLiteral("Part2_SaveAndDistributeLogFile_Finished"));
}
