// Giving an entry a name that another job or program may want at the same moment, on volumes without an atomic
// rename that refuses a taken name (exFAT, FAT): the name is reserved first, and whatever anyone else puts there,
// before the reservation, in its place, into it, or at the very last moment, is never lost without a word. The seam
// that refuses renameat2's flags runs the same path on any volume; real exFAT and FAT volumes where mounting is
// allowed.
#include "fixtures/ChildRun.h"
#include "fixtures/FsFixtures.h"
#include "fixtures/VolumeMount.h"
#include "platform/EntryOps.h"
#include "platform/VolumeNumbering.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace FsFixtures;

namespace {

struct SeamReset {
    ~SeamReset()
    {
        EntryOps::setRenameFlagsRefusedForTesting(false);
        EntryOps::setPlacementSeamForTesting(nullptr);
    }
};

// A FUSE volume served by high-level libfuse keeps a replaced file that was still open under a hidden name of its
// own (".fuse_hidden...") until its last close; fusefat hears of that close after close() returned, and so takes
// it away a moment later. Such a name is waited for (a few seconds at most), not counted.
QStringList namesIn(const QByteArray& folder)
{
    const QDir dir(QString::fromUtf8(folder));
    QStringList names;
    for (int attempt = 0; attempt < 200; ++attempt) {
        names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        if (std::none_of(names.cbegin(), names.cend(),
                         [](const QString& name) { return name.startsWith(QLatin1String(".fuse_hidden")); }))
            break;
        QThread::msleep(20);
    }
    names.sort();
    return names;
}

// Another program's write into the file at path: "truncate and write" (as cp writes over a file), "write" over its
// beginning, "empty, timed" (opened as cp opens it, nothing written, a time of its own given, as cp -p does), or
// "still writing" (opened as cp opens it, the write to come later). *open: the descriptor left open, or -1.
void writeInto(const QByteArray& path, const QByteArray& how, int* open)
{
    const int fd = ::open(path.constData(), O_WRONLY | (how == "write" ? 0 : O_TRUNC) | O_CLOEXEC);
    QVERIFY(fd >= 0);
    if (how == "still writing") {
        *open = fd;
        return;
    }
    if (how == "empty, timed") {
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}}; // in 2001, on FAT's two-second steps
        QVERIFY(::futimens(fd, times) == 0);
    } else {
        QCOMPARE(::write(fd, "theirs", 6), ssize_t(6));
    }
    QVERIFY(::close(fd) == 0);
}

// Another program's entry at path: a file holding "theirs", or a folder holding such a file (x).
void putTheirs(const QByteArray& path, const QByteArray& kind)
{
    if (kind == "folder")
        QVERIFY(::mkdir(path.constData(), 0755) == 0 && writeFile(path + "/x", QByteArray("theirs")));
    else
        QVERIFY(writeFile(path, QByteArray("theirs")));
}

QByteArray theirs(const QByteArray& path, const QByteArray& kind)
{
    return readFile(kind == "folder" ? path + "/x" : path);
}

} // namespace

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    void anotherEntryAtTheNameStays_data();
    void anotherEntryAtTheNameStays();
    void aWriteIntoTheReservationAtTheLastMomentIsTold_data();
    void aWriteIntoTheReservationAtTheLastMomentIsTold();
    void aFolderIsNeverRenamedWhereRenamedFoldersLoseTheirEntries();
    void aFailureTakesAwayOnlyItsOwnReservation_data();
    void aFailureTakesAwayOnlyItsOwnReservation();
    void aSecondNameWhereNumbersDoNotLast_data();
    void aSecondNameWhereNumbersDoNotLast();
};

void TestPlacement::anotherEntryAtTheNameStays_data()
{
    QTest::addColumn<QByteArray>("volume"); // "any": the test folder with renameat2's flags refused; "exFAT", "FAT"
    QTest::addColumn<QByteArray>("kind");   // of the entry placed: file, folder
    QTest::addColumn<QByteArray>("step");   // where the other program acts (see setPlacementSeamForTesting)
    QTest::addColumn<QByteArray>("act");    // what it does there: "put" its entry at the name, "rename" it onto the
                                            // name, "write" into the reservation, "remove" the reservation, "move
                                            // aside" the reservation and make an empty entry of its own there, "read"
                                            // the reservation (opened and closed again), "keep" it under another
                                            // name as well (as a FUSE volume keeps a replaced file that is open)
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("replacedAnother");
    QTest::addColumn<QStringList>("after"); // the folder's names afterwards ("to" is looked at below)

    const QStringList renamed{"to"};
    const QStringList bothStay{"from", "to"};
    for (const QByteArray volume : {"any", "exFAT", "FAT"}) {
        for (const QByteArray kind : {"file", "folder"}) {
            if (kind == "folder" && volume != "any")
                continue; // see aFolderIsNeverRenamedWhereRenamedFoldersLoseTheirEntries
            const QByteArray row = volume + ", " + kind + ": ";
            QTest::newRow(row + "the name free")
                << volume << kind << QByteArray() << QByteArray() << 0 << false << renamed;
            QTest::newRow(row + "taken before the reservation")
                << volume << kind << QByteArray("reserve") << QByteArray("put") << int(EEXIST) << false << bothStay;
            QTest::newRow(row + "reservation replaced before the rename")
                << volume << kind << QByteArray("reserved") << QByteArray("rename") << int(EEXIST) << false << bothStay;
            QTest::newRow(row + "reservation removed, the name reserved again")
                << volume << kind << QByteArray("reserved") << QByteArray("remove") << 0 << false << renamed;
            if (kind == "file")
                QTest::newRow(row + "reservation written into")
                    << volume << kind << QByteArray("reserved") << QByteArray("write") << int(EEXIST) << false
                    << bothStay;
            // The one moment no look can close, between the last look and the rename: what stood there is gone, and
            // where the reservation is still found elsewhere that is told.
            QTest::newRow(row + "reservation moved aside at the last moment")
                << volume << kind << QByteArray("checked") << QByteArray("move aside") << 0 << true
                << QStringList{"to", "to.aside"};
            // A reader that has just closed it: the volume may still take it for open at the rename (fusefat hears of
            // the close later) and keep it, hidden, a moment longer.
            if (kind == "file")
                QTest::newRow(row + "reservation read at the last moment")
                    << volume << kind << QByteArray("checked") << QByteArray("read") << 0 << false << renamed;
        }
    }
    // What the volume does with a replaced file that was still open, shown where links can be made: the reservation
    // is linked under another name too when the rename takes it. The rename took the reservation at its name, so
    // nothing else was replaced.
    QTest::newRow("any, file: reservation kept under another name by the volume")
        << QByteArray("any") << QByteArray("file") << QByteArray("checked") << QByteArray("keep") << 0 << false
        << QStringList{"to", "to.kept"};
}

void TestPlacement::anotherEntryAtTheNameStays()
{
    QFETCH(QByteArray, volume);
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, step);
    QFETCH(QByteArray, act);
    QFETCH(int, result);
    QFETCH(bool, replacedAnother);
    QFETCH(QStringList, after);

    SeamReset reset;
    std::unique_ptr<VolumeMount> mounted;
    QTemporaryDir temporary;
    QByteArray folder = temporary.path().toUtf8();
    if (volume == "any") {
        EntryOps::setRenameFlagsRefusedForTesting(true);
    } else {
        mounted = std::make_unique<VolumeMount>(volume == "exFAT" ? VolumeKind::Exfat : VolumeKind::Fat);
        if (!mounted->ok())
            QSKIP(mounted->skipReason().constData());
        folder = mounted->path();
    }
    const QByteArray to = folder + "/to";
    if (kind == "folder")
        QVERIFY(build(folder, {"from/inside=mine"}));
    else
        QVERIFY(writeFile(folder + "/from", QByteArray("mine")));
    int acted = 0; // once: a reservation made anew is left alone
    EntryOps::setPlacementSeamForTesting([&](const char* at, const QByteArray& name) {
        if (step != at || name != "to" || acted++ > 0)
            return;
        if (act == "put") {
            putTheirs(to, kind);
        } else if (act == "rename") {
            putTheirs(to + ".other", kind);
            QVERIFY(::rename((to + ".other").constData(), to.constData()) == 0);
        } else if (act == "write") {
            QVERIFY(writeFile(to, QByteArray("theirs")));
        } else if (act == "remove") {
            QVERIFY(kind == "folder" ? ::rmdir(to.constData()) == 0 : ::unlink(to.constData()) == 0);
        } else if (act == "move aside") {
            QVERIFY(::rename(to.constData(), (to + ".aside").constData()) == 0);
            QVERIFY(kind == "folder" ? ::mkdir(to.constData(), 0755) == 0 : writeFile(to, QByteArray()));
        } else if (act == "read") {
            const int fd = ::open(to.constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            ::close(fd);
        } else if (act == "keep") {
            QVERIFY(::link(to.constData(), (folder + "/to.kept").constData()) == 0);
        }
    });

    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dir >= 0);
    EntryOps::Placement placement;
    const int err = EntryOps::renameUnlessTaken(dir, "from", dir, "to", &placement);
    ::close(dir);

    QCOMPARE(err, result);
    QCOMPARE(placement.replacedAnother, replacedAnother);
    QVERIFY(!placement.overwroteWritten);
    QVERIFY(!placement.reservationLeft);
    QCOMPARE(namesIn(folder), after);
    const QByteArray mine = kind == "folder" ? "/inside" : "";
    if (result == 0) {
        QCOMPARE(readFile(to + mine), QByteArray("mine"));
    } else {
        QCOMPARE(readFile(folder + "/from" + mine), QByteArray("mine")); // stays where it was
        QCOMPARE(theirs(to, kind), QByteArray("theirs"));                // and so does the other one
    }
}

// Another program writes to the name between the job's last look at its reservation and the rename (as cp writes
// over the file it finds there): the rename replaces what it wrote, and says so. What it wrote is gone, since no
// rename can refuse to replace it on these volumes; the job's entry stands at the name.
void TestPlacement::aWriteIntoTheReservationAtTheLastMomentIsTold_data()
{
    QTest::addColumn<QByteArray>("volume");
    QTest::addColumn<QByteArray>("how"); // see writeInto

    for (const QByteArray volume : {"any", "exFAT", "FAT"}) {
        for (const QByteArray how : {"truncate and write", "write", "empty, timed", "still writing"}) {
            // FAT through FUSE stamps an entry it renames with the time, and so the reservation it keeps for a moment:
            // a time given to an empty reservation cannot be seen there.
            if (volume == "FAT" && how == "empty, timed")
                continue;
            QTest::newRow(volume + ": " + how) << volume << how;
        }
    }
}

void TestPlacement::aWriteIntoTheReservationAtTheLastMomentIsTold()
{
    QFETCH(QByteArray, volume);
    QFETCH(QByteArray, how);

    SeamReset reset;
    std::unique_ptr<VolumeMount> mounted;
    QTemporaryDir temporary;
    QByteArray folder = temporary.path().toUtf8();
    if (volume == "any") {
        EntryOps::setRenameFlagsRefusedForTesting(true);
    } else {
        mounted = std::make_unique<VolumeMount>(volume == "exFAT" ? VolumeKind::Exfat : VolumeKind::Fat);
        if (!mounted->ok())
            QSKIP(mounted->skipReason().constData());
        folder = mounted->path();
    }
    const QByteArray to = folder + "/to";
    QVERIFY(writeFile(folder + "/from", QByteArray("mine")));
    int written = 0;
    int stillOpen = -1;
    EntryOps::setPlacementSeamForTesting([&](const char* at, const QByteArray& name) {
        if (qstrcmp(at, "checked") == 0 && name == "to" && written++ == 0)
            writeInto(to, how, &stillOpen);
    });

    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dir >= 0);
    EntryOps::Placement placement;
    const int err = EntryOps::renameUnlessTaken(dir, "from", dir, "to", &placement);
    ::close(dir);
    if (stillOpen >= 0) { // what it writes now is lost
        QCOMPARE(::write(stillOpen, "theirs", 6), ssize_t(6));
        ::close(stillOpen);
    }

    QCOMPARE(err, 0);
    QCOMPARE(written, 1);
    QVERIFY(placement.overwroteWritten);
    QVERIFY(!placement.replacedAnother);
    QVERIFY(!placement.reservationLeft);
    // fusefat puts what is written to a file it keeps hidden under two broken names of its own, whoever holds it.
    if (volume != "FAT" || how != "still writing")
        QCOMPARE(namesIn(folder), QStringList{"to"});
    QCOMPARE(readFile(to), QByteArray("mine"));
}

// FAT through FUSE loses what a folder holds when the folder is renamed, and renames no folder onto a folder: a
// folder given a name there stays where it is, whole, and the name stays free.
void TestPlacement::aFolderIsNeverRenamedWhereRenamedFoldersLoseTheirEntries()
{
    VolumeMount fat(VolumeKind::Fat);
    if (!fat.ok())
        QSKIP(fat.skipReason().constData());
    QVERIFY(build(fat.path(), {"from/inside=mine"}));
    const int dir = ::open(fat.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dir >= 0);
    EntryOps::Placement placement;
    const int err = EntryOps::renameUnlessTaken(dir, "from", dir, "to", &placement);
    ::close(dir);
    QCOMPARE(err, int(EPERM));
    QVERIFY(!placement.reservationLeft);
    QCOMPARE(namesIn(fat.path()), QStringList{"from"});
    QCOMPARE(readFile(fat.path() + "/from/inside"), QByteArray("mine"));
}

// The rename fails (its entry went meanwhile), so the reservation is taken away again: the job's own empty file, and
// never another program's file put at the name after the last look at it.
void TestPlacement::aFailureTakesAwayOnlyItsOwnReservation_data()
{
    QTest::addColumn<bool>("theirsAtTheEnd"); // another file renamed onto the name right before the removal
    QTest::addColumn<QStringList>("after");
    QTest::newRow("nothing else there") << false << QStringList();
    QTest::newRow("another file put there at the last moment") << true << QStringList{"to"};
}

void TestPlacement::aFailureTakesAwayOnlyItsOwnReservation()
{
    QFETCH(bool, theirsAtTheEnd);
    QFETCH(QStringList, after);

    SeamReset reset;
    QTemporaryDir temporary;
    const QByteArray folder = temporary.path().toUtf8();
    const QByteArray to = folder + "/to";
    QVERIFY(writeFile(folder + "/from", QByteArray("mine")));
    EntryOps::setRenameFlagsRefusedForTesting(true);
    bool unlinked = false; // once: the other file's way back reserves the name anew
    EntryOps::setPlacementSeamForTesting([&](const char* at, const QByteArray&) {
        if (qstrcmp(at, "checked") == 0 && !unlinked) {
            unlinked = true;
            QVERIFY(::unlink((folder + "/from").constData()) == 0);
        } else if (qstrcmp(at, "removing") == 0 && theirsAtTheEnd) {
            putTheirs(to + ".other", "file");
            QVERIFY(::rename((to + ".other").constData(), to.constData()) == 0);
        }
    });

    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dir >= 0);
    EntryOps::Placement placement;
    const int err = EntryOps::renameUnlessTaken(dir, "from", dir, "to", &placement);
    ::close(dir);

    QCOMPARE(err, int(ENOENT));
    QVERIFY(!placement.reservationLeft);
    QCOMPARE(namesIn(folder), after);
    if (theirsAtTheEnd)
        QCOMPARE(readFile(to), QByteArray("theirs"));
}

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"

void TestPlacement::aSecondNameWhereNumbersDoNotLast_data()
{
    QTest::addColumn<QByteArray>("options"); // sshfs's mount options
    QTest::addColumn<uid_t>("mountedBy");
    QTest::addColumn<int>("folderMode"); // of the folder the file is renamed into
    // At the seam: "changed" the file grows once its second name is made; "first stays" its folder on the server
    // refuses the removal of the first name (sftp says EACCES for it); "neither goes" both folders refuse removals.
    QTest::addColumn<QByteArray>("act");
    QTest::addColumn<int>("err");
    QTest::addColumn<bool>("atNewName"); // the file stands at its new name afterwards
    QTest::addColumn<bool>("atOldName"); // and at its old one

    const QByteArray none;
    QTest::newRow("root's sshfs: renamed by a second name") << none << uid_t(0) << 0755 << none << 0 << true << false;
    // Both names are the one file: it goes with what it holds (as a rename would take it).
    QTest::newRow("the file grew once its second name was made")
        << none << uid_t(0) << 0755 << QByteArray("changed") << 0 << true << false;
    QTest::newRow("the first name cannot go")
        << none << uid_t(0) << 0755 << QByteArray("first stays") << int(EACCES) << false << true;
    QTest::newRow("neither name can go") << none << uid_t(0) << 0755 << QByteArray("neither goes") << int(EACCES)
                                         << true << true;
    QTest::newRow("default_permissions, a folder of root's")
        << QByteArray("default_permissions") << uid_t(0) << 0755 << none << 0 << true << false;
    QTest::newRow("default_permissions, a folder all may write: no second name")
        << QByteArray("default_permissions") << uid_t(0) << 0777 << none << int(EXDEV) << false << true;
    QTest::newRow("a user's sshfs, nothing enforced: no second name")
        << QByteArray("allow_other") << uid_t(65534) << 0755 << none << int(EXDEV) << false << true;
}

// Where a volume has no rename that refuses a taken name and its numbers do not last (sshfs numbers entries by their
// path, so a second name has a number of its own), a file is renamed by a second name that is told by its kind,
// length and time, and only in folders nobody else may write: the first name goes only then; on any failure the
// second one goes again, and where neither can go, both are told.
void TestPlacement::aSecondNameWhereNumbersDoNotLast()
{
    QFETCH(QByteArray, options);
    QFETCH(uid_t, mountedBy);
    QFETCH(int, folderMode);
    QFETCH(QByteArray, act);
    QFETCH(int, err);
    QFETCH(bool, atNewName);
    QFETCH(bool, atOldName);
    const VolumeMount mount(VolumeKind::Sshfs, 64 * 1024 * 1024, false, {}, mountedBy, options);
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    VolumeNumbering::forget();
    const QByteArray server = mount.backingPath();
    QVERIFY(::mkdir((server + "/S").constData(), 0755) == 0 && ::mkdir((server + "/D").constData(), 0755) == 0);
    QVERIFY(::chmod((server + "/D").constData(), mode_t(folderMode)) == 0);
    QVERIFY(::chown((server + "/S").constData(), mountedBy, mountedBy) == 0 &&
            ::chown((server + "/D").constData(), mountedBy, mountedBy) == 0);
    QVERIFY(writeFile(server + "/S/f", QByteArray("the item")));
    QVERIFY(::chown((server + "/S/f").constData(), mountedBy, mountedBy) == 0);
    const UniqueFd from(::open((mount.path() + "/S").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd to(::open((mount.path() + "/D").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(from && to);
    const auto immutable = [&](const QByteArray& folder, bool on) {
        return ChildRun::run({"/usr/bin/chattr", on ? "+i" : "-i", server + folder}, ChildRun::currentEnvironment())
                   .exitCode == 0;
    };
    bool refused = true;
    SeamReset reset;
    const auto unfreeze = qScopeGuard([&] {
        immutable("/S", false);
        immutable("/D", false);
    });
    EntryOps::setPlacementSeamForTesting([&](const char* step, const QByteArray&) {
        if (act == "changed" && std::strcmp(step, "linked") == 0)
            refused = writeFile(mount.path() + "/S/f", QByteArray("the item, grown"));
        if ((act == "first stays" || act == "neither goes") && std::strcmp(step, "unlinking") == 0)
            refused = immutable("/S", true) && (act == "first stays" || immutable("/D", true));
    });
    EntryOps::NoReplace told;
    const int result = EntryOps::renameNoReplace(from.get(), "f", to.get(), "g", &told);
    if (!refused)
        QSKIP("the server's folder could not be made immutable here (chattr)");
    unfreeze.~QScopeGuard();
    QCOMPARE(result, err);
    QCOMPARE(QFileInfo::exists(QString::fromUtf8(server + "/D/g")), atNewName);
    QCOMPARE(QFileInfo::exists(QString::fromUtf8(server + "/S/f")), atOldName);
    QCOMPARE(told.secondNameLeft, atNewName && atOldName);
    QCOMPARE(namesIn(server + "/D"), atNewName ? QStringList{QStringLiteral("g")} : QStringList());
    const QByteArray content = act == "changed" ? QByteArray("the item, grown") : QByteArray("the item");
    QCOMPARE(readFile(server + (atNewName ? "/D/g" : "/S/f")), content);
    // Renamed: held at its new name, by which its number tells it from here on.
    if (result == 0) {
        struct stat held, there;
        QVERIFY(told.held.valid() && ::fstat(told.held.get(), &held) == 0);
        QCOMPARE(::fstatat(to.get(), "g", &there, AT_SYMLINK_NOFOLLOW), 0);
        QCOMPARE(held.st_ino, there.st_ino);
    }
}
