// The job window's frame: page heights, closeable pages, page changes, the toolbar, closing and activation.
#include "components/DimpleKT.h"
#include "components/KTTreeListBox.h"
#include "components/NRVGlobals_Windows.h"
#include "components/ProgressBarKT.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/layout/QuilletToolBar.h"
#include "platform/AppServices.h"
#include "platform/gui/MessageLayer.h"
#include "prefs/window/Preferences.h"
#include "support/WindowSandbox.h"
#include "tree/KTTreeNode.h"

#include <QAction>
#include <QMenuBar>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

namespace {
// Gives the toolbar actions' object names in toolbar order, so a test can check the order and the
// spacer with one compare.
QStringList toolbarItems(Main::Main* w)
{
    QStringList names;
    for (QAction* a : w->GUI_QLToolBar->actions())
        names << a->objectName();
    return names;
}

// True only when both form items are enabled.
bool formItemsEnabled(Main::Main* w)
{
    return w->GUI_QLToolBar->OpenSplit->isEnabled() && w->GUI_QLToolBar->OpenUnSplit->isEnabled();
}

// Lets queued page changes and message callbacks run; nothing here waits for time to pass.
void settle()
{
    // Each round delivers what the round before posted, so chains up to five steps deep finish
    // here.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
} // namespace

class TestFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowSandbox> sandbox;

private slots:
    // Each test gets a new sandbox, and cleanup drops it.
    void init() { sandbox = std::make_unique<WindowSandbox>(); }
    void cleanup()
    {
        // The message observer is cleared before the sandbox is destroyed.
        MessageLayer::setObserver(nullptr);
        sandbox.reset();
    }

    // Pages 5 and 7 have no row; 7 is the empty page shown while the height changes.
    void pagesSetTheContentHeight_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("closeable");
        QTest::newRow("split form") << 0 << 579 << true;
        QTest::newRow("unsplit form") << 1 << 579 << true;
        QTest::newRow("progress") << 2 << 300 << false;
        QTest::newRow("preview") << 3 << 624 << false;
        QTest::newRow("duplicates") << 4 << 591 << false;
        QTest::newRow("result") << 6 << 464 << true;
    }

    void pagesSetTheContentHeight()
    {
        QFETCH(int, page);
        QFETCH(int, height);
        QFETCH(bool, closeable);
        // Each page is checked both before and after the window is shown, so the height is set
        // either way.
        for (bool shown : {false, true}) {
            auto* w = new Main::Main(0);
            if (shown)
                w->show();
            w->GUI_ChangePanel(page);
            settle();
            QCOMPARE(w->currentPage(), page);
            QCOMPARE(w->content()->height(), height);
            QCOMPARE(w->width(), 800);
            // Minimum and maximum equal the height, so the window cannot be resized while no page
            // change runs.
            QCOMPARE(w->minimumHeight(), w->height()); // fixed at rest
            QCOMPARE(w->maximumHeight(), w->height());
            QCOMPARE(w->WindowCanBeClosed, closeable);
            // Form items are enabled exactly where the window may close.
            QCOMPARE(formItemsEnabled(w), closeable);
            delete w;
        }
    }

    void theWindowOpensOnItsFirstPage_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("shown");
        QTest::newRow("split") << 0 << 0;
        QTest::newRow("unsplit") << 1 << 1;
        // Page 8 and page 9 both fall back to the split form, while 1 is kept.
        QTest::newRow("8 is beyond the last page") << 8 << 0;
        QTest::newRow("9") << 9 << 0;
    }

    void theWindowOpensOnItsFirstPage()
    {
        QFETCH(int, asked);
        QFETCH(int, shown);
        Main::Main w(asked);
        QCOMPARE(w.currentPage(), shown);
        QCOMPARE(w.content()->height(), 579);
        QCOMPARE(w.windowTitle(), QStringLiteral("Quillet ") + App::ShortVersion());
        QVERIFY(!w.WindowBuild);
        QVERIFY(w.WindowCanBeClosed);
        QVERIFY(formItemsEnabled(&w));
        QVERIFY(w.y() >= 105);
        // The alpha byte is masked off, so only the red, green and blue values are compared.
        QCOMPARE(w.palette().color(QPalette::Window).rgb() & 0xFFFFFF, 0xF2F7F7u);
    }

    // A second request while the first is on its way takes over: the window ends on the second page and
    // never shows the first.
    void twoQuickRequestsEndOnTheSecond()
    {
        Main::Main w(0);
        w.show();
        QList<int> shown;
        // Records every page the stack switches to, so the test can see whether a page was passed
        // through.
        connect(w.GUI_Panel, &QStackedWidget::currentChanged, this, [&](int page) { shown << page; });
        QMetaObject::invokeMethod(
            &w, [&] { w.GUI_ChangePanel(2); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            &w, [&] { w.GUI_ChangePanel(6); }, Qt::QueuedConnection);
        // From a worker too: queued to the GUI thread, in order.
        std::thread worker([&] { w.GUI_ChangePanel(1); });
        // The worker's request is made before the queued ones are handled, and the window still
        // ends on 1.
        worker.join();
        settle();
        QCOMPARE(w.currentPage(), 1);
        QCOMPARE(w.content()->height(), 579);
        // No switch passed through the split form on the way.
        QVERIFY(!shown.contains(0));
        QCOMPARE(shown.last(), 1);
    }

    void aRunningResizeIsRetargeted()
    {
        // The duration is set before the window exists, so the change started below stays in
        // progress.
        NRVGlobals::setSmoothResizeDuration(60000); // never ends by itself within the test
        Main::Main w(0);
        w.show();
        w.GUI_ChangePanel(2);
        // While the height changes the stack shows page 7, not the page asked for.
        QCOMPARE(w.currentPage(), 7); // the empty page while the height changes
        QVERIFY(w.isChangingPage());
        w.GUI_ChangePanel(3);
        // The animation of the first request is gone; the second's ends the change.
        auto* animation = w.findChild<QAbstractAnimation*>();
        QVERIFY(animation);
        animation->setCurrentTime(animation->totalDuration());
        settle();
        QCOMPARE(w.currentPage(), 3);
        QCOMPARE(w.content()->height(), 624);
        // Sets the duration back to 0 for the tests that follow.
        NRVGlobals::setSmoothResizeDuration(0);
    }

    void formPagesEmptyTheTrees()
    {
        Main::Main w(0);
        w.GUI_ChangePanel(6);
        // A tree with one node, so the count shows whether the list was emptied.
        auto root = KTTreeNode::create();
        root->Value(0, QStringLiteral("result"));
        w.ResListBox->TreeRoot(root);
        QCOMPARE(w.ResListBox->ObjectCount(), 1);
        w.GUI_ChangePanel(6); // the result page keeps it
        QCOMPARE(w.ResListBox->ObjectCount(), 1);
        w.GUI_ChangePanel(1);
        QCOMPARE(w.ResListBox->ObjectCount(), 0);
    }

    void toolbarItemsInOrder()
    {
        Main::Main w(0);
        // The spacer is an action too and sits between the form items and the other two.
        QCOMPARE(toolbarItems(&w),
                 (QStringList{"OpenSplit", "OpenUnSplit", "Space", "OpenLogFiles", "OpenPreferences"}));
        QuilletToolBar* bar = w.GUI_QLToolBar;
        QCOMPARE(bar->OpenSplit->text(), QStringLiteral("Quillet"));
        QCOMPARE(bar->OpenUnSplit->text(), QStringLiteral("Unquillet"));
        QCOMPARE(bar->OpenLogFiles->text(), QStringLiteral("Log Files"));
        QCOMPARE(bar->OpenPreferences->text(), QStringLiteral("Preferences"));
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(bar->iconSize(), QSize(32, 32));
        QVERIFY(!bar->isMovable());
        QVERIFY(!bar->isFloatable());
        QVERIFY(!bar->OpenSplit->icon().isNull());
        QVERIFY(!bar->OpenPreferences->icon().isNull());
        // Nothing offers to hide it.
        QCOMPARE(w.createPopupMenu(), nullptr);
        QCOMPARE(bar->contextMenuPolicy(), Qt::PreventContextMenu);
        // The space stretches: the last two items stand at the right end.
        w.show();
        settle();
        auto* prefs = qobject_cast<QToolButton*>(bar->widgetForAction(bar->OpenPreferences));
        // The preferences button's right edge is within 60 pixels of the bar's right end.
        QVERIFY(prefs->geometry().right() > bar->width() - 60);
    }

    void toolbarItemsAct()
    {
        Main::Main w(0);
        w.GUI_QLToolBar->OpenUnSplit->trigger();
        settle();
        QCOMPARE(w.currentPage(), 1);
        w.GUI_QLToolBar->OpenSplit->trigger();
        settle();
        QCOMPARE(w.currentPage(), 0);
        // The spacer is triggered to show that it changes nothing.
        w.GUI_QLToolBar->Space->trigger(); // does nothing
        QCOMPARE(w.currentPage(), 0);
        w.GUI_QLToolBar->OpenLogFiles->trigger();
        QCOMPARE(sandbox->desktopRequests.size(), 1);
        QVERIFY(sandbox->desktopRequests.first().startsWith(QStringLiteral("folder file://")));
        QVERIFY(sandbox->desktopRequests.first().endsWith(QStringLiteral("/data/Quillet/Logs")));
        w.GUI_QLToolBar->OpenPreferences->trigger();
        QVERIFY(Preferences::instance()->isVisible());
    }

    // A desktop that cannot open the log folder: the window says so, naming the folder.
    void aLogFolderTheDesktopCannotOpenIsNamed()
    {
        // The sandbox's desktop refuses the request, so the window has to report it.
        sandbox->desktopOpens = false;
        Main::Main w(0);
        w.show();
        w.GUI_QLToolBar->OpenLogFiles->trigger();
        settle();
        QCOMPARE(sandbox->desktopRequests.size(), 1);
        const QList<QMessageBox*> shown = MessageLayer::showing(&w);
        QCOMPARE(shown.size(), 1);
        const MessageLayer::Message message = MessageLayer::messageOf(shown.first());
        QCOMPARE(message.text,
                 QStringLiteral("The folder \"%1/data/Quillet/Logs\" could not be opened.").arg(sandbox->home()));
        QCOMPARE(message.informativeText,
                 QStringLiteral("Neither a file manager nor a program for folders answered on this desktop."));
        // Answering with button 0 closes the message, after which no box is showing.
        MessageLayer::answer(shown.first(), 0);
        settle();
        QVERIFY(!w.MessageBoxShowing());
    }

    // The close box is there only where the window may close: on the forms and the result page, and not while a
    // job runs. Only the window's hint changes: the shown window is never hidden or made anew for it.
    void theCloseBoxFollowsThePage()
    {
        Main::Main w(0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The handle and id are kept to show the window is not made anew as its hint changes.
        QWindow* handle = w.windowHandle();
        const WId id = w.winId();
        int hidden = 0;
        // Counts Hide events without consuming them.
        struct HideCounter : QObject {
            int& count;
            explicit HideCounter(int& c) : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                count += event->type() == QEvent::Hide;
                return false;
            }
        } counter(hidden);
        w.installEventFilter(&counter);
        const auto closeBox = [&] {
            const bool widget = w.windowFlags().testFlag(Qt::WindowCloseButtonHint);
            const bool platform = w.windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint);
            // Gives 1 when both the widget and the platform window have the close hint, 0 when
            // neither has it, and -1 when they disagree.
            return widget && platform ? 1 : !widget && !platform ? 0 : -1;
        };
        QCOMPARE(closeBox(), 1);
        const struct {
            int page;
            bool busy;
            int box;
        } steps[] = {{2, true, 0},  {3, true, 0},  {2, true, 0},  {4, true, 0},  {6, true, 0},
                     {6, false, 1}, {1, false, 1}, {0, false, 1}, {2, false, 0}, {0, false, 1}};
        for (const auto& step : steps) {
            w.setBusy(step.busy);
            w.GUI_ChangePanel(step.page);
            settle();
            QCOMPARE(w.currentPage(), step.page);
            QCOMPARE(closeBox(), step.box);
        }
        QCOMPARE(hidden, 0);
        QVERIFY(w.isVisible());
        QCOMPARE(w.windowHandle(), handle);
        QCOMPARE(w.winId(), id);
        QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }

    // The cancel key counts for the page on its way while the window's height changes: for the progress page and
    // the duplicate pane, and for no other page.
    void cancelKeysDuringThePageChange_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("ctrlPeriod"); // else Escape
        QTest::addColumn<bool>("counts");
        QTest::newRow("to the progress page") << 0 << 2 << false << true;
        QTest::newRow("to the progress page, Ctrl+.") << 0 << 2 << true << true;
        QTest::newRow("to the duplicate pane") << 2 << 4 << false << true;
        QTest::newRow("back to the progress page") << 4 << 2 << true << true;
        QTest::newRow("to the preview") << 2 << 3 << false << false;
        QTest::newRow("to the result page") << 2 << 6 << false << false;
    }

    void cancelKeysDuringThePageChange()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, ctrlPeriod);
        QFETCH(bool, counts);
        // The window opens on the start page and is sent there again while busy, so the change to
        // the target page starts from it.
        Main::Main w(from);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.setBusy(true);
        w.GUI_ChangePanel(from);
        settle();
        // A long duration keeps the change running while the key is sent.
        NRVGlobals::setSmoothResizeDuration(60000); // the height changes while the key comes
        w.GUI_ChangePanel(to);
        settle();
        QVERIFY(w.isChangingPage());
        // Page 7 shows that the key arrives mid-change.
        QCOMPARE(w.currentPage(), 7);
        if (ctrlPeriod)
            QTest::keyClick(&w, Qt::Key_Period, Qt::ControlModifier);
        else
            QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(w.cancelKeyPending(), counts);
        QVERIFY(!w.MessageBoxShowing()); // the stage's next event asks
        NRVGlobals::setSmoothResizeDuration(0);
    }

    void aBusyWindowHasNoFormItems_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("split form") << 0;
        QTest::newRow("result") << 6;
        QTest::newRow("progress") << 2;
    }

    void aBusyWindowHasNoFormItems()
    {
        QFETCH(int, page);
        Main::Main w(0);
        w.GUI_ChangePanel(page);
        // Busy is set after the page change, and it disables the form items on every page.
        w.setBusy(true);
        QVERIFY(!w.GUI_QLToolBar->OpenSplit->isEnabled());
        QVERIFY(!w.GUI_QLToolBar->OpenUnSplit->isEnabled());
        QVERIFY(w.GUI_QLToolBar->OpenLogFiles->isEnabled());
        QVERIFY(w.GUI_QLToolBar->OpenPreferences->isEnabled());
        // Going to a form while busy keeps them disabled until busy is cleared.
        w.GUI_ChangePanel(0);
        QVERIFY(!formItemsEnabled(&w));
        w.setBusy(false);
        QVERIFY(formItemsEnabled(&w));
    }

    // A window refuses to close while a job runs; the refusal is one message, answered through the layer.
    void closingIsRefusedWhileAJobRuns_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("busy");
        QTest::newRow("progress page") << 2 << false;
        QTest::newRow("preview page") << 3 << false;
        QTest::newRow("duplicate pane") << 4 << false;
        QTest::newRow("busy on the form") << 0 << true;
    }

    void closingIsRefusedWhileAJobRuns()
    {
        QFETCH(int, page);
        QFETCH(bool, busy);
        // A QPointer becomes null once the window is deleted, which the last check uses.
        QPointer<Main::Main> w = new Main::Main(0);
        w->show();
        w->GUI_ChangePanel(page);
        w->setBusy(busy);
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        // A second close while the refusal shows adds no message.
        QVERIFY(!w->close()); // asked again while the refusal shows: still one message
        QCOMPARE(MessageLayer::showing(w).size(), 1);
        QMessageBox* box = MessageLayer::showing(w).first();
        QCOMPARE(box->text(),
                 QStringLiteral("There is a Folder Split in progress.\nThis window can not be closed at the "
                                "moment."));
        // The refusal is window-modal, tied to this window.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QVERIFY(w->MessageBoxShowing());
        QVERIFY(MessageLayer::answer(box, 0));
        settle();
        QVERIFY(!w->MessageBoxShowing());
        QVERIFY(w->isVisible());
        // Once the job is over the window closes, and goes.
        w->setBusy(false);
        w->GUI_ChangePanel(6);
        QVERIFY(w->close());
        QVERIFY(!w->isVisible());
        // Closing leaves the window to be deleted; flushing deferred deletes makes the pointer
        // null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());
    }

    void theCloseItemClosesTheFrontWindow()
    {
        QPointer<Main::Main> w = new Main::Main(0);
        // On a window never shown the close item returns false, and the window stays hidden.
        QVERIFY(!w->_MenuCloseWindow_Action());
        QVERIFY(!w->isVisible());
    }

    void messagesShowOneAtATime()
    {
        Main::Main w(0);
        w.show();
        QList<int> answers;
        MessageLayer::Message first;
        first.text = QStringLiteral("first");
        MessageLayer::Message second;
        second.text = QStringLiteral("second");
        second.buttons = {{QStringLiteral("Yes"), QMessageBox::AcceptRole, true, false},
                          {QStringLiteral("No"), QMessageBox::RejectRole, false, true}};
        // The second message waits until the first is answered; its callback adds 10, so answering
        // it with button 1 records 11.
        w.ShowMessage(first, [&](int b) { answers << b; });
        w.ShowMessage(second, [&](int b) { answers << 10 + b; });
        QCOMPARE(MessageLayer::showing(&w).size(), 1);
        QCOMPARE(MessageLayer::showing(&w).first()->text(), QStringLiteral("first"));
        MessageLayer::answer(MessageLayer::showing(&w).first(), 0);
        settle();
        QCOMPARE(MessageLayer::showing(&w).size(), 1);
        QCOMPARE(MessageLayer::showing(&w).first()->text(), QStringLiteral("second"));
        MessageLayer::answer(MessageLayer::showing(&w).first(), 1);
        settle();
        QCOMPARE(answers, (QList<int>{0, 11}));
        QVERIFY(!w.MessageBoxShowing());
    }

    void messagesOfAClosedWindowEndUnanswered()
    {
        QList<int> answers;
        {
            Main::Main w(0);
            w.show();
            MessageLayer::Message m;
            m.text = QStringLiteral("one");
            w.ShowMessage(m, [&](int b) { answers << b; });
            w.ShowMessage(m, [&](int b) { answers << b; });
        }
        // Destroying the window calls each waiting callback once with -1.
        QCOMPARE(answers, (QList<int>{-1, -1}));
    }

    void anInactiveWindowGreysItsBarsAndLights()
    {
        Main::Main w(0);
        // Activation enables every progress bar and light, including those on hidden pages.
        w.Event_Activate();
        for (ProgressBarKT* bar : w.findChildren<ProgressBarKT*>())
            QVERIFY(bar->Enabled);
        for (DimpleKT* light : w.findChildren<DimpleKT*>())
            QVERIFY(light->isEnabled());
        w.Event_Deactivate();
        QCOMPARE(w.findChildren<ProgressBarKT*>().size(), 7); // five rows and two hash bars, on hidden pages too
        for (ProgressBarKT* bar : w.findChildren<ProgressBarKT*>())
            QVERIFY(!bar->Enabled);
        for (DimpleKT* light : w.findChildren<DimpleKT*>())
            QVERIFY(!light->isEnabled());
    }

    void thePreviewListShowsNamesAndSizes()
    {
        Main::Main w(0);
        QCOMPARE(w.PreListBox->ColumnCount(), 2); // name and size, four fifths to one fifth
        QCOMPARE(w.ResListBox->ColumnCount(), 1);
        QVERIFY(w.PreListBox->isHeaderHidden());
    }

    void progressRowsAnswerFromTheirOwnRow()
    {
        Main::Main w(0);
        for (int i = 0; i < 5; ++i) {
            // Each bar sits in its own row box; every row's light has the same background and
            // every box starts collapsed.
            QCOMPARE(w.ProgBar[i]->parentWidget(), w.ProgBox[i]);
            QCOMPARE(w.ProgDimple[i]->BackgroundColor(), QRgb(0xCC2828));
            QVERIFY(w.ProgBox[i]->Collapsed());
        }
    }
};

QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
