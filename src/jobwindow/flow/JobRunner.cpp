// Running a job: the checker's events, the hand-over from stage to stage, the messages of a running job, cancel
// and failure, and the end of a job on the result page.
//
// The stages' events arrive on the stages' own workers. A handler decides there (throttle, cancel flag), reads
// no widget and queues every widget change to the GUI thread (post), in the order the handler makes them. It
// blocks its worker only for a question to the user, on a PendingReply that the GUI thread answers and that a
// stop of the stage releases. Work queued for an older job, a closed window or a run that is no longer live is
// dropped on arrival.
#include "jobwindow/flow/JobRunner.h"

#include "job/Globals_Text.h"
#include "job/NRVGlobals_Text.h"
#include "job/QLWorkException.h"
#include "job/QueuedCall.h"
#include "jobwindow/flow/EventSeam.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/flow/MessageQueue.h"
#include "jobwindow/layout/MainTexts.h"
#include "platform/Names.h"
#include "stages/hasher/Hasher.h"
#include "stages/preview/PreviewTree.h"

#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QThread>

namespace Main {

// The checker asks for its window by another type than the preview and result stages do.
class JobRunner::CheckerOwner : public Mr_CheckerClass::Events {
public:
    explicit CheckerOwner(Main& w) : m_w(w) {}
    void CheckStarted() override { m_w.Mr_Checker_CheckStarted(); }
    void CheckDone(std::shared_ptr<QLWorkUnitClass> wu) override { m_w.Mr_Checker_CheckDone(std::move(wu)); }
    void CheckFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu) override
    {
        m_w.Mr_Checker_CheckFailed(message, std::move(wu));
    }
    bool UserConfirmed(const QString& message, const QString& explanation) override
    {
        return m_w.Mr_Checker_UserConfirmed(message, explanation);
    }
    void UserAcknowledges(const QString& message, const QString& explanation) override
    {
        m_w.Mr_Checker_UserAcknowledges(message, explanation);
    }
    CheckerForm* WhoIsMyDaddy() override { return &m_w; }

private:
    Main& m_w;
};

class JobRunner::PreviewListEvents : public KTTreeListBox::Events {
public:
    explicit PreviewListEvents(KTTreeListBox* list) : m_list(list) {}
    void EnterValueFromTree(int, int column, QString& value) override
    {
        if (column == 1)
            value = previewSizeText(value);
        else if (column == 0)
            value = Names::shown(value); // the tree's rows are names, the root's and the folders' too
    }
    void ValidTreeWasAdded() override { m_list->setRowExpanded(0, true); }

private:
    KTTreeListBox* m_list;
};

class JobRunner::ResultListEvents : public KTTreeListBox::Events {
public:
    explicit ResultListEvents(KTTreeListBox* list) : m_list(list) {}
    void ValidTreeWasAdded() override { m_list->setRowExpanded(0, true); }

private:
    KTTreeListBox* m_list;
};

JobRunner::JobRunner(Main& window, MessageQueue& messages, ProgressRows& rows)
    : QObject(&window), m(window), m_messages(messages), m_rows(rows),
      m_checkerOwner(std::make_unique<CheckerOwner>(window)),
      m_previewListEvents(std::make_unique<PreviewListEvents>(window.PreListBox)),
      m_resultListEvents(std::make_unique<ResultListEvents>(window.ResListBox))
{
    m_chain = std::make_unique<JobChain>(
        std::array<JobChain::Member, JobChain::kLinks>{
            {{nullptr, Mr_CheckerClass::Text("kMrCheckerSays")},
             {m.Mr_ListBuilder.get(), m.Mr_ListBuilder->Text("kMrListBuilderSays")},
             {m.Mr_Sort.get(), m.Mr_Sort->Text("kMrSortSays")},
             {m.Mr_Preview.get(), m.Mr_Preview->Text("kMrPreviewSays")},
             {m.Mr_Copy.get(), m.Mr_Copy->Text("kMrCopySays")},
             {m.Mr_Logger.get(), m.Mr_Logger->Text("kMrLoggerSays")},
             {m.Mr_Result.get(), m.Mr_Result->Text("kMrResultSays")}}},
        static_cast<JobChain::Observer&>(*this), m.GUI_ChangePanel_Lock);
    m.handOver().setChain(m_chain.get());
    m.Mr_Checker.setOwner(m_checkerOwner.get());
    m.Mr_ListBuilder->setOwner(&m);
    m.Mr_Sort->setOwner(&m);
    m.Mr_Preview->setOwner(&m);
    m.Mr_Copy->setOwner(&m);
    m.Mr_Logger->setOwner(&m);
    m.Mr_Result->setOwner(&m);

    m.PreListBox->setEvents(m_previewListEvents.get());
    m.ResListBox->setEvents(m_resultListEvents.get());
    connect(m.PreOK, &QPushButton::clicked, &m, &Main::PreOK_Action);
    connect(m.PreCancel, &QPushButton::clicked, &m, &Main::PreCancel_Action);
    connect(m.ProgAbortButton, &QPushButton::clicked, &m, &Main::ProgAbortButton_Action);

    // The cancel key: Escape or Ctrl+. on the progress page and the duplicate pane, and on the empty page that
    // shows while the height changes on the way to one of them.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)}) {
        for (int page : {2, 4, 7}) {
            auto* shortcut = new QShortcut(keys, m.GUI_Panel->widget(page));
            shortcut->setObjectName(QStringLiteral("CancelKey"));
            shortcut->setContext(Qt::WindowShortcut); // only while its page shows
            connect(shortcut, &QShortcut::activated, &m, &Main::cancelKeyPressed);
        }
    }
}

JobRunner::~JobRunner() = default;

// ---- Plumbing ----

void JobRunner::post(std::function<void()> work, std::function<void()> dropped)
{
    m.handOver().post(std::move(work), std::move(dropped));
}

std::optional<int> JobRunner::askFromWorker(const MessageLayer::Message& message)
{
    RegisteredThread* stage = RegisteredThread::current();
    if (!stage)
        return std::nullopt;
    auto reply = std::make_shared<PendingReply>();
    post(
        [this, message, reply, stage] {
            m.ShowMessage(
                message,
                [reply](int pressed) {
                    if (pressed < 0)
                        reply->release();
                    else
                        reply->give(pressed);
                },
                stage);
        },
        [reply] { reply->release(); });
    const std::optional<QVariant> answer = stage->waitForReply(reply);
    if (!answer)
        return std::nullopt;
    return answer->toInt();
}

void JobRunner::onGuiThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        post(std::move(work));
}

// ---- Start and the checker ----

void JobRunner::startJob(int kind)
{
    if (m.isBusy())
        return;
    m_cancelFlag.store(false);
    m_cancelKey.store(false);
    bool passed = false;
    try {
        passed = m.Mr_Checker.Check(kind);
    } catch (const QLWorkException& e) {
        m_chain->failed(JobChain::Checker, e.message(), nullptr);
    }
    // A check that ended without a word leaves the window free again.
    if (!passed && m.isBusy() && m_messages.idle()) {
        m.GUI_Panel->setEnabled(true);
        jobEnded();
    }
}

void JobRunner::killJob()
{
    QMutexLocker lock(&m.GUI_ChangePanel_Lock);
    m_chain->stop();
    m.stopDuplicatePane(); // its hashers stop, an open question is let go
    m.DupSHasher->Kill();
    m.DupDHasher->Kill();
}

void JobRunner::checkStarted()
{
    // A new job: whatever the last one still runs stops, and its queued work is dropped.
    m.handOver().newJob();
    killJob();
    m_chain->begin();
    m_previewWaiting = false;
    m_abortAsked.store(false);
    m.setBusy(true);
    m.GUI_Panel->setEnabled(false);
}

bool JobRunner::userConfirmed(const QString& message, const QString& explanation)
{
    // The checker runs inside the start button's handler and needs its answer before it goes on.
    return m_messages.ask(Messages::yesNo(QStringLiteral("CheckerQuestion"), message, explanation)) == 0;
}

void JobRunner::userAcknowledges(const QString& message, const QString& explanation)
{
    m_messages.ask(Messages::notice(QStringLiteral("CheckerNotice"), message, explanation));
}

void JobRunner::checkDone(const std::shared_ptr<QLWorkUnitClass>& unit)
{
    const bool split = unit->Type() == 0;
    const QString name = Names::shown(split ? unit->sSourceFolder.name() : unit->DestinationFolder.name());
    m_rows.prepare(NRVGlobals::FillWith(Text(split ? "k_ProgHeadline_Split" : "k_ProgHeadline_UnSplit"), {name}));
    m_chain->done(JobChain::Checker, unit);
}

// ---- The chain ----

bool JobRunner::stageStart(int row, const char* event)
{
    EventSeam::call(&m, event);
    m_rows.stageStarted(row);
    return cancelTest();
}

void JobRunner::stageDone(JobChain::Link link, const std::shared_ptr<QLWorkUnitClass>& unit, const char* event)
{
    m_rows.setAbortEnabled(false);
    m_chain->done(link, unit);
    EventSeam::call(&m, event);
}

bool JobRunner::resultStart()
{
    EventSeam::call(&m, "ResultStart");
    return cancelTest();
}

void JobRunner::resultDone(const std::shared_ptr<QLWorkUnitClass>& unit)
{
    m_chain->done(JobChain::Result, unit);
    EventSeam::call(&m, "ResultDone");
}

bool JobRunner::captionStart(int row, const QString& caption, bool full, int total)
{
    m_rows.stepStarted(row, caption, full, total);
    return cancelTest();
}

bool JobRunner::progressUpdate(ProgressRows::Step step, qint64 done, qint64 total)
{
    // A throttled update answers no cancel: the next one that goes ahead does.
    return m_rows.stepProgress(step, done, total) && cancelTest();
}

int JobRunner::filesBiggerConfirm(const QString& message, const QString& explanation)
{
    EventSeam::call(&m, "Part1_FilesBigger_UserConfirm");
    const std::optional<int> pressed =
        askFromWorker(Messages::yesNo(QStringLiteral("FilesBiggerQuestion"), message, explanation));
    return pressed && *pressed == 0 ? Mr_SortClass::kAnswerYes : Mr_SortClass::kAnswerNo;
}

bool JobRunner::goOn(JobChain::Link, JobChain::Link, const std::shared_ptr<QLWorkUnitClass>&, bool afterFailure)
{
    // A cancel still pending must not fail the report of a failure.
    if (afterFailure) {
        m_cancelFlag.store(false);
        m_cancelKey.store(false);
    }
    return true;
}

void JobRunner::handedOver(JobChain::Link from, JobChain::Link, bool afterFailure)
{
    // On the thread of the event that led here, under the hand-over lock.
    if (afterFailure) {
        m.GUI_Panel->setEnabled(true);
        m.GUI_ChangePanel(6);
        return;
    }
    if (from == JobChain::Checker) {
        m.GUI_Panel->setEnabled(true);
        m.GUI_ChangePanel(2);
        return;
    }
    const int row = from - JobChain::ListBuilder;
    const bool preview = from == JobChain::Preview;
    m_rows.stageDone(row);
    if (preview)
        post([this] { m.GUI_ChangePanel(2); });
}

void JobRunner::showFailure(JobChain::Link link, const QString& message, const std::shared_ptr<QLWorkUnitClass>&,
                            std::function<void()> shown)
{
    // The page behind the failure tells no time left.
    m_rows.stopTimes();
    // The checker's failure shows at once: the start button's handler sees it waiting.
    if (link == JobChain::Checker) {
        showFailed(message, std::move(shown));
        return;
    }
    post([this, message, shown = std::move(shown)] { showFailed(message, shown); });
}

void JobRunner::jobEnded(JobChain::Ending ending, const std::shared_ptr<QLWorkUnitClass>& unit)
{
    switch (ending) {
    case JobChain::Ending::Done:
    case JobChain::Ending::Reported:
        onGuiThread([this] { showResultPage(); });
        return;
    case JobChain::Ending::Stopped:
        onGuiThread([this] {
            m.GUI_Panel->setEnabled(true); // the window stays on its form
            jobEnded();
        });
        return;
    case JobChain::Ending::Cancelled: {
        const int form = unit && unit->Type() == 1 ? 1 : 0;
        post([this, form] {
            QMutexLocker lock(&m.GUI_ChangePanel_Lock);
            m.GUI_Panel->setEnabled(true);
            m.GUI_ChangePanel(form);
            jobEnded();
        });
        return;
    }
    }
}

void JobRunner::showResultPage()
{
    m.ResHeadline->setText(Text("k_ResHeadline"));
    {
        QMutexLocker lock(&m.GUI_ChangePanel_Lock);
        m.GUI_ChangePanel(6);
    }
    m.GUI_Panel->setEnabled(true);
    jobEnded();
}

void JobRunner::jobEnded()
{
    m.stopDuplicatePane();
    m_cancelKey.store(false);
    m.setBusy(false);
}

// ---- Cancel ----

void JobRunner::abortConfirmed()
{
    m_cancelKey.store(false);
    m_cancelFlag.store(true);
    m_rows.stopTimes(); // the job stops: no time left is true any more
}

void JobRunner::abortButton()
{
    // One confirmation at a time, whether it came from the button or the key.
    if (m_abortAsked.exchange(true))
        return;
    m_cancelKey.store(false);
    QPointer<JobRunner> self(this);
    m.ShowMessage(Messages::reallyAbort(), [self](int pressed) {
        if (!self)
            return;
        self->m_abortAsked.store(false);
        if (pressed == 0) {
            self->m.ProgAbortButton->setEnabled(false);
            self->abortConfirmed();
        }
    });
}

void JobRunner::cancelKeyPressed()
{
    // While the height changes, the key counts for the page on its way.
    const int page = m.isChangingPage() ? m.requestedPage() : m.currentPage();
    if (m.isBusy() && (page == 2 || page == 4))
        m_cancelKey.store(true);
}

void JobRunner::userWantsToCancel()
{
    if (m_abortAsked.exchange(true))
        return; // the button's confirmation shows: its answer decides
    const std::optional<int> pressed = askFromWorker(Messages::reallyAbort());
    m_abortAsked.store(false);
    if (pressed && *pressed == 0) {
        m_rows.setAbortEnabled(false);
        abortConfirmed();
    }
}

bool JobRunner::cancelTest()
{
    if (m_cancelKey.exchange(false))
        userWantsToCancel();
    return m_cancelFlag.exchange(false);
}

// ---- Failure ----

void JobRunner::showFailed(const QString& message, std::function<void()> shown)
{
    QPointer<JobRunner> self(this);
    const quint64 token = m.handOver().jobToken();
    m.ShowMessage(Messages::failed(message), [self, token, shown = std::move(shown)](int) {
        if (self && !self->m.handOver().closed() && token == self->m.handOver().jobToken())
            shown();
    });
}

// ---- Preview and result pages ----

bool JobRunner::previewBuilt(const std::shared_ptr<QLWorkUnitClass>& unit, KTTreeNodeRef root)
{
    const bool split = unit && unit->Type() == 0;
    const QString name =
        !unit ? QString() : Names::shown(split ? unit->sSourceFolder.name() : unit->DestinationFolder.name());
    const QString headline =
        NRVGlobals::FillWith(Text(split ? "k_PreHeadline_Split" : "k_PreHeadline_UnSplit"), {name});
    // The tree goes over whole; the stage is told at once that it may end its run.
    post([this, headline, root = std::move(root)]() mutable {
        m.PreHeadline->setText(headline);
        m.PreListBox->TreeRoot(std::move(root));
        QMutexLocker lock(&m.GUI_ChangePanel_Lock);
        m_previewWaiting = true;
        m.GUI_ChangePanel(3);
        m.PreListBox->setFocus();
    });
    return false;
}

void JobRunner::continuePreview()
{
    if (!m_previewWaiting)
        return;
    m_previewWaiting = false;
    m.Mr_Preview->ButtonContinue();
}

void JobRunner::cancelPreview()
{
    if (!m_previewWaiting)
        return;
    m_previewWaiting = false;
    m.Mr_Preview->ButtonCancel();
}

QString JobRunner::previewSizeText(const QString& value)
{
    return Globals::HumanReadableByteFileSize(PreviewTree::sizeValue(value));
}

bool JobRunner::resultBuilt(KTTreeNodeRef root)
{
    post([this, root = std::move(root)]() mutable {
        m.ResListBox->TreeRoot(std::move(root));
        m.ResListBox->setFocus();
    });
    return false;
}

} // namespace Main
