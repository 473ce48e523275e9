#pragma once
#include "job/QLWorkUnitClass.h"
#include "job/RegisteredThread.h"

#include <QString>
#include <memory>

// What the planning stages (list builder, sort) share: the hand-over of the job record, the run
// frame (start event, record check, steps, done event, letting go of the record), the failure
// report and the cancel rule. A derived stage supplies its events and its steps.
class PlanningStage : public RegisteredThread {
public:
    // Stores the job record for the next run, replacing any earlier one. Called before Run().
    void AddWorkUnit(std::shared_ptr<QLWorkUnitClass> wu) { WUC = std::move(wu); }

protected:
    // textClass names the stage's texts ("Mr_ListBuilderClass"); the prefix and the no-record
    // message are the stage's own named texts.
    PlanningStage(RegisteredThread::Events* owner, QString textClass, QString prefixName, QString prefixDefault,
                  QString noValidWorkUnitDefault);

    // The run: start event (True = cancelled), record check, steps, done event; the record is let go
    // at the end in every case, also when the run is stopped.
    void Event_Run() override;

    virtual bool raiseStartEvent() = 0;
    // The steps in order; False once a step has reported its failure.
    virtual bool runSteps() = 0;
    // After the steps succeeded: a last check before the done event (False = reported failure).
    virtual bool beforeDone() { return true; }
    virtual void raiseDoneEvent(const std::shared_ptr<QLWorkUnitClass>& wu) = 0;
    virtual void raiseFailedEvent(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu) = 0;

    // The failure report: the prefix and message go to the record's Log_Messages, the failure
    // event carries the bare message and the record (none without one). Always False.
    bool Failed(const QString& message);
    // The cancel rule: a Boolean event answered True fails the stage with "User cancelled.".
    bool cancelled(bool answer);
    QString kUserCancelled() const;
    QString stageText(const QString& name, const QString& defaultText) const;

    // An error that escaped the steps: the stage fails with its text (never as a cancel).
    void failedByException(const QString& message) override;

    std::shared_ptr<QLWorkUnitClass> WUC;

private:
    QString m_textClass;
    QString m_prefixName;
    QString m_prefixDefault;
    QString m_noValidWorkUnitDefault;
};
