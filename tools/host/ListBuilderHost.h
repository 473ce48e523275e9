/*
 * Declares overrides of the list builder's Events callbacks. The two void ones report a finished
 * or failed run; each bool one returns the scripted host's answer to the callback of the same
 * name.
 */
#pragma once
#include "host/ScriptedOwner.h"
#include "stages/listbuilder/Mr_ListBuilderClass.h"

// The list builder's owner interface, answered by a ScriptedHost. Keeps the record and message of
// the stage's last done or failed event.
class ListBuilderHost : public ScriptedOwner<Mr_ListBuilderClass::Events> {
public:
    explicit ListBuilderHost(ScriptedHost& host);

    void ListBuildingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu) override;
    bool ListBuildingStart() override;
    bool Part2_SourceItemsCount_Finished() override;
    bool Part2_SourceItemsCount_Started(const QString& caption) override;
    bool Part3_SourceListBuild_Finished() override;
    bool Part3_SourceListBuild_Started(const QString& caption, int total) override;
    bool Part3_SourceListBuild_ProgressUpdate(int done, int total) override;
    bool Part1_DestinationCheck_Started(const QString& caption) override;
    bool Part1_DestinationCheck_Finished() override;
    void ListBuildingDone(std::shared_ptr<QLWorkUnitClass> wu) override;
    bool Part1_DestinationCheck_AbortCheck() override;
    bool Part2_SourceItemsCount_ProgressUpdate(int count) override;
    bool Part1_DestinationCheck_ProgressUpdate(int done, int total) override;
};
