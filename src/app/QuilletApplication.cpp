#include "app/QuilletApplication.h"

#include "app/AboutBox.h"
#include "app/ShellWindows.h"
#include "app/Splash.h"
#include "app/SplashMenu.h"
#include "components/Globals_Windows.h"
#include "components/Pictures.h"
#include "job/Globals_Startup.h"
#include "job/NRVGlobals_Text.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/layout/FileTypes.h"
#include "jobwindow/layout/QuilletMenuBar.h"
#include "platform/AppServices.h"
#include "platform/Names.h"
#include "platform/StandardFolders.h"
#include "platform/Text.h"
#include "platform/gui/Desktop.h"
#include "platform/gui/Look.h"
#include "platform/gui/MessageLayer.h"
#include "prefs/NRVPrefsManager.h"
#include "prefs/window/Preferences.h"
#include "prefs/window/PrefsMenuBar.h"
#include "prefs/window/PrefsMessageBox.h"
#include "update/NRVUpdateModule.h"
#include "update/NRVUpdateThread.h"
#include "update/Site.h"

#include <QAction>
#include <QCloseEvent>
#include <QSessionManager>
#include <QTimer>

namespace {
// The application's texts, name and default side by side; "\r" is a carriage return.
constexpr NamedText kTexts[] = {
    {"kMenuTopicWindow", "Window"},
    {"kMenuNewSplit", "New Splitter Window"},
    {"kMenuNewUnSplit", "New UnSplitter Window"},
    {"kMenuCloseWindow", "Close Window"},
    {"kMenuPrefs", "Preferences…"},
    {"kMenuQuit", "Quit"},
    {"kMenuAbout", "About Quillet…"},
    {"kMenuTopicEdit", "Edit"},
    {"kMenuCut", "Cut"},
    {"kMenuCopy", "Copy"},
    {"kMenuPaste", "Paste"},
    {"kMenuSelectAll", "Select All"},
    {"kMenuTopicHelp", "Help"},
    {"kMenuHomepage", "Quillet Homepage"},
    {"kMenuDonate", "Donate"},
    {"kMenuFeedback", "Feedback"},
    {"kMenuCheckForUpdate", "Check For Update"},
    {"kToolbarQuillet", "Quillet"},
    {"kToolbarUnquillet", "Unquillet"},
    {"kToolbarLogfiles", "Log Files"},
    {"kToolbarPreferences", "Preferences"},
    {"kStartupLogFolderError", "Could not create folder \"Quillet\" in \"%1\".\r\r"
                               "Please repair your disk permissions. Quillet must now quit."},
    {"kFileTypeQuilletPreferencesFile", "Quillet Preferences"},
};

// The cascade's counters: each starts at -10 on first use and is never reset.
struct Cascade {
    bool tUsed = false;
    bool lUsed = false;
    int T = 0;
    int L = 0;
};
Cascade& cascade()
{
    static Cascade c;
    return c;
}

// A remainder truncated toward zero (the sign of the dividend); a divisor of zero leaves the offset alone.
int rem(int dividend, int divisor)
{
    return divisor == 0 ? dividend : dividend % divisor;
}

bool isOwnWindow(const QWidget* widget)
{
    return widget->isWindow() && widget->windowType() == Qt::Window && widget->isVisible();
}
} // namespace

QuilletApplication::QuilletApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // No display name: the platform would add it to every window title ("Quillet 0.1.0 — Quillet"). Without
    // one, a window without a title of its own shows the application's name.
    setApplicationName(QStringLiteral("Quillet"));
    setApplicationVersion(App::ShortVersion());
    setDesktopFileName(QStringLiteral("quillet"));
    setQuitOnLastWindowClosed(false);
    setWindowIcon(Pictures::icon(QStringLiteral("quillet")));
    installEventFilter(this);
    connect(this, &QGuiApplication::commitDataRequest, this, [](QSessionManager&) {
        // A session that ends takes the program with it: keep what the user set.
        NRVPrefsManager::SavePrefs();
    });
}

QuilletApplication::~QuilletApplication()
{
    removeEventFilter(this);
    Main::setShell(nullptr);
    PrefsMenuBar::setFactory(nullptr);
}

QuilletApplication* QuilletApplication::instance()
{
    return qobject_cast<QuilletApplication*>(QCoreApplication::instance());
}

QString QuilletApplication::Text(const char* name)
{
    return namedText(kTexts, "App.", name);
}

void QuilletApplication::startUp()
{
    FileTypes::_Initialize();
    Look::apply();
    // The shared menus in every window, the preferences window included.
    QuilletMenuBar* menus = QuilletMenuBar::instance();
    PrefsMenuBar::setFactory([menus](QMainWindow* window) { return menus->menuBarFor(window); });
    Main::setShell(this);

    const std::pair<const char*, bool (QuilletApplication::*)()> handlers[] = {
        {"MenuNewSplit", &QuilletApplication::_MenuNewSplit_Action},
        {"MenuNewUnSplit", &QuilletApplication::_MenuNewUnSplit_Action},
        {"MenuPrefs", &QuilletApplication::_MenuPrefs_Action},
        {"MenuCheckForUpdate", &QuilletApplication::_MenuCheckForUpdate_Action},
        {"MenuDonate", &QuilletApplication::_MenuDonate_Action},
        {"MenuFeedback", &QuilletApplication::_MenuFeedback_Action},
        {"MenuAbout", &QuilletApplication::_MenuAbout_Action},
        {"MenuHomepage", &QuilletApplication::_MenuHomepage_Action},
    };
    for (const auto& [name, handler] : handlers) {
        QAction* item = menus->item(QString::fromLatin1(name));
        connect(item, &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
    }
    connect(menus->item(QStringLiteral("MenuQuit")), &QAction::triggered, this, &QuilletApplication::Quit);
    setUpdateCheck([] { NRVUpdateModule::CallVisible(); });
}

int QuilletApplication::run()
{
    startUp();
    Event_Open();
    int code = 0;
    if (!m_endCode)
        code = exec();
    // The one join of the program: windows still holding workers are destroyed now, which stops and waits
    // for their stages and hashers.
    for (QWidget* widget : topLevelWidgets()) {
        if (qobject_cast<Main::Main*>(widget))
            delete widget;
    }
    return m_endCode.value_or(code);
}

void QuilletApplication::Event_Open()
{
    // The store's messages need a GUI before the store is loaded.
    PrefsMessageBox::install();
    NRVPrefsManager::LoadPrefs(false);
    if (!Globals::AppSupportFolderCheck()) {
        MessageLayer::Message message;
        message.objectName = QStringLiteral("StartupLogFolderError");
        message.icon = QMessageBox::Critical;
        // It names the folder the log folder goes in ($XDG_DATA_HOME); the folder that failed and the system's reason
        // follow, so the user can mend it.
        QString support = StandardFolders::applicationSupport();
        if (support.size() > 1 && support.endsWith(QLatin1Char('/')))
            support.chop(1);
        message.text = NRVGlobals::FillWith(Text("kStartupLogFolderError"), {Names::shown(support)}) +
                       QStringLiteral("\r\r") + Globals::LogFolderProblem();
        m_ending = true;
        MessageLayer::open(nullptr, message, [this](int) { endProgram(kStartFailureExitCode, false); });
        return;
    }
    // The permission question (when this version has not asked it) comes before the first window; the
    // splash follows its answer.
    NRVUpdateModule::AppStarted([this] {
        if (m_ending || QCoreApplication::closingDown())
            return;
        new Splash;
        m_started = true;
    });
}

void QuilletApplication::Event_Close()
{
    NRVPrefsManager::SavePrefs();
}

void QuilletApplication::endProgram(int code, bool savePreferences)
{
    if (m_endCode)
        return;
    m_ending = true;
    m_endCode = code;
    NRVUpdateThread::AbandonAll();
    if (savePreferences)
        Event_Close();
    exit(code);
}

// ---- Menu handlers ----

void QuilletApplication::closeShellWindows()
{
    // The splash and start windows give way to the window asked for (shown already, so that the program is
    // never without a window); each is closed at once, without its fade and without the start window.
    for (const char* kind : {"Splash", "SplashMenu"}) {
        int guard = 0;
        while (QWidget* window = Globals::IsWindowOpen(QString::fromLatin1(kind))) {
            window->close();
            if (window->isVisible())
                window->hide();
            if (++guard > 64)
                break;
        }
    }
}

bool QuilletApplication::_MenuNewSplit_Action()
{
    ShowSplit();
    closeShellWindows();
    return false;
}

bool QuilletApplication::_MenuNewUnSplit_Action()
{
    ShowUnSplit();
    closeShellWindows();
    return false;
}

bool QuilletApplication::_MenuPrefs_Action()
{
    ShowPreferences();
    closeShellWindows();
    return false;
}

bool QuilletApplication::_MenuCheckForUpdate_Action()
{
    if (m_updateCheck)
        m_updateCheck();
    return false;
}

bool QuilletApplication::_MenuDonate_Action()
{
    Desktop::openAddress(Site::page(QStringLiteral("/e/donate.php")), desktopFailed);
    return false;
}

bool QuilletApplication::_MenuFeedback_Action()
{
    Desktop::openAddress(Site::feedbackAddress(), desktopFailed);
    return false;
}

bool QuilletApplication::_MenuAbout_Action()
{
    ShowAbout();
    return false;
}

bool QuilletApplication::_MenuHomepage_Action()
{
    Desktop::openAddress(Site::page(QStringLiteral("/quillet.php")), desktopFailed);
    return false;
}

void QuilletApplication::setUpdateCheck(std::function<void()> check)
{
    m_updateCheck = std::move(check);
    if (QAction* item = QuilletMenuBar::instance()->item(QStringLiteral("MenuCheckForUpdate")))
        item->setEnabled(bool(m_updateCheck));
}

// ---- Windows ----

void QuilletApplication::ShowAbout()
{
    AboutBox::showBox();
}

void QuilletApplication::ShowLogFiles(const Desktop::Failed& failed)
{
    Desktop::openFolder(Globals::LogFolder(), failed);
}

void QuilletApplication::desktopFailed(const MessageLayer::Message& message)
{
    // A job window shows it among its own messages; another window, or none, as a box of its own.
    QWidget* front = activeWindow();
    if (auto* job = qobject_cast<Main::Main*>(front))
        job->ShowMessage(message, {});
    else
        MessageLayer::open(front, message, {});
}

Main::Main* QuilletApplication::openJobWindow(int page)
{
    int top = 0;
    int left = 0;
    GetCoordinatesForNewWindow(top, left);
    auto* window = new Main::Main(page);
    const QRect available = ShellWindows::availableArea();
    window->move(available.left() + left, available.top() + top);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

Main::Main* QuilletApplication::ShowSplit()
{
    return openJobWindow(0);
}

Main::Main* QuilletApplication::ShowUnSplit()
{
    return openJobWindow(1);
}

void QuilletApplication::ShowPreferences()
{
    Preferences::showWindow();
}

void QuilletApplication::ShowSplashMenu()
{
    if (NRVPrefsManager::GetPref(QStringLiteral("ShowSplashMenuOnStartUp")).toBool())
        new SplashMenu; // shows itself
    else
        ShowSplit(); // a program without a window could be neither reached nor quit
}

void QuilletApplication::GetCoordinatesForNewWindow(int& top, int& left)
{
    Cascade& c = cascade();
    if (!c.tUsed) {
        c.T = -10;
        c.tUsed = true;
    }
    if (!c.lUsed) {
        c.L = -10;
        c.lUsed = true;
    }
    const QRect available = ShellWindows::availableArea();
    c.T += 20;
    top = rem(c.T, available.height() - 716) + 100;
    if (top < 100)
        top = 100;
    c.L += 20;
    left = rem(c.L, available.width() - 800);
}

QPoint QuilletApplication::cascadeCounters()
{
    const Cascade& c = cascade();
    return QPoint(c.tUsed ? c.T : -10, c.lUsed ? c.L : -10);
}

// ---- Quitting ----

QList<QWidget*> QuilletApplication::ownWindows()
{
    QList<QWidget*> windows;
    for (QWidget* widget : topLevelWidgets()) {
        if (isOwnWindow(widget))
            windows << widget;
    }
    return windows;
}

void QuilletApplication::Quit()
{
    // Each window in turn; one that refuses (its job runs) has said why, and the program stays.
    for (QWidget* window : ownWindows()) {
        if (!window->close())
            return;
    }
    checkLastWindow();
}

bool QuilletApplication::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->windowType() == Qt::Window && m_started && !m_checkPosted) {
            m_checkPosted = true;
            QTimer::singleShot(0, this, [this] {
                m_checkPosted = false;
                checkLastWindow();
            });
        }
    }
    return QApplication::eventFilter(watched, event);
}

void QuilletApplication::checkLastWindow()
{
    if (!m_started || m_ending || !ownWindows().isEmpty())
        return;
    endProgram(0, true);
}
