#pragma once
#include "components/DataBox.h"
#include "components/DimpleKT.h"
#include "components/ProgressGroupBox.h"
#include "jobwindow/layout/MainLayout.h"
#include "platform/gui/MessageLayer.h"
#include "stages/checker/CheckerForm.h"
#include "stages/checker/Mr_CheckerClass.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRecursiveMutex>

#include <deque>
#include <functional>
#include <memory>

class DuplicatePane;
class Hasher;
class Mr_CopyClass;
class Mr_ListBuilderClass;
class Mr_LoggerClass;
class Mr_PreviewClass;
class Mr_ResultClass;
class Mr_SortClass;
class FolderItem;
class QAction;
class QCheckBox;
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
class Main : public MainLayout, public CheckerForm, private ProgressGroupBox::Events, private DimpleKT::Events {
    Q_OBJECT
public:
    // Builds the window on its first page: 0 the split form, 1 the unsplit form (a page beyond the last is 0).
    explicit Main(int page = 0, QWidget* parent = nullptr);
    ~Main() override;

    // The open job windows (shown, not closed), in the order they were made.
    static QList<Main*> windows();

    // Page changes. Any thread: a request from a worker is queued to the GUI thread. A request made while
    // the height still changes takes over from it; the page requested last is the one shown.
    void GUI_ChangePanel(int page);
    int currentPage() const;        // the page shown now (7 while the height changes)
    int requestedPage() const;      // the page the window shows or is on its way to
    int pageHeight(int page) const; // the content's height on a page: its marker's top plus 8
    bool isChangingPage() const { return m_changing; }

    // Busy: a job runs in the window. The window then refuses to close, and its toolbar's form items and
    // the keys of the default buttons are off, whatever page shows.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    // The window's messages: every message box of the window goes through here. One shows at a time, modal
    // to the window; the others wait in order. done gets the pressed button's index (-1: dropped, the
    // window closed).
    void ShowMessage(const MessageLayer::Message& message, MessageLayer::Done done);
    bool MessageBoxShowing() const { return !m_shownMessage.isNull(); }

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

    bool WindowBuild = true;        // True while the constructor runs: option changes store nothing
    bool WindowCanBeClosed = false; // True on pages 0, 1 and 6
    double GUI_StartTime = 0;
    QRecursiveMutex GUI_ChangePanel_Lock; // taken only through a locker, never across a blocking call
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
    void sSourceFolderButton_Action();
    void sDestFolderButton_Action();
    void sSourceFolderDropBox_DropObject(const QList<QByteArray>& paths);
    void sDestFolderDropBox_DropObject(const QList<QByteArray>& paths);
    void sMaxSize_Action();
    void sMaxItems_Action();
    void sMaxSizeEdit_TextChange();
    void sMaxItemsEdit_TextChange();
    void sDoItButton_Action();

    // The unsplit form (page 1).
    void uSourceFolderButton_Action();
    void uSourceFolderDropBox_DropObject(const QList<QByteArray>& paths);
    void uSourceFolderResetButton_Action();
    void uDestFolderButton_Action();
    void uDestFolderDropBox_DropObject(const QList<QByteArray>& paths);
    void uDuplicateBehaveMenu_Change();
    void uNameButton_Action();
    void GUI_WriteuNameText(int mode, bool tagFolders);
    void uDoItButton_Action();

    // The help text that the pointer shows now on a page's help box ("" when none).
    QString helpKeyUnderPointer() const;

    // Duplicate pane
    // The copy stage's two questions, asked on its worker, which waits for the user's answer (the stage's Kill
    // releases the wait). The answer codes are the copy stage's (Mr_CopyClass::kForAllDuplicates, kAbortJob;
    // kRenamed, kSkipFile); name takes the prompt's text.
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

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Step boxes and lights of the progress page.
    QWidget* WhoIsMyDaddy(ProgressGroupBox* box) override;
    ProgressBarKT* WhoIsMySon(ProgressGroupBox* box) override;
    DimpleKT* WhoIsMyDaughter(ProgressGroupBox* box) override;
    void Open(ProgressGroupBox* box) override;
    void Open(DimpleKT* light) override;

    // The forms' open handlers and their wiring.
    void openSplitForm();
    void openUnsplitForm();
    void openOption(QCheckBox* box, const char* option);
    void openOption(QLineEdit* field, const char* option);
    int storedCode(const char* option) const;
    void storeOption(QCheckBox* box, const char* option);
    void storeLimit(QLineEdit* field, const char* key);
    void wireOption(QCheckBox* box, const char* option);
    void wirePopup(QComboBox* popup, const char* option, std::function<int(int row)> code);
    void chooseFolder(std::function<void(const FolderItem& folder)> take);
    // The folder boxes that hold one folder: a choice replaces the earlier one and shows its name.
    void setFolder(DataBox* box, const char* key, QLabel* text, const FolderItem& folder);
    void chooseFolderFor(DataBox* box, const char* key, QLabel* text);
    void dropFolderOn(DataBox* box, const char* key, QLabel* text, const QList<QByteArray>& paths);
    void showFolderName(QLabel* text, const FolderItem& folder);
    void writeSourceCount();

    // Hover help: the controls that answer the pointer, with the help text they fill.
    void setUpHoverHelp();
    void updateHoverHelp();
    struct HelpControl {
        QLabel* helpText = nullptr; // the page's help text this control fills
        bool clears = false;        // the logo and the separators only empty it
        QLabel* alsoClears = nullptr;
    };
    QHash<QWidget*, HelpControl> m_helpControls;
    QPointer<QWidget> m_hovered;
    bool m_helpPending = false;

    void pageArrived(quint64 request);
    int chromeHeight() const; // the menu and tool bars above the content
    void updateFormItems();
    void showNextMessage();
    void releaseWhenIdle();
    void setActiveLook(bool active);

    int m_requestedPage = 0;
    quint64 m_request = 0;
    bool m_changing = false;
    bool m_busy = false;
    bool m_closing = false;

    struct PendingMessage {
        MessageLayer::Message message;
        MessageLayer::Done done;
    };
    std::deque<PendingMessage> m_messages;
    QPointer<QMessageBox> m_shownMessage;

    // Duplicate pane: made with the controls, before the constructor's own code; a child of the window.
    static DuplicatePane* makeDuplicatePane(Main* window);
    DuplicatePane* m_duplicatePane = makeDuplicatePane(this);
};

} // namespace Main
