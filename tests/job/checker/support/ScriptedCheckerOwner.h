#pragma once
#include "job/checker/Mr_CheckerClass.h"

#include <QStringList>

// The job window as the checker sees it: answers the questions from a script (an unscripted question is
// answered "No", as an unhandled event is) and records every event in order.
class ScriptedCheckerOwner : public Mr_CheckerClass::Events {
public:
    struct Message {
        QString message;
        QString explanation;
    };

    CheckerForm* daddy = nullptr;
    QList<bool> answers; // for UserConfirmed, in order

    QStringList trace; // event names, in order
    QList<Message> questions;
    QList<Message> notices;
    QStringList failures;
    std::shared_ptr<QLWorkUnitClass> record; // the record of CheckDone or CheckFailed

    void CheckStarted() override { trace << QStringLiteral("CheckStarted"); }
    CheckerForm* WhoIsMyDaddy() override
    {
        trace << QStringLiteral("WhoIsMyDaddy");
        return daddy;
    }
    bool UserConfirmed(const QString& message, const QString& explanation) override
    {
        trace << QStringLiteral("UserConfirmed");
        questions.append({message, explanation});
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    void UserAcknowledges(const QString& message, const QString& explanation) override
    {
        trace << QStringLiteral("UserAcknowledges");
        notices.append({message, explanation});
    }
    void CheckDone(std::shared_ptr<QLWorkUnitClass> wu) override
    {
        trace << QStringLiteral("CheckDone");
        record = wu;
    }
    void CheckFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu) override
    {
        trace << QStringLiteral("CheckFailed");
        failures << message;
        record = wu;
    }

    // The one failure text, or "" when the check passed.
    QString failure() const { return failures.value(0); }
};
