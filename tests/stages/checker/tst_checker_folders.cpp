// The job's folders: the split destination location, the unsplit source list with its question for very
// many folders and its pruning of repeated and nested folders.
#include "support/CheckerRun.h"
#include "support/CheckerSandbox.h"

#include "fixtures/FsFixtures.h"
#include "platform/FolderLock.h"
#include "platform/UniqueFd.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
const QString kUsed = QStringLiteral(
    "Could not create Destination Folders. The chosen directory already has been used for Folder Splitting. "
    "Please delete all previously splitted folders from that directory or choose another one.");
const QString kInsideOneOf = QStringLiteral("Destination Location is inside one of the Source Folders.");
const QString kLeftovers = QStringLiteral("The Destination holds entries that an earlier job left behind when it was "
                                          "ended outright: %1. Look inside them before you delete anything.");
// What a named leftover may hold, by the word the rows use.
const QHash<QString, QString> kWhat{
    {"older", "left by an older version of the program: it may hold the only copy of moved items"},
    {"copy", "a partial copy: its source was kept"},
    {"move", "entries a job was moving: it may hold their only copy"},
    {"aside", "an entry a job had set aside from its name: it may be its only copy"},
    {"work", "a working folder of a job: what is in it may be the only copy of entries on their way out of a source"},
    {"unfinished move", "a package a job was moving into, left unfinished: it may hold the only copy of moved entries"},
    {"unfinished copy", "a package a job was copying into, left unfinished: a partial copy, its source was kept"},
};
const QString kRemoved = QStringLiteral("Folder \"%1\" has been removed from the List of Source Folders.");
const QString kSameFolder = QStringLiteral("Reason: Folder \"%1\" was in the list more than once.\r(You probably "
                                           "dragged & dropped the same folder twice in the Source Folder Box.)");
const QString kChildOf = QStringLiteral(
    "Reason: Folder \"%1\" and its contents are already in the list, because it is a child of Folder \"%2\".");
const QString kManyMessage = QStringLiteral("You have selected a very large number of Source Folders.");
const QString kManyExplanation = QStringLiteral(
    "UnSplitting a very large number of Source Folders might take a long time. (Especially when the \"Automatic "
    "File/Folder Rename\" is used.)\rAre you sure ?\r\rWorkaround: Select a small number of Source Folders and "
    "unsplit them. Then select another small number of Source Folders and unsplit them again into the same "
    "Destination Folder.");

QString filled(QString text, const QStringList& values)
{
    for (int i = 0; i < values.size(); ++i)
        text.replace(QStringLiteral("%%1").arg(i + 1), values.at(i));
    return text;
}
} // namespace

class tst_CheckerFolders : public QObject {
    Q_OBJECT

private slots:
    void destinationLocation_data();
    void destinationLocation();
    void pruning_data();
    void pruning();
    void manySourceFolders_data();
    void manySourceFolders();
    void noneKeyIsTheOnlyChangeToTheForm();
    void missingDestinationComesAfterThePruning();
    void earlierJobsTemporariesAreNamed_data();
    void earlierJobsTemporariesAreNamed();
};

void tst_CheckerFolders::destinationLocation_data()
{
    // Entries made inside the location "dest" (name -> "file", "folder" or "link:<target below the sandbox>").
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("failure");
    QTest::newRow("empty") << QStringList{} << true << QString();
    QTest::newRow("does not exist yet") << QStringList{} << false << QString();
    QTest::newRow("only invisible entries")
        << QStringList{".DS_Store=file", "Icon\r=file", ".Trash=folder"} << true << QString();
    QTest::newRow("one visible file") << QStringList{".DS_Store=file", "notes.txt=file"} << true << kUsed;
    QTest::newRow("an earlier job's folder") << QStringList{"src 1 of 3=folder"} << true << kUsed;
    QTest::newRow("visible link to an invisible file") << QStringList{"shortcut=link:.secret"} << true << QString();
    QTest::newRow("invisible link to a visible file") << QStringList{".shortcut=link:shown"} << true << kUsed;
    QTest::newRow("broken visible link") << QStringList{"dangling=link:nowhere"} << true << kUsed;
}

void tst_CheckerFolders::destinationLocation()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, exists);
    QFETCH(QString, failure);

    CheckerSandbox sandbox;
    sandbox.file("src/a.txt");
    sandbox.file(".secret");
    sandbox.file("shown");
    if (exists)
        sandbox.folder("dest");
    for (const QString& entry : entries) {
        const QString name = entry.section('=', 0, 0);
        const QString kind = entry.section('=', 1);
        if (kind == "file")
            sandbox.file("dest/" + name);
        else if (kind == "folder")
            sandbox.folder("dest/" + name);
        else
            sandbox.link("dest/" + name, sandbox.path(kind.mid(5)));
    }

    CheckerRun run;
    run.form.fillSplit(sandbox.item("src"), sandbox.item("dest"));
    QCOMPARE(run.check(0), failure.isEmpty());
    QCOMPARE(run.failures(), failure.isEmpty() ? QStringList{} : QStringList{failure});
    QCOMPARE(run.record()->DestinationFolder, sandbox.item("dest"));
    QCOMPARE(run.record()->sSourceFolder, sandbox.item("src"));
}

void tst_CheckerFolders::pruning_data()
{
    QTest::addColumn<QStringList>("sources"); // in drop order, below the sandbox
    QTest::addColumn<QStringList>("notices"); // "message|explanation" per removal, in order
    QTest::addColumn<QStringList>("survivors");

    QTest::newRow("same folder dropped twice")
        << QStringList{"A", "X", "A"} << QStringList{filled(kRemoved, {"A"}) + "|" + filled(kSameFolder, {"A"})}
        << QStringList{"A", "X"};
    QTest::newRow("A holds B holds C") << QStringList{"A", "A/B", "A/B/C"}
                                       << QStringList{filled(kRemoved, {"B"}) + "|" + filled(kChildOf, {"B", "A"}),
                                                      filled(kRemoved, {"C"}) + "|" + filled(kChildOf, {"C", "A"})}
                                       << QStringList{"A"};
    QTest::newRow("a later folder holds an earlier one")
        << QStringList{"C/A", "B", "C"} << QStringList{filled(kRemoved, {"A"}) + "|" + filled(kChildOf, {"A", "C"})}
        << QStringList{"B", "C"};
    QTest::newRow("a grandchild named after its ancestor")
        << QStringList{"Q/x/Q", "Q"} << QStringList{filled(kRemoved, {"Q"}) + "|" + filled(kChildOf, {"Q", "Q"})}
        << QStringList{"Q"};
    QTest::newRow("a sibling whose name begins alike stays")
        << QStringList{"A", "AB"} << QStringList{} << QStringList{"A", "AB"};
    QTest::newRow("nothing to prune") << QStringList{"A", "B"} << QStringList{} << QStringList{"A", "B"};
}

void tst_CheckerFolders::pruning()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, notices);
    QFETCH(QStringList, survivors);

    CheckerSandbox sandbox;
    QList<FolderItem> dropped;
    for (const QString& source : sources)
        dropped << sandbox.folder("u/" + source);
    CheckerRun run;
    run.form.fillUnsplit(dropped, sandbox.folder("dest"));

    QVERIFY(run.check(1));
    QStringList seen;
    for (const CheckerRun::Message& notice : run.notices())
        seen << notice.message + "|" + notice.explanation;
    QCOMPARE(seen, notices);
    QList<FolderItem> expected;
    for (const QString& survivor : survivors)
        expected << sandbox.item("u/" + survivor);
    QCOMPARE(run.record()->uSourceFolder, expected);
    // The pruned folders stay in the form.
    QCOMPARE(run.form.box("uSourceFolderBox").count(), int(sources.size()));
}

void tst_CheckerFolders::manySourceFolders_data()
{
    QTest::addColumn<int>("folders");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("failure");
    QTest::newRow("128 pass without a question") << 128 << QList<bool>{} << 0 << QString();
    QTest::newRow("129 ask, Yes goes on") << 129 << QList<bool>{true} << 1 << QString();
    QTest::newRow("129 ask, No fails") << 129 << QList<bool>{false} << 1
                                       << QStringLiteral("User cancelled. Number of Source Folders too large.");
}

void tst_CheckerFolders::manySourceFolders()
{
    QFETCH(int, folders);
    QFETCH(QList<bool>, answers);
    QFETCH(int, questions);
    QFETCH(QString, failure);

    CheckerSandbox sandbox;
    QList<FolderItem> dropped;
    // The last two are the same folder: the count is taken before the pruning.
    for (int i = 0; i < folders - 1; ++i)
        dropped << sandbox.folder(QStringLiteral("many/f%1").arg(i));
    dropped << dropped.last();
    CheckerRun run;
    run.form.fillUnsplit(dropped, sandbox.folder("dest"));
    run.answerQuestions(answers);

    QCOMPARE(run.check(1), failure.isEmpty());
    QCOMPARE(run.questions().size(), questions);
    if (questions > 0) {
        QCOMPARE(run.questions().first().message, kManyMessage);
        QCOMPARE(run.questions().first().explanation, kManyExplanation);
    }
    if (failure.isEmpty()) {
        QCOMPARE(run.record()->uSourceFolder.size(), folders - 1);
        QCOMPARE(run.notices().size(), 1);
    } else {
        // Refused before any folder was looked at: no notice of the repeated folder.
        QCOMPARE(run.failures(), QStringList{failure});
        QVERIFY(run.notices().isEmpty());
        QVERIFY(run.record()->uSourceFolder.isEmpty());
    }
}

void tst_CheckerFolders::noneKeyIsTheOnlyChangeToTheForm()
{
    CheckerSandbox sandbox;
    CheckerRun run;
    run.form.fillUnsplit({sandbox.folder("a"), sandbox.folder("a/b")}, sandbox.folder("dest"));
    FakeDictionary& box = run.form.box("uSourceFolderBox");
    box.entries.insert(1, {FormValues::fromFolderItem(FolderItem()), QString()});
    box.entries.append({QVariant(), QString()});

    QVERIFY(run.check(1));
    QCOMPARE(box.keys(), (QVariantList{FormValues::fromFolderItem(sandbox.item("a")),
                                       FormValues::fromFolderItem(sandbox.item("a/b"))}));
    QCOMPARE(run.record()->uSourceFolder, QList<FolderItem>{sandbox.item("a")});
}

void tst_CheckerFolders::missingDestinationComesAfterThePruning()
{
    CheckerSandbox sandbox;
    CheckerRun run;
    run.form.fillUnsplit({sandbox.folder("a"), sandbox.item("a")}, sandbox.folder("dest"));
    run.form.box("uDestFolderBox").entries.clear();
    QVERIFY(!run.check(1));
    QCOMPARE(run.trace(), (QStringList{"CheckStarted", "WhoIsMyDaddy", "UserAcknowledges", "CheckFailed"}));
    QCOMPARE(run.failures(), QStringList{"No Destination Folder specified."});
    // The record already holds the pruned copies.
    QCOMPARE(run.record()->uSourceFolder, QList<FolderItem>{sandbox.item("a")});
}

void tst_CheckerFolders::earlierJobsTemporariesAreNamed_data()
{
    // Made below the sandbox: "path=file", "path=folder", or "path=held" (a folder the test holds locked, as a running
    // job holds the folders it makes); "@other" after it gives the entry to a user without an account here
    // (FsFixtures::namelessUid), "other" as an owner. Sources and destination as the form names them.
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("named"); // "path|what|owner" below the sandbox, in this order
    QTest::addColumn<int>("more");

    // A job ended outright while it moved a package across volumes: only its temporary holds the files.
    QTest::newRow("split: the only copy, inside an older job's folder")
        << 0 << QStringList{"dest/P   1 of 1/.quillet-00000000000000a1/Contents/x=file", "dest/P   1 of 1/done=file"}
        << QStringList{"src"} << "dest" << kUsed << QStringList{"dest/P   1 of 1/.quillet-00000000000000a1|older|root"}
        << 0;
    QTest::newRow("split: in the location and deep inside, the first three named, each as what it is")
        << 0
        << QStringList{"dest/.quillet-copy-0000000000000001=file",
                       "dest/P   1 of 2/a/b/.quillet-move-0000000000000003/x=file",
                       "dest/P   1 of 2/a/b/.quillet-aside-0000000000000002=file",
                       "dest/P   2 of 2/.quillet-work-0000000000000004/.quillet-move-0000000000000006=file",
                       "dest/P   2 of 2/.hidden/.quillet-passing-0000000000000005=file"}
        << QStringList{"src"} << "dest" << kUsed
        << QStringList{"dest/.quillet-copy-0000000000000001|copy|root",
                       "dest/P   1 of 2/a/b/.quillet-aside-0000000000000002|aside|root",
                       "dest/P   1 of 2/a/b/.quillet-move-0000000000000003|move|root"}
        << 2;
    QTest::newRow("split: the user's own entries of other names are no temporaries")
        << 0
        << QStringList{"dest/P   1 of 1/.quillet=file",
                       "dest/P   1 of 1/.hidden/x=file",
                       "dest/P   1 of 1/.quillet-notes.txt=file",
                       "dest/P   1 of 1/.quillet-move-12345=file",
                       "dest/P   1 of 1/.quillet-0123456789ABCDEF=file",
                       "dest/P   1 of 1/.quillet-moved-0123456789abcdef=file"}
        << QStringList{"src"} << "dest" << kUsed << QStringList{} << 0;
    // Nothing in them to lose: an empty temporary folder, and one that a running job holds (it may be filling it).
    QTest::newRow("split: empty folders and those a running job holds are not named")
        << 0
        << QStringList{"dest/P   1 of 1/.quillet-move-00000000000000e1=folder",
                       "dest/P   1 of 1/.quillet-0123456789abcdef=folder",
                       "dest/P   1 of 1/.quillet-move-00000000000000e2=held",
                       "dest/P   1 of 1/.quillet-move-00000000000000e2/x=file",
                       "dest/P   1 of 1/x.app=held",
                       "dest/P   1 of 1/x.app/.quillet-unfinished-move=file"}
        << QStringList{"src"} << "dest" << kUsed << QStringList{} << 0;
    QTest::newRow("split: a package a job left unfinished, named as what it may hold")
        << 0
        << QStringList{"dest/P   1 of 1/x.app/.quillet-unfinished-move=file", "dest/P   1 of 1/x.app/in=file",
                       "dest/P   1 of 1/y.app/.quillet-unfinished-copy=file", "dest/P   1 of 1/z.app/in=file"}
        << QStringList{"src"} << "dest" << kUsed
        << QStringList{"dest/P   1 of 1/x.app|unfinished move|root", "dest/P   1 of 1/y.app|unfinished copy|root"} << 0;
    QTest::newRow("unsplit: a destination inside a source; another user's leftover, named with its owner")
        << 1
        << QStringList{"A/x=file", "B/y=file", "B/merged/sub/.quillet-0123456789abcdef=folder@other",
                       "B/merged/sub/.quillet-0123456789abcdef/f=file@other"}
        << QStringList{"A", "B"} << "B/merged" << kInsideOneOf
        << QStringList{"B/merged/sub/.quillet-0123456789abcdef|older|other"} << 0;
}

// A refused destination may be cleared by the user next: what an earlier job left there is named first, with what
// it may hold and whose it is.
void tst_CheckerFolders::earlierJobsTemporariesAreNamed()
{
    QFETCH(int, type);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, sources);
    QFETCH(QString, destination);
    QFETCH(QString, refusal);
    QFETCH(QStringList, named);
    QFETCH(int, more);

    CheckerSandbox sandbox;
    sandbox.file("src/a.txt");
    std::vector<FolderLock> locks;
    std::vector<UniqueFd> held;
    for (const QString& line : entries) {
        const QString entry = line.section('@', 0, 0);
        const QString path = entry.section('=', 0, 0);
        const QString kind = entry.section('=', 1);
        if (kind == "file")
            sandbox.file(path);
        else
            sandbox.folder(path);
        if (kind == "held") {
            held.emplace_back(::open(QFile::encodeName(sandbox.path(path)).constData(), O_RDONLY | O_DIRECTORY));
            QVERIFY(held.back().valid());
            QCOMPARE(locks.emplace_back().take(held.back().get()), 0);
        }
        if (line.contains('@')) {
            const uid_t uid = FsFixtures::namelessUid();
            QVERIFY(::chown(QFile::encodeName(sandbox.path(path)).constData(), uid, uid) == 0);
        }
    }
    QVERIFY(FsFixtures::markersAsAJobMakesThem(QFile::encodeName(sandbox.path(QString()))));

    CheckerRun run;
    if (type == 0) {
        run.form.fillSplit(sandbox.item(sources[0]), sandbox.item(destination));
    } else {
        QList<FolderItem> folders;
        for (const QString& source : sources)
            folders.append(sandbox.item(source));
        run.form.fillUnsplit(folders, sandbox.item(destination));
    }
    QVERIFY(!run.check(type));
    QString expected = refusal;
    if (!named.isEmpty()) {
        QStringList texts;
        for (const QString& entry : named) {
            const QStringList parts = entry.split('|');
            const QString owner =
                parts[2] == "other" ? QStringLiteral("uid %1").arg(FsFixtures::namelessUid()) : parts[2];
            texts.append(
                QStringLiteral("\"%1\" (%2; owned by %3)").arg(sandbox.path(parts[0]), kWhat.value(parts[1]), owner));
        }
        QString list = texts.join(", ");
        if (more > 0)
            list += QStringLiteral(" and %1 more").arg(more);
        expected += ' ' + kLeftovers.arg(list);
    }
    QCOMPARE(run.failures(), QStringList{expected});
}

QTEST_GUILESS_MAIN(tst_CheckerFolders)
#include "tst_checker_folders.moc"
