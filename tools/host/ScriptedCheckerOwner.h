#pragma once
#include "host/ScriptedOwner.h"
#include "stages/checker/Mr_CheckerClass.h"

// The checker's owner interface, answered by a ScriptedHost: the job window of a check. Gives the form
// it was handed as the window, answers the questions from the host's script ("UserConfirmed"; unscripted
// is "No", as an unhandled event) and keeps the record and message of the last done or failed event.
// The checker runs on the main thread, so its events come in on the test's own thread.
class ScriptedCheckerOwner : public Mr_CheckerClass::Events, public ScriptedOwnerBase {
public:
    explicit ScriptedCheckerOwner(ScriptedHost& host, CheckerForm* daddy = nullptr);
    void setDaddy(CheckerForm* daddy) { m_daddy = daddy; }

    void CheckStarted() override;
    void CheckDone(std::shared_ptr<QLWorkUnitClass> wu) override;
    void CheckFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu) override;
    bool UserConfirmed(const QString& message, const QString& explanation) override;
    void UserAcknowledges(const QString& message, const QString& explanation) override;
    CheckerForm* WhoIsMyDaddy() override;

private:
    CheckerForm* m_daddy = nullptr;
};
