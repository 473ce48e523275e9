/*
 * Checks the Preferences window against its design: where the three option boxes and the help
 * group stand, their captions, their pixel text sizes and their tab order. It also checks that
 * opening the window shows the stored values without changing the store, that each click writes
 * its key at once, and that entering a box shows its help. Further tests cover how the single
 * window is reused, closed, placed and given a menu bar. Each test runs on a store loaded from an
 * empty temporary config folder, with a hook that collects every store message.
 */
#include "components/Mr_Manual.h"
#include "prefs/NRVPrefsManager.h"
#include "prefs/PrefsTesting.h"
#include "prefs/window/Preferences.h"
#include "prefs/window/PrefsMenuBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The three boxes and their keys ("StartUp" with a capital U in the key only).
const QList<QPair<QString, QString>> kBoxes = {
    {"pRememberLastOptionSettings", "RememberLastOptionSettings"},
    {"pCheckForUpdateOnStartup", "CheckForUpdateOnStartup"},
    {"pShowSplashMenuOnStartup", "ShowSplashMenuOnStartUp"},
};

// Deletion after close is deferred, so posted DeferredDelete events are flushed here; otherwise
// the closing window could outlive this test.
void closeWindow()
{
    if (QPointer<Preferences> window = Preferences::instance()) {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
} // namespace

class TestPreferences : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;
    // Every text the store's message hook reports during one test; the tests that check it require
    // it to stay empty.
    QStringList m_messages;

private slots:
    void init()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_messages.clear();
        // With this hook set, store messages are collected in m_messages instead of being shown.
        NRVPrefsManager::setMessageHook([this](const QString& m) { m_messages << m; });
        NRVPrefsManager::LoadPrefs(false);
    }

    void cleanup()
    {
        closeWindow();
        NRVPrefsManager::setMessageHook(nullptr);
        NRVPrefsManager::Testing::reset();
        // Checked after the reset, so it also covers anything written while the store was torn
        // down.
        QVERIFY(!QFile::exists(m_config.path() + "/Quillet Preferences")); // the window never writes the file
    }

    void controlsStandWhereDesigned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry"); // window coordinates
        QTest::addColumn<QString>("caption");
        QTest::newRow("pRememberLastOptionSettings")
            << "pRememberLastOptionSettings" << QRect(20, 14, 423, 20) << "Remember Last Option Settings";
        QTest::newRow("pCheckForUpdateOnStartup")
            << "pCheckForUpdateOnStartup" << QRect(20, 46, 423, 20) << "Check for Update on Startup";
        QTest::newRow("pShowSplashMenuOnStartup")
            << "pShowSplashMenuOnStartup" << QRect(20, 78, 423, 20) << "Show Splash Menu On Startup";
        // HelpText sits inside HelpBox: 30 - 20 = 10 px right, 151 - 126 = 25 px down and 423 -
        // 403 = 20 px narrower, which leaves 10 px on each side.
        QTest::newRow("HelpBox") << "HelpBox" << QRect(20, 126, 423, 113) << "Help";
        QTest::newRow("HelpText") << "HelpText" << QRect(30, 151, 403, 81) << "";
    }

    void controlsStandWhereDesigned()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        Preferences* window = Preferences::instance();
        QCOMPARE(window->windowTitle(), QString("Preferences"));
        // 463 by 252 is the designed content area; a QMainWindow's menu bar and frame lie outside
        // its central widget.
        QCOMPARE(window->centralWidget()->size(), QSize(463, 252));
        auto* control = window->centralWidget()->findChild<QWidget*>(name);
        QVERIFY(control);
        // mapTo follows the whole chain of parents, so a control nested in the group box is still
        // measured in central-widget coordinates.
        const QPoint topLeft = control->mapTo(window->centralWidget(), QPoint(0, 0));
        QCOMPARE(QRect(topLeft, control->size()), geometry);
        // The caption is read according to the control's type; the last branch expects a QLabel.
        if (auto* box = qobject_cast<QCheckBox*>(control))
            QCOMPARE(box->text(), caption);
        else if (auto* group = qobject_cast<QGroupBox*>(control))
            QCOMPARE(group->title(), caption);
        else
            QCOMPARE(qobject_cast<QLabel*>(control)->text(), caption); // empty until a box is entered
    }

    // A designed text size n is n pixels, whatever the screen's resolution.
    void textSizesArePixels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pixels");
        QTest::newRow("pRememberLastOptionSettings") << "pRememberLastOptionSettings" << 12;
        QTest::newRow("pCheckForUpdateOnStartup") << "pCheckForUpdateOnStartup" << 12;
        QTest::newRow("pShowSplashMenuOnStartup") << "pShowSplashMenuOnStartup" << 12;
        QTest::newRow("HelpBox") << "HelpBox" << 12;
        QTest::newRow("HelpText") << "HelpText" << 10;
    }

    void textSizesArePixels()
    {
        QFETCH(QString, name);
        QFETCH(int, pixels);
        auto* control = Preferences::instance()->centralWidget()->findChild<QWidget*>(name);
        QVERIFY(control);
        // QFont::pixelSize is -1 when a font was sized in points, so this comparison also shows
        // that the size was set in pixels.
        QCOMPARE(control->font().pixelSize(), pixels);
    }

    void tabGoesThroughTheBoxesTopDown()
    {
        Preferences* window = Preferences::instance();
        // The second box is the direct successor of the first, with nothing between them in the
        // focus chain.
        QCOMPARE(window->pRememberLastOptionSettings->nextInFocusChain(), window->pCheckForUpdateOnStartup);
        QWidget* next = window->pCheckForUpdateOnStartup->nextInFocusChain();
        // Widgets that take no focus are skipped, as Tab skips them; any focusable widget between
        // the boxes fails the comparison.
        while (next && next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        QCOMPARE(next, window->pShowSplashMenuOnStartup);
    }

    void boxesShowTheStoredValues_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("splash");
        QTest::newRow("defaults") << true << false << true;
        QTest::newRow("all off") << false << false << false;
        QTest::newRow("all on") << true << true << true;
        QTest::newRow("splash off") << true << false << false;
    }

    void boxesShowTheStoredValues()
    {
        QFETCH(bool, remember);
        QFETCH(bool, update);
        QFETCH(bool, splash);
        NRVPrefsManager::SetPref("RememberLastOptionSettings", remember);
        NRVPrefsManager::SetPref("CheckForUpdateOnStartup", update);
        NRVPrefsManager::SetPref("ShowSplashMenuOnStartUp", splash);
        // The snapshot is taken after the SetPref calls, so the loop below catches any key that
        // building the window writes back.
        const PrefsDictionary before = NRVPrefsManager::PrefsValue();
        Preferences* window = Preferences::instance();
        QCOMPARE(window->pRememberLastOptionSettings->isChecked(), remember);
        QCOMPARE(window->pCheckForUpdateOnStartup->isChecked(), update);
        QCOMPARE(window->pShowSplashMenuOnStartup->isChecked(), splash);
        QVERIFY(!window->isVisible()); // created hidden; the caller shows it
        QVERIFY(!window->WindowBuild);
        for (const QString& key : before.keys())
            QCOMPARE(NRVPrefsManager::PrefsValue().value(key), before.value(key));
        QVERIFY(m_messages.isEmpty());
    }

    void aClickIsStoredAtOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        for (const auto& [name, key] : kBoxes)
            QTest::newRow(qPrintable(name)) << name << key;
    }

    void aClickIsStoredAtOnce()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        // showWindow creates and shows the window; the click is sent only after the window is
        // exposed.
        Preferences::showWindow();
        Preferences* window = Preferences::instance();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* box = window->findChild<QCheckBox*>(name);
        const bool first = NRVPrefsManager::GetPref(key).toBool();
        QCOMPARE(box->isChecked(), first);

        // The click lands inside the box near its left edge at mid-height, whatever the caption's
        // length. Two clicks bring the key back to its first value.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        // The store has already changed when mouseClick returns, with no extra turn of the event
        // loop.
        QCOMPARE(NRVPrefsManager::GetPref(key).toBool(), !first);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QCOMPARE(NRVPrefsManager::GetPref(key).toBool(), first);

        // The other two keys are untouched.
        for (const auto& [otherName, otherKey] : kBoxes)
            if (otherKey != key)
                QCOMPARE(NRVPrefsManager::GetPref(otherKey).toBool(),
                         window->findChild<QCheckBox*>(otherName)->isChecked());
        // Neither the clicks nor the reads may raise a store message.
        QVERIFY(m_messages.isEmpty());
    }

    void pointingAtABoxShowsItsHelp_data()
    {
        QTest::addColumn<QString>("name");
        for (const auto& box : kBoxes)
            QTest::newRow(qPrintable(box.first)) << box.first;
    }

    void pointingAtABoxShowsItsHelp()
    {
        QFETCH(QString, name);
        Preferences* window = Preferences::instance();
        auto* box = window->findChild<QCheckBox*>(name);
        // The help label starts empty; it is filled only when a box is entered.
        QVERIFY(window->HelpText->text().isEmpty());

        const QString help = Mr_Manual::GetHelpString(name);
        QVERIFY(!help.isEmpty());
        QVERIFY(help != name); // the help-text table knows the preferences' boxes
        // The enter event is sent straight to the box at local (5, 5), so the real pointer plays
        // no part and the window need not be shown.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(box, &enter);
        // The help string is shown with each carriage return turned into a line feed.
        QCOMPARE(window->HelpText->text(), QString(help).replace('\r', '\n'));

        // Leaving keeps the text; entering another box replaces it.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(box, &leave);
        QCOMPARE(window->HelpText->text(), QString(help).replace('\r', '\n'));
        // The other box is kBoxes[1] when name is kBoxes[0], else kBoxes[0], so it always differs
        // from name.
        const QString other = name == kBoxes[0].first ? kBoxes[1].first : kBoxes[0].first;
        QApplication::sendEvent(window->findChild<QCheckBox*>(other), &enter);
        QCOMPARE(window->HelpText->text(), QString(Mr_Manual::GetHelpString(other)).replace('\r', '\n'));
    }

    void oneWindowAtATime()
    {
        Preferences::showWindow();
        QPointer<Preferences> first = Preferences::instance();
        QVERIFY(QTest::qWaitForWindowExposed(first));
        // The position the window chose for itself, kept for comparing with the next window's
        // placement.
        const QPoint placed = first->pos();
        first->move(placed + QPoint(17, 9)); // moved by the user

        // A change elsewhere does not reach the open window; showing it again reads nothing and moves nothing.
        NRVPrefsManager::SetPref("ShowSplashMenuOnStartUp", false);
        // Minimised, so the second showWindow must restore the window, not just raise it.
        first->setWindowState(Qt::WindowMinimized);
        Preferences::showWindow();
        QCOMPARE(Preferences::instance(), first.data());
        QVERIFY(!first->isMinimized()); // the command brings a minimised window back
        QVERIFY(first->pShowSplashMenuOnStartup->isChecked());
        QCOMPARE(first->pos(), placed + QPoint(17, 9));

        // Closing ends it; the next one reads the store and places itself again.
        first->close();
        // Without this flush the closed window would stay alive and first would not be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        Preferences* second = Preferences::instance();
        // The store's false, set above, now shows; the window sits at placed again, not at placed
        // + (17, 9).
        QVERIFY(!second->pShowSplashMenuOnStartup->isChecked());
        QCOMPARE(second->pos(), placed);
    }

    void aClosedWindowIsNeverHandedOutAgain()
    {
        // The closed window is deleted only later: the accessor must not return it meanwhile.
        Preferences::showWindow();
        QPointer<Preferences> closed = Preferences::instance();
        closed->close();
        // Called before deferred deletion runs, while the closed window still exists; the accessor
        // must still return a different object.
        Preferences::showWindow();
        QPointer<Preferences> next = Preferences::instance();
        QVERIFY(next != closed);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(closed.isNull());
        QVERIFY(!next.isNull());
        // The second showWindow made the new window visible.
        QVERIFY(next->isVisible());
        QCOMPARE(Preferences::instance(), next.data());
    }

    void placedCentredAcrossWithTwiceTheSpaceBelow()
    {
        Preferences* window = Preferences::instance();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size = window->frameGeometry().size();
        // The frame holds the 252 px central area plus the menu bar and title bar, so it is at
        // least that tall.
        QVERIFY(size.height() >= 252);
        // The spare height is split one third above and two thirds below: 900 px available with a
        // 300 px frame gives available.top() + 200.
        QCOMPARE(window->pos().y(), available.top() + int((available.height() - size.height()) / 3.0));
        // The spare width is split evenly: 1280 px available with a 480 px frame gives
        // available.left() + 400.
        QCOMPARE(window->pos().x(), available.left() + int((available.width() - size.width()) / 2.0));
    }

    void windowIsNotResizable()
    {
        Preferences* window = Preferences::instance();
        // Equal minimum and maximum sizes fix the window's size.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(window->palette().color(QPalette::Window), QColor(0xF2, 0xF7, 0xF7));
    }

    void closeWindowCommandClosesIt()
    {
        Preferences::showWindow();
        QPointer<Preferences> window = Preferences::instance();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The action is found by object name in the window's own menu bar; the factory test below
        // relies on the same name.
        QAction* close = window->menuBar()->findChild<QAction*>("MenuCloseWindow");
        QVERIFY(close);
        QCOMPARE(close->text(), QString("Close Window"));
        // Qt::CTRL is Qt's portable command modifier, so Ctrl+W on most platforms.
        QCOMPARE(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
        // Triggering the action closes the window; deletion follows when posted deferred deletes
        // are flushed.
        close->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
    }

    void aSharedMenuBarReplacesTheLeastOne()
    {
        // The application's menu bar: its Close Window command is found by name.
        PrefsMenuBar::setFactory([](QMainWindow* window) {
            // The bar is parented to the window, so it is destroyed along with it.
            auto* bar = new QMenuBar(window);
            auto* file = bar->addMenu("File");
            file->addAction("Quit")->setObjectName("MenuQuit");
            auto* close = bar->addMenu("Window")->addAction("Close Window");
            close->setObjectName("MenuCloseWindow");
            // The name tells this bar apart from the window's default one.
            bar->setObjectName("QuilletMenuBar");
            return bar;
        });
        // The factory is used while instance() builds the window, then cleared right away so later
        // windows get the default bar.
        QPointer<Preferences> window = Preferences::instance();
        PrefsMenuBar::setFactory(nullptr);
        QCOMPARE(window->menuBar()->objectName(), QString("QuilletMenuBar"));
        // The window closes through the action it finds by name in this bar, not through one of
        // its own.
        window->menuBar()->findChild<QAction*>("MenuCloseWindow")->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
    }
};

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
