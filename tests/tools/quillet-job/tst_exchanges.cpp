// Jobs of root's where an entry may be told by its look in place of its number, while another user puts a look-alike
// at its name: an overlay that copies a hard-linked file up as the job renames it gives it another number, and the
// job tells it by its kind, length and time only where nobody else may write the folder it was taken from nor the
// one it is found in.
#include "support/JobRecords.h"

#include "fixtures/FsFixtures.h"
#include "fixtures/VolumeMount.h"
#include "platform/FolderItem.h"
#include "stages/copy/Mr_CopyClass.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using FsFixtures::VolumeKind;
using FsFixtures::VolumeMount;

class TestExchanges : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lookAlikeOfACopiedUpFile();

private:
    QTemporaryDir m_home;
};

void TestExchanges::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
}

// S, in the lower layer, may be written by all; it holds another user's file f, hard-linked from keep/. At the moment
// the job moves f, a second user renames it to S/.hide and puts a look-alike of its own at S/f (the same length and
// time). The look-alike never reads as the item moved: the item fails saying why, and says where the file checked is.
void TestExchanges::lookAlikeOfACopiedUpFile()
{
    if (::geteuid() != 0)
        QSKIP("needs root: the overlay is mounted, the other users' files are given to them with chown");
    VolumeMount volume(VolumeKind::Overlay);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    const QByteArray lower = volume.lowerPath();
    QVERIFY(FsFixtures::build(lower, {"S/f=" + QByteArray(5000, 'B'), "keep/"}));
    QVERIFY(::link((lower + "/S/f").constData(), (lower + "/keep/f.link").constData()) == 0);
    QVERIFY(::chown((lower + "/S/f").constData(), 4343, 4343) == 0);
    QVERIFY(::chmod((lower + "/S").constData(), 0777) == 0);
    QVERIFY(volume.remount()); // the lower layer as it is now
    const QByteArray source = volume.path() + "/S", out = volume.path() + "/L";
    QByteArray swapped;
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray&) {
        if (qstrcmp(act, "move") != 0 || !swapped.isEmpty())
            return;
        // What any user may do in a folder all may write: rename f, and put a file of its own at its name.
        struct stat st;
        QVERIFY(::stat((source + "/f").constData(), &st) == 0);
        QVERIFY(::rename((source + "/f").constData(), (source + "/.hide").constData()) == 0);
        QVERIFY(FsFixtures::build(source, {"f=" + QByteArray(5000, 'A')}));
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, (source + "/f").constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
        QVERIFY(::chown((source + "/f").constData(), 4242, 4242) == 0);
        swapped = source + "/.hide";
    });
    const auto unseam = qScopeGuard([] { Mr_CopyClass::setActSeamForTesting(nullptr); });
    const JobRecords::Outcome run = JobRecords::run({"split", source, out, "--max-items", "10", "--move"});
    QVERIFY2(!swapped.isEmpty(), "the job never came to move the file");
    const QStringList items = run.of(QStringLiteral("item"));
    QCOMPARE(items.size(), 1);
    QVERIFY2(!items[0].contains(QLatin1String("\tok")), qPrintable(items[0]));
    QVERIFY2(items[0].contains(QLatin1String("other users may write the folder it was taken from")),
             qPrintable(items[0]));
    // Nothing hidden: the file checked is named where it is, and stays whole there.
    QVERIFY2(items[0].contains(QString::fromLocal8Bit(swapped)), qPrintable(items[0]));
    QCOMPARE(FsFixtures::readFile(swapped), QByteArray(5000, 'B'));
    QCOMPARE(FsFixtures::readFile(source + "/f"), QByteArray(5000, 'A'));
}

QTEST_GUILESS_MAIN(TestExchanges)
#include "tst_exchanges.moc"
