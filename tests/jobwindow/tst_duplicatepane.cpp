// The duplicate pane and the rename prompt: questions asked from a stage's worker and answered through the
// pane's buttons, the message layer and the prompt; what the pane shows of the two files (sizes, dates,
// digests, differences in red); hashing on its own only for small items; late answers and late hash
// results dropped; a stopped stage released.
#include "components/ProgressBarKT.h"
#include "fixtures/FsFixtures.h"
#include "job/RegisteredThread.h"
#include "job/RunningThreadsRegister.h"
#include "jobwindow/flow/DuplicatePane.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/flow/TextInput.h"
#include "platform/gui/MessageLayer.h"
#include "prefs/NRVPrefsManager.h"
#include "stages/hasher/Hasher.h"
#include "support/WindowSandbox.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/time.h>

namespace {

// Stored in an Asker until its question returns; none of the answers these tests expect is this
// value, so seeing it means the worker is still waiting.
constexpr int kNoAnswer = -1000;

// A stage's worker that asks one of the window's questions and keeps the answer.
class Asker : public RegisteredThread, private RegisteredThread::Events {
public:
    // The worker is the receiver of its own events, so the thread's run lands in Event_Run below.
    Asker() { setThreadOwner(this); }
    // Stops the worker and waits for it before the question, answer and register it uses are
    // destroyed.
    ~Asker() override { stopAndWait(); }

    // Set before Run(); it is called on the worker thread and blocks there until the window
    // answers.
    std::function<int()> question;
    // Written by the worker and polled by the GUI thread, hence atomic.
    std::atomic<int> answer{kNoAnswer};

    // Each asker carries its own register of running threads, so no outside register has to
    // outlive it.
    RunningThreadsRegister* WhereIsMyRegister() override { return &m_register; }

protected:
    void Event_Run() override { answer = question(); }

private:
    RunningThreadsRegister m_register;
};

// The text the pane should show for a file's digest: the content's MD5 in the Hasher's text form,
// with every carriage return turned into a line feed to match the label.
QString hexOf(const QByteArray& content)
{
    return Hasher::digestText(QCryptographicHash::hash(content, QCryptographicHash::Md5)).replace('\r', '\n');
}

// Only the red, green and blue bytes are kept, so alpha plays no part when compared with
// kDifferent or kSame.
QRgb colourOf(const QLabel* label)
{
    return label->palette().color(QPalette::Active, QPalette::WindowText).rgb() & 0xFFFFFF;
}

// Sets both the access and the modification time to the given whole second; true when utimes
// succeeds.
bool setModified(const QByteArray& path, qint64 seconds)
{
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimes(path.constData(), times) == 0;
}

// Sets the limit in KiB for hashing without a click; tests that must see no automatic hashing set
// 0.
void setLimit(qint32 kib)
{
    NRVPrefsManager::SetPref(QStringLiteral("DuplicateDialogMaximumFileSizeForAutomaticHashing"), kib);
}

} // namespace

// Every test slot gets a fresh sandbox, temporary folder and window from init() and loses them in
// cleanup(). Askers live in a std::list, whose elements never move, so the references that ask()
// and askName() return stay valid as further askers are added.
class TestDuplicatePane : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowSandbox> sandbox;
    std::unique_ptr<QTemporaryDir> dir;
    QByteArray root;
    // Guarded, so cleanup() sees when the window is already gone.
    QPointer<Main::Main> w;
    DuplicatePane* pane = nullptr;
    std::list<Asker> askers;

    QByteArray path(const QByteArray& rel) const { return root + '/' + rel; }
    FolderItem item(const QByteArray& rel) const { return FolderItem::fromPathBytes(path(rel)); }

    // Asks about source and destination on a new worker and waits until the pane shows the question.
    Asker& ask(const QByteArray& source, const QByteArray& destination, int number = 1, int total = 1)
    {
        Asker& a = askers.emplace_back();
        // The items are made here on the GUI thread and copied into the lambda, which runs on the
        // worker.
        const FolderItem s = item(source), d = item(destination);
        // A plain pointer is captured; cleanup() destroys the askers, stopping their workers,
        // before the sandbox deletes the window.
        Main::Main* window = w;
        a.question = [window, s, d, number, total] { return window->duplicateFound(s, d, number, total); };
        // questionOpen() gives 0 when no question is open and otherwise a value for the open one;
        // remembering it lets the wait below tell a new question from one that was already
        // showing.
        const quint64 before = pane->questionOpen();
        a.Run();
        // A timeout only warns: the test's own checks then fail on the missing question.
        if (!QTest::qWaitFor([&] { return pane->questionOpen() != 0 && pane->questionOpen() != before; }))
            qWarning("the question never showed");
        return a;
    }
    // The name is edited on the worker thread and written to result after manualRename returns,
    // before the answer is stored, so a caller that has seen the answer through answerOf can read
    // it.
    Asker& askName(const QString& message, const QString& name, int selStart, int selLength, QString* result)
    {
        Asker& a = askers.emplace_back();
        Main::Main* window = w;
        a.question = [window, message, name, selStart, selLength, result] {
            // A copy, because manualRename changes the name it is given by reference.
            QString n = name;
            const int code = window->manualRename(message, n, selStart, selLength);
            *result = n;
            return code;
        };
        a.Run();
        if (!QTest::qWaitFor([&] { return pane->prompt() != nullptr; }))
            qWarning("the prompt never showed");
        return a;
    }
    // Waits for the worker's answer with QTest's default timeout; after a timeout it warns and
    // returns kNoAnswer.
    static int answerOf(Asker& a)
    {
        if (!QTest::qWaitFor([&] { return a.answer.load() != kNoAnswer; }))
            qWarning("no answer came");
        return a.answer.load();
    }
    // Lets every queued result of the hashers arrive.
    void settleHashers()
    {
        // Both hashers are joined first, so every result they queue to the GUI thread is already
        // posted; five rounds of event processing then deliver it and whatever it posts in turn.
        w->DupSHasher->waitUntilFinished(30000);
        w->DupDHasher->waitUntilFinished(30000);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    QMessageBox* abortQuestion()
    {
        // Polls the window's message layer for its first shown box; null when none appears before
        // the timeout.
        QMessageBox* box = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            const auto boxes = MessageLayer::showing(w);
            box = boxes.isEmpty() ? nullptr : boxes.first();
            return box != nullptr;
        });
        Q_UNUSED(shown);
        return box;
    }

private slots:
    void init()
    {
        // The sandbox comes before the window, so the window is built with the sandbox's
        // preferences and font.
        sandbox = std::make_unique<WindowSandbox>();
        dir = std::make_unique<QTemporaryDir>();
        root = dir->path().toUtf8();
        w = new Main::Main(1);
        w->show();
        pane = w->duplicatePane();
        // Null selects the pane's own creation dates; sizesAndDates installs a source of its own,
        // reset again in cleanup().
        DuplicatePane::setCreationDateSourceForTesting(nullptr);
    }
    void cleanup()
    {
        // Releases a prompt or question still waiting before the askers' workers are stopped and
        // joined below.
        if (w)
            w->stopDuplicatePane();
        // Destroying the askers stops their workers while the window they call is still alive.
        askers.clear();
        DuplicatePane::setCreationDateSourceForTesting(nullptr);
        // Deleting the sandbox deletes the window and resets the preferences, so a limit set by
        // one test does not reach the next.
        sandbox.reset();
        FolderItem::fromPathBytes(root).removeTree(); // names that are not UTF-8 as well
        dir.reset();
    }

    void answers_data();
    void answers();
    void abortConfirmedAndDeclined();
    void answerToAnOlderQuestionIsDropped();
    void killReleasesTheWait();
    void secondDuplicateRefillsThePane();
    void namesAndPathsBreakBetweenParts_data();
    void namesAndPathsBreakBetweenParts();
    void sizesAndDates_data();
    void sizesAndDates();
    void automaticHashing_data();
    void automaticHashing();
    void digests_data();
    void digests();
    void answerWhileHashing();
    void calculateAfterAnAnswer();
    void revealThroughTheDesktop();
    void aFileTheDesktopCannotShowIsNamed();
    void applyToAllCarriesIntoTheNextJob();
    void renamePrompt_data();
    void renamePrompt();
    void renamePromptPlacement();
    void droppedPromptAnswersNothing();
};

void TestDuplicatePane::answers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("applyToAll");
    QTest::addColumn<int>("code");
    // The four buttons give 2 to 5; with Apply to All checked each code is 16 higher, e.g. skip 4
    // becomes 20.
    QTest::newRow("skip") << "DupButtonSkip" << false << 4;
    QTest::newRow("replace") << "DupButtonReplace" << false << 3;
    QTest::newRow("auto rename") << "DupButtonAutoRename" << false << 2;
    QTest::newRow("manual rename") << "DupButtonManualRename" << false << 5;
    QTest::newRow("skip for all") << "DupButtonSkip" << true << 20;
    QTest::newRow("replace for all") << "DupButtonReplace" << true << 19;
    QTest::newRow("auto rename for all") << "DupButtonAutoRename" << true << 18;
    QTest::newRow("manual rename for all") << "DupButtonManualRename" << true << 21;
}

void TestDuplicatePane::answers()
{
    QFETCH(QString, button);
    QFETCH(bool, applyToAll);
    QFETCH(int, code);
    QVERIFY(FsFixtures::build(root, {"s/a.txt=one", "d/a.txt=two"}));
    w->DupCheckApplyToAll->setChecked(applyToAll);
    Asker& a = ask("s/a.txt", "d/a.txt");
    QTRY_COMPARE(w->currentPage(), 4);
    QCOMPARE(w->DupSName->text(), QStringLiteral("a.txt"));
    QCOMPARE(a.answer.load(), kNoAnswer); // it waits

    // The button is found by its object name, the row's first column.
    qobject_cast<QPushButton*>(control(w, button))->click();
    QCOMPARE(answerOf(a), code);
    // Answered: both files let go, both columns cleared, the page stays.
    QCOMPARE(pane->questionOpen(), quint64(0));
    QVERIFY(pane->DupSource().isNull() && pane->DupDestination().isNull());
    QVERIFY(w->DupSName->text().isEmpty() && w->DupDPath->text().isEmpty());
    // Answering does not untick Apply to All; applyToAllCarriesIntoTheNextJob relies on the same
    // rule.
    QCOMPARE(w->DupCheckApplyToAll->isChecked(), applyToAll);
}

void TestDuplicatePane::abortConfirmedAndDeclined()
{
    QVERIFY(FsFixtures::build(root, {"s/a.txt=one", "d/a.txt=two"}));
    Asker& a = ask("s/a.txt", "d/a.txt");

    // Abort asks for confirmation before anything reaches the worker.
    w->DupButtonAbort->click();
    QMessageBox* box = abortQuestion();
    QVERIFY(box);
    QCOMPARE(MessageLayer::messageOf(box).text, QStringLiteral("Abort ?"));
    QVERIFY(MessageLayer::answer(box, 1)); // "No, Don't Abort."
    // Several rounds of events give a wrongly delivered answer time to reach the worker before the
    // check.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(a.answer.load(), kNoAnswer);
    QVERIFY(pane->questionOpen() != 0);
    QCOMPARE(w->DupSName->text(), QStringLiteral("a.txt"));

    w->DupButtonAbort->click();
    box = abortQuestion();
    QVERIFY(box);
    QVERIFY(MessageLayer::answer(box, 0)); // "Yes, Abort."
    // Confirming answers the waiting worker with kAbort.
    QCOMPARE(answerOf(a), DuplicateAnswer::kAbort);
}

// The old confirmation is kept open while the worker it belonged to is killed and a new one asks.
void TestDuplicatePane::answerToAnOlderQuestionIsDropped()
{
    QVERIFY(FsFixtures::build(root, {"s/a.txt=one", "d/a.txt=two", "s/b.txt=three", "d/b.txt=four"}));
    // Question 1 of 2, left open while its abort confirmation shows.
    Asker& first = ask("s/a.txt", "d/a.txt", 1, 2);
    w->DupButtonAbort->click();
    QMessageBox* box = abortQuestion();
    QVERIFY(box);
    // The stage stops meanwhile and a new run asks about the next file.
    first.Kill();
    // Killing the worker ends its wait with kAbort, although the confirmation is still unanswered.
    QCOMPARE(answerOf(first), DuplicateAnswer::kAbort);
    Asker& second = ask("s/b.txt", "d/b.txt", 2, 2);
    QCOMPARE(w->DupSName->text(), QStringLiteral("b.txt"));

    // The old confirmation does not answer the new question.
    QVERIFY(MessageLayer::answer(box, 0));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Still waiting: the confirmation belonged to the killed question.
    QCOMPARE(second.answer.load(), kNoAnswer);
    QVERIFY(pane->questionOpen() != 0);
    w->DupButtonSkip->click();
    QCOMPARE(answerOf(second), DuplicateMode::kSkip);
}

void TestDuplicatePane::killReleasesTheWait()
{
    QVERIFY(FsFixtures::build(root, {"s/a.txt=one", "d/a.txt=two"}));
    Asker& a = ask("s/a.txt", "d/a.txt");
    // Kill alone, with no button pressed, ends the wait.
    a.Kill();
    QVERIFY(a.waitUntilFinished(30000));
    QCOMPARE(a.answer.load(), DuplicateAnswer::kAbort);
    // A button pressed afterwards gives nothing and clears the pane.
    w->DupButtonReplace->click();
    QCOMPARE(pane->questionOpen(), quint64(0));
    QVERIFY(w->DupSName->text().isEmpty());
}

// After the first question is answered and another page is shown, a second question must bring the
// pane back, filled for the new files.
void TestDuplicatePane::secondDuplicateRefillsThePane()
{
    QVERIFY(FsFixtures::build(root, {"s/a.txt=one", "d/a.txt=two", "s/b.txt#5000", "d/b.txt=x"}));
    Asker& first = ask("s/a.txt", "d/a.txt", 1, 3);
    // The explanation starts with the number and total passed to duplicateFound.
    QVERIFY(w->DupExplanation->text().startsWith(QStringLiteral("Duplicate No. 1 of 3\n\nA file called \"a.txt\"")));
    w->DupButtonAutoRename->click();
    QCOMPARE(answerOf(first), 2);
    // Another page is shown, so the next question has to bring page 4 back.
    w->GUI_ChangePanel(2);
    QTRY_COMPARE(w->currentPage(), 2);

    Asker& second = ask("s/b.txt", "d/b.txt", 2, 3);
    QTRY_COMPARE(w->currentPage(), 4); // switched to again
    QCOMPARE(w->DupExplanation->text(),
             QStringLiteral("Duplicate No. 2 of 3\n\nA file called \"b.txt\" already exists at the Destination "
                            "Location!\n\nThe option \"Replace\" will overwrite the contents of the Destination "
                            "File."));
    QCOMPARE(w->DupSName->text(), QStringLiteral("b.txt"));
    // Sizes show space taken on disk in 4 KB blocks: the source's 5000 bytes fill two, 8 KB, and
    // the destination's single byte x fills one, 4 KB.
    QCOMPARE(w->DupSSize->text(), QStringLiteral("8 KB"));
    QCOMPARE(w->DupDSize->text(), QStringLiteral("4 KB"));
    // The path labels may show a shortened text; their tooltips hold the full path.
    QCOMPARE(w->DupSPath->toolTip(), QString::fromUtf8(path("s/b.txt")));
    QCOMPARE(w->DupDPath->toolTip(), QString::fromUtf8(path("d/b.txt")));
    w->DupButtonSkip->click();
    QCOMPARE(answerOf(second), 4);
}

void TestDuplicatePane::namesAndPathsBreakBetweenParts_data()
{
    QTest::addColumn<QByteArray>("folder"); // below the temporary folder
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("a name of words") << QByteArray("s") << QByteArray("Holiday pictures of the summer file 2.txt");
    QTest::newRow("folders of words") << QByteArray("Photos Leftovers/Photos Leftovers 2 of 3")
                                      << QByteArray("file 2.txt");
    QTest::newRow("a word longer than a line")
        << QByteArray("s") << QByteArray("Averyveryverylongfilenamewithoutanyblanks_and_more.txt");
    QTest::newRow("words and a long word")
        << QByteArray("Short words then") << QByteArray("a Verylongfilenamewithoutanyblanksatall.txt");
    QTest::newRow("not UTF-8, surrogate pairs")
        << QByteArray("caf\xe9 folder") << QByteArray("\xf0\x9f\x93\xb7 camera \xf0\x9f\x93\xb7 roll.jpg");
}

// A name or path breaks after a "/" or at a blank, where the next part would not fit the line; inside a part only
// where the part alone is longer than a line.
void TestDuplicatePane::namesAndPathsBreakBetweenParts()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    // No automatic hashing, so only the question's texts take part.
    setLimit(0);
    // The same name under the source folder and under d, so both columns show it.
    QVERIFY(FsFixtures::build(root, {folder + '/' + name + "=x", "d/" + name + "=y"}));
    Asker& q = ask(folder + '/' + name, "d/" + name);
    // Splits a text after each slash or blank, which stays at the end of its part: "a b/c" gives
    // "a ", "b/" and "c".
    const auto parts = [](const QString& text) {
        QStringList list{QString()};
        for (const QChar c : text) {
            list.last() += c;
            if (c == QLatin1Char('/') || c == QLatin1Char(' '))
                list << QString();
        }
        // A text ending in a separator would leave an empty last part.
        if (list.last().isEmpty())
            list.removeLast();
        return list;
    };
    for (QLabel* label : {w->DupSName, w->DupSPath, w->DupDName, w->DupDPath}) {
        // What shows, as one line: the whole text, or one cut in its middle where it needs more lines than the
        // label has.
        const QString full = QString(label->text()).remove(QLatin1Char('\n'));
        // U+2026 is the horizontal ellipsis the label puts where it cut the text.
        QVERIFY2(full == label->toolTip() || full.contains(QChar(0x2026)), qPrintable(full));
        const QFontMetrics metrics = label->fontMetrics();
        // A line broken at a blank keeps the blank at its end, and that blank is not measured.
        const auto width = [&](QString line) {
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
            return metrics.horizontalAdvance(line);
        };
        // The label's own text, with the line breaks the pane put into it.
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        qsizetype offset = 0; // where the next line begins in the full text
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& line = lines.at(i);
            QVERIFY2(width(line) <= label->width(), qPrintable(line));
            // full holds the same characters without the breaks, so offset indexes full.
            offset += line.size();
            if (i + 1 == lines.size())
                break;
            const QString& next = lines.at(i + 1);
            if (line.endsWith(QLatin1Char('/')) || line.endsWith(QLatin1Char(' '))) {
                // Broken between parts, and only because the next part did not fit.
                QVERIFY2(width(line + parts(next).first()) > label->width(), qPrintable(line + "|" + next));
            } else {
                // Inside a part: only one that is longer than a line by itself.
                const QString whole = parts(full.mid(offset - parts(line).last().size())).first();
                QVERIFY2(width(whole) > label->width(), qPrintable(line + "|" + next));
            }
        }
    }
    // Only this one row saves a picture.
    if (QTest::currentDataTag() == QLatin1String("folders of words")) {
        // A picture of the pane with its question, under <build>/screenshots, to be looked at.
        const QDir out(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        out.mkpath(QStringLiteral("."));
        QVERIFY(w->grab().save(out.filePath(QStringLiteral("duplicatepane-question.png"))));
    }
    w->DupButtonSkip->click();
    QCOMPARE(answerOf(q), 4);
}

void TestDuplicatePane::sizesAndDates_data()
{
    QTest::addColumn<qint64>("sourceSize");
    QTest::addColumn<qint64>("destinationSize");
    QTest::addColumn<qint64>("sourceModified"); // seconds since the epoch
    QTest::addColumn<qint64>("destinationModified");
    QTest::addColumn<qint64>("sourceCreated"); // -1: the file system keeps no birth time
    QTest::addColumn<qint64>("destinationCreated");
    QTest::addColumn<bool>("sizesDiffer");
    QTest::addColumn<bool>("modifiedDiffer");
    QTest::addColumn<bool>("createdDiffer");
    // A fixed time, so each row's dates are the same wherever the test runs.
    const qint64 t = 1700000000;
    QTest::newRow("all alike: 1000 and 1100 bytes both take 4 KB")
        << qint64(1000) << qint64(1100) << t << t << t << t << false << false << false;
    // 4096 bytes fill one 4 KB block and 4097 bytes need a second, so one more byte of content
    // makes the shown sizes differ.
    QTest::newRow("4 KB and 8 KB on disk")
        << qint64(4096) << qint64(4097) << t << t << t << t << true << false << false;
    QTest::newRow("modified a day apart")
        << qint64(10) << qint64(10) << t << t + 86400 << t << t << false << true << false;
    // A single second must show as different, which the long time format with its seconds allows.
    QTest::newRow("modified a second apart")
        << qint64(10) << qint64(10) << t << t + 1 << t << t << false << true << false;
    QTest::newRow("created apart") << qint64(10) << qint64(10) << t << t << t << t + 60 << false << false << true;
    QTest::newRow("no birth times: alike")
        << qint64(10) << qint64(10) << t << t << qint64(-1) << qint64(-1) << false << false << false;
    // A birth time against none counts as different: one label has a date, the other is empty.
    QTest::newRow("one birth time") << qint64(10) << qint64(10) << t << t << t << qint64(-1) << false << false << true;
}

void TestDuplicatePane::sizesAndDates()
{
    QFETCH(qint64, sourceSize);
    QFETCH(qint64, destinationSize);
    QFETCH(qint64, sourceModified);
    QFETCH(qint64, destinationModified);
    QFETCH(qint64, sourceCreated);
    QFETCH(qint64, destinationCreated);
    QFETCH(bool, sizesDiffer);
    QFETCH(bool, modifiedDiffer);
    QFETCH(bool, createdDiffer);
    setLimit(0); // no hashing here
    QVERIFY(FsFixtures::writeFile(path("a"), sourceSize) && FsFixtures::writeFile(path("b"), destinationSize));
    QVERIFY(setModified(path("a"), sourceModified) && setModified(path("b"), destinationModified));
    const QByteArray a = path("a");
    // Birth times come from this source, since the file system may keep none; an item at the
    // source's path gets sourceCreated, any other destinationCreated.
    DuplicatePane::setCreationDateSourceForTesting([=](const FolderItem& f) {
        const qint64 s = f.pathBytes() == a ? sourceCreated : destinationCreated;
        // A negative time stands for no birth time and gives a null date, which shows as an empty
        // label.
        return s < 0 ? QDateTime() : QDateTime::fromSecsSinceEpoch(s);
    });
    Asker& q = ask("a", "b");

    // Both labels of a pair take the same colour, kDifferent or kSame, and their texts differ
    // exactly when the row says.
    const auto check = [](QLabel* s, QLabel* d, bool differ) {
        const QRgb expected = differ ? DuplicatePane::kDifferent : DuplicatePane::kSame;
        QCOMPARE(colourOf(s), expected);
        QCOMPARE(colourOf(d), expected);
        QCOMPARE(s->text() != d->text(), differ);
    };
    check(w->DupSSize, w->DupDSize, sizesDiffer);
    check(w->DupSModification, w->DupDModification, modifiedDiffer);
    check(w->DupSCreation, w->DupDCreation, createdDiffer);
    // The short date, three blanks, the long time.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(sourceModified);
    const QLocale locale = QLocale::system();
    QCOMPARE(w->DupSModification->text(), locale.toString(modified.date(), QLocale::ShortFormat) + "   " +
                                              locale.toString(modified.time(), QLocale::LongFormat));
    QCOMPARE(w->DupSCreation->text().isEmpty(), sourceCreated < 0);
    w->DupButtonSkip->click();
    QCOMPARE(answerOf(q), 4);
    // The next question starts black.
    QCOMPARE(colourOf(w->DupSSize), DuplicatePane::kSame);
}

void TestDuplicatePane::automaticHashing_data()
{
    QTest::addColumn<qint32>("limit"); // KiB
    QTest::addColumn<QList<QByteArray>>("files");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<bool>("hashed");
    QTest::addColumn<QString>("destinationText"); // "" the digest of the destination file
    // 1020 KiB and 1024 KiB in bytes: 1044480 and 1048576.
    const QByteArray kib1020 = QByteArray::number(1020 * 1024);
    const QByteArray kib1024 = QByteArray::number(1024 * 1024);
    const QList<QByteArray> small = {"a#10", "b#10"};
    const QString notPossible = QStringLiteral("Not\nPossible");
    QTest::newRow("both below the default limit") << 1024 << QList<QByteArray>{"a#" + kib1020, "b#" + kib1020}
                                                  << QByteArray("a") << QByteArray("b") << true << QString();
    // A file of exactly the limit is not hashed: both items must lie below it.
    QTest::newRow("one at the limit") << 1024 << QList<QByteArray>{"a#" + kib1020, "b#" + kib1024} << QByteArray("a")
                                      << QByteArray("b") << false << QString();
    // Sizes count on disk: 4096 bytes take 4 KiB, below the 8 KiB limit, while 4097 bytes take 8
    // KiB, which equals it.
    QTest::newRow("4 KiB on disk, limit 8 KiB")
        << 8 << QList<QByteArray>{"a#4096", "b#100"} << QByteArray("a") << QByteArray("b") << true << QString();
    QTest::newRow("8 KiB on disk, limit 8 KiB")
        << 8 << QList<QByteArray>{"a#4097", "b#100"} << QByteArray("a") << QByteArray("b") << false << QString();
    // 2^21 KiB and more do not fit 32 bits in bytes.
    QTest::newRow("limit of 2^21 KiB") << qint32(1 << 21) << small << QByteArray("a") << QByteArray("b") << true
                                       << QString();
    QTest::newRow("limit of 2^22 KiB") << qint32(1 << 22) << small << QByteArray("a") << QByteArray("b") << true
                                       << QString();
    QTest::newRow("largest limit") << qint32(0x7FFFFFFF) << small << QByteArray("a") << QByteArray("b") << true
                                   << QString();
    // With limit 0 even empty files wait for Calculate.
    QTest::newRow("limit 0") << 0 << QList<QByteArray>{"a#0", "b#0"} << QByteArray("a") << QByteArray("b") << false
                             << QString();
    // Whatever the kind, small items get their result at once; a link is never followed.
    QTest::newRow("a link") << 1024 << QList<QByteArray>{"a#10", "t#10", "b->t"} << QByteArray("a") << QByteArray("b")
                            << true << notPossible;
    QTest::newRow("a folder") << 1024 << QList<QByteArray>{"a#10", "b/"} << QByteArray("a") << QByteArray("b") << true
                              << notPossible;
    // Packages show Bundle in place of a digest.
    QTest::newRow("two packages") << 1024 << QList<QByteArray>{"a.app/x=1", "b.app/y=2"} << QByteArray("a.app")
                                  << QByteArray("b.app") << true << QStringLiteral("Bundle");
    // The 9000 bytes inside a.app exceed the 8 KiB limit, so neither package is hashed.
    QTest::newRow("two large packages") << 8 << QList<QByteArray>{"a.app/x#9000", "b.app/y=2"} << QByteArray("a.app")
                                        << QByteArray("b.app") << false << QString();
    // b is a FIFO, which gets Not Possible without being read.
    QTest::newRow("a FIFO") << 1024 << QList<QByteArray>{"a#10", "b|"} << QByteArray("a") << QByteArray("b") << true
                            << notPossible;
}

void TestDuplicatePane::automaticHashing()
{
    QFETCH(qint32, limit);
    QFETCH(QList<QByteArray>, files);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, destination);
    QFETCH(bool, hashed);
    QFETCH(QString, destinationText);
    setLimit(limit);
    QVERIFY(FsFixtures::build(root, files));
    Asker& q = ask(source, destination);
    // The two Calculate buttons show exactly when nothing was hashed on its own.
    QCOMPARE(!w->DupHashCalculate[0]->isHidden(), !hashed);
    QCOMPARE(!w->DupHashCalculate[1]->isHidden(), !hashed);
    // Right after the question a small result may already have come, so either the progress bar or
    // the digest may be what shows.
    QCOMPARE(!w->DupSHashProgress->isHidden() || !w->DupSHash->isHidden(), hashed);
    settleHashers();
    QCOMPARE(!w->DupSHash->isHidden(), hashed);
    QCOMPARE(!w->DupDHash->isHidden(), hashed);
    if (hashed) {
        QVERIFY(w->DupSHashProgress->isHidden());
        // For packages both sides show Bundle, so the source is not read.
        const bool packages = source.endsWith(".app");
        QCOMPARE(w->DupSHash->text(), packages ? QStringLiteral("Bundle") : hexOf(FsFixtures::readFile(path(source))));
        QCOMPARE(w->DupDHash->text(),
                 destinationText.isEmpty() ? hexOf(FsFixtures::readFile(path(destination))) : destinationText);
    }
    w->DupButtonSkip->click();
    QCOMPARE(answerOf(q), 4);
}

void TestDuplicatePane::digests_data()
{
    QTest::addColumn<QList<QByteArray>>("files");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<QString>("sourceText"); // empty: the digest of the content
    QTest::addColumn<bool>("differ");
    QTest::newRow("equal digests") << QList<QByteArray>{"a=same", "b=same"} << QByteArray("a") << QByteArray("b")
                                   << QString() << false;
    QTest::newRow("different digests") << QList<QByteArray>{"a=one", "b=two"} << QByteArray("a") << QByteArray("b")
                                       << QString() << true;
    QTest::newRow("two packages") << QList<QByteArray>{"a.app/x=1", "b.app/y=2"} << QByteArray("a.app")
                                  << QByteArray("b.app") << QStringLiteral("Bundle") << false;
    // Bundle against a digest counts as different.
    QTest::newRow("a package and a file") << QList<QByteArray>{"a.app/x=1", "b=2"} << QByteArray("a.app")
                                          << QByteArray("b") << QStringLiteral("Bundle") << true;
    // The source's Not Possible against the destination's digest counts as different.
    QTest::newRow("a FIFO cannot be read") << QList<QByteArray>{"a|", "b=2"} << QByteArray("a") << QByteArray("b")
                                           << QStringLiteral("Not\nPossible") << true;
}

void TestDuplicatePane::digests()
{
    QFETCH(QList<QByteArray>, files);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, destination);
    QFETCH(QString, sourceText);
    QFETCH(bool, differ);
    setLimit(0); // only by "Calculate"
    QVERIFY(FsFixtures::build(root, files));
    Asker& q = ask(source, destination);
    QVERIFY(!w->DupHashCalculate[1]->isHidden());

    // Either button hashes both files and hides both buttons.
    w->DupHashCalculate[1]->click();
    QVERIFY(w->DupHashCalculate[0]->isHidden() && w->DupHashCalculate[1]->isHidden());
    QVERIFY(!w->DupSHashProgress->isHidden() && !w->DupDHashProgress->isHidden());
    settleHashers();
    QVERIFY(!w->DupSHash->isHidden() && !w->DupDHash->isHidden());
    QVERIFY(w->DupSHashProgress->isHidden() && w->DupDHashProgress->isHidden());
    QCOMPARE(w->DupSHash->text(), sourceText.isEmpty() ? hexOf(FsFixtures::readFile(path(source))) : sourceText);
    const QRgb expected = differ ? DuplicatePane::kDifferent : DuplicatePane::kSame;
    // Both digest labels share one colour, as sizes and dates do.
    QCOMPARE(colourOf(w->DupSHash), expected);
    QCOMPARE(colourOf(w->DupDHash), expected);
    QVERIFY(w->DupHashCalculate[0]->isHidden()); // until the next question
    w->DupButtonSkip->click();
    QCOMPARE(answerOf(q), 4);
}

void TestDuplicatePane::answerWhileHashing()
{
    setLimit(0);
    // Large enough that the answer comes while both are read.
    const qint64 size = 3 * Hasher::kBlockSize;
    QVERIFY(FsFixtures::writeFile(path("a"), size) && FsFixtures::writeFile(path("b"), size));
    // c and d serve the second question, asked after the first is answered.
    QVERIFY(FsFixtures::build(root, {"c=1", "d=2"}));
    Asker& first = ask("a", "b");
    w->DupHashCalculate[0]->click();
    w->DupButtonReplace->click(); // before any result came to the GUI thread
    QCOMPARE(answerOf(first), 3);
    settleHashers();
    // Results that arrive after the answer are dropped: labels hidden and empty, bars back at 0.
    QVERIFY(w->DupSHash->isHidden() && w->DupDHash->isHidden());
    QVERIFY(w->DupSHash->text().isEmpty() && w->DupDHash->text().isEmpty());
    QVERIFY(w->DupSHashProgress->isHidden() && w->DupDHashProgress->isHidden());
    QCOMPARE(w->DupSHashProgress->Value(), 0.0);
    QCOMPARE(w->DupDHashProgress->Value(), 0.0);

    Asker& second = ask("c", "d", 2, 2);
    // A new question offers Calculate again.
    QVERIFY(!w->DupHashCalculate[0]->isHidden() && !w->DupHashCalculate[1]->isHidden());
    w->DupButtonSkip->click();
    QCOMPARE(answerOf(second), 4);
}

void TestDuplicatePane::calculateAfterAnAnswer()
{
    setLimit(0);
    QVERIFY(FsFixtures::build(root, {"a=1", "b=2"}));
    Asker& q = ask("a", "b");
    w->DupButtonSkip->click();
    QCOMPARE(answerOf(q), 4);
    // No files any more: both hashes come out empty, alike and black.
    w->DupHashCalculate[0]->click();
    settleHashers();
    QVERIFY(!w->DupSHash->isHidden() && !w->DupDHash->isHidden());
    QVERIFY(w->DupSHash->text().isEmpty() && w->DupDHash->text().isEmpty());
    QCOMPARE(colourOf(w->DupSHash), DuplicatePane::kSame);
}

void TestDuplicatePane::revealThroughTheDesktop()
{
    // The byte 0xFF in both names is not valid UTF-8; the requests below must carry it as %FF.
    QVERIFY(FsFixtures::build(root, {"s/a\xff.txt=1", "d/a\xff.txt=2"}));
    Asker& q = ask("s/a\xff.txt", "d/a\xff.txt");
    // Destination first, then source: the requests are recorded in the order of the clicks, each
    // as "reveal url".
    w->DupReveal[1]->click();
    w->DupReveal[0]->click();
    // The expected URLs start from the temporary folder as a fully encoded file URL, in the form
    // the sandbox records them.
    const QString base = QUrl::fromLocalFile(QString::fromUtf8(root)).toString(QUrl::FullyEncoded);
    QCOMPARE(sandbox->desktopRequests,
             QStringList({"reveal " + base + "/d/a%FF.txt", "reveal " + base + "/s/a%FF.txt"}));
    QCOMPARE(q.answer.load(), kNoAnswer); // the pane keeps waiting
    w->DupButtonSkip->click();
    QCOMPARE(answerOf(q), 4);
    w->DupReveal[0]->click(); // nothing to show after the answer
    QCOMPARE(sandbox->desktopRequests.size(), 2);
}

// A desktop that cannot show the file: the window says so, naming the file, and the question still waits.
void TestDuplicatePane::aFileTheDesktopCannotShowIsNamed()
{
    QVERIFY(FsFixtures::build(root, {"s/a.txt=1", "d/a.txt=2"}));
    Asker& q = ask("s/a.txt", "d/a.txt");
    // Set after the question shows, so only the reveal below meets a desktop that cannot open
    // anything.
    sandbox->desktopOpens = false;
    w->DupReveal[1]->click();
    // Also processes events, so the window's message can appear.
    settleHashers();
    const QList<QMessageBox*> shown = MessageLayer::showing(w);
    QCOMPARE(shown.size(), 1);
    const MessageLayer::Message message = MessageLayer::messageOf(shown.first());
    QCOMPARE(message.text,
             QStringLiteral("\"%1/d/a.txt\" could not be shown in the file manager.").arg(QString::fromUtf8(root)));
    QCOMPARE(message.informativeText,
             QStringLiteral("Neither a file manager nor a program for folders answered on this desktop."));
    // Closing the message leaves the question waiting.
    MessageLayer::answer(shown.first(), 0);
    QCOMPARE(q.answer.load(), kNoAnswer);
    w->DupButtonSkip->click();
    QCOMPARE(answerOf(q), 4);
}

void TestDuplicatePane::applyToAllCarriesIntoTheNextJob()
{
    QVERIFY(FsFixtures::build(root, {"a=1", "b=2"}));
    w->DupCheckApplyToAll->setChecked(true);
    Asker& first = ask("a", "b");
    w->DupButtonAutoRename->click();
    QCOMPARE(answerOf(first), 18);
    // Nothing clears it: the first question of the next job is answered for all its duplicates as well.
    w->GUI_ChangePanel(1);
    QTRY_COMPARE(w->currentPage(), 1);
    // The same files again stand for the first duplicate of the next job.
    Asker& next = ask("a", "b");
    QVERIFY(w->DupCheckApplyToAll->isChecked());
    w->DupButtonSkip->click();
    // Skip answered for all: 20, not 4.
    QCOMPARE(answerOf(next), 20);
}

void TestDuplicatePane::renamePrompt_data()
{
    QTest::addColumn<QString>("typed"); // replaces the selection
    QTest::addColumn<QString>("how");   // "ok", "return", "skip", "escape", "close"
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    // Codes are 0 for OK and Return and -1 for Skip File, Escape and closing; typed text replaces
    // the selected stem abcdef, so report gives report.txt.
    QTest::newRow("OK") << "report"
                        << "ok" << 0 << "report.txt";
    QTest::newRow("Return") << "x"
                            << "return" << 0 << "x.txt";
    QTest::newRow("unchanged") << QString() << "ok" << 0 << "abcdef.txt";
    // Even Skip File hands back the edited name, y.txt, with code -1.
    QTest::newRow("Skip File keeps the text") << "y"
                                              << "skip" << -1 << "y.txt";
    QTest::newRow("Escape") << "z"
                            << "escape" << -1 << "z.txt";
    QTest::newRow("closed") << QString() << "close" << -1 << "abcdef.txt";
}

void TestDuplicatePane::renamePrompt()
{
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(int, code);
    QFETCH(QString, name);
    QString result;
    // A selection from 0 for 6 characters: abcdef, the stem of abcdef.txt.
    Asker& a =
        askName(QStringLiteral("Enter a new Name for \"abcdef.txt\"."), QStringLiteral("abcdef.txt"), 0, 6, &result);
    TextInput* prompt = pane->prompt();
    QVERIFY(prompt && prompt->isVisible());
    QCOMPARE(prompt->M->text(), QStringLiteral("Enter a new Name for \"abcdef.txt\"."));
    // The name without its extension is selected, so typing keeps the extension.
    QCOMPARE(prompt->V->selectedText(), QStringLiteral("abcdef"));
    QCOMPARE(prompt->V->selectionStart(), 0);
    // Typed over the selection; an empty row sends nothing and leaves the offered name.
    if (!typed.isEmpty())
        QTest::keyClicks(prompt->V, typed);
    if (how == QLatin1String("ok"))
        prompt->BOK->click();
    else if (how == QLatin1String("skip"))
        prompt->BSkip->click();
    else if (how == QLatin1String("return"))
        QTest::keyClick(prompt->V, Qt::Key_Return);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(prompt->V, Qt::Key_Escape);
    else
        prompt->close();
    QCOMPARE(answerOf(a), code);
    // The name the worker received, written back before the answer was stored.
    QCOMPARE(result, name);
    // The prompt goes once answered.
    QTRY_VERIFY(!pane->prompt());
}

void TestDuplicatePane::renamePromptPlacement()
{
    // The prompt is centred in the primary screen's available area, not in the window.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Row {
        const char* name;
        QString message;
        QString value;
    };
    const Row rows[] = {
        {"short texts keep the least width", QStringLiteral("Name?"), QStringLiteral("a.txt")},
        {"a long name is capped at 600", QStringLiteral("Enter a new Name."), QString(300, QLatin1Char('n'))},
        {"a medium message", QStringLiteral("Enter a new Name for \"a rather long file name here.txt\"."),
         QStringLiteral("x")},
    };
    for (const Row& row : rows) {
        QString result;
        Asker& a = askName(row.message, row.value, 0, 0, &result);
        TextInput* prompt = pane->prompt();
        QVERIFY2(prompt, row.name);
        const QFontMetricsF metrics(prompt->M->font());
        // The wider of message and value, rounded up to whole pixels.
        const int measured =
            int(std::ceil(std::max(metrics.horizontalAdvance(row.message), metrics.horizontalAdvance(row.value))));
        // Width is the measured text plus 60, at most 600 and at least 340: Name? and a.txt give
        // 340, and 300 letters n give 600.
        const int expected = std::max(std::min(measured + 60, 600), 340);
        QCOMPARE(prompt->width(), expected);
        // The height does not depend on the texts.
        QCOMPARE(prompt->height(), 116);
        QCOMPARE(prompt->x(), area.x() + (area.width() - expected) / 2);
        // The field and OK follow the right edge.
        QCOMPARE(prompt->V->geometry().right(), expected - 20 - 1);
        // right() is x + width - 1, so both end 20 pixels inside the edge: at width 340, at 319.
        QCOMPARE(prompt->BOK->geometry().right(), expected - 20 - 1);
        prompt->BOK->click();
        QCOMPARE(answerOf(a), 0);
        QTRY_VERIFY(!pane->prompt());
    }
}

void TestDuplicatePane::droppedPromptAnswersNothing()
{
    QString first, second;
    Asker& a = askName(QStringLiteral("m"), QStringLiteral("one.txt"), 0, 3, &first);
    // Guarded, to see the dropped prompt deleted.
    QPointer<TextInput> old = pane->prompt();
    // The job ends: the prompt is dropped and its wait released once.
    w->stopDuplicatePane();
    // Dropping answers -1 and hands back the name unchanged.
    QCOMPARE(answerOf(a), -1);
    QCOMPARE(first, QStringLiteral("one.txt"));
    QTRY_VERIFY(!old);

    // A prompt after a dropped one works as before: "new" replaces the selected "two", giving
    // new.txt.
    Asker& b = askName(QStringLiteral("m"), QStringLiteral("two.txt"), 0, 3, &second);
    QVERIFY(pane->prompt());
    QTest::keyClicks(pane->prompt()->V, QStringLiteral("new"));
    pane->prompt()->BOK->click();
    QCOMPARE(answerOf(b), 0);
    QCOMPARE(second, QStringLiteral("new.txt"));
}

// Creates the application and runs each slot between init() and cleanup(), once for each data row.
QTEST_MAIN(TestDuplicatePane)
#include "tst_duplicatepane.moc"
