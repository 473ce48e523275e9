#include "ScriptedCheckerOwner.h"

namespace {
const QString kStage = QStringLiteral("Mr_Checker");
} // namespace

void ScriptedCheckerOwner::CheckStarted()
{
    m_host.handle(kStage, QStringLiteral("CheckStarted"), {}, false);
}

void ScriptedCheckerOwner::CheckDone(std::shared_ptr<QLWorkUnitClass> wu)
{
    m_done = wu;
    m_host.handle(kStage, QStringLiteral("CheckDone"), {traceArg(wu.get())}, false);
}

void ScriptedCheckerOwner::CheckFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu)
{
    m_failed = wu;
    m_failedMessage = message;
    m_host.handle(kStage, QStringLiteral("CheckFailed"), {message, traceArg(wu.get())}, false);
}

bool ScriptedCheckerOwner::UserConfirmed(const QString& message, const QString& explanation)
{
    // A question, not a cancel: unscripted it answers No.
    return m_host.handle(kStage, QStringLiteral("UserConfirmed"), {message, explanation}, false).toBool();
}

void ScriptedCheckerOwner::UserAcknowledges(const QString& message, const QString& explanation)
{
    m_host.handle(kStage, QStringLiteral("UserAcknowledges"), {message, explanation}, false);
}

CheckerForm* ScriptedCheckerOwner::WhoIsMyDaddy()
{
    m_host.handle(kStage, QStringLiteral("WhoIsMyDaddy"), {}, false);
    return m_daddy;
}
