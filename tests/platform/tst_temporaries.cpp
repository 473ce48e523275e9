// The names of a job's temporary entries, which other jobs and older builds must tell from the user's own, the marker
// of a package left unfinished, and the folders a job makes under such names: taken only where they are its own,
// locked, on every kind of volume.
#include "fixtures/FsFixtures.h"
#include "fixtures/VolumeMount.h"
#include "platform/FolderLock.h"
#include "platform/Temporaries.h"
#include "platform/UniqueFd.h"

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
    void cleanup() { Temporaries::setMakeSeamForTesting(nullptr); }
    void nameShapes_data();
    void nameShapes();
    void freshNamesSayTheirKind();
    void unfinishedMarkers_data();
    void unfinishedMarkers();
    void aFolderRemovedBeforeItIsLockedIsMadeAgain();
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

// Each fresh name says its kind, keeps the prefix older builds take for a temporary, and is another each time.
void TestTemporaries::freshNamesSayTheirKind()
{
    for (const Kind kind : {Kind::Copy, Kind::Move, Kind::Aside, Kind::Work, Kind::Passing}) {
        const QByteArray a = Temporaries::freshName(kind), b = Temporaries::freshName(kind);
        QCOMPARE(kindName(Temporaries::kindOf(a)), kindName(kind));
        QVERIFY(a.startsWith(".quillet-"));
        QVERIFY(a != b);
    }
}

void TestTemporaries::unfinishedMarkers_data()
{
    QTest::addColumn<QByteArrayList>("inside"); // FsFixtures lines inside the package
    QTest::addColumn<int>("unfinished");
    QTest::newRow("none") << QByteArrayList{"x=1"} << int(Temporaries::Unfinished::None);
    QTest::newRow("a move's") << QByteArrayList{".quillet-unfinished-move", "x=1"}
                              << int(Temporaries::Unfinished::Move);
    QTest::newRow("a copy's") << QByteArrayList{".quillet-unfinished-copy"} << int(Temporaries::Unfinished::Copy);
    QTest::newRow("both: the move's counts")
        << QByteArrayList{".quillet-unfinished-copy", ".quillet-unfinished-move"} << int(Temporaries::Unfinished::Move);
    QTest::newRow("a folder of the name is none")
        << QByteArrayList{".quillet-unfinished-move/"} << int(Temporaries::Unfinished::None);
    QTest::newRow("a link of the name is none")
        << QByteArrayList{".quillet-unfinished-move->x", "x=1"} << int(Temporaries::Unfinished::None);
    QTest::newRow("deeper down is none") << QByteArrayList{"Contents/.quillet-unfinished-move"}
                                         << int(Temporaries::Unfinished::None);
}

void TestTemporaries::unfinishedMarkers()
{
    QFETCH(QByteArrayList, inside);
    QFETCH(int, unfinished);
    QTemporaryDir dir;
    const QByteArray p = QFile::encodeName(dir.path()) + "/p.app";
    QVERIFY(::mkdir(p.constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(p, inside));
    const UniqueFd fd(::open(p.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    QCOMPARE(int(Temporaries::unfinishedAt(fd.get())), unfinished);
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
