// The folders the copy stage makes stay the job's alone (0700) only while entries are still to come into them: each
// gets its source folder's mode as soon as everything planned for it has ended, so that a process ended at once (a
// second signal), a volume that goes away or turns read-only leaves no filled folder at 0700. Those that must stay
// so are named in the job's notes, and the owner is told which they are at every moment.
#include "support/CopyRun.h"

#include "fixtures/VolumeMount.h"

#include <QMutex>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace CopyRun;
using FsFixtures::lexists;
using FsFixtures::VolumeKind;
using FsFixtures::VolumeMount;

namespace {

struct SeamReset {
    ~SeamReset() { Mr_CopyClass::setActSeamForTesting(nullptr); }
};

// The source folders the items come from, each with a mode of its own (none of them 0700), and the plan: items in
// this order, so that A/B has all of its entries after the second item, A after the third, C and the top after the
// fourth.
const QList<QPair<QByteArray, mode_t>> kSourceModes{{"S", 0751}, {"S/A", 0753}, {"S/A/B", 0755}, {"S/C", 0775}};
const QList<QByteArray> kItems{"A/a1", "A/B/b1", "A/a2", "C/c1"};

// The folders made below the destination that are at 0700 now, sorted.
QStringList privateFolders(const QByteArray& root, const QStringList& made)
{
    QStringList out;
    for (const QString& rel : made) {
        const struct stat st = lstatOf(root + '/' + bytesOf(rel));
        if (S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700)
            out.append(rel);
    }
    out.sort();
    return out;
}

QStringList relativeTo(const QByteArray& root, QStringList paths)
{
    const QString prefix = QString::fromUtf8(root) + QLatin1Char('/');
    for (QString& path : paths)
        path.remove(0, path.startsWith(prefix) ? prefix.size() : 0);
    paths.sort();
    return paths;
}

// The scripted owner, which also looks at the destination as each item ends and as the run fails, and keeps the
// set of unfinished folders it was told of, and how many folder events it had.
class WatchingOwner : public ScriptedCopyOwner {
public:
    WatchingOwner(ScriptedHost& host, QByteArray root, QStringList made)
        : ScriptedCopyOwner(host), m_root(std::move(root)), m_made(std::move(made))
    {
    }

    void Part3_MoveOrCopyTheFiles_FolderUnfinished(qint64 folder, const QString& path) override
    {
        QMutexLocker lock(&m_lock);
        ++m_tellings;
        if (m_told.contains(folder)) // told twice of one number: shows as a duplicate path
            m_told.insert(-folder, path);
        m_told.insert(folder, path);
    }
    void Part3_MoveOrCopyTheFiles_FolderFinished(qint64 folder) override
    {
        QMutexLocker lock(&m_lock);
        ++m_tellings;
        m_told.remove(folder);
    }
    void Part3_MoveOrCopyTheFiles_ItemEnded(int number) override
    {
        look(QStringLiteral("item ") + QString::number(number));
        ScriptedCopyOwner::Part3_MoveOrCopyTheFiles_ItemEnded(number);
    }
    void CopyFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu) override
    {
        look(QStringLiteral("failed"));
        ScriptedCopyOwner::CopyFailed(message, wu);
    }

    // At each point: the folders at 0700 on disk, and those the owner had last been told of.
    QMap<QString, QStringList> onDisk() const
    {
        QMutexLocker lock(&m_lock);
        return m_onDisk;
    }
    QMap<QString, QStringList> told() const
    {
        QMutexLocker lock(&m_lock);
        return m_toldAt;
    }
    int tellings() const
    {
        QMutexLocker lock(&m_lock);
        return m_tellings;
    }

private:
    void look(const QString& at)
    {
        QMutexLocker lock(&m_lock);
        m_onDisk.insert(at, privateFolders(m_root, m_made));
        m_toldAt.insert(at, relativeTo(m_root, m_told.values()));
    }

    const QByteArray m_root;
    const QStringList m_made;
    mutable QMutex m_lock;
    QMap<qint64, QString> m_told; // by the number the stage gave
    int m_tellings = 0;
    QMap<QString, QStringList> m_onDisk;
    QMap<QString, QStringList> m_toldAt;
};

struct WatchedRig {
    ScriptedHost host;
    WatchingOwner owner;
    Mr_CopyClass stage{&owner};
    WatchedRig(const QByteArray& root, const QStringList& made) : owner(host, root, made) {}
};

// The job of the plan: a split into D/Out (type 0) or an unsplit into D itself (type 1), which makes the folders of
// the merged tree that are not there yet.
std::shared_ptr<QLWorkUnitClass> planned(const Tree& t, const QByteArray& into, int type, int copyBehave)
{
    auto wu = job(type, t.item("S"), t.item(into), copyBehave);
    for (const QByteArray& rel : kItems) {
        QList<QByteArray> folders = rel.split('/');
        const QByteArray name = folders.takeLast();
        QList<QByteArray> destination = folders;
        if (type == 0)
            destination.prepend("Out");
        auto item = addItem(*wu, t.item("S/" + rel), destination, name);
        for (const QByteArray& folder : std::as_const(folders))
            item->SourceRelPath.append(Names::fromBytes(folder));
    }
    return wu;
}

QStringList madeFolders(int type)
{
    const QStringList below{"A", "A/B", "C"};
    if (type != 0)
        return below;
    QStringList out{"Out"};
    for (const QString& rel : below)
        out.append(QStringLiteral("Out/") + rel);
    return out;
}

bool giveSourceModes(const Tree& t)
{
    for (const auto& [rel, mode] : kSourceModes)
        if (::chmod(t.path(rel).constData(), mode) != 0)
            return false;
    return true;
}

// Each folder made has its source folder's mode (the split's top folder: the source folder's own).
void verifySourceModes(const Tree& t, const QByteArray& root, const QStringList& made, const QStringList& except)
{
    for (const QString& rel : made) {
        if (except.contains(rel))
            continue;
        QString source = rel;
        source.remove(QRegularExpression(QStringLiteral("^Out/?")));
        const QByteArray from = source.isEmpty() ? t.path("S") : t.path("S/" + bytesOf(source));
        QVERIFY2((lstatOf(root + '/' + bytesOf(rel)).st_mode & 07777) == (lstatOf(from).st_mode & 07777),
                 qPrintable(rel));
    }
}

} // namespace

class TestMadeFolders : public QObject {
    Q_OBJECT

private slots:
    void foldersOpenAsTheirLastEntryEnds_data();
    void foldersOpenAsTheirLastEntryEnds();
    void aCancelledRunEndsWithEveryFolderOpen();
    void manyFoldersAreEachToldOfOnce();
    void destinationLostMidJob_data();
    void destinationLostMidJob();
};

void TestMadeFolders::foldersOpenAsTheirLastEntryEnds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("copyBehave");
    QTest::addColumn<QByteArray>("itemFate"); // what becomes of the third item, "A/a2"
    QTest::addColumn<int>("aFilledAfter");    // the item after which A expects nothing more
    QTest::newRow("split, copy") << 0 << 1 << QByteArray("arrives") << 3;
    QTest::newRow("split, move") << 0 << 2 << QByteArray("arrives") << 3;
    QTest::newRow("unsplit, copy") << 1 << 1 << QByteArray("arrives") << 3;
    QTest::newRow("unsplit, move") << 1 << 2 << QByteArray("arrives") << 3;
    QTest::newRow("split, the item fails") << 0 << 1 << QByteArray("fails") << 3;
    // Done before the stage: nothing is planned for it, so A is filled once A/B is.
    QTest::newRow("split, the item was done before") << 0 << 1 << QByteArray("done") << 2;
}

// As each item ends, whatever became of it, exactly the folders that still expect an entry are at 0700 (what a
// process ended at that moment would leave), and the owner has been told of exactly those.
void TestMadeFolders::foldersOpenAsTheirLastEntryEnds()
{
    QFETCH(int, type);
    QFETCH(int, copyBehave);
    QFETCH(QByteArray, itemFate);
    QFETCH(int, aFilledAfter);
    Tree t;
    QVERIFY(t.build({"S/A/a1=1", "S/A/B/b1=2", "S/A/a2=3", "S/C/c1=4", "D/"}));
    QVERIFY(giveSourceModes(t));
    const QByteArray root = t.path("D");
    const QStringList made = madeFolders(type);
    WatchedRig rig(root, made);
    auto wu = planned(t, "D", type, copyBehave);
    if (itemFate == "fails")
        QVERIFY(::unlink(t.path("S/A/a2").constData()) == 0);
    if (itemFate == "done")
        wu->QLWorkItems[2]->Done = true;

    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QCOMPARE(wu->QLWorkItems[2]->ErrorMessage.isEmpty(), itemFate != "fails");
    const QString top = type == 0 ? QStringLiteral("Out") : QString();
    const auto below = [&top](const QStringList& rels) {
        QStringList out;
        if (!top.isEmpty())
            out.append(top);
        for (const QString& rel : rels)
            out.append(top.isEmpty() ? rel : top + QLatin1Char('/') + rel);
        out.sort();
        return out;
    };
    const QMap<QString, QStringList> expected{
        {"item 1", below({"A", "A/B", "C"})},
        {"item 2", below(aFilledAfter == 2 ? QStringList{"C"} : QStringList{"A", "C"})},
        {"item 3", below({"C"})},
        {"item 4", {}}};
    QCOMPARE(rig.owner.onDisk(), expected);
    QCOMPARE(rig.owner.told(), expected);
    verifySourceModes(t, root, made, {});
    QVERIFY(wu->Log_Notes.filter(QStringLiteral("0700")).isEmpty());
}

// A run the user cancels halfway: the folders it made, filled or not, have their modes by the time it fails, and the
// owner's last list is empty; nothing is noted.
void TestMadeFolders::aCancelledRunEndsWithEveryFolderOpen()
{
    Tree t;
    QVERIFY(t.build({"S/A/a1=1", "S/A/B/b1=2", "S/A/a2=3", "S/C/c1=4", "D/"}));
    QVERIFY(giveSourceModes(t));
    const QByteArray root = t.path("D");
    const QStringList made = madeFolders(0);
    WatchedRig rig(root, made);
    rig.host.answerAt(QStringLiteral("Part3_MoveOrCopyTheFiles_ProgressUpdate"), 2, true);
    auto wu = planned(t, "D", 0, 2);

    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyFailed"));
    QCOMPARE(rig.owner.failedMessage(), QString("User cancelled."));
    QCOMPARE(rig.owner.onDisk().value("failed"), QStringList());
    QCOMPARE(rig.owner.told().value("failed"), QStringList());
    verifySourceModes(t, root, made, {});
    QVERIFY(lexists(t.path("S/A/a2")) && lexists(t.path("S/C/c1")));
    QVERIFY(wu->Log_Notes.filter(QStringLiteral("0700")).isEmpty());
}

// A split into many folders, one item each: the owner hears of each folder as it is made and once more as it gets its
// mode, never of the whole set again, so that keeping the set costs it no more at an item's end than what changed
// there, however many folders the job has; and at every item's end the set it keeps is the set at 0700 on disk.
void TestMadeFolders::manyFoldersAreEachToldOfOnce()
{
    constexpr int kFolders = 300;
    Tree t;
    QList<QByteArray> lines{"D/"};
    QStringList made{QStringLiteral("Out")};
    for (int i = 0; i < kFolders; ++i) {
        const QByteArray folder = "d" + QByteArray::number(i).rightJustified(3, '0');
        lines.append("S/" + folder + "/f=" + QByteArray::number(i));
        made.append(QStringLiteral("Out/") + QString::fromLatin1(folder));
    }
    QVERIFY(t.build(lines));
    const QByteArray root = t.path("D");
    WatchedRig rig(root, made);
    auto wu = job(0, t.item("S"), t.item("D"), 1);
    for (int i = 0; i < kFolders; ++i) {
        const QByteArray folder = "d" + QByteArray::number(i).rightJustified(3, '0');
        addItem(*wu, t.item("S/" + folder + "/f"), {"Out", folder}, "f")->SourceRelPath.append(folder);
    }

    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    const QMap<QString, QStringList> onDisk = rig.owner.onDisk();
    QCOMPARE(onDisk.size(), kFolders);
    QCOMPARE(onDisk.value(QStringLiteral("item 1")).size(), kFolders); // "Out" and the 299 folders still to fill
    QCOMPARE(onDisk.value(QStringLiteral("item %1").arg(kFolders)), QStringList());
    QCOMPARE(rig.owner.told(), onDisk);
    QVERIFY2(rig.owner.tellings() <= 2 * made.size(),
             qPrintable(QStringLiteral("%1 folders handed to the owner for %2 folders made")
                            .arg(rig.owner.tellings())
                            .arg(made.size())));
}

void TestMadeFolders::destinationLostMidJob_data()
{
    QTest::addColumn<QByteArray>("loss");
    QTest::newRow("remounted read-only") << QByteArray("read-only");
    QTest::newRow("FUSE daemon killed") << QByteArray("daemon");
}

// The destination is lost as the third item is about to be copied: A/B, filled by then, has its mode for good; the
// folders still waiting for entries stay at 0700, and the job's notes name each of them with the reason.
void TestMadeFolders::destinationLostMidJob()
{
    QFETCH(QByteArray, loss);
    std::unique_ptr<FsFixtures::TmpfsMount> tmpfs;
    std::unique_ptr<VolumeMount> fuse;
    QByteArray destination, disk;
    if (loss == "read-only") {
        tmpfs = std::make_unique<FsFixtures::TmpfsMount>(1024 * 1024);
        if (!tmpfs->ok())
            QSKIP(FsFixtures::TmpfsMount::skipReason());
        destination = disk = tmpfs->path();
    } else {
        // bindfs over a tmpfs of its own: what the job made stays there, with its modes, once the daemon is gone.
        fuse = std::make_unique<VolumeMount>(VolumeKind::OtherOwner);
        if (!fuse->ok())
            QSKIP(fuse->skipReason().constData());
        destination = fuse->path();
        disk = fuse->backingPath();
    }
    Tree t;
    QVERIFY(t.build({"S/A/a1=1", "S/A/B/b1=2", "S/A/a2=3", "S/C/c1=4"}));
    QVERIFY(giveSourceModes(t));
    SeamReset reset;
    bool lost = false;
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray& path) {
        if (qstrcmp(act, "open") != 0 || !path.endsWith("/a2") || lost)
            return;
        lost = loss == "read-only" ? tmpfs->makeReadOnly() : fuse->killDaemon();
    });
    const QStringList made = madeFolders(0);
    auto wu = job(0, t.item("S"), FolderItem::fromPathBytes(destination), 1);
    for (const QByteArray& rel : kItems) {
        QList<QByteArray> folders = rel.split('/');
        const QByteArray name = folders.takeLast();
        auto item = addItem(*wu, t.item("S/" + rel), QList<QByteArray>{"Out"} + folders, name);
        for (const QByteArray& folder : std::as_const(folders))
            item->SourceRelPath.append(Names::fromBytes(folder));
    }
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY2(lost, "the destination was not lost");
    QCOMPARE(wu->QLWorkItems[1]->ErrorMessage, QString());
    QVERIFY(!wu->QLWorkItems[2]->ErrorMessage.isEmpty());

    const QStringList stayed{"Out", "Out/A", "Out/C"};
    QCOMPARE(privateFolders(disk, made), stayed);
    verifySourceModes(t, disk, made, stayed);
    const QRegularExpression reason(loss == "read-only"
                                        ? QStringLiteral("\\(30 - Read-only file system\\)\\.$")
                                        : QStringLiteral("\\((107 - Transport endpoint is not connected|103 - "
                                                         "Software caused connection abort)\\)\\.$"));
    const QStringList notes = wu->Log_Notes.filter(QStringLiteral("(mode 0700)"));
    QCOMPARE(notes.size(), stayed.size());
    for (const QString& rel : stayed) {
        const QString note = QStringLiteral("The folder \"") + QString::fromUtf8(destination) + QLatin1Char('/') + rel +
                             QStringLiteral("\" that the job made stays open to its owner alone (mode 0700): it could "
                                            "not be given the mode of its source folder (");
        const QStringList found = notes.filter(note);
        QVERIFY2(found.size() == 1, qPrintable(note));
        QVERIFY2(reason.match(found.first()).hasMatch(), qPrintable(found.first()));
    }
}

QTEST_GUILESS_MAIN(TestMadeFolders)
#include "tst_madefolders.moc"
