#include "ListBuilderHost.h"

namespace {
const QString kStage = QStringLiteral("Mr_ListBuilder");
QString n(int value)
{
    return QString::number(value);
}
} // namespace

bool ListBuilderHost::ask(const QString& name, const QStringList& args)
{
    return m_host.handle(kStage, name, args, true).toBool();
}

void ListBuilderHost::ListBuildingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu)
{
    {
        QMutexLocker lock(&m_mutex);
        m_failed = wu;
        m_failedMessage = message;
    }
    m_host.handle(kStage, QStringLiteral("ListBuildingFailed"), {message, traceArg(wu.get())}, false);
}

void ListBuilderHost::ListBuildingDone(std::shared_ptr<QLWorkUnitClass> wu)
{
    {
        QMutexLocker lock(&m_mutex);
        m_done = wu;
    }
    m_host.handle(kStage, QStringLiteral("ListBuildingDone"), {traceArg(wu.get())}, false);
}

bool ListBuilderHost::ListBuildingStart()
{
    return ask(QStringLiteral("ListBuildingStart"));
}
bool ListBuilderHost::Part2_SourceItemsCount_Finished()
{
    return ask(QStringLiteral("Part2_SourceItemsCount_Finished"));
}
bool ListBuilderHost::Part2_SourceItemsCount_Started(const QString& caption)
{
    return ask(QStringLiteral("Part2_SourceItemsCount_Started"), {caption});
}
bool ListBuilderHost::Part3_SourceListBuild_Finished()
{
    return ask(QStringLiteral("Part3_SourceListBuild_Finished"));
}
bool ListBuilderHost::Part3_SourceListBuild_Started(const QString& caption, int total)
{
    return ask(QStringLiteral("Part3_SourceListBuild_Started"), {caption, n(total)});
}
bool ListBuilderHost::Part3_SourceListBuild_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part3_SourceListBuild_ProgressUpdate"), {n(done), n(total)});
}
bool ListBuilderHost::Part1_DestinationCheck_Started(const QString& caption)
{
    return ask(QStringLiteral("Part1_DestinationCheck_Started"), {caption});
}
bool ListBuilderHost::Part1_DestinationCheck_Finished()
{
    return ask(QStringLiteral("Part1_DestinationCheck_Finished"));
}
bool ListBuilderHost::Part1_DestinationCheck_AbortCheck()
{
    return ask(QStringLiteral("Part1_DestinationCheck_AbortCheck"));
}
bool ListBuilderHost::Part2_SourceItemsCount_ProgressUpdate(int count)
{
    return ask(QStringLiteral("Part2_SourceItemsCount_ProgressUpdate"), {n(count)});
}
bool ListBuilderHost::Part1_DestinationCheck_ProgressUpdate(int done, int total)
{
    return ask(QStringLiteral("Part1_DestinationCheck_ProgressUpdate"), {n(done), n(total)});
}

QString ListBuilderHost::waitForEnd(int timeoutMs) const
{
    return m_host.waitFor({QStringLiteral("ListBuildingDone"), QStringLiteral("ListBuildingFailed")}, timeoutMs);
}

std::shared_ptr<QLWorkUnitClass> ListBuilderHost::doneRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_done;
}

std::shared_ptr<QLWorkUnitClass> ListBuilderHost::failedRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_failed;
}

QString ListBuilderHost::failedMessage() const
{
    QMutexLocker lock(&m_mutex);
    return m_failedMessage;
}
