#pragma once
#include "FakeForm.h"
#include "host/ScriptedCheckerOwner.h"

// One job window for a check: a fake form, the scripted host and the checker's owner on it.
struct CheckerRun {
    struct Message {
        QString message;
        QString explanation;
    };

    FakeForm form;
    ScriptedHost host;
    ScriptedCheckerOwner owner{host, &form};
    Mr_CheckerClass checker{&owner};

    bool check(int type) { return checker.Check(type); }
    void answerQuestions(const QList<bool>& answers); // the 1st, 2nd, ... question; later ones: No
    QStringList trace() const { return host.names(); }
    QList<Message> questions() const { return messages(QStringLiteral("UserConfirmed")); }
    QList<Message> notices() const { return messages(QStringLiteral("UserAcknowledges")); }
    QStringList failures() const;                    // every CheckFailed message
    std::shared_ptr<QLWorkUnitClass> record() const; // of CheckDone, else of CheckFailed

private:
    QList<Message> messages(const QString& event) const;
};
