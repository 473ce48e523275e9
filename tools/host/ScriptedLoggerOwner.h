#pragma once
#include "host/ScriptedOwner.h"
#include "stages/logger/Mr_LoggerClass.h"

// The logger stage's owner interface, answered by a ScriptedHost. Keeps the record and message of the stage's
// last done or failed event.
class ScriptedLoggerOwner : public ScriptedOwner<Mr_LoggerClass::Events> {
public:
    explicit ScriptedLoggerOwner(ScriptedHost& host);

    void LoggerDone(std::shared_ptr<QLWorkUnitClass> WUC) override;
    bool LoggerStart() override;
    void LoggerFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC) override;
    bool Part1_BuildLogFile_Started(const QString& caption, int total) override;
    bool Part1_BuildLogFile_Finished() override;
    bool Part1_BuildLogFile_ProgressUpdate(int done, int total) override;
    bool Part2_SaveAndDistributeLogFile_Started(const QString& caption, int total) override;
    bool Part2_SaveAndDistributeLogFile_ProgressUpdate(int done, int total) override;
    bool Part2_SaveAndDistributeLogFile_Finished() override;
};
