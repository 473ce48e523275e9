/*
 * Drives ProgressGroupBox transitions against a fake clock: Ticks reads g_ticks, so each test sets
 * the tick count and then checks box heights and the window positions of the rows below. Page
 * builds the rows and answers the box's Events callbacks with its own window, bar and light, so a
 * test can see where each widget ends up. The tests cover expanding and collapsing with
 * restacking, changes on a hidden stacked page that happen at once, InitialState on open, boxes
 * that ignore calls before open or without a bar, calls from another thread, and deleting a box in
 * the middle of its transition.
 */
#include "components/DimpleKT.h"
#include "components/ProgressBarKT.h"
#include "components/ProgressGroupBox.h"
#include "platform/Ticks.h"

#include <QStackedWidget>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {
// Fake time shared by all tests; initTestCase routes Ticks to it, so a transition only moves on
// when a test stores a new value.
std::atomic<qint64> g_ticks{1000};

// A progress page: rows of box, bar and light at the layout's places, answered by the page itself.
struct Page : ProgressGroupBox::Events {
    QWidget* window = nullptr;
    QList<ProgressGroupBox*> boxes;
    QList<ProgressBarKT*> bars;
    QList<DimpleKT*> lights;
    int opens = 0;
    bool answerSon = true;

    // Each pair is a row's top and box height; the light sits 28 px left of the box and 2 px
    // higher, the bar 12 px inside the box and 27 px below its top, all as children of window
    // rather than of the box.
    Page(QWidget* parent, const QList<QPair<int, int>>& topsAndHeights)
    {
        window = new QWidget(parent);
        window->resize(800, 420);
        for (const auto& [top, height] : topsAndHeights) {
            auto* light = new DimpleKT(window);
            light->setGeometry(20, top - 2, 16, 16);
            auto* box = new ProgressGroupBox(window);
            box->setGeometry(48, top, 732, height);
            auto* bar = new ProgressBarKT(window);
            bar->setGeometry(60, top + 27, 708, 20);
            // Every box reports to this page, so the callbacks below find a box's bar and light by
            // its index in boxes.
            box->setEvents(this);
            boxes << box;
            bars << bar;
            lights << light;
        }
    }
    void openAll()
    {
        for (ProgressGroupBox* box : boxes)
            box->open();
    }
    // Window-relative y of a widget's origin, which stays comparable after the bar is reparented
    // into its box.
    int top(const QWidget* w) const { return w->mapTo(window, QPoint(0, 0)).y(); }

    QWidget* WhoIsMyDaddy(ProgressGroupBox*) override { return window; }
    ProgressBarKT* WhoIsMySon(ProgressGroupBox* box) override
    {
        // With answerSon false the box gets no bar; QList::value also gives nullptr for a box not
        // in the list, since indexOf returns -1.
        return answerSon ? bars.value(boxes.indexOf(box)) : nullptr;
    }
    DimpleKT* WhoIsMyDaughter(ProgressGroupBox* box) override { return lights.value(boxes.indexOf(box)); }
    // Counts open notifications so tests can tell whether open went through.
    void Open(ProgressGroupBox*) override { ++opens; }
};
} // namespace

class TestStepBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Installed once for the whole test case and cleared again in cleanupTestCase.
        Ticks::setSource([] { return g_ticks.load(); });
    }
    void cleanupTestCase() { Ticks::setSource(nullptr); }

    void expandingRestacksTheBoxesBelow()
    {
        QWidget top;
        // Tops 52, 124 and 166 with heights 60, 30 and 30 leave a 12 px gap after each box, which
        // the restacking keeps.
        Page page(&top, {{52, 60}, {124, 30}, {166, 30}});
        page.openAll();
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));

        g_ticks = 1000;
        page.boxes[1]->setCollapsed(false);
        QCOMPARE(page.boxes[1]->height(), 30); // the first step sets the starting height
        QCOMPARE(page.top(page.boxes[2]), 166);
        QVERIFY(page.bars[1]->isVisible());

        // Fifteen ticks in, the box is halfway from 30 to 60, and the row below moves to 124 + 45
        // + 12 = 181 together with its bar and light.
        g_ticks = 1015;
        QTRY_COMPARE(page.boxes[1]->height(), 45);
        QCOMPARE(page.top(page.boxes[2]), 124 + 45 + 12);
        QCOMPARE(page.top(page.bars[2]), 124 + 45 + 12 + 27);
        QCOMPARE(page.top(page.lights[2]), 124 + 45 + 12 - 2);

        // By 31 ticks the transition is over: box 2 sits at 124 + 60 + 12 = 196, while bar 1 at
        // 124 + 27 and light 1 at 124 - 2 keep their window positions.
        g_ticks = 1031;
        QTRY_COMPARE(page.boxes[1]->height(), 60);
        QTRY_VERIFY(!page.boxes[1]->isTransitioning());
        QCOMPARE(page.top(page.boxes[2]), 196);
        QCOMPARE(page.top(page.boxes[0]), 52); // the topmost box keeps its place
        QCOMPARE(page.top(page.bars[1]), 151);
        QCOMPARE(page.top(page.lights[1]), 122);
        QVERIFY(!page.boxes[1]->Collapsed());
        // The bar moved into the box and kept its left edge in the window.
        QCOMPARE(page.bars[1]->parentWidget(), page.boxes[1]);
        QCOMPARE(page.bars[1]->mapTo(page.window, QPoint(0, 0)).x(), 60);
    }

    void collapsingAgainReplaysTheTransition()
    {
        QWidget top;
        Page page(&top, {{52, 60}, {124, 30}, {166, 30}});
        page.openAll();
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));

        g_ticks = 2000;
        page.boxes[1]->setCollapsed(true);
        QCOMPARE(page.boxes[1]->height(), 60); // springs open first
        QCOMPARE(page.top(page.boxes[2]), 196);
        // Forty ticks is past the end, so the rows return to the positions they were placed at and
        // the bar is hidden.
        g_ticks = 2040;
        QTRY_COMPARE(page.boxes[1]->height(), 30);
        QCOMPARE(page.top(page.boxes[2]), 166);
        QTRY_VERIFY(page.bars[1]->isHidden());
        QVERIFY(page.boxes[1]->Collapsed());
    }

    void hiddenPageChangesAtOnce()
    {
        QStackedWidget stack;
        stack.resize(800, 420);
        auto* shown = new QWidget;
        auto* holder = new QWidget;
        stack.addWidget(shown);
        stack.addWidget(holder);
        // holder is not the stack's current page, so the boxes count as hidden and every change
        // skips the transition.
        Page page(holder, {{52, 60}, {124, 60}, {196, 60}});
        page.openAll();
        stack.setCurrentWidget(shown);
        stack.show();

        g_ticks = 3000; // time stands still: only an instant change can finish
        page.boxes[0]->setCollapsed(true);
        QCOMPARE(page.boxes[0]->height(), 30);
        QVERIFY(!page.boxes[0]->isTransitioning());
        // Collapsing row 0 to 30 lifts box 1 to 52 + 30 + 12 = 94 and box 2 to 94 + 60 + 12 = 166.
        QCOMPARE(page.top(page.boxes[1]), 52 + 30 + 12);
        QCOMPARE(page.top(page.boxes[2]), 94 + 60 + 12);
        QVERIFY(page.bars[0]->isHidden());

        // Nested pages: hidden as long as any page on the way up is not shown.
        QStackedWidget outer;
        auto* outerShown = new QWidget;
        outer.addWidget(outerShown);
        stack.setParent(nullptr);
        outer.addWidget(&stack);
        outer.setCurrentWidget(outerShown);
        // The inner stack now shows holder, but the outer stack shows another page, so the box
        // still changes at once.
        stack.setCurrentWidget(holder);
        page.boxes[0]->setCollapsed(false);
        QCOMPARE(page.boxes[0]->height(), 60);
        // isVisibleTo(holder) checks the bar relative to its page, since the page itself is not on
        // screen.
        QVERIFY(page.bars[0]->isVisibleTo(holder));
        // Detach stack before leaving: outer is destroyed first and would otherwise delete stack,
        // which lives on this function's stack frame.
        outer.removeWidget(&stack);
        stack.setParent(nullptr);
    }

    void initialState_data()
    {
        QTest::addColumn<int>("initialState");
        QTest::addColumn<int>("height");
        QTest::newRow("collapses when opening") << 1 << 30;
        QTest::newRow("0 leaves it as placed") << 0 << 60;
        QTest::newRow("2 leaves it as placed") << 2 << 60;
    }

    void initialState()
    {
        QFETCH(int, initialState);
        QFETCH(int, height);
        QStackedWidget stack;
        auto* shown = new QWidget;
        auto* holder = new QWidget;
        stack.addWidget(shown);
        stack.addWidget(holder);
        Page page(holder, {{52, 60}});
        // InitialState is read by open; among the values tried only 1 collapses, and the box was
        // placed at 60, so the other values leave that height.
        page.boxes[0]->InitialState = initialState;
        page.boxes[0]->open();
        QCOMPARE(page.boxes[0]->height(), height);
        QCOMPARE(page.boxes[0]->Collapsed(), height == 30);
        // open notifies the page exactly once whatever the initial state.
        QCOMPARE(page.opens, 1);
    }

    void inertBeforeOpenOrWithoutAnswers()
    {
        QWidget top;
        Page page(&top, {{52, 60}, {124, 60}});
        page.boxes[0]->setCollapsed(true); // before opening
        QVERIFY(!page.boxes[0]->Collapsed());
        QCOMPARE(page.boxes[0]->height(), 60);

        // Without a bar from WhoIsMySon, open does not notify the page and later setCollapsed
        // calls change nothing, so the bar stays a child of the window.
        page.answerSon = false;
        page.openAll();
        QCOMPARE(page.opens, 0);
        page.boxes[0]->setCollapsed(true);
        QVERIFY(!page.boxes[0]->Collapsed());
        QCOMPARE(page.boxes[0]->height(), 60);
        QCOMPARE(page.bars[0]->parentWidget(), page.window);
    }

    void collapsedMayBeSetFromAStageThread()
    {
        QStackedWidget stack;
        auto* shown = new QWidget;
        auto* holder = new QWidget;
        stack.addWidget(shown);
        stack.addWidget(holder);
        Page page(holder, {{52, 60}});
        page.openAll();
        // The call runs on a std::thread; its effect may arrive after join, so QTRY waits, and
        // because the page is hidden the change then lands at once.
        std::thread stage([&page] { page.boxes[0]->setCollapsed(true); });
        stage.join();
        QTRY_COMPARE(page.boxes[0]->height(), 30);
        QVERIFY(page.boxes[0]->Collapsed());
    }

    void boxDestroyedDuringItsTransition()
    {
        QWidget top;
        Page page(&top, {{52, 60}, {124, 60}});
        page.openAll();
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        g_ticks = 4000;
        page.boxes[0]->setCollapsed(true);
        QVERIFY(page.boxes[0]->isTransitioning());
        // takeFirst also drops the box from the list, so boxes[0] below is the second box, which
        // must keep its 60 px while the clock runs past the deleted box's transition.
        delete page.boxes.takeFirst();
        g_ticks = 4010;
        QTest::qWait(50);
        g_ticks = 4100;
        QTest::qWait(50);
        QCOMPARE(page.boxes[0]->height(), 60);
    }
};

QTEST_MAIN(TestStepBox)
#include "tst_stepbox.moc"
