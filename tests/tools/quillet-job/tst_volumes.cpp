// Splits onto the volumes users split onto (exFAT and FAT sticks, a volume that shows another owner) and unsplits back,
// as quillet-job runs them: everything arrives byte for byte, with its mode and owner wherever the volume keeps them,
// and a name the volume cannot hold fails its item with a reason that says so, the source kept.
#include "fixtures/ChildRun.h"
#include "fixtures/FsFixtures.h"
#include "fixtures/TreeSnapshot.h"
#include "fixtures/VolumeMount.h"
#include "platform/FolderItem.h"
#include "platform/Names.h"
#include "support/JobOutput.h"

#include <QCryptographicHash>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using FsFixtures::VolumeKind;
using FsFixtures::VolumeMount;

Q_DECLARE_METATYPE(VolumeKind)

using namespace TreeSnapshot;
using JobOutcome = JobOutput::Outcome;

namespace {

// The differences between two snapshots, one line each: kind and content always, modes and owners where kept.
QByteArray differences(const QMap<QByteArray, Entry>& expected, const QMap<QByteArray, Entry>& actual, bool modes,
                       bool owners)
{
    QByteArray report;
    const auto describe = [](const QByteArray& rel) { return Names::fromBytes(rel).toUtf8(); };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto there = actual.constFind(it.key());
        if (there == actual.cend()) {
            report += describe(it.key()) + ": missing\n";
            continue;
        }
        if (there->kind != it->kind || there->content != it->content)
            report += describe(it.key()) + ": " + there->kind + " with other content\n";
        else if (modes && it->kind != "link" && there->mode != it->mode)
            report += describe(it.key()) + ": mode " + QByteArray::number(there->mode, 8) + " instead of " +
                      QByteArray::number(it->mode, 8) + '\n';
        else if (owners && (there->owner != it->owner || there->group != it->group))
            report += describe(it.key()) + ": owner " + QByteArray::number(there->owner) + " instead of " +
                      QByteArray::number(it->owner) + '\n';
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it)
        if (!expected.contains(it.key()))
            report += describe(it.key()) + ": not expected\n";
    return report;
}

// As root, or as user (its home and temporary folder in home, which must be that user's).
JobOutcome runJob(const QByteArray& home, const QList<QByteArray>& arguments, uid_t user = 0)
{
    QList<QByteArray> environment = ChildRun::currentEnvironment();
    environment.append("XDG_CONFIG_HOME=" + home + "/config");
    environment.append("XDG_DATA_HOME=" + home + "/data");
    QList<QByteArray> command{QUILLET_JOB};
    if (user != 0) {
        const QByteArray id = QByteArray::number(user);
        command = QList<QByteArray>{QStandardPaths::findExecutable(QStringLiteral("setpriv")).toLocal8Bit(),
                                    "--reuid=" + id, "--regid=" + id, "--clear-groups"} +
                  command;
        environment.removeIf(
            [](const QByteArray& variable) { return variable.startsWith("TMPDIR=") || variable.startsWith("HOME="); });
        environment += {"TMPDIR=" + home, "HOME=" + home};
    }
    const ChildRun::Outcome child = ChildRun::run(command + arguments, environment);
    return JobOutput::parse(child.started && child.signal == 0 ? child.exitCode : -1, child.output);
}

QList<QByteArray> childrenOf(const QByteArray& folder)
{
    QList<QByteArray> paths;
    for (const FolderItem::Entry& e : FolderItem::fromPathBytes(folder).listChildren())
        paths.append(e.pathBytes);
    std::sort(paths.begin(), paths.end());
    return paths;
}

QByteArray lastName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// What the kinds of volume hold, for the tree put on them.
struct Holds {
    bool links = false;    // symbolic links
    bool anyBytes = false; // names that are not UTF-8
    bool anyUtf8 = false;  // names beyond ASCII (fusefat refuses them)
    bool modes = false;
    bool owners = false;
};

Holds holdsOf(VolumeKind kind)
{
    switch (kind) {
    case VolumeKind::Tmpfs:
    case VolumeKind::Ext4:
    case VolumeKind::Btrfs:
    case VolumeKind::Overlay:
    case VolumeKind::OverlayTwo:
        return {true, true, true, true, true};
    case VolumeKind::Sshfs: // root's, to a server of root's; links apart (sshfs may hide targets with "..")
        return {false, true, true, true, true};
    case VolumeKind::Ntfs: // ntfs-3g without a user mapping: modes and owners are the mount's
        return {true, true, true, false, false};
    case VolumeKind::OtherOwner:
        return {true, true, true, true, false};
    case VolumeKind::Exfat:
    case VolumeKind::BindfsOverExfat:
        return {false, false, true, false, false};
    case VolumeKind::Fat:
    case VolumeKind::Fat16:
    case VolumeKind::Fat12:
        return {false, false, false, false, false};
    }
    return {};
}

// A mixed tree of what people split: files of several sizes (one empty, one above the folder size), nested
// folders, a package, names with blanks, and where the volume holds them links and names of any bytes.
bool buildMixedTree(const QByteArray& root, const Holds& holds)
{
    QList<QByteArray> lines{"empty",
                            "small.txt=hello",
                            "medium.bin#300000",
                            "large.bin#1500000",
                            "Nested/mid.txt#5000",
                            "Nested/Deeper/Deepest/leaf.txt=leaf",
                            "X.app/Contents/Info.plist=<plist/>",
                            "X.app/Contents/MacOS/run#20000",
                            "X.app/Contents/Resources/empty",
                            "With Space/a file with spaces.txt=spaced",
                            "With Space/second  file .txt#70000"};
    if (holds.anyUtf8)
        lines.append("Caf\xc3\xa9/na\xc3\xafve.txt=utf8");
    if (holds.anyBytes)
        lines.append("Bytes \xe9\xff/caf\xe9=latin1");
    if (holds.links)
        lines += {"links/relative->../small.txt", "links/nowhere->missing", "X.app/Contents/Current->MacOS/run"};
    if (!FsFixtures::build(root, lines))
        return false;
    // Modes and owners of their own, to be kept where the volume keeps them.
    return ::chmod((root + "/X.app/Contents/MacOS/run").constData(), 0755) == 0 &&
           ::chmod((root + "/small.txt").constData(), 0600) == 0 &&
           ::chown((root + "/Nested/mid.txt").constData(), 4242, 4343) == 0 &&
           ::chmod((root + "/Nested/Deeper").constData(), 0750) == 0;
}

// Files of several sizes, each with bytes of its own, under names of several lengths: what a folder of headers is.
QMap<QByteArray, QByteArray> manyFiles(int count)
{
    QMap<QByteArray, QByteArray> files;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = (i % 3 == 0   ? "h"
                                 : i % 3 == 1 ? "header-"
                                              : "a-longer-header-name-") +
                                QByteArray::number(i) + ".h";
        const QByteArray line = "/* " + name + " line */\n";
        files.insert(name, line.repeated(1 + (i * 37) % 160));
    }
    return files;
}

bool writeFiles(const QByteArray& folder, const QMap<QByteArray, QByteArray>& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (!FsFixtures::writeFile(folder + '/' + it.key(), it.value()))
            return false;
    return true;
}

// Each file as the job left it: nothing lost (whole at its source or at its destination), and none reported moved
// whose destination holds other bytes or whose source is still there. One line per fault.
QByteArray movedFaults(const QMap<QByteArray, QByteArray>& files, const QByteArray& source,
                       const QByteArray& destination, const JobOutcome& job)
{
    QMap<QByteArray, QByteArray> outcome;
    for (int i = 0; i < job.planned.size(); ++i)
        outcome.insert(lastName(job.planned[i]), job.outcomes.value(i));
    QByteArray faults;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const bool inSource = FsFixtures::lexists(source + '/' + it.key());
        const bool sourceWhole = inSource && FsFixtures::readFile(source + '/' + it.key()) == it.value();
        const bool arrivedWhole = FsFixtures::readFile(destination + '/' + it.key()) == it.value();
        const QByteArray said = outcome.value(it.key(), "no record");
        if (inSource && !sourceWhole)
            faults += it.key() + ": the source changed\n";
        else if (!inSource && !arrivedWhole)
            faults += it.key() + ": lost (" + said + ")\n";
        else if (said == "ok" && (inSource || !arrivedWhole))
            faults +=
                it.key() + ": reported ok, " + (inSource ? "its source still there" : "other bytes arrived") + '\n';
    }
    return faults;
}

} // namespace

class TestVolumes : public QObject {
    Q_OBJECT

private slots:
    void splitThereAndUnsplitBack_data();
    void splitThereAndUnsplitBack();
    void namesTheVolumeCannotHold_data();
    void namesTheVolumeCannotHold();
    void namesOnAFullVolume_data();
    void namesOnAFullVolume();
    void linksWhoseTargetsSshfsHides_data();
    void linksWhoseTargetsSshfsHides();
    void hardLinksMovedWithinAnOverlay_data();
    void hardLinksMovedWithinAnOverlay();
    void fileOverTheLargestSizeWritesNothing();
    void timesArrive_data();
    void timesArrive();
    void timesOfAnEntryNotReplaced_data();
    void timesOfAnEntryNotReplaced();
    void manyFilesMovedIntoOneFolder_data();
    void manyFilesMovedIntoOneFolder();
    void moveFromSmallFatCopiesInstead_data();
    void moveFromSmallFatCopiesInstead();
    void moveBackFromAFullVolume_data();
    void moveBackFromAFullVolume();
};

void TestVolumes::splitThereAndUnsplitBack_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<bool>("move");
    QTest::addColumn<QByteArray>("options"); // the volume's mount options
    QTest::addColumn<bool>("within");        // the tree and the merged folder lie on the volume too
    for (const VolumeKind kind : {VolumeKind::Exfat, VolumeKind::Fat, VolumeKind::OtherOwner, VolumeKind::Tmpfs,
                                  VolumeKind::Sshfs, VolumeKind::OverlayTwo}) {
        for (const bool move : {false, true})
            QTest::addRow("%s, %s", VolumeMount::kindName(kind), move ? "move" : "copy")
                << kind << move << QByteArray() << false;
    }
    // Moves within volumes whose numbers do not last, by a second name where there is no rename that refuses a taken
    // name (sshfs), and an overlay whose folders are numbered from a pool of its own.
    QTest::newRow("sshfs, move within it") << VolumeKind::Sshfs << true << QByteArray() << true;
    QTest::newRow("sshfs with default_permissions, move within it")
        << VolumeKind::Sshfs << true << QByteArray("default_permissions") << true;
    QTest::newRow("sshfs with default_permissions, copy")
        << VolumeKind::Sshfs << false << QByteArray("default_permissions") << false;
    QTest::newRow("overlay over two volumes, move within it") << VolumeKind::OverlayTwo << true << QByteArray() << true;
    QTest::newRow("overlay on one volume, move within it") << VolumeKind::Overlay << true << QByteArray() << true;
}

// A split onto the volume, then an unsplit from it into a new folder: both go through with exit 0 and
// "Successful", the numbered folders hold the tree and the merged folder is the tree again.
void TestVolumes::splitThereAndUnsplitBack()
{
    QFETCH(VolumeKind, kind);
    QFETCH(bool, move);
    QFETCH(QByteArray, options);
    QFETCH(bool, within);
    VolumeMount volume(kind, 64 * 1024 * 1024, false, {}, 0, options);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    const Holds holds = holdsOf(kind);

    QTemporaryDir work;
    const QByteArray w = within ? volume.path() : work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&work] { FolderItem::fromPathBytes(work.path().toUtf8()).removeTree(); });
    const QByteArray source = w + "/Src", location = volume.path() + "/Out", merged = w + "/Merged";
    QVERIFY(::mkdir(source.constData(), 0755) == 0 && ::mkdir(merged.constData(), 0755) == 0);
    QVERIFY(buildMixedTree(source, holds));
    QMap<QByteArray, Entry> before;
    snapshot(source, {}, before);

    QList<QByteArray> jobOptions{"--aliases", holds.links ? "1" : "0"};
    if (move)
        jobOptions.append("--move");
    const JobOutcome split =
        runJob(work.path().toUtf8(), QList<QByteArray>{"split", source, location, "--max-mb", "1"} + jobOptions);
    QVERIFY2(split.exitCode == 0, split.summary().constData());
    QCOMPARE(split.headline, QByteArray("Folder Splitting Successful !"));
    const QList<QByteArray> folders = childrenOf(location);
    QVERIFY2(folders.size() > 1, split.summary().constData());
    QByteArray report = differences(before, snapshotOf(folders), holds.modes, holds.owners);
    QVERIFY2(report.isEmpty(), "on the volume:\n" + report);
    QMap<QByteArray, Entry> leftInSource;
    snapshot(source, {}, leftInSource);
    QCOMPARE(leftInSource.isEmpty(), move);

    const JobOutcome unsplit =
        runJob(work.path().toUtf8(), QList<QByteArray>{"unsplit", merged} + folders +
                                         (move ? QList<QByteArray>{"--move"} : QList<QByteArray>{}));
    QVERIFY2(unsplit.exitCode == 0, unsplit.summary().constData());
    QCOMPARE(unsplit.headline, QByteArray("Folder UnSplitting Successful !"));
    QMap<QByteArray, Entry> after;
    snapshot(merged, {}, after);
    report = differences(before, after, holds.modes, holds.owners);
    QVERIFY2(report.isEmpty(), "back from the volume:\n" + report);
    QCOMPARE(snapshotOf(folders).isEmpty(), move);
}

// sshfs will not give the targets of links that are absolute or go up through "..": moved within the volume
// they keep their names' targets untouched; copied out of it they fail, saying what refused.
void TestVolumes::linksWhoseTargetsSshfsHides_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<bool>("within");
    QTest::newRow("unsplit --move within it") << QByteArray("unsplit") << true;
    QTest::newRow("split --move within it") << QByteArray("split") << true;
    QTest::newRow("split copy out of it") << QByteArray("split") << false;
}

void TestVolumes::linksWhoseTargetsSshfsHides()
{
    QFETCH(QByteArray, operation);
    QFETCH(bool, within);
    VolumeMount volume(VolumeKind::Sshfs);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
    // Made on the server's side: through the mount the hidden targets could not be read back.
    const QMap<QByteArray, QByteArray> links{{"near", "a"},
                                             {"absolute", "/etc/hostname"},
                                             {"up", "../../../../etc/hostname"},
                                             {"upAndIn", "../P/a"},
                                             {"Sub/upOut", "../../../x"}};
    QList<QByteArray> tree{"a=kept", "Sub/"};
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        tree.append(it.key() + "->" + it.value());
    QVERIFY(QDir().mkpath(QString::fromUtf8(volume.backingPath() + "/S/P")));
    QVERIFY(FsFixtures::build(volume.backingPath() + "/S/P", tree));

    const QByteArray source = volume.path() + "/S", out = within ? volume.path() + "/Out" : w + "/Out";
    QVERIFY(::mkdir(out.constData(), 0755) == 0);
    const QList<QByteArray> args =
        operation == "unsplit"
            ? QList<QByteArray>{"unsplit", out, source, "--move"}
            : QList<QByteArray>{"split", source + "/P", out, "--max-items", "100", "--aliases", "1"} +
                  (within ? QList<QByteArray>{"--move"} : QList<QByteArray>{});
    const JobOutcome job = runJob(w, args);
    QCOMPARE(job.outcomes.size(), links.size() + 1);
    const QByteArray arrived =
        within ? volume.backingPath() + "/Out/" + (operation == "unsplit" ? "P" : "P   1 of 1") : out + "/P   1 of 1";
    for (int i = 0; i < job.planned.size(); ++i) {
        const QByteArray below = job.planned[i].mid(job.planned[i].indexOf("/P") + 1);
        const QByteArray name = below.mid(below.indexOf('/') + 1);
        const QByteArray target = links.value(name);
        const bool hidden = !target.isEmpty() && target != "a";
        if (within || !hidden) {
            QVERIFY2(job.outcomes[i] == "ok", name + ": " + job.outcomes[i]);
            if (!target.isEmpty()) {
                char read[256] = {};
                QVERIFY(::readlink((arrived + '/' + name).constData(), read, sizeof read - 1) > 0);
                QCOMPARE(QByteArray(read), target);
            }
        } else {
            QCOMPARE(job.outcomes[i],
                     QByteArray("error: The volume the alias is on would not give its target (Operation not "
                                "permitted), so it could not be copied: sshfs, for one, hides targets that are "
                                "absolute or go up through \"..\"."));
        }
    }
    // Moved: nothing but folders stays in the source.
    QMap<QByteArray, Entry> left;
    snapshot(volume.backingPath() + "/S", {}, left);
    for (auto it = left.cbegin(); within && it != left.cend(); ++it)
        QVERIFY2(it.value().kind == "folder", it.key());
}

// Hard-linked files in an overlay's lower layer, moved within the overlay: the job's rename has the overlay copy each
// up alone, with another number and its link to its other names broken. In the folders the split makes (nobody else's
// to write) each is told by its kind, length and time and arrives as a file of its own; moved into a folder all may
// write, each fails saying so and is back at its source name, whole. The file of one link moves either way.
void TestVolumes::hardLinksMovedWithinAnOverlay_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<bool>("told"); // the linked files arrive
    QTest::newRow("split --move into the folders it makes") << QByteArray("split") << true;
    QTest::newRow("unsplit --move into a folder all may write") << QByteArray("unsplit") << false;
}

void TestVolumes::hardLinksMovedWithinAnOverlay()
{
    QFETCH(QByteArray, operation);
    QFETCH(bool, told);
    VolumeMount volume(VolumeKind::Overlay);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
    QMap<QByteArray, QByteArray> files{{"single", "one link"}};
    QList<QByteArray> tree{"single=one link"};
    for (const char* pair : {"a", "b", "c"}) {
        const QByteArray bytes = QByteArray("linked ") + pair;
        files.insert(pair + QByteArray("1"), bytes);
        files.insert(pair + QByteArray("2"), bytes);
        tree.append(pair + QByteArray("1=") + bytes);
    }
    QVERIFY(::mkdir((volume.lowerPath() + "/S").constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(volume.lowerPath() + "/S", tree));
    for (const char* pair : {"a", "b", "c"})
        QCOMPARE(::link((volume.lowerPath() + "/S/" + pair + '1').constData(),
                        (volume.lowerPath() + "/S/" + pair + '2').constData()),
                 0);
    QVERIFY(volume.remount()); // the lower layer as it is now
    const QByteArray source = volume.path() + "/S", out = volume.path() + "/Out";
    QVERIFY(::mkdir(out.constData(), 0755) == 0 && ::chmod(out.constData(), told ? 0755 : 0777) == 0);
    const JobOutcome job =
        runJob(w, operation == "split" ? QList<QByteArray>{"split", source, out, "--max-items", "100", "--move"}
                                       : QList<QByteArray>{"unsplit", out, source, "--move"});
    QVERIFY2(job.outcomes.size() == files.size(), job.summary().constData());
    const QByteArray arrived = operation == "split" ? out + "/S   1 of 1" : out;
    for (int i = 0; i < job.planned.size(); ++i) {
        const QByteArray name = lastName(job.planned[i]);
        const QByteArray there = arrived + '/' + name, back = source + '/' + name;
        if (told || name == "single") {
            QVERIFY2(job.outcomes[i] == "ok", job.record(i));
            QCOMPARE(FsFixtures::readFile(there), files.value(name));
            QVERIFY2(!FsFixtures::lexists(back), back);
            struct stat st;
            QCOMPARE(::lstat(there.constData(), &st), 0);
            QCOMPARE(st.st_nlink, nlink_t(1)); // a file of its own
            continue;
        }
        QVERIFY2(
            job.outcomes[i].startsWith("error: The overlay copied up \"" + back +
                                       "\" when the job renamed it and gave it another number, which breaks its "
                                       "link to its other names; the job could not tell it as the file checked, as "
                                       "other users may write the folder it was found in"),
            job.record(i));
        QVERIFY2(
            job.outcomes[i].contains("What the job found at its new name is at \"" + back + "\": the copied-up file"),
            job.record(i));
        QCOMPARE(FsFixtures::readFile(back), files.value(name));
        QVERIFY2(!FsFixtures::lexists(there), there);
    }
}

void TestVolumes::namesTheVolumeCannotHold_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<QByteArray>("folderName"); // the source folder's name
    QTest::addColumn<QList<QByteArray>>("tree");
    QTest::addColumn<QList<QByteArray>>("outcomes"); // each item's, sorted; "error" alone: any reason
    const QByteArray colon = "error: The name cannot be stored on this volume (character :).";
    const QByteArray cased = "error: A name differing only in letter case is already there.";
    const QByteArray tooLong = "error: The name is too long for the Destination.";
    for (const VolumeKind kind : {VolumeKind::Exfat, VolumeKind::Fat}) {
        const QByteArray k = VolumeMount::kindName(kind);
        QTest::newRow(k + ", a refused character")
            << kind << QByteArray("Src") << QList<QByteArray>{"a:b=colon", "plain=plain"}
            << QList<QByteArray>{colon, "ok"};
        QTest::newRow(k + ", two names differing in case")
            << kind << QByteArray("Src") << QList<QByteArray>{"Case=upper", "case=lower", "plain=plain"}
            << QList<QByteArray>{cased, "ok", "ok"};
    }
    QTest::newRow("exFAT, a name that is not UTF-8")
        << VolumeKind::Exfat << QByteArray("Src") << QList<QByteArray>{"caf\xe9=latin1", "plain=plain"}
        << QList<QByteArray>{"error", "ok"};
    QTest::newRow("FAT, a name beyond ASCII")
        << VolumeKind::Fat << QByteArray("Src") << QList<QByteArray>{"caf\xc3\xa9=utf8", "plain=plain"}
        << QList<QByteArray>{"error", "ok"};
    // Whatever character the volume refuses is named: beyond ASCII where it stores none (fusefat), control
    // characters on exFAT (shown escaped, as the record escapes the reason's backslash).
    const auto refused = [](const QByteArray& shown) {
        return "error: The name cannot be stored on this volume (character " + shown + ").";
    };
    const struct {
        const char* row;
        VolumeKind kind;
        QByteArray name;
        QByteArray shown;
    } characters[] = {
        {"FAT, e acute", VolumeKind::Fat, "note \xc3\xa9 1.txt", "\xc3\xa9"},
        {"FAT, a CJK character", VolumeKind::Fat, "\xe6\x97\xa5.txt", "\xe6\x97\xa5"},
        {"FAT, an emoji", VolumeKind::Fat, "smile \xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"exFAT, a tab", VolumeKind::Exfat, "a\tb", "\\\\x09"},
        {"exFAT, a newline", VolumeKind::Exfat, "a\nb", "\\\\x0A"},
        {"exFAT, a carriage return", VolumeKind::Exfat, "a\rb", "\\\\x0D"},
        {"exFAT, bytes that are not UTF-8", VolumeKind::Exfat, "bad\xff\xfename", "\\\\xFF"},
        {"FAT, bytes that are not UTF-8", VolumeKind::Fat, "bad\xff\xfename", "\\\\xFF"},
    };
    for (const auto& c : characters)
        QTest::newRow(c.row) << c.kind << QByteArray("Src") << QList<QByteArray>{c.name + "=x", "plain=plain"}
                             << QList<QByteArray>{refused(c.shown), "ok"};
    // The numbered folders' names ("<name>   1 of 1") go past 255 bytes.
    for (const VolumeKind kind : {VolumeKind::Exfat, VolumeKind::Fat, VolumeKind::OtherOwner, VolumeKind::Tmpfs})
        QTest::newRow(VolumeMount::kindName(kind) + QByteArray(", a name too long"))
            << kind << QByteArray(250, 'n') << QList<QByteArray>{"one=1", "two=2"}
            << QList<QByteArray>{tooLong, tooLong};
}

// A split --move of names the volume cannot hold: each such item fails with its reason and stays in the source,
// the others arrive, and nothing placed is replaced or removed.
void TestVolumes::namesTheVolumeCannotHold()
{
    QFETCH(VolumeKind, kind);
    QFETCH(QByteArray, folderName);
    QFETCH(QList<QByteArray>, tree);
    QFETCH(QList<QByteArray>, outcomes);
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());

    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
    const QByteArray source = w + '/' + folderName;
    QVERIFY(::mkdir(source.constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(source, tree));
    QMap<QByteArray, QByteArray> contents; // by name
    for (const QByteArray& line : tree)
        contents.insert(line.left(line.indexOf('=')), line.mid(line.indexOf('=') + 1));

    const JobOutcome job = runJob(w, {"split", source, volume.path() + "/Out", "--max-items", "100", "--move"});
    QVERIFY2(job.exitCode == 3, job.summary().constData());
    QCOMPARE(job.headline, QByteArray("Folder Splitting Partially Successful !"));
    QCOMPARE(job.outcomes.size(), tree.size());
    QCOMPARE(job.planned.size(), tree.size());

    QList<QByteArray> found;
    for (int i = 0; i < job.outcomes.size(); ++i) {
        const QByteArray name = lastName(job.planned[i]);
        const QByteArray outcome = job.outcomes[i];
        const bool anyError =
            outcomes.contains("error") && outcome.startsWith("error: ") && !outcomes.contains(outcome);
        found.append(anyError ? QByteArray("error") : outcome);
        if (outcome == "ok") {
            QVERIFY2(!FsFixtures::lexists(source + '/' + name), job.record(i).constData());
            QVERIFY2(FsFixtures::readFile(job.planned[i]) == contents.value(name), job.record(i).constData());
        } else {
            // Kept in the source as it was.
            QVERIFY2(FsFixtures::readFile(source + '/' + name) == contents.value(name), job.record(i).constData());
        }
    }
    std::sort(found.begin(), found.end());
    std::sort(outcomes.begin(), outcomes.end());
    QCOMPARE(found, outcomes);
}

void TestVolumes::namesOnAFullVolume_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<QByteArray>("operation"); // split: onto the volume with a cluster left for its folder
    QTest::addColumn<bool>("move");
    QTest::addColumn<QList<QByteArray>>("tree"); // the items, in the job's order
    QTest::addColumn<QList<QByteArray>>("outcomes");
    const auto refused = [](const QByteArray& shown) {
        return "error: The name cannot be stored on this volume (character " + shown + ").";
    };
    const QList<QByteArray> names{"a\tb=", "a:b=", "caf\xe9="};
    const QList<QByteArray> reasons{refused("\\\\x09"), refused(":"), refused("\\\\xE9")};
    const QByteArray noRoom = "failed. Error: -1429 - Not enough free space on the Destination Volume.";
    for (const bool move : {true, false}) {
        // exFAT also shows what is left: a file with bytes finds no room.
        const QByteArray data = "error: " + QByteArray(move ? "Moving " : "Copying ") + noRoom;
        for (const QByteArray operation : {"unsplit", "split"})
            QTest::addRow("exFAT, %s%s", operation.constData(), move ? " --move" : "")
                << VolumeKind::Exfat << operation << move << names + QList<QByteArray>{"data=bytes", "plain="}
                << reasons + QList<QByteArray>{data, "ok"};
        // fusefat makes no folder on a volume near full, and tells no free space.
        QTest::addRow("FAT, unsplit%s", move ? " --move" : "")
            << VolumeKind::Fat << QByteArray("unsplit") << move << names + QList<QByteArray>{"plain="}
            << reasons + QList<QByteArray>{"ok"};
    }
}

// An unsplit, or a split, onto a full stick: there is no room for a probe folder, yet the volume refuses a name as it
// does with room, so an item whose name it cannot hold says so, whatever the volume answered (exFAT ENOENT, as if
// the name were gone); the name first, else the room; never that its copy was replaced. An empty file of a plain name
// takes no cluster and arrives; every other item stays whole in its source, and nothing of the job's is left there.
void TestVolumes::namesOnAFullVolume()
{
    QFETCH(VolumeKind, kind);
    QFETCH(QByteArray, operation);
    QFETCH(bool, move);
    QFETCH(QList<QByteArray>, tree);
    QFETCH(QList<QByteArray>, outcomes);
    VolumeMount volume(kind, 8 * 1024 * 1024);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());

    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
    const bool split = operation == "split";
    const QByteArray source = w + (split ? "/Src" : "/Src   1 of 1"), out = volume.path() + "/Out";
    QVERIFY(::mkdir(source.constData(), 0755) == 0 && ::mkdir(out.constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(source, tree));
    struct statvfs room;
    QVERIFY(::statvfs(volume.path().constData(), &room) == 0);
    QVERIFY(FsFixtures::fillVolume(volume.path(), split ? qint64(room.f_frsize) : 0));
    if (kind == VolumeKind::Exfat) {
        QVERIFY(::statvfs(volume.path().constData(), &room) == 0);
        QCOMPARE(room.f_bfree, fsblkcnt_t(split ? 1 : 0));
    }

    QList<QByteArray> arguments = split ? QList<QByteArray>{"split", source, out, "--max-items", "100"}
                                        : QList<QByteArray>{"unsplit", out, source};
    if (move)
        arguments.append("--move");
    const JobOutcome job = runJob(w, arguments);
    QVERIFY2(job.exitCode == 3, job.summary().constData());
    QCOMPARE(job.outcomes.size(), tree.size());
    const QByteArray folder = split ? out + "/Src   1 of 1" : out;
    QList<QByteArray> arrived;
    for (int i = 0; i < tree.size(); ++i) {
        const QByteArray name = tree[i].left(tree[i].indexOf('='));
        const QByteArray content = tree[i].mid(tree[i].indexOf('=') + 1);
        QCOMPARE(job.planned[i], folder + '/' + name);
        QCOMPARE(job.outcomes[i], outcomes[i]);
        if (outcomes[i] == "ok") {
            arrived.append(name);
            QCOMPARE(FsFixtures::readFile(folder + '/' + name), content);
        }
        // Kept in its source as it was, unless it arrived by a move.
        QCOMPARE(FsFixtures::lexists(source + '/' + name), !(move && outcomes[i] == "ok"));
        if (!(move && outcomes[i] == "ok"))
            QCOMPARE(FsFixtures::readFile(source + '/' + name), content);
    }
    QList<QByteArray> there;
    for (const QByteArray& path : childrenOf(folder))
        there.append(lastName(path));
    std::sort(arrived.begin(), arrived.end());
    QCOMPARE(there, arrived);
}

// A file past FAT's 4 GiB - 1 (a sparse one, so nothing large is written anywhere) fails before any byte of it
// reaches the volume; the small file beside it arrives.
void TestVolumes::fileOverTheLargestSizeWritesNothing()
{
    VolumeMount volume(VolumeKind::Fat);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    FsFixtures::TmpfsMount sourceVolume(1024 * 1024);
    if (!sourceVolume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    const QByteArray source = sourceVolume.path() + "/Src";
    QVERIFY(::mkdir(source.constData(), 0755) == 0);
    QVERIFY(FsFixtures::writeFile(source + "/small", QByteArray("small")));
    const int fd = ::open((source + "/huge").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    QVERIFY(::ftruncate(fd, 4294967296LL + 1) == 0);
    ::close(fd);

    QTemporaryDir home;
    const qint64 writtenBefore = volume.bytesWrittenToDevice();
    QVERIFY(writtenBefore >= 0);
    const JobOutcome job =
        runJob(home.path().toUtf8(), {"split", source, volume.path() + "/Out", "--max-items", "10", "--move"});
    QVERIFY2(job.exitCode == 3, job.summary().constData());
    QCOMPARE(job.planned.size(), 2);
    for (int i = 0; i < 2; ++i) {
        if (lastName(job.planned[i]) == "huge") {
            QCOMPARE(job.outcomes[i], QByteArray("error: Too large for this volume's file system."));
            QVERIFY(!FsFixtures::lexists(job.planned[i]));
        } else {
            QCOMPARE(job.outcomes[i], QByteArray("ok"));
        }
    }
    struct stat st {};
    QVERIFY(::stat((source + "/huge").constData(), &st) == 0 && st.st_size == 4294967296LL + 1);
    // The numbered folder and the small file take a few sectors; of the huge file nothing was written, not even
    // what was removed again.
    const qint64 written = volume.bytesWrittenToDevice() - writtenBefore;
    QVERIFY2(written < 1024 * 1024, QByteArray::number(written).constData());
}

void TestVolumes::timesArrive_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<bool>("move");
    for (const VolumeKind kind : {VolumeKind::Fat, VolumeKind::Exfat, VolumeKind::Ext4, VolumeKind::Tmpfs}) {
        for (const bool move : {false, true})
            QTest::addRow("%s, %s", VolumeMount::kindName(kind), move ? "move" : "copy") << kind << move;
    }
}

// A split copies (by cp) or moves (by the program's own routine) files, the folders it makes for the source's
// folders, and a package, onto each volume: every entry keeps its source's modification time, within FAT's two
// seconds, as the volume itself tells it (the kernel keeps no attributes of its own for a FUSE volume here).
void TestVolumes::timesArrive()
{
    QFETCH(VolumeKind, kind);
    QFETCH(bool, move);
    VolumeMount volume(kind, 64 * 1024 * 1024, true);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());

    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
    const QByteArray source = w + "/mt";
    QVERIFY(::mkdir(source.constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(source, {"a=a", "sub/b=b", "sub/deep/c=c", "P.app/Contents/x=x"}));
    // 2001-02-03 04:05:06, on an even second.
    constexpr time_t kThen = 981173106;
    const struct timespec then[2] = {{kThen, 0}, {kThen, 0}};
    const QList<QByteArray> entries{
        "a", "sub/b", "sub/deep/c", "sub/deep", "sub", "P.app/Contents/x", "P.app/Contents", "P.app"};
    for (const QByteArray& rel : entries + QList<QByteArray>{""})
        QVERIFY(::utimensat(AT_FDCWD, (source + '/' + rel).constData(), then, AT_SYMLINK_NOFOLLOW) == 0);

    QList<QByteArray> options{"split", source, volume.path() + "/mtD", "--max-mb", "10"};
    if (move)
        options.append("--move");
    const JobOutcome job = runJob(w, options);
    QVERIFY2(job.exitCode == 0, job.summary().constData());
    const QByteArray numbered = volume.path() + "/mtD/mt   1 of 1";
    QByteArray lost;
    for (const QByteArray& rel : entries + QList<QByteArray>{""}) {
        struct stat st {};
        const QByteArray path = rel.isEmpty() ? numbered : numbered + '/' + rel;
        QVERIFY2(::lstat(path.constData(), &st) == 0, path.constData());
        if (qAbs(qint64(st.st_mtime) - kThen) > 2)
            lost += (rel.isEmpty() ? QByteArray("the numbered folder") : rel) + ": " +
                    QByteArray::number(qint64(st.st_mtime) - kThen) + " s off\n";
    }
    QVERIFY2(lost.isEmpty(), lost.constData());
}

void TestVolumes::manyFilesMovedIntoOneFolder_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<qint64>("size");           // small enough for clusters of 2 KiB
    QTest::addColumn<int>("sectorsPerCluster"); // mkfs's own choice where 0
    QTest::addColumn<QByteArray>("refusal");    // the job's failure, or empty where every file arrives
    const QByteArray refusal = "failed\tThe Destination is on a %1 volume served by fusefat, a program whose renames "
                               "and removals corrupt files on FAT12 and FAT16 volumes; nothing was written to it.";
    constexpr qint64 kMiB = 1024 * 1024;
    QTest::newRow("FAT16") << VolumeKind::Fat16 << 64 * kMiB << 0 << QByteArray(refusal).replace("%1", "FAT16");
    QTest::newRow("FAT12") << VolumeKind::Fat12 << 8 * kMiB << 0 << QByteArray(refusal).replace("%1", "FAT12");
    QTest::newRow("FAT32") << VolumeKind::Fat << 64 * kMiB << 0 << QByteArray();
    // fusefat serves it as FAT32, as its boot sector says, though it has fewer clusters than FAT32 should.
    QTest::newRow("FAT32 of 2 KiB clusters") << VolumeKind::Fat << 64 * kMiB << 4 << QByteArray();
    QTest::newRow("exFAT") << VolumeKind::Exfat << 64 * kMiB << 0 << QByteArray();
}

// 120 files moved into one folder, which grows past its first cluster: fusefat on FAT12 and FAT16 then wrote
// directory entries over files placed earlier and lost entries; such a volume is refused before anything is written
// there. Every file is whole at its source or at its destination, and none reads ok that did not arrive whole.
void TestVolumes::manyFilesMovedIntoOneFolder()
{
    QFETCH(VolumeKind, kind);
    QFETCH(qint64, size);
    QFETCH(int, sectorsPerCluster);
    QFETCH(QByteArray, refusal);
    VolumeMount volume(kind, size, false, {sectorsPerCluster, {}});
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
    const QByteArray source = w + "/include";
    QVERIFY(::mkdir(source.constData(), 0755) == 0);
    const QMap<QByteArray, QByteArray> files = manyFiles(120);
    QVERIFY(writeFiles(source, files));

    const JobOutcome job = runJob(w, {"split", source, volume.path() + "/Out", "--max-items", "1000", "--move"});
    const QByteArray faults = movedFaults(files, source, volume.path() + "/Out/include   1 of 1", job);
    QVERIFY2(faults.isEmpty(), faults + job.summary());
    if (refusal.isEmpty()) {
        QVERIFY2(job.exitCode == 0, job.summary().constData());
        QCOMPARE(job.outcomes, QList<QByteArray>(files.size(), "ok"));
        return;
    }
    QVERIFY2(job.exitCode == 1 && job.output.contains(refusal), job.output.constData());
    QVERIFY(job.planned.isEmpty());
    QCOMPARE(childrenOf(volume.path()), QList<QByteArray>());
}

void TestVolumes::moveFromSmallFatCopiesInstead_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("copy instead") << QByteArray("yes");
    QTest::newRow("refused") << QByteArray("no");
}

// A move removes its sources, and fusefat's removals corrupt a FAT16 volume: from there the files can only be
// copied, which the user is asked about as for a read-only volume. Either way every source stays as it was.
void TestVolumes::moveFromSmallFatCopiesInstead()
{
    QFETCH(QByteArray, answer);
    VolumeMount volume(VolumeKind::Fat16);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
    const QByteArray source = volume.path() + "/include";
    QVERIFY(::mkdir(source.constData(), 0755) == 0);
    const QMap<QByteArray, QByteArray> files = manyFiles(120);
    QVERIFY(writeFiles(source, files));

    const JobOutcome job =
        runJob(w, {"split", source, w + "/Out", "--max-items", "1000", "--move", "--answer", answer});
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY2(FsFixtures::readFile(source + '/' + it.key()) == it.value(), it.key().constData());
    if (answer == "no") {
        QVERIFY2(job.exitCode == 1 && job.output.contains("failed\tMoving the files is not possible. The Source "
                                                          "Folder \"include\" is on a FAT16 volume served by fusefat"),
                 job.output.constData());
        return;
    }
    QVERIFY2(job.exitCode == 0, job.summary().constData());
    QCOMPARE(job.outcomes, QList<QByteArray>(files.size(), "ok"));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QCOMPARE(FsFixtures::readFile(w + "/Out/include   1 of 1/" + it.key()), it.value());
}

void TestVolumes::moveBackFromAFullVolume_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<uid_t>("user");        // who runs the job, and whose the volume's folders are
    QTest::addColumn<mode_t>("folderMode"); // of the folder moved from, where the volume keeps modes
    QTest::addColumn<bool>("overSshfs");    // the volume reached through an sshfs of it
    QTest::addColumn<bool>("moves");        // else every item stays, saying the Source volume is full
    constexpr uid_t kUser = 4242;
    QTest::newRow("ext4, as root") << VolumeKind::Ext4 << uid_t(0) << mode_t(0755) << false << true;
    QTest::newRow("ext4, as its user") << VolumeKind::Ext4 << kUser << mode_t(0755) << false << true;
    QTest::newRow("exFAT, as root") << VolumeKind::Exfat << uid_t(0) << mode_t(0755) << false << true;
    QTest::newRow("exFAT mounted for its user") << VolumeKind::Exfat << kUser << mode_t(0755) << false << true;
    QTest::newRow("ext4, a folder all may write") << VolumeKind::Ext4 << uid_t(0) << mode_t(0777) << false << false;
    QTest::newRow("ext4, a sticky folder") << VolumeKind::Ext4 << kUser << mode_t(01777) << false << false;
    QTest::newRow("sshfs without default_permissions") << VolumeKind::Ext4 << uid_t(0) << mode_t(0755) << true << false;
}

// The way back from a split that filled its volume: an unsplit --move of a numbered folder on that volume, filled to
// its last block, into a folder on a volume with room. There is no room for the job's working folder in the folder
// moved from: where that folder keeps others out by itself (nobody else may write it, or FAT and exFAT, as the working
// folder does there) every item arrives whole and leaves it; elsewhere every item stays whole, saying that the Source
// volume is full.
void TestVolumes::moveBackFromAFullVolume()
{
    QFETCH(VolumeKind, kind);
    QFETCH(uid_t, user);
    QFETCH(mode_t, folderMode);
    QFETCH(bool, overSshfs);
    QFETCH(bool, moves);
    if (user != 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs setpriv to run the job as another user");
    VolumeMount volume(kind, 8 * 1024 * 1024, false, {}, kind == VolumeKind::Exfat ? user : 0);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    std::optional<VolumeMount> sshfs;
    if (overSshfs) {
        sshfs.emplace(VolumeKind::Sshfs);
        if (!sshfs->ok())
            QSKIP(sshfs->skipReason().constData());
        // Its server serves the volume from here on (it goes with the sshfs's backing folder).
        QVERIFY(::mount(volume.path().constData(), sshfs->backingPath().constData(), nullptr, MS_BIND, nullptr) == 0);
    }
    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
    const QByteArray folder = volume.path() + "/Out/Src   1 of 1", merged = w + "/Src";
    QVERIFY(QDir().mkpath(QString::fromUtf8(folder)) && ::mkdir(merged.constData(), 0755) == 0);
    const QMap<QByteArray, QByteArray> files{
        {"a", QByteArray(3 * 1024, 'a')}, {"b", QByteArray(23 * 1024, 'b')}, {"c", QByteArray(11 * 1024, 'c')}};
    QVERIFY(writeFiles(folder, files));
    QVERIFY(::chmod(w.constData(), 0755) == 0 && ::chmod(folder.constData(), folderMode) == 0);
    QList<QByteArray> users{w, merged};
    if (kind != VolumeKind::Exfat) // there every entry is the mount's user's
        users += QList<QByteArray>{volume.path(), volume.path() + "/Out", folder} + childrenOf(folder);
    for (const QByteArray& path : users)
        QVERIFY(::chown(path.constData(), user, user) == 0);
    QVERIFY(FsFixtures::fillVolume(volume.path()));
    const QByteArray from = overSshfs ? sshfs->path() + "/Out/Src   1 of 1" : folder;

    const JobOutcome job = runJob(w, {"unsplit", merged, from, "--move"}, user);
    QCOMPARE(job.planned.size(), files.size());
    const QByteArray full = "error: The Source volume is full: the job has no room there for its working folder, "
                            "through which a moved item leaves a folder like this one; the source was kept. Free some "
                            "space on the Source volume, or copy the item instead.";
    QCOMPARE(job.outcomes, QList<QByteArray>(files.size(), moves ? QByteArray("ok") : full));
    QVERIFY2(job.exitCode == (moves ? 0 : 3), job.summary().constData());
    const QByteArray faults = movedFaults(files, folder, merged, job);
    QVERIFY2(faults.isEmpty(), faults.constData());
    // Nothing of the job's stays on the full volume.
    QList<QByteArray> left;
    for (const QByteArray& path : childrenOf(folder))
        left.append(lastName(path));
    QCOMPARE(left, moves ? QList<QByteArray>() : files.keys());
}

void TestVolumes::timesOfAnEntryNotReplaced_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("a file") << QByteArray("f");
    QTest::newRow("a package") << QByteArray("P.app");
}

// A Replace on FAT through FUSE (which stamps what it renames) that cannot end, the source of the move being
// immutable: the entry that was to be replaced stays, with its own modification time.
void TestVolumes::timesOfAnEntryNotReplaced()
{
    QFETCH(QByteArray, name);
    VolumeMount volume(VolumeKind::Fat, 64 * 1024 * 1024, true);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    QTemporaryDir work;
    const QByteArray w = work.path().toUtf8();
    const QByteArray source = w + "/S", merged = volume.path() + "/D";
    QVERIFY(::mkdir(source.constData(), 0755) == 0 && ::mkdir(merged.constData(), 0755) == 0);
    const bool package = name.endsWith(".app");
    QVERIFY(FsFixtures::build(merged, {package ? name + "/old=old" : name + "=old"}));
    QVERIFY(FsFixtures::build(source, {package ? name + "/new=new" : name + "=new"}));
    const QByteArray stuck = source + '/' + name + (package ? "/new" : "");
    if (!FsFixtures::setImmutable(stuck, true))
        QSKIP("the immutable flag cannot be set here (needs root on a file system that keeps it)");
    const auto cleanUp = qScopeGuard([&] {
        FsFixtures::setImmutable(stuck, false);
        FolderItem::fromPathBytes(w).removeTree();
    });
    constexpr time_t kThen = 981173106; // 2001-02-03 04:05:06
    const struct timespec then[2] = {{kThen, 0}, {kThen, 0}};
    QVERIFY(::utimensat(AT_FDCWD, (merged + '/' + name).constData(), then, AT_SYMLINK_NOFOLLOW) == 0);

    const JobOutcome job = runJob(w, {"unsplit", merged, source, "--move", "--dup", "replace"});
    QVERIFY2(job.exitCode == 3, job.summary().constData());
    QVERIFY(volume.remount()); // read back from the volume itself
    QCOMPARE(FsFixtures::readFile(merged + '/' + name + (package ? "/old" : "")), QByteArray("old"));
    struct stat st {};
    QVERIFY(::lstat((merged + '/' + name).constData(), &st) == 0);
    QVERIFY2(qAbs(qint64(st.st_mtime) - kThen) <= 2, QByteArray::number(qint64(st.st_mtime) - kThen).constData());
}

QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
