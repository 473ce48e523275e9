// Another job (or program) placing entries under the same names in the same destination folder while this job
// runs: an entry it put at an item's name, at any moment, is never replaced, moved away or taken for the item's,
// the item fails saying that the name was taken, and its source stays. A Replace takes only the entry the user was
// asked about. The seam that refuses renameat2's flags gives every volume the route of exFAT and FAT (no
// RENAME_NOREPLACE, no RENAME_EXCHANGE); a real exFAT volume where mounting is allowed.
#include "support/CopyRun.h"

#include "fixtures/VolumeMount.h"
#include "platform/EntryOps.h"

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
    const QByteArray beside = path + ".theirs";
    QVERIFY(writeFile(beside, QByteArray("theirs")));
    QVERIFY(::rename(beside.constData(), path.constData()) == 0);
}

void verifyNoTemporaries(const QByteArray& folder)
{
    for (const QString& entry : listing(folder))
        QVERIFY2(!entry.contains(QLatin1String(".quillet-")), qPrintable(entry));
}

// The destination: a folder in the test tree, or on a real volume.
struct Destination {
    std::unique_ptr<FsFixtures::VolumeMount> stick;
    QByteArray path;
    QString skip;
    Destination(const Tree& t, const QByteArray& where)
    {
        if (where == "stick") {
            stick = std::make_unique<FsFixtures::VolumeMount>(FsFixtures::VolumeKind::Exfat);
            if (!stick->ok()) {
                skip = QString::fromUtf8(stick->skipReason());
                return;
            }
            path = stick->path() + "/D";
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
    void nameTakenWhileTheItemIsPlaced_data();
    void nameTakenWhileTheItemIsPlaced();
    void writeIntoThePlaceholderFailsTheItem_data();
    void writeIntoThePlaceholderFailsTheItem();
    void replaceTakesOnlyTheEntryAskedAbout_data();
    void replaceTakesOnlyTheEntryAskedAbout();
    void takenNameOnAVolumeThatFoldsCase_data();
    void takenNameOnAVolumeThatFoldsCase();
};

void TestSharedNames::nameTakenWhileTheItemIsPlaced_data()
{
    QTest::addColumn<QByteArray>("mode");  // copy; move (within the volume, or from another one: "source elsewhere")
    QTest::addColumn<QByteArray>("where"); // "here" (renameat2's flags refused), "source elsewhere", "stick" (exFAT)
    QTest::addColumn<QByteArray>("when");  // "after the look": once the stage found the name free, before the name is
                                           // reserved; "after the reservation": in the reservation's place

    for (const QByteArray mode : {"copy", "move"}) {
        for (const QByteArray where : {"here", "source elsewhere", "stick"}) {
            if (mode == "copy" && where == "source elsewhere")
                continue;
            for (const QByteArray when : {"after the look", "after the reservation"})
                QTest::newRow(mode + ", " + where + ": " + when) << mode << where << when;
        }
    }
}

void TestSharedNames::nameTakenWhileTheItemIsPlaced()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, where);
    QFETCH(QByteArray, when);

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
    if (when == "after the look") {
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
    wu->uDuplicateBehave = 2; // auto rename: nothing is there when the duplicates are looked for
    auto a = addItem(*wu, FolderItem::fromPathBytes(s + "/a"), {}, "a");
    auto b = addItem(*wu, FolderItem::fromPathBytes(s + "/b"), {}, "b");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QCOMPARE(a->ErrorMessage, QString());
    QCOMPARE(b->ErrorMessage, kNameTaken);
    QCOMPARE(readFile(taken), QByteArray("theirs"));
    QCOMPARE(readFile(d.path + "/a"), QByteArray("mine a"));
    QCOMPARE(listing(s), mode == "copy" ? (QStringList{"a=mine a", "b=mine b"}) : QStringList{"b=mine b"});
    verifyNoTemporaries(d.path);
    verifyNoTemporaries(s);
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
    const auto swap = [&] {
        QVERIFY(::unlink(f.constData()) == 0);
        if (theirs == "file")
            placeTheirs(f);
        else
            QVERIFY(writeFile(f, QByteArray()));
        other = lstatOf(f);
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
// that name that appeared meanwhile, or one whose name differs in letter case only.
void TestSharedNames::takenNameOnAVolumeThatFoldsCase_data()
{
    QTest::addColumn<QByteArray>("appeared");
    QTest::addColumn<QString>("reason");
    QTest::newRow("exactly that name") << QByteArray("Readme") << kNameTaken;
    QTest::newRow("that name in other letter case")
        << QByteArray("README") << QStringLiteral("A name differing only in letter case is already there.");
}

void TestSharedNames::takenNameOnAVolumeThatFoldsCase()
{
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
    wu->uDuplicateBehave = 2;
    auto item = addItem(*wu, t.item("S/Readme"), {}, "Readme");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QCOMPARE(item->ErrorMessage, reason);
    QCOMPARE(listing(d.path), QStringList{appeared + "=theirs"});
    QCOMPARE(readFile(t.path("S/Readme")), QByteArray("mine"));
}

QTEST_GUILESS_MAIN(TestSharedNames)
#include "tst_sharednames.moc"
