/*
 * Checks window helpers from Globals and NRVGlobals: IsWindowOpen finds a shown window by class
 * name, SmoothResizeTarget and SmoothResize grow or shrink a window around an anchor, and
 * IsOnAHiddenPanel tells whether a widget sits on a stacked page that is not shown. Lookups use
 * the three QWidget subclasses below, which differ only in their meta-object class names. The
 * resize tests place windows away from the screen edges and wait with QTRY, since SmoothResize
 * returns before the geometry changes, and also cover a second resize, a call from a worker thread
 * and a hidden window.
 */
#include "components/Globals_Windows.h"
#include "components/NRVGlobals_Windows.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <memory>

// Stand-ins for the application shell's splash and start windows, found by class name.
class Splash : public QWidget {
    Q_OBJECT
};
// Named so that "splash" is a prefix of it yet no match, as windowLookup checks.
class SplashMenu : public QWidget {
    Q_OBJECT
};
// Derives from Splash, and a lookup for "splash" is expected to find it as well.
class FadingSplash : public Splash {
    Q_OBJECT
};

class TestWindowHelpers : public QObject {
    Q_OBJECT
private slots:
    void windowLookup_data()
    {
        // opened picks the class created and whether it is shown; asked is the name passed to
        // IsWindowOpen.
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("found");
        QTest::newRow("no window open") << ""
                                        << "splash" << false;
        QTest::newRow("splash, lower case") << "Splash"
                                            << "splash" << true;
        QTest::newRow("splash, mixed case") << "Splash"
                                            << "SpLaSh" << true;
        QTest::newRow("start window") << "SplashMenu"
                                      << "SplashMenu" << true;
        QTest::newRow("start window, upper case") << "SplashMenu"
                                                  << "SPLASHMENU" << true;
        QTest::newRow("start window is no splash") << "SplashMenu"
                                                   << "splash" << false;
        QTest::newRow("splash is no start window") << "Splash"
                                                   << "splashmenu" << false;
        QTest::newRow("a kind of splash") << "FadingSplash"
                                          << "splash" << true;
        QTest::newRow("unknown name") << "Splash"
                                      << "Main" << false;
        // Created but never shown, so it counts as not open.
        QTest::newRow("hidden splash is not open") << "hidden Splash"
                                                   << "splash" << false;
        QTest::newRow("plain window") << "QWidget"
                                      << "splash" << false;
    }
    void windowLookup()
    {
        QFETCH(QString, opened);
        QFETCH(QString, asked);
        QFETCH(bool, found);
        std::unique_ptr<QWidget> window;
        // FadingSplash is tested before the general endsWith("Splash") case, which it would
        // otherwise fall into; "hidden Splash" lands in that case and is then left unshown.
        if (opened.endsWith("SplashMenu"))
            window = std::make_unique<SplashMenu>();
        else if (opened == "FadingSplash")
            window = std::make_unique<FadingSplash>();
        else if (opened.endsWith("Splash"))
            window = std::make_unique<Splash>();
        else if (!opened.isEmpty())
            window = std::make_unique<QWidget>();
        if (window && !opened.startsWith("hidden"))
            window->show();
        // On success the very window created here must come back.
        QWidget* answer = Globals::IsWindowOpen(asked);
        QCOMPARE(answer != nullptr, found);
        if (found)
            QCOMPARE(answer, window.get());
    }

    // The menu handlers close what they get and ask again until nothing is left.
    void closingLoopEnds()
    {
        Splash a, b;
        SplashMenu menu;
        a.show();
        b.show();
        menu.show();
        int closed = 0;
        // close hides each window so the next lookup moves on; the guard stops the test if a
        // closed window kept being returned.
        while (QWidget* w = Globals::IsWindowOpen("Splash")) {
            QVERIFY(closed < 10);
            w->close();
            ++closed;
        }
        QCOMPARE(closed, 2);
        // Closing every splash leaves the start window, still found by its own name.
        QCOMPARE(Globals::IsWindowOpen("SplashMenu"), &menu);
    }

    void resizeTarget_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<QRect>("expected");
        // The window is 400 x 300 at left 100, top 200.
        QTest::newRow("0 taller: top-left stays") << 400 << 500 << 0 << QRect(100, 200, 400, 500);
        // Right edge 100 + 400 = 500 is kept, so a 500-wide window starts at 0.
        QTest::newRow("1 wider: top-right stays") << 500 << 350 << 1 << QRect(0, 200, 500, 350);
        QTest::newRow("2 taller: bottom stays") << 400 << 500 << 2 << QRect(100, 0, 400, 500);
        // Bottom-right kept at (500, 500): 500 x 400 starts at (0, 100).
        QTest::newRow("3 both: bottom-right stays") << 500 << 400 << 3 << QRect(0, 100, 500, 400);
        // Centre x 300 kept: half of 500 on either side gives left 50.
        QTest::newRow("4 wider: top middle stays") << 500 << 300 << 4 << QRect(50, 200, 500, 300);
        QTest::newRow("5 taller: left middle stays") << 450 << 500 << 5 << QRect(100, 100, 450, 500);
        QTest::newRow("6 both: bottom middle stays") << 500 << 400 << 6 << QRect(50, 100, 500, 400);
        // Right edge 500 and centre y 350 kept: left 0, top 350 - 200 = 150.
        QTest::newRow("7 both: right middle stays") << 500 << 400 << 7 << QRect(0, 150, 500, 400);
        QTest::newRow("0 smaller") << 300 << 200 << 0 << QRect(100, 200, 300, 200);
        QTest::newRow("3 smaller") << 300 << 200 << 3 << QRect(200, 300, 300, 200);
        // A 1 px difference moves the left edge by the whole pixel, to 99.
        QTest::newRow("4 odd difference") << 401 << 300 << 4 << QRect(99, 200, 401, 300);
        // Anchors outside 0 to 7 behave like 0.
        QTest::newRow("unknown anchor keeps top-left") << 500 << 400 << 9 << QRect(100, 200, 500, 400);
        QTest::newRow("negative anchor keeps top-left") << 500 << 400 << -1 << QRect(100, 200, 500, 400);
    }
    void resizeTarget()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, anchor);
        QFETCH(QRect, expected);
        const QRect start(100, 200, 400, 300);
        const QRect target = NRVGlobals::SmoothResizeTarget(start, width, height, anchor);
        QCOMPARE(target, expected);
        // The centre of the kept edge stays within half a pixel.
        if (anchor == 4)
            QVERIFY(qAbs((target.left() + target.right()) - (start.left() + start.right())) <= 1);
    }

    void resizeAnimatesWithoutBlocking()
    {
        QWidget window;
        window.setGeometry(300, 300, 200, 100); // well inside the screen, so no frame is pushed back onto it
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();
        // Anchor 2 keeps the bottom, so 200 px more height moves the top up by 200.
        NRVGlobals::SmoothResize(&window, before.width(), before.height() + 200, 2);
        QCOMPARE(window.geometry(), before); // it returns before the window has moved
        const QRect expected(before.left(), before.top() - 200, before.width(), before.height() + 200);
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), expected, 5000);
    }

    void secondResizeGoesOnFromTheFirstTarget()
    {
        QWidget window;
        window.setGeometry(300, 300, 200, 100); // well inside the screen, so no frame is pushed back onto it
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();
        NRVGlobals::SmoothResize(&window, 200, 300, 3);
        // The second call comes a third of the way into the first animation.
        QTest::qWait(NRVGlobals::kSmoothResizeMilliseconds / 3);
        NRVGlobals::SmoothResize(&window, 300, 300, 3);
        // First bottom-right kept at its place, then again: both changes add up.
        const QRect expected(before.left() - 100, before.top() - 200, 300, 300);
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), expected, 5000);
        // Waiting twice the duration shows that nothing from the first animation overwrites the
        // second target.
        QTest::qWait(NRVGlobals::kSmoothResizeMilliseconds * 2);
        QCOMPARE(window.geometry(), expected);
    }

    void resizeFromAWorkerThread()
    {
        QWidget window;
        window.setGeometry(300, 300, 200, 100); // well inside the screen, so no frame is pushed back onto it
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();
        // Anchor 4 keeps the top middle, so 100 px more width moves the left edge by 50; the call
        // comes from a QThread and its effect is waited for here.
        std::unique_ptr<QThread> worker(QThread::create([&] { NRVGlobals::SmoothResize(&window, 300, 100, 4); }));
        worker->start();
        QVERIFY(worker->wait(5000));
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), QRect(before.left() - 50, before.top(), 300, 100), 5000);
    }

    void hiddenWindowTakesItsSizeAtOnce()
    {
        QWidget window;
        window.setGeometry(100, 200, 400, 300);
        // Never shown, so the geometry is set before SmoothResize returns: bottom 500 kept, top 0.
        NRVGlobals::SmoothResize(&window, 400, 500, 2);
        QCOMPARE(window.geometry(), QRect(100, 0, 400, 500));
    }

    void hiddenPage_data()
    {
        QTest::addColumn<int>("outerPage"); // page shown by the outer panel
        QTest::addColumn<int>("innerPage"); // page shown by the inner panel (on outer page 0)
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("hidden");
        // "none" passes nullptr, which counts as not hidden, and "loose" is on no stacked page at
        // all.
        QTest::newRow("no control") << 0 << 0 << "none" << false;
        QTest::newRow("on no page") << 0 << 0 << "loose" << false;
        QTest::newRow("on the shown page") << 1 << 0 << "outer1" << false;
        QTest::newRow("on a hidden page") << 0 << 0 << "outer1" << true;
        QTest::newRow("in a group box on a hidden page") << 0 << 0 << "grouped1" << true;
        QTest::newRow("inner shown, outer shown") << 0 << 0 << "inner0" << false;
        QTest::newRow("inner shown, outer hidden") << 1 << 0 << "inner0" << true;
        QTest::newRow("inner hidden, outer shown") << 0 << 1 << "inner0" << true;
        QTest::newRow("the panel itself on a hidden page") << 1 << 0 << "innerPanel" << true;
    }
    void hiddenPage()
    {
        QFETCH(int, outerPage);
        QFETCH(int, innerPage);
        QFETCH(QString, control);
        QFETCH(bool, hidden);
        // The window is never shown; hiddenness here depends on which page each stack shows, not
        // on visibility.
        QWidget window;
        auto* loose = new QLabel("loose", &window);
        auto* outer = new QStackedWidget(&window);
        auto* outer0 = new QWidget;
        auto* outer1 = new QWidget;
        outer->addWidget(outer0);
        outer->addWidget(outer1);
        auto* onOuter1 = new QLabel("outer1", outer1);
        auto* group = new QGroupBox("group", outer1);
        auto* grouped = new QLabel("grouped1", group);
        // inner is itself a widget on outer page 0, so its pages are hidden whenever outer shows
        // page 1.
        auto* inner = new QStackedWidget(outer0);
        auto* inner0 = new QWidget;
        auto* inner1 = new QWidget;
        inner->addWidget(inner0);
        inner->addWidget(inner1);
        auto* onInner0 = new QLabel("inner0", inner0);
        outer->setCurrentIndex(outerPage);
        inner->setCurrentIndex(innerPage);
        const QHash<QString, QWidget*> controls{{"none", nullptr},     {"loose", loose},     {"outer1", onOuter1},
                                                {"grouped1", grouped}, {"inner0", onInner0}, {"innerPanel", inner}};
        QCOMPARE(NRVGlobals::IsOnAHiddenPanel(controls.value(control)), hidden);
    }
};

QTEST_MAIN(TestWindowHelpers)
#include "tst_windowhelpers.moc"
