// The destination location against another local user: a split into PUB/out, where PUB is writable by everybody
// and not sticky, run as root. After the list builder took the location, the other user renames it away and may
// plant a link to one of root's folders in its place, before the copy stage or while it makes its first folder.
// Whatever happens, nothing reaches root's folder (content, owner, mode), what the other user put in the
// location's place is never used (a location renamed away with nothing in its place is made again as the job's
// own), the items that cannot go fail with a clear reason, and no source is lost (also in a move job).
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
    // Per item: "moved" arrived where the location was renamed to, "out" arrived in the location made again,
    // "replaced" failed as the location was replaced, "changed" failed as its folder went with the old location.
    QTest::addColumn<QList<QByteArray>>("outcomes");

    using Outcomes = QList<QByteArray>;
    for (const int mode : {1, 2}) {
        const QByteArray name = mode == 1 ? "copy" : "move";
        QTest::newRow(name + ": link planted before the copy")
            << mode << QByteArray("check") << true << Outcomes{"replaced", "replaced", "replaced"};
        QTest::newRow(name + ": renamed away at the first folder")
            << mode << QByteArray("mkdir") << false << Outcomes{"changed", "out", "out"};
        QTest::newRow(name + ": link planted at the first folder")
            << mode << QByteArray("mkdir") << true << Outcomes{"moved", "replaced", "replaced"};
    }
}

void TestLocationSafety::locationReplaced()
{
    QFETCH(int, copyBehave);
    QFETCH(QByteArray, when);
    QFETCH(bool, plantLink);
    QFETCH(QList<QByteArray>, outcomes);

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
    // What stands in the location's place: the link planted there, or a folder the job made again as its own.
    QVERIFY(lexists(t.path("PUB/out")));
    const struct stat out = lstatOf(t.path("PUB/out"));
    QVERIFY(plantLink ? S_ISLNK(out.st_mode) : S_ISDIR(out.st_mode));
    if (!plantLink)
        QCOMPARE(out.st_uid, 0u);
    // The items begun before the swap arrived where the location went, or in the location made again; the others
    // failed and kept their source.
    for (int i = 0; i < 3; ++i) {
        const QLWorkItemClass& item = *wu->QLWorkItems[i];
        const QByteArray name = Names::toBytes(item.SourceName);
        const QByteArray content = QByteArray::number(i + 1);
        if (outcomes[i] == "moved" || outcomes[i] == "out") {
            QCOMPARE(item.ErrorMessage, QString());
            const QByteArray place = outcomes[i] == "moved" ? "PUB/moved/" : "PUB/out/";
            QCOMPARE(readFile(t.path(place + pools[i] + '/' + name)), content);
            QCOMPARE(lexists(t.path("S/" + name)), copyBehave == 1);
        } else {
            if (outcomes[i] == "replaced")
                QCOMPARE(item.ErrorMessage, kReplaced);
            else
                QVERIFY2(!item.ErrorMessage.isEmpty() && item.ErrorMessage != kReplaced, qPrintable(item.ErrorMessage));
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
