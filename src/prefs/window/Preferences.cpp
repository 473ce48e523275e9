/*
 * Builds the preferences window and binds its three check boxes to boolean keys of the store. A
 * single window is kept in a QPointer that instance fills on demand and closeEvent clears, and the
 * window deletes itself when closed. The constructor sets WindowBuild, creates the boxes and loads
 * each from GetPref. It then connects toggled to the Action slots, which write back through
 * SetPref once WindowBuild is cleared. An event filter turns pointer entry on a box into Knock,
 * which fills the help box from Mr_Manual, and AddMenuHandlers hooks the shared close command.
 */
#include "prefs/window/Preferences.h"

#include "components/Mr_Manual.h"
#include "platform/Text.h"
#include "prefs/NRVPrefsManager.h"
#include "prefs/window/PrefsMenuBar.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>

namespace {
const NamedText kTexts[] = {
    {"kRememberLastOptionSettings", "Remember Last Option Settings"},
    {"kCheckForUpdateOnStartup", "Check for Update on Startup"},
    {"kShowSplashMenuOnStartup", "Show Splash Menu On Startup"},
    {"kHelpBoxCaption", "Help"},
    {"kWindowCaption", "Preferences"},
};

QString Text(const char* name)
{
    return namedText(kTexts, "Preferences.", name);
}

// The keys keep the store's spelling: "StartUp" with a capital U, unlike the control's name.
const QString kRememberKey = QStringLiteral("RememberLastOptionSettings");
const QString kUpdateKey = QStringLiteral("CheckForUpdateOnStartup");
const QString kSplashKey = QStringLiteral("ShowSplashMenuOnStartUp");

const QColor kBackground(0xF2, 0xF7, 0xF7);
constexpr int kWidth = 463;
constexpr int kHeight = 252;

QPointer<Preferences>& current()
{
    // The QPointer turns null by itself once the window is deleted, so instance never hands out a
    // destroyed window.
    static QPointer<Preferences> window;
    return window;
}

void setFontSize(QWidget* widget, int size)
{
    // widget->font() returns a copy, so the size is changed on that copy and then set back.
    QFont font = widget->font();
    font.setPointSize(size);
    widget->setFont(font);
}
} // namespace

Preferences* Preferences::instance()
{
    if (!current())
        current() = new Preferences;
    return current();
}

void Preferences::showWindow()
{
    Preferences* window = instance();
    // Clears only the minimized bit, so other state flags stay as they are.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

Preferences::Preferences(QWidget* parent) : QMainWindow(parent)
{
    // Set first so that a toggled signal during construction writes nothing to the store; cleared
    // at the end of the constructor.
    WindowBuild = true;
    setObjectName(QStringLiteral("Preferences"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(Text("kWindowCaption"));
    PrefsMenuBar::install(this);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("PreferencesContent"));
    content->setFixedSize(kWidth, kHeight);
    setCentralWidget(content);
    layout()->setSizeConstraint(QLayout::SetFixedSize); // not resizable

    // Creation order as designed: the third box comes after the help box but stands above it.
    pRememberLastOptionSettings = makeCheckBox(QStringLiteral("pRememberLastOptionSettings"),
                                               Text("kRememberLastOptionSettings"), QRect(20, 14, 423, 20), 0);
    // Loaded before its toggled signal is connected, so this first setChecked reaches no Action
    // slot.
    pRememberLastOptionSettings_Open();
    pCheckForUpdateOnStartup = makeCheckBox(QStringLiteral("pCheckForUpdateOnStartup"),
                                            Text("kCheckForUpdateOnStartup"), QRect(20, 46, 423, 20), 1);
    pCheckForUpdateOnStartup_Open();

    HelpBox = new QGroupBox(Text("kHelpBoxCaption"), content);
    HelpBox->setObjectName(QStringLiteral("HelpBox"));
    HelpBox->setGeometry(20, 126, 423, 113);
    setFontSize(HelpBox, 12);

    HelpText = new QLabel(HelpBox);
    HelpText->setObjectName(QStringLiteral("HelpText"));
    // Window coordinates minus the box origin (20, 126) place the label inside the box at (10,
    // 25).
    HelpText->setGeometry(30 - 20, 151 - 126, 403, 81); // window coordinates made the box's
    HelpText->setTextFormat(Qt::PlainText);
    HelpText->setWordWrap(true);
    HelpText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = HelpText->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    HelpText->setPalette(palette);
    setFontSize(HelpText, 10);

    pShowSplashMenuOnStartup = makeCheckBox(QStringLiteral("pShowSplashMenuOnStartup"),
                                            Text("kShowSplashMenuOnStartup"), QRect(20, 78, 423, 20), 3);
    pShowSplashMenuOnStartup_Open();

    // Connected only after all three boxes hold their stored state.
    connect(pRememberLastOptionSettings, &QCheckBox::toggled, this, &Preferences::pRememberLastOptionSettings_Action);
    connect(pCheckForUpdateOnStartup, &QCheckBox::toggled, this, &Preferences::pCheckForUpdateOnStartup_Action);
    connect(pShowSplashMenuOnStartup, &QCheckBox::toggled, this, &Preferences::pShowSplashMenuOnStartup_Action);

    AddMenuHandlers();
    // Colours and places the window once its content exists, since the centring needs the final
    // size.
    Event_Open();
    WindowBuild = false;
}

Preferences::~Preferences() = default;

void Preferences::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // Deleted only later: from now on the accessor makes a new window instead of handing out this one.
    if (event->isAccepted() && current() == this)
        current() = nullptr;
}

QCheckBox* Preferences::makeCheckBox(const QString& name, const QString& caption, const QRect& geometry, int)
{
    auto* box = new QCheckBox(caption, centralWidget());
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setChecked(false);
    box->setFocusPolicy(Qt::StrongFocus);
    setFontSize(box, 12);
    // The window filters each box's events to catch pointer entry for the help text.
    box->installEventFilter(this);
    return box;
}

bool Preferences::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        if (watched == pRememberLastOptionSettings)
            pRememberLastOptionSettings_MouseEnter();
        else if (watched == pCheckForUpdateOnStartup)
            pCheckForUpdateOnStartup_MouseEnter();
        else if (watched == pShowSplashMenuOnStartup)
            pShowSplashMenuOnStartup_MouseEnter();
    }
    // Passes every event on, so the boxes still handle it themselves.
    return QMainWindow::eventFilter(watched, event);
}

void Preferences::openBox(QCheckBox* box, const QString& key)
{
    // The stored value is shown through QVariant::toBool.
    box->setChecked(NRVPrefsManager::GetPref(key).toBool());
}

void Preferences::storeBox(QCheckBox* box, const QString& key)
{
    if (!WindowBuild)
        NRVPrefsManager::SetPref(key, box->isChecked());
}

void Preferences::pRememberLastOptionSettings_Action()
{
    storeBox(pRememberLastOptionSettings, kRememberKey);
}

void Preferences::pRememberLastOptionSettings_Open()
{
    openBox(pRememberLastOptionSettings, kRememberKey);
}

void Preferences::pRememberLastOptionSettings_MouseEnter()
{
    Knock(pRememberLastOptionSettings->objectName());
}

void Preferences::pCheckForUpdateOnStartup_Action()
{
    storeBox(pCheckForUpdateOnStartup, kUpdateKey);
}

void Preferences::pCheckForUpdateOnStartup_Open()
{
    openBox(pCheckForUpdateOnStartup, kUpdateKey);
}

void Preferences::pCheckForUpdateOnStartup_MouseEnter()
{
    Knock(pCheckForUpdateOnStartup->objectName());
}

void Preferences::pShowSplashMenuOnStartup_Action()
{
    storeBox(pShowSplashMenuOnStartup, kSplashKey);
}

void Preferences::pShowSplashMenuOnStartup_Open()
{
    openBox(pShowSplashMenuOnStartup, kSplashKey);
}

void Preferences::pShowSplashMenuOnStartup_MouseEnter()
{
    Knock(pShowSplashMenuOnStartup->objectName());
}

void Preferences::Knock(const QString& name)
{
    // A carriage return in a help text is a line break on screen.
    QString help = Mr_Manual::GetHelpString(name);
    help.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    HelpText->setText(help);
}

void Preferences::AddMenuHandlers()
{
    if (!menuBar())
        return;
    // Walk the menus, not the children: a shared menu bar's actions need not belong to this window.
    QList<QAction*> pending = menuBar()->actions();
    while (!pending.isEmpty()) {
        // Breadth-first: each submenu's actions are appended and visited after the current level,
        // so a command at any depth is found.
        QAction* action = pending.takeFirst();
        if (action->menu())
            pending += action->menu()->actions();
        if (action->objectName() != PrefsMenuBar::kMenuCloseWindow)
            continue;
        // The lambda's context is this window, so Qt drops the connection when the window is
        // destroyed. A later window connects again in its own constructor.
        connect(action, &QAction::triggered, this, [this, action] {
            // A shared command is this window's only while it is the front window.
            bool own = false;
            // Walks the action's parent chain; reaching this window means the command was made for
            // it.
            for (const QObject* o = action->parent(); o && !own; o = o->parent())
                own = o == this;
            if (own || isActiveWindow())
                _MenuCloseWindow_Action();
        });
    }
}

bool Preferences::_MenuCloseWindow_Action()
{
    close();
    return false;
}

void Preferences::Event_Open()
{
    // The window background, painted through the central widget's autoFillBackground.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    centralWidget()->setAutoFillBackground(true);

    // Centred across, with twice as much free space below the window as above it.
    adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the window keeps its default place.
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize size = frameGeometry().size();
    // Free height is split one third above and two thirds below. With 900 available and a window
    // 300 tall, 600 is free, so top is 200 and 400 stays below. Across, 1440 available and 480
    // wide give a left of 480.
    const int top = int((available.height() - size.height()) / 3.0);
    const int left = int((available.width() - size.width()) / 2.0);
    // A screen smaller than the window still leaves the title bar within reach.
    move(available.left() + qMax(0, left), available.top() + qMax(0, top));
}
