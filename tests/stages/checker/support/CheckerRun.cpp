/*
 * Reads the results of a checker run from the scripted host's trace. Answers are queued for
 * numbered UserConfirmed prompts, while failures, questions and notices come from the arguments of
 * recorded events.
 */
#include "CheckerRun.h"

void CheckerRun::answerQuestions(const QList<bool>& answers)
{
    // Prompts are numbered from 1, so answers[0] answers the first question.
    for (int i = 0; i < answers.size(); ++i)
        host.answerAt(QStringLiteral("UserConfirmed"), i + 1, answers.at(i));
}

QStringList CheckerRun::failures() const
{
    QStringList result;
    for (const TraceEvent& event : host.events(QStringLiteral("CheckFailed")))
        result << event.args.value(0);
    return result;
}

std::shared_ptr<QLWorkUnitClass> CheckerRun::record() const
{
    return owner.doneRecord() ? owner.doneRecord() : owner.failedRecord();
}

QList<CheckerRun::Message> CheckerRun::messages(const QString& event) const
{
    QList<Message> result;
    for (const TraceEvent& e : host.events(event))
        result.append({e.args.value(0), e.args.value(1)});
    return result;
}
