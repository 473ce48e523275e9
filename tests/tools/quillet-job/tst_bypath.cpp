// Jobs of root's on a volume that resolves every entry by its path in a folder (bindfs), while another user exchanges
// folders under it: a folder the job holds there follows its path into that user's folder. The job writes nothing
// into a folder another user could exchange, changes nothing of that user's, and reads no item ok whose recorded path
// holds another file.
#include "support/JobRecords.h"

#include "fixtures/ChildRun.h"
#include "fixtures/FsFixtures.h"
#include "fixtures/VolumeMount.h"
#include "platform/FolderItem.h"
#include "stages/copy/Mr_CopyClass.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOther = 4242;

// Every entry below root as "relative path uid:gid mode content", to tell that nothing of it changed.
QStringList entriesBelow(const QByteArray& root)
{
    QStringList out;
    QDirIterator it(QString::fromLocal8Bit(root), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        out.append(QString::fromLocal8Bit(path.mid(root.size() + 1)) +
                   QStringLiteral(" %1:%2 %3 ").arg(st.st_uid).arg(st.st_gid).arg(st.st_mode, 0, 8) +
                   QString::fromLatin1(S_ISREG(st.st_mode) ? FsFixtures::readFile(path).toHex() : QByteArray()));
    }
    out.sort();
    return out;
}

// bindfs over under at view with these options, unmounted when it ends; ok() false where it cannot be mounted.
struct Bindfs {
    Bindfs(const QByteArray& under, const QByteArray& view, const QList<QByteArray>& options) : m_view(view)
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0 ||
            QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty())
            return;
        const ChildRun::Outcome done = ChildRun::run(
            QList<QByteArray>{QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("bindfs")))} + options +
                QList<QByteArray>{under, view},
            ChildRun::currentEnvironment());
        m_mounted = done.exitCode == 0;
    }
    ~Bindfs()
    {
        if (m_mounted && ::umount2(m_view.constData(), 0) != 0)
            ::umount2(m_view.constData(), MNT_DETACH);
    }
    bool ok() const { return m_mounted; }
    QByteArray m_view;
    bool m_mounted = false;
};

// A work folder of the test's, open to other users to enter, with the folder under bindfs and its view in it; removed
// with all it holds.
struct Work {
    Work() : path(QFile::encodeName(dir.path())), under(path + "/under"), view(path + "/view") {}
    ~Work() { FolderItem::fromPathBytes(path).removeTree(); }
    bool made() const
    {
        return dir.isValid() && ::chmod(path.constData(), 0755) == 0 && ::mkdir(under.constData(), 0755) == 0 &&
               ::mkdir(view.constData(), 0755) == 0;
    }
    QTemporaryDir dir;
    const QByteArray path, under, view;
};

} // namespace

class TestByPath : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void nothingWrittenWhereAnotherUserMayExchange_data();
    void nothingWrittenWhereAnotherUserMayExchange();
    void replacedEntryCheckedAgain_data();
    void replacedEntryCheckedAgain();
    void setAsideEntryCheckedAgain_data();
    void setAsideEntryCheckedAgain();

private:
    QTemporaryDir m_home;
};

void TestByPath::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
}

void TestByPath::cleanup()
{
    Mr_CopyClass::setActSeamForTesting(nullptr);
}

void TestByPath::nothingWrittenWhereAnotherUserMayExchange_data()
{
    QTest::addColumn<QByteArray>("job");
    // A split onto A/L, A and B the other user's in a folder open to all, shown as root's by bindfs (--force-user=root
    // --perms=go-w); B holds look-alikes of the job's files (same names, lengths and times) where its folder would be.
    QTest::newRow("split onto another user's folder shown as root's") << QByteArray("split");
    // An unsplit into root's own folder D, which holds the other user's folder X (A and B in it): only what goes into X
    // meets the exchange.
    QTest::newRow("unsplit into a folder that holds another user's folder") << QByteArray("unsplit");
}

// At a pause before the fourth copy the other user exchanges A and B under the volume (RENAME_EXCHANGE): whatever the
// job holds of A now shows B's entries, and what it writes there lands in B.
void TestByPath::nothingWrittenWhereAnotherUserMayExchange()
{
    QFETCH(QByteArray, job);
    if (::geteuid() != 0)
        QSKIP("needs root: the job is root's, the other user's folders are given to it with chown");
    const Work work;
    QVERIFY(work.made());
    const QByteArray &w = work.path, &under = work.under, &view = work.view;
    const QList<QByteArray> files{"f1", "f2", "f3", "f4", "f5", "f6"};
    const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    QList<QByteArray> source, lookAlikes;
    for (qsizetype i = 0; i < files.size(); ++i) {
        source.append(files[i] + "=root's " + QByteArray::number(i) + QByteArray(int(i), '+'));
        lookAlikes.append(files[i] + "=4242's " + QByteArray::number(i) + QByteArray(int(i), '+'));
    }
    QByteArray other; // the other user's folder, exchanged with A
    QByteArray location;
    QList<QByteArray> arguments;
    if (job == "split") {
        QVERIFY(::chmod(under.constData(), 0777) == 0);
        QVERIFY(FsFixtures::build(under, {"A/L/"}));
        QByteArrayList inB;
        for (const QByteArray& line : lookAlikes)
            inB.append("B/L/S   1 of 1/" + line);
        QVERIFY(FsFixtures::build(under, inB));
        for (const QByteArray& line : source)
            QVERIFY(FsFixtures::build(w, {"S/" + line}));
        for (const QByteArray& f : files) {
            QVERIFY(::utimensat(AT_FDCWD, (w + "/S/" + f).constData(), times, 0) == 0);
            QVERIFY(::utimensat(AT_FDCWD, (under + "/B/L/S   1 of 1/" + f).constData(), times, 0) == 0);
        }
        QCOMPARE(ChildRun::runShell("chown -R 4242:4242 '" + under + "/A' '" + under + "/B'").exitCode, 0);
        other = under;
        location = view + "/A/L";
        arguments = {"split", w + "/S", location, "--max-items", "10"};
    } else {
        QByteArrayList inP1, inX;
        for (const QByteArray& line : source) {
            inP1.append("P1/X/A/" + line);
            inP1.append("P1/own/" + line);
            inX.append("D/X/B/" + lookAlikes[inX.size()]);
        }
        QVERIFY(FsFixtures::build(w, inP1));
        QVERIFY(FsFixtures::build(under, inX + QByteArrayList{"D/X/A/", "D/own/"}));
        QCOMPARE(ChildRun::runShell("chown -R 4242:4242 '" + under + "/D/X'").exitCode, 0);
        other = under + "/D/X";
        location = view + "/D";
        arguments = {"unsplit", location, w + "/P1"};
    }
    const Bindfs bindfs(under, view, {"--force-user=root", "--force-group=root", "--perms=go-w"});
    if (!bindfs.ok())
        QSKIP("bindfs cannot be mounted here (it, or /dev/fuse, is missing)");
    const QStringList othersBefore = entriesBelow(other + "/B");
    bool exchanged = false;
    int copies = 0;
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray&) {
        // What uid 4242 may do in a folder it may write: A and B are its own.
        if (qstrcmp(act, "copy") == 0 && ++copies == 4)
            exchanged = ::renameat2(AT_FDCWD, (other + "/A").constData(), AT_FDCWD, (other + "/B").constData(),
                                    RENAME_EXCHANGE) == 0;
    });
    const JobRecords::Outcome run = JobRecords::run(arguments);
    Mr_CopyClass::setActSeamForTesting(nullptr);
    // The other user's files, now under A where the exchange happened, else under B: nothing of them changed; and
    // nothing of the job's was put in either of that user's folders.
    QCOMPARE(entriesBelow(other + (exchanged ? "/A" : "/B")), othersBefore);
    for (const QByteArray& folder : {other + "/A", other + "/B"}) {
        const QStringList entries = entriesBelow(folder);
        for (const QString& entry : entries)
            QVERIFY2(entry.section(QLatin1Char(' '), -3, -3).startsWith(QLatin1String("4242:")),
                     qPrintable(folder + ": " + entry));
    }
    // No item reads ok whose recorded path holds another file than its source.
    const QStringList items = run.of(QStringLiteral("item"));
    for (const QString& record : items) {
        const QStringList fields = record.split(QLatin1Char('\t'));
        if (fields.value(1) != QLatin1String("ok"))
            continue;
        const QByteArray path = QFile::encodeName(fields.value(0));
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        const QByteArray wanted = source.value(files.indexOf(name)).mid(3);
        QVERIFY2(FsFixtures::readFile(path) == wanted, qPrintable(record));
    }
    // The folders nobody else may write still take their items.
    if (job == "unsplit")
        QCOMPARE(FsFixtures::readFile(location + "/own/f4"), source[3].mid(3));
}

void TestByPath::replacedEntryCheckedAgain_data()
{
    QTest::addColumn<bool>("exfat"); // the volume under bindfs: exFAT, else the temporary folder's (numbers last)
    QTest::newRow("bindfs over a volume that keeps numbers") << false;
    QTest::newRow("bindfs over exFAT") << true;
}

// An unsplit with a move that replaces D/f: at the moment it is replaced, another program of the user's puts another
// file at D/f (written at D/.n, renamed over it). That file is kept, the item fails saying so, and the moved file is
// back in its source, where the record says it is.
void TestByPath::replacedEntryCheckedAgain()
{
    QFETCH(bool, exfat);
    if (::geteuid() != 0)
        QSKIP("needs root: the volumes are mounted");
    const Work work;
    QVERIFY(work.made());
    const QByteArray& view = work.view;
    std::unique_ptr<FsFixtures::VolumeMount> volume;
    QByteArray under = work.under;
    if (exfat) {
        volume = std::make_unique<FsFixtures::VolumeMount>(FsFixtures::VolumeKind::Exfat);
        if (!volume->ok())
            QSKIP(volume->skipReason().constData());
        under = volume->path();
    }
    QVERIFY(FsFixtures::build(under, {"D/f=OLD", "P1/f=moved file"}));
    const Bindfs bindfs(under, view, {"-o", "attr_timeout=0,entry_timeout=0"});
    if (!bindfs.ok())
        QSKIP("bindfs cannot be mounted here (it, or /dev/fuse, is missing)");
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray&) {
        if (qstrcmp(act, "replace") == 0)
            QVERIFY(FsFixtures::build(view, {"D/.n=OTHERFILE"}) &&
                    ::rename((view + "/D/.n").constData(), (view + "/D/f").constData()) == 0);
    });
    const JobRecords::Outcome run =
        JobRecords::run({"unsplit", view + "/D", view + "/P1", "--move", "--dup", "replace"});
    Mr_CopyClass::setActSeamForTesting(nullptr);
    QCOMPARE(FsFixtures::readFile(under + "/D/f"), QByteArray("OTHERFILE"));
    const QStringList items = run.of(QStringLiteral("item"));
    QCOMPARE(items.size(), 1);
    QVERIFY2(items[0].contains(QLatin1String("replaced by another one")), qPrintable(items[0]));
    // The moved file is whole where its record says it stays: in its source.
    QCOMPARE(FsFixtures::readFile(under + "/P1/f"), QByteArray("moved file"));
    QVERIFY2(!items[0].contains(QLatin1String(".quillet-")), qPrintable(items[0]));
    QDir d(QString::fromLocal8Bit(under + "/D"));
    QCOMPARE(d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("f")});
}

void TestByPath::setAsideEntryCheckedAgain_data()
{
    QTest::addColumn<bool>("underTheMount"); // the other user renames on the volume under bindfs, else through it
    QTest::addColumn<bool>("uncached");      // bindfs keeps no attributes: every look asks the volume under it
    QTest::addColumn<int>("mode");           // the drop box's
    QTest::newRow("through the mount") << false << true << 01777;
    // The other user finds the name set aside through its own file's open descriptor.
    QTest::newRow("a drop box others may not list") << false << true << 01733;
    QTest::newRow("under the mount, bindfs caching") << true << false << 01777;
    QTest::newRow("under the mount, uncached") << true << true << 01777;
}

// Root unsplits into a drop box open to all (sticky) on root's bindfs, replacing another user's f there. While the old
// f is set aside, that user renames it away and puts its folder Z in its place, where root's folder R with root's
// file lies: the job removes nothing of it, and names what it left.
void TestByPath::setAsideEntryCheckedAgain()
{
    QFETCH(bool, underTheMount);
    QFETCH(bool, uncached);
    QFETCH(int, mode);
    if (::geteuid() != 0)
        QSKIP("needs root: the job is root's, the other user's entries are given to it with chown");
    const Work work;
    QVERIFY(work.made());
    const QByteArray &w = work.path, &under = work.under, &view = work.view;
    QVERIFY(FsFixtures::build(under, {"drop/f=4242's old f", "drop/Z/R/secret=root's secret"}));
    QVERIFY(FsFixtures::build(w, {"G   1 of 1/f=new f"}));
    QVERIFY(::chmod((under + "/drop").constData(), mode_t(mode)) == 0);
    QCOMPARE(ChildRun::runShell("chown 4242:4242 '" + under + "/drop/f' '" + under + "/drop/Z'").exitCode, 0);
    const Bindfs bindfs(under, view,
                        uncached ? QList<QByteArray>{"-o", "attr_timeout=0,entry_timeout=0"} : QList<QByteArray>{});
    if (!bindfs.ok())
        QSKIP("bindfs cannot be mounted here (it, or /dev/fuse, is missing)");
    const QByteArray at = underTheMount ? under : view;
    QByteArray swappedAt;
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray& path) {
        if (qstrcmp(act, "remove") != 0)
            return;
        // What uid 4242 may do in the sticky drop box: rename its own entries there.
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        swappedAt = at + "/drop/" + name;
        QVERIFY(::rename(swappedAt.constData(), (at + "/drop/.mine").constData()) == 0);
        QVERIFY(::rename((at + "/drop/Z").constData(), swappedAt.constData()) == 0);
        // Under the mount, the job goes on once the mount shows the swapped-in entry at that name.
        if (underTheMount && !uncached)
            QThread::msleep(2500);
    });
    const JobRecords::Outcome run = JobRecords::run({"unsplit", view + "/drop", w + "/G   1 of 1", "--dup", "replace"});
    Mr_CopyClass::setActSeamForTesting(nullptr);
    QVERIFY2(!swappedAt.isEmpty(), "the old f was never set aside");
    QCOMPARE(FsFixtures::readFile(swappedAt + "/R/secret"), QByteArray("root's secret"));
    QCOMPARE(FsFixtures::readFile(under + "/drop/.mine"), QByteArray("4242's old f"));
    const QString notes = run.of(QStringLiteral("note")).join(QLatin1Char('\n'));
    QVERIFY2(notes.contains(QString::fromLocal8Bit(swappedAt.mid(swappedAt.lastIndexOf('/') + 1))), qPrintable(notes));
}

QTEST_GUILESS_MAIN(TestByPath)
#include "tst_bypath.moc"
