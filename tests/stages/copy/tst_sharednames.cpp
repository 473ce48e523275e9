// Another job (or program) placing entries under the same names in the same destination folder while this job
// runs: an entry it put at an item's name, at any moment, is never replaced, moved away or taken for the item's.
// The item is the duplicate it now is: with auto rename it arrives under the next free name, with Skip it is skipped;
// otherwise it fails saying that the name was taken, and its source stays. A Replace takes only the entry the user
// was asked about. The seam that refuses renameat2's flags gives every volume the route of exFAT and FAT (no
// RENAME_NOREPLACE, no RENAME_EXCHANGE); a real exFAT volume where mounting is allowed.
#include "support/CopyRun.h"

#include "fixtures/VolumeMount.h"
#include "platform/EntryOps.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeNumbering.h"

#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace CopyRun;
using FsFixtures::lexists;
using FsFixtures::readFile;
using FsFixtures::writeFile;

namespace {

struct SeamReset {
    ~SeamReset()
    {
        Mr_CopyClass::setActSeamForTesting(nullptr);
        EntryOps::setRenameFlagsRefusedForTesting(false);
        EntryOps::setPlacementSeamForTesting(nullptr);
    }
};

const QString kNameTaken = QStringLiteral("Another entry took this name in the Destination while the job ran; nothing "
                                          "was replaced, and the source was kept.");
const QString kOverwroteWritten =
    QStringLiteral("Another program was writing to this name in the Destination while the "
                   "job placed the item there; what it wrote was replaced by the item, "
                   "and the source was kept.");
const QString kMovedOverwroteWritten = QStringLiteral("Another program was writing to this name in the Destination "
                                                      "while the job placed the moved item there; what it wrote was "
                                                      "replaced by the moved item.");
const QString kReplacedChanged = QStringLiteral("The entry to be replaced was itself replaced by another one while the "
                                                "job ran; nothing was replaced, and the source was kept.");

// Another job's entry at path, as it places one: renamed there in one step.
void placeTheirs(const QByteArray& path)
{
    const QByteArray beside = path.left(path.lastIndexOf('/')) + "/.theirs";
    QVERIFY(writeFile(beside, QByteArray("theirs")));
    QVERIFY(::rename(beside.constData(), path.constData()) == 0);
}

void verifyNoTemporaries(const QByteArray& folder)
{
    for (const QString& entry : listing(folder))
        QVERIFY2(!entry.contains(QLatin1String(".quillet-")), qPrintable(entry));
}

// The job's way with duplicates, as the form gives it.
int duplicateMode(const QByteArray& dup)
{
    return dup == "ask" ? 1 : dup == "auto" ? 2 : dup == "replace" ? 3 : dup == "skip" ? 4 : 5;
}

// The destination: a folder in the test tree, or on a real volume.
struct Destination {
    std::unique_ptr<FsFixtures::VolumeMount> stick;
    QByteArray path;
    QString skip;
    Destination(const Tree& t, const QByteArray& where)
    {
        if (where == "stick" || where == "fat") {
            stick = std::make_unique<FsFixtures::VolumeMount>(where == "fat" ? FsFixtures::VolumeKind::Fat
                                                                             : FsFixtures::VolumeKind::Exfat);
            if (!stick->ok()) {
                skip = QString::fromUtf8(stick->skipReason());
                return;
            }
            path = stick->path() + "/D";
        } else if (where == "ext") {
            path = t.path("D"); // whatever the test folder is, with its rename that never replaces
        } else {
            EntryOps::setRenameFlagsRefusedForTesting(true);
            path = t.path("D");
        }
        ::mkdir(path.constData(), 0755);
    }
};

} // namespace

class TestSharedNames : public QObject {
    Q_OBJECT

private slots:
    // Each test stands for a job: what was learned of device numbers goes, as at a job's start, since an earlier
    // test's volume may have left its number to a volume of another kind.
    void init() { VolumeNumbering::forget(); }
    void nameTakenWhileTheItemIsPlaced_data();
    void nameTakenWhileTheItemIsPlaced();
    void autoRenameTakesTheNextFreeName_data();
    void autoRenameTakesTheNextFreeName();
    void nameTakenBeforeAFolderIsMadeThere_data();
    void nameTakenBeforeAFolderIsMadeThere();
    void writeIntoThePlaceholderFailsTheItem_data();
    void writeIntoThePlaceholderFailsTheItem();
    void replaceTakesOnlyTheEntryAskedAbout_data();
    void replaceTakesOnlyTheEntryAskedAbout();
    void takenNameOnAVolumeThatFoldsCase_data();
    void takenNameOnAVolumeThatFoldsCase();
    void aPartThatKeepsItsNameTellsWhatBefellIt();
};

void TestSharedNames::nameTakenWhileTheItemIsPlaced_data()
{
    QTest::addColumn<QByteArray>("mode");  // copy; move (within the volume, or from another one: "source elsewhere")
    QTest::addColumn<QByteArray>("where"); // "ext" (the test folder, its rename never replaces), "here" (renameat2's
                                           // flags refused), "source elsewhere", "stick" (exFAT)
    QTest::addColumn<QByteArray>("when");  // "before the step": once step 2 found the name free, as step 3 begins;
                                           // "after the look": once step 3 found it free, before the name is
                                           // reserved; "after the reservation": in the reservation's place
    QTest::addColumn<QByteArray>("dup");   // the job's way with duplicates: ask, manual, replace, auto, skip

    const auto rows = [](const QByteArray& dup, const QList<QByteArray>& wheres, const QList<QByteArray>& whens) {
        for (const QByteArray mode : {"copy", "move"}) {
            for (const QByteArray& where : wheres) {
                if (mode == "copy" && where == "source elsewhere")
                    continue;
                for (const QByteArray& when : whens) {
                    if (when == "after the reservation" && where == "ext")
                        continue; // no reservation there
                    QTest::newRow(dup + ", " + mode + ", " + where + ": " + when) << mode << where << when << dup;
                }
            }
        }
    };
    const QList<QByteArray> everywhere{"ext", "here", "source elsewhere", "stick"};
    const QList<QByteArray> always{"before the step", "after the look", "after the reservation"};
    // Nobody to ask, a name to be typed, an entry nobody was asked about: it fails.
    rows("ask", everywhere, always);
    rows("manual", {"here"}, {"after the look"});
    rows("replace", {"here", "stick"}, {"before the step", "after the look"});
    // The duplicate it now is.
    rows("auto", everywhere, always);
    rows("skip", everywhere, always);
}

void TestSharedNames::nameTakenWhileTheItemIsPlaced()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, where);
    QFETCH(QByteArray, when);
    QFETCH(QByteArray, dup);

    SeamReset reset;
    FsFixtures::TmpfsMount elsewhere(4 * 1024 * 1024);
    if (where == "source elsewhere" && !elsewhere.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    Tree t;
    const Destination d(t, where);
    if (!d.skip.isEmpty())
        QSKIP(qPrintable(d.skip));
    const QByteArray s = where == "source elsewhere" ? elsewhere.path() + "/S" : t.path("S");
    QVERIFY(::mkdir(s.constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(s, {"a=mine a", "b=mine b"}));
    const QByteArray taken = d.path + "/b";
    Rig rig;
    if (when == "before the step") {
        rig.host.onEvent([&](const TraceEvent& e) {
            if (e.name == QLatin1String("Part3_MoveOrCopyTheFiles_Started"))
                placeTheirs(taken);
        });
    } else if (when == "after the look") {
        Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray& path) {
            if (qstrcmp(act, "place") == 0 && path == taken)
                placeTheirs(taken);
        });
    } else {
        EntryOps::setPlacementSeamForTesting([&](const char* step, const QByteArray& name) {
            if (qstrcmp(step, "reserved") == 0 && name == "b")
                placeTheirs(taken);
        });
    }

    auto wu = job(1, FolderItem::fromPathBytes(s), FolderItem::fromPathBytes(d.path), mode == "copy" ? 1 : 2);
    wu->uDuplicateBehave = duplicateMode(dup); // nothing is there when the duplicates are looked for
    auto a = addItem(*wu, FolderItem::fromPathBytes(s + "/a"), {}, "a");
    auto b = addItem(*wu, FolderItem::fromPathBytes(s + "/b"), {}, "b");
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QCOMPARE(a->ErrorMessage, QString());
    QCOMPARE(readFile(taken), QByteArray("theirs"));
    QCOMPARE(readFile(d.path + "/a"), QByteArray("mine a"));
    QVERIFY(b->Done);
    const QString takenText = QString::fromUtf8(taken);
    if (dup == "auto") {
        // It arrives under the next free name, and everything that names it says so.
        QCOMPARE(b->ErrorMessage, QString());
        QCOMPARE(b->DestinationFI.pathBytes(), d.path + "/b 1");
        QCOMPARE(b->DestinationName, QString("b 1"));
        QCOMPARE(readFile(d.path + "/b 1"), QByteArray("mine b"));
        QCOMPARE(wu->Log_Duplicates, QStringList{takenText});
        QCOMPARE(wu->Log_Duplicates_AutoRenamed, QStringList{takenText + " --> b 1"});
        QCOMPARE(listing(s), mode == "copy" ? (QStringList{"a=mine a", "b=mine b"}) : QStringList{});
    } else {
        QCOMPARE(b->ErrorMessage, dup == "skip" ? QString() : kNameTaken);
        QCOMPARE(b->DestinationFI.pathBytes(), taken);
        QCOMPARE(listing(d.path), (QStringList{"a=mine a", "b=theirs"}));
        QCOMPARE(listing(s), mode == "copy" ? (QStringList{"a=mine a", "b=mine b"}) : QStringList{"b=mine b"});
        QCOMPARE(wu->Log_Duplicates_AutoRenamed, QStringList{});
        // Skipped as the duplicate it now is: counted so, and told as it ends.
        QCOMPARE(wu->Log_Duplicates_Skipped, dup == "skip" ? QStringList{takenText} : QStringList{});
        QCOMPARE(wu->Log_Duplicates, dup == "skip" ? QStringList{takenText} : QStringList{});
        QCOMPARE(rig.host.count("Part3_MoveOrCopyTheFiles_ItemSkipped"), dup == "skip" ? 1 : 0);
    }
    QCOMPARE(wu->Log_Duplicates_Replaced, QStringList{});
    verifyNoTemporaries(d.path);
    verifyNoTemporaries(s);
}

// With auto rename, the name an item takes when its own was taken at the last moment is free on disk as the volume
// compares names, and among the names the job's other items are still to be placed under; where step 2 renamed the
// item already, the log names it once, under the name it arrived under. No free name that fits: the item fails as
// step 2 fails it, its source kept.
void TestSharedNames::autoRenameTakesTheNextFreeName_data()
{
    QTest::addColumn<QByteArray>("where");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QList<QByteArray>>("before"); // the tree before the job: S the source, D the destination
    QTest::addColumn<QList<QByteArray>>("items");  // in list order, from S to D under the same name
    QTest::addColumn<QByteArray>("taken");         // the name another job takes as this job places an item there
    QTest::addColumn<QStringList>("after");        // D afterwards
    QTest::addColumn<QStringList>("renamed");      // the log's auto renamed duplicates, D for the destination
    QTest::addColumn<QString>("error");            // the item planned under the name taken; the others arrive

    const QByteArray n254(254, 'n');
    for (const QByteArray mode : {"copy", "move"}) {
        QTest::newRow(mode + ": the next name is another item's, still to come")
            << QByteArray("here") << mode << QList<QByteArray>{"S/a=a", "S/b=b", "S/b 1=b1"}
            << QList<QByteArray>{"a", "b", "b 1"} << QByteArray("b")
            << QStringList{"a=a", "b=theirs", "b 1=b1", "b 2=b"} << QStringList{"D/b --> b 2"} << QString();
        QTest::newRow(mode + ": renamed by step 2, and that name taken too")
            << QByteArray("here") << mode << QList<QByteArray>{"S/b=b", "D/b=old"} << QList<QByteArray>{"b"}
            << QByteArray("b 1") << QStringList{"b=old", "b 1=theirs", "b 2=b"} << QStringList{"D/b --> b 2"}
            << QString();
        QTest::newRow(mode + ", exFAT: the next name there in other letter case")
            << QByteArray("stick") << mode << QList<QByteArray>{"S/b=b", "D/B 1=other"} << QList<QByteArray>{"b"}
            << QByteArray("b") << QStringList{"B 1=other", "b=theirs", "b 2=b"} << QStringList{"D/b --> b 2"}
            << QString();
        for (const QByteArray where : {"here", "stick"})
            QTest::newRow(mode + ", " + where + ": a package")
                << where << mode << QList<QByteArray>{"S/p.app/Contents/x=x"} << QList<QByteArray>{"p.app"}
                << QByteArray("p.app")
                << QStringList{"p 1.app/", "p 1.app/Contents/", "p 1.app/Contents/x=x", "p.app=theirs"}
                << QStringList{"D/p.app --> p 1.app"} << QString();
        QTest::newRow(mode + ": no free name short enough")
            << QByteArray("here") << mode << QList<QByteArray>{"S/" + n254 + "=long"} << QList<QByteArray>{n254} << n254
            << QStringList{QString::fromUtf8(n254) + "=theirs"} << QStringList{}
            << QString("The name is too long for the Destination.");
    }
}

void TestSharedNames::autoRenameTakesTheNextFreeName()
{
    QFETCH(QByteArray, where);
    QFETCH(QByteArray, mode);
    QFETCH(QList<QByteArray>, before);
    QFETCH(QList<QByteArray>, items);
    QFETCH(QByteArray, taken);
    QFETCH(QStringList, after);
    QFETCH(QStringList, renamed);
    QFETCH(QString, error);

    SeamReset reset;
    Tree t;
    const Destination d(t, where);
    if (!d.skip.isEmpty())
        QSKIP(qPrintable(d.skip));
    QList<QByteArray> sourceLines, destinationLines;
    for (const QByteArray& line : before)
        (line.startsWith("S/") ? sourceLines : destinationLines).append(line.mid(2));
    QVERIFY(::mkdir(t.path("S").constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(t.path("S"), sourceLines));
    QVERIFY(FsFixtures::build(d.path, destinationLines));
    const QStringList sourceBefore = listing(t.path("S"));
    const QByteArray takenPath = d.path + '/' + taken;
    bool once = false;
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray& path) {
        if (qstrcmp(act, "place") == 0 && path == takenPath && !once) {
            once = true;
            placeTheirs(takenPath);
        }
    });

    auto wu = job(1, t.item("S"), FolderItem::fromPathBytes(d.path), mode == "copy" ? 1 : 2);
    wu->uDuplicateBehave = 2;
    QList<std::shared_ptr<QLWorkItemClass>> added;
    for (const QByteArray& name : items)
        added.append(addItem(*wu, t.item("S/" + name), {}, name));
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QVERIFY(once);
    for (qsizetype i = 0; i < added.size(); ++i) {
        QCOMPARE(added[i]->ErrorMessage, items[i] == taken ? error : QString());
    }
    after.sort();
    QCOMPARE(listing(d.path), after);
    QStringList expected;
    for (const QString& line : std::as_const(renamed))
        expected.append(QString::fromUtf8(d.path) + line.mid(1));
    QCOMPARE(wu->Log_Duplicates_AutoRenamed, expected);
    // Where every item arrived, a move leaves nothing in the source; a copy, or an item that failed, keeps it.
    QCOMPARE(listing(t.path("S")), mode == "copy" || !error.isEmpty() ? sourceBefore : QStringList{});
    verifyNoTemporaries(d.path);
    verifyNoTemporaries(t.path("S"));
}
// On FAT through FUSE a package is made at its own name, never renamed onto it: another job that takes the name
// right before that is met as the mkdir finds it taken, and the item is the duplicate it then is as above. Nothing
// of the other job's entry is taken for the item's.
void TestSharedNames::nameTakenBeforeAFolderIsMadeThere_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("dup");
    for (const QByteArray mode : {"copy", "move"})
        for (const QByteArray dup : {"ask", "auto", "skip"})
            QTest::newRow(dup + ", " + mode) << mode << dup;
}

void TestSharedNames::nameTakenBeforeAFolderIsMadeThere()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, dup);

    SeamReset reset;
    Tree t;
    const Destination d(t, "fat");
    if (!d.skip.isEmpty())
        QSKIP(qPrintable(d.skip));
    QVERIFY(t.build({"S/p.app/Contents/x=mine"}));
    const QByteArray taken = d.path + "/p.app";
    Rig rig;
    bool once = false;
    rig.host.onEvent([&](const TraceEvent& e) {
        if (e.name == QLatin1String("Part3_MoveOrCopyTheFiles_ItemHalfway") && !once) {
            once = true;
            placeTheirs(taken);
        }
    });
    auto wu = job(1, t.item("S"), FolderItem::fromPathBytes(d.path), mode == "copy" ? 1 : 2);
    wu->uDuplicateBehave = duplicateMode(dup);
    auto item = addItem(*wu, t.item("S/p.app"), {}, "p.app");
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QVERIFY(once);
    QCOMPARE(readFile(taken), QByteArray("theirs"));
    const QStringList source{"p.app/", "p.app/Contents/", "p.app/Contents/x=mine"};
    if (dup == "auto") {
        QCOMPARE(item->ErrorMessage, QString());
        QCOMPARE(item->DestinationFI.pathBytes(), d.path + "/p 1.app");
        QCOMPARE(listing(d.path),
                 (QStringList{"p 1.app/", "p 1.app/Contents/", "p 1.app/Contents/x=mine", "p.app=theirs"}));
        QCOMPARE(wu->Log_Duplicates_AutoRenamed, QStringList{QString::fromUtf8(taken) + " --> p 1.app"});
        QCOMPARE(listing(t.path("S")), mode == "copy" ? source : QStringList{});
    } else {
        QCOMPARE(item->ErrorMessage, dup == "skip" ? QString() : kNameTaken);
        QCOMPARE(listing(d.path), QStringList{"p.app=theirs"});
        QCOMPARE(listing(t.path("S")), source);
        QCOMPARE(wu->Log_Duplicates_Skipped, dup == "skip" ? QStringList{QString::fromUtf8(taken)} : QStringList{});
    }
    verifyNoTemporaries(d.path);
}

// Another program writes to the item's name (as cp writes over the file it finds there) after the job's last look
// at its placeholder there, right before the item is renamed onto it: what it wrote is gone, and the item fails
// saying so. The item stays at its name; a copied source stays too.
void TestSharedNames::writeIntoThePlaceholderFailsTheItem_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("where");

    for (const QByteArray mode : {"copy", "move"})
        for (const QByteArray where : {"here", "source elsewhere", "stick"})
            if (mode == "move" || where != "source elsewhere")
                QTest::newRow(mode + ", " + where) << mode << where;
}

void TestSharedNames::writeIntoThePlaceholderFailsTheItem()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, where);

    SeamReset reset;
    FsFixtures::TmpfsMount elsewhere(4 * 1024 * 1024);
    if (where == "source elsewhere" && !elsewhere.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    Tree t;
    const Destination d(t, where);
    if (!d.skip.isEmpty())
        QSKIP(qPrintable(d.skip));
    const QByteArray s = where == "source elsewhere" ? elsewhere.path() + "/S" : t.path("S");
    QVERIFY(::mkdir(s.constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(s, {"a=mine a", "b=mine b"}));
    const QByteArray written = d.path + "/b";
    EntryOps::setPlacementSeamForTesting([&](const char* step, const QByteArray& name) {
        if (qstrcmp(step, "checked") != 0 || name != "b")
            return;
        const int fd = ::open(written.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "theirs", 6), ssize_t(6));
        ::close(fd);
    });

    auto wu = job(1, FolderItem::fromPathBytes(s), FolderItem::fromPathBytes(d.path), mode == "copy" ? 1 : 2);
    wu->uDuplicateBehave = 2;
    auto a = addItem(*wu, FolderItem::fromPathBytes(s + "/a"), {}, "a");
    auto b = addItem(*wu, FolderItem::fromPathBytes(s + "/b"), {}, "b");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    // A move within the volume renames the entry itself: it has left its source.
    const bool renamed = mode == "move" && where == "here";
    QCOMPARE(a->ErrorMessage, QString());
    QCOMPARE(b->ErrorMessage, renamed ? kMovedOverwroteWritten : kOverwroteWritten);
    QCOMPARE(readFile(written), QByteArray("mine b"));
    QCOMPARE(readFile(d.path + "/a"), QByteArray("mine a"));
    QCOMPARE(listing(s), mode == "copy" ? (QStringList{"a=mine a", "b=mine b"})
                         : renamed      ? QStringList{}
                                        : QStringList{"b=mine b"});
    verifyNoTemporaries(d.path);
    verifyNoTemporaries(s);
}

// The user was asked about the entry at the item's name, and answered Replace. Another job's entry took its place
// before this job acts (its reservation, or its item): that one stays, untouched, and so does the item's source.
void TestSharedNames::replaceTakesOnlyTheEntryAskedAbout_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("where");  // "ext" (whatever the test folder is, with its swap), "here" (flags
                                            // refused: the set-aside route), "stick"
    QTest::addColumn<QByteArray>("when");   // "before the step": as the step begins; "at the act": right before it
    QTest::addColumn<QByteArray>("theirs"); // what took the old entry's place: another job's "file", or its empty
                                            // "reservation"

    for (const QByteArray mode : {"copy", "move"})
        for (const QByteArray where : {"ext", "here", "stick"})
            for (const QByteArray when : {"before the step", "at the act"})
                for (const QByteArray theirs : {"file", "reservation"})
                    QTest::newRow(mode + ", " + where + ", " + when + ": " + theirs) << mode << where << when << theirs;
}

void TestSharedNames::replaceTakesOnlyTheEntryAskedAbout()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, where);
    QFETCH(QByteArray, when);
    QFETCH(QByteArray, theirs);

    SeamReset reset;
    Tree t;
    std::unique_ptr<Destination> d;
    QByteArray dPath = t.path("D");
    if (where == "ext") {
        QVERIFY(::mkdir(dPath.constData(), 0755) == 0);
    } else {
        d = std::make_unique<Destination>(t, where);
        if (!d->skip.isEmpty())
            QSKIP(qPrintable(d->skip));
        dPath = d->path;
    }
    QVERIFY(t.build({"S/f=new"}));
    const QByteArray f = dPath + "/f";
    QVERIFY(writeFile(f, QByteArray("old")));
    struct stat other {};
    UniqueFd held; // theirs, held: on a stick an entry keeps its number only while something holds it
    const auto swap = [&] {
        QVERIFY(::unlink(f.constData()) == 0);
        if (theirs == "file")
            placeTheirs(f);
        else
            QVERIFY(writeFile(f, QByteArray()));
        held = UniqueFd(::open(f.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        QVERIFY(held && ::fstat(held.get(), &other) == 0);
    };
    Rig rig;
    if (when == "before the step") {
        rig.host.onEvent([&](const TraceEvent& e) {
            if (e.name == QLatin1String("Part3_MoveOrCopyTheFiles_Started"))
                swap();
        });
    } else {
        Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray& path) {
            if (qstrcmp(act, "replace") == 0 && path == f)
                swap();
        });
    }

    auto wu = job(1, t.item("S"), FolderItem::fromPathBytes(dPath), mode == "copy" ? 1 : 2);
    wu->uDuplicateBehave = 3; // Replace
    auto item = addItem(*wu, t.item("S/f"), {}, "f");
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QCOMPARE(item->ErrorMessage, kReplacedChanged);
    const struct stat now = lstatOf(f);
    QCOMPARE(now.st_ino, other.st_ino);
    QCOMPARE(readFile(f), theirs == "file" ? QByteArray("theirs") : QByteArray());
    QCOMPARE(readFile(t.path("S/f")), QByteArray("new"));
    QCOMPARE(wu->Log_Duplicates_Replaced, QStringList{});
    verifyNoTemporaries(dPath);
}

// On a volume that ignores letter case, the entry that took the item's name is told as what it is: one of exactly
// that name that appeared meanwhile, or one whose name differs in letter case only. With auto rename the item is the
// duplicate it is as the volume compares names, and arrives under the next free name.
void TestSharedNames::takenNameOnAVolumeThatFoldsCase_data()
{
    QTest::addColumn<QByteArray>("dup");
    QTest::addColumn<QByteArray>("appeared");
    QTest::addColumn<QString>("reason");
    for (const QByteArray dup : {"ask", "auto"}) {
        const bool renames = dup == "auto";
        QTest::newRow(dup + ": exactly that name") << dup << QByteArray("Readme") << (renames ? QString() : kNameTaken);
        QTest::newRow(dup + ": that name in other letter case")
            << dup << QByteArray("README")
            << (renames ? QString() : QStringLiteral("A name differing only in letter case is already there."));
    }
}

void TestSharedNames::takenNameOnAVolumeThatFoldsCase()
{
    QFETCH(QByteArray, dup);
    QFETCH(QByteArray, appeared);
    QFETCH(QString, reason);

    SeamReset reset;
    Tree t;
    const Destination d(t, "stick");
    if (!d.skip.isEmpty())
        QSKIP(qPrintable(d.skip));
    QVERIFY(t.build({"S/Readme=mine"}));
    EntryOps::setPlacementSeamForTesting([&](const char* step, const QByteArray& name) {
        if (qstrcmp(step, "reserve") == 0 && name == "Readme")
            placeTheirs(d.path + "/" + appeared);
    });
    auto wu = job(1, t.item("S"), FolderItem::fromPathBytes(d.path), 2);
    wu->uDuplicateBehave = duplicateMode(dup);
    auto item = addItem(*wu, t.item("S/Readme"), {}, "Readme");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QCOMPARE(item->ErrorMessage, reason);
    if (dup == "auto") {
        QStringList expected{"Readme 1=mine", appeared + "=theirs"};
        expected.sort();
        QCOMPARE(listing(d.path), expected);
        QCOMPARE(listing(t.path("S")), QStringList{});
    } else {
        QCOMPARE(listing(d.path), QStringList{appeared + "=theirs"});
        QCOMPARE(readFile(t.path("S/Readme")), QByteArray("mine"));
    }
}

// A folder moved in part (the volume fills halfway) keeps its name where that is free. Where that fails and the
// placeholder the job made at the name cannot be taken away again, the item's reason says both: why the move failed,
// and what became of the placeholder.
void TestSharedNames::aPartThatKeepsItsNameTellsWhatBefellIt()
{
    SeamReset reset;
    Tree t;
    const Destination d(t, "here"); // no rename without replacing: the name is reserved first
    const QByteArray s = t.path("S");
    QVERIFY(::mkdir(s.constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(s, {"p/a=a", "p/b=b", "p/c=c"}));
    int moves = 0;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        return QByteArrayView(operation) == "move" && path.contains("/S/p/") && ++moves == 2 ? ENOSPC : 0;
    });
    const auto noHook = qScopeGuard([] { FolderItem::setFaultHook(nullptr); });
    const QByteArray placeholder = d.path + "/p";
    EntryOps::setPlacementSeamForTesting([&](const char* step, const QByteArray& name) {
        if (qstrcmp(step, "checked") == 0 && name == "p")
            QVERIFY(writeFile(placeholder + "/theirs", QByteArray("theirs"))); // the placeholder is no longer empty
    });

    auto wu = job(1, FolderItem::fromPathBytes(s), FolderItem::fromPathBytes(d.path), 2);
    auto p = addItem(*wu, FolderItem::fromPathBytes(s + "/p"), {}, "p");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    const QString message = p->ErrorMessage;
    QVERIFY2(message.startsWith(QStringLiteral("Moving failed. Error: -1429")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("The empty placeholder the job made at ") +
                              QString::fromUtf8(placeholder) + QStringLiteral(" could not be removed.")),
             qPrintable(message));
    QCOMPARE(listing(s), (QStringList{"p/", "p/a=a", "p/b=b", "p/c=c"}));
}

QTEST_GUILESS_MAIN(TestSharedNames)
#include "tst_sharednames.moc"
