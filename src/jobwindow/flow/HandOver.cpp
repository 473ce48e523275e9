/*
 * Queues work to the window's thread, capturing the sending stage, its run and the job token when
 * posted, so arrival can drop work from an older job, a closed window or a stopped run.
 */
#include "jobwindow/flow/HandOver.h"

#include "job/JobChain.h"
#include "job/QueuedCall.h"
#include "job/RegisteredThread.h"

namespace Main {

void HandOver::post(std::function<void()> work, std::function<void()> dropped)
{
    RegisteredThread* stage = RegisteredThread::current();
    const quint64 run = RegisteredThread::currentRun();
    const quint64 token = m_jobToken.load();
    queueCall(&m_window, [this, stage, run, token, work = std::move(work), dropped = std::move(dropped)] {
        // Work posted from a thread that is no registered stage is never counted as stopped.
        const bool stopped = stage && m_chain && m_chain->stoppedRun(stage, run);
        if (!closed() && token == m_jobToken.load() && !stopped)
            work();
        else if (dropped)
            dropped();
    });
}

} // namespace Main
