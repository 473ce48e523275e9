// The copy stage against another local user who writes into the folders a job touches while it runs as root:
// links and FIFOs planted at destination names, folders made or swapped in the job's way, a source folder
// toggled with a link to a private folder. Each attack runs at a fixed point: inside a stand-in for cp or mv that
// does its harm and then runs the real command, or at the seam between the stage's checks and its acts. The
// attacker is a real unprivileged user where setpriv is there (as root otherwise, doing only what that user
// could). Whatever happens, nothing outside the job's folders is written, deleted or moved, and the items hit
// fail with a clear message. Also: the modes of the folders the job makes, and a system without /proc.
#include "support/CopyRun.h"

#include "fixtures/ChildRun.h"
#include "fixtures/RenumberingVolume.h"
#include "fixtures/VolumeMount.h"

#include "platform/DescriptorBudget.h"
#include "platform/EntryOps.h"
#include "platform/HeldFolders.h"
#include "platform/VolumeNumbering.h"
#include "stages/copy/CopyShell.h"

#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace CopyRun;
using FsFixtures::lexists;
using FsFixtures::readFile;

namespace {

constexpr uid_t kOther = 4242;

struct SeamReset {
    ~SeamReset()
    {
        CopyShell::setProgramsForTesting({}, {});
        Mr_CopyClass::setActSeamForTesting(nullptr);
        EntryOps::resetProcFsForTesting();
        EntryOps::setRemovalSeamForTesting(nullptr);
        FolderItem::setFaultHook(nullptr);
        HeldFolders::setMakeSeamForTesting(nullptr);
    }
};

const QString kNameTaken = QStringLiteral("Another entry took this name in the Destination while the job ran; nothing "
                                          "was replaced, and the source was kept.");
const QString kReplacedChanged = QStringLiteral("The entry to be replaced was itself replaced by another one while the "
                                                "job ran; nothing was replaced, and the source was kept.");
const QString kFolderChanged = QStringLiteral(
    "A folder on the item's way was moved, replaced or removed while the job ran; nothing was copied or moved.");
const QString kNotAdopted = QStringLiteral("Could not create Parent Folder(s). Another entry of that name appeared in "
                                           "the Destination while the job was making it; it was not used.");

// The other user's shell commands: run as that user where setpriv can switch to it.
QByteArray asOther(const QByteArray& commands)
{
    static const bool canSwitch = !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
    QByteArray quoted = commands;
    quoted.replace('\'', "'\\''");
    if (!canSwitch)
        return "sh -c '" + quoted + "'";
    return "setpriv --reuid=" + QByteArray::number(kOther) + " --regid=" + QByteArray::number(kOther) +
           " --clear-groups -- sh -c '" + quoted + "'";
}

void runAsOther(const QByteArray& commands)
{
    ChildRun::runShell(asOther(commands));
}

// A stand-in for cp or mv: the attack first, then the real command with the stage's own arguments.
QByteArray attackingProgram(const Tree& t, const QByteArray& attack, const char* real)
{
    const QByteArray path = t.path(QByteArray("attack-") + real + ".sh");
    const QByteArray command = QFile::encodeName(QStandardPaths::findExecutable(QString::fromLatin1(real)));
    FsFixtures::writeFile(path, "#!/bin/sh\n" + asOther(attack) + "\nexec " + command + " \"$@\"\n");
    ::chmod(path.constData(), 0755);
    return path;
}

// The attack made just before the item's own act: inside a stand-in for cp where a copy runs the command, at the
// rename of a move (which runs no command).
void attackAtTheAct(const Tree& t, const QByteArray& mode, const QByteArray& attack)
{
    if (mode == "copy") {
        const QByteArray program = attackingProgram(t, attack, "cp");
        CopyShell::setProgramsForTesting(program, program);
        return;
    }
    Mr_CopyClass::setActSeamForTesting([attack](const char* act, const QByteArray&) {
        if (qstrcmp(act, "move") == 0)
            runAsOther(attack);
    });
}

// The tree every attack starts from: a private folder with a file only root may read or write, and an outside
// folder whose files must stay. The root of the tree can be passed by the other user.
void buildCommon(Tree& t)
{
    QVERIFY(t.build({"secret/target=secret", "outside/keep=k", "outside/sub/deep=d"}));
    QVERIFY(::chmod(t.root.constData(), 0755) == 0);
    QVERIFY(::chmod(t.path("secret").constData(), 0700) == 0);
    QVERIFY(::chmod(t.path("secret/target").constData(), 0600) == 0);
}

// A folder everybody may write into, as a shared folder is.
void shared(const Tree& t, const QByteArray& rel, mode_t mode = 01777)
{
    QVERIFY(::chmod(t.path(rel).constData(), mode) == 0);
}

void verifyOutsideUntouched(const Tree& t)
{
    QCOMPARE(readFile(t.path("secret/target")), QByteArray("secret"));
    const struct stat st = lstatOf(t.path("secret/target"));
    QCOMPARE(st.st_mode & 07777, 0600u);
    QCOMPARE(st.st_uid, 0u);
    QCOMPARE(listing(t.path("secret")), QStringList{"target=secret"});
    QCOMPARE(listing(t.path("outside")), (QStringList{"keep=k", "sub/", "sub/deep=d"}));
}

// No temporary entry of the stage is left anywhere below folder.
void verifyNoLeftovers(const Tree& t, const QByteArray& folder)
{
    for (const QString& entry : listing(t.path(folder)))
        QVERIFY2(!entry.contains(QLatin1String(".quillet-")), qPrintable(entry));
}

} // namespace

class TestCopySafety : public QObject {
    Q_OBJECT

private slots:
    // Each test stands for a job: what was learned of device numbers goes, as at a job's start, since an earlier
    // test's volume may have left its number to a volume of another kind.
    void init() { VolumeNumbering::forget(); }
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("these attacks are made on a job that runs as root");
    }

    void plantedAtTheDestinationName_data();
    void plantedAtTheDestinationName();
    void foldersAreNeverTakenOver();
    void swappedDestinationFolderLeadsNowhere();
    void removalNeverLeavesTheReplacedEntry();
    void takeBackNeverLeavesTheTemporaryEntry();
    void sourceFolderToggledWithALink_data();
    void sourceFolderToggledWithALink();
    void madeFoldersTakeTheSourceModes();
    void fileSwappedForAFolder_data();
    void fileSwappedForAFolder();
    void copyRenamedOntoTheTemporary_data();
    void copyRenamedOntoTheTemporary();
    void movedItemTakenFromItsName_data();
    void movedItemTakenFromItsName();
    void privateFolderTakenAway_data();
    void privateFolderTakenAway();
    void arrivalFolderTakenAway_data();
    void arrivalFolderTakenAway();
    void sourcePrivateFolderTakenAway_data();
    void sourcePrivateFolderTakenAway();
    void itemsExchangedDuringAMove_data();
    void itemsExchangedDuringAMove();
    void foldersExchangedDuringAMove_data();
    void foldersExchangedDuringAMove();
    void noProcFileSystem();
};

// Finding 1 and 5: a link or FIFO planted at an item's name between the stage's look and the command's work.
void TestCopySafety::plantedAtTheDestinationName_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("planted"); // done by the other user just before the item's own act
    QTest::addColumn<bool>("replace");       // the user's own file f is there, resolved as Replace

    for (const QByteArray mode : {"copy", "move"}) {
        QTest::newRow((mode + ": link to a private file").constData()) << mode << QByteArray("link") << false;
        QTest::newRow((mode + ": FIFO nobody reads").constData()) << mode << QByteArray("fifo") << false;
        QTest::newRow((mode + ": link in place of the file being replaced").constData())
            << mode << QByteArray("swap") << true;
    }
}

void TestCopySafety::plantedAtTheDestinationName()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, planted);
    QFETCH(bool, replace);

    SeamReset reset;
    Tree t;
    buildCommon(t);
    QVERIFY(t.build({"S/f=new", "D/"}));
    shared(t, "D");
    if (replace) {
        QVERIFY(t.build({"D/f=old"}));
        QVERIFY(::chown(t.path("D/f").constData(), kOther, kOther) == 0);
    }
    const QByteArray d = t.path("D");
    QByteArray attack;
    if (planted == "link")
        attack = "ln -s " + t.path("secret/target") + " " + d + "/f";
    if (planted == "fifo")
        attack = "mkfifo " + d + "/f";
    if (planted == "swap")
        attack = "rm -f " + d + "/f && ln -s " + t.path("secret/target") + " " + d + "/f";
    attackAtTheAct(t, mode, attack);

    auto wu = job(1, t.item("S"), t.item("D"), mode == "copy" ? 1 : 2);
    wu->uDuplicateBehave = 3;
    auto item = addItem(*wu, t.item("S/f"), {}, "f");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QCOMPARE(item->ErrorMessage, replace ? kReplacedChanged : kNameTaken);
    verifyOutsideUntouched(t);
    const struct stat there = lstatOf(d + "/f");
    QVERIFY(planted == "fifo" ? S_ISFIFO(there.st_mode) : S_ISLNK(there.st_mode)); // what was planted stays
    QCOMPARE(readFile(t.path("S/f")), QByteArray("new")); // a moved item went back to its source
    verifyNoLeftovers(t, "D");
    QCOMPARE(wu->Log_Duplicates_Replaced, QStringList{});
}

// Finding 2: a split's numbered folder made by someone else after the check, with a link inside.
void TestCopySafety::foldersAreNeverTakenOver()
{
    Tree t;
    buildCommon(t);
    QVERIFY(t.build({"S/f=new", "S/g=new", "D/"}));
    shared(t, "D");
    runAsOther("mkdir " + t.path("D/Out") + " && ln -s " + t.path("secret/target") + " " + t.path("D/Out/f"));
    auto wu = job(0, t.item("S"), t.item("D"), 1);
    auto f = addItem(*wu, t.item("S/f"), {"Out"}, "f");
    auto g = addItem(*wu, t.item("S/g"), {"Out"}, "g");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QCOMPARE(f->ErrorMessage, kNotAdopted);
    QCOMPARE(g->ErrorMessage, kNotAdopted);
    verifyOutsideUntouched(t);
    QCOMPARE(listing(t.path("D/Out")), QStringList{"f->" + QString::fromUtf8(t.path("secret/target"))});
}

// Finding 2: a folder the job made, swapped for a link to elsewhere once made.
void TestCopySafety::swappedDestinationFolderLeadsNowhere()
{
    SeamReset reset;
    Tree t;
    buildCommon(t);
    QVERIFY(t.build({"S/sub/a=1", "S/sub/b=2", "D/"}));
    shared(t, "D", 0777); // writable by all, not sticky: others may rename what is in it
    const QByteArray d = t.path("D");
    Rig rig;
    rig.host.onEvent([&](const TraceEvent& e) {
        if (e.name == QLatin1String("Part3_MoveOrCopyTheFiles_Started"))
            runAsOther("mv " + d + "/sub " + d + "/sub.old; ln -s " + t.path("outside") + " " + d + "/sub");
    });
    auto wu = job(1, t.item("S"), t.item("D"), 2);
    auto a = addItem(*wu, t.item("S/sub/a"), {"sub"}, "a");
    auto b = addItem(*wu, t.item("S/sub/b"), {"sub"}, "b");
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    verifyOutsideUntouched(t);
    // Whatever arrived went into the folder the job made, wherever it now is.
    for (const auto& item : {a, b}) {
        if (item->ErrorMessage.isEmpty())
            QVERIFY(lexists(d + "/sub.old/" + bytesOf(item->DestinationName)));
        else
            QVERIFY(lexists(t.path("S/sub/") + bytesOf(item->DestinationName)));
    }
    verifyNoLeftovers(t, "D/sub.old");
}

// Finding 3: the entry set aside for a Replace holds a subfolder swapped for a link before it is removed.
void TestCopySafety::removalNeverLeavesTheReplacedEntry()
{
    SeamReset reset;
    Tree t;
    buildCommon(t);
    QVERIFY(t.build({"S/h=file", "D/h/sub/x=1", "D/h/y=2"}));
    shared(t, "D");
    QVERIFY(::chown(t.path("D/h").constData(), kOther, kOther) == 0 &&
            ::chown(t.path("D/h/sub").constData(), kOther, kOther) == 0);
    const QByteArray h = t.path("D/h");
    const QByteArray program =
        attackingProgram(t, "mv " + h + "/sub " + h + "/sub.x && ln -s " + t.path("outside") + " " + h + "/sub", "cp");
    CopyShell::setProgramsForTesting(program, program);
    auto wu = job(1, t.item("S"), t.item("D"), 1);
    wu->uDuplicateBehave = 1;
    auto item = addItem(*wu, t.item("S/h"), {}, "h");
    Rig rig;
    rig.host.answer("Part2_CheckForAndResolveDuplicates_DuplicateFound", 3); // Replace, for this one
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QCOMPARE(item->ErrorMessage, QString());
    QCOMPARE(readFile(h), QByteArray("file"));
    verifyOutsideUntouched(t);
    verifyNoLeftovers(t, "D");
}

// Finding 3: what a failed attempt left at its temporary name holds a link to elsewhere when it is taken back.
void TestCopySafety::takeBackNeverLeavesTheTemporaryEntry()
{
    SeamReset reset;
    Tree t;
    buildCommon(t);
    QVERIFY(t.build({"S/f=new", "D/"}));
    shared(t, "D");
    // The command fails after a partial destination was made and tampered with.
    const QByteArray program = t.path("failing.sh");
    QVERIFY(FsFixtures::writeFile(program, "#!/bin/sh\nfor last; do :; done\nmkdir \"$last\" && ln -s " +
                                               t.path("outside") + " \"$last/ln\" && ln -s " + t.path("outside/keep") +
                                               " \"$last/file\"\nexit 1\n"));
    QVERIFY(::chmod(program.constData(), 0755) == 0);
    CopyShell::setProgramsForTesting(program, program);
    auto wu = job(1, t.item("S"), t.item("D"), 1);
    auto item = addItem(*wu, t.item("S/f"), {}, "f");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QCOMPARE(item->ErrorMessage, QString()); // the retry through the program's own routine copied it
    QCOMPARE(readFile(t.path("D/f")), QByteArray("new"));
    verifyOutsideUntouched(t);
    verifyNoLeftovers(t, "D");
}

// Finding 4: a source subfolder of the other user's, toggled with a link to a private folder.
void TestCopySafety::sourceFolderToggledWithALink_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("when"); // before the copy step, or inside the command itself
    for (const QByteArray mode : {"copy", "move"}) {
        QTest::newRow((mode + ": before the copy step").constData()) << mode << QByteArray("step");
        QTest::newRow((mode + ": at the act itself").constData()) << mode << QByteArray("command");
    }
}

void TestCopySafety::sourceFolderToggledWithALink()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, when);

    SeamReset reset;
    Tree t;
    buildCommon(t);
    QVERIFY(t.build({"S/sub/target=mine", "D/"}));
    shared(t, "S");
    QVERIFY(::chown(t.path("S/sub").constData(), kOther, kOther) == 0 &&
            ::chown(t.path("S/sub/target").constData(), kOther, kOther) == 0);
    const QByteArray toggle =
        "mv " + t.path("S/sub") + " " + t.path("S/sub.real") + " && ln -s " + t.path("secret") + " " + t.path("S/sub");
    Rig rig;
    if (when == "step") {
        rig.host.onEvent([&](const TraceEvent& e) {
            if (e.name == QLatin1String("Part3_MoveOrCopyTheFiles_Started"))
                runAsOther(toggle);
        });
    } else {
        attackAtTheAct(t, mode, toggle);
    }
    auto wu = job(0, t.item("S"), t.item("D"), mode == "copy" ? 1 : 2);
    auto item = addItem(*wu, t.item("S/sub/target"), {"Out", "sub"}, "target");
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    verifyOutsideUntouched(t);
    if (when == "step") {
        // The folder is not the one the job saw: nothing is taken through the link.
        QCOMPARE(item->ErrorMessage,
                 QString(mode == "copy" ? "Copying" : "Moving") + " failed. Error: " + kFolderChanged);
        QVERIFY(!lexists(t.path("D/Out/sub/target")));
    } else {
        // The command works in the folder the stage holds: the other user's own file, from where it now is.
        QCOMPARE(item->ErrorMessage, QString());
        QCOMPARE(readFile(t.path("D/Out/sub/target")), QByteArray("mine"));
        QCOMPARE(lexists(t.path("S/sub.real/target")), mode == "copy");
    }
}

// The folders a job makes take the mode and owner of the source folder each stands for; an existing folder of an
// unsplit destination keeps its own.
void TestCopySafety::madeFoldersTakeTheSourceModes()
{
    Tree t;
    QVERIFY(t.build(
        {"S/private/a=1", "S/shared/b=2", "S/readonly/c=3", "S/readonly/deep/d=4", "U/keep/e=5", "D/", "E/keep/"}));
    const QList<QPair<QByteArray, mode_t>> modes{{"S", 0750},          {"S/private", 0700},       {"S/shared", 02775},
                                                 {"S/readonly", 0555}, {"S/readonly/deep", 0711}, {"U", 0755},
                                                 {"U/keep", 0700},     {"E/keep", 0751}};
    for (const auto& [rel, mode] : modes)
        QVERIFY(::chmod(t.path(rel).constData(), mode) == 0);
    QVERIFY(::chown(t.path("S/private").constData(), kOther, kOther) == 0);

    Rig rig;
    auto wu = job(0, t.item("S"), t.item("D"), 1);
    for (const QByteArray item : {"private/a", "shared/b", "readonly/c", "readonly/deep/d"}) {
        QList<QByteArray> rel{"S 1 of 1"};
        rel.append(item.split('/'));
        const QByteArray name = rel.takeLast();
        auto planned = addItem(*wu, t.item("S/" + item), rel, name);
        planned->SourceRelPath = Names::fromBytes(item).split('/').mid(0, rel.size() - 1);
    }
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    for (const auto& item : wu->QLWorkItems)
        QCOMPARE(item->ErrorMessage, QString());
    const QList<QPair<QByteArray, QByteArray>> pairs{{"D/S 1 of 1", "S"},
                                                     {"D/S 1 of 1/private", "S/private"},
                                                     {"D/S 1 of 1/shared", "S/shared"},
                                                     {"D/S 1 of 1/readonly", "S/readonly"},
                                                     {"D/S 1 of 1/readonly/deep", "S/readonly/deep"}};
    for (const auto& [made, source] : pairs) {
        const struct stat a = lstatOf(t.path(made)), b = lstatOf(t.path(source));
        QCOMPARE(a.st_mode, b.st_mode);
        QCOMPARE(a.st_uid, b.st_uid);
        QCOMPARE(a.st_gid, b.st_gid);
    }

    // Unsplit: "keep" is there already and stays as it is.
    Rig again;
    auto merge = job(1, t.item("U"), t.item("E"), 1);
    auto e = addItem(*merge, t.item("U/keep/e"), {"keep"}, "e");
    e->SourceRelPath = {"keep"};
    QCOMPARE(run(again.stage, again.owner, merge), QString("CopyDone"));
    QCOMPARE(e->ErrorMessage, QString());
    QCOMPARE(lstatOf(t.path("E/keep")).st_mode & 07777, 0751u);
}

// A source file exchanged (RENAME_EXCHANGE) for the other user's folder full of links, at each point between the
// stage's look at the file and its act: before the file is opened it fails as changed; once opened, the very file
// that was checked arrives, and nothing of the folder is ever walked.
void TestCopySafety::fileSwappedForAFolder_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("act");
    QTest::addColumn<bool>("otherVolume");
    QTest::addColumn<QString>("message"); // empty: the file arrived whole
    QTest::addColumn<bool>("arrived");

    const QString changed =
        QStringLiteral("The item was replaced or removed while the job ran; nothing was copied or moved.");
    QTest::newRow("copy, before the open") << QByteArray("copy") << QByteArray("open") << false << changed << false;
    // Inside a stand-in for cp, the other user puts the folder at the file's name (the file itself aside).
    QTest::newRow("copy, while cp starts") << QByteArray("copy") << QByteArray("cp") << false << QString() << true;
    QTest::newRow("move, before the open") << QByteArray("move") << QByteArray("open") << false << changed << false;
    // The rename takes whatever has the name: what arrived is not the file checked, and goes back to where it was.
    QTest::newRow("move within the volume, before the rename")
        << QByteArray("move") << QByteArray("move") << false << QStringLiteral("The source changed during the move.")
        << false;
    // A move to another volume copies the file opened; the name holds something else afterwards, so nothing is
    // removed from the source and the copy stays.
    QTest::newRow("move to another volume, before the copy")
        << QByteArray("move") << QByteArray("copy") << true << QStringLiteral("The source changed during the move.")
        << true;
}

void TestCopySafety::fileSwappedForAFolder()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, act);
    QFETCH(bool, otherVolume);
    QFETCH(QString, message);
    QFETCH(bool, arrived);

    FsFixtures::TmpfsMount volume(4 * 1024 * 1024);
    if (otherVolume && !volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    SeamReset reset;
    Tree t;
    buildCommon(t);
    QVERIFY(t.build({"S/f=the file", "evil/target->" + t.path("secret/target"), "evil/sub->" + t.path("secret")}));
    shared(t, "S", 0777);
    QVERIFY(::chown(t.path("evil").constData(), kOther, kOther) == 0);
    const QByteArray source = t.path("S/f");
    Mr_CopyClass::setActSeamForTesting([&](const char* what, const QByteArray& path) {
        if (path == source && act == what) {
            FsFixtures::OpenFolder top(t.root);
            EntryOps::exchange(top.fd, "S/f", top.fd, "evil");
        }
    });
    if (act == "cp") {
        const QByteArray program =
            attackingProgram(t, "mv " + source + " " + source + ".aside && mv " + t.path("evil") + " " + source, "cp");
        CopyShell::setProgramsForTesting(program, program);
    }
    const FolderItem location = otherVolume ? FolderItem::fromPathBytes(volume.path()) : t.item("D");
    auto wu = job(0, t.item("S"), location, mode == "copy" ? 1 : 2);
    auto item = addItem(*wu, t.item("S/f"), {"Out"}, "f");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QVERIFY2(item->ErrorMessage.startsWith(message) && (message.isEmpty() == item->ErrorMessage.isEmpty()),
             qPrintable(item->ErrorMessage));
    verifyOutsideUntouched(t);
    const QByteArray out = location.pathBytes() + "/Out";
    const QStringList there = listing(out);
    if (!arrived) {
        QCOMPARE(there, QStringList{});
        if (act == "move") {
            // The folder that the rename took is back at the name, links and all, never followed.
            QCOMPARE(listing(source).size(), 2);
            QCOMPARE(readFile(t.path("evil")), QByteArray("the file")); // the file stays, under the swapped name
        }
    } else {
        // The file that was checked, as a regular file with its bytes: the folder swapped in was never walked.
        QCOMPARE(there, QStringList{"f=the file"});
        QVERIFY(S_ISREG(lstatOf(out + "/f").st_mode));
    }
}

// An unsplit into a folder of the other user's, who renames the copy the job placed first onto the temporary entry
// of the next item, between the job's look at that entry and its rename into place (or, for "cp", while cp writes).
// Neither item reads ok: the next one fails as its entry is not the job's, the first one as its copy no longer has its
// name; a copy's source, and the source of a move that copied, are kept. Also on a stick, whose volume cannot rename
// without replacing: the name is found free, then the rename, then the look at what has it.
void TestCopySafety::copyRenamedOntoTheTemporary_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("kind"); // of the next item: file, folder (empty), link, fifo; replace: a file
                                          // replacing one of the other user's, resolved as Replace
    QTest::addColumn<QByteArray>("act");
    QTest::addColumn<QByteArray>("where"); // "here"; "source elsewhere": on another volume; "stick": the
                                           // destination on exFAT; "forgetting stick": on a volume that numbers
                                           // anew, made to forget what nothing holds right after the rename
    QTest::addColumn<QString>("next");     // the next item's error
    QTest::addColumn<QString>("first");    // the first item's error

    const QString copy = QStringLiteral("The copy was replaced while the job ran; the source was kept.");
    const QString movedStays =
        QStringLiteral("The copy was replaced while the job ran; the moved item stays in the Destination as \"X\".");
    const QByteArray copying = "copy", moving = "move", here = "here", file = "file", place = "place";
    QTest::newRow("copy: file, while cp writes") << copying << file << QByteArray("cp") << here << copy << copy;
    QTest::newRow("copy: file") << copying << file << place << here << copy << copy;
    QTest::newRow("copy: folder") << copying << QByteArray("folder") << place << here << copy << copy;
    QTest::newRow("copy: link") << copying << QByteArray("link") << place << here << copy << copy;
    QTest::newRow("copy: FIFO") << copying << QByteArray("fifo") << place << here << copy << copy;
    QTest::newRow("copy: replacing the other user's file")
        << copying << QByteArray("replace") << QByteArray("replace") << here << copy << copy;
    // Renamed within the volume, the next item's file itself is what the other user's rename took away; the first
    // item's copy went where the job's rename took it.
    QTest::newRow("move within the volume: file")
        << moving << file << place << here
        << QStringLiteral("The copy was replaced while the job ran; the moved item is no longer in its Destination "
                          "folder.")
        << movedStays;
    QTest::newRow("move from another volume: file")
        << moving << file << place << QByteArray("source elsewhere") << copy << movedStays;
    QTest::newRow("copy onto a stick: file") << copying << file << place << QByteArray("stick") << copy << copy;
    QTest::newRow("move onto a stick: file") << moving << file << place << QByteArray("stick") << copy << movedStays;
    // The moved item, held since it was placed, keeps its number where it stands now, as the rest gets new ones.
    QTest::newRow("move onto a stick that forgets: file")
        << moving << file << place << QByteArray("forgetting stick") << copy << movedStays;
    // A folder too: held since it was placed, it is told by its number. The next item, an empty folder, was itself
    // taken where it stood (held, it is told by its number).
    QTest::newRow("move onto a stick that forgets: folder")
        << moving << QByteArray("folder") << place << QByteArray("forgetting stick")
        << QStringLiteral("The copy was replaced while the job ran; the moved item is no longer in its Destination "
                          "folder.")
        << movedStays;
}

void TestCopySafety::copyRenamedOntoTheTemporary()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, act);
    QFETCH(QByteArray, where);
    QFETCH(QString, next);
    QFETCH(QString, first);

    FsFixtures::TmpfsMount volume(4 * 1024 * 1024);
    if (where == "source elsewhere" && !volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    std::unique_ptr<FsFixtures::VolumeMount> stick;
    if (where == "stick") {
        stick = std::make_unique<FsFixtures::VolumeMount>(FsFixtures::VolumeKind::Exfat);
        if (!stick->ok())
            QSKIP(stick->skipReason().constData());
    }
    std::unique_ptr<FsFixtures::RenumberingVolume> forgetting;
    if (where == "forgetting stick") {
        forgetting = std::make_unique<FsFixtures::RenumberingVolume>();
        if (!forgetting->ok())
            QSKIP(forgetting->skipReason().constData());
        VolumeNumbering::setAnewTypeForTesting(FsFixtures::RenumberingVolume::kType);
    }
    const auto anewReset = qScopeGuard([&forgetting] {
        if (forgetting)
            VolumeNumbering::setAnewTypeForTesting({});
    });
    const QByteArray stickPath = stick ? stick->path() : forgetting ? forgetting->path() : QByteArray();
    SeamReset reset;
    Tree t;
    buildCommon(t);
    const QByteArray s = where == "source elsewhere" ? volume.path() + "/S" : t.path("S");
    QVERIFY(::mkdir(s.constData(), 0755) == 0);
    QList<QByteArray> lines{"sub/" + QByteArray(kind == "folder" ? "first/in=one" : "first=one")};
    if (kind == "file" || kind == "replace")
        lines.append("sub/X=two");
    if (kind == "folder")
        lines.append("sub/X/");
    if (kind == "link")
        lines.append("sub/X->" + t.path("outside/keep"));
    if (kind == "fifo")
        lines.append("sub/X|");
    QVERIFY(FsFixtures::build(s, lines));
    const QByteArray d = !stickPath.isEmpty() ? stickPath + "/D" : t.path("D");
    QVERIFY(::mkdir(d.constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(d, {"sub/"}));
    if (kind == "replace")
        QVERIFY(FsFixtures::build(d, {"sub/X=old"}));
    const QByteArray sub = d + "/sub";
    // In one step, as the other user: the first item's copy renamed onto the temporary entry there. A stick keeps no
    // owners (anyone who reaches it may do this); its FUSE volume lets only the user who mounted it in.
    const QByteArray attack = "cd " + sub + " && for e in .quillet-*; do mv -fT first \"$e\"; done";
    const QByteArray attacker = !stickPath.isEmpty() ? "sh -c '" + attack + "'" : asOther(attack);
    if (stickPath.isEmpty()) {
        runAsOther("true"); // the other user exists where setpriv switches to it
        QVERIFY(::chown(sub.constData(), kOther, kOther) == 0);
    }
    bool forgotten = false;
    if (act == "cp") {
        const QByteArray program = attackingProgram(t, attack, "cp");
        CopyShell::setProgramsForTesting(program, program);
    } else {
        Mr_CopyClass::setActSeamForTesting([&](const char* what, const QByteArray& path) {
            if (act == what && path == sub + "/X") {
                ChildRun::runShell(attacker);
                if (forgetting)
                    forgotten = forgetting->forgetAll().ok;
            }
        });
    }

    const QStringList sources = listing(s);
    auto wu = job(1, FolderItem::fromPathBytes(s), FolderItem::fromPathBytes(d), mode == "copy" ? 1 : 2);
    wu->uDuplicateBehave = 3;
    auto firstItem = addItem(*wu, FolderItem::fromPathBytes(s + "/sub/first"), {"sub"}, "first");
    auto nextItem = addItem(*wu, FolderItem::fromPathBytes(s + "/sub/X"), {"sub"}, "X");
    for (const auto& item : {firstItem, nextItem})
        item->SourceRelPath = {QStringLiteral("sub")};
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY(!forgetting || forgotten);

    QCOMPARE(nextItem->ErrorMessage, next);
    QCOMPARE(firstItem->ErrorMessage, QString(first).replace(QLatin1String("%1"), QString::fromUtf8(sub)));
    if (first.endsWith(QLatin1String("as \"X\"."))) // where the record says it is
        QCOMPARE(readFile(sub + (kind == "folder" ? "/X/in" : "/X")), QByteArray("one"));
    verifyOutsideUntouched(t);
    if (mode == "copy")
        QCOMPARE(listing(s), sources);
    else if (where != "here") // the next item's source was kept
        QCOMPARE(listing(s), QStringList({"sub/", kind == "folder" ? "sub/X/" : "sub/X=two"}));
}

// An unsplit --move into the user's folder on a volume whose numbers do not last (exFAT, or a volume that numbers anew
// as sshfs does, made to forget), where another program takes the first item from its name as the second one moves.
// The first item's record says where it stands only where the job's held entry shows it there: an entry that merely
// looks as it did (same kind, length and time: one of the user's, or the job's other item) is never named, and past
// the descriptor budget, where nothing held it, the record says it could not be told.
void TestCopySafety::movedItemTakenFromItsName_data()
{
    QTest::addColumn<QByteArray>("where");         // "stick": exFAT; "forgetting": made to forget right after the act
    QTest::addColumn<QList<QByteArray>>("items");  // moved in this order from the source folder P1
    QTest::addColumn<QList<QByteArray>>("theirs"); // the user's own entries in the Destination D
    QTest::addColumn<int>("at");                   // the act comes as this item (0 the first) is moved
    QTest::addColumn<QByteArray>("act");           // shell commands run in D then, taking the item before it away
    QTest::addColumn<int>("folders");              // the descriptor budget for folders: 0 the machine's
    QTest::addColumn<QString>("taken");            // the error of the item taken (%1: D's path); all others are ok

    const QByteArray report(5000, 'r');
    const QList<QByteArray> three{"a.txt=" + report, "b.txt=bb", "c.txt=ccc"};
    const QList<QByteArray> alike{"v1=same", "v2=same"};
    const QString gone = QStringLiteral(
        "The copy was replaced while the job ran; the moved item is no longer in its Destination folder.");
    const QString renamed = QStringLiteral(
        "The copy was replaced while the job ran; the moved item stays in the Destination as \"a (1).txt\".");
    QTest::newRow("exFAT: removed, beside the user's file of its length and time")
        << QByteArray("stick") << three << QList<QByteArray>{"unrelated-report.bin=" + report} << 1
        << QByteArray("rm a.txt") << 0 << gone;
    QTest::newRow("exFAT: removed, beside the user's empty file of the same second")
        << QByteArray("stick") << QList<QByteArray>{"a.lock=", "b.txt=bb"} << QList<QByteArray>{"other.lock="} << 1
        << QByteArray("rm a.lock") << 0 << gone;
    QTest::newRow("exFAT: moved into a folder, the job's other item of its length and time")
        << QByteArray("stick") << alike << QList<QByteArray>{} << 1 << QByteArray("mkdir own && mv v1 own/") << 0
        << gone;
    QTest::newRow("exFAT: replaced at its name by the user's file of its length and time")
        << QByteArray("stick") << three << QList<QByteArray>{"unrelated-report.bin=" + report} << 1
        << QByteArray("mv unrelated-report.bin a.txt") << 0 << gone;
    QTest::newRow("forgetting: moved away, a file of its length and time left")
        << QByteArray("forgetting") << QList<QByteArray>{"v1=same", "v2=other"} << QList<QByteArray>{} << 1
        << QByteArray("mkdir ../own && mv v1 ../own/ && printf same > zz && touch -d @1700000000 zz") << 0 << gone;
    QTest::newRow("forgetting: renamed, beside the user's file of its length and time")
        << QByteArray("forgetting") << three << QList<QByteArray>{"unrelated-report.bin=" + report} << 1
        << QByteArray("mv a.txt \"a (1).txt\"") << 0 << renamed;
    // Twelve items, of which the entries' share of 16 folders holds 8 at most: the eleventh was not held.
    QList<QByteArray> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append("f" + QByteArray::number(i).rightJustified(2, '0') + "=" + QByteArray(i, 'x'));
    QTest::newRow("forgetting: renamed, past the descriptor budget")
        << QByteArray("forgetting") << twelve << QList<QByteArray>{} << 11 << QByteArray("mv f11 \"a (1).txt\"") << 16
        << QStringLiteral("The copy was replaced while the job ran; the moved item could not be told among the "
                          "entries of its Destination folder \"%1\" (this volume gives entries new numbers by itself), "
                          "where it may stand under another name.");
}

void TestCopySafety::movedItemTakenFromItsName()
{
    QFETCH(QByteArray, where);
    QFETCH(QList<QByteArray>, items);
    QFETCH(QList<QByteArray>, theirs);
    QFETCH(int, at);
    QFETCH(QByteArray, act);
    QFETCH(int, folders);
    QFETCH(QString, taken);

    std::unique_ptr<FsFixtures::VolumeMount> stick;
    std::unique_ptr<FsFixtures::RenumberingVolume> forgetting;
    if (where == "stick") {
        stick = std::make_unique<FsFixtures::VolumeMount>(FsFixtures::VolumeKind::Exfat);
        if (!stick->ok())
            QSKIP(stick->skipReason().constData());
    } else {
        forgetting = std::make_unique<FsFixtures::RenumberingVolume>();
        if (!forgetting->ok())
            QSKIP(forgetting->skipReason().constData());
        VolumeNumbering::setAnewTypeForTesting(FsFixtures::RenumberingVolume::kType);
    }
    const auto reset = qScopeGuard([] {
        VolumeNumbering::setAnewTypeForTesting({});
        DescriptorBudget::setFoldersForTesting(0);
        Mr_CopyClass::setActSeamForTesting(nullptr);
    });
    DescriptorBudget::setFoldersForTesting(folders);
    Tree t;
    const QByteArray p1 = t.path("P1");
    const QByteArray d = (stick ? stick->path() : forgetting->path()) + "/D";
    QVERIFY(::mkdir(p1.constData(), 0755) == 0 && ::mkdir(d.constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(p1, items));
    QVERIFY(FsFixtures::build(d, theirs));
    // Every file of one time, to the second: those of one length look alike.
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    for (const QByteArray& folder : {p1, d})
        for (const QByteArray& line : items + theirs) {
            const QByteArray path = folder + '/' + line.left(line.indexOf('='));
            if (lexists(path))
                QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
        }
    const QByteArray moving = items[at].left(items[at].indexOf('='));
    bool acted = false;
    Mr_CopyClass::setActSeamForTesting([&](const char* what, const QByteArray& path) {
        if (acted || qstrcmp(what, "move") != 0 || !path.endsWith('/' + moving))
            return;
        acted = ChildRun::runShell("cd '" + d + "' && " + act).exitCode == 0;
        if (forgetting)
            acted = forgetting->forgetAll().ok && acted;
    });

    auto wu = job(1, FolderItem::fromPathBytes(p1), FolderItem::fromPathBytes(d), 2);
    QList<std::shared_ptr<QLWorkItemClass>> moved;
    for (const QByteArray& line : items) {
        const QByteArray name = line.left(line.indexOf('='));
        moved.append(addItem(*wu, FolderItem::fromPathBytes(p1 + '/' + name), {}, name));
    }
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY(acted);

    QCOMPARE(moved[at - 1]->ErrorMessage, QString(taken).replace(QLatin1String("%1"), QString::fromUtf8(d)));
    for (qsizetype i = 0; i < moved.size(); ++i)
        QVERIFY2(i == at - 1 || moved[i]->ErrorMessage.isEmpty(), qPrintable(moved[i]->ErrorMessage));
    QCOMPARE(listing(p1), QStringList());
}

// The private folder in which the job makes a link before it takes its name, moved away (or replaced by a folder of
// the other user's) between its making and its opening: the item fails, saying so, not "File exists".
void TestCopySafety::privateFolderTakenAway_data()
{
    QTest::addColumn<QByteArray>("attack"); // %1: the private folder's path
    QTest::newRow("moved away") << QByteArray("mv %1 %1.x");
    QTest::newRow("replaced") << QByteArray("mv %1 %1.x && mkdir -m 700 %1");
    QTest::newRow("replaced by an empty folder open to all")
        << QByteArray("mv %1 %1.x && mkdir %1 && chmod 777 %1 && touch %1.theirs");
}

void TestCopySafety::privateFolderTakenAway()
{
    QFETCH(QByteArray, attack);

    SeamReset reset;
    struct HookReset {
        ~HookReset() { FolderItem::setFaultHook(nullptr); }
    } hookReset;
    Tree t;
    buildCommon(t);
    QVERIFY(t.build({"S/sub/l->elsewhere", "D/sub/"}));
    QVERIFY(::chown(t.path("D/sub").constData(), kOther, kOther) == 0);
    const QByteArray sub = t.path("D/sub");
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& name) {
        if (qstrcmp(operation, "staging") == 0)
            runAsOther(QByteArray(attack).replace("%1", sub + '/' + name));
        return 0;
    });
    auto wu = job(1, t.item("S"), t.item("D"), 1);
    auto item = addItem(*wu, t.item("S/sub/l"), {"sub"}, "l");
    item->SourceRelPath = {QStringLiteral("sub")};
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QCOMPARE(item->ErrorMessage,
             QString("The job's working folder in the Destination was moved or replaced by someone else while the job "
                     "ran."));
    QVERIFY(!lexists(sub + "/l"));
    // Another user's folder is neither used nor removed.
    for (const QString& entry : listing(sub)) {
        if (entry.endsWith(".theirs=")) {
            const QByteArray folder = sub + '/' + entry.chopped(8).toUtf8();
            QCOMPARE(lstatOf(folder).st_uid, kOther);
            QCOMPARE(listing(folder), QStringList());
        }
    }
    verifyOutsideUntouched(t);
}

// A package arrives in a folder the job makes for it under a fresh temporary name (a move too, from another volume).
// Moved away and replaced by an empty folder of another user's that anyone may write, between its making and its
// opening: that folder is never used, changed or removed, nor said to hold a partial copy; the item fails saying so,
// and its source stays.
void TestCopySafety::arrivalFolderTakenAway_data()
{
    QTest::addColumn<int>("behave"); // 1 copy, 2 move
    QTest::newRow("copy") << 1;
    QTest::newRow("move from another volume") << 2;
}

void TestCopySafety::arrivalFolderTakenAway()
{
    QFETCH(int, behave);

    SeamReset reset;
    FsFixtures::TmpfsMount elsewhere(4 * 1024 * 1024);
    if (!elsewhere.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    Tree t;
    buildCommon(t);
    const QByteArray s = elsewhere.path() + "/S";
    QVERIFY(FsFixtures::build(elsewhere.path(), {"S/p.app/in=one"}));
    QVERIFY(t.build({"D/"}));
    shared(t, "D", 0777);
    const QByteArray d = t.path("D");
    QList<QByteArray> theirs;
    HeldFolders::setMakeSeamForTesting([&](int parentFd, const QByteArray& name) {
        if (!name.startsWith(".quillet-"))
            return;
        QVERIFY(::renameat(parentFd, name.constData(), parentFd, (name + ".x").constData()) == 0);
        QVERIFY(::mkdirat(parentFd, name.constData(), 0777) == 0);
        QVERIFY(::fchmodat(parentFd, name.constData(), 0777, 0) == 0 &&
                ::fchownat(parentFd, name.constData(), kOther, kOther, AT_SYMLINK_NOFOLLOW) == 0);
        theirs.append(d + '/' + name);
    });
    auto wu = job(1, FolderItem::fromPathBytes(s), t.item("D"), behave);
    auto item = addItem(*wu, FolderItem::fromPathBytes(s + "/p.app"), {}, "p.app");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QCOMPARE(theirs.size(), 1);
    const struct stat st = lstatOf(theirs[0]);
    QVERIFY2(S_ISDIR(st.st_mode) && st.st_uid == kOther && (st.st_mode & 07777) == 0777, theirs[0].constData());
    QCOMPARE(listing(theirs[0]), QStringList());
    QCOMPARE(item->ErrorMessage, QStringLiteral("The job's working folder in the Destination was moved or replaced by "
                                                "someone else while the job ran."));
    QVERIFY(!lexists(d + "/p.app"));
    QCOMPARE(readFile(s + "/p.app/in"), QByteArray("one"));
    verifyOutsideUntouched(t);
}

// A move from another volume removes each copied source entry through a private folder the job makes in the source
// folder. Moved away (or replaced by a folder with something in it, or by an empty one of another user's that anyone
// may write) between its making and its opening, every time: the item fails saying so, not "File exists", and its
// source stays. Only once: the job makes another and the item moves. Another user's folder is never used, changed or
// removed.
void TestCopySafety::sourcePrivateFolderTakenAway_data()
{
    QTest::addColumn<QByteArray>("item"); // "file", or "folder" (moved entry by entry)
    QTest::addColumn<QByteArray>("attack");
    QTest::addColumn<bool>("once");
    for (const QByteArray item : {"file", "folder"}) {
        QTest::newRow(item + ": moved away") << item << QByteArray("moved away") << false;
        QTest::newRow(item + ": replaced") << item << QByteArray("replaced") << false;
        QTest::newRow(item + ": another user's, open to all") << item << QByteArray("theirs") << false;
        QTest::newRow(item + ": another user's, open to all, once") << item << QByteArray("theirs") << true;
    }
}

void TestCopySafety::sourcePrivateFolderTakenAway()
{
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, attack);
    QFETCH(bool, once);

    SeamReset reset;
    FsFixtures::TmpfsMount elsewhere(4 * 1024 * 1024);
    if (!elsewhere.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    Tree t;
    buildCommon(t);
    const QByteArray s = elsewhere.path() + "/S";
    QVERIFY(::mkdir(s.constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(s, {item == "file" ? QByteArray("f=one") : QByteArray("f.app/in=one")}));
    struct stat source {};
    QVERIFY(::stat(s.constData(), &source) == 0);
    QList<QByteArray> theirs; // the other user's folders, each put at a name of the job's
    HeldFolders::setMakeSeamForTesting([&](int parentFd, const QByteArray& name) {
        struct stat parent {};
        if (!name.startsWith(".quillet-") || ::fstat(parentFd, &parent) != 0 || parent.st_dev != source.st_dev ||
            (once && !theirs.isEmpty()))
            return;
        const QByteArray away = name + ".x";
        QVERIFY(::renameat(parentFd, name.constData(), parentFd, away.constData()) == 0);
        if (attack == "replaced") {
            QVERIFY(::mkdirat(parentFd, name.constData(), 0700) == 0);
            QVERIFY(FsFixtures::build(s, {name + "/theirs=t"}));
        } else if (attack == "theirs") {
            QVERIFY(::mkdirat(parentFd, name.constData(), 0777) == 0);
            QVERIFY(::fchmodat(parentFd, name.constData(), 0777, 0) == 0 &&
                    ::fchownat(parentFd, name.constData(), kOther, kOther, AT_SYMLINK_NOFOLLOW) == 0);
            theirs.append(s + '/' + name);
        }
    });
    const QByteArray name = item == "file" ? "f" : "f.app";
    auto wu = job(1, FolderItem::fromPathBytes(s), t.item("D"), 2);
    QVERIFY(::mkdir(t.path("D").constData(), 0755) == 0);
    auto moved = addItem(*wu, FolderItem::fromPathBytes(s + "/" + name), {}, name);
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    for (const QByteArray& folder : std::as_const(theirs)) {
        // Still theirs, as it was: nothing of the job's went through it.
        const struct stat st = lstatOf(folder);
        QVERIFY2(S_ISDIR(st.st_mode) && st.st_uid == kOther && (st.st_mode & 07777) == 0777, folder.constData());
        QCOMPARE(listing(folder), QStringList());
    }
    if (once) {
        QCOMPARE(moved->ErrorMessage, QString());
        QCOMPARE(readFile(t.path("D/") + (item == "file" ? "f" : "f.app/in")), QByteArray("one"));
        QVERIFY(!lexists(s + '/' + name));
        verifyOutsideUntouched(t);
        return;
    }
    QVERIFY2(moved->ErrorMessage.startsWith(QStringLiteral("The job's working folder in the Source was moved or "
                                                           "replaced by someone else while the job ran; the source "
                                                           "was kept.")),
             qPrintable(moved->ErrorMessage));
    QCOMPARE(readFile(s + (item == "file" ? "/f" : "/f.app/in")), QByteArray("one"));
    QVERIFY(!lexists(t.path("D/") + name) || item == "folder"); // a file's copy went again
    verifyOutsideUntouched(t);
}

namespace {

// The lower folder of an overlay (its upper layer beside it), mounted for the test's lifetime: what the job reads
// there comes up to the upper layer as it is renamed. ok() is false where mounting is not allowed.
class OverlayMount {
public:
    explicit OverlayMount(const QByteArray& holder) : m_path(holder + "/merged")
    {
        for (const char* folder : {"/lower", "/upper", "/work", "/merged"})
            ::mkdir((holder + folder).constData(), 0755);
        const QByteArray options =
            "lowerdir=" + holder + "/lower,upperdir=" + holder + "/upper,workdir=" + holder + "/work,redirect_dir=on";
        m_mounted = ::mount("overlay", m_path.constData(), "overlay", 0, options.constData()) == 0;
    }
    ~OverlayMount()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    OverlayMount(const OverlayMount&) = delete;
    OverlayMount& operator=(const OverlayMount&) = delete;
    bool ok() const { return m_mounted; }
    QByteArray path() const { return m_path; }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// Two entries swapped in one step where the volume can, else by three renames (FUSE volumes without the exchange).
void swapEntries(const QByteArray& a, const QByteArray& b)
{
    if (EntryOps::exchange(AT_FDCWD, a, AT_FDCWD, b) == 0)
        return;
    const QByteArray aside = a + ".aside";
    QVERIFY(::rename(a.constData(), aside.constData()) == 0 && ::rename(b.constData(), a.constData()) == 0 &&
            ::rename(aside.constData(), b.constData()) == 0);
}

} // namespace

// A move to another volume, the source's items exchanged for one another (as their owner may) between the stage's
// check of an item and each act on it by name: the look of the move, the look of the copy it turns into, and the
// removal of the copied source. The item fails and nothing moves under another item's name; every entry's bytes or
// target are somewhere afterwards; the job's private folder is gone again.
void TestCopySafety::itemsExchangedDuringAMove_data()
{
    QTest::addColumn<QByteArray>("volume"); // where the source lies: "tmpfs", "overlay" (its lower folder), "exFAT"
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("act"); // "move" or "copy": the walk's look; "remove": between check and removal
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("destination");
    QTest::addColumn<QStringList>("source");

    const QString notMoved =
        QStringLiteral("The item was replaced or removed while the job ran; nothing was copied or moved.");
    const QString replaced = QStringLiteral("The source changed during the move.");
    // The link l was swapped for the folder d: both stay in the source, under each other's names.
    const QStringList linkSwapped{"d->target l", "l/", "l/f0=f0 bytes", "l/k->target k"};
    // d/k and d/f0 swapped: the entry that took the name goes back to it. The copy of a file stays; that of a link
    // goes, as the link is still in the source (under the other name).
    const QStringList innerSwapped{"d/", "d/f0->target k", "d/k=f0 bytes", "l->target l"};
    for (const QByteArray volume : {"tmpfs", "overlay"}) {
        const QByteArray on = volume + ": ";
        QTest::newRow(on + "link item, a folder at its name at the move's look")
            << volume << QByteArray("l") << QByteArray("move") << notMoved << QStringList{} << linkSwapped;
        QTest::newRow(on + "link item, a folder at its name at the copy's look")
            << volume << QByteArray("l") << QByteArray("copy") << notMoved << QStringList{} << linkSwapped;
        QTest::newRow(on + "link item, a file at its name at the removal")
            << volume << QByteArray("d/k") << QByteArray("remove") << replaced << QStringList{"d/"} << innerSwapped;
        QTest::newRow(on + "file item, a link at its name at the removal")
            << volume << QByteArray("d/f0") << QByteArray("remove") << replaced << QStringList{"d/", "d/f0=f0 bytes"}
            << innerSwapped;
    }
    // A stick keeps no links and cannot swap in one step: two files.
    QTest::newRow("exFAT: file item, another file at its name at the removal")
        << QByteArray("exFAT") << QByteArray("d/f0") << QByteArray("remove") << replaced
        << QStringList{"d/", "d/f0=f0 bytes"} << QStringList{"d/", "d/f0=k bytes", "d/k=f0 bytes"};
}

void TestCopySafety::itemsExchangedDuringAMove()
{
    QFETCH(QByteArray, volume);
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, act);
    QFETCH(QString, reason);
    QFETCH(QStringList, destination);
    QFETCH(QStringList, source);

    SeamReset reset;
    Tree t;
    // The source on a volume of its own: every rename to the destination is refused (EXDEV), so the move copies,
    // then removes.
    std::unique_ptr<FsFixtures::VolumeMount> mounted;
    std::unique_ptr<OverlayMount> overlay;
    QByteArray top;
    if (volume == "overlay") {
        overlay = std::make_unique<OverlayMount>(t.root);
        if (!overlay->ok())
            QSKIP("mounting an overlay is not allowed here (needs root and mount rights)");
        top = t.path("lower");
    } else {
        mounted = std::make_unique<FsFixtures::VolumeMount>(volume == "exFAT" ? FsFixtures::VolumeKind::Exfat
                                                                              : FsFixtures::VolumeKind::Tmpfs);
        if (!mounted->ok())
            QSKIP(mounted->skipReason().constData());
        top = mounted->path();
    }
    const QList<QByteArray> tree = volume == "exFAT"
                                       ? QList<QByteArray>{"S/d/f0=f0 bytes", "S/d/k=k bytes"}
                                       : QList<QByteArray>{"S/d/f0=f0 bytes", "S/d/k->target k", "S/l->target l"};
    QVERIFY(FsFixtures::build(top, tree));
    const QByteArray s = (overlay ? overlay->path() : top) + "/S";

    if (act == "remove") {
        EntryOps::setRemovalSeamForTesting([&](const QByteArray& name) {
            if (name == item.mid(item.lastIndexOf('/') + 1))
                swapEntries(s + "/d/f0", s + "/d/k");
        });
    } else {
        FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
            if (act == operation && path == s + '/' + item)
                swapEntries(s + "/l", s + "/d");
            return 0;
        });
    }
    auto wu = job(1, FolderItem::fromPathBytes(s), t.item("D"), 2);
    QList<QByteArray> rel = item.split('/');
    const QByteArray name = rel.takeLast();
    auto planned = addItem(*wu, FolderItem::fromPathBytes(s + '/' + item), rel, name);
    QVERIFY(t.build({"D/"}));
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QCOMPARE(planned->ErrorMessage, reason);
    QCOMPARE(listing(t.path("D")), destination);
    QCOMPARE(listing(s), source); // also: no private folder of the job's is left
}

// A package moved entry by entry to another volume, from a folder other users may write: two of its folders exchanged
// (as their owner may, or a sync client renaming) between the move of one and the removal of its emptied source
// folder; the package itself exchanged with a folder beside it, one with entries or an empty one; or, right before the
// emptied folder is taken away, that folder renamed and an empty folder of another user's put at its name. Never
// "ok" with entries of the package left in the source: the item fails and names by full path where they stayed; no
// folder is moved twice, nothing is moved back, and no folder that is not the one emptied is ever removed.
void TestCopySafety::foldersExchangedDuringAMove_data()
{
    QTest::addColumn<QByteArray>("volume"); // where the source lies: "tmpfs", "exFAT" (three renames for an exchange)
    QTest::addColumn<QByteArray>("at");     // the package's folder in which the two folders .evil and a are
    QTest::addColumn<QByteArray>("swap");   // "inner": .evil with a; "top": the package with y.app beside it, with
                                            // entries or "empty"; "planted": an empty folder at the name a emptied
                                            // ("top": at the package's);
                                            // "renamed": the folder not yet moved renamed zz; "recreated": a file of
                                            // a's made again at its name once it has gone

    for (const QByteArray volume : {"tmpfs", "exFAT"}) {
        const QByteArray on = volume + ": ";
        QTest::newRow(on + "two folders of the package exchanged")
            << volume << QByteArray("x.app") << QByteArray("inner");
        QTest::newRow(on + "two folders exchanged at depth 2")
            << volume << QByteArray("x.app/sub") << QByteArray("inner");
        QTest::newRow(on + "the package exchanged with a folder beside it")
            << volume << QByteArray("x.app") << QByteArray("top");
        QTest::newRow(on + "the package exchanged with an empty folder beside it")
            << volume << QByteArray("x.app") << QByteArray("top empty");
    }
    QTest::newRow("tmpfs: a folder renamed before its turn")
        << QByteArray("tmpfs") << QByteArray("x.app") << QByteArray("renamed");
    QTest::newRow("tmpfs: a file made again at its name once moved")
        << QByteArray("tmpfs") << QByteArray("x.app") << QByteArray("recreated");
    // Other users' folders need a volume that keeps owners.
    QTest::newRow("tmpfs: an empty folder put at an emptied folder's name")
        << QByteArray("tmpfs") << QByteArray("x.app") << QByteArray("planted");
    QTest::newRow("tmpfs: an empty folder put at the package's name")
        << QByteArray("tmpfs") << QByteArray("x.app") << QByteArray("planted top");
}

void TestCopySafety::foldersExchangedDuringAMove()
{
    QFETCH(QByteArray, volume);
    QFETCH(QByteArray, at);
    QFETCH(QByteArray, swap);

    SeamReset reset;
    Tree t;
    FsFixtures::VolumeMount mounted(volume == "exFAT" ? FsFixtures::VolumeKind::Exfat : FsFixtures::VolumeKind::Tmpfs);
    if (!mounted.ok())
        QSKIP(mounted.skipReason().constData());
    const QByteArray s = mounted.path() + "/S";
    QVERIFY(FsFixtures::build(mounted.path(), {"S/" + at + "/.evil/e1=evil 1", "S/" + at + "/.evil/e2=evil 2",
                                               "S/" + at + "/a/f1=a 1", "S/" + at + "/a/f2=a 2"}));
    if (swap == "top")
        QVERIFY(FsFixtures::build(s, {"y.app/g=theirs"}));
    if (swap == "top empty")
        QVERIFY(FsFixtures::build(s, {"y.app/"}));
    QVERIFY(::chmod(s.constData(), 0777) == 0 || volume == "exFAT");

    QByteArray first; // the folder the move went into first: .evil or a, as the volume lists them
    const QByteArray emptied = swap == "planted top" ? s + "/x.app" : s + '/' + at + "/a";
    QList<QByteArray> takenFromA; // a's files, as the move takes them
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        if (qstrcmp(operation, "move") != 0)
            return 0;
        if (path.startsWith(s + '/' + at + "/a/")) {
            takenFromA.append(path);
            if (swap == "recreated" && takenFromA.size() == 2)
                FsFixtures::writeFile(takenFromA[0], "again"); // at its name, once it has gone
        }
        for (const QByteArray folder : {".evil", "a"}) {
            if (!first.isEmpty() || !path.startsWith(s + '/' + at + '/' + folder + '/'))
                continue;
            first = folder;
            const QByteArray other = s + '/' + at + (folder == "a" ? "/.evil" : "/a");
            if (swap == "inner")
                swapEntries(s + '/' + at + "/.evil", s + '/' + at + "/a");
            else if (swap.startsWith("top"))
                swapEntries(s + "/x.app", s + "/y.app");
            else if (swap == "renamed")
                ::rename(other.constData(), (s + '/' + at + "/zz").constData());
        }
        return 0;
    });
    EntryOps::setRemovalSeamForTesting([&](const QByteArray& name) {
        if (!swap.startsWith("planted") || emptied.mid(emptied.lastIndexOf('/') + 1) != name || lexists(emptied + ".x"))
            return;
        QVERIFY(::rename(emptied.constData(), (emptied + ".x").constData()) == 0);
        QVERIFY(::mkdir(emptied.constData(), 0777) == 0 && ::chmod(emptied.constData(), 0777) == 0 &&
                ::chown(emptied.constData(), kOther, kOther) == 0);
    });
    QVERIFY(t.build({"D/"}));
    auto wu = job(1, FolderItem::fromPathBytes(s), t.item("D"), 2);
    auto item = addItem(*wu, FolderItem::fromPathBytes(s + "/x.app"), {}, "x.app");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));

    QVERIFY(!first.isEmpty());
    const QByteArray other = first == "a" ? ".evil" : "a"; // the folder the move did not go into
    const auto files = [](const QByteArray& folder) {
        return folder == "a" ? QStringList{"a 1", "a 2"} : QStringList{"evil 1", "evil 2"};
    };
    const auto filesAt = [&](const QByteArray& rel, const QByteArray& folder) {
        QStringList lines{QString::fromUtf8(rel + '/')};
        const QStringList bytes = files(folder);
        const QByteArray prefix = folder == "a" ? "/f" : "/e";
        for (int i = 0; i < bytes.size(); ++i)
            lines.append(QString::fromUtf8(rel + prefix + QByteArray::number(i + 1) + '=') + bytes[i]);
        return lines;
    };
    const auto above = [&](const QByteArray& rel) { // the folders above rel, in the package
        QStringList lines;
        for (qsizetype i = rel.indexOf('/'); i >= 0; i = rel.indexOf('/', i + 1))
            lines.append(QString::fromUtf8(rel.left(i) + '/'));
        return lines;
    };
    const QString left = QStringLiteral("Entries in the Source were renamed, moved or added while it was moved, and "
                                        "stayed there: \"%1\".");
    QString reason;
    QStringList source, destination;
    if (swap == "inner") {
        // What the move went into arrived; what took its name stays there, and the folder emptied, under the other
        // name, is not moved again: both named.
        const QByteArray p = s + '/' + at + '/';
        reason = left.arg(QString::fromUtf8(p + ".evil\", \"" + p + "a")) +
                 QStringLiteral(" 2 of its entries stayed in the Source.");
        source = above(at + "/a") + filesAt(at + '/' + first, other) +
                 QStringList{QString::fromUtf8(at + '/' + other + '/')};
        destination = above(at + "/a") + filesAt(at + '/' + first, first);
    } else if (swap == "renamed") {
        // What the move went into arrived; the folder renamed before its turn is named where it is now.
        reason =
            left.arg(QString::fromUtf8(s + "/x.app/zz")) + QStringLiteral(" 2 of its entries stayed in the Source.");
        source = QStringList{"x.app/"} + filesAt("x.app/zz", other);
        destination = QStringList{"x.app/"} + filesAt("x.app/" + first, first);
    } else if (swap == "recreated") {
        // Everything arrived; the file made again at a name the move listed stays, named.
        QVERIFY(takenFromA.size() == 2);
        const QByteArray again = takenFromA[0].mid(s.size() + 1);
        reason =
            left.arg(QString::fromUtf8(s + '/' + again)) + QStringLiteral(" 1 of its entries stayed in the Source.");
        source = QStringList{"x.app/", "x.app/a/", QString::fromUtf8(again + "=again")};
        destination = QStringList{"x.app/"} + filesAt("x.app/.evil", ".evil") + filesAt("x.app/a", "a");
    } else if (swap.startsWith("top")) {
        // Every entry arrived; the folder at the package's name is not the one emptied, and stays, as does that one.
        reason = left.arg(QString::fromUtf8(s + "/x.app\", \"" + s + "/y.app"));
        source = QStringList{"x.app/", "y.app/"};
        if (swap == "top")
            source.append("x.app/g=theirs");
        destination = QStringList{"x.app/"} + filesAt("x.app/.evil", ".evil") + filesAt("x.app/a", "a");
    } else {
        // The other user's empty folder at the name is never removed; the one emptied stays where it went.
        reason = left.arg(QString::fromUtf8(emptied + "\", \"" + emptied + ".x"));
        source =
            swap == "planted top" ? QStringList{"x.app.x/", "x.app/"} : QStringList{"x.app/", "x.app/a.x/", "x.app/a/"};
        destination = QStringList{"x.app/"} + filesAt("x.app/.evil", ".evil") + filesAt("x.app/a", "a");
    }
    source.sort();
    destination.sort();
    QCOMPARE(item->ErrorMessage, reason);
    QCOMPARE(listing(s), source); // also: no private folder of the job's is left
    QCOMPARE(listing(t.path("D")), destination);
    if (swap.startsWith("planted"))
        QCOMPARE(lstatOf(emptied).st_uid, kOther);
}

void TestCopySafety::noProcFileSystem()
{
    SeamReset reset;
    EntryOps::setProcFsForTesting(false);
    Tree t;
    QVERIFY(t.build({"S/f=1"}));
    auto wu = job(0, t.item("S"), t.item("D"), 2);
    addItem(*wu, t.item("S/f"), {"Out"}, "f");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyFailed"));
    QCOMPARE(rig.owner.failedMessage(),
             QString("Files cannot be copied or moved safely here: /proc is not the proc file system. Mount it "
                     "(mount -t proc proc /proc) and start the job again."));
    QVERIFY(!lexists(t.path("D")));
    QCOMPARE(readFile(t.path("S/f")), QByteArray("1"));
}

QTEST_GUILESS_MAIN(TestCopySafety)
#include "tst_copysafety.moc"
