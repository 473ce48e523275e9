// Running a job: the start buttons and the checker's events, the hand-over from stage to stage, the messages of
// a running job, cancel and failure, and the end of a job on the result page.
//
// The stages' events arrive on the stages' own workers. A handler decides there (throttle, cancel flag), reads
// no widget and queues every widget change to the GUI thread (post), in the order the handler makes them. It
// blocks its worker only for a question to the user, on a PendingReply that the GUI thread answers and that a
// stop of the stage releases. Work queued for an older job, a closed window or a run that is no longer live is
// dropped on arrival.
#include "jobwindow/flow/EventSeam.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/flow/Main_Owners.h"

#include "components/KTTreeListBox.h"
#include "components/ProgressBarKT.h"
#include "job/Globals_Text.h"
#include "job/NRVGlobals_Text.h"
#include "job/QLWorkException.h"
#include "job/QueuedCall.h"
#include "job/RunningThreadsRegister.h"
#include "jobwindow/layout/MainTexts.h"
#include "stages/hasher/Hasher.h"
#include "stages/preview/PreviewTree.h"

#include <QEventLoop>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QThread>

namespace Main {

// ---- Plumbing ----

void Main::setEventHookForTesting(std::function<void(Main*, const QString&)> hook)
{
    if (!hook)
        return EventSeam::set({});
    EventSeam::set(
        [hook = std::move(hook)](QWidget* window, const QString& event) { hook(static_cast<Main*>(window), event); });
}

void Main::post(std::function<void()> work, std::function<void()> dropped)
{
    m_handOver.post(std::move(work), std::move(dropped));
}

std::optional<int> Main::askFromWorker(const MessageLayer::Message& message)
{
    RegisteredThread* stage = RegisteredThread::current();
    if (!stage)
        return std::nullopt;
    auto reply = std::make_shared<PendingReply>();
    post(
        [this, message, reply, stage] {
            ShowMessage(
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

// ---- Start buttons and the checker ----

void Main::sDoItButton_Action()
{
    if (isBusy())
        return;
    m_cancelFlag.store(false);
    m_cancelKey.store(false);
    startCheck(0);
}

void Main::uDoItButton_Action()
{
    if (isBusy())
        return;
    m_cancelFlag.store(false);
    m_cancelKey.store(false);
    startCheck(1);
}

void Main::startCheck(int kind)
{
    bool passed = false;
    try {
        passed = Mr_Checker.Check(kind);
    } catch (const QLWorkException& e) {
        m_chain->failed(JobChain::Checker, e.message(), nullptr);
    }
    // A check that ended without a word leaves the window free again.
    if (!passed && isBusy() && m_messages->idle()) {
        GUI_Panel->setEnabled(true);
        jobEnded();
    }
}

void Main::killJob()
{
    QMutexLocker lock(&GUI_ChangePanel_Lock);
    m_chain->stop();
    stopDuplicatePane(); // its hashers stop, an open question is let go
    DupSHasher->Kill();
    DupDHasher->Kill();
}

void Main::Mr_Checker_CheckStarted()
{
    // A new job: whatever the last one still runs stops, and its queued work is dropped.
    m_handOver.newJob();
    killJob();
    m_chain->begin();
    m_previewWaiting = false;
    m_abortAsked.store(false);
    setBusy(true);
    GUI_Panel->setEnabled(false);
}

bool Main::Mr_Checker_UserConfirmed(const QString& message, const QString& explanation)
{
    // The checker runs inside the start button's handler and needs its answer before it goes on.
    return m_messages->ask(Messages::yesNo(QStringLiteral("CheckerQuestion"), message, explanation)) == 0;
}

void Main::Mr_Checker_UserAcknowledges(const QString& message, const QString& explanation)
{
    m_messages->ask(Messages::notice(QStringLiteral("CheckerNotice"), message, explanation));
}

void Main::Mr_Checker_CheckFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit)
{
    m_chain->failed(JobChain::Checker, message, unit);
}

void Main::Mr_Checker_CheckDone(std::shared_ptr<QLWorkUnitClass> unit)
{
    const bool split = unit->Type() == 0;
    const QString name = split ? unit->sSourceFolder.name() : unit->DestinationFolder.name();
    m_rows->prepare(NRVGlobals::FillWith(Text(split ? "k_ProgHeadline_Split" : "k_ProgHeadline_UnSplit"), {name}));
    m_chain->done(JobChain::Checker, unit);
}

// ---- The chain ----

RunningThreadsRegister* Main::WhereIsMyRegister()
{
    return RTR.get();
}

QObject* Main::WhoIsMyDaddy()
{
    return this;
}

bool Main::stageStart(int row)
{
    m_rows->stageStarted(row);
    return cancelTest();
}

void Main::stageDone(JobChain::Link link, const std::shared_ptr<QLWorkUnitClass>& unit)
{
    m_rows->setAbortEnabled(false);
    m_chain->done(link, unit);
}

bool Main::goOn(JobChain::Link, JobChain::Link, const std::shared_ptr<QLWorkUnitClass>&, bool afterFailure)
{
    // A cancel still pending must not fail the report of a failure.
    if (afterFailure) {
        m_cancelFlag.store(false);
        m_cancelKey.store(false);
    }
    return true;
}

void Main::handedOver(JobChain::Link from, JobChain::Link, bool afterFailure)
{
    // On the thread of the event that led here, under the hand-over lock.
    if (afterFailure) {
        GUI_Panel->setEnabled(true);
        GUI_ChangePanel(6);
        return;
    }
    if (from == JobChain::Checker) {
        GUI_Panel->setEnabled(true);
        GUI_ChangePanel(2);
        return;
    }
    const int row = from - JobChain::ListBuilder;
    const bool preview = from == JobChain::Preview;
    m_rows->stageDone(row);
    if (preview)
        post([this] { GUI_ChangePanel(2); });
}

void Main::showFailure(JobChain::Link link, const QString& message, const std::shared_ptr<QLWorkUnitClass>&,
                       std::function<void()> shown)
{
    // The checker's failure shows at once: the start button's handler sees it waiting.
    if (link == JobChain::Checker) {
        Failed(message, std::move(shown));
        return;
    }
    post([this, message, shown = std::move(shown)] { Failed(message, shown); });
}

void Main::jobEnded(JobChain::Ending ending, const std::shared_ptr<QLWorkUnitClass>& unit)
{
    switch (ending) {
    case JobChain::Ending::Done:
    case JobChain::Ending::Reported:
        onGuiThread([this] { showResultPage(); });
        return;
    case JobChain::Ending::Stopped:
        onGuiThread([this] {
            GUI_Panel->setEnabled(true); // the window stays on its form
            jobEnded();
        });
        return;
    case JobChain::Ending::Cancelled: {
        const int form = unit && unit->Type() == 1 ? 1 : 0;
        post([this, form] {
            QMutexLocker lock(&GUI_ChangePanel_Lock);
            GUI_Panel->setEnabled(true);
            GUI_ChangePanel(form);
            jobEnded();
        });
        return;
    }
    }
}

void Main::onGuiThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        post(std::move(work));
}

bool Main::ListBuildingStart()
{
    EventSeam::call(this, "ListBuildingStart");
    return stageStart(0);
}

void Main::ListBuildingDone(std::shared_ptr<QLWorkUnitClass> unit)
{
    stageDone(JobChain::ListBuilder, unit);
    EventSeam::call(this, "ListBuildingDone");
}

void Main::ListBuildingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit)
{
    m_chain->failed(JobChain::ListBuilder, message, unit);
}

bool Main::SortingStart()
{
    EventSeam::call(this, "SortingStart");
    return stageStart(1);
}

void Main::SortingDone(std::shared_ptr<QLWorkUnitClass> unit)
{
    stageDone(JobChain::Sort, unit);
    EventSeam::call(this, "SortingDone");
}

void Main::SortingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit)
{
    m_chain->failed(JobChain::Sort, message, unit);
}

int Main::Part1_FilesBigger_UserConfirm(const QString& message, const QString& explanation)
{
    EventSeam::call(this, "Part1_FilesBigger_UserConfirm");
    const std::optional<int> pressed =
        askFromWorker(Messages::yesNo(QStringLiteral("FilesBiggerQuestion"), message, explanation));
    return pressed && *pressed == 0 ? Mr_SortClass::kAnswerYes : Mr_SortClass::kAnswerNo;
}

bool Main::PreviewStart()
{
    EventSeam::call(this, "PreviewStart");
    return stageStart(2);
}

void Main::PreviewDone(std::shared_ptr<QLWorkUnitClass> unit)
{
    // From Continue on the GUI thread, or from the preview stage itself when the preview is off.
    stageDone(JobChain::Preview, unit);
    EventSeam::call(this, "PreviewDone");
}

void Main::CancelledByUser(std::shared_ptr<QLWorkUnitClass> unit)
{
    m_chain->cancelled(unit);
}

void Main::PreviewFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit)
{
    m_chain->failed(JobChain::Preview, message, unit);
}

bool Main::CopyStart()
{
    EventSeam::call(this, "CopyStart");
    return stageStart(3);
}

void Main::CopyDone(std::shared_ptr<QLWorkUnitClass> unit)
{
    stageDone(JobChain::Copy, unit);
    EventSeam::call(this, "CopyDone");
}

void Main::CopyFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit)
{
    m_chain->failed(JobChain::Copy, message, unit);
}

int Main::Part2_CheckForAndResolveDuplicates_DuplicateFound(FolderItem source, FolderItem destination, int number,
                                                            int total)
{
    return duplicateFound(std::move(source), std::move(destination), number, total);
}

int Main::Part2_CheckForAndResolveDuplicates_ManualRename(const QString& headline, QString& name, int selStart,
                                                          int selLength)
{
    return manualRename(headline, name, selStart, selLength);
}

bool Main::LoggerStart()
{
    EventSeam::call(this, "LoggerStart");
    return stageStart(4);
}

void Main::LoggerDone(std::shared_ptr<QLWorkUnitClass> unit)
{
    stageDone(JobChain::Logger, unit);
    EventSeam::call(this, "LoggerDone");
}

void Main::LoggerFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit)
{
    m_chain->failed(JobChain::Logger, message, unit);
}

bool Main::ResultStart()
{
    EventSeam::call(this, "ResultStart");
    return cancelTest();
}

void Main::ResultDone(std::shared_ptr<QLWorkUnitClass> unit)
{
    m_chain->done(JobChain::Result, unit);
    EventSeam::call(this, "ResultDone");
}

void Main::ResultFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit)
{
    m_chain->failed(JobChain::Result, message, unit);
}

void Main::showResultPage()
{
    ResHeadline->setText(Text("k_ResHeadline"));
    {
        QMutexLocker lock(&GUI_ChangePanel_Lock);
        GUI_ChangePanel(6);
    }
    GUI_Panel->setEnabled(true);
    jobEnded();
}

void Main::jobEnded()
{
    stopDuplicatePane();
    m_cancelKey.store(false);
    setBusy(false);
}

// ---- Cancel ----

void Main::abortConfirmed()
{
    m_cancelKey.store(false);
    m_cancelFlag.store(true);
}

void Main::ProgAbortButton_Action()
{
    // One confirmation at a time, whether it came from the button or the key.
    if (m_abortAsked.exchange(true))
        return;
    m_cancelKey.store(false);
    QPointer<Main> self(this);
    ShowMessage(Messages::reallyAbort(), [self](int pressed) {
        if (!self)
            return;
        self->m_abortAsked.store(false);
        if (pressed == 0) {
            self->ProgAbortButton->setEnabled(false);
            self->abortConfirmed();
        }
    });
}

void Main::cancelKeyPressed()
{
    // While the height changes, the key counts for the page on its way.
    const int page = isChangingPage() ? requestedPage() : currentPage();
    if (isBusy() && (page == 2 || page == 4))
        m_cancelKey.store(true);
}

void Main::Progress_UserWantsToCancel()
{
    if (m_abortAsked.exchange(true))
        return; // the button's confirmation shows: its answer decides
    const std::optional<int> pressed = askFromWorker(Messages::reallyAbort());
    m_abortAsked.store(false);
    if (pressed && *pressed == 0) {
        m_rows->setAbortEnabled(false);
        abortConfirmed();
    }
}

bool Main::cancelTest()
{
    if (m_cancelKey.exchange(false))
        Progress_UserWantsToCancel();
    return m_cancelFlag.exchange(false);
}

// ---- Failure ----

void Main::Failed(const QString& message, std::function<void()> shown)
{
    QPointer<Main> self(this);
    const quint64 token = m_handOver.jobToken();
    ShowMessage(Messages::failed(message), [self, token, shown = std::move(shown)](int) {
        if (self && !self->m_closing && token == self->m_handOver.jobToken())
            shown();
    });
}

void Main::stageRunEnded()
{
    if (m_closing)
        releaseWhenIdle();
}

// ---- Preview and result pages ----

bool Main::Part1_BuildListBox_Finished(std::shared_ptr<QLWorkUnitClass> unit, KTTreeNodeRef root)
{
    const bool split = unit && unit->Type() == 0;
    const QString name = !unit ? QString() : split ? unit->sSourceFolder.name() : unit->DestinationFolder.name();
    const QString headline =
        NRVGlobals::FillWith(Text(split ? "k_PreHeadline_Split" : "k_PreHeadline_UnSplit"), {name});
    // The tree goes over whole; the stage is told at once that it may end its run.
    post([this, headline, root = std::move(root)]() mutable {
        PreHeadline->setText(headline);
        PreListBox->TreeRoot(std::move(root));
        QMutexLocker lock(&GUI_ChangePanel_Lock);
        m_previewWaiting = true;
        GUI_ChangePanel(3);
        PreListBox->setFocus();
    });
    return false;
}

void Main::PreOK_Action()
{
    if (!m_previewWaiting)
        return;
    m_previewWaiting = false;
    Mr_Preview->ButtonContinue();
}

void Main::PreCancel_Action()
{
    if (!m_previewWaiting)
        return;
    m_previewWaiting = false;
    Mr_Preview->ButtonCancel();
}

QString Main::previewSizeText(const QString& value)
{
    return Globals::HumanReadableByteFileSize(PreviewTree::sizeValue(value));
}

bool Main::Part1_BuildResultListBox_Started(const QString&, int)
{
    return false;
}

bool Main::Part1_BuildResultListBox_Finished(KTTreeNodeRef root)
{
    post([this, root = std::move(root)]() mutable {
        ResListBox->TreeRoot(std::move(root));
        ResListBox->setFocus();
    });
    return false;
}

// ---- Set-up ----

void Main::setUpJobRun()
{
    m_chain = std::make_unique<JobChain>(
        std::array<JobChain::Member, JobChain::kLinks>{
            {{nullptr, Mr_CheckerClass::Text("kMrCheckerSays")},
             {Mr_ListBuilder.get(), Mr_ListBuilder->Text("kMrListBuilderSays")},
             {Mr_Sort.get(), Mr_Sort->Text("kMrSortSays")},
             {Mr_Preview.get(), Mr_Preview->Text("kMrPreviewSays")},
             {Mr_Copy.get(), Mr_Copy->Text("kMrCopySays")},
             {Mr_Logger.get(), Mr_Logger->Text("kMrLoggerSays")},
             {Mr_Result.get(), Mr_Result->Text("kMrResultSays")}}},
        static_cast<JobChain::Observer&>(*this), GUI_ChangePanel_Lock);
    m_handOver.setChain(m_chain.get());
    Mr_Checker.setOwner(m_checkerOwner.get());
    Mr_ListBuilder->setOwner(this);
    Mr_Sort->setOwner(this);
    Mr_Preview->setOwner(this);
    Mr_Copy->setOwner(this);
    Mr_Logger->setOwner(this);
    Mr_Result->setOwner(this);
    for (RegisteredThread* stage : std::initializer_list<RegisteredThread*>{
             Mr_ListBuilder.get(), Mr_Sort.get(), Mr_Preview.get(), Mr_Copy.get(), Mr_Logger.get(), Mr_Result.get()})
        stage->setRunEndedReceiver(this, [this](quint64) { stageRunEnded(); });

    PreListBox->setEvents(m_previewListEvents.get());
    ResListBox->setEvents(m_resultListEvents.get());
    connect(PreOK, &QPushButton::clicked, this, &Main::PreOK_Action);
    connect(PreCancel, &QPushButton::clicked, this, &Main::PreCancel_Action);
    connect(ProgAbortButton, &QPushButton::clicked, this, &Main::ProgAbortButton_Action);

    // The cancel key: Escape or Ctrl+. on the progress page and the duplicate pane, and on the empty page that
    // shows while the height changes on the way to one of them.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)}) {
        for (int page : {2, 4, 7}) {
            auto* shortcut = new QShortcut(keys, GUI_Panel->widget(page));
            shortcut->setObjectName(QStringLiteral("CancelKey"));
            shortcut->setContext(Qt::WindowShortcut); // only while its page shows
            connect(shortcut, &QShortcut::activated, this, &Main::cancelKeyPressed);
        }
    }
}

} // namespace Main
