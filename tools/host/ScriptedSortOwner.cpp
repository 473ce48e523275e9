#include "ScriptedSortOwner.h"

namespace {
const QString kStage = QStringLiteral("Mr_Sort");
QString n(int value)
{
    return QString::number(value);
}
} // namespace

bool ScriptedSortOwner::ask(const QString& name, const QStringList& args)
{
    return m_host.handle(kStage, name, args, true).toBool();
}

void ScriptedSortOwner::SortingDone(std::shared_ptr<QLWorkUnitClass> wu)
{
    {
        QMutexLocker lock(&m_mutex);
        m_done = wu;
    }
    m_host.handle(kStage, QStringLiteral("SortingDone"), {traceArg(wu.get())}, false);
}

void ScriptedSortOwner::SortingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu)
{
    {
        QMutexLocker lock(&m_mutex);
        m_failed = wu;
        m_failedMessage = message;
    }
    m_host.handle(kStage, QStringLiteral("SortingFailed"), {message, traceArg(wu.get())}, false);
}

bool ScriptedSortOwner::SortingStart()
{
    return ask(QStringLiteral("SortingStart"));
}

bool ScriptedSortOwner::Part1_FilesBigger_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part1_FilesBigger_Started"), {caption, n(total)});
}

int ScriptedSortOwner::Part1_FilesBigger_UserConfirm(const QString& message, const QString& explanation)
{
    // A question, not a cancel: unscripted it answers 0, as an unhandled event does.
    return m_host.handle(kStage, QStringLiteral("Part1_FilesBigger_UserConfirm"), {message, explanation}, false)
        .toInt();
}

bool ScriptedSortOwner::Part1_FilesBigger_Finished()
{
    return ask(QStringLiteral("Part1_FilesBigger_Finished"));
}

bool ScriptedSortOwner::Part2_Sort_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part2_Sort_Started"), {caption, n(total)});
}

bool ScriptedSortOwner::Part2_Sort_Finished()
{
    return ask(QStringLiteral("Part2_Sort_Finished"));
}

bool ScriptedSortOwner::Part2_Sort_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part2_Sort_ProgressUpdate"), {n(done), n(total)});
}

QString ScriptedSortOwner::waitForEnd(int timeoutMs) const
{
    return m_host.waitFor({QStringLiteral("SortingDone"), QStringLiteral("SortingFailed")}, timeoutMs);
}

std::shared_ptr<QLWorkUnitClass> ScriptedSortOwner::doneRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_done;
}

std::shared_ptr<QLWorkUnitClass> ScriptedSortOwner::failedRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_failed;
}

QString ScriptedSortOwner::failedMessage() const
{
    QMutexLocker lock(&m_mutex);
    return m_failedMessage;
}
