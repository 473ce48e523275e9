// The file hasher: digest texts, progress fractions, packages, items that cannot be read, stop and restart.
#include "fixtures/FsFixtures.h"
#include "host/ScriptedHasherOwner.h"
#include "host/ScriptedHost.h"
#include "stages/hasher/Hasher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString kNotPossible = QStringLiteral("Not\rPossible");

// The expected text, written out independently: every byte in upper-case hex without a leading zero.
QString expectedText(const QByteArray& content)
{
    const QByteArray d = QCryptographicHash::hash(content, QCryptographicHash::Md5);
    QString out;
    for (int i = 0; i < 16; ++i)
        out += (i == 8 ? QStringLiteral("\n") : QString()) + QString::asprintf("%X", unsigned(quint8(d[i])));
    return out;
}

int openDescriptorsOn(const QByteArray& path)
{
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& e : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(e)).toUtf8() == path)
            ++n;
    return n;
}

} // namespace

class TestHasher : public QObject {
    Q_OBJECT
private slots:
    void results_data();
    void results();
    void digestTextForm();
    void killWhileReading();
    void restartDropsTheOldRun();
    void killedBeforeItStarts();
};

void TestHasher::results_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<double>>("fractions");
    QTest::addColumn<QString>("result"); // "<digest>" = the digest of content

    const QString digest = QStringLiteral("<digest>");
    // MD5 of "abc" is 90 01 50 98 3c d2 4f b0 d6 96 3f 7d 28 e1 7f 72: the 01 is one digit.
    QTest::newRow("abc") << "file" << QByteArray("abc") << QList<double>{0.0, 1024.0, 1.0}
                         << QStringLiteral("90150983CD24FB0\nD6963F7D28E17F72");
    // MD5 of nothing is d4 1d 8c d9 8f 00 b2 04 e9 80 09 98 ec f8 42 7e: 00, 04 and 09 take one digit each.
    QTest::newRow("empty") << "file" << QByteArray() << QList<double>{0.0, 1.0}
                           << QStringLiteral("D41D8CD98F0B24\nE980998ECF8427E");
    QTest::newRow("5 MiB") << "file" << QByteArray(5 * 1024 * 1024, 'q') << QList<double>{0.0, 0.8, 1.6, 1.0} << digest;
    QTest::newRow("exactly 4 MiB") << "file" << QByteArray(4194304, 'r') << QList<double>{0.0, 1.0, 1.0} << digest;
    QTest::newRow("package") << "package" << QByteArray() << QList<double>{} << QStringLiteral("Bundle");
    QTest::newRow("folder, not a package") << "folder" << QByteArray() << QList<double>{0.0} << kNotPossible;
    QTest::newRow("link to a file") << "link" << QByteArray("abc") << QList<double>{0.0} << kNotPossible;
    QTest::newRow("fifo") << "fifo" << QByteArray() << QList<double>{0.0} << kNotPossible;
    QTest::newRow("device") << "device" << QByteArray() << QList<double>{0.0} << kNotPossible;
    QTest::newRow("missing") << "missing" << QByteArray() << QList<double>{} << QString();
    QTest::newRow("no file") << "none" << QByteArray() << QList<double>{} << QString();
}

void TestHasher::results()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QList<double>, fractions);
    QFETCH(QString, result);

    QTemporaryDir dir;
    const QByteArray root = dir.path().toUtf8();
    FolderItem item;
    if (kind == "file") {
        QVERIFY(FsFixtures::writeFile(root + "/f.bin", content));
        item = FolderItem::fromPathBytes(root + "/f.bin");
    } else if (kind == "package") {
        QVERIFY(FsFixtures::build(root, {"Tool.app/Contents/x=abc"}));
        item = FolderItem::fromPathBytes(root + "/Tool.app");
    } else if (kind == "folder") {
        QVERIFY(FsFixtures::build(root, {"Plain/x=abc"}));
        item = FolderItem::fromPathBytes(root + "/Plain");
    } else if (kind == "link") {
        QVERIFY(FsFixtures::writeFile(root + "/target", content));
        QCOMPARE(::symlink("target", (root + "/link").constData()), 0);
        item = FolderItem::fromPathBytes(root + "/link");
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo((root + "/pipe").constData(), 0644), 0);
        item = FolderItem::fromPathBytes(root + "/pipe");
    } else if (kind == "device") {
        if (!FolderItem(QStringLiteral("/dev/zero")).isSpecial())
            QSKIP("/dev/zero is not available here");
        item = FolderItem(QStringLiteral("/dev/zero"));
    } else if (kind == "missing") {
        item = FolderItem::fromPathBytes(root + "/gone");
    }
    if (result == "<digest>")
        result = expectedText(content);

    ScriptedHost host;
    ScriptedHasherOwner owner(host);
    Hasher hasher(&owner);
    hasher.file = item;
    hasher.Run();
    QVERIFY2(owner.waitForDone(20000), "the hasher never finished");
    QVERIFY(hasher.waitUntilFinished(5000));

    QCOMPARE(owner.fractions(), fractions);
    QCOMPARE(owner.results(), QStringList{result});
    QCOMPARE(host.names().last(), QStringLiteral("Done"));
    if (!item.isNull())
        QCOMPARE(openDescriptorsOn(item.pathBytes()), 0);
}

void TestHasher::digestTextForm()
{
    // Two lines of eight bytes; a zero byte is the single digit 0, 10 is "A", 255 is "FF".
    QByteArray d(16, '\0');
    d[1] = 10;
    d[7] = char(255);
    d[8] = 16;
    QCOMPARE(Hasher::digestText(d), QStringLiteral("0A00000FF\n100000000"));
}

void TestHasher::killWhileReading()
{
    QTemporaryDir dir;
    const QByteArray path = dir.path().toUtf8() + "/big.bin";
    QVERIFY(FsFixtures::writeFile(path, QByteArray(6 * Hasher::kBlockSize, 'k')));

    ScriptedHost host;
    ScriptedHasherOwner owner(host);
    Hasher hasher(&owner);
    // The first block's progress stops the run from the hasher's own thread: nothing may follow it.
    host.onEvent([&](const TraceEvent& e) {
        if (e.name == "ProgressUpdate" && e.args.value(0) != "0")
            hasher.Kill();
    });
    hasher.file = FolderItem::fromPathBytes(path);
    hasher.Run();
    QVERIFY(hasher.waitUntilFinished(20000));
    QCOMPARE(owner.fractions(), (QList<double>{0.0, 1.0 / 6.0}));
    QVERIFY(owner.results().isEmpty());
    QVERIFY(!hasher.isRunning());
    QCOMPARE(openDescriptorsOn(path), 0);
}

void TestHasher::restartDropsTheOldRun()
{
    QTemporaryDir dir;
    const QByteArray first = dir.path().toUtf8() + "/first.bin";
    const QByteArray second = dir.path().toUtf8() + "/second.bin";
    QVERIFY(FsFixtures::writeFile(first, QByteArray("one")));
    QVERIFY(FsFixtures::writeFile(second, QByteArray("two")));

    ScriptedHost host;
    ScriptedHasherOwner owner(host);
    Hasher hasher(&owner);
    QSemaphore firstStarted, letFirstGo;
    // The first run is held in its first event while the window starts the next duplicate's run.
    host.onEvent([&](const TraceEvent& e) {
        if (e.name == "ProgressUpdate" && Hasher::currentRun() == 1) {
            firstStarted.release();
            letFirstGo.acquire();
        }
    });
    hasher.file = FolderItem::fromPathBytes(first);
    hasher.Run();
    QVERIFY(firstStarted.tryAcquire(1, 10000));
    const quint64 firstRun = hasher.generation();
    hasher.file = FolderItem::fromPathBytes(second);
    hasher.Run(); // never waits for the held run
    QVERIFY(hasher.generation() > firstRun);
    QVERIFY(!hasher.isLive(firstRun));
    QVERIFY(owner.waitForDone(10000));
    letFirstGo.release();
    QVERIFY(hasher.waitUntilFinished(10000));
    QCOMPARE(owner.results(), QStringList{expectedText("two")});
}

void TestHasher::killedBeforeItStarts()
{
    QTemporaryDir dir;
    const QByteArray path = dir.path().toUtf8() + "/f.bin";
    QVERIFY(FsFixtures::writeFile(path, QByteArray(3 * Hasher::kBlockSize, 'z')));
    ScriptedHost host;
    ScriptedHasherOwner owner(host);
    {
        Hasher hasher(&owner);
        hasher.Kill(); // nothing running: nothing happens
        hasher.file = FolderItem::fromPathBytes(path);
        hasher.Run();
        hasher.Kill();
        QVERIFY(hasher.waitUntilFinished(10000));
        QVERIFY(!hasher.isRunning());
    }
    QVERIFY(owner.results().isEmpty());
}

QTEST_GUILESS_MAIN(TestHasher)
#include "tst_hasher.moc"
