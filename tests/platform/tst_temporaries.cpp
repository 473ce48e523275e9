// The names of a job's temporary entries, which other jobs and older builds must tell from the user's own, the marker
// of a package left unfinished, and the folders a job makes under such names: taken only where they are its own,
// locked, on every kind of volume.
#include "fixtures/FsFixtures.h"
#include "fixtures/VolumeMount.h"
#include "platform/FolderLock.h"
#include "platform/Temporaries.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeNumbering.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using FsFixtures::VolumeKind;
using FsFixtures::VolumeMount;
using Temporaries::Kind;
Q_DECLARE_METATYPE(VolumeKind)

namespace {

QByteArray kindName(std::optional<Kind> kind)
{
    if (!kind)
        return "none";
    switch (*kind) {
    case Kind::Copy:
        return "copy";
    case Kind::Move:
        return "move";
    case Kind::Aside:
        return "aside";
    case Kind::Work:
        return "work";
    case Kind::Passing:
        return "passing";
    case Kind::Earlier:
        return "earlier";
    }
    return "?";
}

} // namespace

class TestTemporaries : public QObject {
    Q_OBJECT
private slots:
    // Each test stands for a job: what was learned of device numbers goes, as at a job's start, since an earlier
    // test's volume may have left its number to a volume of another kind.
    void init() { VolumeNumbering::forget(); }
    void cleanup()
    {
        Temporaries::setMakeSeamForTesting(nullptr);
        FolderLock::setTakeSeamForTesting(nullptr);
    }
    void nameShapes_data();
    void nameShapes();
    void freshNamesSayTheirKind();
    void unfinishedMarkers_data();
    void unfinishedMarkers();
    void markersOnEachVolume_data();
    void markersOnEachVolume();
    void aFolderRemovedBeforeItIsLockedIsMadeAgain();
    void aLockThatCannotBeAskedIsNotFree_data();
    void aLockThatCannotBeAskedIsNotFree();
    void aFolderMadeThatCannotBeLockedGoesAgain();
    void folderOfItsOwnOnEachVolume_data();
    void folderOfItsOwnOnEachVolume();
};

// Only names of the job's exact shape are its temporaries; the older builds' shape is one of unknown kind.
void TestTemporaries::nameShapes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("copy") << QByteArray(".quillet-copy-0123456789abcdef") << QByteArray("copy");
    QTest::newRow("move") << QByteArray(".quillet-move-fedcba9876543210") << QByteArray("move");
    QTest::newRow("aside") << QByteArray(".quillet-aside-0000000000000000") << QByteArray("aside");
    QTest::newRow("work") << QByteArray(".quillet-work-00000000deadbeef") << QByteArray("work");
    QTest::newRow("passing") << QByteArray(".quillet-passing-0123456789abcdef") << QByteArray("passing");
    QTest::newRow("an older build's") << QByteArray(".quillet-00000000deadbeef") << QByteArray("earlier");
    QTest::newRow("tied to a name") << QByteArray(".quillet-move-0123456789abcdef-fedcba9876543210")
                                    << QByteArray("move");
    QTest::newRow("a tie of 15 digits") << QByteArray(".quillet-move-0123456789abcdef-fedcba987654321")
                                        << QByteArray("none");
    QTest::newRow("two ties") << QByteArray(".quillet-copy-0123456789abcdef-0123456789abcdef-0123456789abcdef")
                              << QByteArray("none");
    QTest::newRow("a tie without a kind")
        << QByteArray(".quillet-0123456789abcdef-fedcba9876543210") << QByteArray("none");
    QTest::newRow("a user's notes") << QByteArray(".quillet-notes.txt") << QByteArray("none");
    QTest::newRow("upper-case digits") << QByteArray(".quillet-0123456789ABCDEF") << QByteArray("none");
    QTest::newRow("15 digits") << QByteArray(".quillet-0123456789abcde") << QByteArray("none");
    QTest::newRow("17 digits") << QByteArray(".quillet-0123456789abcdef0") << QByteArray("none");
    QTest::newRow("a kind that is none") << QByteArray(".quillet-moved-0123456789abcdef") << QByteArray("none");
    QTest::newRow("no kind between the dashes") << QByteArray(".quillet--0123456789abcdef") << QByteArray("none");
    QTest::newRow("no dash before the digits") << QByteArray(".quillet-move0123456789abcdef") << QByteArray("none");
    QTest::newRow("something after") << QByteArray(".quillet-move-0123456789abcdef.x") << QByteArray("none");
    QTest::newRow("something before") << QByteArray("x.quillet-move-0123456789abcdef") << QByteArray("none");
    QTest::newRow("another letter case") << QByteArray(".Quillet-move-0123456789abcdef") << QByteArray("none");
    QTest::newRow("the move marker") << QByteArray(Temporaries::kUnfinishedMoveMarker) << QByteArray("none");
    QTest::newRow("the copy marker") << QByteArray(Temporaries::kUnfinishedCopyMarker) << QByteArray("none");
}

void TestTemporaries::nameShapes()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, kind);
    QCOMPARE(kindName(Temporaries::kindOf(name)), kind);
}

// Each fresh name says its kind, keeps the prefix older builds take for a temporary, and is another each time; a tied
// one says too which name it is for, and only it does.
void TestTemporaries::freshNamesSayTheirKind()
{
    for (const Kind kind : {Kind::Copy, Kind::Move, Kind::Aside, Kind::Work, Kind::Passing}) {
        const QByteArray a = Temporaries::freshName(kind), b = Temporaries::freshName(kind);
        QCOMPARE(kindName(Temporaries::kindOf(a)), kindName(kind));
        QVERIFY(a.startsWith(".quillet-"));
        QVERIFY(a != b);
        QCOMPARE(Temporaries::tieOf(a), QByteArray());
        const QByteArray tied = Temporaries::tiedName(kind, "f4.bin");
        QCOMPARE(kindName(Temporaries::kindOf(tied)), kindName(kind));
        QCOMPARE(Temporaries::tieOf(tied), Temporaries::tieFor("f4.bin"));
        QCOMPARE(Temporaries::tieFor("F4.BIN"), Temporaries::tieFor("f4.bin")); // as a volume that folds case lists it
        QVERIFY(Temporaries::tieFor("f5.bin") != Temporaries::tieFor("f4.bin"));
    }
}

void TestTemporaries::unfinishedMarkers_data()
{
    // FsFixtures lines inside the package; a marker's name alone is a file as a job makes it (the euid's, 0600), and
    // "name%0644", "name@4242" or "name+" changes its mode, its owner, or gives it a second name.
    QTest::addColumn<QByteArrayList>("inside");
    QTest::addColumn<int>("unfinished");
    QTest::addColumn<QByteArrayList>("others"); // "name|owner": entries of a marker's name that are no markers
    const QByteArray move = ".quillet-unfinished-move", copy = ".quillet-unfinished-copy";
    QTest::newRow("none") << QByteArrayList{"x=1"} << int(Temporaries::Unfinished::None) << QByteArrayList{};
    QTest::newRow("a move's") << QByteArrayList{move, "x=1"} << int(Temporaries::Unfinished::Move) << QByteArrayList{};
    QTest::newRow("a copy's") << QByteArrayList{copy} << int(Temporaries::Unfinished::Copy) << QByteArrayList{};
    QTest::newRow("both: the move's counts")
        << QByteArrayList{copy, move} << int(Temporaries::Unfinished::Move) << QByteArrayList{};
    QTest::newRow("a folder of the name is none")
        << QByteArrayList{move + '/'} << int(Temporaries::Unfinished::None) << QByteArrayList{move + "|0"};
    QTest::newRow("a link of the name is none")
        << QByteArrayList{move + "->x", "x=1"} << int(Temporaries::Unfinished::None) << QByteArrayList{move + "|0"};
    QTest::newRow("deeper down is none") << QByteArrayList{"Contents/" + move} << int(Temporaries::Unfinished::None)
                                         << QByteArrayList{};
    QTest::newRow("another user's file is none")
        << QByteArrayList{copy + "@4242"} << int(Temporaries::Unfinished::None) << QByteArrayList{copy + "|4242"};
    QTest::newRow("a file others may read is none")
        << QByteArrayList{move + "%0644"} << int(Temporaries::Unfinished::None) << QByteArrayList{move + "|0"};
    QTest::newRow("a file of two names is none")
        << QByteArrayList{move + "+"} << int(Temporaries::Unfinished::None) << QByteArrayList{move + "|0"};
    QTest::newRow("a move's marker beside another user's copy marker")
        << QByteArrayList{move, copy + "@4242"} << int(Temporaries::Unfinished::Move) << QByteArrayList{copy + "|4242"};
}

void TestTemporaries::unfinishedMarkers()
{
    QFETCH(QByteArrayList, inside);
    QFETCH(int, unfinished);
    QFETCH(QByteArrayList, others);
    QTemporaryDir dir;
    const QByteArray p = QFile::encodeName(dir.path()) + "/p.app";
    QVERIFY(::mkdir(p.constData(), 0755) == 0);
    for (const QByteArray& line : inside) {
        if (!line.startsWith(".quillet-unfinished-") || line.contains('/') || line.contains("->")) {
            QVERIFY(FsFixtures::build(p, {line}));
            continue;
        }
        const QByteArray name = line.left(qsizetype(qstrlen(".quillet-unfinished-move")));
        const QByteArray path = p + '/' + name;
        const UniqueFd made(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        QVERIFY(made.valid());
        QVERIFY(::fchmod(made.get(), line.contains('%') ? mode_t(line.mid(line.indexOf('%') + 1).toUInt(nullptr, 8))
                                                        : mode_t(0600)) == 0);
        if (line.contains('@'))
            QVERIFY(::fchown(made.get(), line.mid(line.indexOf('@') + 1).toUInt(), 0) == 0);
        if (line.endsWith('+'))
            QVERIFY(::link(path.constData(), (p + "/second").constData()) == 0);
    }
    const UniqueFd parent(::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd fd(::open(p.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const Temporaries::Markers markers = Temporaries::markersAt(parent.get(), fd.get());
    QCOMPARE(markers.err, 0);
    QCOMPARE(int(markers.unfinished), unfinished);
    QByteArrayList found;
    for (const Temporaries::Markers::Entry& entry : markers.others)
        found.append(entry.name + '|' + QByteArray::number(entry.owner));
    QCOMPARE(found, others);
}

// Where the volume keeps no owners or modes of the job's (exFAT, FAT), a marker as a job makes it there still counts,
// and anything but a regular file of one name is still none.
void TestTemporaries::markersOnEachVolume_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::newRow("exFAT") << VolumeKind::Exfat;
    QTest::newRow("FAT") << VolumeKind::Fat;
    QTest::newRow("bindfs --force-user") << VolumeKind::OtherOwner;
}

void TestTemporaries::markersOnEachVolume()
{
    QFETCH(VolumeKind, kind);
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    Temporaries::forgetKeepsForTesting();
    const QByteArray marked = volume.path() + "/marked.app", other = volume.path() + "/other.app";
    QVERIFY(::mkdir(marked.constData(), 0700) == 0);
    QVERIFY(::mkdir(other.constData(), 0700) == 0);
    const UniqueFd made(::open((marked + "/.quillet-unfinished-move").constData(),
                               O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    QVERIFY(made.valid());
    QVERIFY(::mkdir((other + "/.quillet-unfinished-copy").constData(), 0700) == 0);
    const UniqueFd parent(::open(volume.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd markedFd(::open(marked.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd otherFd(::open(other.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const Temporaries::Markers a = Temporaries::markersAt(parent.get(), markedFd.get());
    QCOMPARE(int(a.unfinished), int(Temporaries::Unfinished::Move));
    QVERIFY(a.others.isEmpty());
    const Temporaries::Markers b = Temporaries::markersAt(parent.get(), otherFd.get());
    QCOMPARE(int(b.unfinished), int(Temporaries::Unfinished::None));
    QCOMPARE(b.others.size(), 1);
}

// A later job that finds the folder empty and unlocked between the mkdir and the lock may remove it: the job takes no
// folder that is not at its name any more, and makes another, which it holds locked.
void TestTemporaries::aFolderRemovedBeforeItIsLockedIsMadeAgain()
{
    QTemporaryDir dir;
    const UniqueFd parent(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QByteArrayList names;
    Temporaries::setMakeSeamForTesting([&](int parentFd, const QByteArray& name) {
        names.append(name);
        if (names.size() == 1)
            QVERIFY(::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0);
    });
    Temporaries::MadeFolder made;
    QCOMPARE(Temporaries::makeFolder(parent.get(), Kind::Work, &made), 0);
    QCOMPARE(names.size(), 2);
    QCOMPARE(made.name, names[1]);
    QCOMPARE(kindName(Temporaries::kindOf(made.name)), QByteArray("work"));
    struct stat st {};
    QVERIFY(::fstatat(parent.get(), made.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0);
    QCOMPARE(FolderId::of(st), made.id);
    QVERIFY(FolderLock::heldElsewhere(made.fd.get()));
}

void TestTemporaries::aLockThatCannotBeAskedIsNotFree_data()
{
    QTest::addColumn<int>("err"); // what the lock call answers; 0: it is asked
    QTest::addColumn<bool>("heldByAnother");
    QTest::addColumn<bool>("held");
    QTest::newRow("free") << 0 << false << false;
    QTest::newRow("held by another") << 0 << true << true;
    QTest::newRow("no descriptor left") << EMFILE << false << true;
    QTest::newRow("a volume that locks nothing") << ENOLCK << false << true;
}

// Only a lock that was asked and given says that no running job holds the folder: one that cannot be asked is never
// taken for free, and says why.
void TestTemporaries::aLockThatCannotBeAskedIsNotFree()
{
    QFETCH(int, err);
    QFETCH(bool, heldByAnother);
    QFETCH(bool, held);
    QTemporaryDir dir;
    const UniqueFd fd(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderLock other;
    if (heldByAnother)
        QCOMPARE(other.take(fd.get()), 0);
    FolderLock::setTakeSeamForTesting([err](int) { return err; });
    int why = -1;
    QCOMPARE(FolderLock::heldElsewhere(fd.get(), &why), held);
    QCOMPARE(why, err);
}

// The job's own folder whose lock cannot be asked (no descriptor left) is not used, and does not stay for later jobs
// to take for an earlier one's.
void TestTemporaries::aFolderMadeThatCannotBeLockedGoesAgain()
{
    QTemporaryDir dir;
    const UniqueFd parent(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderLock::setTakeSeamForTesting([](int) { return EMFILE; });
    Temporaries::MadeFolder made;
    QCOMPARE(Temporaries::makeFolder(parent.get(), Kind::Work, &made), EMFILE);
    QVERIFY(!made.fd.valid());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// The job's own folder is taken on every kind of volume, also where the volume shows no owner or mode of the job's on
// it (there nothing can tell it from another user's: the fresh name, which nobody can foresee, is what keeps others
// out of it); what the volume keeps is found from a file of the job's own, which does not stay.
void TestTemporaries::folderOfItsOwnOnEachVolume_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<bool>("owners");
    QTest::addColumn<bool>("modes");
    QTest::newRow("tmpfs") << VolumeKind::Tmpfs << true << true;
    QTest::newRow("exFAT") << VolumeKind::Exfat << true << false; // entries show the mounting user, root
    QTest::newRow("FAT") << VolumeKind::Fat << true << false;
    QTest::newRow("bindfs --force-user") << VolumeKind::OtherOwner << false << true;
}

void TestTemporaries::folderOfItsOwnOnEachVolume()
{
    QFETCH(VolumeKind, kind);
    QFETCH(bool, owners);
    QFETCH(bool, modes);
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    Temporaries::forgetKeepsForTesting();
    const UniqueFd parent(::open(volume.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(parent.valid());
    Temporaries::MadeFolder made;
    QCOMPARE(Temporaries::makeFolder(parent.get(), Kind::Work, &made), 0);
    Temporaries::Keeps keeps;
    QCOMPARE(Temporaries::keepsAt(parent.get(), &keeps), 0);
    QCOMPARE(keeps.owners, owners);
    QCOMPARE(keeps.modes, modes);
    QDir top(QString::fromUtf8(volume.path()));
    QCOMPARE(top.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
             QStringList{QString::fromUtf8(made.name)});
}

QTEST_GUILESS_MAIN(TestTemporaries)
#include "tst_temporaries.moc"
