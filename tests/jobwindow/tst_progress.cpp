// The progress rows, the preview page's headline and size column, as the window shows them when its stages
// report: events are raised on the window as a stage would, with the tick counter set by the test.
#include "components/KTTreeListBox.h"
#include "components/ProgressBarKT.h"
#include "components/ProgressGroupBox.h"
#include "jobwindow/flow/Main.h"
#include "platform/Ticks.h"
#include "platform/gui/MessageLayer.h"
#include "support/WindowSandbox.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace {
std::atomic<qint64> g_ticks{0};

// What a row's caption is made of, as the window spreads it over the frame.
struct Caption {
    QString clean, time, items;
};

Caption split(const QString& title, const QString& clean)
{
    // clean + gap + time + gap + items, the two gaps alike.
    Caption c;
    c.clean = clean;
    const QString rest = title.mid(clean.size());
    int gap = 0;
    while (gap < rest.size() && rest.at(gap) == QLatin1Char(' '))
        ++gap;
    const QString spaces(gap, QLatin1Char(' '));
    const QString afterGap = rest.mid(gap);
    const qsizetype second = afterGap.indexOf(spaces);
    if (afterGap.isEmpty() || second < 0) {
        c.items = afterGap.trimmed();
        return c;
    }
    if (second == 0) { // no time text: the two gaps meet
        c.items = afterGap.mid(gap);
        return c;
    }
    c.time = afterGap.left(second);
    c.items = afterGap.mid(second + gap);
    return c;
}
} // namespace

class TestProgress : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Ticks::setSource([] { return g_ticks.load(); });
    }
    void cleanupTestCase() { Ticks::setSource(nullptr); }
    void init()
    {
        m_sandbox = std::make_unique<WindowSandbox>();
        m_window = new Main::Main(0);
        m_window->show();
    }
    void cleanup() { m_sandbox.reset(); }

    void captionTexts_data();
    void captionTexts();
    void countingStep();
    void wideStepCaption();
    void throttle();
    void noTimeLeftOnceTheJobStops_data();
    void noTimeLeftOnceTheJobStops();
    void stepBoxTops();
    void sizeColumn_data();
    void sizeColumn();
    void previewHeadline_data();
    void previewHeadline();

private:
    // The ticks move on far enough that no update is throttled by an earlier one.
    void freshTicks() { g_ticks += 1000; }
    std::unique_ptr<WindowSandbox> m_sandbox;
    Main::Main* m_window = nullptr;
};

void TestProgress::captionTexts_data()
{
    QTest::addColumn<QString>("step"); // which row's step reports
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("elapsed"); // ticks since the step began
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("items");
    QTest::addColumn<double>("barValue");
    QTest::addColumn<double>("barMaximum");

    QTest::newRow("first update: no time text") << "list" << 100 << 0 << 2000 << ""
                                                << "0 of 100 Items checked." << 0.0 << 100.0;
    QTest::newRow("within 180 ticks: no time text") << "list" << 100 << 50 << 180 << ""
                                                    << "50 of 100 Items checked." << 50.0 << 100.0;
    QTest::newRow("half done after 10 s") << "list" << 100 << 50 << 600 << "About 10 seconds remaining."
                                          << "50 of 100 Items checked." << 50.0 << 100.0;
    QTest::newRow("a quarter after 30 s") << "copy" << 400 << 100 << 1800 << "About a minute remaining."
                                          << "100 of 400 Items done." << 100.0 << 400.0;
    QTest::newRow("last update: no time text") << "log" << 10 << 10 << 5000 << ""
                                               << "10 of 10 Items logged." << 10.0 << 10.0;
    // The stages count what their totals count; should a count still pass its total, it stops there.
    QTest::newRow("done above total: the total, full bar, no time") << "copy" << 10 << 12 << 5000 << ""
                                                                    << "10 of 10 Items done." << 10.0 << 10.0;
    QTest::newRow("done above total in the item list") << "list" << 5354 << 6424 << 5000 << ""
                                                       << "5354 of 5354 Items checked." << 5354.0 << 5354.0;
    QTest::newRow("the destination check, once its walk is over") << "destination" << 7 << 7 << 5000 << ""
                                                                  << "7 of 7 Items checked." << 7.0 << 100.0;
    QTest::newRow("preview was disabled") << "nopreview" << 1 << 1 << 5000 << ""
                                          << "" << 1.0 << 1.0;
    QTest::newRow("saving the log file: no items text") << "savelog" << 3 << 1 << 600 << "Less than a minute remaining."
                                                        << "" << 1.0 << 3.0;
}

void TestProgress::captionTexts()
{
    QFETCH(QString, step);
    QFETCH(int, total);
    QFETCH(int, done);
    QFETCH(int, elapsed);
    QFETCH(QString, time);
    QFETCH(QString, items);
    QFETCH(double, barValue);
    QFETCH(double, barMaximum);
    Main::Main* w = m_window;
    freshTicks();
    for (ProgressBarKT* bar : w->ProgBar) { // as a job's start leaves the rows
        bar->setValue(0);
        bar->setMaximum(100);
    }
    int row = 0;
    QString clean;
    bool answer = true;
    // The step starts; the ticks go on; one update comes.
    if (step == QLatin1String("list")) {
        clean = QStringLiteral("Checking Source Folder");
        static_cast<Mr_ListBuilderClassEvents*>(w)->Part3_SourceListBuild_Started(clean, total);
        g_ticks += elapsed;
        answer = static_cast<Mr_ListBuilderClassEvents*>(w)->Part3_SourceListBuild_ProgressUpdate(done, total);
    } else if (step == QLatin1String("destination")) {
        clean = QStringLiteral("Checking Destination Folder");
        static_cast<Mr_ListBuilderClassEvents*>(w)->Part1_DestinationCheck_Started(clean);
        g_ticks += elapsed;
        answer = static_cast<Mr_ListBuilderClassEvents*>(w)->Part1_DestinationCheck_ProgressUpdate(done, total);
    } else if (step == QLatin1String("copy")) {
        row = 3;
        clean = QStringLiteral("Folder Splitting");
        static_cast<Mr_CopyClassEvents*>(w)->Part3_MoveOrCopyTheFiles_Started(clean, total);
        g_ticks += elapsed;
        answer = static_cast<Mr_CopyClassEvents*>(w)->Part3_MoveOrCopyTheFiles_ProgressUpdate(done, total);
    } else if (step == QLatin1String("log")) {
        row = 4;
        clean = QStringLiteral("Building LogFile");
        static_cast<Mr_LoggerClassEvents*>(w)->Part1_BuildLogFile_Started(clean, total);
        g_ticks += elapsed;
        answer = static_cast<Mr_LoggerClassEvents*>(w)->Part1_BuildLogFile_ProgressUpdate(done, total);
    } else if (step == QLatin1String("savelog")) {
        row = 4;
        clean = QStringLiteral("Saving LogFile");
        static_cast<Mr_LoggerClassEvents*>(w)->Part2_SaveAndDistributeLogFile_Started(clean, total);
        g_ticks += elapsed;
        answer = static_cast<Mr_LoggerClassEvents*>(w)->Part2_SaveAndDistributeLogFile_ProgressUpdate(done, total);
    } else if (step == QLatin1String("nopreview")) {
        row = 2;
        clean = QStringLiteral("Preview was disabled");
        static_cast<Mr_PreviewClassEvents*>(w)->Part1_BuildListBox_Started(clean, total);
        g_ticks += elapsed;
        answer = static_cast<Mr_PreviewClassEvents*>(w)->Part1_BuildListBox_ProgressUpdate(done, total);
    }
    QVERIFY(!answer); // nobody cancelled
    QCoreApplication::processEvents();

    const QString title = w->ProgBox[row]->title();
    QVERIFY2(title.startsWith(clean + QLatin1Char(' ')), qPrintable(title));
    const Caption c = split(title, clean);
    QCOMPARE(c.time, time);
    QCOMPARE(c.items, items);
    QCOMPARE(w->ProgBox[row]->CleanCaption, clean);
    QCOMPARE(w->ProgBar[row]->Value(), barValue);
    QCOMPARE(w->ProgBar[row]->Maximum(), barMaximum);
    // Spread over the frame: as wide as the frame's text can be, and one blank less would be narrower.
    const QFontMetrics metrics(w->ProgBox[0]->font());
    QVERIFY(metrics.horizontalAdvance(title + QStringLiteral("  ")) >= w->ProgBox[row]->width() - 20);
    if (items.isEmpty())
        QVERIFY(title.endsWith(QLatin1Char(' ')));
}

void TestProgress::countingStep()
{
    Main::Main* w = m_window;
    auto* lb = static_cast<Mr_ListBuilderClassEvents*>(w);
    freshTicks();
    w->ProgBar[0]->setValue(30);
    lb->Part2_SourceItemsCount_Started(QStringLiteral("Counting Source Items"));
    QCoreApplication::processEvents();
    QCOMPARE(w->ProgBar[0]->Maximum(), 0.0); // the moving pattern while counting
    QCOMPARE(w->ProgBar[0]->Value(), 0.0);
    QVERIFY(!lb->Part2_SourceItemsCount_ProgressUpdate(42));
    QCoreApplication::processEvents();
    QVERIFY(w->ProgBox[0]->title().endsWith(QStringLiteral(" 42 Items counted.")));
    // A count 20 ticks or less after the last one that showed is dropped; the first count has no exception.
    g_ticks += 20;
    lb->Part2_SourceItemsCount_ProgressUpdate(43);
    QCoreApplication::processEvents();
    QVERIFY(w->ProgBox[0]->title().endsWith(QStringLiteral(" 42 Items counted.")));
    lb->Part2_SourceItemsCount_Finished();
    QCoreApplication::processEvents();
    QCOMPARE(w->ProgBar[0]->Maximum(), 100.0);
    QCOMPARE(w->ProgBar[0]->Value(), 0.0);
}

void TestProgress::wideStepCaption()
{
    // A step caption wider than the frame: one blank in each gap.
    const QFontMetrics metrics(m_window->ProgBox[0]->font());
    const QString wide(200, QLatin1Char('W'));
    QCOMPARE(Main::Main::progressCaption(metrics, 712, wide, QStringLiteral("T"), QStringLiteral("I")),
             wide + QStringLiteral(" T I"));
    // A font in which a blank measures nothing would never fill the frame: the search ends anyway.
    QFont tiny = m_window->ProgBox[0]->font();
    tiny.setPixelSize(1);
    const QString caption =
        Main::Main::progressCaption(QFontMetrics(tiny), 100000, QStringLiteral("a"), QString(), QStringLiteral("b"));
    QCOMPARE(caption.count(QLatin1Char(' ')), 2 * Main::Main::kMaxCaptionBlanks);
}

void TestProgress::throttle()
{
    Main::Main* w = m_window;
    auto* copy = static_cast<Mr_CopyClassEvents*>(w);
    freshTicks();
    copy->Part3_MoveOrCopyTheFiles_Started(QStringLiteral("Folder Splitting"), 100);
    QVERIFY(!copy->Part3_MoveOrCopyTheFiles_ProgressUpdate(10, 100));
    QCoreApplication::processEvents();
    const QString shown = w->ProgBox[3]->title();

    // Within 20 ticks: skipped, False, the pending cancel kept for a later event.
    w->setProgress_UserHasCancelled(true);
    g_ticks += 20;
    QVERIFY(!copy->Part3_MoveOrCopyTheFiles_ProgressUpdate(11, 100));
    QCoreApplication::processEvents();
    QCOMPARE(w->ProgBox[3]->title(), shown);
    QCOMPARE(w->ProgBar[3]->Value(), 10.0);
    // The last update always goes ahead, and it answers the cancel.
    QVERIFY(copy->Part3_MoveOrCopyTheFiles_ProgressUpdate(100, 100));
    QVERIFY(!w->Progress_UserHasCancelled()); // answered once, then cleared
    // More than 20 ticks after the last one that went ahead: shown.
    g_ticks += 21;
    QVERIFY(!copy->Part3_MoveOrCopyTheFiles_ProgressUpdate(12, 100));
    QCoreApplication::processEvents();
    QCOMPARE(w->ProgBar[3]->Value(), 12.0);
    // The handlers do not share their last time: another step's first update is not held back.
    auto* log = static_cast<Mr_LoggerClassEvents*>(w);
    log->Part1_BuildLogFile_Started(QStringLiteral("Building LogFile"), 10);
    g_ticks += 1;
    QVERIFY(!log->Part1_BuildLogFile_ProgressUpdate(3, 10));
    QCoreApplication::processEvents();
    QCOMPARE(w->ProgBar[4]->Value(), 3.0);
}

// A row tells a time left while its step runs; once the user confirmed an abort, or a stage failed, none stays on
// the page behind the message, nor comes with a later update of the stopping step.
void TestProgress::noTimeLeftOnceTheJobStops_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("abort confirmed") << "abort";
    QTest::newRow("a stage failed") << "failure";
}

void TestProgress::noTimeLeftOnceTheJobStops()
{
    QFETCH(QString, how);
    Main::Main* w = m_window;
    auto* copy = static_cast<Mr_CopyClassEvents*>(w);
    const QString clean = QStringLiteral("Folder Splitting");
    freshTicks();
    copy->Part3_MoveOrCopyTheFiles_Started(clean, 400);
    g_ticks += 1800;
    QVERIFY(!copy->Part3_MoveOrCopyTheFiles_ProgressUpdate(100, 400));
    QCoreApplication::processEvents();
    QCOMPARE(split(w->ProgBox[3]->title(), clean).time, QStringLiteral("About a minute remaining."));

    if (how == QLatin1String("abort")) {
        w->ProgAbortButton_Action();
        QCoreApplication::processEvents();
        const QList<QMessageBox*> asked = MessageLayer::showing(w);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(MessageLayer::messageOf(asked.first()).objectName, QStringLiteral("ReallyAbort"));
        QVERIFY(MessageLayer::answer(asked.first(), 0));
    } else {
        copy->CopyFailed(QStringLiteral("Out of room."), QLWorkUnitClass::create(0));
    }
    QCoreApplication::processEvents();
    Caption shown = split(w->ProgBox[3]->title(), clean);
    QCOMPARE(shown.time, QString());
    QCOMPARE(shown.items, QStringLiteral("100 of 400 Items done."));

    // The step reports once more before it notices.
    g_ticks += 600;
    QCOMPARE(copy->Part3_MoveOrCopyTheFiles_ProgressUpdate(200, 400), how == QLatin1String("abort"));
    QCoreApplication::processEvents();
    shown = split(w->ProgBox[3]->title(), clean);
    QCOMPARE(shown.time, QString());
    QCOMPARE(shown.items, QStringLiteral("200 of 400 Items done."));
}

void TestProgress::stepBoxTops()
{
    Main::Main* w = m_window;
    w->GUI_ChangePanel(2);
    QTRY_COMPARE(w->currentPage(), 2);
    auto tops = [w] {
        QList<int> t;
        for (int i = 0; i < 5; ++i)
            t << w->windowRect(w->ProgBox[i]).top();
        return t;
    };
    // At rest every box is collapsed: 30 high, 12 apart.
    QCOMPARE(tops(), (QList<int>{52, 94, 136, 178, 220}));
    // A running stage's box grows to 60 and the boxes below it move down.
    static_cast<Mr_SortClassEvents*>(w)->SortingStart();
    QCoreApplication::processEvents();
    g_ticks += 100;
    QTRY_VERIFY(!w->ProgBox[1]->isTransitioning());
    QCOMPARE(tops(), (QList<int>{52, 94, 166, 208, 250}));
    QCOMPARE(w->ProgBox[1]->height(), 60);
    QVERIFY(w->ProgAbortButton->isEnabled());
    QCOMPARE(w->ProgDimple[1]->BackgroundColor(), QRgb(0xE5DD00));
}

void TestProgress::sizeColumn_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0") << "0"
                       << "0 KB";
    QTest::newRow("500") << "500"
                         << "1 KB";
    QTest::newRow("1500") << "1500"
                          << "1 KB";
    QTest::newRow("2047") << "2047"
                          << "2 KB";
    QTest::newRow("1 MiB - 1") << "1048575"
                               << "1024 KB";
    QTest::newRow("1 MiB") << "1048576"
                           << "1.0 MB";
    QTest::newRow("1 GiB - 1") << "1073741823"
                               << "1024.0 MB";
    QTest::newRow("1 GiB") << "1073741824"
                           << "1.0 GB";
    QTest::newRow("5 000 000 000") << "5000000000"
                                   << "4.7 GB";
    QTest::newRow("empty") << ""
                           << "0 KB";
    QTest::newRow("not a number") << "many"
                                  << "0 KB";
}

void TestProgress::sizeColumn()
{
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QCOMPARE(Main::Main::previewSizeText(value), shown);
}

void TestProgress::previewHeadline_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withTree");
    QTest::addColumn<QString>("headline");
    QTest::newRow("split") << 0 << true << "PREVIEW: Splitting from Folder \"Photos\":";
    QTest::newRow("unsplit") << 1 << true << "PREVIEW: UnSplitting to Folder \"Merged\":";
    QTest::newRow("no tree") << 0 << false << "PREVIEW: Splitting from Folder \"Photos\":";
}

void TestProgress::previewHeadline()
{
    QFETCH(int, type);
    QFETCH(bool, withTree);
    QFETCH(QString, headline);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Photos"));
    QDir(dir.path()).mkpath(QStringLiteral("Merged"));
    auto unit = QLWorkUnitClass::create(type);
    if (type == 0)
        unit->sSourceFolder = FolderItem::fromPathBytes(dir.path().toUtf8() + "/Photos");
    unit->DestinationFolder = FolderItem::fromPathBytes(dir.path().toUtf8() + "/Merged");
    KTTreeNodeRef root;
    if (withTree) {
        root = KTTreeNode::create();
        root->Value(0, QStringLiteral("Merged"));
        const KTTreeNodeRef child = root->AddChild();
        child->Value(0, QStringLiteral("a.txt"));
        child->Value(1, QStringLiteral("2047"));
    }
    QVERIFY(!static_cast<Mr_PreviewClassEvents*>(m_window)->Part1_BuildListBox_Finished(unit, root));
    QTRY_VERIFY(m_window->currentPage() == 3 && !m_window->isChangingPage());
    QCOMPARE(m_window->PreHeadline->text(), headline);
    if (withTree) {
        QCOMPARE(m_window->PreListBox->ObjectCount(), 2); // the root expanded
        QCOMPARE(m_window->PreListBox->Cell(1, 0), QStringLiteral("a.txt"));
        QCOMPARE(m_window->PreListBox->Cell(1, 1), QStringLiteral("2 KB"));
    } else {
        QCOMPARE(m_window->PreListBox->ObjectCount(), 0);
    }
}

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
