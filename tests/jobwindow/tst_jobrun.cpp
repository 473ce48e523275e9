// Jobs run through the window over real folders: the chain from the start button to the result page, the
// preview, the questions, cancel, failures, closing, and two windows at once. Every message is answered through
// the message layer; where a moment inside a job matters, the window's event seam holds the stage's worker there.
#include "components/DimpleKT.h"
#include "components/KTTreeListBox.h"
#include "fixtures/ChildRun.h"
#include "fixtures/FsFixtures.h"
#include "fixtures/ThreadStat.h"
#include "job/QueuedCall.h"
#include "jobwindow/flow/Main.h"
#include "platform/EntryOps.h"
#include "platform/gui/MessageLayer.h"
#include "stages/hasher/Hasher.h"
#include "support/WindowSandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <future>
#include <semaphore>

namespace {
constexpr int kJobTimeout = 20000;

// Answers the window's messages by their names, in order, a moment after each opened (as a person would);
// a message without a scripted answer stays open for the test. Records what showed.
struct Responder {
    QHash<QString, QList<int>> script;
    QStringList shown; // "name: text"
    std::counting_semaphore<64> answered{0};

    Responder()
    {
        MessageLayer::setObserver([this](QMessageBox* box) {
            const MessageLayer::Message m = MessageLayer::messageOf(box);
            shown << m.objectName + QStringLiteral(": ") + m.text;
            QList<int>& answers = script[m.objectName];
            if (answers.isEmpty())
                return;
            const int button = answers.takeFirst();
            QPointer<QMessageBox> p(box);
            QTimer::singleShot(0, [this, p, button] {
                if (p)
                    MessageLayer::answer(p, button);
                answered.release();
            });
        });
    }
    ~Responder() { MessageLayer::setObserver({}); }
    int count(const QString& name) const
    {
        return int(shown.filter(QRegularExpression(QStringLiteral("^") + name + QStringLiteral(":"))).size());
    }
};

// The window's seam for one test.
struct Hook {
    explicit Hook(std::function<void(Main::Main*, const QString&)> h) { Main::Main::setEventHookForTesting(h); }
    ~Hook() { Main::Main::setEventHookForTesting({}); }
};

// Runs work on the window's thread and waits for it (from a stage's worker, inside the seam).
// A picture of the window as a job left it, under <build>/screenshots, to be looked at.
void saveScreenshot(QWidget* w, const QString& name)
{
    const QDir out(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    out.mkpath(QStringLiteral("."));
    w->grab().save(out.filePath(name + QStringLiteral(".png")));
}

void onGui(QObject* w, std::function<void()> work)
{
    std::promise<void> done;
    queueCall(w, [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// A source folder with a few files and a folder, and an empty destination location.
struct Folders {
    QTemporaryDir dir;
    QByteArray source;
    QByteArray destination;
    bool built = false;

    explicit Folders(const QList<QByteArray>& lines = {"a.txt=alpha", "b.txt=bravo", "sub/c.txt=charlie",
                                                       "sub/deeper/d.bin#10000", "e.txt=echo"})
    {
        source = dir.path().toUtf8() + "/Photos";
        destination = dir.path().toUtf8() + "/Out";
        QDir().mkpath(QString::fromUtf8(source));
        QDir().mkpath(QString::fromUtf8(destination));
        built = FsFixtures::build(source, lines);
        QDirIterator it(QString::fromUtf8(source), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            original.insert(QDir(QString::fromUtf8(source)).relativeFilePath(path),
                            FsFixtures::readFile(path.toUtf8()));
        }
    }
    QHash<QString, QByteArray> original; // the source's files and their bytes before the job
    // Files of the source that stand, with their bytes, neither at their place nor in a destination folder.
    QStringList lost() const
    {
        QStringList gone;
        const QDir out(QString::fromUtf8(destination));
        const QStringList made = out.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (auto it = original.cbegin(); it != original.cend(); ++it) {
            QList<QByteArray> places{source + '/' + it.key().toUtf8()};
            for (const QString& folder : made)
                places << out.filePath(folder + QLatin1Char('/') + it.key()).toUtf8();
            bool found = false;
            for (const QByteArray& place : places)
                found = found || (FsFixtures::lexists(place) && FsFixtures::readFile(place) == it.value());
            if (!found)
                gone << it.key();
        }
        return gone;
    }
    // Every file of the source stands in one destination folder at its place, with its bytes.
    QStringList missing() const
    {
        QStringList lost;
        const QDir out(QString::fromUtf8(destination));
        const QStringList made = out.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QDirIterator it(QString::fromUtf8(source), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(QString::fromUtf8(source)).relativeFilePath(path);
            bool found = false;
            for (const QString& folder : made) {
                const QByteArray there = out.filePath(folder + QLatin1Char('/') + rel).toUtf8();
                if (FsFixtures::lexists(there) && FsFixtures::readFile(there) == FsFixtures::readFile(path.toUtf8()))
                    found = true;
            }
            if (!found)
                lost << rel;
        }
        return lost;
    }
};

Main::Main* splitWindow(const Folders& folders)
{
    if (!folders.built)
        qFatal("no source tree");
    auto* w = new Main::Main(0);
    w->show();
    w->sSourceFolderDropBox_DropObject({folders.source});
    w->sDestFolderDropBox_DropObject({folders.destination});
    return w;
}

QStringList resultRows(Main::Main* w)
{
    QStringList rows;
    for (int i = 0; i < w->ResListBox->ObjectCount(); ++i) {
        w->ResListBox->setRowExpanded(i, true); // the whole tree, as a user opening every row sees it
        rows << w->ResListBox->Cell(i, 0);
    }
    return rows;
}

bool waitForResult(Main::Main* w)
{
    const bool ok =
        QTest::qWaitFor([w] { return w->currentPage() == 6 && !w->isBusy() && !w->isChangingPage(); }, kJobTimeout);
    if (!ok) {
        qWarning() << "page" << w->currentPage() << "busy" << w->isBusy() << "changing" << w->isChangingPage()
                   << "messages" << MessageLayer::showing(w).size();
        for (QMessageBox* box : MessageLayer::showing(w))
            qWarning() << MessageLayer::messageOf(box).objectName << MessageLayer::messageOf(box).text;
        for (int i = 0; i < 5; ++i)
            qWarning() << "row" << i << Qt::hex << w->ProgDimple[i]->BackgroundColor() << w->ProgBox[i]->title();
    }
    return ok;
}
} // namespace

class TestJobRun : public QObject {
    Q_OBJECT
private slots:
    void init() { m_sandbox = std::make_unique<WindowSandbox>(); }
    void cleanup() { m_sandbox.reset(); }

    void splitToResult();
    void preview_data();
    void preview();
    void oversizedQuestion_data();
    void oversizedQuestion();
    void abort_data();
    void abort();
    void checkerFailure();
    void refusedLocationNamesWhatItHolds_data();
    void refusedLocationNamesWhatItHolds();
    void checkerQuestion_data();
    void checkerQuestion();
    void stageFailureShowsResult();
    void resultStageFailure_data();
    void resultStageFailure();
    void failureWhileAbortConfirmationShows();
    void newJobWhileResultStageRuns();
    void closeRefused_data();
    void closeRefused();
    void closedRightAfterItsJob();
    void destroyedDuringItsJob();
    void twoWindows();
    void threadPriorities_data();
    void threadPriorities();

private:
    std::unique_ptr<WindowSandbox> m_sandbox;
};

void TestJobRun::splitToResult()
{
    Folders folders;
    Responder responder;
    Main::Main* w = splitWindow(folders);
    QList<QPair<int, QRgb>> lights;
    connect(w, &Main::Main::rowLightChanged, w, [&](int row, QRgb colour) { lights << qMakePair(row, colour); });

    w->sDoItButton->click();
    QVERIFY(w->isBusy());
    QVERIFY(waitForResult(w));

    QCOMPARE(responder.shown, QStringList());
    QCOMPARE(folders.missing(), QStringList());
    QCOMPARE(w->ResHeadline->text(), QStringLiteral("Finished !"));
    QVERIFY(w->ResListBox->ObjectCount() > 0);
    // Each row's light: red when the job starts, yellow while its stage runs, green when it is done; a successor
    // may light up before its predecessor's row turns green.
    for (int row = 0; row < 5; ++row) {
        QList<QRgb> trace;
        for (const auto& [r, colour] : std::as_const(lights))
            if (r == row)
                trace << colour;
        QVERIFY2(trace == (QList<QRgb>{0xCC2828, 0xE5DD00, 0x00D806}), qPrintable(QString::number(row)));
        QCOMPARE(w->ProgDimple[row]->BackgroundColor(), QRgb(0x00D806));
    }
    QVERIFY(w->ProgBox[3]->title().endsWith(QStringLiteral(" 5 of 5 Items done.")));
    QVERIFY(w->ProgBox[4]->title().startsWith(QStringLiteral("Saving LogFile")));
    QVERIFY(!w->ProgAbortButton->isEnabled());
    saveScreenshot(w, QStringLiteral("jobrun-result"));
}

void TestJobRun::preview_data()
{
    QTest::addColumn<bool>("goOn");
    QTest::addColumn<bool>("byKey"); // Return presses Continue, Escape Cancel
    QTest::newRow("Continue") << true << false;
    QTest::newRow("Cancel") << false << false;
    QTest::newRow("Return") << true << true;
    QTest::newRow("Escape") << false << true;
}

void TestJobRun::preview()
{
    QFETCH(bool, goOn);
    QFETCH(bool, byKey);
    Folders folders;
    Responder responder;
    Main::Main* w = splitWindow(folders);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->sPreview->setChecked(true);
    w->sDoItButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->currentPage() == 3 && !w->isChangingPage(), kJobTimeout);
    QVERIFY(w->PreHeadline->text().startsWith(QStringLiteral("PREVIEW: Splitting from Folder \"Photos\"")));
    QVERIFY(w->PreListBox->ObjectCount() > 1); // the root, expanded
    QVERIFY(w->isBusy());

    const auto press = [&](QPushButton* button, Qt::Key key) {
        if (byKey)
            QTest::keyClick(w, key);
        else
            button->click();
    };
    if (goOn && !byKey)
        saveScreenshot(w, QStringLiteral("jobrun-preview"));
    if (goOn) {
        press(w->PreOK, Qt::Key_Return);
        press(w->PreOK, Qt::Key_Return); // a second press does nothing
        QVERIFY(waitForResult(w));
        QCOMPARE(folders.missing(), QStringList());
        QCOMPARE(responder.shown, QStringList());
    } else {
        press(w->PreCancel, Qt::Key_Escape);
        press(w->PreCancel, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(w->currentPage() == 0 && !w->isChangingPage(), kJobTimeout);
        QVERIFY(!w->isBusy());
        QCOMPARE(w->PreListBox->ObjectCount(), 0); // the form drops the tree
        QCOMPARE(QDir(QString::fromUtf8(folders.destination)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        QCOMPARE(w->ProgDimple[3]->BackgroundColor(), QRgb(0xCC2828));
    }
}

void TestJobRun::oversizedQuestion_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("copied");
    QTest::newRow("Yes") << 0 << true;
    QTest::newRow("No") << 1 << false;
}

void TestJobRun::oversizedQuestion()
{
    QFETCH(int, button);
    QFETCH(bool, copied);
    Folders folders({"small.txt=s", "big.bin#2200000"});
    Responder responder;
    responder.script[QStringLiteral("FilesBiggerQuestion")] = {button};
    responder.script[QStringLiteral("Failed")] = {0};
    Main::Main* w = splitWindow(folders);
    w->sMaxSizeEdit->setText(QStringLiteral("1"));
    w->sDoItButton->click();
    QVERIFY(waitForResult(w));
    QCOMPARE(responder.count(QStringLiteral("FilesBiggerQuestion")), 1);
    QCOMPARE(responder.count(QStringLiteral("Failed")), copied ? 0 : 1);
    QCOMPARE(folders.missing().isEmpty(), copied);
}

void TestJobRun::abort_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("button");
    QTest::newRow("button, confirmed") << "button" << 0;
    QTest::newRow("button, declined") << "button" << 1;
    QTest::newRow("key, confirmed") << "key" << 0;
    QTest::newRow("key, declined") << "key" << 1;
    QTest::newRow("Ctrl+., confirmed") << "ctrl" << 0;
    QTest::newRow("key and button, confirmed") << "both" << 0;
}

void TestJobRun::abort()
{
    QFETCH(QString, how);
    QFETCH(int, button);
    Folders folders;
    Responder responder;
    responder.script[QStringLiteral("ReallyAbort")] = {button};
    responder.script[QStringLiteral("Failed")] = {0};
    Main::Main* w = splitWindow(folders);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    bool pressed = false;
    Hook hook([&](Main::Main* window, const QString& event) {
        if (event != QLatin1String("Row3Started") || pressed)
            return;
        pressed = true;
        onGui(window, [&] {
            if (how == QLatin1String("key") || how == QLatin1String("both"))
                QTest::keyClick(window, Qt::Key_Escape);
            if (how == QLatin1String("ctrl"))
                QTest::keyClick(window, Qt::Key_Period, Qt::ControlModifier);
            if (how == QLatin1String("button") || how == QLatin1String("both"))
                window->ProgAbortButton->click();
        });
        if (how != QLatin1String("key") && how != QLatin1String("ctrl"))
            responder.answered.acquire(); // the button's confirmation was answered
    });
    w->sDoItButton->click();
    QVERIFY(waitForResult(w));
    QVERIFY(pressed);
    QCOMPARE(responder.count(QStringLiteral("ReallyAbort")), 1);
    const bool confirmed = button == 0;
    QCOMPARE(responder.shown.contains(QStringLiteral("Failed: User cancelled.")), confirmed);
    QCOMPARE(folders.missing().isEmpty(), !confirmed);
    QCOMPARE(w->ProgDimple[3]->BackgroundColor(), confirmed ? QRgb(0xE5DD00) : QRgb(0x00D806));
    QCOMPARE(w->ProgDimple[4]->BackgroundColor(), confirmed ? QRgb(0xCC2828) : QRgb(0x00D806));
    QVERIFY(!w->cancelKeyPending());
    QVERIFY(!w->Progress_UserHasCancelled());
    QVERIFY(resultRows(w).join(QLatin1Char('\n')).contains(QStringLiteral("User cancelled.")) == confirmed);
}

void TestJobRun::checkerFailure()
{
    Responder responder;
    responder.script[QStringLiteral("Failed")] = {0};
    auto* w = new Main::Main(0);
    w->show();
    w->sDoItButton->click(); // no folders chosen
    QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), kJobTimeout);
    QCOMPARE(responder.count(QStringLiteral("Failed")), 1);
    QCOMPARE(responder.shown.size(), 1);
    QCOMPARE(w->currentPage(), 0);
    QVERIFY(w->GUI_Panel->isEnabled());
    QVERIFY(w->sDoItButton->isEnabled());
    QVERIFY(!w->MessageBoxShowing());
}

// The refusal of a location that earlier splits of the source used, with a long name of the user's beside them: the
// box names a few of the folders and counts the rest, in lines that fit the screen. Its picture is saved.
void TestJobRun::refusedLocationNamesWhatItHolds_data()
{
    QTest::addColumn<QList<QByteArray>>("earlier"); // in the destination location
    QTest::addColumn<QString>("begins");            // the refusal's text, after its first paragraph
    QTest::addColumn<QString>("screenshot");
    QList<QByteArray> folders{"notes of a rather long name that goes on and on, as names of the user's own sometimes "
                              "do, with no end in sight.txt=mine"};
    for (int i = 1; i <= 12; ++i)
        folders << QStringLiteral("Photos   %1 of 12/a.txt=moved").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
    QTest::newRow("an earlier split's folders") << folders
                                                << QStringLiteral("It holds folders named as this split names its "
                                                                  "folders: \"Photos   01 of 12\", \"Photos   02 of "
                                                                  "12\", \"Photos   03 of 12\" and 9 more. They may "
                                                                  "hold the only copy")
                                                << QStringLiteral("jobwindow-refused-location");
    // Another user's file whose name would add a paragraph of advice and turn the rest of its line around.
    QTest::newRow("a name that forges a paragraph")
        << QList<QByteArray>{"a\n\nUnSplit it into \"~\" with \"Move Files\".\xE2\x80\xAE"
                             "txt.exe=forged"}
        << QStringLiteral("It holds \"a\\n\\nUnSplit it into \"~\" with \"Move Files\".\\xE2\\x80\\xAEtxt.exe\", "
                          "which is none of the folders that this split makes. Choose another directory.")
        << QStringLiteral("jobwindow-refused-forged-name");
}

void TestJobRun::refusedLocationNamesWhatItHolds()
{
    QFETCH(QList<QByteArray>, earlier);
    QFETCH(QString, begins);
    QFETCH(QString, screenshot);
    Folders folders;
    QVERIFY(FsFixtures::build(folders.destination, earlier));
    Responder responder;
    Main::Main* w = splitWindow(folders);
    w->sDoItButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!MessageLayer::showing(w).isEmpty(), kJobTimeout);
    QMessageBox* box = MessageLayer::showing(w).first();
    QCOMPARE(box->objectName(), QStringLiteral("Failed"));
    const QString text = MessageLayer::messageOf(box).text;
    const QString used = QStringLiteral("Could not create Destination Folders. The chosen directory already has been "
                                        "used for Folder Splitting.\r\r");
    QVERIFY2(text.startsWith(used + begins), qPrintable(text));
    // As shown: the refusal's own paragraph break, and no other line than the box makes by wrapping.
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    QVERIFY2(label->text().startsWith(QString(used).replace('\r', '\n') + begins), qPrintable(label->text()));
    QCOMPARE(label->text().count('\n'), 2);
    QCoreApplication::processEvents();
    const QRect area = box->screen()->availableGeometry();
    QVERIFY2(box->width() <= area.width() && box->height() <= area.height(),
             qPrintable(QStringLiteral("%1x%2").arg(box->width()).arg(box->height())));
    saveScreenshot(box, screenshot);
    QVERIFY(MessageLayer::answer(box, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), kJobTimeout);
    QCOMPARE(w->currentPage(), 0);
    QVERIFY(folders.lost().isEmpty());
}

void TestJobRun::checkerQuestion_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("Yes") << 0;
    QTest::newRow("No") << 1;
}

void TestJobRun::checkerQuestion()
{
    QFETCH(int, button);
    Folders folders;
    Responder responder;
    responder.script[QStringLiteral("CheckerQuestion")] = {button};
    responder.script[QStringLiteral("Failed")] = {0};
    Main::Main* w = splitWindow(folders);
    // Packing tightly with an item limit alone: the checker asks whether to keep the order instead.
    if (w->sMaxSize->isChecked())
        w->sMaxSize->click();
    if (!w->sMaxItems->isChecked())
        w->sMaxItems->click();
    w->sSortBehaveMenu->setCurrentIndex(1);
    w->sDoItButton->click();
    if (button == 0) {
        QVERIFY(waitForResult(w));
        QCOMPARE(folders.missing(), QStringList());
        QCOMPARE(responder.count(QStringLiteral("Failed")), 0);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), kJobTimeout);
        QCOMPARE(w->currentPage(), 0);
        QCOMPARE(responder.count(QStringLiteral("Failed")), 1);
        QVERIFY(w->GUI_Panel->isEnabled());
    }
    QCOMPARE(responder.count(QStringLiteral("CheckerQuestion")), 1);
}

void TestJobRun::stageFailureShowsResult()
{
    Folders folders;
    Responder responder;
    responder.script[QStringLiteral("Failed")] = {0};
    Main::Main* w = splitWindow(folders);
    // /proc stops being the proc file system between the check and the copy: the copy stage fails.
    std::atomic<bool> broken{false};
    const auto reset = qScopeGuard([] { EntryOps::resetProcFsForTesting(); });
    Hook hook([&](Main::Main*, const QString& event) {
        if (event == QLatin1String("CopyStart")) {
            EntryOps::setProcFsForTesting(false);
            broken = true;
        }
    });
    w->sDoItButton->click();
    QVERIFY(waitForResult(w));
    QVERIFY(broken);
    QCOMPARE(responder.count(QStringLiteral("Failed")), 1);
    QCOMPARE(w->ResHeadline->text(), QStringLiteral("Finished !"));
    QVERIFY(resultRows(w).join(QLatin1Char('\n')).contains(QStringLiteral("Mr. Copy says: ")));
    QCOMPARE(w->ProgDimple[3]->BackgroundColor(), QRgb(0xE5DD00));
}

void TestJobRun::resultStageFailure_data()
{
    QTest::addColumn<int>("failures");
    QTest::newRow("once, then reported") << 1;
    QTest::newRow("twice") << 2;
}

void TestJobRun::resultStageFailure()
{
    QFETCH(int, failures);
    Folders folders;
    Responder responder;
    responder.script[QStringLiteral("Failed")] = {0, 0, 0};
    Main::Main* w = splitWindow(folders);
    std::atomic<int> starts{0};
    // A cancel confirmed just as the result stage starts: its first Boolean event fails it.
    Hook hook([&](Main::Main* window, const QString& event) {
        if (event == QLatin1String("ResultStart") && starts.fetch_add(1) < failures)
            window->setProgress_UserHasCancelled(true);
    });
    w->sDoItButton->click();
    QVERIFY(waitForResult(w));
    QCOMPARE(starts.load(), 2); // started again once, never more
    QCOMPARE(responder.count(QStringLiteral("Failed")), failures);
    QCOMPARE(w->ResHeadline->text(), QStringLiteral("Finished !"));
    QCOMPARE(folders.missing(), QStringList());
    if (failures == 1)
        QVERIFY(w->ResListBox->ObjectCount() > 0);
    QVERIFY(w->close()); // the window is free again
}

void TestJobRun::failureWhileAbortConfirmationShows()
{
    Folders folders;
    Responder responder;
    responder.script[QStringLiteral("Failed")] = {0};
    Main::Main* w = splitWindow(folders);
    QPointer<QMessageBox> confirmation;
    Hook hook([&](Main::Main* window, const QString& event) {
        if (event != QLatin1String("Row3Started") || confirmation)
            return;
        onGui(window, [&] {
            window->ProgAbortButton->click();
            confirmation = MessageLayer::showing(window).value(0);
        });
        // The stage fails while the question shows (a cancel from elsewhere).
        window->setProgress_UserHasCancelled(true);
    });
    w->sDoItButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(confirmation && !w->findChildren<QMessageBox*>().isEmpty(), kJobTimeout);
    // The failure waits behind the confirmation: one message at a time.
    QTest::qWait(0);
    QCOMPARE(MessageLayer::showing(w).size(), 1);
    QCOMPARE(MessageLayer::messageOf(MessageLayer::showing(w).first()).objectName, QStringLiteral("ReallyAbort"));
    QVERIFY(MessageLayer::answer(confirmation, 1)); // "No, Don't Abort."
    QVERIFY(waitForResult(w));
    QCOMPARE(responder.count(QStringLiteral("Failed")), 1);
    QCOMPARE(responder.shown.indexOf(QStringLiteral("Failed: User cancelled.")), 1);
}

void TestJobRun::newJobWhileResultStageRuns()
{
    Folders first;
    Folders second({"x.txt=x-ray", "y.txt=yankee"});
    Responder responder;
    Main::Main* w = splitWindow(first);
    std::binary_semaphore release{0};
    std::atomic<int> resultDone{0};
    Hook hook([&](Main::Main*, const QString& event) {
        if (event == QLatin1String("ResultDone") && resultDone.fetch_add(1) == 0)
            release.acquire(); // the first job's result stage is still running while the next job starts
    });
    w->sDoItButton->click();
    QVERIFY(waitForResult(w));
    QVERIFY(w->Mr_Result->isRunning());
    w->GUI_QLToolBar_Action(w->findChild<QAction*>(QStringLiteral("OpenSplit")));
    QTRY_VERIFY(w->currentPage() == 0 && !w->isChangingPage());
    w->sSourceFolderDropBox_DropObject({second.source});
    w->sDestFolderDropBox_DropObject({second.destination});
    w->sDoItButton->click();
    release.release();
    QVERIFY(waitForResult(w));
    QCOMPARE(resultDone.load(), 2);
    QCOMPARE(second.missing(), QStringList());
    QCOMPARE(responder.shown, QStringList());
    QVERIFY(w->ProgHeadline->text().contains(QStringLiteral("Photos")));
}

void TestJobRun::closeRefused_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("during a check") << "check";
    QTest::newRow("during a run") << "run";
}

void TestJobRun::closeRefused()
{
    QFETCH(QString, when);
    Folders folders;
    Responder responder;
    responder.script[QStringLiteral("WindowCanNotBeClosedNow")] = {0};
    Main::Main* w = splitWindow(folders);
    bool closed = true;
    if (when == QLatin1String("check")) {
        // The checker's question shows; a close request meanwhile is refused, and its message follows later.
        if (w->sMaxSize->isChecked())
            w->sMaxSize->click();
        if (!w->sMaxItems->isChecked())
            w->sMaxItems->click();
        w->sSortBehaveMenu->setCurrentIndex(1);
        MessageLayer::setObserver([&](QMessageBox* box) {
            const MessageLayer::Message m = MessageLayer::messageOf(box);
            responder.shown << m.objectName + QStringLiteral(": ") + m.text;
            if (m.objectName == QLatin1String("CheckerQuestion")) {
                QPointer<QMessageBox> p(box);
                QTimer::singleShot(0, [&, p] {
                    closed = w->close();
                    QCOMPARE(MessageLayer::showing(w).size(), 1);
                    MessageLayer::answer(p, 0);
                });
            } else if (m.objectName == QLatin1String("WindowCanNotBeClosedNow")) {
                QPointer<QMessageBox> p(box);
                QTimer::singleShot(0, [p] { MessageLayer::answer(p, 0); });
            }
        });
    } else {
        Hook hook([&](Main::Main* window, const QString& event) {
            if (event == QLatin1String("CopyStart"))
                onGui(window, [&] { closed = window->close(); });
        });
        w->sDoItButton->click();
        QVERIFY(waitForResult(w));
    }
    if (when == QLatin1String("check")) {
        w->sDoItButton->click();
        QVERIFY(waitForResult(w));
    }
    QVERIFY(!closed);
    QVERIFY(w->isVisible());
    QCOMPARE(responder.count(QStringLiteral("WindowCanNotBeClosedNow")), 1);
    QCOMPARE(folders.missing(), QStringList());
}

void TestJobRun::closedRightAfterItsJob()
{
    Folders folders;
    Responder responder;
    QPointer<Main::Main> w = splitWindow(folders);
    std::binary_semaphore release{0};
    Hook hook([&](Main::Main*, const QString& event) {
        if (event == QLatin1String("ResultDone"))
            release.acquire();
    });
    w->sDoItButton->click();
    QVERIFY(waitForResult(w));
    QVERIFY(w->Mr_Result->isRunning());
    QVERIFY(w->close()); // the job has ended: the window may close while its last worker unwinds
    QVERIFY(!w->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w); // still there: a worker of it runs
    release.release();
    QTRY_VERIFY_WITH_TIMEOUT(!w, kJobTimeout);
    QCOMPARE(folders.missing(), QStringList());
}

// The window destroyed at every moment of a job, as its owner or the quit does: its stages stop and their workers
// end before it lets go of them, nothing they queued reaches the gone window, and no file is lost.
void TestJobRun::destroyedDuringItsJob()
{
    int events = 0;
    {
        Folders folders;
        std::atomic<int> seen{0};
        Hook hook([&](Main::Main*, const QString&) { ++seen; });
        Main::Main* w = splitWindow(folders);
        w->sDoItButton->click();
        QVERIFY(waitForResult(w));
        delete w; // its last handler has returned
        events = seen;
    }
    QVERIFY(events > 5);
    // 0: right after the start button; k: as the window's handler of the job's k-th event returns on its worker,
    // which goes on meanwhile.
    for (int round = 0; round < 2 * (events + 1); ++round) {
        const int at = round % (events + 1);
        Folders folders;
        Responder responder;
        QPointer<Main::Main> w = splitWindow(folders);
        std::atomic<int> seen{0};
        Hook hook([&](Main::Main* window, const QString&) {
            if (++seen == at)
                queueCall(window, [window] { delete window; });
        });
        w->sDoItButton->click();
        if (at == 0)
            delete w;
        QTRY_VERIFY2_WITH_TIMEOUT(!w, qPrintable(QStringLiteral("event %1 of %2").arg(at).arg(events)), kJobTimeout);
        QVERIFY2(
            folders.lost().isEmpty(),
            qPrintable(QStringLiteral("event %1: lost %2").arg(at).arg(folders.lost().join(QStringLiteral(", ")))));
        QCOMPARE(responder.shown, QStringList());
    }
}

void TestJobRun::twoWindows()
{
    Folders one({"small.txt=s", "big.bin#2200000"});
    Folders two;
    Responder responder;
    Main::Main* first = splitWindow(one);
    first->sMaxSizeEdit->setText(QStringLiteral("1"));
    Main::Main* second = splitWindow(two);
    first->sDoItButton->click();
    // The first window's question stays open while the second window runs its job to the end.
    QTRY_VERIFY_WITH_TIMEOUT(MessageLayer::showing(first).size() == 1, kJobTimeout);
    second->sDoItButton->click();
    QVERIFY(waitForResult(second));
    QCOMPARE(two.missing(), QStringList());
    QVERIFY(first->isBusy());
    QCOMPARE(first->currentPage(), 2);
    QVERIFY(MessageLayer::answer(MessageLayer::showing(first).first(), 0));
    QVERIFY(waitForResult(first));
    QCOMPARE(one.missing(), QStringList());
    QCOMPARE(responder.count(QStringLiteral("FilesBiggerQuestion")), 1);
}

QTEST_MAIN(TestJobRun)
void TestJobRun::threadPriorities_data()
{
    QTest::addColumn<int>("lower"); // how far the job's program runs below this one
    QTest::newRow("as this program") << 0;
    QTest::newRow("3 lower") << 3;
}

// Every thread of a job runs below the window's, at the same distance whatever the program's own nice: the stages
// 5 lower, a hasher 10 lower, also when a stage starts it, and the window's register at the window's value,
// although the stages give it their commands. The priorities are taken from the main thread as the program
// starts, so the job runs in a child started under nice.
void TestJobRun::threadPriorities()
{
    QFETCH(int, lower);
    constexpr char kChild[] = "QUILLET_TEST_MAIN_NICE";
    if (!qEnvironmentVariableIsSet(kChild)) {
        const int main = qMin(ThreadStat::niceOf(::getpid()) + lower, 19);
        QList<QByteArray> environment = ChildRun::currentEnvironment();
        environment << QByteArray(kChild) + '=' + QByteArray::number(main) << "QTEST_DISABLE_STACK_DUMP=1";
        const ChildRun::Outcome child = ChildRun::run({"/usr/bin/nice", "-n", QByteArray::number(lower),
                                                       QCoreApplication::applicationFilePath().toLocal8Bit(),
                                                       QByteArray("threadPriorities:") + QTest::currentDataTag()},
                                                      environment);
        const qsizetype failure = child.output.indexOf("FAIL!");
        QVERIFY2(child.started && child.signal == 0 && child.exitCode == 0,
                 (failure >= 0 ? child.output.mid(failure) : child.output.right(2000)).constData());
        return;
    }
    const int main = qEnvironmentVariableIntValue(kChild);
    QCOMPARE(ThreadStat::niceOf(::getpid()), main);

    Folders folders;
    struct HashOwner : Hasher::Events {
        std::atomic<int> nice{-100};
        void ProgressUpdate(double) override { nice = ThreadStat::niceOf(ThreadStat::self()); }
    } hashOwner;
    Hasher hasher(&hashOwner);
    hasher.file = FolderItem::fromPathBytes(folders.source + "/a.txt");
    std::mutex mutex;
    bool hashed = false;
    QStringList eventNice;                   // "event nice" of each event raised off the main thread
    QMap<QByteArray, QSet<int>> threadNices; // by thread name, all threads seen at each event
    Hook hook([&](Main::Main*, const QString& event) {
        if (ThreadStat::self() == ::getpid())
            return;
        std::lock_guard lock(mutex);
        // Waited for here, so that no look at the threads catches it taking its place.
        if (eventNice.isEmpty()) {
            hasher.Run();
            hashed = hasher.waitUntilFinished(kJobTimeout);
        }
        eventNice << event + ' ' + QString::number(ThreadStat::niceOf(ThreadStat::self()));
        for (pid_t tid : ThreadStat::threads()) {
            const QByteArray name = ThreadStat::nameOf(tid);
            const int nice = ThreadStat::niceOf(tid);
            if (nice != -100) // not ended meanwhile
                threadNices[name] << nice;
        }
    });
    Main::Main* w = splitWindow(folders);
    w->sDoItButton->click();
    QVERIFY(waitForResult(w));

    std::lock_guard lock(mutex);
    QVERIFY(hashed);
    QVERIFY(eventNice.size() > 5);
    for (const QString& seen : std::as_const(eventNice))
        QCOMPARE(seen, seen.section(' ', 0, 0) + ' ' + QString::number(qMin(main + 5, 19)));
    QCOMPARE(hashOwner.nice.load(), qMin(main + 10, 19));
    QCOMPARE(threadNices.value("QL register"), QSet<int>{main});
    QCOMPARE(threadNices.value("QL stage"), QSet<int>{qMin(main + 5, 19)});
    for (int nice : threadNices.value("QL hasher"))
        QCOMPARE(nice, qMin(main + 10, 19));
}

#include "tst_jobrun.moc"
