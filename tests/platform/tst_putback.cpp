// Putting back what a failed move brought over: a package with more folders than the job may hold open goes back
// whole, and a putting back that stops names what stays, also where the kernel gives no path.
#include "fixtures/FsFixtures.h"
#include "fixtures/TreeSnapshot.h"
#include "fixtures/VolumeMount.h"
#include "platform/DescriptorBudget.h"
#include "platform/EntryOps.h"
#include "platform/Temporaries.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeFacts.h"
#include "platform/VolumeNumbering.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>

namespace {

// A package of 6 levels with 5 folders beside each, one file in every folder: 36 folders, more than a budget of 16.
QList<QByteArray> packageLines()
{
    QList<QByteArray> lines;
    QByteArray level = "p.app";
    for (int depth = 1; depth <= 6; ++depth) {
        for (int side = 0; side < 5; ++side)
            lines.append(level + "/s" + QByteArray::number(side) + "/f=" + level + QByteArray::number(side));
        level += "/d" + QByteArray::number(depth);
        lines.append(level + "/f=" + level);
    }
    return lines;
}

struct Guard {
    ~Guard()
    {
        DescriptorBudget::setFoldersForTesting(0);
        EntryOps::setRenameFlagsRefusedForTesting(false);
        EntryOps::resetProcFsForTesting();
    }
};

// A move of src/p.app into dst under a fresh name that finds the volume full after `room` entries.
struct FailedMove {
    UniqueFd src;
    UniqueFd dst;
    QByteArray fresh = Temporaries::freshName(Temporaries::Kind::Move);
    EntryOps::Arrival arrival;
    EntryOps::Options options;
    EntryOps::Failure failure;

    FailedMove(const QByteArray& srcPath, const QByteArray& dstPath, int room)
        : src(::open(srcPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          dst(::open(dstPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // What each volume keeps, as the job finds it: the move by the Destination's, the putting back by the Source's.
        const VolumeFacts there = VolumeFacts::probe(dst.get()), here = VolumeFacts::probe(src.get());
        EntryOps::Options moving = there.entryOptions();
        int moved = 0;
        moving.fault = [&moved, room](const char* operation, const QByteArray&) {
            return QByteArrayView(operation) == "move" && ++moved > room ? ENOSPC : 0;
        };
        bool arrived = false;
        failure = EntryOps::move(src.get(), "p.app", dst.get(), fresh, moving, &arrived, nullptr, &arrival);
        options = here.entryOptions();
        options.renameKeepsFolderContents = there.renameKeepsFolderContents;
        options.sourcePathForTexts = dstPath + '/' + fresh;
    }

    EntryOps::PutBack putBack() { return EntryOps::putBack(arrival, src.get(), "p.app", dst.get(), fresh, options); }
};

} // namespace

class TestPutBack : public QObject {
    Q_OBJECT
private slots:
    // Each test stands for a job: what was learned of device numbers goes, as at a job's start, since an earlier
    // test's volume may have left its number to a volume of another kind.
    void init() { VolumeNumbering::forget(); }
    void aPackageGoesBackWholeAtAnyBudget_data();
    void aPackageGoesBackWholeAtAnyBudget();
    void aStoppedPuttingBackNamesWhatStays_data();
    void aStoppedPuttingBackNamesWhatStays();
};

void TestPutBack::aPackageGoesBackWholeAtAnyBudget_data()
{
    QTest::addColumn<int>("kind");   // where the package was moved to: -1 the same volume, else a VolumeKind
    QTest::addColumn<int>("budget"); // the folders the job may hold open (0: as many as the open-files limit gives)
    QTest::newRow("one volume, entry by entry, the least budget") << -1 << DescriptorBudget::kMinimumFolders;
    QTest::newRow("another volume, the least budget")
        << int(FsFixtures::VolumeKind::Tmpfs) << DescriptorBudget::kMinimumFolders;
    QTest::newRow("a stick, the least budget")
        << int(FsFixtures::VolumeKind::Exfat) << DescriptorBudget::kMinimumFolders;
    QTest::newRow("another volume, a budget of 24") << int(FsFixtures::VolumeKind::Tmpfs) << 24;
    QTest::newRow("a stick, the budget measured") << int(FsFixtures::VolumeKind::Exfat) << 0;
    QTest::newRow("a FAT stick, the least budget")
        << int(FsFixtures::VolumeKind::Fat) << DescriptorBudget::kMinimumFolders;
}

// Half the package moved when the volume fills: every entry goes back as it was (kind, mode, owner, bytes), every
// folder the move removed is made again, and nothing of the job's stays in the Destination.
void TestPutBack::aPackageGoesBackWholeAtAnyBudget()
{
    QFETCH(int, kind);
    QFETCH(int, budget);
    const Guard guard;
    QTemporaryDir dir;
    std::optional<FsFixtures::VolumeMount> mount;
    QByteArray dst = dir.path().toUtf8() + "/dst";
    if (kind >= 0) {
        mount.emplace(FsFixtures::VolumeKind(kind));
        if (!mount->ok())
            QSKIP(mount->skipReason().constData());
        dst = mount->path() + "/dst";
    } else {
        EntryOps::setRenameFlagsRefusedForTesting(true); // folders go entry by entry, as on a stick
    }
    const QByteArray src = dir.path().toUtf8() + "/src";
    QVERIFY(::mkdir(src.constData(), 0755) == 0 && FsFixtures::build(src, packageLines()));
    QVERIFY(::mkdir(dst.constData(), 0755) == 0);
    QVERIFY(::chmod((src + "/p.app/d1/s2").constData(), 0750) == 0);
    QVERIFY(::chown((src + "/p.app/d1/d2/d3/s4").constData(), 4242, 4242) == 0);
    QMap<QByteArray, TreeSnapshot::Entry> before;
    QVERIFY(TreeSnapshot::snapshot(src, {}, before));

    DescriptorBudget::setFoldersForTesting(budget);
    FailedMove move(src, dst, 20);
    QCOMPARE(move.failure.err, ENOSPC);
    QVERIFY(!move.arrival.isNull());
    const EntryOps::PutBack back = move.putBack();

    QVERIFY2(!back.failure, qPrintable(back.failure.reason));
    QVERIFY(!back.stopped);
    QCOMPARE(back.stays, QList<QByteArray>());
    QVERIFY(back.back > 0);
    QMap<QByteArray, TreeSnapshot::Entry> after;
    QVERIFY(TreeSnapshot::snapshot(src, {}, after));
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(),
                 (it.key() + ": " + TreeSnapshot::describe(after.value(it.key()))).constData());
    QCOMPARE(QDir(QString::fromUtf8(dst)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TestPutBack::aStoppedPuttingBackNamesWhatStays_data()
{
    QTest::addColumn<bool>("paths"); // the kernel gives the path of an open folder (/proc)
    QTest::newRow("paths from the kernel") << true;
    QTest::newRow("no path from the kernel") << false;
}

// A file the move did not bring, found in a folder it made, stops the putting back there: what did not go back stays
// in the new folder, and the record names that folder, by the path the job made it at where the kernel gives none.
void TestPutBack::aStoppedPuttingBackNamesWhatStays()
{
    QFETCH(bool, paths);
    const Guard guard;
    QTemporaryDir dir;
    FsFixtures::VolumeMount mount{FsFixtures::VolumeKind::Tmpfs};
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    const QByteArray src = dir.path().toUtf8() + "/src", dst = mount.path() + "/dst";
    QVERIFY(::mkdir(src.constData(), 0755) == 0 && FsFixtures::build(src, packageLines()));
    QVERIFY(::mkdir(dst.constData(), 0755) == 0);
    DescriptorBudget::setFoldersForTesting(DescriptorBudget::kMinimumFolders);
    FailedMove move(src, dst, 20);
    QCOMPARE(move.failure.err, ENOSPC);
    const QByteArray made = dst + '/' + move.fresh;
    QVERIFY(FsFixtures::writeFile(made + "/d1/d2/planted", "theirs"));
    EntryOps::setProcFsForTesting(paths);
    const EntryOps::PutBack back = move.putBack();
    EntryOps::resetProcFsForTesting();

    QVERIFY(back.stopped);
    QCOMPARE(back.stays, QList<QByteArray>{made});
    QCOMPARE(FsFixtures::readFile(made + "/d1/d2/planted"), QByteArray("theirs"));
    // Every file of the package once: back in its place, or below the folder named.
    for (const QByteArray& line : packageLines()) {
        const QByteArray rel = line.left(line.indexOf('='));
        const bool home = FsFixtures::lexists(src + '/' + rel);
        const bool named = FsFixtures::lexists(made + rel.mid(int(qstrlen("p.app"))));
        QVERIFY2(home != named, rel.constData());
    }
}

QTEST_GUILESS_MAIN(TestPutBack)
#include "tst_putback.moc"
