#include "jobwindow/flow/Main.h"
#include "jobwindow/flow/EventSeam.h"

#include "components/KTTreeListBox.h"
#include "components/NRVGlobals_Windows.h"
#include "components/ProgressBarKT.h"
#include "job/Globals_Startup.h"
#include "job/QueuedCall.h"
#include "job/RunningThreadsRegister.h"
#include "jobwindow/flow/Shell.h"
#include "jobwindow/layout/MainTexts.h"
#include "jobwindow/layout/QuilletMenuBar.h"
#include "jobwindow/layout/QuilletToolBar.h"
#include "platform/AppServices.h"
#include "platform/gui/Desktop.h"
#include "prefs/window/Preferences.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/hasher/Hasher.h"
#include "stages/listbuilder/Mr_ListBuilderClass.h"
#include "stages/logger/Mr_LoggerClass.h"
#include "stages/preview/Mr_PreviewClass.h"
#include "stages/result/Mr_ResultClass.h"
#include "stages/sort/Mr_SortClass.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QThread>
#include <QWindow>

namespace Main {

namespace {
constexpr int kMinimumTop = 105;

QList<QPointer<Main>>& allWindows()
{
    static QList<QPointer<Main>> list;
    return list;
}
} // namespace

Main::Main(int page, QWidget* parent) : MainLayout(parent)
{
    WindowBuild = true;
    if (page < 0 || page > GUI_Panel->count() - 1)
        page = 0;
    allWindows().append(this);
    m_pages = new PagePanel(*this, m_handOver);
    connect(m_pages, &PagePanel::pageShown, this, &Main::pageArrived);

    Mr_ListBuilder = std::make_unique<Mr_ListBuilderClass>();
    Mr_Sort = std::make_unique<Mr_SortClass>();
    Mr_Preview = std::make_unique<Mr_PreviewClass>();
    Mr_Copy = std::make_unique<Mr_CopyClass>();
    Mr_Logger = std::make_unique<Mr_LoggerClass>();
    Mr_Result = std::make_unique<Mr_ResultClass>();
    RTR = std::make_unique<RunningThreadsRegister>();
    m_messages = new MessageQueue(*this, *RTR);
    DupSHasher = std::make_unique<Hasher>();
    DupDHasher = std::make_unique<Hasher>();

    connect(GUI_QLToolBar, &QuilletToolBar::Action, this, &Main::GUI_QLToolBar_Action);

    // The progress page opens its lights (waiting colour) and step boxes (collapsed).
    m_rows = new ProgressRows(*this, m_handOver);
    connect(m_rows, &ProgressRows::rowLightChanged, this, &Main::rowLightChanged);

    // The forms take their remembered options; their help boxes start with the general help.
    m_forms = new FormPages(*this, *m_messages, WindowBuild);
    connect(sDoItButton, &QPushButton::clicked, this, &Main::sDoItButton_Action);
    connect(uNameButton, &QPushButton::clicked, this, &Main::uNameButton_Action);
    connect(uDoItButton, &QPushButton::clicked, this, &Main::uDoItButton_Action);
    m_hoverHelp = new HoverHelp(*this);
    connect(m_pages, &PagePanel::pageHidden, m_hoverHelp, &HoverHelp::pageHidden);
    PreListBox->setColumnCount(2);
    PreListBox->setColumnWidths(QStringLiteral("4*,1*"));
    m_run = new JobRunner(*this, *m_messages, *m_rows);
    for (RegisteredThread* stage : std::initializer_list<RegisteredThread*>{
             Mr_ListBuilder.get(), Mr_Sort.get(), Mr_Preview.get(), Mr_Copy.get(), Mr_Logger.get(), Mr_Result.get()})
        stage->setRunEndedReceiver(this, [this](quint64) {
            if (m_closing)
                releaseWhenIdle();
        });

    Event_Open();
    AddMenuHandlers();

    // The window grows from no height to its first page's.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    resize(width(), m_pages->chromeHeight());
    if (y() < kMinimumTop)
        move(x(), kMinimumTop);
    GUI_ChangePanel(page);
    WindowBuild = false;
}

Main::~Main()
{
    m_closing = true;
    m_handOver.close();
    m_run->stop();
    // The stages and hashers go first, while the window that answers their events is whole (at quit this waits
    // for them: the one join). Every stage is at rest before any goes: a worker in a done handler reads the
    // window's stages, its own and the next.
    for (RegisteredThread* stage : std::initializer_list<RegisteredThread*>{
             Mr_ListBuilder.get(), Mr_Sort.get(), Mr_Preview.get(), Mr_Copy.get(), Mr_Logger.get(), Mr_Result.get()})
        stage->stopAndWait();
    delete m_run; // its chain goes before the stages it points to
    m_run = nullptr;
    Mr_ListBuilder.reset();
    Mr_Sort.reset();
    Mr_Preview.reset();
    Mr_Copy.reset();
    Mr_Logger.reset();
    Mr_Result.reset();
    DupSHasher.reset();
    DupDHasher.reset();
    // Messages still waiting or showing end unanswered while the window is whole.
    m_messages->close();
    allWindows().removeAll(this);
}

void Main::setEventHookForTesting(std::function<void(Main*, const QString&)> hook)
{
    if (!hook)
        return EventSeam::set({});
    EventSeam::set(
        [hook = std::move(hook)](QWidget* window, const QString& event) { hook(static_cast<Main*>(window), event); });
}

QList<Main*> Main::windows()
{
    QList<Main*> open;
    for (const QPointer<Main>& w : std::as_const(allWindows())) {
        if (w && !w->m_closing && w->isVisible())
            open << w.data();
    }
    return open;
}

// ---- Pages ----

void Main::pageArrived(int page)
{
    const bool closeable = page == 0 || page == 1 || page == 6;
    if (page == 0 || page == 1) {
        // Back on a form: the last job's trees go.
        ResListBox->TreeRoot(nullptr);
        PreListBox->TreeRoot(nullptr);
    }
    WindowCanBeClosed = closeable;
    updateFormItems();
    emit pageShown(page);
}

void Main::updateFormItems()
{
    // The forms can be switched, and the window closed, only where a window could close: no job runs there.
    const bool on = WindowCanBeClosed && !m_busy;
    for (QAction* item : GUI_QLToolBar->actions()) {
        const QString name = item->objectName();
        if (name == QLatin1String("OpenSplit") || name == QLatin1String("OpenUnSplit"))
            item->setEnabled(on);
    }
    Qt::WindowFlags flags = windowFlags();
    if (flags.testFlag(Qt::WindowCloseButtonHint) != on) {
        // Only the hint changes: setWindowFlags() would hide the shown window and make it anew. A window manager
        // that ignores the hint still meets the refusal of Event_CancelClose.
        flags.setFlag(Qt::WindowCloseButtonHint, on);
        overrideWindowFlags(flags);
        if (QWindow* handle = windowHandle())
            handle->setFlags(flags);
    }
}

void Main::setBusy(bool busy)
{
    m_busy = busy;
    updateFormItems();
    // The forms' start keys are off during a job; the preview's Continue key belongs to the job.
    for (QShortcut* keys : defaultKeys())
        keys->setEnabled(!busy || keys->parent() == GUI_Panel->widget(3));
}

// ---- Window events ----

void Main::Event_Open()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kBackColor));
    setPalette(palette);
    setWindowTitle(QStringLiteral("Quillet ") + App::ShortVersion());
}

void Main::setActiveLook(bool active)
{
    // Bars and lights of a window in the background are drawn greyed, on every page.
    for (ProgressBarKT* bar : findChildren<ProgressBarKT*>()) {
        bar->Enabled = active;
        bar->update();
    }
    for (DimpleKT* light : findChildren<DimpleKT*>())
        light->setEnabled(active);
}

void Main::Event_Activate()
{
    setActiveLook(true);
}

void Main::Event_Deactivate()
{
    setActiveLook(false);
}

void Main::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            Event_Activate();
        else
            Event_Deactivate();
    }
    MainLayout::changeEvent(event);
}

bool Main::Event_CancelClose(bool appQuitting)
{
    Q_UNUSED(appQuitting); // a quit is refused the same way
    if (WindowCanBeClosed && !m_busy)
        return false;
    // One refusal at a time: asking again while it shows adds nothing.
    const QString refusal = QStringLiteral("WindowCanNotBeClosedNow");
    if (!m_messages->holds(refusal)) {
        MessageLayer::Message message;
        message.objectName = refusal;
        message.icon = QMessageBox::Warning;
        message.text = Text("k_WindowCanNotBeClosedNow");
        ShowMessage(message, {});
    }
    return true;
}

void Main::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (Event_CancelClose(false)) {
        event->ignore();
        return;
    }
    event->accept();
    m_closing = true;
    m_handOver.close();
    hide();
    // Its job stops (nobody waits), and its messages close: their answers only release waiting stages.
    m_run->killJob();
    m_messages->close();
    RTR->ResumeAll();
    for (Hasher* hasher : {DupSHasher.get(), DupDHasher.get()})
        hasher->setRunEndedReceiver(this, [this](quint64) { releaseWhenIdle(); });
    emit closed();
    releaseWhenIdle();
}

bool Main::workersRunning() const
{
    for (const RegisteredThread* stage : std::initializer_list<const RegisteredThread*>{
             Mr_ListBuilder.get(), Mr_Sort.get(), Mr_Preview.get(), Mr_Copy.get(), Mr_Logger.get(), Mr_Result.get()}) {
        if (stage && stage->isRunning())
            return true;
    }
    return (DupSHasher && DupSHasher->isRunning()) || (DupDHasher && DupDHasher->isRunning());
}

void Main::releaseWhenIdle()
{
    // A closed window goes once none of its workers runs; the GUI never waits for them. Each stage's and
    // hasher's run-ended notification asks again.
    if (!workersRunning())
        deleteLater();
}

void Main::AddMenuHandlers()
{
    QAction* close = QuilletMenuBar::instance()->item(QStringLiteral("MenuCloseWindow"));
    if (!close)
        return;
    // The shared command is this window's while it is the front window.
    connect(close, &QAction::triggered, this, [this] {
        if (isActiveWindow())
            _MenuCloseWindow_Action();
    });
}

bool Main::_MenuCloseWindow_Action()
{
    close(); // through the close check
    return false;
}

void Main::GUI_QLToolBar_Action(QAction* item)
{
    const QString name = item ? item->objectName() : QString();
    if (name == QLatin1String("OpenSplit")) {
        GUI_ChangePanel(0);
    } else if (name == QLatin1String("OpenUnSplit")) {
        GUI_ChangePanel(1);
    } else if (name == QLatin1String("OpenLogFiles")) {
        // A desktop that cannot open the folder says nothing itself.
        const Desktop::Failed failed = [self = QPointer<Main>(this)](const MessageLayer::Message& message) {
            if (self)
                self->ShowMessage(message, {});
        };
        if (Shell* s = shell())
            s->ShowLogFiles(failed);
        else
            Desktop::openFolder(Globals::LogFolder(), failed);
    } else if (name == QLatin1String("OpenPreferences")) {
        if (Shell* s = shell())
            s->ShowPreferences();
        else
            Preferences::showWindow();
    }
}

// ---- What the checker reads ----

bool Main::checked(const QString& checkBox) const
{
    const auto* box = findChild<QCheckBox*>(checkBox);
    return box && box->isChecked();
}

QString Main::text(const QString& editField) const
{
    const auto* field = findChild<QLineEdit*>(editField);
    return field ? field->text() : QString();
}

int Main::listIndex(const QString& popupMenu) const
{
    const auto* popup = findChild<QComboBox*>(popupMenu);
    return popup ? popup->currentIndex() : -1;
}

FormDictionary& Main::dictionary(const QString& optionBox)
{
    if (auto* box = findChild<DataBox*>(optionBox))
        return box->Dic;
    static DataBox::Dictionary none; // a box the form does not have holds nothing
    none.clear();
    return none;
}

} // namespace Main
