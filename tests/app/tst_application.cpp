// The application object: start-up, the shared menus in every window, the cascade, quitting.
#include "app/QuilletApplication.h"
#include "app/ShellWindows.h"
#include "app/Splash.h"
#include "app/SplashMenu.h"
#include "components/Globals_Windows.h"
#include "components/NRVGlobals_Windows.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/layout/FileTypes.h"
#include "jobwindow/layout/LayoutControls.h"
#include "jobwindow/layout/QuilletMenuBar.h"
#include "jobwindow/layout/QuilletToolBar.h"
#include "platform/AppServices.h"
#include "platform/gui/Desktop.h"
#include "platform/gui/MessageLayer.h"
#include "prefs/NRVPrefsManager.h"
#include "prefs/window/Preferences.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <qpa/qplatformwindow.h>

namespace {
const QRect kScreen(0, 0, 1440, 878);

// Every menu of a window's bar: "Title: item (shortcut), item, ..." with separators as "-" (followed by the
// separator's text, which the window's style would draw in the line).
QStringList menusOf(QMainWindow* window)
{
    QStringList menus;
    // Walks the bar's top actions in order and each one's menu in order, so the comparison also
    // checks the order of menus and items; an item reads objectName=text, with its shortcut in
    // PortableText form after a space when it has one, for example "MenuQuit=Quit Ctrl+Q".
    for (QAction* top : window->menuBar()->actions()) {
        QStringList items;
        for (QAction* item : top->menu()->actions()) {
            // A separator keeps its text after the dash, so "-" alone is a separator without text.
            if (item->isSeparator())
                items << QStringLiteral("-") + item->text();
            else if (item->shortcut().isEmpty())
                items << item->objectName() + QLatin1Char('=') + item->text();
            else
                items << item->objectName() + QLatin1Char('=') + item->text() + QLatin1Char(' ') +
                             item->shortcut().toString(QKeySequence::PortableText);
        }
        menus << top->menu()->objectName() + QLatin1Char('=') + top->text() + QStringLiteral(": ") +
                     items.join(QStringLiteral(", "));
    }
    return menus;
}

// Runs five rounds of pending events, so that work one round posts for the next, such as closes
// and deferred deletes, is also done before the test looks.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The title that the desktop's title bar shows for a window: the X11 platform adds the application's display
// name after an em dash to every window title, unless the title already ends with it.
struct TitleBar : QPlatformWindow {
    // The struct derives from QPlatformWindow only to reach its protected static formatWindowTitle
    // and is never instantiated; formatting with the same em dash separator gives the text the
    // title bar would show.
    static QString shown(const QWidget* window)
    {
        return formatWindowTitle(window->windowTitle(), QString::fromUtf8(" \u2014 "));
    }
};
} // namespace

class TestApplication : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QStringList desktop;
    // Read by the desktop hook at each request: false makes every request fail, as on a desktop
    // with no program for it.
    bool desktopOpens = true;

    QuilletApplication* app() { return QuilletApplication::instance(); }

private slots:
    void initTestCase()
    {
        // The data and config homes point into the temporary folder, so the log folder
        // (data/Quillet/Logs) and the preferences file (config/Quillet Preferences) are made
        // there, where later tests check them.
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        // Nothing is expected to answer on port 9 of the local host, so Check For Update fails
        // with its message; the Help menu's web addresses are built on this base.
        qputenv("QUILLET_SITE_URL", "http://127.0.0.1:9/site");
        // This version has asked its update question already: the start-up goes straight to the splash.
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("config")));
        QFile prefs(home.path() + QStringLiteral("/config/Quillet Preferences"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        // The file uses carriage returns as line ends; its single Set stores the current short
        // version under the update-question key, so no question shows at start-up.
        prefs.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<Quillet_Preferences version=\"2\">\r"
                    "<Set Name=\"VersionIAskedToEnableAutomaticUpdateCheck\" Type=\"String\" Value=\"" +
                    App::ShortVersion().toUtf8() + "\"/>\r</Quillet_Preferences>\r");
        prefs.close();
        // Zero durations make fades and smooth resizes end at once, so settle() is enough to see
        // their outcome.
        ShellWindows::setFadeDuration(0);
        NRVGlobals::setSmoothResizeDuration(0);
        // Placement is worked out on this rectangle, not on the real screen.
        ShellWindows::setScreenSource([] { return kScreen; });
        // The hook records each request and answers with desktopOpens, so no browser or mail
        // program starts during the tests.
        Desktop::setHook([this](const QString& kind, const QUrl& url) {
            desktop << kind + QLatin1Char(' ') + url.toString();
            return desktopOpens;
        });
    }

    // The counters are never reset, so this runs first: the worked values of a 1440 x 878 screen.
    void theCascadeOnAWideScreen()
    {
        // The counters start at -10 and each call adds 20 to both before placing, so the first
        // window comes at 10. Left is the counter rem 640 (1440 minus the window's 800), top the
        // counter rem 162 (878 minus 716) plus 100: at counter 170, 170 rem 162 = 8, so top is
        // 108.
        QCOMPARE(QuilletApplication::cascadeCounters(), QPoint(-10, -10));
        const QList<QPoint> expected = {{10, 110},  {30, 130},  {50, 150},  {70, 170},  {90, 190},
                                        {110, 210}, {130, 230}, {150, 250}, {170, 108}, {190, 128}};
        for (const QPoint& position : expected) {
            int top = 0;
            int left = 0;
            app()->GetCoordinatesForNewWindow(top, left);
            QCOMPARE(QPoint(left, top), position);
        }
    }

    // A screen narrower than the window: the divisor -200 acts as 200, so the left edge starts over.
    void theCascadeOnANarrowScreen()
    {
        ShellWindows::setScreenSource([] { return QRect(0, 0, 600, 878); });
        // Ten calls in the previous test moved the counters from -10 to 190.
        QCOMPARE(QuilletApplication::cascadeCounters(), QPoint(190, 190));
        // The divisor is 600 - 800 = -200; the C++ remainder takes the sign of the dividend, so
        // 210 rem -200 is 10 and the left edge starts again, while top is 210 rem 162 = 48, plus
        // 100, giving 148.
        const QList<QPoint> expected = {{10, 148}, {30, 168}};
        for (const QPoint& position : expected) {
            int top = 0;
            int left = 0;
            app()->GetCoordinatesForNewWindow(top, left);
            QCOMPARE(QPoint(left, top), position);
        }
        // A screen exactly as high and wide as the window: the offsets alone, no division by zero.
        ShellWindows::setScreenSource([] { return QRect(0, 0, 800, 716); });
        int top = 0;
        int left = 0;
        app()->GetCoordinatesForNewWindow(top, left);
        // Counter 250 with both divisors 0: left stays 250 and top is 250 + 100.
        QCOMPARE(QPoint(left, top), QPoint(250, 350));
        ShellWindows::setScreenSource([] { return kScreen; });
    }

    // Start-up shows the splash; after it the start window, whose Split button opens the first job window
    // at the cascade's next place.
    void startUpShowsTheSplashThenTheStartWindow()
    {
        // The only startUp in this program: every later test runs on the application it set up.
        app()->startUp();
        // The Split button moves both counters on by 20, so the job window it opens is placed from
        // this value.
        const QPoint next = QuilletApplication::cascadeCounters() + QPoint(20, 20);
        app()->Event_Open();
        QVERIFY(app()->hasStarted());
        // Start-up opens no job window by itself; the first one comes from the start window below.
        QVERIFY(Main::Main::windows().isEmpty());
        auto* splash = qobject_cast<Splash*>(Globals::IsWindowOpen(QStringLiteral("Splash")));
        QVERIFY(splash);
        QCOMPARE(splash->pos(), QPoint(496, 170));
        QVERIFY(MessageLayer::showing().isEmpty()); // no update question: asked for this version already
        splash->WinClose();                         // as a click does
        settle();
        QVERIFY(!Globals::IsWindowOpen(QStringLiteral("Splash")));
        auto* menu = qobject_cast<SplashMenu*>(Globals::IsWindowOpen(QStringLiteral("SplashMenu")));
        QVERIFY(menu);
        // Bevel[0] is the start window's Split button; its click opens a job window on page 0 and
        // closes the start window.
        QTest::mouseClick(menu->Bevel[0], Qt::LeftButton);
        settle();
        QVERIFY(!Globals::IsWindowOpen(QStringLiteral("SplashMenu")));
        QCOMPARE(Main::Main::windows().size(), 1);
        Main::Main* w = Main::Main::windows().first();
        QCOMPARE(w->currentPage(), 0);
        QCOMPARE(QuilletApplication::cascadeCounters(), next);
        QCOMPARE(w->pos(), QPoint(270, 208)); // counters at 270: 270 rem 640, 270 rem 162 + 100
        QVERIFY(QDir(home.path() + QStringLiteral("/data/Quillet/Logs")).exists());
        QCOMPARE(QApplication::desktopFileName(), QStringLiteral("quillet"));
        QVERIFY(!QApplication::windowIcon().isNull());
        // Qt does not quit on the last window's close; ending is left to the application, whose
        // endCode the last test reads.
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        // The kinds the drop areas name, made before the first window.
        QCOMPARE(FileTypes::pQuilletPreferencesFile().name, QStringLiteral("Quillet Preferences"));
        QCOMPARE(FileTypes::pQuilletPreferencesFile().macType, QStringLiteral("qlpr"));
        QCOMPARE(FileTypes::pSpecialFolder().name, QStringLiteral("special/folder"));
        QCOMPARE(FileTypes::All(), QStringLiteral("special/folder;special/disk;#App.kFileTypeQuilletPreferencesFile;"));
        QCOMPARE(w->sSourceFolderDropBox->acceptedFileTypes(), FileTypes::All());
    }

    void everyWindowHasTheSameMenus()
    {
        const QStringList expected = {
            QString::fromUtf8("MenuTopicWindow=Window: MenuNewSplit=New Splitter Window Ctrl+N, MenuNewUnSplit=New "
                              "UnSplitter Window Ctrl+Shift+N, -, MenuCloseWindow=Close Window Ctrl+W, -, "
                              "MenuPrefs=Preferences\u2026 Ctrl+,, MenuQuit=Quit Ctrl+Q"),
            QStringLiteral("MenuTopicEdit=Edit: MenuCut=Cut Ctrl+X, MenuCopy=Copy Ctrl+C, MenuPaste=Paste Ctrl+V, -, "
                           "MenuSelectAll=Select All Ctrl+A"),
            QString::fromUtf8("MenuTopicHelp=Help: MenuHomepage=Quillet Homepage, MenuDonate=Donate, "
                              "MenuFeedback=Feedback, -, MenuCheckForUpdate=Check For Update, -, MenuAbout=About "
                              "Quillet\u2026"),
        };
        // One split and one unsplit window, plus the preferences window, must show the same three
        // menus.
        Main::Main* split = app()->ShowSplit();
        Main::Main* unsplit = app()->ShowUnSplit();
        QCOMPARE(menusOf(split), expected);
        QCOMPARE(menusOf(unsplit), expected);
        app()->ShowPreferences();
        QCOMPARE(menusOf(Preferences::instance()), expected);
        // One set of commands behind every bar.
        QAction* quit = QuilletMenuBar::instance()->item(QStringLiteral("MenuQuit"));
        QVERIFY(split->menuBar()->findChild<QMenu*>(QStringLiteral("MenuTopicWindow"))->actions().contains(quit));
        QVERIFY(Preferences::instance()
                    ->menuBar()
                    ->findChild<QMenu*>(QStringLiteral("MenuTopicWindow"))
                    ->actions()
                    .contains(quit));
        Preferences::instance()->close();
        split->close();
        unsplit->close();
        settle();
    }

    // The title bars read as the windows name themselves; a message box without a title of its own shows the
    // program's name.
    void windowTitles()
    {
        Main::Main* split = app()->ShowSplit();
        QCOMPARE(TitleBar::shown(split), QStringLiteral("Quillet ") + App::ShortVersion());
        app()->ShowPreferences();
        QCOMPARE(TitleBar::shown(Preferences::instance()), QStringLiteral("Preferences"));
        // An empty Message gives the box no title, so the title bar falls back on the program's
        // name.
        QMessageBox* box = MessageLayer::open(split, MessageLayer::Message{}, {});
        QCOMPARE(TitleBar::shown(box), QStringLiteral("Quillet"));
        MessageLayer::answer(box, 0);
        Preferences::instance()->close();
        split->close();
        settle();
    }

    void menuItemsOpenWhatTheyName()
    {
        const int before = int(Main::Main::windows().size());
        QuilletMenuBar* menus = QuilletMenuBar::instance();
        menus->item(QStringLiteral("MenuNewSplit"))->trigger();
        menus->item(QStringLiteral("MenuNewUnSplit"))->trigger();
        // Windows are listed in the order they opened, so the two new ones sit at before and
        // before + 1.
        const QList<Main::Main*> windows = Main::Main::windows();
        QCOMPARE(windows.size(), before + 2);
        QCOMPARE(windows.at(before)->currentPage(), 0);
        QCOMPARE(windows.at(before + 1)->currentPage(), 1);
        menus->item(QStringLiteral("MenuPrefs"))->trigger();
        QVERIFY(Preferences::instance()->isVisible());
        Preferences::instance()->close();

        // Cleared so that only the three Help requests below are compared.
        desktop.clear();
        menus->item(QStringLiteral("MenuHomepage"))->trigger();
        menus->item(QStringLiteral("MenuDonate"))->trigger();
        menus->item(QStringLiteral("MenuFeedback"))->trigger();
        // Homepage and Donate are built on QUILLET_SITE_URL and Feedback is a mailto address; each
        // reaches the hook with the kind "address".
        QCOMPARE(desktop, (QStringList{"address http://127.0.0.1:9/site/quillet.php",
                                       "address http://127.0.0.1:9/site/e/donate.php",
                                       "address mailto:feedback@quillet.example.org"}));
        // "Check For Update" asks the site, where nothing answers, and says so.
        QVERIFY(menus->item(QStringLiteral("MenuCheckForUpdate"))->isEnabled());
        menus->item(QStringLiteral("MenuCheckForUpdate"))->trigger();
        // The check runs through the event loop, so QTRY_COMPARE keeps processing events until the
        // failure message shows or its timeout passes.
        QTRY_COMPARE(MessageLayer::showing().size(), 1);
        QVERIFY(MessageLayer::messageOf(MessageLayer::showing().first())
                    .text.startsWith(QStringLiteral("Could not check for the latest version of Quillet.")));
        MessageLayer::answer(MessageLayer::showing().first(), 0);
        windows.at(before)->close();
        windows.at(before + 1)->close();
        settle();
    }

    void onlyWebAndMailAddressesOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.org/a" << true;
        QTest::newRow("http") << "http://example.org/a" << true;
        QTest::newRow("mailto") << "mailto:someone@example.org" << true;
        // Only http, https and mailto reach the desktop; every other scheme, and a plain path with
        // no scheme, is refused.
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("a program") << "/usr/bin/xterm" << false;
        QTest::newRow("smb") << "smb://server/share" << false;
    }

    void onlyWebAndMailAddressesOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        desktop.clear();
        // A refused address returns false without reaching the hook, so the recorded list stays
        // empty; an allowed one is recorded exactly once.
        QCOMPARE(Desktop::openAddress(QUrl(address)), opened);
        QCOMPARE(desktop.size(), opened ? 1 : 0);
    }

    // Where the desktop opens nothing, the Help menu's pages and mail and the job window's log folder are named in a
    // message; one from a job window shows among that window's messages.
    void whatTheDesktopCannotOpenIsNamed_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("explanation");
        const QString noBrowser = QStringLiteral("No program for web addresses answered on this desktop.");
        QTest::newRow("Quillet Homepage")
            << "MenuHomepage"
            << "The address \"http://127.0.0.1:9/site/quillet.php\" could not be opened." << noBrowser;
        QTest::newRow("Donate") << "MenuDonate"
                                << "The address \"http://127.0.0.1:9/site/e/donate.php\" could not be opened."
                                << noBrowser;
        QTest::newRow("Feedback") << "MenuFeedback"
                                  << "A new mail message to \"feedback@quillet.example.org\" could not be opened."
                                  << "No mail program answered on this desktop.";
        // <home> stands for the temporary home and is replaced when the text is compared.
        QTest::newRow("Log Files") << "OpenLogFiles"
                                   << "The folder \"<home>/data/Quillet/Logs\" could not be opened."
                                   << "Neither a file manager nor a program for folders answered on this desktop.";
    }

    void whatTheDesktopCannotOpenIsNamed()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        QFETCH(QString, explanation);
        Main::Main* w = app()->ShowSplit();
        // The hook reads the flag at each request, so the trigger must reach the desktop before
        // the flag is restored; restoring it before settle limits the failure to this one action.
        desktopOpens = false;
        // The log folder command lives on the job window's toolbar, not on the shared menu bar.
        if (item == QLatin1String("OpenLogFiles"))
            w->GUI_QLToolBar->OpenLogFiles->trigger();
        else
            QuilletMenuBar::instance()->item(item)->trigger();
        desktopOpens = true;
        settle();
        const QList<QMessageBox*> shown = MessageLayer::showing();
        QCOMPARE(shown.size(), 1);
        const MessageLayer::Message message = MessageLayer::messageOf(shown.first());
        QCOMPARE(message.text, QString(text).replace(QStringLiteral("<home>"), home.path()));
        QCOMPARE(message.informativeText, explanation);
        // For the log folder the message must also be among the job window's own messages.
        if (item == QLatin1String("OpenLogFiles"))
            QCOMPARE(MessageLayer::showing(w), shown);
        MessageLayer::answer(shown.first(), 0);
        w->close();
        settle();
    }

    void editItemsFollowTheFocus()
    {
        Main::Main* w = app()->ShowSplit();
        w->activateWindow();
        settle();
        // The edit items follow the focus of the active window; where the platform never activates
        // one the test is skipped rather than failed.
        if (QApplication::activeWindow() != w)
            QSKIP("the platform does not activate windows");
        QuilletMenuBar* menus = QuilletMenuBar::instance();
        auto* field = w->findChild<QLineEdit*>(QStringLiteral("sMaxSizeEdit"));
        field->setFocus();
        settle();
        // With nothing selected Copy must be off while Select All stays on.
        field->deselect();
        QVERIFY(!menus->item(QStringLiteral("MenuCopy"))->isEnabled());
        QVERIFY(menus->item(QStringLiteral("MenuSelectAll"))->isEnabled());
        menus->item(QStringLiteral("MenuSelectAll"))->trigger();
        QCOMPARE(field->selectedText(), field->text());
        QVERIFY(menus->item(QStringLiteral("MenuCopy"))->isEnabled());
        QVERIFY(menus->item(QStringLiteral("MenuCut"))->isEnabled());
        // Cut empties the field and puts its text on the clipboard, which Paste then brings back.
        menus->item(QStringLiteral("MenuCut"))->trigger();
        QVERIFY(field->text().isEmpty());
        QVERIFY(menus->item(QStringLiteral("MenuPaste"))->isEnabled());
        menus->item(QStringLiteral("MenuPaste"))->trigger();
        // 700 is the text the field held before the cut, restored by Paste from the clipboard.
        QCOMPARE(field->text(), QStringLiteral("700"));
        w->close();
        settle();
    }

    // While a job runs, "Quit" is refused by its window with the window's message and the program goes on.
    void aBusyWindowKeepsTheProgramRunning()
    {
        Main::Main* w = app()->ShowSplit();
        // setBusy(true) stands for a running job; Quit must then leave endCode empty and show the
        // window's own message.
        w->setBusy(true);
        app()->Quit();
        settle();
        QVERIFY(!app()->endCode());
        QVERIFY(w->isVisible());
        QCOMPARE(MessageLayer::showing(w).size(), 1);
        MessageLayer::answer(MessageLayer::showing(w).first(), 0);
        settle();
        // The window stays open but no longer busy, so the last test can close it and quit.
        w->setBusy(false);
    }

    // The last test: the last window's close ends the program and writes the preferences.
    void closingTheLastWindowQuitsAndSavesThePreferences()
    {
        // The value is set in memory only: the file on disk must not have it yet, so finding it
        // afterwards shows the quit wrote it.
        NRVPrefsManager::SetPref(QStringLiteral("sMaxSize_Last"), qint32(650));
        const QString file = home.path() + QStringLiteral("/config/Quillet Preferences");
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadOnly));
        QVERIFY(!before.readAll().contains("sMaxSize_Last")); // only the file the test began with
        // Every own window still open, including the one the busy test left, must close before the
        // program ends.
        const QList<QWidget*> windows = QuilletApplication::ownWindows();
        QVERIFY(!windows.isEmpty());
        for (QWidget* window : windows) {
            QVERIFY(!app()->endCode()); // not before the last one
            window->close();
            settle();
        }
        // Closing the last one sets endCode to 0 and writes the preferences file.
        QCOMPARE(app()->endCode(), std::optional<int>(0));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QVERIFY(text.contains("sMaxSize_Last"));
        QVERIFY(text.contains("650"));
    }
};

int main(int argc, char** argv)
{
    // The application object is made before the test object, since every test reaches it through
    // instance().
    QuilletApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
