// Jobs on a volume that numbers its entries anew once the kernel forgets them (as FAT and exFAT do), with the kernel
// made to forget at every step of the copy stage: every item arrives whole and reads ok, a failed Replace --move is
// put back whole, and nothing of the job's is left. Once with every folder held throughout, once with so few
// descriptors that folders are closed and must be found again by name.
#include "support/JobRecords.h"

#include "fixtures/FsFixtures.h"
#include "fixtures/RenumberingVolume.h"
#include "platform/DescriptorBudget.h"
#include "platform/FolderItem.h"
#include "platform/VolumeNumbering.h"
#include "stages/copy/Mr_CopyClass.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using FsFixtures::RenumberingVolume;

namespace {

// Every file below root as "relative path=content", and every entry whose name says it is the job's own.
QStringList filesBelow(const QByteArray& root, QStringList* jobs = nullptr)
{
    QStringList out;
    QDirIterator it(QString::fromLocal8Bit(root), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (jobs && it.fileName().startsWith(QStringLiteral(".quillet")))
            jobs->append(path);
        if (it.fileInfo().isFile() && !it.fileInfo().isSymLink())
            out.append(path.mid(root.size() + 1) + QLatin1Char('=') +
                       QString::fromLatin1(FsFixtures::readFile(QFile::encodeName(path))));
    }
    out.sort();
    return out;
}

// The same files wherever a split put them: the content alone, sorted.
QStringList contents(const QStringList& files)
{
    QStringList out;
    for (const QString& file : files)
        out.append(file.section(QLatin1Char('='), 1));
    out.sort();
    return out;
}

} // namespace

class TestRenumbering : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void jobsOnAVolumeThatNumbersAnew_data();
    void jobsOnAVolumeThatNumbersAnew();
    void aVolumeWhoseKindCouldNotBeTold_data();
    void aVolumeWhoseKindCouldNotBeTold();
    void aPutBackNamesWhatItDidNotFind_data();
    void aPutBackNamesWhatItDidNotFind();

private:
    QTemporaryDir m_home;
};

void TestRenumbering::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    VolumeNumbering::setAnewTypeForTesting(RenumberingVolume::kType);
}

void TestRenumbering::cleanup()
{
    VolumeNumbering::setUntoldTypeForTesting({});
    VolumeNumbering::setAnewTypeForTesting(RenumberingVolume::kType);
    Mr_CopyClass::setActSeamForTesting(nullptr);
    FolderItem::setFaultHook(nullptr);
    DescriptorBudget::setFoldersForTesting(0);
}

void TestRenumbering::jobsOnAVolumeThatNumbersAnew_data()
{
    QTest::addColumn<QByteArray>("job"); // split-copy, split-move, unsplit-move, put-back, last-look, from-volume
    QTest::addColumn<int>("folders");    // the descriptor budget for folders: 0 the machine's, 16 the least
    // Where else the kernel forgets (a step of EntryOps::Options::fault): "unmade" a copy that failed on the full
    // volume, before it is removed; "open" a file between a copy's look at it and its opening.
    QTest::addColumn<QByteArray>("also");
    for (const int folders : {0, 16}) {
        const QByteArray held = folders == 0 ? ": held throughout" : ": closed and numbered anew";
        for (const QByteArray job :
             {"split-copy", "split-move", "unsplit-move", "put-back", "last-look", "from-volume"})
            QTest::newRow(job + held) << job << folders << QByteArray();
        QTest::newRow("put-back, the copy that did not fit forgotten" + held)
            << QByteArray("put-back") << folders << QByteArray("unmade");
        QTest::newRow("put-back, each file forgotten as it is opened" + held)
            << QByteArray("put-back") << folders << QByteArray("open");
    }
}

void TestRenumbering::jobsOnAVolumeThatNumbersAnew()
{
    QFETCH(QByteArray, job);
    QFETCH(int, folders);
    QFETCH(QByteArray, also);
    // Room for the package's old version and about half of the new one, where it is put back.
    RenumberingVolume::Options options;
    if (job == "put-back")
        options.sizeBytes = 160 * 1024;
    RenumberingVolume volume(options);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QTemporaryDir local;
    QVERIFY(local.isValid());
    const QByteArray here = QFile::encodeName(local.path());
    const QByteArray stick = volume.path();
    DescriptorBudget::setFoldersForTesting(folders);

    // The trees: 24 folders of 3 files for a split, two folders of 20 files for an unsplit, a package of 12 folders of
    // 4 KB files for the putting back.
    const QByteArray sourceTop = job == "from-volume" ? stick : here;
    QList<QByteArray> lines;
    if (job == "unsplit-move") {
        for (int s = 1; s <= 2; ++s)
            for (int i = 0; i < 20; ++i)
                lines.append("P" + QByteArray::number(s) + "/f" + QByteArray::number(s * 100 + i) + "=file " +
                             QByteArray::number(s * 100 + i));
    } else if (job == "put-back") {
        for (int d = 0; d < 12; ++d)
            for (int i = 0; i < 5; ++i)
                lines.append("S/p.app/d" + QByteArray::number(d) + "/f" + QByteArray::number(i) + '=' +
                             QByteArray(4096, char('a' + d)) + QByteArray::number(i));
    } else {
        for (int d = 0; d < 24; ++d)
            for (int i = 0; i < 3; ++i)
                lines.append("S/d" + QByteArray::number(d) + "/f" + QByteArray::number(i) + "=file " +
                             QByteArray::number(d * 10 + i));
    }
    QVERIFY(FsFixtures::build(sourceTop, lines));
    if (job == "put-back")
        QVERIFY(FsFixtures::build(stick, {"D/p.app/old=the old one"}));
    const QStringList before = filesBelow(sourceTop + (job == "unsplit-move" ? "" : "/S"));

    // The kernel forgets before every step of the copy stage (the last look included: it comes after the last
    // placing), and, while a package goes back, before every entry.
    const auto forget = [&volume] { QVERIFY(volume.forgetAll().ok); };
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray&) {
        if (job != "last-look" || qstrcmp(act, "place") == 0)
            forget();
    });
    int alsoSeen = 0;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray&) {
        if (qstrcmp(operation, "put back") == 0)
            forget();
        if (!also.isEmpty() && also == operation) {
            ++alsoSeen;
            forget();
        }
        return 0;
    });

    QList<QByteArray> arguments;
    QByteArray out;
    if (job == "unsplit-move") {
        QVERIFY(FsFixtures::build(stick, {"D/"}));
        out = stick + "/D";
        arguments = {"unsplit", out, here + "/P1", here + "/P2", "--move"};
    } else if (job == "put-back") {
        arguments = {"unsplit", stick + "/D", here + "/S", "--dup", "replace", "--move"};
    } else {
        out = (job == "from-volume" ? here : stick) + "/out";
        arguments = {"split", sourceTop + "/S", out, "--max-items", "10"};
        if (job != "split-copy" && job != "last-look")
            arguments.append("--move");
    }
    const JobRecords::Outcome run = JobRecords::run(arguments);
    QStringList jobsOwn;
    if (job == "put-back") {
        // The package did not fit: it failed, every file went back whole, and the old one is whole at its name.
        QCOMPARE(run.status, 3);
        const QStringList items = run.of(QStringLiteral("item"));
        QCOMPARE(items.size(), 1);
        QVERIFY2(items[0].contains(QStringLiteral("error")), qPrintable(items[0]));
        QCOMPARE(filesBelow(here + "/S", &jobsOwn), before);
        QCOMPARE(filesBelow(stick + "/D", &jobsOwn), QStringList{QStringLiteral("p.app/old=the old one")});
    } else {
        const QStringList items = run.of(QStringLiteral("item"));
        QStringList notOk;
        for (const QString& item : items)
            if (!item.endsWith(QStringLiteral("\tok")))
                notOk.append(item);
        QVERIFY2(notOk.isEmpty(), qPrintable(notOk.mid(0, 3).join(QLatin1Char('\n'))));
        QCOMPARE(items.size(), before.size());
        QCOMPARE(run.status, 0);
        QCOMPARE(contents(filesBelow(out, &jobsOwn)), contents(before));
        if (job != "split-copy" && job != "last-look")
            QCOMPARE(filesBelow(sourceTop + (job == "unsplit-move" ? "" : "/S")), QStringList());
    }
    filesBelow(here, &jobsOwn);
    filesBelow(stick, &jobsOwn);
    QVERIFY2(jobsOwn.isEmpty(), qPrintable(jobsOwn.join(QLatin1Char('\n'))));
    QVERIFY(also.isEmpty() || alsoSeen > 0);
}

// A failed Replace --move whose putting back finds the folders the move made by name (the volume numbers anew), after
// another user moved one of them out of the job's folder and put an empty folder of its own at its name: the item's
// record names each file of it by where it was taken from, and says it was not found; everything else goes back.
void TestRenumbering::aPutBackNamesWhatItDidNotFind_data()
{
    QTest::addColumn<int>("folders"); // the descriptor budget for folders: 0 the machine's, 16 the least
    QTest::newRow("held throughout") << 0;
    QTest::newRow("closed and found again by name") << 16;
}

void TestRenumbering::aPutBackNamesWhatItDidNotFind()
{
    QFETCH(int, folders);
    RenumberingVolume::Options options;
    options.sizeBytes = 160 * 1024;
    RenumberingVolume volume(options);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QTemporaryDir local;
    QVERIFY(local.isValid());
    const QByteArray here = QFile::encodeName(local.path());
    const QByteArray stick = volume.path();
    DescriptorBudget::setFoldersForTesting(folders);
    QList<QByteArray> lines;
    for (int d = 0; d < 12; ++d)
        for (int i = 0; i < 5; ++i)
            lines.append("S/p.app/d" + QByteArray::number(d) + "/f" + QByteArray::number(i) + '=' +
                         QByteArray(4096, char('a' + d)) + QByteArray::number(i));
    QVERIFY(FsFixtures::build(here, lines));
    QVERIFY(FsFixtures::build(stick, {"D/p.app/old=the old one", "mine/", "empty/"}));
    const QStringList before = filesBelow(here + "/S");

    // As the putting back comes to the first folder the move made in its folder, the user takes it.
    QByteArray taken;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        const QByteArray folder = path.chopped(name.size() + 1);
        if (qstrcmp(operation, "put back") != 0 || !taken.isEmpty() ||
            !folder.mid(folder.lastIndexOf('/') + 1).startsWith(".quillet-move-"))
            return 0;
        // An empty folder of its own in its place: made before, as the volume is full now.
        if (::rename(path.constData(), (stick + "/mine/" + name).constData()) == 0 &&
            ::rename((stick + "/empty").constData(), path.constData()) == 0)
            taken = name;
        return 0;
    });
    const JobRecords::Outcome run =
        JobRecords::run({"unsplit", stick + "/D", here + "/S", "--dup", "replace", "--move"});
    QVERIFY(!taken.isEmpty());
    QCOMPARE(run.status, 3);
    const QStringList items = run.of(QStringLiteral("item"));
    QCOMPARE(items.size(), 1);

    // What the user took is each named, by where it was in the Source; everything else is back.
    const QStringList stashed = filesBelow(stick + "/mine/" + taken);
    QVERIFY(!stashed.isEmpty());
    const QString said = QStringLiteral("were not found");
    const qsizetype at = items[0].indexOf(said);
    QVERIFY2(at >= 0, qPrintable(items[0]));
    QStringList named;
    const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    const qsizetype end = items[0].indexOf(QStringLiteral("\"."), at);
    QVERIFY(end > at);
    for (auto it = quoted.globalMatch(items[0].mid(at, end + 1 - at)); it.hasNext();)
        named.append(it.next().captured(1));
    QStringList expected;
    for (const QString& file : stashed)
        expected.append(QString::fromLocal8Bit(here + "/S/p.app/" + taken + '/') +
                        file.section(QLatin1Char('='), 0, 0));
    named.sort();
    QCOMPARE(named, expected);
    QStringList back = filesBelow(here + "/S");
    for (const QString& file : stashed)
        back.append(QString::fromLocal8Bit("p.app/" + taken + '/') + file);
    back.sort();
    QCOMPARE(back, before);
    QStringList jobsOwn;
    QCOMPARE(filesBelow(stick + "/D", &jobsOwn), QStringList{QStringLiteral("p.app/old=the old one")});
}

void TestRenumbering::aVolumeWhoseKindCouldNotBeTold_data()
{
    QTest::addColumn<QByteArray>("job"); // onto, move-from, copy-from
    QTest::newRow("a split --move onto it: learned from its probe") << QByteArray("onto");
    QTest::newRow("a split --move from it: learned where the move writes") << QByteArray("move-from");
    QTest::newRow("a split copy from it: never written, the numbers checked") << QByteArray("copy-from");
}

// A fuseblk volume whose device the job may not read (a job not run as root, no udev database) is of a kind that cannot
// be told from its mount. Where the job writes to it (a destination, a move's source) it learns from what the volume
// keeps that it numbers its entries anew, and every item arrives. A copy's source is never written: there the numbers
// are still checked, and an item the volume gave another number fails saying that the job could not tell, with where
// the item is; none reads as replaced, moved or removed, and nothing is lost.
void TestRenumbering::aVolumeWhoseKindCouldNotBeTold()
{
    QFETCH(QByteArray, job);
    VolumeNumbering::setAnewTypeForTesting({});
    VolumeNumbering::setUntoldTypeForTesting(RenumberingVolume::kType);
    RenumberingVolume volume;
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QTemporaryDir local;
    QVERIFY(local.isValid());
    const QByteArray here = QFile::encodeName(local.path());
    const QByteArray stick = volume.path();
    const QByteArray sourceTop = job == "onto" ? here : stick;
    QList<QByteArray> lines;
    for (int d = 0; d < 8; ++d)
        for (int i = 0; i < 3; ++i)
            lines.append("S/d" + QByteArray::number(d) + "/f" + QByteArray::number(i) + "=file " +
                         QByteArray::number(d * 10 + i));
    QVERIFY(FsFixtures::build(sourceTop, lines));
    const QStringList before = filesBelow(sourceTop + "/S");
    Mr_CopyClass::setActSeamForTesting([&](const char*, const QByteArray&) { QVERIFY(volume.forgetAll().ok); });
    const QByteArray out = (job == "onto" ? stick : here) + "/out";
    QList<QByteArray> arguments{"split", sourceTop + "/S", out, "--max-items", "10"};
    if (job != "copy-from")
        arguments.append("--move");
    const JobRecords::Outcome run = JobRecords::run(arguments);
    const QStringList items = run.of(QStringLiteral("item"));
    QCOMPARE(items.size(), before.size());
    QStringList jobsOwn;
    if (job == "copy-from") {
        int untold = 0;
        for (const QString& item : items) {
            QVERIFY2(!item.contains(QLatin1String("replaced")) && !item.contains(QLatin1String("removed")),
                     qPrintable(item));
            if (item.endsWith(QStringLiteral("\tok")))
                continue;
            QVERIFY2(item.contains(QLatin1String("on a volume whose kind could not be told")), qPrintable(item));
            // It names where the item is: in its source, whole.
            const QString name = item.section(QLatin1Char('\t'), 0, 0).section(QLatin1Char('/'), -1);
            const QRegularExpression at(QStringLiteral("is at \"") +
                                        QRegularExpression::escape(QString::fromLocal8Bit(stick)) +
                                        QStringLiteral("/S/d\\d+/") + name + QLatin1Char('"'));
            QVERIFY2(item.contains(at), qPrintable(item));
            ++untold;
        }
        QVERIFY2(untold > 0, "every item arrived: the volume gave nothing another number");
        QCOMPARE(filesBelow(stick + "/S", &jobsOwn), before);
        // What arrived is whole.
        for (const QString& file : filesBelow(out, &jobsOwn))
            QVERIFY2(contents(before).contains(file.section(QLatin1Char('='), 1)), qPrintable(file));
    } else {
        QStringList notOk;
        for (const QString& item : items)
            if (!item.endsWith(QStringLiteral("\tok")))
                notOk.append(item);
        QVERIFY2(notOk.isEmpty(), qPrintable(notOk.mid(0, 3).join(QLatin1Char('\n'))));
        QCOMPARE(run.status, 0);
        QCOMPARE(contents(filesBelow(out, &jobsOwn)), contents(before));
        QCOMPARE(filesBelow(sourceTop + "/S"), QStringList());
    }
    filesBelow(here, &jobsOwn);
    filesBelow(stick, &jobsOwn);
    QVERIFY2(jobsOwn.isEmpty(), qPrintable(jobsOwn.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestRenumbering)
#include "tst_renumbering.moc"
