#include "job/JobChain.h"

#include "job/QLWorkException.h"
#include "job/StageFrame.h"
#include "platform/Text.h"

JobChain::JobChain(const std::array<Member, kLinks>& members, Observer& observer, std::recursive_mutex& lock)
    : m_members(members), m_observer(observer), m_lock(lock)
{
}

QString JobChain::kStageDidNotStart()
{
    return text(QStringLiteral("JobChain.kStageDidNotStart"),
                QStringLiteral("The next step of the job could not be started."));
}

void JobChain::begin()
{
    QMutexLocker lock(&m_lock);
    stopAll();
    ++m_job;
    m_stopped = false;
    m_failed = false;
    m_resultRestarted = false;
}

void JobChain::stop()
{
    QMutexLocker lock(&m_lock);
    stopAll();
    m_stopped = true;
}

void JobChain::stopAll()
{
    for (int link = ListBuilder; link < kLinks; ++link)
        kill(Link(link));
}

void JobChain::kill(Link link)
{
    StageFrame* stage = m_members[link].stage;
    m_stoppedRun[link].store(stage->generation());
    stage->Kill();
}

JobChain::Link JobChain::linkOf(const RegisteredThread* thread) const
{
    for (int link = ListBuilder; link < kLinks; ++link) {
        if (thread && m_members[link].stage == thread)
            return Link(link);
    }
    return Checker;
}

bool JobChain::stoppedRun(const RegisteredThread* stage, quint64 run) const
{
    const Link link = linkOf(stage);
    return link != Checker && run <= m_stoppedRun[link].load();
}

bool JobChain::eventCounts() const
{
    // On a stage's worker: only while its run is live and nobody stopped it.
    if (m_stopped)
        return false;
    RegisteredThread* stage = RegisteredThread::current();
    return !stage || (stage->isLive(RegisteredThread::currentRun()) && !stage->stopRequested());
}

void JobChain::done(Link link, const std::shared_ptr<QLWorkUnitClass>& unit)
{
    QMutexLocker lock(&m_lock);
    if (!eventCounts())
        return;
    if (link == Result) {
        m_observer.jobEnded(m_failed ? Ending::Reported : Ending::Done, unit);
        return;
    }
    try {
        // An invalid record throws; one that never came ends the job where it is.
        if (!unit || !unit->WIsHaveValidIDs()) {
            m_observer.jobEnded(Ending::Stopped, unit);
            return;
        }
    } catch (const QLWorkException& e) {
        unit->Log_Messages.append(m_members[link].says + e.message());
        lock.unlock();
        failed(link, e.message(), unit);
        return;
    }
    handOn(link, Link(link + 1), unit, false);
}

void JobChain::handOn(Link from, Link to, const std::shared_ptr<QLWorkUnitClass>& unit, bool afterFailure)
{
    if (!m_observer.goOn(from, to, unit, afterFailure))
        return;
    if (start(to, unit, afterFailure))
        m_observer.handedOver(from, to, afterFailure);
}

bool JobChain::start(Link link, const std::shared_ptr<QLWorkUnitClass>& unit, bool afterFailure)
{
    if (!eventCounts())
        return false; // the job was stopped meanwhile: nothing follows it
    StageFrame* stage = m_members[link].stage;
    // A report still running from before is stopped, unless it is the caller: a failed run, in its last event,
    // is followed by the new one.
    if (afterFailure && stage->isRunning() && RegisteredThread::current() != stage)
        kill(link);
    stage->AddWorkUnit(unit);
    if (stage->Run())
        return true;
    if (afterFailure) {
        // The report of a failure is not reported again: the job ends with what it has.
        m_observer.jobEnded(Ending::Reported, unit);
        return false;
    }
    const QString message = kStageDidNotStart();
    unit->Log_Messages.append(m_members[link].says + message);
    failed(link, message, unit);
    return false;
}

void JobChain::failed(Link link, const QString& message, const std::shared_ptr<QLWorkUnitClass>& unit)
{
    quint64 job;
    {
        QMutexLocker lock(&m_lock);
        if (!eventCounts())
            return;
        m_failed = true;
        job = m_job;
    }
    m_observer.showFailure(link, message, unit, [this, job, link, unit] { afterFailure(job, link, unit); });
}

void JobChain::afterFailure(quint64 job, Link link, const std::shared_ptr<QLWorkUnitClass>& unit)
{
    QMutexLocker lock(&m_lock);
    if (job != m_job || m_stopped)
        return; // shown for a job that is gone
    if (link == Checker || !unit) {
        m_observer.jobEnded(Ending::Stopped, unit);
        return;
    }
    if (link == Result) {
        if (m_resultRestarted) {
            // The report failed twice: what it has is what the user sees.
            m_observer.jobEnded(Ending::Reported, unit);
            return;
        }
        m_resultRestarted = true;
    }
    handOn(link, Result, unit, true);
}

void JobChain::cancelled(const std::shared_ptr<QLWorkUnitClass>& unit)
{
    QMutexLocker lock(&m_lock);
    if (eventCounts())
        m_observer.jobEnded(Ending::Cancelled, unit);
}
