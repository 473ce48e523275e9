/*
 * Answers the copy stage's events for a test by turning each into a call on the shared
 * ScriptedHost under the stage name "Mr_Copy". Boolean progress events go through ask, so a
 * pending cancel can answer them True. Item events and the duplicate prompts go through tell,
 * which never consumes a cancel. The done and failed events keep their record for the test before
 * they are traced, and the rename prompt takes new names from the list that setRenames gives.
 */
#include "host/ScriptedCopyOwner.h"

// waitForEnd returns only when CopyDone or CopyFailed has been recorded on the host.
ScriptedCopyOwner::ScriptedCopyOwner(ScriptedHost& host)
    : ScriptedOwner(host, QStringLiteral("Mr_Copy"), {QStringLiteral("CopyDone"), QStringLiteral("CopyFailed")})
{
}

void ScriptedCopyOwner::CopyFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC)
{
    recordFailed(QStringLiteral("CopyFailed"), message, WUC);
}

void ScriptedCopyOwner::CopyDone(std::shared_ptr<QLWorkUnitClass> WUC)
{
    recordDone(QStringLiteral("CopyDone"), WUC);
}

// Unscripted, ask answers False; True comes only from a scripted answer or a pending cancel.
bool ScriptedCopyOwner::CopyStart()
{
    return ask(QStringLiteral("CopyStart"));
}

bool ScriptedCopyOwner::Part1_BuildDestinationFolderItems_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part1_BuildDestinationFolderItems_Started"), {caption, number(total)});
}

bool ScriptedCopyOwner::Part1_BuildDestinationFolderItems_Finished()
{
    return ask(QStringLiteral("Part1_BuildDestinationFolderItems_Finished"));
}

bool ScriptedCopyOwner::Part2_CheckForAndResolveDuplicates_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part2_CheckForAndResolveDuplicates_ProgressUpdate"), {number(done), number(total)});
}

bool ScriptedCopyOwner::Part2_CheckForAndResolveDuplicates_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part2_CheckForAndResolveDuplicates_Started"), {caption, number(total)});
}

bool ScriptedCopyOwner::Part3_MoveOrCopyTheFiles_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part3_MoveOrCopyTheFiles_Started"), {caption, number(total)});
}

bool ScriptedCopyOwner::Part1_BuildDestinationFolderItems_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part1_BuildDestinationFolderItems_ProgressUpdate"), {number(done), number(total)});
}

bool ScriptedCopyOwner::Part3_MoveOrCopyTheFiles_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part3_MoveOrCopyTheFiles_ProgressUpdate"), {number(done), number(total)});
}

bool ScriptedCopyOwner::Part2_CheckForAndResolveDuplicates_Finished()
{
    return ask(QStringLiteral("Part2_CheckForAndResolveDuplicates_Finished"));
}

bool ScriptedCopyOwner::Part3_MoveOrCopyTheFiles_Finished()
{
    return ask(QStringLiteral("Part3_MoveOrCopyTheFiles_Finished"));
}

void ScriptedCopyOwner::Part3_MoveOrCopyTheFiles_ItemEnded(int number)
{
    // The helper is named in full because the parameter number hides the static
    // ScriptedOwnerBase::number inside these item methods.
    tell(QStringLiteral("Part3_MoveOrCopyTheFiles_ItemEnded"), {ScriptedOwnerBase::number(number)});
}

void ScriptedCopyOwner::Part3_MoveOrCopyTheFiles_ItemPlacing(int number)
{
    tell(QStringLiteral("Part3_MoveOrCopyTheFiles_ItemPlacing"), {ScriptedOwnerBase::number(number)});
}

void ScriptedCopyOwner::Part3_MoveOrCopyTheFiles_ItemSkipped(int number)
{
    tell(QStringLiteral("Part3_MoveOrCopyTheFiles_ItemSkipped"), {ScriptedOwnerBase::number(number)});
}

void ScriptedCopyOwner::Part3_MoveOrCopyTheFiles_ItemHalfway(int number, const QString& state)
{
    tell(QStringLiteral("Part3_MoveOrCopyTheFiles_ItemHalfway"), {ScriptedOwnerBase::number(number), state});
}

int ScriptedCopyOwner::Part2_CheckForAndResolveDuplicates_DuplicateFound(FolderItem source, FolderItem destination,
                                                                         int number, int total)
{
    // A question, not a cancel: unscripted it answers 0, as an unhandled event does.
    return tell(QStringLiteral("Part2_CheckForAndResolveDuplicates_DuplicateFound"),
                {source.pathWithoutSlash(), destination.pathWithoutSlash(), ScriptedOwnerBase::number(number),
                 ScriptedOwnerBase::number(total)})
        .toInt();
}

int ScriptedCopyOwner::Part2_CheckForAndResolveDuplicates_ManualRename(const QString& headline, QString& name,
                                                                       int selStart, int selLength)
{
    // The script gives the choice first; the lock taken after it guards m_renames against
    // setRenames on the test's thread and is not held across the host call.
    const int answer = tell(QStringLiteral("Part2_CheckForAndResolveDuplicates_ManualRename"),
                            {headline, name, number(selStart), number(selLength)})
                           .toInt();
    QMutexLocker lock(&m_mutex);
    // Any answer other than kRenamed goes back unchanged and leaves name as the stage gave it.
    if (answer != Mr_CopyClass::kRenamed)
        return answer;
    // With no scripted name left the prompt is left with "Skip File", so a taken name cannot be asked for ever.
    if (m_renames.isEmpty())
        return Mr_CopyClass::kSkipFile;
    // Names are used in order: with setRenames({"a.txt", "b.txt"}) and kRenamed scripted every
    // time, the first prompt gets "a.txt", the second "b.txt" and the third kSkipFile.
    name = m_renames.takeFirst();
    return 0;
}

void ScriptedCopyOwner::setRenames(const QStringList& names)
{
    // Replaces any names not yet taken rather than adding to them.
    QMutexLocker lock(&m_mutex);
    m_renames = names;
}

bool ScriptedCopyOwner::Part4_CheckForAndResolveErrors_Started(const QString& caption, int total)
{
    // The error part's Boolean events are cancel questions, like those of the other parts.
    return ask(QStringLiteral("Part4_CheckForAndResolveErrors_Started"), {caption, number(total)});
}

bool ScriptedCopyOwner::Part4_CheckForAndResolveErrors_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part4_CheckForAndResolveErrors_ProgressUpdate"), {number(done), number(total)});
}

bool ScriptedCopyOwner::Part4_CheckForAndResolveErrors_Finished()
{
    return ask(QStringLiteral("Part4_CheckForAndResolveErrors_Finished"));
}
