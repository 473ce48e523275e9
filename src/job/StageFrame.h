#pragma once
#include "job/QLWorkUnitClass.h"
#include "job/RegisteredThread.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What every stage of a job shares, from the list builder to the result: the hand-over of the job record,
// the run frame (start event, parent and record checks, steps, done event, letting go of the record), the
// failure report and the cancel rule. Runs on the stage's own worker; a derived stage supplies its events
// and its steps.
class StageFrame : public RegisteredThread {
public:
    // Stores the job record for the next run that Run() takes, replacing (and releasing) any earlier one given
    // for it. Does not start the run; safe while a run goes on or unwinds, which never see it.
    void AddWorkUnit(std::shared_ptr<QLWorkUnitClass> wu);

    // Called on the worker as a run begins, with its number, before the run takes its record: a test holds the
    // run there. Set it while no run goes on.
    void setBeforeTakeSeamForTesting(std::function<void(quint64 run)> seam);

protected:
    // textClass names the stage's texts ("Mr_CopyClass"); the prefix, the no-record and the no-parent messages
    // are the stage's own named texts (kMrCopySays, kNoValidWorkUnit, kNoParent) with these defaults.
    StageFrame(RegisteredThread::Events* owner, QString textClass, QString prefixName, QString prefixDefault,
               QString noValidWorkUnitDefault, QString noParentDefault = {});

    // The run: takes the record given for it, start event (True = cancelled), the parent check of the stages that
    // have one, the record check, the steps, the last check, the done event. The record is let go at the end of
    // every run, also when a stop unwinds it, unless the stage keeps it; the done event's handler therefore still
    // runs while the stage holds it. A run that was given no record keeps what the stage holds.
    void Event_Run() override;
    void runTaken(quint64 run) override;

    virtual bool raiseStartEvent() = 0;
    // Preview and result ask for their window here; False: none answered (the run fails with kNoParent).
    virtual bool hasParentCheck() const { return false; }
    virtual bool askParent() { return true; }
    // The steps in order; False once a step has reported its failure.
    virtual bool runSteps() = 0;
    // After the steps succeeded: a last check before the done event (False = reported failure).
    virtual bool beforeDone() { return true; }
    virtual void raiseDoneEvent(const std::shared_ptr<QLWorkUnitClass>& wu) = 0;
    virtual void raiseFailedEvent(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu) = 0;
    // The preview stage holds the record after its run until the user decides.
    virtual bool keepsWorkUnitAfterRun() const { return false; }

    // The failure report: the prefix and message go to the record's Log_Messages, the failure event carries the
    // bare message and the record (none without one). It is the run's final event. Always False, so a step can
    // end with it.
    bool Failed(const QString& message);
    // The cancel rule: a Boolean event answered True fails the stage with "User cancelled.".
    bool cancelled(bool answer);
    QString kUserCancelled() const;
    QString stageText(const QString& name, const QString& defaultText) const;

    // An error that escaped the steps: the stage fails with its text (never as a cancel).
    void failedByException(const QString& message) override;

    // The record of the run; touched only by the stage's worker while a run goes on.
    std::shared_ptr<QLWorkUnitClass> WUC;

private:
    std::mutex m_recordMutex;
    std::optional<std::shared_ptr<QLWorkUnitClass>> m_givenRecord; // by AddWorkUnit, for the next Run()
    // Taken by Run() for the run it started, and taken from here by that run alone: a stopped run that reaches
    // its take after a newer Run() must not carry off the newer run's record.
    struct TakenRecord {
        quint64 run = 0;
        std::shared_ptr<QLWorkUnitClass> record;
    };
    std::optional<TakenRecord> m_takenRecord;
    std::function<void(quint64)> m_beforeTakeSeam;

    QString m_textClass;
    QString m_prefixName;
    QString m_prefixDefault;
    QString m_noValidWorkUnitDefault;
    QString m_noParentDefault;
};
