/*
 * Drives one run of a planning stage on its thread. Event_Run calls the derived stage's start
 * event, checks for a job record, runs the steps and the last check, then raises the done event.
 * Every failure goes through Failed, which logs to the record and raises the failure event. A
 * guard releases the record on every exit.
 */
#include "job/PlanningStage.h"

#include "platform/Text.h"

#include <exception>

PlanningStage::PlanningStage(RegisteredThread::Events* owner, QString textClass, QString prefixName,
                             QString prefixDefault, QString noValidWorkUnitDefault)
    : RegisteredThread(owner), m_textClass(std::move(textClass)), m_prefixName(std::move(prefixName)),
      m_prefixDefault(std::move(prefixDefault)), m_noValidWorkUnitDefault(std::move(noValidWorkUnitDefault))
{
}

// Looks up "<textClass>.<name>" and falls back to defaultText.
QString PlanningStage::stageText(const QString& name, const QString& defaultText) const
{
    return text(m_textClass + QLatin1Char('.') + name, defaultText);
}

QString PlanningStage::kUserCancelled() const
{
    return stageText(QStringLiteral("kUserCancelled"), QStringLiteral("User cancelled."));
}

void PlanningStage::Event_Run()
{
    // The record is let go at the end of every run, also when a stop unwinds it.
    struct LetGo {
        // Holds a reference to WUC, so the member itself is reset. Because letGo lives outside the
        // try, this runs only after the catch handler.
        std::shared_ptr<QLWorkUnitClass>& wuc;
        ~LetGo() { wuc.reset(); }
    } letGo{WUC};

    try {
        // A true answer is a cancel, reported as a failure with the cancel text.
        if (cancelled(raiseStartEvent()))
            return;
        if (!WUC) {
            Failed(stageText(QStringLiteral("kNoValidWorkUnit"), m_noValidWorkUnitDefault));
            return;
        }
        if (!runSteps())
            return;
        if (!beforeDone())
            return;
        raiseDoneEvent(WUC);
    } catch (const std::exception& e) {
        // Reported while the record is still held, so its Log_Messages shows the failure.
        Failed(QString::fromUtf8(e.what()));
    }
}

bool PlanningStage::Failed(const QString& message)
{
    if (WUC)
        WUC->Log_Messages.append(stageText(m_prefixName, m_prefixDefault) + message);
    // Copied first, so the lambda passes this pointer rather than reading WUC when it runs.
    const auto wu = WUC;
    raise([&] { raiseFailedEvent(message, wu); });
    return false;
}

bool PlanningStage::cancelled(bool answer)
{
    if (!answer)
        return false;
    Failed(kUserCancelled());
    return true;
}

void PlanningStage::failedByException(const QString& message) { Failed(message); }
