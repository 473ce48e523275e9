#pragma once
#include "host/ScriptedOwner.h"
#include "stages/sort/Mr_SortClass.h"

// The sort stage's owner interface, answered by a ScriptedHost. Keeps the record and message of the
// stage's last done or failed event.
class ScriptedSortOwner : public ScriptedOwner<Mr_SortClass::Events> {
public:
    explicit ScriptedSortOwner(ScriptedHost& host);

    void SortingDone(std::shared_ptr<QLWorkUnitClass> wu) override;
    void SortingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu) override;
    bool SortingStart() override;
    bool Part1_FilesBigger_Started(const QString& caption, int total) override;
    int Part1_FilesBigger_UserConfirm(const QString& message, const QString& explanation) override;
    bool Part1_FilesBigger_Finished() override;
    bool Part2_Sort_Started(const QString& caption, int total) override;
    bool Part2_Sort_Finished() override;
    bool Part2_Sort_ProgressUpdate(int done, int total) override;
};
