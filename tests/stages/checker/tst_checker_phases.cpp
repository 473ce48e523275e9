// Every failure of the check, in phase order: each row breaks its own phase and, besides, every later phase
// whose controls and folders it does not touch; the check must stop at the row's own failure.
#include "support/CheckerRun.h"
#include "support/CheckerSandbox.h"

#include "platform/DescriptorBudget.h"

#include <QSet>
#include <QThreadPool>
#include <QtTest>
#include <functional>
#include <latch>
#include <semaphore>
#include <sys/resource.h>

namespace {

// References to one run's form, owner and sandbox, handed to every defect's apply lambda. It owns
// none of them, so it must not outlive the CheckerRun and sandbox it was built from in
// runFirstFailureWins.
struct Setup {
    FakeForm& form;
    ScriptedCheckerOwner& owner;
    CheckerSandbox& sandbox;
};

// One row of a phase table. name becomes the QTest row name, and message is the exact text the
// check must report when this row is the first failure.
struct Defect {
    const char* name;
    QString message;
    QSet<QString> touches;             // what the defect changes; two defects never share a slot
    std::function<bool(Setup&)> apply; // false: cannot be set up here (no immutable flag)
};

// All the box setters below store folders through this conversion, so the fake form holds them in
// the same shape as fillSplit and fillUnsplit do.
QVariant folderValue(const FolderItem& item)
{
    return FormValues::fromFolderItem(item);
}

// Replaces the split source that fillSplit set. Any row that calls this lists "source" in touches,
// so a later row that also sets the source is skipped.
void setSplitSource(Setup& s, const FolderItem& item)
{
    s.form.box("sSourceFolderBox").set(QStringLiteral("sSourceFolder"), folderValue(item));
}
void setSplitLocation(Setup& s, const FolderItem& item)
{
    s.form.box("sDestFolderBox").set(QStringLiteral("sDestFolder"), folderValue(item));
}
// Clearing first makes keys the whole source list and drops the two folders that fillUnsplit put
// in. An empty keys list would leave the box empty.
void setUnsplitSources(Setup& s, const QList<QVariant>& keys)
{
    FakeDictionary& box = s.form.box("uSourceFolderBox");
    box.entries.clear();
    for (const QVariant& key : keys)
        box.add(key);
}
void setUnsplitDestination(Setup& s, const FolderItem& item)
{
    s.form.box("uDestFolderBox").set(QStringLiteral("uDestFolder"), folderValue(item));
}

// The expected text names the preferences folder of the given sandbox, so a table built with one
// sandbox cannot serve a run on another. It must match the check's message exactly, including the
// \r breaks.
QString guardedMove(const CheckerSandbox& sandbox)
{
    return QStringLiteral("You are trying to move important Mac OS System Files !\r") + sandbox.preferencesFolder() +
           QStringLiteral("/\r\rYou do not have sufficient Permissions for that operation.");
}

// Both tables share this message for their "move refused" rows.
const QString kMovingRefused = QStringLiteral(
    "Moving the files is not possible. The Source Folder seems to be on a Read-Only Volume (or on a Volume without "
    "write permission). Files on a Read-Only Volume can only be copied, but not moved.");

// Row order is phase order and is the contract. runFirstFailureWins applies the rows after the
// chosen one, so moving a row changes which failure is expected. The sandbox parameter only feeds
// guardedMove; the lambdas use the Setup's sandbox.
QList<Defect> splitDefects(const CheckerSandbox& sandbox)
{
    return {
        {"no parent",
         "Mr. Checker does not have a parent.",
         {"parent"},
         [](Setup& s) {
             // The parent phase comes first, yet the expected trace still holds "WhoIsMyDaddy"
             // second, so the owner is asked even when it answers with no parent.
             s.owner.setDaddy(nullptr);
             return true;
         }},
        {"no source folder",
         "No Source Folder specified.",
         {"source"},
         [](Setup& s) {
             s.form.box("sSourceFolderBox").entries.clear();
             return true;
         }},
        {"source folder gone",
         "Source Folder does not exist.",
         {"source"},
         [](Setup& s) {
             // item names a path that nothing here creates, so the folder does not exist.
             setSplitSource(s, s.sandbox.item("split/gone"));
             return true;
         }},
        {"source folder invisible",
         "Source Folder is invisible.",
         {"source"},
         [](Setup& s) {
             // The leading dot is what makes this folder invisible to the check.
             setSplitSource(s, s.sandbox.folder("split/.hidden"));
             return true;
         }},
        {"source folder is an alias",
         "Source Folder is an Alias.",
         {"source"},
         [](Setup& s) {
             // A link to the real source folder: the check must refuse it even though its target
             // is valid.
             setSplitSource(s, s.sandbox.link("split/alias", s.sandbox.path("split/src")));
             return true;
         }},
        {"no destination location",
         "No Destination Location specified.",
         {"location"},
         [](Setup& s) {
             s.form.box("sDestFolderBox").entries.clear();
             return true;
         }},
        {"destination location used",
         "Could not create Destination Folders. The chosen directory already has been used for Folder Splitting."
         "\r\rIt holds \"Earlier 1 of 2\", which is none of the folders that this split makes. Choose another "
         "directory.",
         {"location"},
         [](Setup& s) {
             // Creating the file also creates "Earlier 1 of 2" inside the location, a folder from
             // an earlier split that this split would not make.
             s.sandbox.file("split/used/Earlier 1 of 2/file");
             setSplitLocation(s, s.sandbox.item("split/used"));
             return true;
         }},
        {"no limit",
         "Define at least one Condition for the Destination Folders:\r\"Maximum Size\" or \"Maximum "
         "Number of Items\".",
         {"size", "items"},
         [](Setup& s) {
             // Both limits off, so this row claims both "size" and "items", and every later row
             // that touches either one is skipped.
             s.form.checks["sMaxSize"] = false;
             s.form.checks["sMaxItems"] = false;
             return true;
         }},
        {"size not numeric",
         "Maximum Size is not valid.",
         {"size"},
         [](Setup& s) {
             // The checkbox must be on, or the edit text would not be read.
             s.form.checks["sMaxSize"] = true;
             s.form.texts["sMaxSizeEdit"] = "abc";
             return true;
         }},
        {"size zero",
         "Maximum Size is not valid. Zero and negative values are not allowed.",
         {"size"},
         [](Setup& s) {
             s.form.checks["sMaxSize"] = true;
             s.form.texts["sMaxSizeEdit"] = "0";
             return true;
         }},
        {"items not numeric",
         "Maximum Number of Items is not valid.",
         {"items"},
         [](Setup& s) {
             s.form.checks["sMaxItems"] = true;
             s.form.texts["sMaxItemsEdit"] = "abc";
             return true;
         }},
        {"items below one",
         "Maximum Number of Items is not valid. Zero and negative values are not allowed.",
         {"items"},
         [](Setup& s) {
             s.form.checks["sMaxItems"] = true;
             // A fraction below one gets the same zero-and-negative message as "0".
             s.form.texts["sMaxItemsEdit"] = "0.5";
             return true;
         }},
        {"move refused",
         kMovingRefused,
         {"source", "copy"},
         [](Setup& s) {
             // A null result means the folder cannot be made unwritable here. Returning false
             // skips the test when this is the row's own defect, and merely leaves it out when it
             // is a later row.
             const FolderItem readOnly = s.sandbox.unwritableFolder("split/readonly");
             if (readOnly.isNull())
                 return false;
             setSplitSource(s, readOnly);
             // Row 1 of the copy menu selects moving; row 0, in the rows below, selects copying.
             s.form.rows["sCopyBehaveMenu"] = 1;
             return true;
         }},
        {"minimize refused",
         "Minimizing and Limiting the Number of Files per folder is not supported.",
         {"sort", "size", "items"},
         [](Setup& s) {
             // Only the item limit is on while sort row 1 is chosen, a pairing the check rejects.
             // The row also claims "size" so that no later row can switch the size limit back on.
             s.form.checks["sMaxSize"] = false;
             s.form.checks["sMaxItems"] = true;
             s.form.texts["sMaxItemsEdit"] = "100";
             s.form.rows["sSortBehaveMenu"] = 1;
             return true;
         }},
        {"aliases popup on no row",
         "AliasesBehaveMenu has wrong ListIndex.",
         {"aliases"},
         [](Setup& s) {
             // The check rejects row 4 as the ListIndex of this menu.
             s.form.rows["sSpecialAliasesBehaveMenu"] = 4;
             return true;
         }},
        {"move from a system folder",
         guardedMove(sandbox),
         {"source", "copy"},
         [](Setup& s) {
             setSplitSource(s, s.sandbox.folder("config/guarded"));
             s.form.rows["sCopyBehaveMenu"] = 1;
             return true;
         }},
        {"copy from a system folder refused",
         "User cancelled while trying to copy Mac OS System Files.",
         {"source", "copy"},
         [](Setup& s) {
             setSplitSource(s, s.sandbox.folder("config/guarded"));
             // Even with copying chosen, the guarded folder stops the check, and the run ends in
             // the cancel message.
             s.form.rows["sCopyBehaveMenu"] = 0;
             return true;
         }},
        {"same source and destination",
         "Same Source and Destination Folder.",
         {"source", "location"},
         [](Setup& s) {
             setSplitSource(s, s.sandbox.folder("split/empty"));
             // Source and location are the same path, which the check reports before it looks for
             // any nesting.
             setSplitLocation(s, s.sandbox.item("split/empty"));
             return true;
         }},
        {"destination inside the source",
         "Destination Location is inside the Source Folder.",
         {"source", "location"},
         [](Setup& s) {
             setSplitSource(s, s.sandbox.folder("split/outer"));
             // "not yet" is never created, so the check must detect nesting from the paths alone.
             setSplitLocation(s, s.sandbox.item("split/outer/not yet/dest"));
             return true;
         }},
    };
}

// Same contract as splitDefects: row order is phase order, and the sandbox only feeds guardedMove.
QList<Defect> unsplitDefects(const CheckerSandbox& sandbox)
{
    return {
        {"no parent",
         "Mr. Checker does not have a parent.",
         {"parent"},
         [](Setup& s) {
             s.owner.setDaddy(nullptr);
             return true;
         }},
        {"only a nil key",
         "No Source Folder(s) specified.",
         {"sources"},
         [](Setup& s) {
             // Neither a null QVariant nor an empty FolderItem counts as a source, so the list
             // counts as empty.
             setUnsplitSources(s, {QVariant(), folderValue(FolderItem())});
             return true;
         }},
        {"129 folders refused",
         "User cancelled. Number of Source Folders too large.",
         {"sources"},
         [](Setup& s) {
             QList<QVariant> keys;
             // 129 existing folders push the count past what the check accepts, and the run ends
             // in the cancel message.
             for (int i = 0; i < 129; ++i)
                 keys << folderValue(s.sandbox.folder(QStringLiteral("unsplit/many/f%1").arg(i)));
             setUnsplitSources(s, keys);
             return true;
         }},
        {"key that is no folder",
         "One of the Source Folders is nil. This could be a bug.",
         {"sources"},
         [](Setup& s) {
             // The first source is valid, and the second key is a plain string, which the check
             // reports as a nil folder.
             setUnsplitSources(s, {folderValue(s.sandbox.item("unsplit/a")), QStringLiteral("not a folder")});
             return true;
         }},
        {"source folder gone",
         "One of the Source Folders does not exist.",
         {"sources"},
         [](Setup& s) {
             // Like every unsplit row below, the first source stays valid, so the check must look
             // past the first source to find the fault.
             setUnsplitSources(s, {folderValue(s.sandbox.item("unsplit/a")), folderValue(s.sandbox.item("gone"))});
             return true;
         }},
        {"source folder invisible",
         "One of the Source Folders is invisible.",
         {"sources"},
         [](Setup& s) {
             setUnsplitSources(
                 s, {folderValue(s.sandbox.item("unsplit/a")), folderValue(s.sandbox.folder("unsplit/.hidden"))});
             return true;
         }},
        {"source folder is an alias",
         "One of the Source Folders is an Alias.",
         {"sources"},
         [](Setup& s) {
             setUnsplitSources(s, {folderValue(s.sandbox.item("unsplit/a")),
                                   folderValue(s.sandbox.link("unsplit/alias", s.sandbox.path("unsplit/b")))});
             return true;
         }},
        {"no destination folder",
         "No Destination Folder specified.",
         {"destination"},
         [](Setup& s) {
             s.form.box("uDestFolderBox").entries.clear();
             return true;
         }},
        {"move refused",
         kMovingRefused,
         {"sources", "copy"},
         [](Setup& s) {
             const FolderItem readOnly = s.sandbox.unwritableFolder("unsplit/readonly");
             if (readOnly.isNull())
                 return false;
             // Only the second source is unwritable.
             setUnsplitSources(s, {folderValue(s.sandbox.item("unsplit/a")), folderValue(readOnly)});
             s.form.rows["uCopyBehaveMenu"] = 1;
             return true;
         }},
        {"duplicate popup on the separator",
         "DuplicateBehaveMenu has wrong ListIndex.",
         {"duplicates"},
         [](Setup& s) {
             // Row 1 of the duplicate menu is its separator, which the check rejects.
             s.form.rows["uDuplicateBehaveMenu"] = 1;
             return true;
         }},
        {"rename mode 7",
         "Wrong Type of uNameBehave.",
         {"rename"},
         [](Setup& s) {
             // The check rejects 7 as a value of uNameBehave.
             s.form.box("uNameBox").set(QStringLiteral("uNameBehave"), 7);
             return true;
         }},
        {"move from a system folder",
         guardedMove(sandbox),
         {"sources", "copy"},
         [](Setup& s) {
             setUnsplitSources(
                 s, {folderValue(s.sandbox.item("unsplit/a")), folderValue(s.sandbox.folder("config/guarded"))});
             s.form.rows["uCopyBehaveMenu"] = 1;
             return true;
         }},
        {"copy from a system folder refused",
         "User cancelled while trying to copy Mac OS System Files.",
         {"sources", "copy"},
         [](Setup& s) {
             setUnsplitSources(
                 s, {folderValue(s.sandbox.item("unsplit/a")), folderValue(s.sandbox.folder("config/guarded"))});
             // The copy menu keeps the row fillUnsplit gave it, which the expected cancel message
             // shows to be copying.
             return true;
         }},
        {"destination is the second source",
         "Same Source and Destination Folder.",
         {"sources", "destination"},
         [](Setup& s) {
             // "unsplit/b" is one of the two sources that fillUnsplit set.
             setUnsplitDestination(s, s.sandbox.item("unsplit/b"));
             return true;
         }},
        {"destination inside a source",
         "Destination Location is inside one of the Source Folders.",
         {"sources", "destination"},
         [](Setup& s) {
             setUnsplitDestination(s, s.sandbox.item("unsplit/b/inner"));
             return true;
         }},
    };
}

} // namespace

// Checks the check's phase order, its passing path, its handling of an unknown type, and its
// open-files verdict.
class tst_CheckerPhases : public QObject {
    Q_OBJECT

private:
    // type is 0 for split and 1 for unsplit, and it selects both the table and the base form. row
    // indexes that table.
    void runFirstFailureWins(int type, int row);

private slots:
    void splitFirstFailureWins_data();
    void splitFirstFailureWins()
    {
        QFETCH(int, row);
        runFirstFailureWins(0, row);
    }
    void unsplitFirstFailureWins_data();
    void unsplitFirstFailureWins()
    {
        QFETCH(int, row);
        runFirstFailureWins(1, row);
    }
    void passingFormsGiveOneCheckDone();
    void unknownTypeThrowsFromTheRecord();
    void theOpenFilesVerdictLeavesQtsIdleThreadsOut();
};

// This sandbox exists only so the table can be built. Just the names and indices are kept, because
// each run rebuilds the table with its own sandbox.
void tst_CheckerPhases::splitFirstFailureWins_data()
{
    QTest::addColumn<int>("row");
    CheckerSandbox sandbox;
    const QList<Defect> defects = splitDefects(sandbox);
    for (int i = 0; i < defects.size(); ++i)
        QTest::newRow(defects.at(i).name) << i;
}

void tst_CheckerPhases::unsplitFirstFailureWins_data()
{
    QTest::addColumn<int>("row");
    CheckerSandbox sandbox;
    const QList<Defect> defects = unsplitDefects(sandbox);
    for (int i = 0; i < defects.size(); ++i)
        QTest::newRow(defects.at(i).name) << i;
}

void tst_CheckerPhases::runFirstFailureWins(int type, int row)
{
    // Every row depends on real folders, so an invalid sandbox fails the row rather than testing
    // nothing.
    CheckerSandbox sandbox;
    QVERIFY(sandbox.isValid());
    CheckerRun run;
    FakeForm& form = run.form;
    // Base forms that pass on their own, as passingFormsGiveOneCheckDone shows, so any failure
    // comes from the applied defects.
    if (type == 0) {
        sandbox.file("split/src/a.txt");
        form.fillSplit(sandbox.item("split/src"), sandbox.folder("split/dest"));
    } else {
        sandbox.file("unsplit/a/one.txt");
        sandbox.file("unsplit/b/two.txt");
        form.fillUnsplit({sandbox.item("unsplit/a"), sandbox.item("unsplit/b")}, sandbox.folder("unsplit/dest"));
    }
    // Rebuilt with this run's sandbox so guardedMove names this sandbox's preferences folder.
    const QList<Defect> defects = type == 0 ? splitDefects(sandbox) : unsplitDefects(sandbox);
    Setup setup{form, run.owner, sandbox};

    // The row's own defect, then every later one that leaves it alone.
    if (!defects.at(row).apply(setup))
        QSKIP("The immutable flag (chattr +i) cannot be set here, so no folder is unwritable for root.");
    // taken collects the slots already changed, and a later row that shares one is skipped so it
    // cannot undo or mask this row's defect. For example, with split row "size zero" taken is
    // {size}; "items not numeric" then applies and adds items; "items below one" and "minimize
    // refused" are skipped; "aliases popup on no row" applies.
    QSet<QString> taken = defects.at(row).touches;
    QStringList alsoBroken;
    for (int later = row + 1; later < defects.size(); ++later) {
        if (defects.at(later).touches.intersects(taken))
            continue;
        // A row that cannot be set up claims no slots, so later rows may still use them.
        if (defects.at(later).apply(setup)) {
            taken.unite(defects.at(later).touches);
            // These names only label the QVERIFY2 failure, showing what else was broken when the
            // check wrongly passed.
            alsoBroken << QString::fromLatin1(defects.at(later).name);
        }
    }

    const bool passed = run.check(type);

    const QString expected = defects.at(row).message;
    QVERIFY2(!passed, qPrintable(alsoBroken.join(", ")));
    // Exactly one failure: the check stops at the earliest phase, so none of the later defects may
    // report.
    QCOMPARE(run.failures(), QStringList{expected});
    const QStringList trace = run.trace();
    QCOMPARE(trace.first(), QStringLiteral("CheckStarted"));
    QCOMPARE(trace.at(1), QStringLiteral("WhoIsMyDaddy"));
    QCOMPARE(trace.last(), QStringLiteral("CheckFailed"));
    QVERIFY(!trace.contains(QStringLiteral("CheckDone")));
    // A record exists even on failure, and its log holds the same message with the "Mr. Checker
    // says: " prefix.
    QVERIFY(run.record());
    QCOMPARE(run.record()->Type(), type);
    QCOMPARE(run.record()->Log_Messages, QStringList{QStringLiteral("Mr. Checker says: ") + expected});
}

void tst_CheckerPhases::passingFormsGiveOneCheckDone()
{
    CheckerSandbox sandbox;
    CheckerRun run;
    sandbox.file("split/src/a.txt");
    // A location holding only .DS_Store still passes, so that file does not make the location
    // count as used.
    sandbox.file("split/dest/.DS_Store");
    run.form.fillSplit(sandbox.item("split/src"), sandbox.item("split/dest"));
    QVERIFY(run.check(0));
    QCOMPARE(run.trace(), (QStringList{"CheckStarted", "WhoIsMyDaddy", "CheckDone"}));
    // Kept to show that the second check makes a new record instead of reusing this one.
    const std::shared_ptr<QLWorkUnitClass> first = run.record();
    QCOMPARE(first->Type(), 0);
    QCOMPARE(first->sSourceFolder, sandbox.item("split/src"));
    QCOMPARE(first->DestinationFolder, sandbox.item("split/dest"));
    QVERIFY(first->uSourceFolder.isEmpty());
    QVERIFY(first->Log_Messages.isEmpty());
    QVERIFY(first->WIsHaveValidIDs());

    // A second press runs every phase again, with a new record.
    QVERIFY(run.check(0));
    // The host's count spans both checks, so 2 means each press reached CheckDone.
    QCOMPARE(run.host.count(QStringLiteral("CheckDone")), 2);
    QVERIFY(run.record() != first);

    CheckerRun unsplit;
    sandbox.file("unsplit/a/one.txt");
    sandbox.file("unsplit/b/two.txt");
    // The unsplit destination is an existing folder outside both sources, which passes.
    unsplit.form.fillUnsplit({sandbox.item("unsplit/a"), sandbox.item("unsplit/b")}, sandbox.item("split/src"));
    QVERIFY(unsplit.check(1));
    QCOMPARE(unsplit.trace(), (QStringList{"CheckStarted", "WhoIsMyDaddy", "CheckDone"}));
    QCOMPARE(unsplit.record()->Type(), 1);
    QVERIFY(unsplit.record()->sSourceFolder.isNull());
    QCOMPARE(unsplit.record()->uSourceFolder,
             (QList<FolderItem>{sandbox.item("unsplit/a"), sandbox.item("unsplit/b")}));
    QCOMPARE(unsplit.record()->DestinationFolder, sandbox.item("split/src"));
}

void tst_CheckerPhases::unknownTypeThrowsFromTheRecord()
{
    // The start buttons pass only 0 and 1; any other type is a program fault that the record reports.
    CheckerRun run;
    // The exception escapes after "CheckStarted" but before the owner is asked, so the trace holds
    // only that entry.
    QVERIFY_THROWS_EXCEPTION(QLWorkException, run.check(2));
    QCOMPARE(run.trace(), QStringList{"CheckStarted"});
}

void tst_CheckerPhases::theOpenFilesVerdictLeavesQtsIdleThreadsOut()
{
    // Qt's thread pool keeps each thread it started, with its event loop's wake-up descriptor, for 30 s after its
    // last task (a window's image scaling starts up to one a core): a job is given the same verdict with them as
    // without them, whenever it is started.
    CheckerSandbox sandbox;
    sandbox.file("split/src/a.txt");
    const FolderItem location = sandbox.folder("split/dest");
    // The soft limit is lowered to exactly what DescriptorBudget reports as needed, so one
    // descriptor counted too many changes the verdict.
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit least = saved;
    least.rlim_cur = rlim_t(DescriptorBudget::measure().limitNeeded());
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &least), 0);
    // The guard restores the limit on every exit, including an early return from a failed
    // QCOMPARE.
    const auto restore = qScopeGuard([&saved] { ::setrlimit(RLIMIT_NOFILE, &saved); });

    {
        // Baseline: with no extra pool threads, the check must pass at the tight limit.
        CheckerRun without;
        without.form.fillSplit(sandbox.item("split/src"), location);
        QVERIFY(without.check(0));
    }

    // Threads of the pool, each started by a task of its own, then idle.
    constexpr int kThreads = 4;
    QThreadPool* pool = QThreadPool::globalInstance();
    const int most = pool->maxThreadCount();
    // Raising the maximum lets all four tasks run at once, and the latch makes each wait for the
    // others, so no thread can serve two tasks.
    pool->setMaxThreadCount(std::max(most, kThreads));
    // Runs before the rlimit guard, which was declared earlier, so the limit is restored only
    // after the pool has finished.
    const auto release = qScopeGuard([pool, most] {
        pool->waitForDone();
        pool->setMaxThreadCount(most);
    });
    std::latch allStarted(kThreads);
    // The test waits on this until every task has ended, so the four threads are idle but still
    // alive in the pool.
    std::counting_semaphore<kThreads> ended(0);
    for (int i = 0; i < kThreads; ++i) {
        // Capturing by reference holds because the test acquires all four releases before the
        // latch and semaphore go out of scope.
        pool->start([&] {
            allStarted.arrive_and_wait();
            ended.release();
        });
    }
    for (int i = 0; i < kThreads; ++i)
        ended.acquire();

    CheckerRun with;
    with.form.fillSplit(sandbox.item("split/src"), location);
    const bool passed = with.check(0);
    // Joining the failures into one string puts any failure text into the comparison output.
    QCOMPARE(with.failures().join(QLatin1Char('\n')), QString());
    QVERIFY(passed);
}

QTEST_GUILESS_MAIN(tst_CheckerPhases)
#include "tst_checker_phases.moc"
