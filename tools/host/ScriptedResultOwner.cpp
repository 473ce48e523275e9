#include "ScriptedResultOwner.h"

namespace {
const QString kStage = QStringLiteral("Mr_Result");

void addRows(const KTTreeNode& node, int depth, QList<QStringList>& out)
{
    const bool bold = node.Attribs && node.Attribs->TextBold;
    const QString colour = node.Attribs ? node.Attribs->TextColor.name(QColor::HexRgb).mid(1).toUpper() : QString();
    out.append({QString::number(depth), node.Value(0), colour, bold ? QStringLiteral("b") : QStringLiteral("-")});
    for (int i = 0; i < node.ChildCount(); ++i)
        addRows(*node.Child(i), depth + 1, out);
}
} // namespace

bool ScriptedResultOwner::ResultStart()
{
    return m_host.handle(kStage, QStringLiteral("ResultStart"), {}, true).toBool();
}

void ScriptedResultOwner::ResultDone(std::shared_ptr<QLWorkUnitClass> WUC)
{
    {
        QMutexLocker lock(&m_mutex);
        m_done = WUC;
    }
    m_host.handle(kStage, QStringLiteral("ResultDone"), {traceArg(WUC.get())}, false);
}

void ScriptedResultOwner::ResultFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC)
{
    {
        QMutexLocker lock(&m_mutex);
        m_failed = WUC;
        m_failedMessage = message;
    }
    m_host.handle(kStage, QStringLiteral("ResultFailed"), {message, traceArg(WUC.get())}, false);
}

QObject* ScriptedResultOwner::WhoIsMyDaddy()
{
    bool withParent;
    {
        QMutexLocker lock(&m_mutex);
        withParent = m_withParent;
    }
    m_host.handle(kStage, QStringLiteral("WhoIsMyDaddy"), {}, false);
    return withParent ? &m_window : nullptr;
}

bool ScriptedResultOwner::Part1_BuildResultListBox_Started(const QString& caption, int total)
{
    return m_host
        .handle(kStage, QStringLiteral("Part1_BuildResultListBox_Started"), {caption, QString::number(total)}, true)
        .toBool();
}

bool ScriptedResultOwner::Part1_BuildResultListBox_Finished(KTTreeNodeRef root)
{
    {
        QMutexLocker lock(&m_mutex);
        m_tree = root;
    }
    return m_host.handle(kStage, QStringLiteral("Part1_BuildResultListBox_Finished"), {root ? "tree" : "none"}, true)
        .toBool();
}

void ScriptedResultOwner::setWithParent(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_withParent = on;
}

QString ScriptedResultOwner::waitForEnd(int timeoutMs) const
{
    return m_host.waitFor({QStringLiteral("ResultDone"), QStringLiteral("ResultFailed")}, timeoutMs);
}

KTTreeNodeRef ScriptedResultOwner::tree() const
{
    QMutexLocker lock(&m_mutex);
    return m_tree;
}

std::shared_ptr<QLWorkUnitClass> ScriptedResultOwner::doneRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_done;
}

std::shared_ptr<QLWorkUnitClass> ScriptedResultOwner::failedRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_failed;
}

QString ScriptedResultOwner::failedMessage() const
{
    QMutexLocker lock(&m_mutex);
    return m_failedMessage;
}

QList<QStringList> ScriptedResultOwner::rowFields(const KTTreeNodeRef& root)
{
    QList<QStringList> out;
    if (root)
        addRows(*root, 0, out);
    return out;
}

QStringList ScriptedResultOwner::rows(const KTTreeNodeRef& root)
{
    QStringList out;
    for (const QStringList& fields : rowFields(root))
        out.append(fields.join(QLatin1Char('\t')));
    return out;
}
