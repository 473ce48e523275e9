/*
 * Answers the checker's owner callbacks from a scripted host. Each call is passed on by name
 * through tell, done and failed results are recorded, and the form given at construction is handed
 * back when asked for.
 */
#include "host/ScriptedCheckerOwner.h"

ScriptedCheckerOwner::ScriptedCheckerOwner(ScriptedHost& host, CheckerForm* daddy)
    : ScriptedOwnerBase(host, QStringLiteral("Mr_Checker"),
                        {QStringLiteral("CheckDone"), QStringLiteral("CheckFailed")}),
      m_daddy(daddy)
{
}

void ScriptedCheckerOwner::CheckStarted()
{
    tell(QStringLiteral("CheckStarted"));
}

void ScriptedCheckerOwner::CheckDone(std::shared_ptr<QLWorkUnitClass> wu)
{
    recordDone(QStringLiteral("CheckDone"), wu);
}

void ScriptedCheckerOwner::CheckFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu)
{
    recordFailed(QStringLiteral("CheckFailed"), message, wu);
}

bool ScriptedCheckerOwner::UserConfirmed(const QString& message, const QString& explanation)
{
    // A question, not a cancel: unscripted it answers No.
    return tell(QStringLiteral("UserConfirmed"), {message, explanation}).toBool();
}

void ScriptedCheckerOwner::UserAcknowledges(const QString& message, const QString& explanation)
{
    // Nothing is expected back, so the result of tell is dropped.
    tell(QStringLiteral("UserAcknowledges"), {message, explanation});
}

CheckerForm* ScriptedCheckerOwner::WhoIsMyDaddy()
{
    // The call is still told to the host so that it shows in the script's record, but the form
    // returned is m_daddy whatever the script answers.
    tell(QStringLiteral("WhoIsMyDaddy"));
    return m_daddy;
}
