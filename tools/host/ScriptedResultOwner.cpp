/*
 * Answers the result stage's events under "Mr_Result" and turns a result tree into text rows that
 * a test can compare. rowFields walks the tree depth first, giving one field list per node, and
 * rows joins each list with a TAB.
 */
#include "host/ScriptedResultOwner.h"

ScriptedResultOwner::ScriptedResultOwner(ScriptedHost& host)
    : ScriptedOwner(host, QStringLiteral("Mr_Result"), {QStringLiteral("ResultDone"), QStringLiteral("ResultFailed")})
{
}

namespace {

void addRows(const KTTreeNode& node, int depth, QList<QStringList>& out)
{
    // A node without attributes gives an empty colour and the flag "-".
    const bool bold = node.Attribs && node.Attribs->TextBold;
    const QString colour =
        node.Attribs ? QStringLiteral("%1").arg(node.Attribs->TextColor & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper()
                     : QString();
    out.append({QString::number(depth), node.Value(0), colour, bold ? QStringLiteral("b") : QStringLiteral("-")});
    // Children follow their parent at one more depth, so a root with text "A" and one child "B"
    // gives rows starting "0\tA" and then "1\tB".
    for (int i = 0; i < node.ChildCount(); ++i)
        addRows(*node.Child(i), depth + 1, out);
}
} // namespace

bool ScriptedResultOwner::ResultStart()
{
    return ask(QStringLiteral("ResultStart"));
}

void ScriptedResultOwner::ResultDone(std::shared_ptr<QLWorkUnitClass> WUC)
{
    recordDone(QStringLiteral("ResultDone"), WUC);
}

void ScriptedResultOwner::ResultFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC)
{
    recordFailed(QStringLiteral("ResultFailed"), message, WUC);
}

QObject* ScriptedResultOwner::WhoIsMyDaddy()
{
    bool withParent;
    {
        QMutexLocker lock(&m_mutex);
        // The flag is read under the lock, which is released before the host is called.
        withParent = m_withParent;
    }
    tell(QStringLiteral("WhoIsMyDaddy"));
    return withParent ? &m_window : nullptr;
}

bool ScriptedResultOwner::Part1_BuildResultListBox_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part1_BuildResultListBox_Started"), {caption, QString::number(total)});
}

bool ScriptedResultOwner::Part1_BuildResultListBox_Finished(KTTreeNodeRef root)
{
    {
        // The tree is stored before the ask, so it is kept even when a pending cancel answers
        // True.
        QMutexLocker lock(&m_mutex);
        m_tree = root;
    }
    return ask(QStringLiteral("Part1_BuildResultListBox_Finished"), {root ? "tree" : "none"});
}

void ScriptedResultOwner::setWithParent(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_withParent = on;
}

KTTreeNodeRef ScriptedResultOwner::tree() const
{
    QMutexLocker lock(&m_mutex);
    return m_tree;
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
