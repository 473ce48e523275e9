#include "ScriptedCopyOwner.h"

namespace {
const QString kStage = QStringLiteral("Mr_Copy");
QString n(int value)
{
    return QString::number(value);
}
} // namespace

bool ScriptedCopyOwner::ask(const QString& name, const QStringList& args)
{
    return m_host.handle(kStage, name, args, true).toBool();
}

void ScriptedCopyOwner::CopyFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC)
{
    {
        QMutexLocker lock(&m_mutex);
        m_failed = WUC;
        m_failedMessage = message;
    }
    m_host.handle(kStage, QStringLiteral("CopyFailed"), {message, traceArg(WUC.get())}, false);
}

void ScriptedCopyOwner::CopyDone(std::shared_ptr<QLWorkUnitClass> WUC)
{
    {
        QMutexLocker lock(&m_mutex);
        m_done = WUC;
    }
    m_host.handle(kStage, QStringLiteral("CopyDone"), {traceArg(WUC.get())}, false);
}

bool ScriptedCopyOwner::CopyStart()
{
    return ask(QStringLiteral("CopyStart"));
}

bool ScriptedCopyOwner::Part1_BuildDestinationFolderItems_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part1_BuildDestinationFolderItems_Started"), {caption, n(total)});
}

bool ScriptedCopyOwner::Part1_BuildDestinationFolderItems_Finished()
{
    return ask(QStringLiteral("Part1_BuildDestinationFolderItems_Finished"));
}

bool ScriptedCopyOwner::Part2_CheckForAndResolveDuplicates_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part2_CheckForAndResolveDuplicates_ProgressUpdate"), {n(done), n(total)});
}

bool ScriptedCopyOwner::Part2_CheckForAndResolveDuplicates_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part2_CheckForAndResolveDuplicates_Started"), {caption, n(total)});
}

bool ScriptedCopyOwner::Part3_MoveOrCopyTheFiles_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part3_MoveOrCopyTheFiles_Started"), {caption, n(total)});
}

bool ScriptedCopyOwner::Part1_BuildDestinationFolderItems_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part1_BuildDestinationFolderItems_ProgressUpdate"), {n(done), n(total)});
}

bool ScriptedCopyOwner::Part3_MoveOrCopyTheFiles_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part3_MoveOrCopyTheFiles_ProgressUpdate"), {n(done), n(total)});
}

bool ScriptedCopyOwner::Part2_CheckForAndResolveDuplicates_Finished()
{
    return ask(QStringLiteral("Part2_CheckForAndResolveDuplicates_Finished"));
}

bool ScriptedCopyOwner::Part3_MoveOrCopyTheFiles_Finished()
{
    return ask(QStringLiteral("Part3_MoveOrCopyTheFiles_Finished"));
}

int ScriptedCopyOwner::Part2_CheckForAndResolveDuplicates_DuplicateFound(FolderItem source, FolderItem destination,
                                                                         int number, int total)
{
    // A question, not a cancel: unscripted it answers 0, as an unhandled event does.
    return m_host
        .handle(kStage, QStringLiteral("Part2_CheckForAndResolveDuplicates_DuplicateFound"),
                {source.pathWithoutSlash(), destination.pathWithoutSlash(), n(number), n(total)}, false)
        .toInt();
}

int ScriptedCopyOwner::Part2_CheckForAndResolveDuplicates_ManualRename(const QString& headline, QString& name,
                                                                       int selStart, int selLength)
{
    const int answer = m_host
                           .handle(kStage, QStringLiteral("Part2_CheckForAndResolveDuplicates_ManualRename"),
                                   {headline, name, n(selStart), n(selLength)}, false)
                           .toInt();
    QMutexLocker lock(&m_mutex);
    if (answer != Mr_CopyClass::kRenamed)
        return answer;
    // With no scripted name left the prompt is left with "Skip File", so a taken name cannot be asked for ever.
    if (m_renames.isEmpty())
        return Mr_CopyClass::kSkipFile;
    name = m_renames.takeFirst();
    return 0;
}

void ScriptedCopyOwner::setRenames(const QStringList& names)
{
    QMutexLocker lock(&m_mutex);
    m_renames = names;
}

bool ScriptedCopyOwner::Part4_CheckForAndResolveErrors_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part4_CheckForAndResolveErrors_Started"), {caption, n(total)});
}

bool ScriptedCopyOwner::Part4_CheckForAndResolveErrors_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part4_CheckForAndResolveErrors_ProgressUpdate"), {n(done), n(total)});
}

bool ScriptedCopyOwner::Part4_CheckForAndResolveErrors_Finished()
{
    return ask(QStringLiteral("Part4_CheckForAndResolveErrors_Finished"));
}

QString ScriptedCopyOwner::waitForEnd(int timeoutMs) const
{
    return m_host.waitFor({QStringLiteral("CopyDone"), QStringLiteral("CopyFailed")}, timeoutMs);
}

std::shared_ptr<QLWorkUnitClass> ScriptedCopyOwner::doneRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_done;
}

std::shared_ptr<QLWorkUnitClass> ScriptedCopyOwner::failedRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_failed;
}

QString ScriptedCopyOwner::failedMessage() const
{
    QMutexLocker lock(&m_mutex);
    return m_failedMessage;
}
