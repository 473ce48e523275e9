// The splash, the start window and the way from one to the other: placement, controls, timing on moved
// ticks, clicks, Close Window, the menu commands that put them aside, and the order in which windows come
// and go (the next one always shows before the last one goes).
#include "app/QuilletApplication.h"
#include "app/ShellWindows.h"
#include "app/Splash.h"
#include "app/SplashMenu.h"
#include "app/TickTimer.h"
#include "components/FadingText.h"
#include "components/Globals_Windows.h"
#include "components/Mr_Manual.h"
#include "job/Globals_Startup.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/layout/QuilletMenuBar.h"
#include "platform/AppServices.h"
#include "platform/gui/MessageLayer.h"
#include "platform/gui/TextFit.h"
#include "platform/gui/TextSize.h"
#include "prefs/NRVPrefsManager.h"
#include "prefs/window/Preferences.h"
#include "support/ShellSandbox.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {
int openCount(const char* className)
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String(className))
            ++n;
    }
    return n;
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT
    std::unique_ptr<ShellSandbox> sandbox;

    QuilletApplication* app() { return QuilletApplication::instance(); }

    Splash* fadedInSplash()
    {
        auto* splash = new Splash;
        sandbox->finishFades(splash);
        return splash;
    }

    // Moves the ticks on and lets the close timer look at them.
    void advance(Splash* splash, qint64 ticks)
    {
        sandbox->ticks += ticks;
        splash->CloseTimer->poll();
    }

    void closeEverything()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isWindow() && w->isVisible())
                w->close();
        }
        for (QMessageBox* box : MessageLayer::showing())
            MessageLayer::answer(box, 0);
        deleteClosed();
    }

private slots:
    void initTestCase()
    {
        sandbox = std::make_unique<ShellSandbox>();
        NRVPrefsManager::LoadPrefs(false);
        QVERIFY(Globals::AppSupportFolderCheck());
        app()->startUp();
    }

    void init() { NRVPrefsManager::SetPref(QStringLiteral("ShowSplashMenuOnStartUp"), true); }
    void cleanup() { closeEverything(); }
    void cleanupTestCase() { sandbox.reset(); }

    void placement_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QRect>("screen"); // the free area
        QTest::addColumn<QPoint>("position");
        QTest::newRow("splash on 1440 x 878") << "Splash" << QRect(0, 0, 1440, 878) << QPoint(496, 170);
        QTest::newRow("start window on 1377 x 870") << "SplashMenu" << QRect(0, 0, 1377, 870) << QPoint(500, 150);
        QTest::newRow("splash beside a panel") << "Splash" << QRect(64, 27, 1440, 878) << QPoint(560, 197);
        QTest::newRow("start window on a small screen") << "SplashMenu" << QRect(0, 0, 300, 300) << QPoint(-39, -34);
    }

    void placement()
    {
        QFETCH(QString, window);
        QFETCH(QRect, screen);
        QFETCH(QPoint, position);
        ShellWindows::setScreenSource([screen] { return screen; });
        QWidget* w = window == QLatin1String("Splash") ? static_cast<QWidget*>(new Splash) : new SplashMenu;
        ShellWindows::setScreenSource([] { return QRect(0, 0, 1440, 878); });
        QCOMPARE(w->pos(), position);
        QCOMPARE(w->size(), window == QLatin1String("Splash") ? QSize(448, 351) : QSize(377, 405));
        QVERIFY(w->isVisible()); // its fade shows it
        QCOMPARE(Globals::IsWindowOpen(window), w);
    }

    void controls_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("bold");
        auto row = [](const char* window, const char* control, QRect geometry, QString text, int size, bool bold) {
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(window), QLatin1String(control))))
                << window << control << geometry << text << size << bold;
        };
        row("Splash", "TitleT", {160, 19, 268, 23}, "Quillet", 19, true); // 20 would not fit 23 pixels
        row("Splash", "VersionT", {160, 64, 268, 15}, App::ShortVersion(), 12, false);
        row("Splash", "CopyT", {160, 104, 268, 15}, Splash::Text("kCopyright"), 12, false);
        row("Splash", "TransT", {20, 138, 408, 15}, "  ", 12, false);
        row("Splash", "Bevel", {74, 279, 300, 19}, "Read the entire Disclaimer", 10, false);
        row("Splash", "ContinueText", {20, 316, 408, 15}, "Click to Continue !", 12, false);
        row("SplashMenu", "Question", {20, 14, 337, 15}, "What would you like to do ?", 12, true);
        row("SplashMenu", "SplitHeadline", {138, 57, 219, 15}, "Split", 12, true);
        row("SplashMenu", "SplitMessage", {138, 82, 219, 45},
            "Split the Contents\nof one single folder into\nseveral other folders.", 12, false);
        row("SplashMenu", "UnSplitHeadline", {138, 157, 219, 15}, "UnSplit", 12, true);
        row("SplashMenu", "UnSplitMessage", {138, 182, 219, 45},
            "Merge the contents\nof several folders\ninto one single folder.", 12, false);
        row("SplashMenu", "PreferencesHeadline", {138, 257, 219, 15}, "Preferences", 12, true);
        row("SplashMenu", "PreferencesMessage", {138, 282, 219, 45}, "Check the Settings.", 12, false);
        row("SplashMenu", "DoNotShowThisWindowAgainCheckBox", {46, 367, 311, 18}, "Do not show this Window again", 12,
            false);
    }

    // Every text at its place and size, and whole in its room (measured in DejaVu Sans).
    void controls()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(bool, bold);
        QWidget* w = window == QLatin1String("Splash") ? static_cast<QWidget*>(new Splash) : new SplashMenu;
        auto* c = w->findChild<QWidget*>(control);
        QVERIFY(c);
        QCOMPARE(c->geometry(), geometry);
        QCOMPARE(TextFit::textsOf(c), QStringList{text});
        QCOMPARE(TextSize::of(c), size);
        QCOMPARE(c->font().bold(), bold);
        QCOMPARE(c->palette().color(QPalette::WindowText),
                 control == QLatin1String("ContinueText") ? QColor(QRgb(0xF7F4F4)) : QColor(Qt::black));
        QVERIFY(TextFit::fits(c));
        QCOMPARE(w->palette().color(QPalette::Window), QColor(QRgb(0xF2F7F7)));
    }

    void theSplashShows()
    {
        auto* splash = new Splash;
        QCOMPARE(splash->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
        QVERIFY(!splash->Logo->pixmap().isNull());
        QCOMPARE(splash->Logo->geometry(), QRect(20, 14, 128, 128));
        QCOMPARE(splash->Disclaimer->geometry(), QRect(20, 176, 408, 91));
        QVERIFY(splash->Disclaimer->isReadOnly());
        QCOMPARE(
            splash->Disclaimer->toPlainText(),
            Mr_Manual::GetHelpString(QStringLiteral("ShortDisclaimer")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        QCOMPARE(TextSize::of(splash->Disclaimer), 10);
        QCOMPARE(splash->Disclaimer->palette().color(QPalette::Base), QColor(QRgb(0xFCFFFF)));
        QVERIFY(!splash->ContinueText->isVisible()); // hidden in its out colour until its time
        QCOMPARE(splash->CloseTimer->period(), 4000);
        QVERIFY(splash->CloseTimer->isEnabled());
        QCOMPARE(splash->CloseCounter, 0);
    }

    // The prompt at four seconds, nothing at eight, the close at twelve; then the start window.
    void theSplashTiming()
    {
        WindowOrder order;
        const qint64 opened = sandbox->ticks;
        QPointer<Splash> splash = fadedInSplash(); // its fade-in takes a quarter of a second
        sandbox->ticks = opened + 239;
        splash->CloseTimer->poll();
        QCOMPARE(splash->CloseCounter, 0);
        QVERIFY(!splash->ContinueText->isVisible());

        sandbox->step = 5; // the prompt's fade runs on the ticks
        advance(splash, 1);
        sandbox->step = 0;
        QCOMPARE(splash->CloseCounter, 1);
        QVERIFY(splash->ContinueText->isVisible());
        QCOMPARE(splash->ContinueText->textColor(), QRgb(0xD61100));

        advance(splash, 240);
        QCOMPARE(splash->CloseCounter, 2);
        QVERIFY(splash->isVisible());
        QCOMPARE(openCount("SplashMenu"), 0);

        advance(splash, 240);
        QCOMPARE(splash->CloseCounter, 3);
        QCOMPARE(openCount("SplashMenu"), 1);
        QVERIFY(splash->Fader->Transitioning); // fading out
        QVERIFY(!splash->CloseTimer->isEnabled());
        sandbox->finishFades(splash);
        deleteClosed();
        QVERIFY(!splash);
        QCOMPARE(openCount("SplashMenu"), 1);
        QVERIFY(order.shownBefore(QStringLiteral("SplashMenu"), QStringLiteral("Splash")));
    }

    void aClickClosesAtOnceAndOnlyOnce_data()
    {
        QTest::addColumn<QString>("again"); // what the user does during the fade-out
        QTest::newRow("a second click") << "click";
        QTest::newRow("a double click") << "double click";
        QTest::newRow("Close Window") << "close window";
        QTest::newRow("the timer's close") << "timer";
    }

    void aClickClosesAtOnceAndOnlyOnce()
    {
        QFETCH(QString, again);
        QPointer<Splash> splash = fadedInSplash();
        QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(openCount("SplashMenu"), 1);
        QVERIFY(splash->Fader->Transitioning);
        QVERIFY(!splash->ContinueText->isVisible()); // the prompt never came
        if (again == QLatin1String("click"))
            QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(5, 5));
        else if (again == QLatin1String("double click"))
            QTest::mouseDClick(splash, Qt::LeftButton, {}, QPoint(5, 5));
        else if (again == QLatin1String("close window"))
            QVERIFY(splash->_MenuCloseWindow_Action());
        else {
            sandbox->step = 5; // the first firing fades the prompt in, and the window's fade-out runs on
            for (int i = 0; i < 3 && splash; ++i)
                splash->CloseTimer_Action();
            sandbox->step = 0;
        }
        sandbox->finishFades(splash);
        deleteClosed();
        QVERIFY(!splash);
        QCOMPARE(openCount("SplashMenu"), 1);
    }

    // A click while the splash still fades in is kept: it closes as soon as the fade has ended.
    void aClickDuringTheFadeIn()
    {
        QPointer<Splash> splash = new Splash;
        QVERIFY(splash->Fader->Transitioning);
        QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(openCount("SplashMenu"), 0);
        QVERIFY(splash->isVisible());
        sandbox->finishFades(splash); // the fade-in ends, the close begins
        QCOMPARE(openCount("SplashMenu"), 1);
        QVERIFY(splash->Fader->Transitioning);
        sandbox->finishFades(splash);
        deleteClosed();
        QVERIFY(!splash);
        QCOMPARE(openCount("SplashMenu"), 1);
        // Its timer went with it.
        sandbox->ticks += 1000;
        QCOMPARE(openCount("SplashMenu"), 1);
    }

    // Closed at once (as the menu commands do) during a fade: nothing of it runs on, no start window.
    void closedDuringAFade_data()
    {
        QTest::addColumn<QString>("fade");
        QTest::newRow("the window's fade-in") << "window";
        QTest::newRow("the prompt's fade-in") << "prompt";
    }

    void closedDuringAFade()
    {
        QFETCH(QString, fade);
        QPointer<Splash> splash = new Splash;
        if (fade == QLatin1String("window")) {
            QVERIFY(splash->Fader->Transitioning);
            QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(5, 5)); // a close waiting for the fade
            splash->close();
            sandbox->finishFades(splash);
        } else {
            sandbox->finishFades(splash);
            // Closed from inside the prompt's fade, which lets the event loop run.
            QTimer::singleShot(0, splash, [splash] { splash->close(); });
            sandbox->step = 5;
            advance(splash, 240);
            sandbox->step = 0;
        }
        deleteClosed();
        QVERIFY(!splash);
        QCOMPARE(openCount("SplashMenu"), 0);
    }

    // Without the start window a split job window follows the splash, shown before the splash goes.
    void withoutTheStartWindow()
    {
        NRVPrefsManager::SetPref(QStringLiteral("ShowSplashMenuOnStartUp"), false);
        WindowOrder order;
        const qsizetype before = Main::Main::windows().size();
        QPointer<Splash> splash = fadedInSplash();
        splash->WinClose();
        QCOMPARE(Main::Main::windows().size(), before + 1);
        QCOMPARE(Main::Main::windows().last()->currentPage(), 0);
        QCOMPARE(openCount("SplashMenu"), 0);
        sandbox->finishFades(splash);
        deleteClosed();
        QVERIFY(!splash);
        QVERIFY(order.shownBefore(QStringLiteral("Main"), QStringLiteral("Splash")));
    }

    // The full disclaimer in a box modal to the splash alone, which closes with the splash (at its twelfth
    // second here): the job window that follows takes clicks at once.
    void theDisclaimer()
    {
        NRVPrefsManager::SetPref(QStringLiteral("ShowSplashMenuOnStartUp"), false);
        QPointer<Splash> splash = fadedInSplash();
        QTest::mouseClick(splash->Bevel, Qt::LeftButton);
        QCOMPARE(MessageLayer::showing().size(), 1);
        QPointer<QMessageBox> box = MessageLayer::showing().first();
        QCOMPARE(MessageLayer::messageOf(box).text, Mr_Manual::GetHelpString(QStringLiteral("Disclaimer")));
        QCOMPARE(box->parentWidget(), splash.data());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QVERIFY(splash->isVisible()); // the button is no click on the window
        QCOMPARE(openCount("SplashMenu"), 0);

        const qsizetype before = Main::Main::windows().size();
        sandbox->step = 5; // the prompt's fade at the fourth second runs on the ticks
        for (int i = 0; i < 3 && splash && splash->CloseCounter < 3; ++i)
            advance(splash, 240);
        sandbox->step = 0;
        QCOMPARE(Main::Main::windows().size(), before + 1);
        QVERIFY(!box || !box->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        Main::Main* job = Main::Main::windows().last();
        QVERIFY(QTest::qWaitForWindowExposed(job));
        const bool preview = job->sPreview->isChecked();
        QTest::mouseClick(job->sPreview, Qt::LeftButton);
        QCOMPARE(job->sPreview->isChecked(), !preview);
        sandbox->finishFades(splash);
        deleteClosed();
        QVERIFY(!splash);
        QVERIFY(!box);
        QVERIFY(MessageLayer::showing().isEmpty());
    }

    // Frameless, yet they answer the shared commands.
    void theSharedCommands()
    {
        QStringList expected{"MenuCloseWindow", "MenuNewSplit", "MenuNewUnSplit", "MenuPrefs", "MenuQuit"};
        for (QWidget* w : {static_cast<QWidget*>(new Splash), static_cast<QWidget*>(new SplashMenu)}) {
            QStringList names;
            for (const QAction* action : w->actions())
                names << action->objectName();
            QCOMPARE(names, expected);
            QCOMPARE(w->actions().first()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
        }
        closeEverything();

        // Ctrl+W on the splash in front acts as a click.
        QPointer<Splash> splash = fadedInSplash();
        QApplication::setActiveWindow(splash);
        if (QApplication::activeWindow() != splash)
            QSKIP("the platform does not activate windows");
        QTest::keyClick(splash, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(openCount("SplashMenu"), 1);
        QVERIFY(splash->Fader->Transitioning); // fading out
    }

    void theStartWindowsButtons_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("opens");
        QTest::newRow("split") << 0 << "Main";
        QTest::newRow("unsplit") << 1 << "Main";
        QTest::newRow("preferences") << 2 << "Preferences";
    }

    // Each button opens its window (a job window at the next place of the cascade), then the start window
    // closes.
    void theStartWindowsButtons()
    {
        QFETCH(int, index);
        QFETCH(QString, opens);
        QPointer<SplashMenu> menu = new SplashMenu;
        sandbox->finishFades(menu);
        WindowOrder order;
        const qsizetype before = Main::Main::windows().size();
        const QPoint counters = QuilletApplication::cascadeCounters();
        QCOMPARE(menu->Bevel[size_t(index)]->objectName(), QStringLiteral("Bevel(%1)").arg(index));
        QCOMPARE(menu->Bevel[size_t(index)]->geometry(), QRect(46, 60 + 100 * index, 64, 64));
        QVERIFY(!menu->Bevel[size_t(index)]->icon().isNull());
        QTest::mouseClick(menu->Bevel[size_t(index)], Qt::LeftButton);
        deleteClosed();
        QVERIFY(!menu);
        QVERIFY(order.shownBefore(opens, QStringLiteral("SplashMenu")));
        if (index < 2) {
            QCOMPARE(Main::Main::windows().size(), before + 1);
            QCOMPARE(Main::Main::windows().last()->currentPage(), index);
            QCOMPARE(QuilletApplication::cascadeCounters(), counters + QPoint(20, 20));
        } else {
            QCOMPARE(Main::Main::windows().size(), before);
            QVERIFY(Preferences::instance()->isVisible());
        }
    }

    void theCheckBox()
    {
        QPointer<SplashMenu> menu = new SplashMenu;
        QCheckBox* box = menu->DoNotShowThisWindowAgainCheckBox;
        QVERIFY(!box->isChecked());
        auto shown = [] { return NRVPrefsManager::GetPref(QStringLiteral("ShowSplashMenuOnStartUp")).toBool(); };
        box->click();
        QVERIFY(!shown());
        box->click();
        QVERIFY(shown());
        box->click();
        QVERIFY(!shown());
        menu->close();
        // Unticked in every new start window, whatever was chosen before.
        auto* again = new SplashMenu;
        QVERIFY(!again->DoNotShowThisWindowAgainCheckBox->isChecked());
        QVERIFY(!shown());
    }

    // Close Window shuts the start window at once, without fade, and opens nothing.
    void closeWindowClosesTheStartWindow()
    {
        QPointer<SplashMenu> menu = new SplashMenu;
        sandbox->finishFades(menu);
        const qsizetype before = Main::Main::windows().size();
        QVERIFY(!menu->_MenuCloseWindow_Action());
        QVERIFY(!menu->isVisible());
        deleteClosed();
        QVERIFY(!menu);
        QCOMPARE(Main::Main::windows().size(), before);
    }

    void menuCommandsPutTheShellWindowsAside_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("opens");
        QTest::newRow("New Splitter Window") << "MenuNewSplit"
                                             << "Main";
        QTest::newRow("New UnSplitter Window") << "MenuNewUnSplit"
                                               << "Main";
        QTest::newRow("Preferences") << "MenuPrefs"
                                     << "Preferences";
    }

    // The window asked for shows, then the splash and the start window close at once: no fade, no start
    // window from the splash.
    void menuCommandsPutTheShellWindowsAside()
    {
        QFETCH(QString, item);
        QFETCH(QString, opens);
        QPointer<Splash> splash = new Splash; // still fading in
        QPointer<SplashMenu> menu = new SplashMenu;
        WindowOrder order;
        QuilletMenuBar::instance()->item(item)->trigger();
        QVERIFY(!splash || !splash->isVisible());
        QVERIFY(!menu || !menu->isVisible());
        deleteClosed();
        QVERIFY(!splash);
        QVERIFY(!menu);
        QCOMPARE(openCount("SplashMenu"), 0);
        QVERIFY(order.shownBefore(opens, QStringLiteral("Splash")));
        QVERIFY(order.shownBefore(opens, QStringLiteral("SplashMenu")));
    }
};

int main(int argc, char** argv)
{
    QuilletApplication app(argc, argv);
    TestShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shell.moc"
