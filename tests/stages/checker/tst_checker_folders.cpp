// The job's folders: the split destination location, the unsplit source list with its question for very
// many folders and its pruning of repeated and nested folders.
#include "support/CheckerRun.h"
#include "support/CheckerSandbox.h"

#include "fixtures/FsFixtures.h"
#include "fixtures/VolumeMount.h"
#include "platform/FolderLock.h"
#include "platform/UniqueFd.h"

#include <QtTest>

#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {
// Opening sentence of every refusal of a split location; each expected failure in these tests is
// this text followed directly by one advice text below, the two carriage returns parting them.
const QString kUsed = QStringLiteral(
    "Could not create Destination Folders. The chosen directory already has been used for Folder Splitting.\r\r");
// The advice after it: the folders that a split of this source makes, another entry there, or both.
const QString kSplitFolders = QStringLiteral(
    "It holds folders named as this split names its folders: %1. They may hold the only copy of what a move put "
    "there: do not delete them. Choose another directory, or first bring back what they hold: UnSplit them into "
    "\"%2\" with \"Move Files\"; once nothing but empty folders is left in them, remove them and split "
    "again.");
// Used when the location holds both folders this split would make and some other entry: %1 is the
// quoted list of split folders, %2 the source's path, %3 the single other entry named.
const QString kSplitFoldersAndOthers = QStringLiteral(
    "It holds folders named as this split names its folders: %1. They may hold the only copy of what a move put "
    "there: do not delete them. It also holds \"%3\", which is none of them. Choose another directory, or first "
    "bring back what the folders hold: UnSplit them into \"%2\" with \"Move Files\"; once nothing "
    "but empty folders is left in them, remove them and split again into another directory.");
// Used when no entry has a name this split makes; %1 is one entry only, the first by name, however
// many others there are (see the row "a user's own entries only").
const QString kOthers =
    QStringLiteral("It holds \"%1\", which is none of the folders that this split makes. Choose another directory.");
// Where folders of those names are other users': theirs said, and no unsplit of them advised.
const QString kSplitFoldersOwn =
    QStringLiteral("It holds folders named as this split names its folders: %1. They may hold the only copy of what a "
                   "move put there: do not delete them.");
// Used when every split-named folder belongs to another user; %1 lists each as a quoted name with
// "(owned by uid N)", and kLeaveThem follows it after a blank instead of any unsplit advice.
const QString kOtherUsersFolders =
    QStringLiteral("It holds folders named as this split names its folders that other users made: %1. No job of the "
                   "user who runs this one made them.");
// Follows kSplitFoldersOwn when some split-named folders are the job user's and some are other
// users'; %1 lists only the other users' folders with their owners.
const QString kAlsoOtherUsersFolders = QStringLiteral(
    "It also holds folders of such names that other users made: %1. No job of the user who runs this one made them.");
// Added after the folder lists in the mixed-owner case when an entry of an unrelated name is also
// present; %1 is that one entry.
const QString kAlsoOther = QStringLiteral("It also holds \"%1\", which is none of them.");
// Closes the refusal when all split-named folders are other users', so no unsplit is suggested.
const QString kLeaveThem = QStringLiteral("Leave them to their owners and choose another directory.");
// Closes the mixed-owner refusal; %1 is the source's path, into which only the job user's folders
// are to be unsplit.
const QString kUnsplitOwnOnly = QStringLiteral(
    "Choose another directory, or first bring back what the folders of the user who runs the job hold: UnSplit those, "
    "and none of another user's, into \"%1\" with \"Move Files\"; once nothing but empty folders is left in them, "
    "remove them and split again into another directory.");
// Unsplit refusal when the destination lies inside a source; unlike the split refusals it carries
// no kUsed prefix in these tests.
const QString kInsideOneOf = QStringLiteral("Destination Location is inside one of the Source Folders.");
// Appended after a blank to a refusal; %1 is the list built in earlierJobsTemporariesAreNamed,
// each entry as "\"path\" (what; owned by owner)", at most three, then " and N more". Filled with
// arg(), not filled().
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
// Message of a pruning notice; its explanation is kSameFolder for a repeat or kChildOf for a
// nested folder.
const QString kRemoved = QStringLiteral("Folder \"%1\" has been removed from the List of Source Folders.");
// Explanation when the exact same folder appears again; only the later occurrence is dropped and
// the first keeps its place.
const QString kSameFolder = QStringLiteral("Reason: Folder \"%1\" was in the list more than once.\r(You probably "
                                           "dragged & dropped the same folder twice in the Source Folder Box.)");
// %2 is the surviving ancestor, not necessarily the direct parent: with A, A/B, A/B/C both B and C
// are reported as children of A.
const QString kChildOf = QStringLiteral(
    "Reason: Folder \"%1\" and its contents are already in the list, because it is a child of Folder \"%2\".");
// Question raised when more than 128 source folders are dropped; the count is the raw number,
// before repeats are pruned.
const QString kManyMessage = QStringLiteral("You have selected a very large number of Source Folders.");
// Explanation shown with kManyMessage; an empty explanation is never expected for this question.
const QString kManyExplanation = QStringLiteral(
    "UnSplitting a very large number of Source Folders might take a long time. (Especially when the \"Automatic "
    "File/Folder Rename\" is used.)\rAre you sure ?\r\rWorkaround: Select a small number of Source Folders and "
    "unsplit them. Then select another small number of Source Folders and unsplit them again into the same "
    "Destination Folder.");

// Replaces every occurrence of %1, %2, … by the value at that position, one marker after another;
// markers with no value stay as written and extra values are ignored.
QString filled(QString text, const QStringList& values)
{
    // QStringLiteral("%%1").arg(i + 1) yields the marker itself: arg() fills the "%1" after the
    // first percent sign, so i = 0 gives "%" + "1" = "%1", i = 1 gives "%2".
    for (int i = 0; i < values.size(); ++i)
        text.replace(QStringLiteral("%%1").arg(i + 1), values.at(i));
    return text;
}

// Entries "name=file", "name=folder", "name=rel:target" (a link as written) and "name=link:path" (a link to a
// sandbox path) made in dest (or in the folder given); "@other" after it gives the entry to a user without an account
// here (FsFixtures::namelessUid).
bool putInDest(CheckerSandbox& sandbox, const QStringList& entries, const QString& dest = {})
{
    // An empty dest means the sandbox's "dest" folder; otherPaths such as a mounted volume are
    // passed in explicitly.
    const QString in = dest.isEmpty() ? sandbox.path("dest") : dest;
    for (const QString& line : entries) {
        // Text before the first '@', so "x=folder@other" is created as "x=folder" and only
        // afterwards given to the other user.
        const QString entry = line.section('@', 0, 0);
        const QString name = entry.section('=', 0, 0);
        // Everything after the first '=', so a link target such as "rel:../dest/../.secret" is
        // kept whole, while the name is only what precedes that '='.
        const QString kind = entry.section('=', 1);
        const QString full = in + '/' + name;
        const QByteArray path = QFile::encodeName(full);
        if (kind == "file") {
            // Makes missing parent folders first, so a row such as "src   1 of 3/a.txt=file" works
            // without a separate folder entry; those parents belong to the current user.
            QDir().mkpath(QFileInfo(full).absolutePath());
            QFile file(full);
            // One byte is written so each file is non-empty; a failed open or short write ends the
            // whole call with false.
            if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
                return false;
        } else if (kind == "folder") {
            if (!QDir().mkpath(full))
                return false;
        } else if (kind.startsWith("rel:")) {
            // The target is written verbatim and resolved from the link's own folder, which lets
            // rows build loops, chains and "../" paths that never touch the sandbox API.
            if (::symlink(kind.mid(4).toUtf8().constData(), path.constData()) != 0)
                return false;
        } else if (!QFile::link(sandbox.path(kind.mid(5)), full)) {
            return false;
        }
        // lchown gives the entry itself, not a link's target, to the account-less uid; a failure
        // here makes the whole call fail.
        if (line.contains('@') && ::lchown(path.constData(), FsFixtures::namelessUid(), FsFixtures::namelessUid()) != 0)
            return false;
    }
    // Reached only when every entry was made; an earlier failure returns false and leaves the
    // entries already made in place.
    return true;
}

} // namespace

// Each check is a QtTest data-driven pair: the _data slot adds rows and the matching slot runs
// once per row.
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
    void splitFoldersAreNamed_data();
    void splitFoldersAreNamed();
    void otherUsersFoldersAreTheirs_data();
    void otherUsersFoldersAreTheirs();
    void earlierJobsTemporariesAreNamed_data();
    void earlierJobsTemporariesAreNamed();
};

// A row passes when failure is empty; otherwise it names the exact single failure expected.
void tst_CheckerFolders::destinationLocation_data()
{
    // Entries made inside the location "dest" (name -> "file", "folder", "link:<target below the sandbox>" or
    // "rel:<a link's target as written>").
    QTest::addColumn<QStringList>("entries");
    // False leaves "dest" uncreated, so the form names a location that does not yet exist.
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("failure");
    QTest::newRow("empty") << QStringList{} << true << QString();
    QTest::newRow("does not exist yet") << QStringList{} << false << QString();
    // Names starting with a dot and "Icon\r" count as invisible, so a location holding only these
    // is accepted.
    QTest::newRow("only invisible entries")
        << QStringList{".DS_Store=file", "Icon\r=file", ".Trash=folder"} << true << QString();
    // The invisible file is ignored and only the visible one is named.
    QTest::newRow("one visible file") << QStringList{".DS_Store=file", "notes.txt=file"} << true
                                      << kUsed + filled(kOthers, {"notes.txt"});
    // With one blank before the number this is not a name this split makes (those have three, as
    // in splitFoldersAreNamed), so it is refused as an unrelated entry.
    QTest::newRow("another job's folder")
        << QStringList{"src 1 of 3=folder"} << true << kUsed + filled(kOthers, {"src 1 of 3"});
    // A link is judged by where it leads: a visible name resolving to an invisible file passes.
    QTest::newRow("visible link to an invisible file") << QStringList{"shortcut=link:.secret"} << true << QString();
    // The reverse also holds: an invisible name leading to a visible file is refused and named by
    // its own name.
    QTest::newRow("invisible link to a visible file")
        << QStringList{".shortcut=link:shown"} << true << kUsed + filled(kOthers, {".shortcut"});
    // Each link resolves to the invisible ".secret": "shortcut" through "hop", and "up" via
    // dest/../dest/../.secret, which ends at the sandbox's ".secret".
    QTest::newRow("visible links through a link and up to an invisible file")
        << QStringList{"hop=link:.secret", "shortcut=rel:hop", "up=rel:../dest/../.secret"} << true << QString();
    // "sub/.." from inside dest resolves to dest itself, a visibly named folder; both ".up" and
    // "sub" count, and only ".up", first by name, is named.
    QTest::newRow("invisible link up to the sandbox")
        << QStringList{".up=rel:sub/..", "sub=folder"} << true << kUsed + filled(kOthers, {".up"});
    // A link that can never be resolved cannot be shown invisible, so it counts as a visible
    // entry.
    QTest::newRow("visible link in a loop")
        << QStringList{"loop=rel:loop"} << true << kUsed + filled(kOthers, {"loop"});
    // A link to a missing target is treated like the loop: refused and named.
    QTest::newRow("broken visible link") << QStringList{"dangling=link:nowhere"} << true
                                         << kUsed + filled(kOthers, {"dangling"});
}

// Also proves that source and destination reach the record whether the check passes or fails.
void tst_CheckerFolders::destinationLocation()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, exists);
    QFETCH(QString, failure);

    CheckerSandbox sandbox;
    sandbox.file("src/a.txt");
    sandbox.file(".secret");
    sandbox.file("shown");
    // Without "dest" the entries list is empty in every such row, so putInDest makes nothing and
    // the check is expected to pass.
    if (exists)
        sandbox.folder("dest");
    QVERIFY(putInDest(sandbox, entries));

    CheckerRun run;
    run.form.fillSplit(sandbox.item("src"), sandbox.item("dest"));
    // 0 selects a split check; 1 selects an unsplit, as earlierJobsTemporariesAreNamed shows.
    QCOMPARE(run.check(0), failure.isEmpty());
    QCOMPARE(run.failures(), failure.isEmpty() ? QStringList{} : QStringList{failure});
    // Compared on every row, refused ones included.
    QCOMPARE(run.record()->DestinationFolder, sandbox.item("dest"));
    QCOMPARE(run.record()->sSourceFolder, sandbox.item("src"));
}

// Names use three blanks between the source name and the number; "Leftovers" follows a single
// blank.
void tst_CheckerFolders::splitFoldersAreNamed_data()
{
    // Made inside the location "dest" as above; the source is "src".
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("named"); // the folders of a split of "src" named, in this order
    QTest::addColumn<int>("more");          // and counted
    QTest::addColumn<QString>("other");     // the one other entry named

    // Created out of order, one holding a file, with an invisible file beside them; expected in
    // ascending order and the invisible file not named.
    QTest::newRow("this job's folders") << QStringList{"src   3 of 3=folder", "src   1 of 3/a.txt=file",
                                                       "src   2 of 3=folder", ".DS_Store=file"}
                                        << QStringList{"src   1 of 3", "src   2 of 3", "src   3 of 3"} << 0
                                        << QString();
    // Five split folders: the numbered ones sort first and the Leftovers folder last, so three are
    // named and 2 counted.
    QTest::newRow("the leftovers folder last, the rest counted")
        << QStringList{"src Leftovers/big=file", "src   2 of 4=folder", "src   4 of 4=folder", "src   1 of 4=folder",
                       "src   3 of 4=folder"}
        << QStringList{"src   1 of 4", "src   2 of 4", "src   3 of 4"} << 2 << QString();
    // Built from 12 down to 1, each number padded to two digits with zeros, so the names run "src
    // 12 of 12" … "src   01 of 12".
    QStringList twelve;
    for (int i = 12; i >= 1; --i)
        twelve << QStringLiteral("src   %1 of 12=folder").arg(i, 2, 10, QLatin1Char('0'));
    // Twelve folders: three named in ascending order despite the reversed creation, 12 − 3 = 9
    // counted.
    QTest::newRow("ten or more, the numbers padded")
        << twelve << QStringList{"src   01 of 12", "src   02 of 12", "src   03 of 12"} << 9 << QString();
    // The two-part split sorts before the ten-part one and Leftovers stays last; three in all, so
    // nothing is counted.
    QTest::newRow("two splits into different counts, the fewer first")
        << QStringList{"src   01 of 10=folder", "src Leftovers=folder", "src   2 of 2=folder"}
        << QStringList{"src   2 of 2", "src   01 of 10", "src Leftovers"} << 0 << QString();
    // No split-named folder, so the refusal is kOthers alone.
    QTest::newRow("a user's own file only") << QStringList{"notes.txt=file"} << QStringList{} << 0 << "notes.txt";
    // Three unrelated entries: only "a.txt", first by name, is named, and no count follows.
    QTest::newRow("a user's own entries only, the first by name named")
        << QStringList{"a.txt=file", "b=folder", "notes.txt=file"} << QStringList{} << 0 << "a.txt";
    // Split folders and an unrelated file together select kSplitFoldersAndOthers.
    QTest::newRow("both") << QStringList{"src   2 of 2=folder", "notes.txt=file", "src   1 of 2/a.txt=file"}
                          << QStringList{"src   1 of 2", "src   2 of 2"} << 0 << "notes.txt";
    // Each of these differs from a name the job makes: it is someone's own.
    QTest::newRow("names a split of this source does not make")
        << QStringList{"src   1 of 12=folder", "src   01 of 3=folder",  "src   0 of 3=folder",  "src   4 of 3=folder",
                       "src   1 of 03=folder", "src  1 of 3=folder",    "src   1 of 3 =folder", "src   1 of=folder",
                       "src   -1 of 3=folder", "srcs   1 of 3=folder",  "src leftovers=folder", "src Leftovers=file",
                       "src   2 of 3=file",    "src   3 of 3=link:src", "sr   1 of 3=folder",   "t=folder"}
        << QStringList{} << 0 << "sr   1 of 3";
    // Another user's name adds no paragraph to the advice and turns no text around: it shows as the records show it.
    QTest::newRow("a name that forges a paragraph")
        << QStringList{QString::fromUtf8("a\n\nUnSplit it into \"~\" with \"Move Files\".\xE2\x80\xAE"
                                         "txt.exe=file")}
        << QStringList{} << 0 << "a\\n\\nUnSplit it into \"~\" with \"Move Files\".\\xE2\\x80\\xAEtxt.exe";
}

// Checks both the refusal's wording and that the check leaves the location and the source as they
// were.
void tst_CheckerFolders::splitFoldersAreNamed()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, named);
    QFETCH(int, more);
    QFETCH(QString, other);

    CheckerSandbox sandbox;
    sandbox.file("src/a.txt");
    sandbox.folder("dest");
    QVERIFY(putInDest(sandbox, entries));
    // Includes hidden entries so that the removal of any entry, invisible ones too, changes the
    // snapshot.
    const auto listed = [&sandbox] {
        return QDir(sandbox.path("dest")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList before = listed();

    CheckerRun run;
    run.form.fillSplit(sandbox.item("src"), sandbox.item("dest"));
    QVERIFY(!run.check(0));
    // Rebuilds the list as the expected refusal shows it: each name in double quotes, joined by ",
    // ", then " and N more" when more is positive.
    QStringList quoted;
    for (const QString& name : named)
        quoted << '"' + name + '"';
    QString list = quoted.join(", ");
    if (more > 0)
        list += QStringLiteral(" and %1 more").arg(more);
    // For the "both" row this gives kSplitFoldersAndOthers with "\"src   1 of 2\", \"src   2 of
    // 2\"", the source's path and "notes.txt".
    const QString advice = named.isEmpty()   ? filled(kOthers, {other})
                           : other.isEmpty() ? filled(kSplitFolders, {list, sandbox.path("src")})
                                             : filled(kSplitFoldersAndOthers, {list, sandbox.path("src"), other});
    // One failure only: kUsed and the advice form a single text.
    QCOMPARE(run.failures(), QStringList{kUsed + advice});
    // The checker removes nothing.
    QCOMPARE(listed(), before);
    // The source's own file must still exist after the refusal.
    QVERIFY(QFile::exists(sandbox.path("src/a.txt")));
}

// Rows set the ownership of entries with "@other" as putInDest reads it.
void tst_CheckerFolders::otherUsersFoldersAreTheirs_data()
{
    // Made inside the location as above ("@other": a user without an account here); the source is "src".
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("oneOwnerShown"); // the location on a volume that shows one owner for every entry
    QTest::addColumn<QString>("refusal");    // "@src": the source's path, "@owner": the other user as named
    // The expected text for one other user's folder; "@owner" is replaced by "uid N" in the test.
    const QString theirs = "\"src   1 of 2\" (owned by @owner)";
    // Every split-named folder is another user's, and so is everything inside, including a link to
    // a system file; the refusal says so and advises no unsplit.
    QTest::newRow("another user's, holding a link to a secret: theirs, no unsplit advised")
        << QStringList{"src   1 of 2=folder@other", "src   1 of 2/notes.txt=file@other",
                       "src   1 of 2/zz-job=file@other", "src   1 of 2/shadow-link=rel:/etc/shadow@other"}
        << false << kUsed + filled(kOtherUsersFolders, {theirs}) + ' ' + kLeaveThem;
    // "src   2 of 2" is the job user's and listed first; "src   1 of 2" and "src Leftovers" are
    // another user's and listed with owners; notes.txt follows, then the unsplit advice naming the
    // source.
    QTest::newRow("this user's, other users' and an entry of another name: each as what it is")
        << QStringList{"src   2 of 2=folder", "src   1 of 2=folder@other", "src Leftovers=folder@other",
                       "notes.txt=file"}
        << false
        << kUsed + filled(kSplitFoldersOwn, {"\"src   2 of 2\""}) + ' ' +
               filled(kAlsoOtherUsersFolders, {theirs + ", \"src Leftovers\" (owned by @owner)"}) + ' ' +
               filled(kAlsoOther, {"notes.txt"}) + ' ' + filled(kUnsplitOwnOnly, {"@src"});
    // On a volume that reports one owner for every entry, split-named folders are treated as the
    // split's as usual.
    QTest::newRow("a volume that shows one owner for everything: the split's, as ever")
        << QStringList{"src   1 of 2=folder", "src   1 of 2/a.txt=file"} << true
        << kUsed + filled(kSplitFolders, {"\"src   1 of 2\"", "@src"});
}

// Where the volume keeps owners, a folder named as the split names its folders is the split's only where it is the
// job's user's: another user's may hold anything (links to secrets among it), and an unsplit of it into the source
// would make that the source's.
void tst_CheckerFolders::otherUsersFoldersAreTheirs()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, oneOwnerShown);
    QFETCH(QString, refusal);

    CheckerSandbox sandbox;
    sandbox.file("src/a.txt");
    // Mounted only for rows that need a one-owner volume; where it cannot be mounted the row is
    // skipped, not failed.
    std::optional<FsFixtures::VolumeMount> volume;
    QString dest = sandbox.path("dest");
    if (oneOwnerShown) {
        volume.emplace(FsFixtures::VolumeKind::OtherOwner);
        if (!volume->ok())
            QSKIP(volume->skipReason().constData());
        // The location then lies on the mounted volume, outside the sandbox.
        dest = QFile::decodeName(volume->path()) + "/dest";
    }
    // Created here rather than by putInDest, since the location may lie outside the sandbox.
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(putInDest(sandbox, entries, dest));
    // Walks the whole tree, hidden and system entries included, and sorts the paths so that any
    // entry removed or changed anywhere below shows.
    const auto listed = [&dest] {
        QStringList all;
        QDirIterator it(dest, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next();
        all.sort();
        return all;
    };
    const QStringList before = listed();

    CheckerRun run;
    // Built directly from the path because dest may lie outside the sandbox.
    run.form.fillSplit(sandbox.item("src"), FolderItem(dest));
    QVERIFY(!run.check(0));
    // "@src" becomes the source's path and "@owner" becomes "uid N", since the account-less user
    // has no name to show.
    QCOMPARE(run.failures(),
             QStringList{QString(refusal)
                             .replace("@src", sandbox.path("src"))
                             .replace("@owner", QStringLiteral("uid %1").arg(FsFixtures::namelessUid()))});
    QCOMPARE(listed(), before);
    // The source still holds only a.txt: nothing from the refused folders reached it.
    QCOMPARE(QDir(sandbox.path("src")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"a.txt"});
}

void tst_CheckerFolders::pruning_data()
{
    QTest::addColumn<QStringList>("sources"); // in drop order, below the sandbox
    QTest::addColumn<QStringList>("notices"); // "message|explanation" per removal, in order
    QTest::addColumn<QStringList>("survivors");

    // The second "A" goes; "X" keeps its place behind the first.
    QTest::newRow("same folder dropped twice")
        << QStringList{"A", "X", "A"} << QStringList{filled(kRemoved, {"A"}) + "|" + filled(kSameFolder, {"A"})}
        << QStringList{"A", "X"};
    // Two notices in drop order, both naming A as the ancestor, and only A survives.
    QTest::newRow("A holds B holds C") << QStringList{"A", "A/B", "A/B/C"}
                                       << QStringList{filled(kRemoved, {"B"}) + "|" + filled(kChildOf, {"B", "A"}),
                                                      filled(kRemoved, {"C"}) + "|" + filled(kChildOf, {"C", "A"})}
                                       << QStringList{"A"};
    // Pruning is not only of later entries: the earlier "C/A" is removed because "C", dropped
    // later, holds it.
    QTest::newRow("a later folder holds an earlier one")
        << QStringList{"C/A", "B", "C"} << QStringList{filled(kRemoved, {"A"}) + "|" + filled(kChildOf, {"A", "C"})}
        << QStringList{"B", "C"};
    // Notices name folders by their last component, so the inner Q is reported as a child of Q.
    QTest::newRow("a grandchild named after its ancestor")
        << QStringList{"Q/x/Q", "Q"} << QStringList{filled(kRemoved, {"Q"}) + "|" + filled(kChildOf, {"Q", "Q"})}
        << QStringList{"Q"};
    // "AB" merely starts with "A" and is not inside it, so both stay.
    QTest::newRow("a sibling whose name begins alike stays")
        << QStringList{"A", "AB"} << QStringList{} << QStringList{"A", "AB"};
    QTest::newRow("nothing to prune") << QStringList{"A", "B"} << QStringList{} << QStringList{"A", "B"};
}

// Every source is made below "u/" so the pruned paths share a common parent.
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

    // Pruning alone does not fail the check.
    QVERIFY(run.check(1));
    QStringList seen;
    // Each notice flattened as "message|explanation" to match the rows.
    for (const CheckerRun::Message& notice : run.notices())
        seen << notice.message + "|" + notice.explanation;
    QCOMPARE(seen, notices);
    QList<FolderItem> expected;
    for (const QString& survivor : survivors)
        expected << sandbox.item("u/" + survivor);
    // The record holds only the survivors, in drop order.
    QCOMPARE(run.record()->uSourceFolder, expected);
    // The pruned folders stay in the form.
    QCOMPARE(run.form.box("uSourceFolderBox").count(), int(sources.size()));
}

// 128 is the largest count that raises no question.
void tst_CheckerFolders::manySourceFolders_data()
{
    QTest::addColumn<int>("folders");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("failure");
    QTest::newRow("128 pass without a question") << 128 << QList<bool>{} << 0 << QString();
    QTest::newRow("129 ask, Yes goes on") << 129 << QList<bool>{true} << 1 << QString();
    // Answering No fails the check with this text.
    QTest::newRow("129 ask, No fails") << 129 << QList<bool>{false} << 1
                                       << QStringLiteral("User cancelled. Number of Source Folders too large.");
}

// Counts above 128 are tested with one repeated folder among them.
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
    // For 129 this gives f0…f127 plus f127 again: 129 entries raise the question though only 128
    // remain after pruning.
    dropped << dropped.last();
    CheckerRun run;
    run.form.fillUnsplit(dropped, sandbox.folder("dest"));
    // The answers are queued before the check consumes them.
    run.answerQuestions(answers);

    QCOMPARE(run.check(1), failure.isEmpty());
    QCOMPARE(run.questions().size(), questions);
    if (questions > 0) {
        QCOMPARE(run.questions().first().message, kManyMessage);
        QCOMPARE(run.questions().first().explanation, kManyExplanation);
    }
    if (failure.isEmpty()) {
        // Yes keeps 128 folders and one notice reports the repeat.
        QCOMPARE(run.record()->uSourceFolder.size(), folders - 1);
        QCOMPARE(run.notices().size(), 1);
    } else {
        // Refused before any folder was looked at: no notice of the repeated folder.
        QCOMPARE(run.failures(), QStringList{failure});
        // No refuses before pruning, so no notice is raised and the record stays empty.
        QVERIFY(run.notices().isEmpty());
        QVERIFY(run.record()->uSourceFolder.isEmpty());
    }
}

// Blank entries are removed from the box, while pruned folders stay in it.
void tst_CheckerFolders::noneKeyIsTheOnlyChangeToTheForm()
{
    CheckerSandbox sandbox;
    CheckerRun run;
    run.form.fillUnsplit({sandbox.folder("a"), sandbox.folder("a/b")}, sandbox.folder("dest"));
    // A reference, so the entries added below and the check's changes are both seen through it.
    FakeDictionary& box = run.form.box("uSourceFolderBox");
    // A null folder inserted between "a" and "a/b".
    box.entries.insert(1, {FormValues::fromFolderItem(FolderItem()), QString()});
    // An entry whose key holds no value at all.
    box.entries.append({QVariant(), QString()});

    QVERIFY(run.check(1));
    // Both blank entries are gone, and "a/b" remains although it was pruned.
    QCOMPARE(box.keys(), (QVariantList{FormValues::fromFolderItem(sandbox.item("a")),
                                       FormValues::fromFolderItem(sandbox.item("a/b"))}));
    // The record holds "a" only, "a/b" being its child.
    QCOMPARE(run.record()->uSourceFolder, QList<FolderItem>{sandbox.item("a")});
}

// The repeated folder is pruned before the missing destination is reported.
void tst_CheckerFolders::missingDestinationComesAfterThePruning()
{
    CheckerSandbox sandbox;
    CheckerRun run;
    // item() only names "a" again without making it, giving an exact repeat.
    run.form.fillUnsplit({sandbox.folder("a"), sandbox.item("a")}, sandbox.folder("dest"));
    // Leaves the destination box empty.
    run.form.box("uDestFolderBox").entries.clear();
    QVERIFY(!run.check(1));
    // "WhoIsMyDaddy" and the notice's "UserAcknowledges" come between the start and the failure.
    QCOMPARE(run.trace(), (QStringList{"CheckStarted", "WhoIsMyDaddy", "UserAcknowledges", "CheckFailed"}));
    QCOMPARE(run.failures(), QStringList{"No Destination Folder specified."});
    // The record already holds the pruned copies.
    QCOMPARE(run.record()->uSourceFolder, QList<FolderItem>{sandbox.item("a")});
}

// The same format as putInDest, plus "held"; paths are below the sandbox, not the location.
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
    QTest::newRow("split: the only copy, inside an earlier split's folder")
        << 0
        << QStringList{"dest/src   1 of 1/.quillet-00000000000000a1/Contents/x=file", "dest/src   1 of 1/done=file"}
        << QStringList{"src"} << "dest" << kUsed + filled(kSplitFolders, {"\"src   1 of 1\"", "@src"})
        << QStringList{"dest/src   1 of 1/.quillet-00000000000000a1|older|root"} << 0;
    // Temporaries at the location's top and deep inside split-named folders; the first three by
    // path are named, aside before move since 'a' sorts before 'm', and the count of the rest
    // follows.
    QTest::newRow("split: in the location and deep inside, the first three named, each as what it is")
        << 0
        << QStringList{"dest/.quillet-copy-0000000000000001=file",
                       "dest/P   1 of 2/a/b/.quillet-move-0000000000000003/x=file",
                       "dest/P   1 of 2/a/b/.quillet-aside-0000000000000002=file",
                       "dest/P   2 of 2/.quillet-work-0000000000000004/.quillet-move-0000000000000006=file",
                       "dest/P   2 of 2/.hidden/.quillet-passing-0000000000000005=file"}
        << QStringList{"src"} << "dest" << kUsed + filled(kOthers, {"P   1 of 2"})
        << QStringList{"dest/.quillet-copy-0000000000000001|copy|root",
                       "dest/P   1 of 2/a/b/.quillet-aside-0000000000000002|aside|root",
                       "dest/P   1 of 2/a/b/.quillet-move-0000000000000003|move|root"}
        << 2;
    // A bare prefix, an unknown word, a short number, upper-case digits and the word "moved" are
    // not temporaries, so nothing beyond kOthers is expected.
    QTest::newRow("split: the user's own entries of other names are no temporaries")
        << 0
        << QStringList{"dest/P   1 of 1/.quillet=file",
                       "dest/P   1 of 1/.hidden/x=file",
                       "dest/P   1 of 1/.quillet-notes.txt=file",
                       "dest/P   1 of 1/.quillet-move-12345=file",
                       "dest/P   1 of 1/.quillet-0123456789ABCDEF=file",
                       "dest/P   1 of 1/.quillet-moved-0123456789abcdef=file"}
        << QStringList{"src"} << "dest" << kUsed + filled(kOthers, {"P   1 of 1"}) << QStringList{} << 0;
    // Nothing in them to lose: an empty temporary folder, and one that a running job holds (it may be filling it).
    QTest::newRow("split: empty folders and those a running job holds are not named")
        << 0
        << QStringList{"dest/P   1 of 1/.quillet-move-00000000000000e1=folder",
                       "dest/P   1 of 1/.quillet-0123456789abcdef=folder",
                       "dest/P   1 of 1/.quillet-move-00000000000000e2=held",
                       "dest/P   1 of 1/.quillet-move-00000000000000e2/x=file",
                       "dest/P   1 of 1/x.app=held",
                       "dest/P   1 of 1/x.app/.quillet-unfinished-move=file"}
        << QStringList{"src"} << "dest" << kUsed + filled(kOthers, {"P   1 of 1"}) << QStringList{} << 0;
    // The package holding the marker file is named, not the marker, with a kind taken from the
    // marker's word; z.app without a marker is not named.
    QTest::newRow("split: a package a job left unfinished, named as what it may hold")
        << 0
        << QStringList{"dest/P   1 of 1/x.app/.quillet-unfinished-move=file", "dest/P   1 of 1/x.app/in=file",
                       "dest/P   1 of 1/y.app/.quillet-unfinished-copy=file", "dest/P   1 of 1/z.app/in=file"}
        << QStringList{"src"} << "dest" << kUsed + filled(kOthers, {"P   1 of 1"})
        << QStringList{"dest/P   1 of 1/x.app|unfinished move|root", "dest/P   1 of 1/y.app|unfinished copy|root"} << 0;
    // The destination lies inside B, so kInsideOneOf is the refusal; the leftover below it belongs
    // to the account-less user and is named with "uid N".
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
    // Declared before the run, so the locks and descriptors outlive the check and the folders stay
    // held while it looks at them.
    std::vector<FolderLock> locks;
    std::vector<UniqueFd> held;
    for (const QString& line : entries) {
        const QString entry = line.section('@', 0, 0);
        const QString path = entry.section('=', 0, 0);
        const QString kind = entry.section('=', 1);
        // "held" entries are made as folders, like "folder".
        if (kind == "file")
            sandbox.file(path);
        else
            sandbox.folder(path);
        if (kind == "held") {
            // A read-only directory descriptor for the folder; the lock is taken on it and take()
            // must return 0.
            held.emplace_back(::open(QFile::encodeName(sandbox.path(path)).constData(), O_RDONLY | O_DIRECTORY));
            QVERIFY(held.back().valid());
            QCOMPARE(locks.emplace_back().take(held.back().get()), 0);
        }
        // Runs after the entry is made, so a file inside an "@other" folder is created by the
        // current user and then handed over itself.
        if (line.contains('@')) {
            const uid_t uid = FsFixtures::namelessUid();
            QVERIFY(::chown(QFile::encodeName(sandbox.path(path)).constData(), uid, uid) == 0);
        }
    }
    QVERIFY(FsFixtures::markersAsAJobMakesThem(QFile::encodeName(sandbox.path(QString()))));

    CheckerRun run;
    // A split takes only the first source.
    if (type == 0) {
        run.form.fillSplit(sandbox.item(sources[0]), sandbox.item(destination));
    } else {
        QList<FolderItem> folders;
        for (const QString& source : sources)
            folders.append(sandbox.item(source));
        run.form.fillUnsplit(folders, sandbox.item(destination));
    }
    QVERIFY(!run.check(type));
    // Only "@src" is replaced here; owners are set per named entry.
    QString expected = QString(refusal).replace("@src", sandbox.path("src"));
    if (!named.isEmpty()) {
        QStringList texts;
        for (const QString& entry : named) {
            const QStringList parts = entry.split('|');
            // "other" becomes "uid N"; any other owner text, such as "root", is kept as written.
            const QString owner =
                parts[2] == "other" ? QStringLiteral("uid %1").arg(FsFixtures::namelessUid()) : parts[2];
            texts.append(
                QStringLiteral("\"%1\" (%2; owned by %3)").arg(sandbox.path(parts[0]), kWhat.value(parts[1]), owner));
        }
        QString list = texts.join(", ");
        if (more > 0)
            list += QStringLiteral(" and %1 more").arg(more);
        // The leftover list follows the refusal after a blank, in the same failure text.
        expected += ' ' + kLeftovers.arg(list);
    }
    QCOMPARE(run.failures(), QStringList{expected});
}

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(tst_CheckerFolders)
#include "tst_checker_folders.moc"
