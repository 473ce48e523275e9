#pragma once
#include "host/ScriptedOwner.h"
#include "stages/copy/Mr_CopyClass.h"

// The copy stage's owner interface, answered by a ScriptedHost. Keeps the record and message of the stage's
// last done or failed event.
class ScriptedCopyOwner : public ScriptedOwner<Mr_CopyClass::Events> {
public:
    explicit ScriptedCopyOwner(ScriptedHost& host);

    void CopyFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC) override;
    void CopyDone(std::shared_ptr<QLWorkUnitClass> WUC) override;
    bool CopyStart() override;
    bool Part1_BuildDestinationFolderItems_Started(const QString& caption, int total) override;
    bool Part1_BuildDestinationFolderItems_Finished() override;
    bool Part2_CheckForAndResolveDuplicates_ProgressUpdate(int done, int total) override;
    bool Part2_CheckForAndResolveDuplicates_Started(const QString& caption, int total) override;
    bool Part3_MoveOrCopyTheFiles_Started(const QString& caption, int total) override;
    bool Part1_BuildDestinationFolderItems_ProgressUpdate(int done, int total) override;
    bool Part3_MoveOrCopyTheFiles_ProgressUpdate(int done, int total) override;
    bool Part2_CheckForAndResolveDuplicates_Finished() override;
    bool Part3_MoveOrCopyTheFiles_Finished() override;
    void Part3_MoveOrCopyTheFiles_ItemEnded(int number) override;
    void Part3_MoveOrCopyTheFiles_ItemPlacing(int number) override;
    void Part3_MoveOrCopyTheFiles_ItemSkipped(int number) override;
    void Part3_MoveOrCopyTheFiles_ItemHalfway(int number, const QString& state) override;
    int Part2_CheckForAndResolveDuplicates_DuplicateFound(FolderItem source, FolderItem destination, int number,
                                                          int total) override;
    // Answered from the host's script; on 0 the next scripted name (setRenames) becomes the new name, and with
    // none left the answer is kSkipFile.
    int Part2_CheckForAndResolveDuplicates_ManualRename(const QString& headline, QString& name, int selStart,
                                                        int selLength) override;
    bool Part4_CheckForAndResolveErrors_Started(const QString& caption, int total) override;
    bool Part4_CheckForAndResolveErrors_ProgressUpdate(int done, int total) override;
    bool Part4_CheckForAndResolveErrors_Finished() override;

    // Names given by the rename prompt, consumed in order.
    void setRenames(const QStringList& names);

private:
    QStringList m_renames;
};
