// The destination location against another local user: a split into PUB/out, where PUB is writable by everybody
// and not sticky, run as root. After the list builder took the location, the other user renames it away and may
// plant a link to one of root's folders in its place, before the copy stage or while it makes its first folder.
// Whatever happens, nothing reaches root's folder (content, owner, mode), the location is never made again, the
// items not yet begun fail with a clear reason, and no source is lost (also in a move job).
#include "support/CopyRun.h"

#include "fixtures/ChildRun.h"
#include "host/ListBuilderHost.h"
#include "job/DestinationLocation.h"

#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace CopyRun;
using FsFixtures::lexists;
using FsFixtures::readFile;

namespace {

constexpr uid_t kOther = 4242;
const QString kReplaced =
    QStringLiteral("The Destination Location was replaced while the job ran; nothing was written there.");

// The other user's shell commands: run as that user where setpriv can switch to it.
void runAsOther(const QByteArray& commands)
{
    static const bool canSwitch = !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
    QByteArray quoted = commands;
    quoted.replace('\'', "'\\''");
    ChildRun::runShell(canSwitch ? "setpriv --reuid=" + QByteArray::number(kOther) + " --regid=" +
                                       QByteArray::number(kOther) + " --clear-groups -- sh -c '" + quoted + "'"
                                 : "sh -c '" + quoted + "'");
}

} // namespace

class TestLocationSafety : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("these attacks are made on a job that runs as root");
    }
    void cleanup() { Mr_CopyClass::setActSeamForTesting(nullptr); }

    void locationReplaced_data();
    void locationReplaced();
    void missingLocationIsMadeOnlyAsTheJobsOwn();
};

void TestLocationSafety::locationReplaced_data()
{
    QTest::addColumn<int>("copyBehave");
    QTest::addColumn<QByteArray>("when"); // "check": between the list builder and the copy; "mkdir": at the first
                                          // folder the copy stage makes
    QTest::addColumn<bool>("plantLink");  // a link to root's folder put in the location's place
    QTest::addColumn<int>("arrived");     // items copied or moved into the location (where it was renamed to)

    for (const int mode : {1, 2}) {
        const QByteArray name = mode == 1 ? "copy" : "move";
        QTest::newRow(name + ": link planted before the copy") << mode << QByteArray("check") << true << 0;
        QTest::newRow(name + ": renamed away at the first folder") << mode << QByteArray("mkdir") << false << 1;
        QTest::newRow(name + ": link planted at the first folder") << mode << QByteArray("mkdir") << true << 1;
    }
}

void TestLocationSafety::locationReplaced()
{
    QFETCH(int, copyBehave);
    QFETCH(QByteArray, when);
    QFETCH(bool, plantLink);
    QFETCH(int, arrived);

    Tree t;
    QVERIFY(t.build({"S/a=1", "S/b=2", "S/c=3", "VICTIM/keep=k", "PUB/out/"}));
    QVERIFY(::chmod(t.root.constData(), 0755) == 0);
    QVERIFY(::chmod(t.path("PUB").constData(), 0777) == 0);
    QVERIFY(::chmod(t.path("VICTIM").constData(), 0755) == 0);

    auto wu = QLWorkUnitClass::create(0);
    wu->sSourceFolder = t.item("S");
    wu->DestinationFolder = t.item("PUB/out");
    wu->CopyBehave = copyBehave;
    wu->AliasesBehave = 1;
    wu->InvisiblesBehave = 7;
    {
        ScriptedHost host;
        ListBuilderHost owner(host);
        Mr_ListBuilderClass stage(&owner);
        stage.AddWorkUnit(wu);
        QVERIFY(stage.Run());
        QCOMPARE(owner.waitForEnd(60000), QString("ListBuildingDone"));
        stage.waitUntilFinished(60000);
    }
    QCOMPARE(wu->QLWorkItems.size(), 3);
    // As the sort plans it: a and b in the first folder, c in the second.
    const QList<QByteArray> pools{"S 1 of 2", "S 1 of 2", "S 2 of 2"};
    for (int i = 0; i < 3; ++i) {
        QLWorkItemClass& item = *wu->QLWorkItems[i];
        item.DestinationRelPath = {Names::fromBytes(pools[i])};
        item.DestinationName = item.SourceName;
        item.DestinationAbsolutePath = QString::fromUtf8(t.path("PUB/out/" + pools[i] + '/')) + item.SourceName;
    }

    QByteArray swap = "mv " + t.path("PUB/out") + ' ' + t.path("PUB/moved");
    if (plantLink)
        swap += " && ln -s " + t.path("VICTIM") + ' ' + t.path("PUB/out");
    if (when == "check")
        runAsOther(swap);
    bool swapped = false;
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray&) {
        if (when == "mkdir" && qstrcmp(act, "mkdir") == 0 && !swapped) {
            swapped = true;
            runAsOther(swap);
        }
    });
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    QCOMPARE(run(stage, owner, wu), QString("CopyDone"));

    // Root's folder is as it was.
    QCOMPARE(listing(t.path("VICTIM")), QStringList{"keep=k"});
    const struct stat victim = lstatOf(t.path("VICTIM"));
    QCOMPARE(victim.st_uid, 0u);
    QCOMPARE(victim.st_mode & 07777, 0755u);
    // Nothing made again in the location's place.
    QCOMPARE(lexists(t.path("PUB/out")), plantLink);
    if (plantLink)
        QVERIFY(S_ISLNK(lstatOf(t.path("PUB/out")).st_mode));
    // The items begun before the swap arrived where the location went; the others failed and kept their source.
    for (int i = 0; i < 3; ++i) {
        const QLWorkItemClass& item = *wu->QLWorkItems[i];
        const QByteArray name = Names::toBytes(item.SourceName);
        const QByteArray content = QByteArray::number(i + 1);
        if (i < arrived) {
            QCOMPARE(item.ErrorMessage, QString());
            QCOMPARE(readFile(t.path("PUB/moved/" + pools[i] + '/' + name)), content);
            QCOMPARE(lexists(t.path("S/" + name)), copyBehave == 1);
        } else {
            QCOMPARE(item.ErrorMessage, kReplaced);
            QCOMPARE(readFile(t.path("S/" + name)), content);
        }
    }
}

// The location was missing at the check and no list builder made it: the copy stage makes it from the folder held
// since the check. A link the other user plants under its name right before is never followed: the stage fails.
void TestLocationSafety::missingLocationIsMadeOnlyAsTheJobsOwn()
{
    Tree t;
    QVERIFY(t.build({"S/a=1", "VICTIM/keep=k", "PUB/"}));
    QVERIFY(::chmod(t.root.constData(), 0755) == 0);
    QVERIFY(::chmod(t.path("PUB").constData(), 0777) == 0);
    QVERIFY(::chmod(t.path("VICTIM").constData(), 0700) == 0);
    auto wu = job(0, t.item("S"), t.item("PUB/out"), 2);
    auto item = addItem(*wu, t.item("S/a"), {"S 1 of 1"}, "a");
    DestinationLocation::hold(*wu); // as the checker does
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray& path) {
        if (qstrcmp(act, "mkdir") == 0 && path == t.path("PUB/out"))
            runAsOther("ln -s " + t.path("VICTIM") + ' ' + t.path("PUB/out"));
    });
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    QCOMPARE(run(stage, owner, wu), QString("CopyFailed"));
    QCOMPARE(owner.failedMessage(), QString("Could not create Destination Location."));
    QCOMPARE(listing(t.path("VICTIM")), QStringList{"keep=k"});
    QCOMPARE(lstatOf(t.path("VICTIM")).st_mode & 07777, 0700u);
    QCOMPARE(lstatOf(t.path("VICTIM")).st_uid, 0u);
    QCOMPARE(readFile(t.path("S/a")), QByteArray("1"));
}

QTEST_GUILESS_MAIN(TestLocationSafety)
#include "tst_locationsafety.moc"
