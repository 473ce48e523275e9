#include "ScriptedLoggerOwner.h"

namespace {
const QString kStage = QStringLiteral("Mr_Logger");
QString n(int value)
{
    return QString::number(value);
}
} // namespace

bool ScriptedLoggerOwner::ask(const QString& name, const QStringList& args)
{
    return m_host.handle(kStage, name, args, true).toBool();
}

void ScriptedLoggerOwner::LoggerDone(std::shared_ptr<QLWorkUnitClass> WUC)
{
    {
        QMutexLocker lock(&m_mutex);
        m_done = WUC;
    }
    m_host.handle(kStage, QStringLiteral("LoggerDone"), {traceArg(WUC.get())}, false);
}

bool ScriptedLoggerOwner::LoggerStart()
{
    return ask(QStringLiteral("LoggerStart"));
}

void ScriptedLoggerOwner::LoggerFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC)
{
    {
        QMutexLocker lock(&m_mutex);
        m_failed = WUC;
        m_failedMessage = message;
    }
    m_host.handle(kStage, QStringLiteral("LoggerFailed"), {message, traceArg(WUC.get())}, false);
}

bool ScriptedLoggerOwner::Part1_BuildLogFile_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part1_BuildLogFile_Started"), {caption, n(total)});
}

bool ScriptedLoggerOwner::Part1_BuildLogFile_Finished()
{
    return ask(QStringLiteral("Part1_BuildLogFile_Finished"));
}

bool ScriptedLoggerOwner::Part1_BuildLogFile_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part1_BuildLogFile_ProgressUpdate"), {n(done), n(total)});
}

bool ScriptedLoggerOwner::Part2_SaveAndDistributeLogFile_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part2_SaveAndDistributeLogFile_Started"), {caption, n(total)});
}

bool ScriptedLoggerOwner::Part2_SaveAndDistributeLogFile_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part2_SaveAndDistributeLogFile_ProgressUpdate"), {n(done), n(total)});
}

bool ScriptedLoggerOwner::Part2_SaveAndDistributeLogFile_Finished()
{
    return ask(QStringLiteral("Part2_SaveAndDistributeLogFile_Finished"));
}

QString ScriptedLoggerOwner::waitForEnd(int timeoutMs) const
{
    return m_host.waitFor({QStringLiteral("LoggerDone"), QStringLiteral("LoggerFailed")}, timeoutMs);
}

std::shared_ptr<QLWorkUnitClass> ScriptedLoggerOwner::doneRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_done;
}

std::shared_ptr<QLWorkUnitClass> ScriptedLoggerOwner::failedRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_failed;
}

QString ScriptedLoggerOwner::failedMessage() const
{
    QMutexLocker lock(&m_mutex);
    return m_failedMessage;
}
