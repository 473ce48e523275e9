#pragma once
#include "components/DataBox.h"
#include "components/DimpleKT.h"
#include "components/ProgressGroupBox.h"
#include "job/CheckerForm.h"
#include "job/JobChain.h"
#include "jobwindow/flow/FormPages.h"
#include "jobwindow/flow/HandOver.h"
#include "jobwindow/flow/HoverHelp.h"
#include "jobwindow/flow/JobRunner.h"
#include "jobwindow/flow/MessageQueue.h"
#include "jobwindow/flow/PagePanel.h"
#include "jobwindow/flow/ProgressRows.h"
#include "jobwindow/layout/MainLayout.h"
#include "platform/gui/MessageLayer.h"
#include "stages/checker/Mr_CheckerClass.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/listbuilder/Mr_ListBuilderClass.h"
#include "stages/logger/Mr_LoggerClass.h"
#include "stages/preview/Mr_PreviewClass.h"
#include "stages/result/Mr_ResultClass.h"
#include "stages/sort/Mr_SortClass.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QRecursiveMutex>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DuplicatePane;
class Hasher;
class FolderItem;
class QAction;
class QCheckBox;
class QFontMetrics;
class QComboBox;
class QLabel;
class QLineEdit;
class RunningThreadsRegister;

namespace Main {

// The job window: the window in which one split or unsplit job after another is set up, run and reported.
// It shows one page of its panel at a time and changes pages only through GUI_ChangePanel, which shows the
// empty page 7 while the window's height changes to the new page's. It can be closed only on the two forms
// and the result page, and never while it is busy with a job. Its checker reads the forms through
// CheckerForm. GUI thread, except where a method says otherwise.
//
// While a job runs, the window answers its stages' events on the stages' own workers through its job runner
// (JobRunner.cpp): it decides there, reads no widget, queues every widget change to the GUI thread in order and
// blocks a worker only for a question to the user.
class Main : public MainLayout,
             public CheckerForm,
             public Mr_ListBuilderClassEvents,
             public Mr_SortClassEvents,
             public Mr_PreviewClassEvents,
             public Mr_CopyClassEvents,
             public Mr_LoggerClassEvents,
             public Mr_ResultClassEvents {
    Q_OBJECT
public:
    // Builds the window on its first page: 0 the split form, 1 the unsplit form (a page beyond the last is 0).
    explicit Main(int page = 0, QWidget* parent = nullptr);
    ~Main() override;

    // The open job windows (shown, not closed), in the order they were made.
    static QList<Main*> windows();

    // Page changes. Any thread: a request from a worker is queued to the GUI thread. A request made while
    // the height still changes takes over from it; the page requested last is the one shown.
    void GUI_ChangePanel(int page) { m_pages->GUI_ChangePanel(page); }
    int currentPage() const { return m_pages->currentPage(); }     // the page shown now (7 while the height changes)
    int requestedPage() const { return m_pages->requestedPage(); } // the page the window shows or is on its way to
    int pageHeight(int page) const { return m_pages->pageHeight(page); } // its marker's top plus 8
    bool isChangingPage() const { return m_pages->isChangingPage(); }

    // Busy: a job runs in the window. The window then refuses to close, and its toolbar's form items and
    // the keys of the default buttons are off, whatever page shows.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    // The window's messages: every message box of the window goes through here. One shows at a time, modal
    // to the window; the others wait in order. done gets the pressed button's index (-1: dropped, the
    // window closed).
    // While it shows, the window's other registered stages pause: all of them, or all but the stage that asks.
    void ShowMessage(const MessageLayer::Message& message, MessageLayer::Done done, RegisteredThread* asking = nullptr)
    {
        m_messages->show(message, std::move(done), asking);
    }
    bool MessageBoxShowing() const { return m_messages->showing(); }

    // The window's own events.
    void Event_Open();
    void Event_Activate();
    void Event_Deactivate();
    bool Event_CancelClose(bool appQuitting); // True keeps the window open
    void AddMenuHandlers();
    bool _MenuCloseWindow_Action();
    void GUI_QLToolBar_Action(QAction* item);

    // What the checker reads: controls by name, an option box's dictionary.
    bool checked(const QString& checkBox) const override;
    QString text(const QString& editField) const override;
    int listIndex(const QString& popupMenu) const override;
    FormDictionary& dictionary(const QString& optionBox) override;

    bool WindowBuild = true;                   // True while the constructor runs: option changes store nothing
    bool WindowCanBeClosed = false;            // True on pages 0, 1 and 6
    std::recursive_mutex GUI_ChangePanel_Lock; // taken only through a locker, never across a blocking call
    QRecursiveMutex DupValues_Lock;

    // The window's stage objects, register and hashers; they run only when the window starts them.
    Mr_CheckerClass Mr_Checker;
    std::unique_ptr<Mr_ListBuilderClass> Mr_ListBuilder;
    std::unique_ptr<Mr_SortClass> Mr_Sort;
    std::unique_ptr<Mr_PreviewClass> Mr_Preview;
    std::unique_ptr<Mr_CopyClass> Mr_Copy;
    std::unique_ptr<Mr_LoggerClass> Mr_Logger;
    std::unique_ptr<Mr_ResultClass> Mr_Result;
    std::unique_ptr<RunningThreadsRegister> RTR;
    std::unique_ptr<Hasher> DupSHasher;
    std::unique_ptr<Hasher> DupDHasher;
    // True while a stage or hasher of the window still runs.
    bool workersRunning() const;

    // The split form (page 0).
    void sSourceFolderButton_Action() { m_forms->sSourceFolderButton_Action(); }
    void sDestFolderButton_Action() { m_forms->sDestFolderButton_Action(); }
    void sSourceFolderDropBox_DropObject(const QList<QByteArray>& paths)
    {
        m_forms->sSourceFolderDropBox_DropObject(paths);
    }
    void sDestFolderDropBox_DropObject(const QList<QByteArray>& paths)
    {
        m_forms->sDestFolderDropBox_DropObject(paths);
    }
    void sMaxSize_Action() { m_forms->sMaxSize_Action(); }
    void sMaxItems_Action() { m_forms->sMaxItems_Action(); }
    void sMaxSizeEdit_TextChange() { m_forms->sMaxSizeEdit_TextChange(); }
    void sMaxItemsEdit_TextChange() { m_forms->sMaxItemsEdit_TextChange(); }
    void sDoItButton_Action() { m_run->startJob(0); }

    // The unsplit form (page 1).
    void uSourceFolderButton_Action() { m_forms->uSourceFolderButton_Action(); }
    void uSourceFolderDropBox_DropObject(const QList<QByteArray>& paths)
    {
        m_forms->uSourceFolderDropBox_DropObject(paths);
    }
    void uSourceFolderResetButton_Action() { m_forms->uSourceFolderResetButton_Action(); }
    void uDestFolderButton_Action() { m_forms->uDestFolderButton_Action(); }
    void uDestFolderDropBox_DropObject(const QList<QByteArray>& paths)
    {
        m_forms->uDestFolderDropBox_DropObject(paths);
    }
    void uDuplicateBehaveMenu_Change() { m_forms->uDuplicateBehaveMenu_Change(); }
    void uNameButton_Action();
    void GUI_WriteuNameText(int mode, bool tagFolders) { m_forms->GUI_WriteuNameText(mode, tagFolders); }
    void uDoItButton_Action() { m_run->startJob(1); }

    // The help key of the control with help that the pointer is in now ("" when none, or one that empties).
    QString helpKeyUnderPointer() const { return m_hoverHelp->helpKeyUnderPointer(); }

    // ---- Running a job ----
    // The checker's events (GUI thread, inside Check).
    void Mr_Checker_CheckStarted() { m_run->checkStarted(); }
    bool Mr_Checker_UserConfirmed(const QString& message, const QString& explanation)
    {
        return m_run->userConfirmed(message, explanation);
    }
    void Mr_Checker_UserAcknowledges(const QString& message, const QString& explanation)
    {
        m_run->userAcknowledges(message, explanation);
    }
    void Mr_Checker_CheckFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit)
    {
        m_run->failed(JobChain::Checker, message, unit);
    }
    void Mr_Checker_CheckDone(std::shared_ptr<QLWorkUnitClass> unit) { m_run->checkDone(unit); }

    // The progress page's abort button and the cancel key (Escape, Ctrl+.): both ask before a job stops.
    void ProgAbortButton_Action() { m_run->abortButton(); }
    void cancelKeyPressed() { m_run->cancelKeyPressed(); }
    // The cancel flag: reading it clears it. Any thread.
    bool Progress_UserHasCancelled() { return m_run->takeCancel(); }
    void setProgress_UserHasCancelled(bool cancelled) { m_run->setCancel(cancelled); }
    bool cancelKeyPending() const { return m_run->cancelKeyPending(); }

    // The preview page's buttons; each acts once per preview.
    void PreOK_Action() { m_run->continuePreview(); }
    void PreCancel_Action() { m_run->cancelPreview(); }

    // The job's number: it changes when a check starts; work queued for an older job is dropped.
    quint64 jobToken() const { return m_handOver.jobToken(); }
    // The one way from a worker to the window's widgets.
    HandOver& handOver() { return m_handOver; }

    // The caption of a progress row: the step, the time left and the items text spread over the frame's width
    // with blanks (the items at the right end). Blanks are added until the text is as wide as width, at most
    // kMaxCaptionBlanks.
    static constexpr int kMaxCaptionBlanks = ProgressRows::kMaxCaptionBlanks;
    static QString progressCaption(const QFontMetrics& metrics, int width, const QString& clean, const QString& time,
                                   const QString& items)
    {
        return ProgressRows::progressCaption(metrics, width, clean, time, items);
    }
    // The size column of the preview list: a node's byte count as a size text.
    static QString previewSizeText(const QString& value) { return JobRunner::previewSizeText(value); }

    // Test seam: called on the worker as the window handles a stage event, with the event's name: before a
    // Boolean event is answered, after a done event was handled. Null: none. Safe while workers run: it returns
    // once no call of the hook it replaces is in progress, so that hook must not wait for the calling thread.
    static void setEventHookForTesting(std::function<void(Main* window, const QString& event)> hook);

    // Duplicate pane
    // The copy stage's two questions, asked on its worker, which waits for the user's answer (the stage's Kill
    // releases the wait). The answers are DuplicateAnswer and RenameAnswer (job/JobCodes.h);
    // name takes the prompt's text.
    int duplicateFound(FolderItem source, FolderItem destination, int number, int total);
    int manualRename(const QString& headline, QString& name, int selStart, int selLength);
    // The pane's state and buttons (page 4) and the rename prompt. GUI thread.
    DuplicatePane* duplicatePane() const { return m_duplicatePane; }
    // The job is over or the window closes: the hashers stop, an open question or rename prompt is dropped and
    // its wait released.
    void stopDuplicatePane();

signals:
    void pageShown(int page); // a page change has ended on this page
    void closed();            // the window has closed (it is hidden, and deleted once its workers ended)
    void rowLightChanged(int row, QRgb colour); // a progress row's light took a colour (GUI thread)

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Step boxes and lights of the progress page.

    FormPages* m_forms = nullptr; // a child of the window

    HoverHelp* m_hoverHelp = nullptr; // a child of the window

    // ---- The stages' events, on the worker that raised them: forwards to the job runner ----
    RunningThreadsRegister* WhereIsMyRegister() override { return RTR.get(); }
    QObject* WhoIsMyDaddy() override { return this; }

    bool ListBuildingStart() override { return m_run->stageStart(0, "ListBuildingStart"); }
    void ListBuildingDone(std::shared_ptr<QLWorkUnitClass> unit) override
    {
        m_run->stageDone(JobChain::ListBuilder, unit, "ListBuildingDone");
    }
    void ListBuildingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit) override
    {
        m_run->failed(JobChain::ListBuilder, message, unit);
    }
    bool Part1_DestinationCheck_Started(const QString& caption) override;
    bool Part1_DestinationCheck_AbortCheck() override;
    bool Part1_DestinationCheck_ProgressUpdate(int done, int total) override;
    bool Part1_DestinationCheck_Finished() override;
    bool Part2_SourceItemsCount_Started(const QString& caption) override;
    bool Part2_SourceItemsCount_ProgressUpdate(int count) override;
    bool Part2_SourceItemsCount_Finished() override;
    bool Part3_SourceListBuild_Started(const QString& caption, int total) override;
    bool Part3_SourceListBuild_ProgressUpdate(int done, int total) override;
    bool Part3_SourceListBuild_Finished() override;

    bool SortingStart() override { return m_run->stageStart(1, "SortingStart"); }
    void SortingDone(std::shared_ptr<QLWorkUnitClass> unit) override
    {
        m_run->stageDone(JobChain::Sort, unit, "SortingDone");
    }
    void SortingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit) override
    {
        m_run->failed(JobChain::Sort, message, unit);
    }
    bool Part1_FilesBigger_Started(const QString& caption, int total) override;
    int Part1_FilesBigger_UserConfirm(const QString& message, const QString& explanation) override
    {
        return m_run->filesBiggerConfirm(message, explanation);
    }
    bool Part1_FilesBigger_Finished() override;
    bool Part2_Sort_Started(const QString& caption, int total) override;
    bool Part2_Sort_Finished() override;

    bool PreviewStart() override { return m_run->stageStart(2, "PreviewStart"); }
    // From Continue on the GUI thread, or from the preview stage itself when the preview is off.
    void PreviewDone(std::shared_ptr<QLWorkUnitClass> unit) override
    {
        m_run->stageDone(JobChain::Preview, unit, "PreviewDone");
    }
    void PreviewFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit) override
    {
        m_run->failed(JobChain::Preview, message, unit);
    }
    void CancelledByUser(std::shared_ptr<QLWorkUnitClass> unit) override { m_run->cancelled(unit); }
    bool Part1_BuildListBox_Started(const QString& caption, int total) override;
    bool Part1_BuildListBox_ProgressUpdate(int done, int total) override;
    bool Part1_BuildListBox_Finished(std::shared_ptr<QLWorkUnitClass> unit, KTTreeNodeRef root) override
    {
        return m_run->previewBuilt(unit, std::move(root));
    }

    bool CopyStart() override { return m_run->stageStart(3, "CopyStart"); }
    void CopyDone(std::shared_ptr<QLWorkUnitClass> unit) override
    {
        m_run->stageDone(JobChain::Copy, unit, "CopyDone");
    }
    void CopyFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit) override
    {
        m_run->failed(JobChain::Copy, message, unit);
    }
    bool Part1_BuildDestinationFolderItems_Started(const QString& caption, int total) override;
    bool Part1_BuildDestinationFolderItems_ProgressUpdate(int done, int total) override;
    bool Part1_BuildDestinationFolderItems_Finished() override;
    bool Part2_CheckForAndResolveDuplicates_Started(const QString& caption, int total) override;
    bool Part2_CheckForAndResolveDuplicates_ProgressUpdate(int done, int total) override;
    bool Part2_CheckForAndResolveDuplicates_Finished() override;
    int Part2_CheckForAndResolveDuplicates_DuplicateFound(FolderItem source, FolderItem destination, int number,
                                                          int total) override
    {
        return duplicateFound(std::move(source), std::move(destination), number, total);
    }
    int Part2_CheckForAndResolveDuplicates_ManualRename(const QString& headline, QString& name, int selStart,
                                                        int selLength) override
    {
        return manualRename(headline, name, selStart, selLength);
    }
    bool Part3_MoveOrCopyTheFiles_Started(const QString& caption, int total) override;
    bool Part3_MoveOrCopyTheFiles_ProgressUpdate(int done, int total) override;
    bool Part3_MoveOrCopyTheFiles_Finished() override;

    bool LoggerStart() override { return m_run->stageStart(4, "LoggerStart"); }
    void LoggerDone(std::shared_ptr<QLWorkUnitClass> unit) override
    {
        m_run->stageDone(JobChain::Logger, unit, "LoggerDone");
    }
    void LoggerFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit) override
    {
        m_run->failed(JobChain::Logger, message, unit);
    }
    bool Part1_BuildLogFile_Started(const QString& caption, int total) override;
    bool Part1_BuildLogFile_ProgressUpdate(int done, int total) override;
    bool Part1_BuildLogFile_Finished() override;
    bool Part2_SaveAndDistributeLogFile_Started(const QString& caption, int total) override;
    bool Part2_SaveAndDistributeLogFile_ProgressUpdate(int done, int total) override;
    bool Part2_SaveAndDistributeLogFile_Finished() override;

    bool ResultStart() override { return m_run->resultStart(); }
    void ResultDone(std::shared_ptr<QLWorkUnitClass> unit) override { m_run->resultDone(unit); }
    void ResultFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> unit) override
    {
        m_run->failed(JobChain::Result, message, unit);
    }
    bool Part1_BuildResultListBox_Started(const QString&, int) override { return false; }
    bool Part1_BuildResultListBox_Finished(KTTreeNodeRef root) override { return m_run->resultBuilt(std::move(root)); }

    using Step = ProgressRows::Step;

    void pageArrived(int page);
    void updateFormItems();
    void releaseWhenIdle();
    void setActiveLook(bool active);

    PagePanel* m_pages = nullptr; // a child of the window
    bool m_busy = false;
    bool m_closing = false;

    MessageQueue* m_messages = nullptr; // a child of the window

    HandOver m_handOver{*this};     // before the parts that hand over through it
    ProgressRows* m_rows = nullptr; // a child of the window
    JobRunner* m_run = nullptr;     // a child of the window; the window's side of the job chain

    // Duplicate pane: made with the controls, before the constructor's own code; a child of the window.
    static DuplicatePane* makeDuplicatePane(Main* window);
    DuplicatePane* m_duplicatePane = makeDuplicatePane(this);
};

} // namespace Main
