#include "ScriptedPreviewOwner.h"

namespace {
const QString kStage = QStringLiteral("Mr_Preview");
QString n(int value)
{
    return QString::number(value);
}
} // namespace

bool ScriptedPreviewOwner::ask(const QString& name, const QStringList& args)
{
    return m_host.handle(kStage, name, args, true).toBool();
}

void ScriptedPreviewOwner::PreviewDone(std::shared_ptr<QLWorkUnitClass> WUC)
{
    {
        QMutexLocker lock(&m_mutex);
        m_done = WUC;
    }
    m_host.handle(kStage, QStringLiteral("PreviewDone"), {traceArg(WUC.get())}, false);
}

QObject* ScriptedPreviewOwner::WhoIsMyDaddy()
{
    m_host.handle(kStage, QStringLiteral("WhoIsMyDaddy"), {}, false);
    return m_noParent ? nullptr : &m_window;
}

void ScriptedPreviewOwner::PreviewFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC)
{
    {
        QMutexLocker lock(&m_mutex);
        m_failed = WUC;
        m_failedMessage = message;
    }
    m_host.handle(kStage, QStringLiteral("PreviewFailed"), {message, traceArg(WUC.get())}, false);
}

void ScriptedPreviewOwner::CancelledByUser(std::shared_ptr<QLWorkUnitClass> WUC)
{
    {
        QMutexLocker lock(&m_mutex);
        m_cancelled = WUC;
    }
    m_host.handle(kStage, QStringLiteral("CancelledByUser"), {traceArg(WUC.get())}, false);
}

bool ScriptedPreviewOwner::PreviewStart()
{
    return ask(QStringLiteral("PreviewStart"));
}

bool ScriptedPreviewOwner::Part1_BuildListBox_Finished(std::shared_ptr<QLWorkUnitClass> WUC, KTTreeNodeRef root)
{
    {
        QMutexLocker lock(&m_mutex);
        m_tree = root;
    }
    return ask(QStringLiteral("Part1_BuildListBox_Finished"),
               {traceArg(WUC.get()), root ? QStringLiteral("tree") : QStringLiteral("none")});
}

bool ScriptedPreviewOwner::Part1_BuildListBox_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part1_BuildListBox_Started"), {caption, n(total)});
}

bool ScriptedPreviewOwner::Part1_BuildListBox_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part1_BuildListBox_ProgressUpdate"), {n(done), n(total)});
}

QString ScriptedPreviewOwner::waitForEnd(int timeoutMs) const
{
    return m_host.waitFor({QStringLiteral("Part1_BuildListBox_Finished"), QStringLiteral("PreviewDone"),
                           QStringLiteral("CancelledByUser"), QStringLiteral("PreviewFailed")},
                          timeoutMs);
}

KTTreeNodeRef ScriptedPreviewOwner::tree() const
{
    QMutexLocker lock(&m_mutex);
    return m_tree;
}

std::shared_ptr<QLWorkUnitClass> ScriptedPreviewOwner::doneRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_done;
}

std::shared_ptr<QLWorkUnitClass> ScriptedPreviewOwner::cancelledRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

std::shared_ptr<QLWorkUnitClass> ScriptedPreviewOwner::failedRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_failed;
}

QString ScriptedPreviewOwner::failedMessage() const
{
    QMutexLocker lock(&m_mutex);
    return m_failedMessage;
}
