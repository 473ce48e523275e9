#include "host/ScriptedPreviewOwner.h"

ScriptedPreviewOwner::ScriptedPreviewOwner(ScriptedHost& host)
    : ScriptedOwner(host, QStringLiteral("Mr_Preview"),
                    {QStringLiteral("Part1_BuildListBox_Finished"), QStringLiteral("PreviewDone"),
                     QStringLiteral("CancelledByUser"), QStringLiteral("PreviewFailed")})
{
}

void ScriptedPreviewOwner::PreviewDone(std::shared_ptr<QLWorkUnitClass> WUC)
{
    recordDone(QStringLiteral("PreviewDone"), WUC);
}

QObject* ScriptedPreviewOwner::WhoIsMyDaddy()
{
    // The event is traced before the answer is given, so a test sees how often the stage asked for
    // its parent.
    tell(QStringLiteral("WhoIsMyDaddy"));
    return m_noParent ? nullptr : &m_window;
}

void ScriptedPreviewOwner::PreviewFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC)
{
    recordFailed(QStringLiteral("PreviewFailed"), message, WUC);
}

void ScriptedPreviewOwner::CancelledByUser(std::shared_ptr<QLWorkUnitClass> WUC)
{
    {
        QMutexLocker lock(&m_mutex);
        m_cancelled = WUC;
    }
    tell(QStringLiteral("CancelledByUser"), {traceArg(WUC.get())});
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
    // This is sent as a cancel question, so a pending cancel answers True even though the tree is
    // already stored.
    return ask(QStringLiteral("Part1_BuildListBox_Finished"),
               {traceArg(WUC.get()), root ? QStringLiteral("tree") : QStringLiteral("none")});
}

bool ScriptedPreviewOwner::Part1_BuildListBox_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part1_BuildListBox_Started"), {caption, number(total)});
}

bool ScriptedPreviewOwner::Part1_BuildListBox_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part1_BuildListBox_ProgressUpdate"), {number(done), number(total)});
}

KTTreeNodeRef ScriptedPreviewOwner::tree() const
{
    QMutexLocker lock(&m_mutex);
    return m_tree;
}

std::shared_ptr<QLWorkUnitClass> ScriptedPreviewOwner::cancelledRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}
