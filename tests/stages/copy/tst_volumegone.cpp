// The copy stage when a volume goes away in the middle of an item (its FUSE daemon killed, as when a stick is
// pulled or the driver crashes): no partial entry stands under the item's name, and where the destination went, the
// reason names what may remain there. The reasons carry the system's words, never a bare number.
#include "support/CopyRun.h"

#include "fixtures/VolumeMount.h"
#include "stages/copy/CopyShell.h"

#include <QRegularExpression>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace CopyRun;
using FsFixtures::lexists;
using FsFixtures::readFile;
using FsFixtures::VolumeKind;
using FsFixtures::VolumeMount;

Q_DECLARE_METATYPE(VolumeKind)

namespace {

struct SeamReset {
    ~SeamReset()
    {
        CopyShell::setProgramsForTesting({}, {});
        Mr_CopyClass::setActSeamForTesting(nullptr);
    }
};

constexpr qint64 kSize = 300000;
const QString kGone = QStringLiteral("107 - Transport endpoint is not connected");

void verifyWorded(const QString& message)
{
    QVERIFY2(message.contains(kGone), qPrintable(message));
    QVERIFY2(!QRegularExpression(QStringLiteral("Error: -?\\d+(\\.|$)")).match(message).hasMatch(),
             qPrintable(message));
}

} // namespace

class TestVolumeGone : public QObject {
    Q_OBJECT

private slots:
    void sourceVolumeGone_data();
    void sourceVolumeGone();
    void destinationVolumeGone_data();
    void destinationVolumeGone();
};

void TestVolumeGone::sourceVolumeGone_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<int>("copyBehave");
    QTest::newRow("exFAT, move") << VolumeKind::Exfat << 2;
    QTest::newRow("exFAT, copy") << VolumeKind::Exfat << 1;
    QTest::newRow("FAT, move") << VolumeKind::Fat << 2;
}

// The source's volume goes as the file is about to be copied: nothing of it stays in the destination, neither under
// its name nor under a temporary one, and the reason says why.
void TestVolumeGone::sourceVolumeGone()
{
    QFETCH(VolumeKind, kind);
    QFETCH(int, copyBehave);
    // Nothing of the source is answered from the kernel's caches once the daemon has gone.
    VolumeMount volume(kind, 64 * 1024 * 1024, true);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QVERIFY(FsFixtures::build(volume.path(), {"Src/big#" + QByteArray::number(kSize)}));
    Tree t;
    SeamReset reset;
    Mr_CopyClass::setActSeamForTesting([&volume](const char* act, const QByteArray& path) {
        if (qstrcmp(act, "copy") == 0 && path.endsWith("/big"))
            volume.killDaemon();
    });

    auto wu = job(0, FolderItem::fromPathBytes(volume.path() + "/Src"), t.item("D"), copyBehave);
    auto item = addItem(*wu, FolderItem::fromPathBytes(volume.path() + "/Src/big"), {"Out"}, "big");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY(item->Done);
    QVERIFY2(!lexists(t.path("D/Out/big")), qPrintable(item->ErrorMessage));
    QCOMPARE(listing(t.path("D")), QStringList{"Out/"});
    verifyWorded(item->ErrorMessage);
}

void TestVolumeGone::destinationVolumeGone_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<int>("copyBehave");
    QTest::addColumn<bool>("partial"); // cp writes part of the file before the volume goes
    QTest::newRow("exFAT, copy") << VolumeKind::Exfat << 1 << true;
    // A move is never handed to cp: the volume goes as the program's own routine is about to write there.
    QTest::newRow("exFAT, move") << VolumeKind::Exfat << 2 << false;
    QTest::newRow("FAT, copy") << VolumeKind::Fat << 1 << true;
}

// The destination's volume goes while cp writes (a stand-in writes part of the file, then the daemon is killed and
// cp fails without a word): nothing can be removed there any more, so the reason names the entry that may remain,
// and the source is kept whole.
void TestVolumeGone::destinationVolumeGone()
{
    QFETCH(VolumeKind, kind);
    QFETCH(int, copyBehave);
    QFETCH(bool, partial);
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    const pid_t daemon = volume.daemonPid();
    QVERIFY(daemon > 0);
    Tree t;
    QVERIFY(t.build({"S/big#" + QByteArray::number(kSize)}));
    // Arguments: -f, the preserve option, --, the file checked, the file made (descriptor 4).
    const QByteArray cp = t.path("cp-then-volume-gone.sh");
    QVERIFY(FsFixtures::writeFile(cp, "#!/bin/sh\nhead -c 100000 \"$4\" >&4\nkill -9 " + QByteArray::number(daemon) +
                                          "\nexit 1\n"));
    QVERIFY(::chmod(cp.constData(), 0755) == 0);
    SeamReset reset;
    CopyShell::setProgramsForTesting(cp, {});
    if (!partial) {
        Mr_CopyClass::setActSeamForTesting([&volume](const char* act, const QByteArray& path) {
            if (qstrcmp(act, "copy") == 0 && path.endsWith("/big"))
                volume.killDaemon();
        });
    }

    auto wu = job(0, t.item("S"), FolderItem::fromPathBytes(volume.path()), copyBehave);
    auto item = addItem(*wu, t.item("S/big"), {"Out"}, "big");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY2(::open(volume.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) < 0 && errno == ENOTCONN,
             "the volume did not go");
    QVERIFY(item->Done);
    const QString message = item->ErrorMessage;
    verifyWorded(message);
    const QString remains =
        QStringLiteral("A partial copy may remain at ") + QString::fromUtf8(volume.path()) + QStringLiteral("/Out/");
    if (partial) {
        QVERIFY2(message.contains(remains), qPrintable(message));
        QVERIFY2(message.endsWith(QStringLiteral("; the source was kept.")), qPrintable(message));
    }
    QCOMPARE(readFile(t.path("S/big")).size(), kSize);
}

QTEST_GUILESS_MAIN(TestVolumeGone)
#include "tst_volumegone.moc"
