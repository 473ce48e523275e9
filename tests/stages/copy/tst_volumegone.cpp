// The copy stage when a volume goes away in the middle of an item (its FUSE daemon killed, as when a stick is
// pulled or the driver crashes): no partial entry stands under the item's name, and where the destination went, the
// reason names what may remain there. The reasons carry the system's words, never a bare number.
#include "support/CopyRun.h"

#include "fixtures/VolumeMount.h"
#include "platform/VolumeNumbering.h"
#include "stages/copy/CopyShell.h"

#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
// What a request gets that was on its way to the daemon as the connection was cut.
const QString kAborted = QStringLiteral("103 - Software caused connection abort");

void verifyWorded(const QString& message)
{
    QVERIFY2(message.contains(kGone) || message.contains(kAborted), qPrintable(message));
    QVERIFY2(!QRegularExpression(QStringLiteral("Error: -?\\d+(\\.|$)")).match(message).hasMatch(),
             qPrintable(message));
}

// Stops a volume's daemon the moment the job makes a file in a folder, then kills it: whatever the job still asks
// of the volume (the bytes, cp's open) fails as on a stick pulled out while it is written.
class KillAtTemporary {
public:
    explicit KillAtTemporary(VolumeMount& volume) : m_volume(volume), m_daemon(volume.daemonPid())
    {
        m_thread = std::thread([this] { watch(); });
    }
    ~KillAtTemporary()
    {
        finish();
        ::close(m_stop);
        ::close(m_events);
    }
    // From the stage's act seam, once the folder has been made and before the job writes into it.
    void watchFolder(const QByteArray& folder) { ::inotify_add_watch(m_events, folder.constData(), IN_CREATE); }
    // Once the job has ended: whether the daemon was killed (and is gone).
    bool finish()
    {
        if (m_thread.joinable()) {
            const quint64 one = 1;
            (void)::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        return m_killed;
    }

private:
    void watch()
    {
        struct pollfd fds[2] = {{m_events, POLLIN, 0}, {m_stop, POLLIN, 0}};
        // What was made before the stop came is still answered.
        for (bool stop = false; !stop && ::poll(fds, 2, -1) >= 0;) {
            stop = fds[1].revents & POLLIN;
            alignas(struct inotify_event) char buffer[4096];
            const ssize_t n = ::read(m_events, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
                at += ssize_t(sizeof(struct inotify_event) + e->len);
                if (e->len && !(e->mask & IN_ISDIR) && !m_killed) {
                    ::kill(m_daemon, SIGSTOP);
                    m_killed = m_volume.killDaemon();
                }
            }
        }
    }

    VolumeMount& m_volume;
    const pid_t m_daemon;
    const int m_events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const int m_stop = ::eventfd(0, EFD_CLOEXEC);
    bool m_killed = false; // read once the thread has ended
    std::thread m_thread;
};

} // namespace

class TestVolumeGone : public QObject {
    Q_OBJECT

private slots:
    // Each test stands for a job: what was learned of device numbers goes, as at a job's start, since an earlier
    // test's volume may have left its number to a volume of another kind.
    void init() { VolumeNumbering::forget(); }
    void sourceVolumeGone_data();
    void sourceVolumeGone();
    void destinationVolumeGone_data();
    void destinationVolumeGone();
    void volumeGoneWhileWritten_data();
    void volumeGoneWhileWritten();
    void volumeGoneBeforeTheNextItem_data();
    void volumeGoneBeforeTheNextItem();
    void volumeGoneAsTheCommandEnds_data();
    void volumeGoneAsTheCommandEnds();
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

void TestVolumeGone::volumeGoneWhileWritten_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<int>("copyBehave");
    // A copy goes to cp, a move (to another volume) through the program's own routine.
    QTest::newRow("exFAT, copy") << VolumeKind::Exfat << 1;
    QTest::newRow("exFAT, move") << VolumeKind::Exfat << 2;
    QTest::newRow("FAT, copy") << VolumeKind::Fat << 1;
    QTest::newRow("FAT, move") << VolumeKind::Fat << 2;
}

// The destination's volume goes once the job has made the file it writes (the daemon stopped at its creation, then
// killed). Put back in, the volume holds nothing under the item's name: the file was written under a temporary
// name, which the reason names, and the reason says that the volume went. A later Replace can then never take a
// partial file for the item. The source is kept whole.
void TestVolumeGone::volumeGoneWhileWritten()
{
    QFETCH(VolumeKind, kind);
    QFETCH(int, copyBehave);
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    Tree t;
    constexpr qint64 kLarge = 16 * 1024 * 1024;
    QVERIFY(t.build({"S/big#" + QByteArray::number(kLarge)}));
    const QByteArray before = readFile(t.path("S/big"));
    SeamReset reset;
    KillAtTemporary killer(volume);
    const QByteArray out = volume.path() + "/Out";
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray&) {
        if (qstrcmp(act, "copy") == 0)
            killer.watchFolder(out);
    });

    auto wu = job(0, t.item("S"), FolderItem::fromPathBytes(volume.path()), copyBehave);
    auto item = addItem(*wu, t.item("S/big"), {"Out"}, "big");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY2(killer.finish(), "the volume did not go");
    const QString message = item->ErrorMessage;
    QVERIFY2(message.contains(QStringLiteral("The Destination volume went away while the job ran (")),
             qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("A partial copy may remain at ") + QString::fromUtf8(out) +
                              QStringLiteral("/.quillet-")),
             qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("; the source was kept.")), qPrintable(message));
    QVERIFY(readFile(t.path("S/big")) == before);

    QVERIFY2(volume.remount(), volume.skipReason().constData());
    for (const QString& entry : listing(volume.path()))
        QVERIFY2(!entry.startsWith(QStringLiteral("Out/big")), qPrintable(entry));
}

void TestVolumeGone::volumeGoneBeforeTheNextItem_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<int>("copyBehave");
    QTest::newRow("exFAT, copy") << VolumeKind::Exfat << 1;
    QTest::newRow("exFAT, move") << VolumeKind::Exfat << 2;
    QTest::newRow("FAT, copy") << VolumeKind::Fat << 1;
}

// The destination's volume goes as the first item is about to be written, the job's folder there looked at a moment
// before (the kernel still answers a look at it from what it kept). The next item says that the volume went, and
// nothing of it is said to remain there, as nothing could be made.
void TestVolumeGone::volumeGoneBeforeTheNextItem()
{
    QFETCH(VolumeKind, kind);
    QFETCH(int, copyBehave);
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    Tree t;
    QVERIFY(t.build({"S/a#1000", "S/b#1000"}));
    SeamReset reset;
    Mr_CopyClass::setActSeamForTesting([&volume](const char* act, const QByteArray& path) {
        if (qstrcmp(act, "copy") == 0 && path.endsWith("/a"))
            volume.killDaemon();
    });

    auto wu = job(0, t.item("S"), FolderItem::fromPathBytes(volume.path()), copyBehave);
    auto first = addItem(*wu, t.item("S/a"), {"Out"}, "a");
    auto next = addItem(*wu, t.item("S/b"), {"Out"}, "b");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY2(::open(volume.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) < 0 && errno == ENOTCONN,
             "the volume did not go");
    const QString gone =
        QStringLiteral("The Destination volume went away while the job ran (") + kGone + QStringLiteral(").");
    QVERIFY2(first->ErrorMessage.startsWith(gone), qPrintable(first->ErrorMessage));
    QCOMPARE(next->ErrorMessage, gone);
    QCOMPARE(readFile(t.path("S/a")).size(), 1000);
    QCOMPARE(readFile(t.path("S/b")).size(), 1000);
}

void TestVolumeGone::volumeGoneAsTheCommandEnds_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::newRow("exFAT") << VolumeKind::Exfat;
    QTest::newRow("FAT") << VolumeKind::Fat;
    QTest::newRow("bindfs") << VolumeKind::OtherOwner;
}

// cp copies the whole file and ends well, and right then the destination's volume goes: the copy can no longer be
// looked at, and the reason says that the volume went, not that the source changed.
void TestVolumeGone::volumeGoneAsTheCommandEnds()
{
    QFETCH(VolumeKind, kind);
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    const pid_t daemon = volume.daemonPid();
    QVERIFY(daemon > 0);
    Tree t;
    QVERIFY(t.build({"S/big#" + QByteArray::number(kSize)}));
    // Arguments: -f, the preserve option, --, the file checked, the file made (descriptor 4).
    const QByteArray cp = t.path("cp-whole-then-volume-gone.sh");
    QVERIFY(FsFixtures::writeFile(cp, "#!/bin/sh\ncat \"$4\" >&4\nkill -9 " + QByteArray::number(daemon) +
                                          "\nwhile kill -0 " + QByteArray::number(daemon) +
                                          " 2>/dev/null; do sleep 0.01; done\nexit 0\n"));
    QVERIFY(::chmod(cp.constData(), 0755) == 0);
    SeamReset reset;
    CopyShell::setProgramsForTesting(cp, {});

    auto wu = job(0, t.item("S"), FolderItem::fromPathBytes(volume.path()), 1);
    auto item = addItem(*wu, t.item("S/big"), {"Out"}, "big");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY(item->Done);
    const QString message = item->ErrorMessage;
    QVERIFY2(message.startsWith(QStringLiteral("The Destination volume went away while the job ran (")),
             qPrintable(message));
    verifyWorded(message);
    QCOMPARE(readFile(t.path("S/big")).size(), kSize);
}

QTEST_GUILESS_MAIN(TestVolumeGone)
#include "tst_volumegone.moc"
