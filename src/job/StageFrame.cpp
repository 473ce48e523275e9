/*
 * Runs the shared frame of a job stage on its worker thread. A record given by AddWorkUnit is
 * tagged with a run number in runTaken, and Event_Run takes it only for that same run. Event_Run
 * then raises the start event, checks the parent and the record, runs the steps and the last
 * check, and raises the done event. Every failure, cancel or escaped exception goes through
 * Failed, which logs to the record and raises the failed event. When Event_Run returns, the record
 * is released unless the stage keeps it.
 */
#include "job/StageFrame.h"

#include "platform/Text.h"
#include "platform/VolumeNumbering.h"

#include <exception>

StageFrame::StageFrame(RegisteredThread::Events* owner, QString textClass, QString prefixName, QString prefixDefault,
                       QString noValidWorkUnitDefault, QString noParentDefault)
    : RegisteredThread(owner), m_textClass(std::move(textClass)), m_prefixName(std::move(prefixName)),
      m_prefixDefault(std::move(prefixDefault)), m_noValidWorkUnitDefault(std::move(noValidWorkUnitDefault)),
      m_noParentDefault(std::move(noParentDefault))
{
}

QString StageFrame::stageText(const QString& name, const QString& defaultText) const
{
    return text(m_textClass + QLatin1Char('.') + name, defaultText);
}

QString StageFrame::kUserCancelled() const
{
    return stageText(QStringLiteral("kUserCancelled"), QStringLiteral("User cancelled."));
}

void StageFrame::AddWorkUnit(std::shared_ptr<QLWorkUnitClass> wu)
{
    std::lock_guard lock(m_recordMutex);
    m_givenRecord = std::move(wu);
}

void StageFrame::setBeforeTakeSeamForTesting(std::function<void(quint64 run)> seam)
{
    std::lock_guard lock(m_recordMutex);
    m_beforeTakeSeam = std::move(seam);
}

void StageFrame::runTaken(quint64 run)
{
    std::lock_guard lock(m_recordMutex);
    // The optional holds whatever was given, so AddWorkUnit(nullptr) still counts: that run takes
    // a null record and fails with kNoValidWorkUnit.
    if (m_givenRecord) {
        m_takenRecord = TakenRecord{run, std::move(*m_givenRecord)};
        m_givenRecord.reset();
    }
}

void StageFrame::Event_Run()
{
    const quint64 run = currentRun();
    std::function<void(quint64)> seam;
    {
        std::lock_guard lock(m_recordMutex);
        seam = m_beforeTakeSeam;
    }
    if (seam)
        seam(run);
    {
        // Only this run's own record. One for a newer run stays for it; one for an older run that never began
        // is nobody's any more.
        std::lock_guard lock(m_recordMutex);
        if (m_takenRecord && m_takenRecord->run == run)
            WUC = std::move(m_takenRecord->record);
        // Example: with a record taken for run 5, run 4 leaves it, run 5 takes it and clears it,
        // and run 6 clears it unused.
        if (m_takenRecord && m_takenRecord->run <= run)
            m_takenRecord.reset();
    }
    // A destructor, so the record is let go on every return and also when an exception or a stop
    // unwinds the run.
    struct LetGo {
        StageFrame* stage;
        ~LetGo()
        {
            if (!stage->keepsWorkUnitAfterRun())
                stage->WUC.reset();
        }
    } letGo{this};
    // What the job told of its volumes (its listings, what it learned) holds for its stages, whichever thread runs
    // them.
    const VolumeNumbering::InJob inJob(WUC ? WUC->VolumeNumbers : nullptr);

    try {
        // A True answer has already been reported as a failure by cancelled().
        if (cancelled(raiseStartEvent()))
            return;
        if (hasParentCheck() && !askParent()) {
            Failed(stageText(QStringLiteral("kNoParent"), m_noParentDefault));
            return;
        }
        if (!WUC) {
            Failed(stageText(QStringLiteral("kNoValidWorkUnit"), m_noValidWorkUnitDefault));
            return;
        }
        if (!runSteps())
            return;
        if (!beforeDone())
            return;
        finalEventBegins();
        raiseDoneEvent(WUC);
    } catch (const std::exception& e) {
        // Reported while the record is still held, so its Log_Messages shows the failure.
        Failed(QString::fromUtf8(e.what()));
    }
}

bool StageFrame::Failed(const QString& message)
{
    if (WUC)
        WUC->Log_Messages.append(stageText(m_prefixName, m_prefixDefault) + message);
    const auto wu = WUC;
    finalEventBegins();
    raise([&] { raiseFailedEvent(message, wu); });
    return false;
}

bool StageFrame::cancelled(bool answer)
{
    if (!answer)
        return false;
    Failed(kUserCancelled());
    return true;
}

void StageFrame::failedByException(const QString& message)
{
    Failed(message);
}
