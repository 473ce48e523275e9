#pragma once
#include "components/KTTreeListBox.h"
#include "job/JobChain.h"
#include "jobwindow/flow/ProgressRows.h"
#include "platform/gui/MessageLayer.h"
#include "stages/checker/Mr_CheckerClass.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class FolderItem;

namespace Main {

class Main;
class MessageQueue;

// The window's side of the job chain: it starts a job with the checker, shows each hand-over, failure and ending
// of the chain, asks the user a stage's questions, and keeps the cancel state of the job. The window's stage
// handlers hand their events to it. A child of the window. Its stage-event methods run on the stage's worker
// (see JobRunner.cpp), the others on the GUI thread.
class JobRunner : public QObject, private JobChain::Observer {
    Q_OBJECT
public:
    JobRunner(Main& window, MessageQueue& messages, ProgressRows& rows);
    ~JobRunner() override;

    // A start button: kind 0 split, 1 unsplit. Nothing while a job runs.
    void startJob(int kind);
    // Every stage and hasher of the job stops (nobody waits).
    void killJob();
    // The window goes: the chain stops, and nothing of it starts again.
    void stop() { m_chain->stop(); }

    // The checker's events (GUI thread, inside Check).
    void checkStarted();
    bool userConfirmed(const QString& message, const QString& explanation);
    void userAcknowledges(const QString& message, const QString& explanation);
    void checkDone(const std::shared_ptr<QLWorkUnitClass>& unit);

    // A stage's events, on its worker. event: the handler's name, for the test seam.
    bool stageStart(int row, const char* event);
    void stageDone(JobChain::Link link, const std::shared_ptr<QLWorkUnitClass>& unit, const char* event);
    void failed(JobChain::Link link, const QString& message, const std::shared_ptr<QLWorkUnitClass>& unit)
    {
        m_chain->failed(link, message, unit);
    }
    void cancelled(const std::shared_ptr<QLWorkUnitClass>& unit) { m_chain->cancelled(unit); }
    bool resultStart();
    void resultDone(const std::shared_ptr<QLWorkUnitClass>& unit);
    // A step's start and progress on its row; each ends with the cancel test.
    bool captionStart(int row, const QString& caption, bool full, int total);
    bool progressUpdate(ProgressRows::Step step, qint64 done, qint64 total);
    // The cancel test that ends every Boolean handler: a pending cancel key asks first.
    bool cancelTest();
    // The sort's question about files bigger than a destination folder.
    int filesBiggerConfirm(const QString& message, const QString& explanation);

    // The preview and result lists, built on the stages' workers.
    bool previewBuilt(const std::shared_ptr<QLWorkUnitClass>& unit, KTTreeNodeRef root);
    bool resultBuilt(KTTreeNodeRef root);
    // The preview page's buttons; each acts once per preview.
    void continuePreview();
    void cancelPreview();
    // The size column of the preview list: a node's byte count as a size text.
    static QString previewSizeText(const QString& value);

    // The progress page's abort button and the cancel key: both ask before a job stops.
    void abortButton();
    void cancelKeyPressed();
    // The cancel flag: reading it clears it. Any thread.
    bool takeCancel() { return m_cancelFlag.exchange(false); }
    void setCancel(bool cancelled) { m_cancelFlag.store(cancelled); }
    bool cancelKeyPending() const { return m_cancelKey.load(); }

private:
    class CheckerOwner;
    class PreviewListEvents;
    class ResultListEvents;

    void post(std::function<void()> work, std::function<void()> dropped = {});
    // A question to the user from a stage's worker: the worker waits for the pressed button. Nothing when the
    // question was dropped or the stage was stopped (the stage then goes on as if cancelled).
    std::optional<int> askFromWorker(const MessageLayer::Message& message);
    void userWantsToCancel(); // on a worker: asks, and on Yes sets the flag
    void abortConfirmed();
    // The chain, observed: the window shows each hand-over, failure and ending.
    bool goOn(JobChain::Link from, JobChain::Link to, const std::shared_ptr<QLWorkUnitClass>& unit,
              bool afterFailure) override;
    void handedOver(JobChain::Link from, JobChain::Link to, bool afterFailure) override;
    void showFailure(JobChain::Link link, const QString& message, const std::shared_ptr<QLWorkUnitClass>& unit,
                     std::function<void()> shown) override;
    void jobEnded(JobChain::Ending ending, const std::shared_ptr<QLWorkUnitClass>& unit) override;
    // Work done at once on the GUI thread, posted from any other.
    void onGuiThread(std::function<void()> work);
    // Every failure of a job shows here (GUI thread); shown goes on with the job once it is closed.
    void showFailed(const QString& message, std::function<void()> shown);
    void showResultPage();
    void jobEnded(); // the window is free again: closeable, forms usable

    Main& m;
    MessageQueue& m_messages;
    ProgressRows& m_rows;
    std::atomic<bool> m_cancelFlag{false};
    std::atomic<bool> m_cancelKey{false};
    std::atomic<bool> m_abortAsked{false}; // an abort confirmation waits or shows
    // GUI thread only.
    std::unique_ptr<CheckerOwner> m_checkerOwner;
    std::unique_ptr<PreviewListEvents> m_previewListEvents;
    std::unique_ptr<ResultListEvents> m_resultListEvents;
    bool m_previewWaiting = false;     // a preview waits for Continue or Cancel
    std::unique_ptr<JobChain> m_chain; // the job's road from stage to stage
};

} // namespace Main
