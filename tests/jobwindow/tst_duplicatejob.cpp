// An unsplit job whose duplicates are answered in the job window: the real list builder, sort and copy
// stages on real folders, the copy stage's two questions going to the window's pane and rename prompt, and
// the disk compared afterwards, so that an answer that loses a file fails.
#include "fixtures/FsFixtures.h"
#include "host/ListBuilderHost.h"
#include "host/ScriptedCopyOwner.h"
#include "host/ScriptedHost.h"
#include "host/ScriptedSortOwner.h"
#include "jobwindow/flow/DuplicatePane.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/flow/TextInput.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/listbuilder/Mr_ListBuilderClass.h"
#include "stages/sort/Mr_SortClass.h"
#include "support/WindowSandbox.h"

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>

namespace {

// The copy stage's owner as the window has it for the two questions: they go to the window.
class WindowCopyOwner : public ScriptedCopyOwner {
public:
    WindowCopyOwner(ScriptedHost& host, Main::Main* window) : ScriptedCopyOwner(host), m_window(window) {}
    int Part2_CheckForAndResolveDuplicates_DuplicateFound(FolderItem source, FolderItem destination, int number,
                                                          int total) override
    {
        ScriptedCopyOwner::Part2_CheckForAndResolveDuplicates_DuplicateFound(source, destination, number, total);
        return m_window->duplicateFound(source, destination, number, total);
    }
    int Part2_CheckForAndResolveDuplicates_ManualRename(const QString& headline, QString& name, int selStart,
                                                        int selLength) override
    {
        const void* headlineText = headline.constData();
        const void* offeredText = name.constData();
        const int answer = m_window->manualRename(headline, name, selStart, selLength);
        std::lock_guard lock(m_mutex);
        m_texts = {headlineText, offeredText, name.constData()};
        return answer;
    }

    // Where the texts of the last rename question lay on the stage's side: its headline, the name it offered and the
    // name it took back.
    struct Texts {
        const void* headline = nullptr;
        const void* offered = nullptr;
        const void* taken = nullptr;
    };
    Texts lastRenameTexts() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    Main::Main* m_window;
    mutable std::mutex m_mutex;
    Texts m_texts;
};

// Every file below the folder as "rel=content", sorted.
QStringList snapshot(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << path.mid(folder.size() + 1) + '=' + QString::fromUtf8(FsFixtures::readFile(path.toUtf8()));
    }
    out.sort();
    return out;
}

// One unsplit job planned by the real list builder and sort, then copied by the real copy stage whose owner asks
// the window.
struct UnsplitJob {
    ScriptedHost host; // before the stages: its register outlives their threads
    ListBuilderHost listOwner{host};
    ScriptedSortOwner sortOwner{host};
    WindowCopyOwner copyOwner;
    Mr_ListBuilderClass listBuilder{&listOwner};
    Mr_SortClass sort{&sortOwner};
    Mr_CopyClass copy{&copyOwner};

    explicit UnsplitJob(Main::Main* window) : copyOwner(host, window) {}

    // Plans the job and starts its copy stage; false when the plan failed.
    bool start(const QList<FolderItem>& sources, const FolderItem& destination, int copyBehave, int duplicateBehave)
    {
        auto job = QLWorkUnitClass::create(1);
        job->uSourceFolder = sources;
        job->DestinationFolder = destination;
        job->uNameBehave = 1;
        job->AliasesBehave = 1;
        job->InvisiblesBehave = 7;
        job->CopyBehave = copyBehave;
        job->uDuplicateBehave = duplicateBehave;
        listBuilder.AddWorkUnit(job);
        if (!listBuilder.Run() || listOwner.waitForEnd() != QLatin1String("ListBuildingDone"))
            return false;
        sort.AddWorkUnit(listOwner.doneRecord());
        if (!sort.Run() || sortOwner.waitForEnd() != QLatin1String("SortingDone"))
            return false;
        copy.AddWorkUnit(sortOwner.doneRecord());
        return copy.Run();
    }
};

} // namespace

class TestDuplicateJob : public QObject {
    Q_OBJECT
private slots:
    void unsplitAnsweredInThePane();
    void renamePromptAsksAgain();
    void renamePromptSharesNoTextWithTheStage();
};

void TestDuplicateJob::unsplitAnsweredInThePane()
{
    WindowSandbox sandbox;
    QTemporaryDir dir;
    const QByteArray root = dir.path().toUtf8();
    // One duplicate already on disk; both sources hold a.txt.
    QVERIFY(FsFixtures::build(root, {"s1/a.txt=first", "s1/b.txt=bee", "s2/a.txt=second", "dst/a.txt=there"}));
    auto* w = new Main::Main(1);
    w->show();
    DuplicatePane* pane = w->duplicatePane();

    UnsplitJob job(w);
    QVERIFY(job.start({FolderItem::fromPathBytes(root + "/s1"), FolderItem::fromPathBytes(root + "/s2")},
                      FolderItem::fromPathBytes(root + "/dst"), 1, 1)); // copy; Ask

    // 1 of 2: s1's a.txt against the file on disk, renamed by hand.
    QTRY_VERIFY(pane->questionOpen());
    QTRY_COMPARE(w->currentPage(), 4);
    QVERIFY(w->DupExplanation->text().startsWith(QStringLiteral("Duplicate No. 1 of 2")));
    QCOMPARE(pane->DupSource().pathBytes(), root + "/s1/a.txt");
    QCOMPARE(pane->DupDestination().pathBytes(), root + "/dst/a.txt");
    w->DupButtonManualRename->click();
    QTRY_VERIFY(pane->prompt());
    QCOMPARE(pane->prompt()->V->text(), QStringLiteral("a.txt"));
    QTest::keyClicks(pane->prompt()->V, QStringLiteral("from s1"));
    pane->prompt()->BOK->click();

    // 2 of 2: s2's a.txt against the same file, which the answer replaces.
    QTRY_VERIFY(pane->questionOpen());
    QVERIFY(w->DupExplanation->text().startsWith(QStringLiteral("Duplicate No. 2 of 2")));
    QCOMPARE(pane->DupSource().pathBytes(), root + "/s2/a.txt");
    w->DupButtonReplace->click();

    QTRY_COMPARE_WITH_TIMEOUT(job.copyOwner.waitForEnd(0), QStringLiteral("CopyDone"), 30000);
    QCOMPARE(snapshot(QString::fromUtf8(root + "/dst")),
             QStringList({"a.txt=second", "b.txt=bee", "from s1.txt=first"}));
    // Copied, so the sources are as they were.
    QCOMPARE(snapshot(QString::fromUtf8(root + "/s1")), QStringList({"a.txt=first", "b.txt=bee"}));
    QCOMPARE(snapshot(QString::fromUtf8(root + "/s2")), QStringList({"a.txt=second"}));
    delete w;
}

void TestDuplicateJob::renamePromptAsksAgain()
{
    WindowSandbox sandbox;
    QTemporaryDir dir;
    const QByteArray root = dir.path().toUtf8();
    QVERIFY(FsFixtures::build(root, {"s/a.txt=new", "dst/a.txt=old", "dst/b.txt=bee"}));
    auto* w = new Main::Main(1);
    w->show();
    DuplicatePane* pane = w->duplicatePane();

    UnsplitJob job(w);
    // Moved; Manual Rename: no pane, only the prompt.
    QVERIFY(job.start({FolderItem::fromPathBytes(root + "/s")}, FolderItem::fromPathBytes(root + "/dst"), 2, 5));

    // A taken name, then an invalid one: each time the prompt comes again with the text left in it.
    const QStringList typed = {QStringLiteral("b.txt"), QStringLiteral("x/y"), QStringLiteral("c.txt")};
    QString expectedText = QStringLiteral("a.txt");
    for (const QString& name : typed) {
        QTRY_VERIFY(pane->prompt());
        TextInput* prompt = pane->prompt();
        QCOMPARE(prompt->M->text(), QStringLiteral("Enter a new Name for \"a.txt\"."));
        QCOMPARE(prompt->V->text(), expectedText);
        QCOMPARE(prompt->V->selectedText(), expectedText.left(1)); // the range of the name's own stem
        prompt->V->setText(name);
        QPointer<TextInput> answered = prompt;
        prompt->BOK->click();
        QTRY_VERIFY(!answered);
        expectedText = name;
    }
    QTRY_COMPARE_WITH_TIMEOUT(job.copyOwner.waitForEnd(0), QStringLiteral("CopyDone"), 30000);
    QCOMPARE(snapshot(QString::fromUtf8(root + "/dst")), QStringList({"a.txt=old", "b.txt=bee", "c.txt=new"}));
    QCOMPARE(snapshot(QString::fromUtf8(root + "/s")), QStringList());
    QCOMPARE(w->currentPage(), 1); // the prompt keeps the window's page
    delete w;
}

// A text's buffer is freed by its last holder, and the prompt's widgets hold theirs in Qt's code, whose count the
// thread sanitizer cannot see: the prompt and the stage each keep texts of their own, never one buffer of both.
void TestDuplicateJob::renamePromptSharesNoTextWithTheStage()
{
    WindowSandbox sandbox;
    QTemporaryDir dir;
    const QByteArray root = dir.path().toUtf8();
    QVERIFY(FsFixtures::build(root, {"s/a.txt=new", "dst/a.txt=old"}));
    auto* w = new Main::Main(1);
    w->show();
    DuplicatePane* pane = w->duplicatePane();

    UnsplitJob job(w);
    QVERIFY(job.start({FolderItem::fromPathBytes(root + "/s")}, FolderItem::fromPathBytes(root + "/dst"), 1, 5));
    QTRY_VERIFY(pane->prompt());
    TextInput* prompt = pane->prompt();
    // Each held here, so that no buffer compared below can be freed and its place taken by another.
    const QString shownHeadline = prompt->M->text();
    const QString shownName = prompt->V->text();
    prompt->V->clear();
    QTest::keyClicks(prompt->V, QStringLiteral("c.txt")); // a text the field makes itself
    const QString typed = prompt->V->text();
    prompt->BOK->click();
    QTRY_COMPARE_WITH_TIMEOUT(job.copyOwner.waitForEnd(0), QStringLiteral("CopyDone"), 30000);
    QCOMPARE(snapshot(QString::fromUtf8(root + "/dst")), QStringList({"a.txt=old", "c.txt=new"}));

    const WindowCopyOwner::Texts stage = job.copyOwner.lastRenameTexts();
    QCOMPARE(shownHeadline, QStringLiteral("Enter a new Name for \"a.txt\"."));
    QVERIFY(stage.headline != shownHeadline.constData());
    QCOMPARE(shownName, QStringLiteral("a.txt"));
    QVERIFY(stage.offered != shownName.constData());
    QCOMPARE(typed, QStringLiteral("c.txt"));
    QVERIFY(stage.taken != typed.constData());
    delete w;
}

QTEST_MAIN(TestDuplicateJob)
#include "tst_duplicatejob.moc"
