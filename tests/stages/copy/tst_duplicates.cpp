// Unsplit duplicates: every behaviour, "apply to all", abort, the rename prompt, clashes inside one job, Replace
// and cancel. Each case runs the whole copy stage on real folders and compares every file afterwards, so a case
// that loses a file fails.
#include "fixtures/FsFixtures.h"
#include "fixtures/RenumberingVolume.h"
#include "fixtures/VolumeMount.h"
#include "host/ScriptedCopyOwner.h"
#include "host/ScriptedHost.h"
#include "job/QLWorkUnitClass.h"
#include "platform/EntryOps.h"
#include "platform/FolderItem.h"
#include "platform/Names.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeNumbering.h"
#include "stages/copy/Mr_CopyClass.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

const QString kDuplicateFound = QStringLiteral("Part2_CheckForAndResolveDuplicates_DuplicateFound");
const QString kManualRename = QStringLiteral("Part2_CheckForAndResolveDuplicates_ManualRename");

struct Tree {
    QTemporaryDir dir;
    QString root = dir.path();
    QString dst; // where "dst" is when not below the root: a folder of that name at the top of another volume
    QString full(const QString& rel) const
    {
        if (!dst.isEmpty() && (rel == QLatin1String("dst") || rel.startsWith(QLatin1String("dst/"))))
            return dst + rel.mid(3);
        return root + '/' + rel;
    }
    FolderItem item(const QString& rel) const { return FolderItem(full(rel)); }
    // Every file below the root (and dst) as "rel=content", every empty folder as "rel/", sorted.
    QStringList snapshot() const
    {
        QStringList out = snapshotOf(root, QString());
        if (!dst.isEmpty())
            out += snapshotOf(dst.section(QLatin1Char('/'), 0, -2), QString());
        out.sort();
        return out;
    }
    QStringList snapshotOf(const QString& top, const QString& prefix) const
    {
        QStringList out;
        QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = prefix + path.mid(top.size() + 1);
            const QFileInfo info(path);
            if (info.isDir()) {
                if (QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                    out.append(rel + '/');
            } else {
                out.append(rel + '=' + QString::fromUtf8(FsFixtures::readFile(path.toUtf8())));
            }
        }
        return out;
    }
    QString relative(const QString& text) const
    {
        QString out = text;
        if (!dst.isEmpty())
            out.replace(dst, QStringLiteral("@/dst"));
        return out.replace(root, QStringLiteral("@"));
    }
    // Builds FsFixtures lines below the root, those of "dst" in dst (a folder named so).
    bool build(const QStringList& lines) const
    {
        for (const QString& line : lines) {
            const QString top = full(line.section(QLatin1Char('/'), 0, 0)).section(QLatin1Char('/'), 0, -2);
            if (!FsFixtures::build(top.toUtf8(), {line.toUtf8()}))
                return false;
        }
        return true;
    }
};

// items: "source/rel>destination/rel" (destination below dst).
std::shared_ptr<QLWorkUnitClass> unsplitJob(const Tree& tree, const QStringList& sources, const QStringList& items,
                                            bool move, int behave)
{
    auto job = QLWorkUnitClass::create(1);
    job->DestinationFolder = tree.item("dst");
    for (const QString& s : sources)
        job->uSourceFolder.append(tree.item(s));
    job->CopyBehave = move ? 2 : 1;
    job->uDuplicateBehave = behave;
    for (const QString& line : items) {
        const QString source = line.section('>', 0, 0);
        const QStringList destination = line.section('>', 1).split('/');
        auto item = std::make_shared<QLWorkItemClass>();
        item->SourceFI = tree.item(source);
        item->SourceName = item->SourceFI.name();
        item->DestinationRelPath = destination.mid(0, destination.size() - 1);
        item->DestinationName = destination.last();
        item->DestinationAbsolutePath = tree.item("dst/" + destination.join('/')).pathWithoutSlash();
        job->QLWorkItemsAppendNew(item);
    }
    return job;
}

// Copies (or moves) s1/p.app onto dst/p.app, resolved as Replace, to the stage's end; null where it did not end as
// it should.
std::shared_ptr<QLWorkUnitClass> replacePackage(const Tree& tree, bool move = false)
{
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    auto job = unsplitJob(tree, {"s1"}, {"s1/p.app>p.app"}, move, 3);
    stage.AddWorkUnit(job);
    const bool ended =
        stage.Run() && owner.waitForEnd(60000) == QLatin1String("CopyDone") && stage.waitUntilFinished(60000);
    return ended ? job : nullptr;
}

QStringList logs(const Tree& tree, const QLWorkUnitClass& job)
{
    QStringList out;
    const auto add = [&](const char* key, const QStringList& list) {
        for (const QString& line : list)
            out.append(QString::fromLatin1(key) + '|' + tree.relative(line));
    };
    add("found", job.Log_Duplicates);
    add("auto", job.Log_Duplicates_AutoRenamed);
    add("manual", job.Log_Duplicates_ManualRenamed);
    add("replaced", job.Log_Duplicates_Replaced);
    add("skipped", job.Log_Duplicates_Skipped);
    return out;
}

QStringList asked(const Tree& tree, const ScriptedHost& host, const QString& event)
{
    QStringList out;
    for (const TraceEvent& e : host.events(event))
        out.append(tree.relative(e.args.join('|')));
    return out;
}

} // namespace

class TestDuplicates : public QObject {
    Q_OBJECT
private slots:
    // Each test stands for a job: what was learned of device numbers goes, as at a job's start, since an earlier
    // test's volume may have left its number to a volume of another kind.
    void init() { VolumeNumbering::forget(); }
    void resolutions_data();
    void resolutions();
    void scanEventsPassOverDoneItems();
    void onlyAResolvedReplaceRemoves();
    void autoRenameTooLong();
    void replacedEntryThatCannotGo();
    void splitJobHasNoDuplicateStep();
    void namesTheVolumeTakesAsOne_data();
    void namesTheVolumeTakesAsOne();
    void replacedPackageOnAStick_data();
    void replacedPackageOnAStick();
    void aPackageSetAsideComesBackWhole_data();
    void aPackageSetAsideComesBackWhole();
    void aReplacementThatFailsHalfwayLeavesTheOldOne_data();
    void aReplacementThatFailsHalfwayLeavesTheOldOne();
    void aLargePackageIsReplacedOnAStickWithLittleRoom();
    void aMovedPackageGoesBackFromAFullStick_data();
    void aMovedPackageGoesBackFromAFullStick();
    void aTakeBackIsNotRedirected_data();
    void aTakeBackIsNotRedirected();
    void anUnfinishedPackageOfAnEarlierMove_data();
    void anUnfinishedPackageOfAnEarlierMove();
    void aPackageFilledAtItsNameIsMarkedUntilWhole_data();
    void aPackageFilledAtItsNameIsMarkedUntilWhole();
    void aPackageAnotherJobSetsAsideIsLeft_data();
    void aPackageAnotherJobSetsAsideIsLeft();
    void aReplaceTheVolumeRefusesSaysWhy();
    void aReplaceTakesItsEntryThoughTheVolumeNumbersItAnew();
    void anEntrySetAsideIsToldByItself();
    void aMoveGoesByWhatItHoldsNotByNames_data();
    void aMoveGoesByWhatItHoldsNotByNames();
};

void TestDuplicates::resolutions_data()
{
    QTest::addColumn<QStringList>("disk");    // FsFixtures lines below the root
    QTest::addColumn<QStringList>("sources"); // the job's source folders
    QTest::addColumn<QStringList>("items");   // "source>destination"
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("behave");
    QTest::addColumn<QVariantList>("answers");  // answers of the duplicate question, in order
    QTest::addColumn<QVariantList>("prompts");  // answers of the rename prompt, in order (0 takes the next name)
    QTest::addColumn<QStringList>("renames");   // names typed into the rename prompt
    QTest::addColumn<QString>("cancelAt");      // an event answered True
    QTest::addColumn<QString>("failure");       // CopyFailed message, empty for CopyDone
    QTest::addColumn<QStringList>("files");     // every file afterwards
    QTest::addColumn<QStringList>("log");       // the duplicate lists
    QTest::addColumn<QStringList>("questions"); // the duplicate questions (source|existing|k|m)
    QTest::addColumn<QStringList>("prompted");  // the rename prompts (headline|name|start|length)
    QTest::addColumn<int>("behaveAfter");

    const QStringList s1{"s1"};
    const QStringList s12{"s1", "s2"};
    const QStringList s123{"s1", "s2", "s3"};
    const QVariantList none;
    const QStringList nothing;

    QTest::newRow("auto rename: photo 3.jpg, then the counter starts again")
        << QStringList{"dst/photo.jpg=old", "dst/photo 1.jpg=p1", "dst/photo 2.jpg=p2",
                       "dst/song.mp3=olds", "s1/photo.jpg=new",   "s1/song.mp3=news"}
        << s1 << QStringList{"s1/photo.jpg>photo.jpg", "s1/song.mp3>song.mp3"} << false << 2 << none << none << nothing
        << ""
        << "" << QStringList{"dst/photo 1.jpg=p1",  "dst/photo 2.jpg=p2", "dst/photo 3.jpg=new", "dst/photo.jpg=old",
                             "dst/song 1.mp3=news", "dst/song.mp3=olds",  "s1/photo.jpg=new",    "s1/song.mp3=news"}
        << QStringList{"found|@/dst/photo.jpg", "found|@/dst/song.mp3", "auto|@/dst/photo.jpg --> photo 3.jpg",
                       "auto|@/dst/song.mp3 --> song 1.mp3"}
        << nothing << nothing << 2;
    QTest::newRow("auto rename: names without or with several dots, invisible")
        << QStringList{"dst/notes=o1", "dst/archive.tar.gz=o2", "dst/.DS_Store=o3",
                       "s1/notes=n1",  "s1/archive.tar.gz=n2",  "s1/.DS_Store=n3"}
        << s1 << QStringList{"s1/notes>notes", "s1/archive.tar.gz>archive.tar.gz", "s1/.DS_Store>.DS_Store"} << false
        << 2 << none << none << nothing << ""
        << "" << QStringList{"dst/ 1.DS_Store=n3",    "dst/.DS_Store=o3",     "dst/archive.tar 1.gz=n2",
                             "dst/archive.tar.gz=o2", "dst/notes 1=n1",       "dst/notes=o1",
                             "s1/.DS_Store=n3",       "s1/archive.tar.gz=n2", "s1/notes=n1"}
        << QStringList{"found|@/dst/notes",
                       "found|@/dst/archive.tar.gz",
                       "found|@/dst/.DS_Store",
                       "auto|@/dst/notes --> notes 1",
                       "auto|@/dst/archive.tar.gz --> archive.tar 1.gz",
                       "auto|@/dst/.DS_Store -->  1.DS_Store"}
        << nothing << nothing << 2;
    QTest::newRow("ask, 19: one question replaces all three")
        << QStringList{"dst/a=oa", "dst/b=ob", "dst/c=oc", "s1/a=na", "s1/b=nb", "s1/c=nc"} << s1
        << QStringList{"s1/a>a", "s1/b>b", "s1/c>c"} << false << 1 << QVariantList{19} << none << nothing << ""
        << "" << QStringList{"dst/a=na", "dst/b=nb", "dst/c=nc", "s1/a=na", "s1/b=nb", "s1/c=nc"}
        << QStringList{"found|@/dst/a",    "found|@/dst/b",    "found|@/dst/c",
                       "replaced|@/dst/a", "replaced|@/dst/b", "replaced|@/dst/c"}
        << QStringList{"@/s1/a|@/dst/a|1|3"} << nothing << 3;
    QTest::newRow("ask, 20: skip all") << QStringList{"dst/a=oa", "dst/b=ob", "s1/a=na", "s1/b=nb"} << s1
                                       << QStringList{"s1/a>a", "s1/b>b"} << true << 1 << QVariantList{20} << none
                                       << nothing << ""
                                       << "" << QStringList{"dst/a=oa", "dst/b=ob", "s1/a=na", "s1/b=nb"}
                                       << QStringList{"found|@/dst/a", "found|@/dst/b", "skipped|@/dst/a",
                                                      "skipped|@/dst/b"}
                                       << QStringList{"@/s1/a|@/dst/a|1|2"} << nothing << 4;
    QTest::newRow("ask, 18: auto rename all")
        << QStringList{"dst/a=oa", "dst/b=ob", "s1/a=na", "s1/b=nb"} << s1 << QStringList{"s1/a>a", "s1/b>b"} << false
        << 1 << QVariantList{18} << none << nothing << ""
        << "" << QStringList{"dst/a 1=na", "dst/a=oa", "dst/b 1=nb", "dst/b=ob", "s1/a=na", "s1/b=nb"}
        << QStringList{"found|@/dst/a", "found|@/dst/b", "auto|@/dst/a --> a 1", "auto|@/dst/b --> b 1"}
        << QStringList{"@/s1/a|@/dst/a|1|2"} << nothing << 2;
    QTest::newRow("ask, 21: every later duplicate goes straight to the prompt")
        << QStringList{"dst/a.txt=oa", "dst/b.txt=ob", "s1/a.txt=na", "s1/b.txt=nb"} << s1
        << QStringList{"s1/a.txt>a.txt", "s1/b.txt>b.txt"} << false << 1 << QVariantList{21} << none
        << QStringList{"x.txt", "y.txt"} << ""
        << ""
        << QStringList{"dst/a.txt=oa", "dst/b.txt=ob", "dst/x.txt=na", "dst/y.txt=nb", "s1/a.txt=na", "s1/b.txt=nb"}
        << QStringList{"found|@/dst/a.txt", "found|@/dst/b.txt", "manual|@/dst/a.txt --> x.txt",
                       "manual|@/dst/b.txt --> y.txt"}
        << QStringList{"@/s1/a.txt|@/dst/a.txt|1|2"}
        << QStringList{"Enter a new Name for \"a.txt\".|a.txt|0|1", "Enter a new Name for \"b.txt\".|b.txt|0|1"} << 5;
    QTest::newRow("ask, each on its own: 2 then 4")
        << QStringList{"dst/a=oa", "dst/b=ob", "s1/a=na", "s1/b=nb"} << s1 << QStringList{"s1/a>a", "s1/b>b"} << false
        << 1 << QVariantList{2, 4} << none << nothing << ""
        << "" << QStringList{"dst/a 1=na", "dst/a=oa", "dst/b=ob", "s1/a=na", "s1/b=nb"}
        << QStringList{"found|@/dst/a", "found|@/dst/b", "auto|@/dst/a --> a 1", "skipped|@/dst/b"}
        << QStringList{"@/s1/a|@/dst/a|1|2", "@/s1/b|@/dst/b|2|2"} << nothing << 1;
    QTest::newRow("abort at the second of three: nothing is copied")
        << QStringList{"dst/a=oa", "dst/b=ob", "dst/c=oc", "s1/a=na", "s1/b=nb", "s1/c=nc"} << s1
        << QStringList{"s1/a>a", "s1/b>b", "s1/c>c"} << true << 1 << QVariantList{2, -1} << none << nothing << ""
        << "User cancelled." << QStringList{"dst/a=oa", "dst/b=ob", "dst/c=oc", "s1/a=na", "s1/b=nb", "s1/c=nc"}
        << QStringList{"found|@/dst/a", "found|@/dst/b", "found|@/dst/c", "auto|@/dst/a --> a 1"}
        << QStringList{"@/s1/a|@/dst/a|1|3", "@/s1/b|@/dst/b|2|3"} << nothing << 1;
    QTest::newRow("an answer outside the table")
        << QStringList{"dst/a=oa", "s1/a=na"} << s1 << QStringList{"s1/a>a"} << false << 1 << QVariantList{7} << none
        << nothing << ""
        << "Asking the User what to do with a Duplicate returned an Undefined Type of DuplicateBehave... This is a Bug."
        << QStringList{"dst/a=oa", "s1/a=na"} << QStringList{"found|@/dst/a"} << QStringList{"@/s1/a|@/dst/a|1|1"}
        << nothing << 1;
    QTest::newRow("a behaviour outside the table")
        << QStringList{"dst/a=oa", "s1/a=na"} << s1 << QStringList{"s1/a>a"} << false << 9 << none << none << nothing
        << ""
        << "While handling a Duplicate, the WorkUnit gave an Undefined Type of DuplicateBehave... This is a Bug."
        << QStringList{"dst/a=oa", "s1/a=na"} << QStringList{"found|@/dst/a"} << nothing << nothing << 9;
    QTest::newRow("a behaviour outside the table, no duplicate")
        << QStringList{"dst/", "s1/a=na"} << s1 << QStringList{"s1/a>a"} << false << 9 << none << none << nothing << ""
        << "" << QStringList{"dst/a=na", "s1/a=na"} << nothing << nothing << nothing << 9;
    QTest::newRow("manual rename: taken and unusable names are asked for again")
        << QStringList{"dst/a.txt=oa", "dst/b.txt=ob", "s1/a.txt=na"} << s1 << QStringList{"s1/a.txt>a.txt"} << false
        << 5 << none << none << QStringList{"b.txt", "", "..", "x/y", "a.txt", "new.txt"} << ""
        << "" << QStringList{"dst/a.txt=oa", "dst/b.txt=ob", "dst/new.txt=na", "s1/a.txt=na"}
        << QStringList{"found|@/dst/a.txt", "manual|@/dst/a.txt --> new.txt"} << nothing
        << QStringList{"Enter a new Name for \"a.txt\".|a.txt|0|1", "Enter a new Name for \"a.txt\".|b.txt|0|1",
                       "Enter a new Name for \"a.txt\".||0|1",      "Enter a new Name for \"a.txt\".|..|0|1",
                       "Enter a new Name for \"a.txt\".|x/y|0|1",   "Enter a new Name for \"a.txt\".|a.txt|0|1"}
        << 5;
    QTest::newRow("manual rename: Skip File")
        << QStringList{"dst/a.txt=oa", "s1/a.txt=na"} << s1 << QStringList{"s1/a.txt>a.txt"} << true << 5 << none
        << QVariantList{-1} << nothing << ""
        << "" << QStringList{"dst/a.txt=oa", "s1/a.txt=na"} << QStringList{"found|@/dst/a.txt", "skipped|@/dst/a.txt"}
        << nothing << QStringList{"Enter a new Name for \"a.txt\".|a.txt|0|1"} << 5;
    QTest::newRow("manual rename: a name another item of the job will take")
        << QStringList{"dst/a.txt=oa", "s1/a.txt=na", "s1/b.txt=nb"} << s1
        << QStringList{"s1/a.txt>a.txt", "s1/b.txt>b.txt"} << false << 5 << none << none
        << QStringList{"b.txt", "c.txt"} << ""
        << "" << QStringList{"dst/a.txt=oa", "dst/b.txt=nb", "dst/c.txt=na", "s1/a.txt=na", "s1/b.txt=nb"}
        << QStringList{"found|@/dst/a.txt", "manual|@/dst/a.txt --> c.txt"} << nothing
        << QStringList{"Enter a new Name for \"a.txt\".|a.txt|0|1", "Enter a new Name for \"a.txt\".|b.txt|0|1"} << 5;
    QTest::newRow("auto rename skips a name another item of the job will take")
        << QStringList{"dst/p.jpg=old", "s1/p.jpg=new", "s1/p 1.jpg=planned"} << s1
        << QStringList{"s1/p.jpg>p.jpg", "s1/p 1.jpg>p 1.jpg"} << false << 2 << none << none << nothing << ""
        << ""
        << QStringList{"dst/p 1.jpg=planned", "dst/p 2.jpg=new", "dst/p.jpg=old", "s1/p 1.jpg=planned", "s1/p.jpg=new"}
        << QStringList{"found|@/dst/p.jpg", "auto|@/dst/p.jpg --> p 2.jpg"} << nothing << nothing << 2;
    QTest::newRow("in-job clash, copy, ask: skip keeps the first")
        << QStringList{"s1/x/a.txt=one", "s2/x/a.txt=two"} << s12
        << QStringList{"s1/x/a.txt>x/a.txt", "s2/x/a.txt>x/a.txt"} << false << 1 << QVariantList{4} << none << nothing
        << ""
        << "" << QStringList{"dst/x/a.txt=one", "s1/x/a.txt=one", "s2/x/a.txt=two"}
        << QStringList{"found|@/dst/x/a.txt", "skipped|@/dst/x/a.txt"} << QStringList{"@/s2/x/a.txt|@/s1/x/a.txt|1|1"}
        << nothing << 1;
    QTest::newRow("in-job clash, move, auto rename: all three arrive")
        << QStringList{"s1/a.txt=one", "s2/a.txt=two", "s3/a.txt=three"} << s123
        << QStringList{"s1/a.txt>a.txt", "s2/a.txt>a.txt", "s3/a.txt>a.txt"} << true << 2 << none << none << nothing
        << ""
        << "" << QStringList{"dst/a 1.txt=two", "dst/a 2.txt=three", "dst/a.txt=one", "s1/", "s2/", "s3/"}
        << QStringList{"found|@/dst/a.txt", "found|@/dst/a.txt", "auto|@/dst/a.txt --> a 1.txt",
                       "auto|@/dst/a.txt --> a 2.txt"}
        << nothing << nothing << 2;
    QTest::newRow("in-job clash, move, replace: the first stays in its source")
        << QStringList{"s1/a.txt=one", "s2/a.txt=two"} << s12 << QStringList{"s1/a.txt>a.txt", "s2/a.txt>a.txt"} << true
        << 3 << none << none << nothing << ""
        << "" << QStringList{"dst/a.txt=two", "s1/a.txt=one", "s2/"}
        << QStringList{"found|@/dst/a.txt", "skipped|@/dst/a.txt"} << nothing << nothing << 3;
    QTest::newRow("in-job clash on an existing file, move, replace")
        << QStringList{"dst/a.txt=old", "s1/a.txt=one", "s2/a.txt=two"} << s12
        << QStringList{"s1/a.txt>a.txt", "s2/a.txt>a.txt"} << true << 3 << none << none << nothing << ""
        << "" << QStringList{"dst/a.txt=two", "s1/a.txt=one", "s2/"}
        << QStringList{"found|@/dst/a.txt", "found|@/dst/a.txt", "replaced|@/dst/a.txt", "skipped|@/dst/a.txt"}
        << nothing << nothing << 3;
    QTest::newRow("in-job clash, move, skip: the second stays in its source")
        << QStringList{"s1/a.txt=one", "s2/a.txt=two"} << s12 << QStringList{"s1/a.txt>a.txt", "s2/a.txt>a.txt"} << true
        << 4 << none << none << nothing << ""
        << "" << QStringList{"dst/a.txt=one", "s1/", "s2/a.txt=two"}
        << QStringList{"found|@/dst/a.txt", "skipped|@/dst/a.txt"} << nothing << nothing << 4;
    // Replace answered for this one duplicate, where the pane shows what the existing entry is: it goes.
    QTest::newRow("replace answered for a folder of the same name")
        << QStringList{"dst/pics/old.txt=o", "dst/pics/deep/x=y", "s1/pics=file"} << s1 << QStringList{"s1/pics>pics"}
        << false << 1 << QVariantList{3} << none << nothing << ""
        << "" << QStringList{"dst/pics=file", "s1/pics=file"}
        << QStringList{"found|@/dst/pics/", "replaced|@/dst/pics/"} << QStringList{"@/s1/pics|@/dst/pics|1|1"}
        << nothing << 1;
    // An automatic Replace (the form's behaviour, or an answer for all) never deletes a plain folder, nor turns a
    // package into a file or a file into a package.
    const QStringList folderAndFile{"dst/pics/old.txt=o", "dst/pics/deep/x=y", "s1/pics=file"};
    QTest::newRow("automatic replace keeps a plain folder")
        << folderAndFile << s1 << QStringList{"s1/pics>pics"} << true << 3 << none << none << nothing << ""
        << "" << QStringList{"dst/pics/deep/x=y", "dst/pics/old.txt=o", "s1/pics=file"}
        << QStringList{"found|@/dst/pics/"} << nothing << nothing << 3;
    QTest::newRow("replace for all keeps a plain folder")
        << folderAndFile << s1 << QStringList{"s1/pics>pics"} << false << 1 << QVariantList{19} << none << nothing << ""
        << "" << QStringList{"dst/pics/deep/x=y", "dst/pics/old.txt=o", "s1/pics=file"}
        << QStringList{"found|@/dst/pics/"} << QStringList{"@/s1/pics|@/dst/pics|1|1"} << nothing << 3;
    QTest::newRow("automatic replace keeps a package a file would take")
        << QStringList{"dst/Tool.app/in=o", "s1/Tool.app=file"} << s1 << QStringList{"s1/Tool.app>Tool.app"} << true
        << 3 << none << none << nothing << ""
        << "" << QStringList{"dst/Tool.app/in=o", "s1/Tool.app=file"} << QStringList{"found|@/dst/Tool.app/"} << nothing
        << nothing << 3;
    QTest::newRow("automatic replace keeps a file a package would take")
        << QStringList{"dst/x.app=old", "s1/x.app/in=new"} << s1 << QStringList{"s1/x.app>x.app"} << true << 3 << none
        << none << nothing << ""
        << "" << QStringList{"dst/x.app=old", "s1/x.app/in=new"} << QStringList{"found|@/dst/x.app"} << nothing
        << nothing << 3;
    QTest::newRow("automatic replace of a package by a package")
        << QStringList{"dst/p.app/old=o", "s1/p.app/new=n"} << s1 << QStringList{"s1/p.app>p.app"} << true << 3 << none
        << none << nothing << ""
        << "" << QStringList{"dst/p.app/new=n", "s1/"} << QStringList{"found|@/dst/p.app/", "replaced|@/dst/p.app/"}
        << nothing << nothing << 3;
    QTest::newRow("replace, the copy fails: the existing file stays")
        << QStringList{"dst/a.txt=old", "s1/"} << s1 << QStringList{"s1/a.txt>a.txt"} << false << 3 << none << none
        << nothing << ""
        << "" << QStringList{"dst/a.txt=old", "s1/"} << QStringList{"found|@/dst/a.txt"} << nothing << nothing << 3;
    QTest::newRow("replace, the move fails: the existing folder stays")
        << QStringList{"dst/pics/old.txt=o", "s1/"} << s1 << QStringList{"s1/pics>pics"} << true << 3 << none << none
        << nothing << ""
        << "" << QStringList{"dst/pics/old.txt=o", "s1/"} << QStringList{"found|@/dst/pics/"} << nothing << nothing
        << 3;
    QTest::newRow("replace never removes a source folder of the job")
        << QStringList{"dst/s1/a=na", "s2/s1=other"} << QStringList{"dst/s1", "s2"}
        << QStringList{"dst/s1/a>a", "s2/s1>s1"} << true << 3 << none << none << nothing << ""
        << "" << QStringList{"dst/a=na", "dst/s1/", "s2/s1=other"} << QStringList{"found|@/dst/s1/"} << nothing
        << nothing << 3;
    QTest::newRow("replace never removes a folder inside a source folder")
        << QStringList{"dst/in/x/f=one", "dst/in/x/.keep=k", "s2/in/x=two"} << QStringList{"dst/in", "s2"}
        << QStringList{"dst/in/x/f>x/f", "s2/in/x>in/x"} << true << 3 << none << none << nothing << ""
        << "" << QStringList{"dst/in/x/.keep=k", "dst/x/f=one", "s2/in/x=two"} << QStringList{"found|@/dst/in/x/"}
        << nothing << nothing << 3;
    QTest::newRow("replace never removes what an earlier job left under a temporary name")
        << QStringList{"dst/.quillet-00000000000000aa=left", "s1/.quillet-00000000000000aa=new"} << s1
        << QStringList{"s1/.quillet-00000000000000aa>.quillet-00000000000000aa"} << false << 3 << none << none
        << nothing << ""
        << "" << QStringList{"dst/.quillet-00000000000000aa=left", "s1/.quillet-00000000000000aa=new"}
        << QStringList{"found|@/dst/.quillet-00000000000000aa"} << nothing << nothing << 3;
    QTest::newRow("replace, then cancel before copying: the existing file stays")
        << QStringList{"dst/a.txt=old", "s1/a.txt=new"} << s1 << QStringList{"s1/a.txt>a.txt"} << true << 3 << none
        << none << nothing << "Part2_CheckForAndResolveDuplicates_Finished"
        << "User cancelled." << QStringList{"dst/a.txt=old", "s1/a.txt=new"} << QStringList{"found|@/dst/a.txt"}
        << nothing << nothing << 3;
    QTest::newRow("replace, then cancel at the copy step's start")
        << QStringList{"dst/a.txt=old", "s1/a.txt=new"} << s1 << QStringList{"s1/a.txt>a.txt"} << false << 3 << none
        << none << nothing << "Part3_MoveOrCopyTheFiles_Started"
        << "User cancelled." << QStringList{"dst/a.txt=old", "s1/a.txt=new"} << QStringList{"found|@/dst/a.txt"}
        << nothing << nothing << 3;
}

void TestDuplicates::resolutions()
{
    QFETCH(QStringList, disk);
    QFETCH(QStringList, sources);
    QFETCH(QStringList, items);
    QFETCH(bool, move);
    QFETCH(int, behave);
    QFETCH(QVariantList, answers);
    QFETCH(QVariantList, prompts);
    QFETCH(QStringList, renames);
    QFETCH(QString, cancelAt);
    QFETCH(QString, failure);
    QFETCH(QStringList, files);
    QFETCH(QStringList, log);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, prompted);
    QFETCH(int, behaveAfter);

    Tree tree;
    QList<QByteArray> lines;
    for (const QString& l : disk)
        lines.append(l.toUtf8());
    QVERIFY(FsFixtures::build(tree.root.toUtf8(), lines));

    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    for (int i = 0; i < answers.size(); ++i)
        host.answerAt(kDuplicateFound, i + 1, answers[i]);
    for (int i = 0; i < prompts.size(); ++i)
        host.answerAt(kManualRename, i + 1, prompts[i]);
    owner.setRenames(renames);
    if (!cancelAt.isEmpty())
        host.answer(cancelAt, true);

    auto job = unsplitJob(tree, sources, items, move, behave);
    stage.AddWorkUnit(job);
    QVERIFY(stage.Run());
    const QString end = owner.waitForEnd(60000);
    QVERIFY(stage.waitUntilFinished(60000));
    QCOMPARE(end, failure.isEmpty() ? QStringLiteral("CopyDone") : QStringLiteral("CopyFailed"));
    if (!failure.isEmpty()) {
        QCOMPARE(owner.failedMessage(), failure);
        QCOMPARE(job->Log_Messages, QStringList{"Mr. Copy says: " + failure});
    }

    QCOMPARE(tree.snapshot(), files);
    QCOMPARE(logs(tree, *job), log);
    QCOMPARE(asked(tree, host, kDuplicateFound), questions);
    QCOMPARE(asked(tree, host, kManualRename), prompted);
    QCOMPARE(job->uDuplicateBehave, behaveAfter);
}

void TestDuplicates::scanEventsPassOverDoneItems()
{
    Tree tree;
    QVERIFY(FsFixtures::build(tree.root.toUtf8(), {"dst/", "s1/a=1", "s1/b=2", "s1/c=3"}));
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    auto job = unsplitJob(tree, {"s1"}, {"s1/a>a", "s1/b>b", "s1/c>c"}, false, 1);
    job->QLWorkItems[1]->Done = true;
    stage.AddWorkUnit(job);
    stage.Run();
    QCOMPARE(owner.waitForEnd(), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(10000));
    QStringList step2;
    for (const QString& line : host.lines())
        if (line.startsWith("Part2_"))
            step2.append(line);
    QCOMPARE(step2, (QStringList{"Part2_CheckForAndResolveDuplicates_Started(Checking For Duplicates, 3)",
                                 "Part2_CheckForAndResolveDuplicates_ProgressUpdate(1, 3)",
                                 "Part2_CheckForAndResolveDuplicates_ProgressUpdate(3, 3)",
                                 "Part2_CheckForAndResolveDuplicates_Finished()"}));
    QVERIFY(job->Log_Duplicates.isEmpty());
}

// A file that turns up at another item's path after the duplicate step is the user's: it stays, and the item
// fails, even when the record's items share an ID with the one resolved as Replace.
void TestDuplicates::onlyAResolvedReplaceRemoves()
{
    Tree tree;
    QVERIFY(FsFixtures::build(tree.root.toUtf8(), {"dst/a=old", "s1/a=na", "s1/b=nb"}));
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    host.onEvent([&](const TraceEvent& e) {
        if (e.name == QLatin1String("Part3_MoveOrCopyTheFiles_Started"))
            FsFixtures::build(tree.root.toUtf8(), {"dst/b=user"});
    });
    auto job = unsplitJob(tree, {"s1"}, {"s1/a>a", "s1/b>b"}, true, 3);
    job->QLWorkItems[1]->ID = job->QLWorkItems[0]->ID;
    stage.AddWorkUnit(job);
    stage.Run();
    QCOMPARE(owner.waitForEnd(), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(10000));
    QCOMPARE(tree.snapshot(), (QStringList{"dst/a=na", "dst/b=user", "s1/b=nb"}));
    QCOMPARE(job->QLWorkItems[1]->ErrorMessage,
             QStringLiteral("Another entry took this name in the Destination while the job ran; nothing was replaced, "
                            "and the source was kept."));
    QCOMPARE(logs(tree, *job), (QStringList{"found|@/dst/a", "replaced|@/dst/a"}));
}

// A long name whose auto-renamed form would be longer than any volume takes: the item fails as such, is not listed
// as renamed, and nothing is lost.
void TestDuplicates::autoRenameTooLong()
{
    Tree tree;
    const QString name = QString(250, QLatin1Char('n')) + QStringLiteral(".txt");
    QVERIFY(FsFixtures::build(tree.root.toUtf8(), {"dst/" + name.toUtf8() + "=old", "s1/" + name.toUtf8() + "=new"}));
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    auto job = unsplitJob(tree, {"s1"}, {"s1/" + name + ">" + name}, true, 2);
    stage.AddWorkUnit(job);
    stage.Run();
    QCOMPARE(owner.waitForEnd(), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(10000));
    QCOMPARE(job->QLWorkItems[0]->ErrorMessage, QStringLiteral("The name is too long for the Destination."));
    QVERIFY(job->Log_Duplicates_AutoRenamed.isEmpty());
    QCOMPARE(tree.snapshot(), (QStringList{"dst/" + name + "=old", "s1/" + name + "=new"}));
}

// The entry a Replace sets aside cannot be removed (something in it is immutable): the replacement stays in place,
// and the entry left over is named in the job's notes instead of lingering unreported.
void TestDuplicates::replacedEntryThatCannotGo()
{
    Tree tree;
    QVERIFY(FsFixtures::build(tree.root.toUtf8(), {"dst/p.app/stuck=old", "s1/p.app/in=new"}));
    const QByteArray stuck = (tree.root + "/dst/p.app/stuck").toUtf8();
    if (!FsFixtures::setImmutable(stuck, true))
        QSKIP("the immutable flag cannot be set here (needs root on a file system that keeps it)");
    struct Unstick {
        QByteArray path;
        ~Unstick() { FsFixtures::setImmutable(path, false); }
    } unstick{stuck};
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    auto job = unsplitJob(tree, {"s1"}, {"s1/p.app>p.app"}, false, 3);
    stage.AddWorkUnit(job);
    stage.Run();
    QCOMPARE(owner.waitForEnd(), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(10000));
    QCOMPARE(job->QLWorkItems[0]->ErrorMessage, QString());
    QCOMPARE(FsFixtures::readFile((tree.root + "/dst/p.app/in").toUtf8()), QByteArray("new"));
    QCOMPARE(job->Log_Notes.size(), 1);
    const QString note = tree.relative(job->Log_Notes.first());
    QVERIFY2(note.startsWith(QStringLiteral("The entry replaced by \"@/dst/p.app\" could not be removed; it stays at "
                                            "\"@/dst/.quillet-")),
             qPrintable(note));
    const QString aside = job->Log_Notes.first().section(QLatin1Char('"'), 3, 3);
    unstick.path = (aside + "/stuck").toUtf8();
    QCOMPARE(FsFixtures::readFile(unstick.path), QByteArray("old"));
}

void TestDuplicates::splitJobHasNoDuplicateStep()
{
    Tree tree;
    QVERIFY(FsFixtures::build(tree.root.toUtf8(), {"src/a=1", "out/Src 1/a=old"}));
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    auto job = QLWorkUnitClass::create(0);
    job->sSourceFolder = tree.item("src");
    job->DestinationFolder = tree.item("out");
    job->CopyBehave = 1;
    auto item = std::make_shared<QLWorkItemClass>();
    item->SourceFI = tree.item("src/a");
    item->DestinationRelPath = {"Src 1"};
    item->DestinationName = "a";
    item->DestinationPool = 1;
    item->DestinationAbsolutePath = tree.item("out/Src 1/a").pathWithoutSlash();
    job->QLWorkItemsAppendNew(item);
    stage.AddWorkUnit(job);
    stage.Run();
    QCOMPARE(owner.waitForEnd(), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(10000));
    for (const QString& name : host.names())
        QVERIFY2(!name.startsWith("Part2_"), qPrintable(name));
    QVERIFY(job->Log_Duplicates.isEmpty());
}

// Where the destination volume folds letter case, two items of the job whose names it takes as one are duplicates
// and get the job's answer, as two equal names get it anywhere; a new name must be free as the volume compares
// names. "seam" rows fold ASCII letters (as FAT does) through the stage's seam on any folder; the others run on
// real volumes, which settle each pair themselves.
void TestDuplicates::namesTheVolumeTakesAsOne_data()
{
    QTest::addColumn<QString>("volume");    // "seam", "exFAT" or "FAT"
    QTest::addColumn<QStringList>("disk");  // FsFixtures lines below the volume's top
    QTest::addColumn<QStringList>("items"); // "source>destination"
    QTest::addColumn<int>("behave");
    QTest::addColumn<QVariantList>("answers");  // answers of the duplicate question, in order
    QTest::addColumn<QStringList>("renames");   // names typed into the rename prompt
    QTest::addColumn<QStringList>("files");     // every file afterwards
    QTest::addColumn<QStringList>("log");       // the duplicate lists
    QTest::addColumn<QStringList>("questions"); // the duplicate questions (source|existing|k|m)
    QTest::addColumn<QStringList>("errors");    // each item's error text

    const QVariantList none;
    const QStringList nothing;
    const QStringList disk{"dst/", "s1/Readme=one", "s2/README=two"};
    const QStringList items{"s1/Readme>Readme", "s2/README>README"};
    const QStringList asked{"@/s2/README|@/s1/Readme|1|1"};
    const QStringList sources{"s1/Readme=one", "s2/README=two"};
    const QStringList noErrors{"", ""};
    const QStringList found{"found|@/dst/Readme"};
    // What two equal names get on any volume: the first is kept, the second renamed, skipped or taking its place.
    for (const QString& volume : {QStringLiteral("seam"), QStringLiteral("exFAT")}) {
        const auto row = [&](const char* name) { return &QTest::newRow(qPrintable(volume + ", " + name)); };
        *row("ask: auto rename") << volume << disk << items << 1 << QVariantList{2} << nothing
                                 << QStringList{"dst/README 1=two", "dst/Readme=one"} + sources
                                 << found + QStringList{"auto|@/dst/README --> README 1"} << asked << noErrors;
        *row("auto rename") << volume << disk << items << 2 << none << nothing
                            << QStringList{"dst/README 1=two", "dst/Readme=one"} + sources
                            << found + QStringList{"auto|@/dst/README --> README 1"} << nothing << noErrors;
        *row("ask: replace, the first stays in its source")
            << volume << disk << items << 1 << QVariantList{3} << nothing << QStringList{"dst/README=two"} + sources
            << found + QStringList{"skipped|@/dst/Readme"} << asked << noErrors;
        *row("replace") << volume << disk << items << 3 << none << nothing << QStringList{"dst/README=two"} + sources
                        << found + QStringList{"skipped|@/dst/Readme"} << nothing << noErrors;
        *row("ask: skip") << volume << disk << items << 1 << QVariantList{4} << nothing
                          << QStringList{"dst/Readme=one"} + sources << found + QStringList{"skipped|@/dst/Readme"}
                          << asked << noErrors;
        *row("ask: manual rename, a name the volume takes as the other's is asked for again")
            << volume << disk << items << 1 << QVariantList{5} << QStringList{"readme", "other"}
            << QStringList{"dst/Readme=one", "dst/other=two"} + sources
            << found + QStringList{"manual|@/dst/README --> other"} << asked << noErrors;
    }
    QTest::newRow("seam, auto rename passes over a name another item takes")
        << "seam" << QStringList{"dst/", "s1/P.jpg=1", "s1/p 1.JPG=2", "s2/p.jpg=3"}
        << QStringList{"s1/P.jpg>P.jpg", "s1/p 1.JPG>p 1.JPG", "s2/p.jpg>p.jpg"} << 2 << none << nothing
        << QStringList{"dst/P.jpg=1", "dst/p 1.JPG=2", "dst/p 2.jpg=3", "s1/P.jpg=1", "s1/p 1.JPG=2", "s2/p.jpg=3"}
        << QStringList{"found|@/dst/P.jpg", "auto|@/dst/p.jpg --> p 2.jpg"} << nothing << QStringList{"", "", ""};
    QTest::newRow("seam, names Unicode folds alike but the volume keeps apart")
        << "seam" << QStringList{"dst/", "s1/\u00e9=one", "s2/\u00c9=two"}
        << QStringList{"s1/\u00e9>\u00e9", "s2/\u00c9>\u00c9"} << 2 << none << nothing
        << QStringList{"dst/\u00c9=two", "dst/\u00e9=one", "s1/\u00e9=one", "s2/\u00c9=two"} << nothing << nothing
        << noErrors;
    QTest::newRow("exFAT, e acute in both cases is one name")
        << "exFAT" << QStringList{"dst/", "s1/\u00e9=one", "s2/\u00c9=two"}
        << QStringList{"s1/\u00e9>\u00e9", "s2/\u00c9>\u00c9"} << 2 << none << nothing
        << QStringList{"dst/\u00c9 1=two", "dst/\u00e9=one", "s1/\u00e9=one", "s2/\u00c9=two"}
        << QStringList{"found|@/dst/\u00e9", "auto|@/dst/\u00c9 --> \u00c9 1"} << nothing << noErrors;
    QTest::newRow("exFAT, dotless i and I are two names")
        << "exFAT" << QStringList{"dst/", "s1/\u0131=one", "s2/I=two"} << QStringList{"s1/\u0131>\u0131", "s2/I>I"} << 2
        << none << nothing << QStringList{"dst/I=two", "dst/\u0131=one", "s1/\u0131=one", "s2/I=two"} << nothing
        << nothing << noErrors;
    QTest::newRow("exFAT, one folder under two spellings")
        << "exFAT" << QStringList{"dst/", "s1/Sub/a=one", "s2/SUB/a=two"}
        << QStringList{"s1/Sub/a>Sub/a", "s2/SUB/a>SUB/a"} << 2 << none << nothing
        << QStringList{"dst/Sub/a 1=two", "dst/Sub/a=one", "s1/Sub/a=one", "s2/SUB/a=two"}
        << QStringList{"found|@/dst/Sub/a", "auto|@/dst/SUB/a --> a 1"} << nothing << noErrors;
    QTest::newRow("exFAT, an entry on disk and two of the job")
        << "exFAT" << QStringList{"dst/readme=old", "s1/Readme=one", "s2/README=two"} << items << 2 << none << nothing
        << QStringList{"dst/README 2=two", "dst/Readme 1=one", "dst/readme=old"} + sources
        << QStringList{"found|@/dst/Readme", "found|@/dst/Readme", "auto|@/dst/Readme --> Readme 1",
                       "auto|@/dst/README --> README 2"}
        << nothing << noErrors;
    QTest::newRow("FAT, letter case") << "FAT" << disk << items << 2 << none << nothing
                                      << QStringList{"dst/README 1=two", "dst/Readme=one"} + sources
                                      << found + QStringList{"auto|@/dst/README --> README 1"} << nothing << noErrors;
    // fusefat stores no name beyond ASCII: neither can be placed, and neither is taken for the other's duplicate.
    QTest::newRow("FAT, e acute in both cases")
        << "FAT" << QStringList{"dst/", "s1/\u00e9=one", "s2/\u00c9=two"}
        << QStringList{"s1/\u00e9>\u00e9", "s2/\u00c9>\u00c9"} << 2 << none << nothing
        << QStringList{"dst/", "s1/\u00e9=one", "s2/\u00c9=two"} << nothing << nothing
        << QStringList{"The name cannot be stored on this volume (character \u00e9).",
                       "The name cannot be stored on this volume (character \u00c9)."};
}

void TestDuplicates::namesTheVolumeTakesAsOne()
{
    QFETCH(QString, volume);
    QFETCH(QStringList, disk);
    QFETCH(QStringList, items);
    QFETCH(int, behave);
    QFETCH(QVariantList, answers);
    QFETCH(QStringList, renames);
    QFETCH(QStringList, files);
    QFETCH(QStringList, log);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, errors);

    Tree tree;
    std::unique_ptr<FsFixtures::VolumeMount> mount;
    if (volume == QLatin1String("seam")) {
        Mr_CopyClass::setFoldSeamForTesting(
            [](const QByteArray& a, const QByteArray& b) { return a.toLower() == b.toLower(); });
    } else {
        mount = std::make_unique<FsFixtures::VolumeMount>(
            volume == QLatin1String("exFAT") ? FsFixtures::VolumeKind::Exfat : FsFixtures::VolumeKind::Fat);
        if (!mount->ok())
            QSKIP(mount->skipReason().constData());
        tree.dst = QString::fromUtf8(mount->path()) + QStringLiteral("/dst");
    }
    const auto cleanup = qScopeGuard([] { Mr_CopyClass::setFoldSeamForTesting(nullptr); });
    QVERIFY(tree.build(disk));

    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    for (int i = 0; i < answers.size(); ++i)
        host.answerAt(kDuplicateFound, i + 1, answers[i]);
    owner.setRenames(renames);
    auto job = unsplitJob(tree, {"s1", "s2"}, items, false, behave);
    stage.AddWorkUnit(job);
    QVERIFY(stage.Run());
    QCOMPARE(owner.waitForEnd(60000), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(60000));

    QStringList itemErrors;
    for (const auto& item : std::as_const(job->QLWorkItems))
        itemErrors.append(item->ErrorMessage);
    QCOMPARE(itemErrors, errors);
    QCOMPARE(tree.snapshot(), files); // no probe folder is left behind either
    QCOMPARE(logs(tree, *job), log);
    QCOMPARE(asked(tree, host, kDuplicateFound), questions);
}

// A package on a stick resolved as Replace: on volumes without RENAME_NOREPLACE it is set aside before the new one is
// made at its name (FAT through FUSE loses what a renamed folder holds). Where the new one fails, the old one is back
// whole under its name; where it arrives, nothing of the old one is left.
void TestDuplicates::replacedPackageOnAStick_data()
{
    QTest::addColumn<QString>("volume");
    QTest::addColumn<bool>("fails"); // the new package holds a name the volume refuses
    QTest::addColumn<QStringList>("files");
    for (const QString& volume : {QStringLiteral("exFAT"), QStringLiteral("FAT")}) {
        QTest::newRow(qPrintable(volume + ": the new one fails"))
            << volume << true
            << QStringList{"dst/p.app/deep/er=old2", "dst/p.app/old=old", "s1/p.app/a:b=x", "s1/p.app/new=new"};
        QTest::newRow(qPrintable(volume + ": the new one arrives"))
            << volume << false << QStringList{"dst/p.app/new=new", "s1/p.app/new=new"};
    }
}

void TestDuplicates::replacedPackageOnAStick()
{
    QFETCH(QString, volume);
    QFETCH(bool, fails);
    QFETCH(QStringList, files);

    Tree tree;
    FsFixtures::VolumeMount mount(volume == QLatin1String("exFAT") ? FsFixtures::VolumeKind::Exfat
                                                                   : FsFixtures::VolumeKind::Fat);
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    tree.dst = QString::fromUtf8(mount.path()) + QStringLiteral("/dst");
    QStringList lines{"dst/p.app/old=old", "dst/p.app/deep/er=old2", "s1/p.app/new=new"};
    if (fails)
        lines.append(QStringLiteral("s1/p.app/a:b=x"));
    QVERIFY(tree.build(lines));

    const auto job = replacePackage(tree);
    QVERIFY(job);

    QCOMPARE(job->QLWorkItems[0]->ErrorMessage.isEmpty(), !fails);
    QCOMPARE(tree.snapshot(), files);
    QCOMPARE(job->Log_Notes.filter(QStringLiteral(".quillet-")), QStringList());
}

// On a volume that cannot rename without replacing, a package being replaced is set aside entry by entry. Where its
// replacement does not arrive, every entry of it comes back under its name and nothing of the job's is left: a stop
// (the window closed) while the replacement arrives, or a set-aside that fails halfway (a full stick).
void TestDuplicates::aPackageSetAsideComesBackWhole_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<bool>("onFat");    // a volume that loses what a renamed folder holds: set aside entry by entry
    QTest::addColumn<QString>("error"); // the item's
    QTest::newRow("stopped while the new one arrives") << QByteArray("stop") << false << QString();
    QTest::newRow("stopped while the new one arrives, FAT") << QByteArray("stop") << true << QString();
    QTest::newRow("setting aside fails halfway")
        << QByteArray("fail") << true
        << QStringLiteral("Could not overwrite the Destination File: the Destination volume has not enough free space "
                          "to set the entry to be replaced aside while the new one arrives.");
}

void TestDuplicates::aPackageSetAsideComesBackWhole()
{
    QFETCH(QByteArray, how);
    QFETCH(bool, onFat);
    QFETCH(QString, error);
    struct Reset {
        ~Reset()
        {
            EntryOps::setRenameFlagsRefusedForTesting(false);
            FolderItem::setFaultHook(nullptr);
        }
    } reset;
    Tree tree;
    std::optional<FsFixtures::VolumeMount> mount;
    if (onFat) {
        mount.emplace(FsFixtures::VolumeKind::Fat);
        if (!mount->ok())
            QSKIP(mount->skipReason().constData());
        tree.dst = QString::fromUtf8(mount->path()) + QStringLiteral("/dst");
    }
    QVERIFY(tree.build({"dst/p.app/old=old", "dst/p.app/deep/er=old2", "s1/p.app/new=new", "s1/p.app/two=two"}));
    EntryOps::setRenameFlagsRefusedForTesting(true);

    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    bool acted = false;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        if (acted)
            return 0;
        if (how == "stop" && path.contains("/s1/p.app/")) {
            acted = true;
            stage.Kill();
        } else if (how == "fail" && QByteArrayView(operation) == "copy" && path.endsWith("/p.app/old")) {
            acted = true; // its deep/ has gone aside already
            return ENOSPC;
        }
        return 0;
    });
    auto job = unsplitJob(tree, {"s1"}, {"s1/p.app>p.app"}, false, 3);
    stage.AddWorkUnit(job);
    QVERIFY(stage.Run());
    QVERIFY(stage.waitUntilFinished(60000));

    QVERIFY(acted);
    QCOMPARE(tree.snapshot(),
             (QStringList{"dst/p.app/deep/er=old2", "dst/p.app/old=old", "s1/p.app/new=new", "s1/p.app/two=two"}));
    QCOMPARE(job->QLWorkItems[0]->ErrorMessage, error);
}

// A package resolved as Replace whose new contents run out of room halfway (the volume fills): the name ends with the
// whole old package, and every entry of the new one is back in its source (a move) or gone (a copy); nothing is left
// under a name of the job's. On a volume that swaps two entries, on one that keeps what a renamed folder holds (the
// old package set aside by one rename, the new one made at its name), and on FAT through FUSE (set aside entry by
// entry).
void TestDuplicates::aReplacementThatFailsHalfwayLeavesTheOldOne_data()
{
    QTest::addColumn<int>("kind"); // FsFixtures::VolumeKind
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("stop"); // the job is stopped there instead (the window closed)
    const QList<QPair<const char*, FsFixtures::VolumeKind>> kinds{{"tmpfs", FsFixtures::VolumeKind::Tmpfs},
                                                                  {"exFAT", FsFixtures::VolumeKind::Exfat},
                                                                  {"FAT", FsFixtures::VolumeKind::Fat}};
    for (const auto& [name, kind] : kinds) {
        for (const bool move : {false, true}) {
            for (const bool stop : {false, true})
                QTest::addRow("%s, %s, %s", name, move ? "move" : "copy", stop ? "stopped" : "full")
                    << int(kind) << move << stop;
        }
    }
}

void TestDuplicates::aReplacementThatFailsHalfwayLeavesTheOldOne()
{
    QFETCH(int, kind);
    QFETCH(bool, move);
    QFETCH(bool, stop);
    struct Reset {
        ~Reset() { FolderItem::setFaultHook(nullptr); }
    } reset;
    Tree tree;
    FsFixtures::VolumeMount mount{FsFixtures::VolumeKind(kind)};
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    tree.dst = QString::fromUtf8(mount.path()) + QStringLiteral("/dst");
    const QStringList old{"dst/p.app/deep/er=old2", "dst/p.app/old=old"};
    const QStringList fresh{"s1/p.app/a=new a", "s1/p.app/b=new b", "s1/p.app/c=new c", "s1/p.app/deep/d=new d"};
    QVERIFY(tree.build(old + fresh));

    // From the third entry of the new package that is copied or moved on, the volume is full.
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    int seen = 0;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        const bool entry = QByteArrayView(operation) == (move ? "move" : "copy") && path.contains("/s1/p.app/");
        if (!entry || ++seen < 3)
            return 0;
        if (stop && seen == 3)
            stage.Kill();
        return stop ? 0 : ENOSPC; // and stays full for a second attempt
    });
    auto job = unsplitJob(tree, {"s1"}, {"s1/p.app>p.app"}, move, 3);
    stage.AddWorkUnit(job);
    QVERIFY(stage.Run());
    if (!stop)
        QCOMPARE(owner.waitForEnd(60000), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(60000));

    QVERIFY(seen >= 3);
    const QString error = job->QLWorkItems[0]->ErrorMessage;
    QVERIFY2(stop || error.contains(QLatin1String("Not enough free space")), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String(".quillet-")), qPrintable(error)); // nothing left to name
    QStringList expected = old + fresh;
    expected.sort();
    QCOMPARE(tree.snapshot(), expected);
    QCOMPARE(job->Log_Notes.filter(QStringLiteral(".quillet-")), QStringList());
}

// A package on an exFAT stick holding more than the room left there is replaced by a small one: set aside by one
// rename, it needs no room of its own.
void TestDuplicates::aLargePackageIsReplacedOnAStickWithLittleRoom()
{
    Tree tree;
    FsFixtures::VolumeMount mount(FsFixtures::VolumeKind::Exfat);
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    tree.dst = QString::fromUtf8(mount.path()) + QStringLiteral("/dst");
    QVERIFY(tree.build({"dst/p.app/small=old", "s1/p.app/new=new"}));
    {
        QFile large(tree.dst + QStringLiteral("/p.app/large"));
        QVERIFY(large.open(QIODevice::WriteOnly));
        const QByteArray block(1024 * 1024, 'x');
        for (int i = 0; i < 40; ++i) // of the volume's 64 MB
            QCOMPARE(large.write(block), block.size());
    }
    const auto job = replacePackage(tree);
    QVERIFY(job);

    QCOMPARE(job->QLWorkItems[0]->ErrorMessage, QString());
    QCOMPARE(tree.snapshot(), (QStringList{"dst/p.app/new=new", "s1/p.app/new=new"}));
}

// A package moved from the disk onto a stick whose last free cluster goes to one of its folders: what arrived goes
// back to the disk, though nothing more can be made on the stick on the way out (nothing is renamed there either:
// fusefat loses a file whose rename into a folder with no room to grow fails).
void TestDuplicates::aMovedPackageGoesBackFromAFullStick_data()
{
    QTest::addColumn<int>("kind"); // FsFixtures::VolumeKind
    QTest::addColumn<bool>("back");
    QTest::newRow("exFAT") << int(FsFixtures::VolumeKind::Exfat) << true;
    QTest::newRow("FAT") << int(FsFixtures::VolumeKind::Fat) << true;
}

void TestDuplicates::aMovedPackageGoesBackFromAFullStick()
{
    QFETCH(int, kind);
    QFETCH(bool, back);
    Tree tree;
    FsFixtures::VolumeMount mount{FsFixtures::VolumeKind(kind)};
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    tree.dst = QString::fromUtf8(mount.path()) + QStringLiteral("/dst");
    QStringList fresh;
    for (int i = 0; i < 40; ++i)
        fresh.append(QStringLiteral("s1/p.app/d%1/f=new %1").arg(i, 2, 10, QLatin1Char('0')));
    const QStringList old{"dst/p.app/old=old"};
    QVERIFY(tree.build(old + fresh));
    // The volume filled to the last byte, then a dozen clusters given back: room for some of the new folders.
    struct statvfs volume;
    QVERIFY(::statvfs(mount.path().constData(), &volume) == 0);
    const QString fillerPath = QString::fromUtf8(mount.path()) + QStringLiteral("/filler");
    {
        QFile filler(fillerPath);
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        for (qsizetype size = block.size(); size > 0; size /= 2) {
            while (filler.write(block.constData(), size) == size && filler.flush()) {
            }
        }
        filler.close();
        QVERIFY(QFile::resize(fillerPath, QFileInfo(fillerPath).size() - qint64(volume.f_frsize) * 12));
    }
    const auto job = replacePackage(tree, true);
    QVERIFY(job);
    QVERIFY(QFile::remove(fillerPath));

    const QString error = job->QLWorkItems[0]->ErrorMessage;
    QVERIFY2(error.contains(QLatin1String("Not enough free space")) || error.contains(QLatin1String("Access denied")),
             qPrintable(error));
    QStringList expected = old + fresh;
    expected.sort();
    const QStringList now = tree.snapshot();
    if (back) {
        QVERIFY2(!error.contains(QLatin1String(".quillet-")), qPrintable(error));
        QCOMPARE(now, expected);
        return;
    }
    // Every entry whole, once: in the source, or in the Destination at a path the record names.
    QStringList named;
    const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    for (auto it = quoted.globalMatch(error); it.hasNext();)
        named.append(it.next().captured(1) + QLatin1Char('/'));
    QCOMPARE(named.size(), 2); // what arrived, and the old package set aside
    QStringList contents, expectedContents;
    for (const QString& entry : now) {
        const QString path = tree.full(entry.section(QLatin1Char('='), 0, 0));
        if (entry.startsWith(QLatin1String("dst/")))
            QVERIFY2(std::any_of(named.cbegin(), named.cend(), [&](const QString& at) { return path.startsWith(at); }),
                     qPrintable(entry));
        contents.append(entry.section(QLatin1Char('='), 1));
    }
    for (const QString& entry : expected)
        expectedContents.append(entry.section(QLatin1Char('='), 1));
    contents.sort();
    expectedContents.sort();
    QCOMPARE(contents, expectedContents);
}

// A Replace by a moved package that runs out of room halfway, while another user swaps a folder of its own for one the
// putting back needs (the package in the Source or a folder in it, the folder that arrived in the Destination or a
// folder in it): nothing of the other user's folder goes into the Source or the name, nothing of the package goes into
// the other user's folder, and every entry of the package is in its Source, or where the item's record says.
void TestDuplicates::aTakeBackIsNotRedirected_data()
{
    QTest::addColumn<bool>("sourceSide");
    QTest::addColumn<bool>("deep");         // the folder in the package, not the package itself
    QTest::addColumn<bool>("flagsRefused"); // as on a volume without RENAME_NOREPLACE or RENAME_EXCHANGE
    for (const bool sourceSide : {true, false}) {
        for (const bool deep : {false, true}) {
            for (const bool refused : {false, true})
                QTest::addRow("%s, %s, rename flags %s", sourceSide ? "source" : "destination",
                              deep ? "a folder in it" : "the package", refused ? "refused" : "allowed")
                    << sourceSide << deep << refused;
        }
    }
}

void TestDuplicates::aTakeBackIsNotRedirected()
{
    QFETCH(bool, sourceSide);
    QFETCH(bool, deep);
    QFETCH(bool, flagsRefused);
    struct Reset {
        ~Reset()
        {
            FolderItem::setFaultHook(nullptr);
            EntryOps::setRenameFlagsRefusedForTesting(false);
        }
    } reset;
    Tree tree;
    FsFixtures::VolumeMount mount{FsFixtures::VolumeKind::Tmpfs};
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    tree.dst = QString::fromUtf8(mount.path()) + QStringLiteral("/dst");
    const QStringList old{"dst/p.app/deep/er=old2", "dst/p.app/old=old"};
    const QStringList fresh{"s1/p.app/a=new a", "s1/p.app/b=new b", "s1/p.app/deep/d1=new d1",
                            "s1/p.app/deep/d2=new d2"};
    const QString evil = sourceSide ? QStringLiteral("s1/evil") : QStringLiteral("dst/evil");
    QVERIFY(tree.build(old + fresh + QStringList{evil + QStringLiteral("/payload=payload")}));
    struct stat theirs;
    QVERIFY(::lstat(tree.full(evil).toUtf8().constData(), &theirs) == 0);
    EntryOps::setRenameFlagsRefusedForTesting(flagsRefused);

    // The second entry of the package's folder to be moved finds the volume full; right then the other user swaps.
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    int seen = 0;
    bool swapped = false;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        if (QByteArrayView(operation) != "move" || !path.contains("/s1/p.app/deep/") || ++seen < 2)
            return 0;
        if (!swapped) {
            QString ours;
            if (sourceSide) {
                ours = tree.full(deep ? QStringLiteral("s1/p.app/deep") : QStringLiteral("s1/p.app"));
            } else {
                const QStringList arrived =
                    QDir(tree.dst).entryList({QStringLiteral(".quillet-*")}, QDir::Dirs | QDir::Hidden);
                if (arrived.size() == 1)
                    ours = tree.dst + '/' + arrived.first() + (deep ? QStringLiteral("/deep") : QString());
            }
            swapped = !ours.isEmpty() && ::renameat2(AT_FDCWD, ours.toUtf8().constData(), AT_FDCWD,
                                                     tree.full(evil).toUtf8().constData(), RENAME_EXCHANGE) == 0;
        }
        return ENOSPC;
    });
    auto job = unsplitJob(tree, {"s1"}, {"s1/p.app>p.app"}, true, 3);
    stage.AddWorkUnit(job);
    QVERIFY(stage.Run());
    QCOMPARE(owner.waitForEnd(60000), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(60000));
    QVERIFY(swapped);

    const QString record = job->QLWorkItems[0]->ErrorMessage + QLatin1Char(' ') + job->Log_Notes.join(' ');
    QVERIFY2(!job->QLWorkItems[0]->ErrorMessage.isEmpty(), qPrintable(record));
    QStringList named;
    const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    for (auto it = quoted.globalMatch(record); it.hasNext();)
        named.append(it.next().captured(1) + QLatin1Char('/'));
    // Where the other user's folder is now, by its identity, and what is in it.
    QString theirsNow;
    QStringList payloads;
    const QStringList now = tree.snapshot();
    for (const QString& top : {tree.root, tree.dst}) {
        QDirIterator it(top, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat st;
            if (::lstat(path.toUtf8().constData(), &st) == 0 && st.st_ino == theirs.st_ino &&
                st.st_dev == theirs.st_dev)
                theirsNow = path;
        }
    }
    QVERIFY(!theirsNow.isEmpty());
    QCOMPARE(QDir(theirsNow).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("payload")});
    for (const QString& entry : now) {
        if (entry.endsWith(QLatin1String("=payload")))
            payloads.append(entry);
    }
    QCOMPARE(payloads.size(), 1);

    // The old package whole at the name; every entry of the new one once, in its Source or where the record says.
    for (const QString& entry : old)
        QVERIFY2(now.contains(entry), qPrintable(entry));
    for (const QString& entry : fresh) {
        const QString content = entry.section(QLatin1Char('='), 1);
        const QStringList found = now.filter(QLatin1Char('=') + content);
        QCOMPARE(found.size(), 1);
        const QString path = tree.full(found.first().section(QLatin1Char('='), 0, 0));
        const bool inSource =
            path == tree.full(entry.section(QLatin1Char('='), 0, 0)) && !path.startsWith(theirsNow + QLatin1Char('/'));
        QVERIFY2(inSource ||
                     std::any_of(named.cbegin(), named.cend(), [&](const QString& at) { return path.startsWith(at); }),
                 qPrintable(found.first() + QStringLiteral(" | ") + record));
    }
}

// A package an earlier job was filling at its own name when it was ended (on FAT through FUSE a package is made at its
// name) still holds its marker: a move's may hold the only copy of what it moved, and no later job replaces it; a
// copy's (its source was kept) may be replaced. An entry of a marker's name that is no marker (another user's file, a
// folder) says nothing of what the package holds: it is not replaced either.
void TestDuplicates::anUnfinishedPackageOfAnEarlierMove_data()
{
    QTest::addColumn<QByteArray>("marker"); // made as a job makes it; "@uid": given to that user, "/": a folder
    QTest::addColumn<int>("behave");        // DuplicateMode
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("said"); // in the item's error; empty where it arrived
    const QStringList unfinished{"dst/p.app/.quillet-unfinished-move=", "dst/p.app/moved=moved before"};
    const QString noMark = QStringLiteral("but is no such mark; what the folder holds cannot be told");
    QTest::newRow("a move's, Replace") << QByteArray(".quillet-unfinished-move") << 3
                                       << (unfinished + QStringList{"s1/p.app/new=new"})
                                       << QStringLiteral("left unfinished");
    QTest::newRow("a move's, auto rename") << QByteArray(".quillet-unfinished-move") << 2
                                           << (unfinished + QStringList{"dst/p 1.app/new=new", "s1/"}) << QString();
    QTest::newRow("a copy's, Replace") << QByteArray(".quillet-unfinished-copy") << 3
                                       << QStringList{"dst/p.app/new=new", "s1/"} << QString();
    QTest::newRow("another user's file of a copy marker's name, Replace")
        << QByteArray(".quillet-unfinished-copy@4242") << 3
        << QStringList{"dst/p.app/.quillet-unfinished-copy=", "dst/p.app/moved=moved before", "s1/p.app/new=new"}
        << noMark;
    QTest::newRow("a folder of a move marker's name, Replace")
        << QByteArray(".quillet-unfinished-move/") << 3
        << QStringList{"dst/p.app/.quillet-unfinished-move/", "dst/p.app/moved=moved before", "s1/p.app/new=new"}
        << noMark;
}

void TestDuplicates::anUnfinishedPackageOfAnEarlierMove()
{
    QFETCH(QByteArray, marker);
    QFETCH(int, behave);
    QFETCH(QStringList, after);
    QFETCH(QString, said);
    Tree tree;
    const QString entry = QString::fromUtf8(marker.endsWith('/') ? marker : marker.split('@')[0] + '=');
    QVERIFY(tree.build({"dst/p.app/moved=moved before", "dst/p.app/" + entry, "s1/p.app/new=new"}));
    QVERIFY(FsFixtures::markersAsAJobMakesThem(QFile::encodeName(tree.root)));
    if (marker.contains('@')) {
        const uid_t uid = marker.split('@')[1].toUInt();
        QVERIFY(::chown(QFile::encodeName(tree.full("dst/p.app/" + entry.chopped(1))).constData(), uid, uid) == 0);
    }
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    auto job = unsplitJob(tree, {"s1"}, {"s1/p.app>p.app"}, true, behave);
    stage.AddWorkUnit(job);
    QVERIFY(stage.Run());
    QCOMPARE(owner.waitForEnd(60000), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(60000));

    const QString error = job->QLWorkItems[0]->ErrorMessage;
    QVERIFY2(said.isEmpty() ? error.isEmpty() : error.contains(said), qPrintable(error));
    after.sort();
    QCOMPARE(tree.snapshot(), after);
}

// A package moved or copied onto FAT through FUSE is made at its own name: while it is being filled it holds a marker
// that says so, and the marker goes once it is whole.
void TestDuplicates::aPackageFilledAtItsNameIsMarkedUntilWhole_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("move") << true;
    QTest::newRow("copy") << false;
}

void TestDuplicates::aPackageFilledAtItsNameIsMarkedUntilWhole()
{
    QFETCH(bool, move);
    struct Reset {
        ~Reset() { FolderItem::setFaultHook(nullptr); }
    } reset;
    Tree tree;
    FsFixtures::VolumeMount mount{FsFixtures::VolumeKind::Fat};
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    tree.dst = QString::fromUtf8(mount.path()) + QStringLiteral("/dst");
    QVERIFY(tree.build({"dst/", "s1/p.app/a=a", "s1/p.app/b=b", "s1/p.app/deep/c=c"}));
    const QByteArray marker = tree.dst.toUtf8() + "/p.app/.quillet-unfinished-" + (move ? "move" : "copy");
    QStringList seen;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        if (path.contains("/s1/p.app/") && QByteArrayView(operation) == (move ? "move" : "copy"))
            seen.append(FsFixtures::lexists(marker) ? QStringLiteral("marked") : QStringLiteral("unmarked"));
        return 0;
    });
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    auto job = unsplitJob(tree, {"s1"}, {"s1/p.app>p.app"}, move, 3);
    stage.AddWorkUnit(job);
    QVERIFY(stage.Run());
    QCOMPARE(owner.waitForEnd(60000), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(60000));

    QCOMPARE(job->QLWorkItems[0]->ErrorMessage, QString());
    QVERIFY(seen.size() >= 3);
    QCOMPARE(seen.filter(QStringLiteral("unmarked")), QStringList());
    QVERIFY(!FsFixtures::lexists(marker));
    QStringList expected{"dst/p.app/a=a", "dst/p.app/b=b", "dst/p.app/deep/c=c"};
    expected += move ? QStringList{"s1/"} : QStringList{"s1/p.app/a=a", "s1/p.app/b=b", "s1/p.app/deep/c=c"};
    expected.sort();
    QCOMPARE(tree.snapshot(), expected);
}

// While another job sets a package aside entry by entry for its own Replace (FAT through FUSE), it holds a lock on
// it: this job's Replace of the same package fails at once and touches nothing.
void TestDuplicates::aPackageAnotherJobSetsAsideIsLeft_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("move") << true;
    QTest::newRow("copy") << false;
}

void TestDuplicates::aPackageAnotherJobSetsAsideIsLeft()
{
    QFETCH(bool, move);
    Tree tree;
    FsFixtures::VolumeMount mount{FsFixtures::VolumeKind::Fat};
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    tree.dst = QString::fromUtf8(mount.path()) + QStringLiteral("/dst");
    const QStringList files{"dst/p.app/deep/er=old2", "dst/p.app/old=old", "s1/p.app/new=new"};
    QVERIFY(tree.build(files));
    // The other job's lock, as another process takes it.
    const UniqueFd otherJob(::open(tree.full("dst/p.app").toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(otherJob && ::flock(otherJob.get(), LOCK_EX | LOCK_NB) == 0);

    const auto job = replacePackage(tree, move);
    QVERIFY(job);
    const QString error = job->QLWorkItems[0]->ErrorMessage;
    QVERIFY2(error.contains(QLatin1String("another job is replacing this entry")), qPrintable(error));
    QCOMPARE(tree.snapshot(), files);
}

// A package in the lower layer of an overlay cannot be renamed (EXDEV) and so cannot be replaced: the item's reason
// says what the volume answered, and both packages stay whole.
void TestDuplicates::aReplaceTheVolumeRefusesSaysWhy()
{
    Tree tree;
    FsFixtures::TmpfsMount upper(4 * 1024 * 1024);
    if (!upper.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    const QByteArray lower = tree.root.toUtf8() + "/lower", top = tree.root.toUtf8() + "/merged";
    QVERIFY(::mkdir(lower.constData(), 0755) == 0 && ::mkdir(top.constData(), 0755) == 0);
    QVERIFY(::mkdir(upper.path() + "/up", 0755) == 0 && ::mkdir(upper.path() + "/work", 0755) == 0);
    QVERIFY(FsFixtures::build(lower, {"dst/p.app/old=old"}));
    const QByteArray options =
        "lowerdir=" + lower + ",upperdir=" + upper.path() + "/up,workdir=" + upper.path() + "/work";
    if (::mount("overlay", top.constData(), "overlay", 0, options.constData()) != 0)
        QSKIP("an overlay cannot be mounted here");
    const auto unmount = qScopeGuard([&] { ::umount2(top.constData(), MNT_DETACH); });
    tree.dst = QString::fromUtf8(top) + QStringLiteral("/dst");
    QVERIFY(tree.build({"s1/p.app/new=new"}));

    const auto job = replacePackage(tree);
    QVERIFY(job);
    QCOMPARE(job->QLWorkItems[0]->ErrorMessage,
             QStringLiteral("Could not overwrite the Destination File: 18 - Invalid cross-device link"));
    QVERIFY(tree.snapshot().contains(QStringLiteral("dst/p.app/old=old")));
    QVERIFY(tree.snapshot().contains(QStringLiteral("s1/p.app/new=new")));
}

// The entry resolved as Replace is held from the duplicate step on: a volume that gives an entry nothing holds another
// number once the kernel forgets it (an overlay's folders, taken as a volume whose numbers last) still has it as the
// one the user was asked about when its item begins, and the Replace takes it.
void TestDuplicates::aReplaceTakesItsEntryThoughTheVolumeNumbersItAnew()
{
    FsFixtures::RenumberingVolume volume;
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    Tree tree;
    tree.dst = QString::fromLocal8Bit(volume.path()) + QStringLiteral("/dst");
    QVERIFY(tree.build({"dst/p.app/old=old", "s1/p.app/new=new"}));
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    bool forgot = false;
    host.onEvent([&](const TraceEvent& e) {
        if (e.name == QLatin1String("Part3_MoveOrCopyTheFiles_Started"))
            forgot = volume.forgetAll().ok;
    });
    auto job = unsplitJob(tree, {"s1"}, {"s1/p.app>p.app"}, false, 3);
    stage.AddWorkUnit(job);
    QVERIFY(stage.Run());
    QCOMPARE(owner.waitForEnd(60000), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(60000));
    QVERIFY(forgot);
    QCOMPARE(job->QLWorkItems[0]->ErrorMessage, QString());
    QCOMPARE(tree.snapshotOf(tree.dst, QString()), QStringList{QStringLiteral("p.app/new=new")});
}

// On a volume that cannot swap two entries, the package to be replaced is set aside under a fresh name. Another user
// swaps a folder of its own in there, and another entry takes the name at the last moment: the new package goes
// back, the other user's folder is not put at the name, and the record says where the old package is now.
void TestDuplicates::anEntrySetAsideIsToldByItself()
{
    struct Reset {
        ~Reset()
        {
            Mr_CopyClass::setActSeamForTesting(nullptr);
            EntryOps::setRenameFlagsRefusedForTesting(false);
        }
    } reset;
    Tree tree;
    QVERIFY(tree.build({"dst/p.app/old=old", "dst/evil/payload=payload", "s1/p.app/new=new"}));
    EntryOps::setRenameFlagsRefusedForTesting(true);
    const QByteArray dst = tree.full("dst").toUtf8();
    bool swapped = false;
    Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray& path) {
        if (qstrcmp(act, "place") != 0 || !path.endsWith("/p.app") || swapped)
            return;
        for (const QString& name :
             QDir(tree.full("dst")).entryList({QStringLiteral(".quillet-*")}, QDir::Dirs | QDir::Hidden)) {
            const QByteArray aside = dst + '/' + name.toUtf8();
            if (FsFixtures::lexists(aside + "/old"))
                swapped = ::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, (dst + "/evil").constData(),
                                      RENAME_EXCHANGE) == 0;
        }
        QVERIFY(FsFixtures::writeFile(dst + "/p.app", "theirs")); // the name taken at the last moment
    });
    const auto job = replacePackage(tree);
    QVERIFY(job);
    QVERIFY(swapped);

    const QString error = job->QLWorkItems[0]->ErrorMessage;
    QVERIFY2(error.contains(QStringLiteral("The entry it was to replace stays at \"") + tree.full("dst/evil") +
                            QLatin1Char('"')),
             qPrintable(error));
    const QStringList now = tree.snapshot();
    QVERIFY(now.contains(QStringLiteral("dst/p.app=theirs")));
    QVERIFY(now.contains(QStringLiteral("dst/evil/old=old")));
    QVERIFY(now.contains(QStringLiteral("s1/p.app/new=new")));
    QCOMPARE(now.filter(QStringLiteral("=payload")).size(), 1);
    QVERIFY(!now.contains(QStringLiteral("dst/p.app/payload=payload")));
}

// A Replace by a moved package while another user acts on what the move holds: swaps the folder that arrived in the
// Destination for a folder of its own as the move ends, moves that folder away as the volume fills, or puts a file of
// its own at the package's name in the Source as the volume fills. The name never gets the other user's folder,
// nothing of the package goes to the other user, and every entry of the package is once in its Source folder or
// where the item's record says.
void TestDuplicates::aMoveGoesByWhatItHoldsNotByNames_data()
{
    QTest::addColumn<QString>("act");       // "swap", "away" or "file"
    QTest::addColumn<bool>("flagsRefused"); // as on a volume without RENAME_NOREPLACE or RENAME_EXCHANGE
    for (const bool refused : {false, true}) {
        const char* flags = refused ? "refused" : "allowed";
        QTest::addRow("the folder that arrived swapped as the move ends, rename flags %s", flags)
            << QStringLiteral("swap") << refused;
        QTest::addRow("the folder that arrived moved away as the volume fills, rename flags %s", flags)
            << QStringLiteral("away") << refused;
        QTest::addRow("a file at the package's name in the Source as the volume fills, rename flags %s", flags)
            << QStringLiteral("file") << refused;
    }
}

void TestDuplicates::aMoveGoesByWhatItHoldsNotByNames()
{
    QFETCH(QString, act);
    QFETCH(bool, flagsRefused);
    struct Reset {
        ~Reset()
        {
            FolderItem::setFaultHook(nullptr);
            EntryOps::setRenameFlagsRefusedForTesting(false);
        }
    } reset;
    Tree tree;
    FsFixtures::VolumeMount mount{FsFixtures::VolumeKind::Tmpfs};
    if (!mount.ok())
        QSKIP(mount.skipReason().constData());
    tree.dst = QString::fromUtf8(mount.path()) + QStringLiteral("/dst");
    const QStringList old{"dst/p.app/deep/er=old2", "dst/p.app/old=old"};
    const QStringList fresh{"s1/p.app/a=new a", "s1/p.app/b=new b", "s1/p.app/deep/d1=new d1",
                            "s1/p.app/deep/d2=new d2"};
    QVERIFY(tree.build(old + fresh + QStringList{QStringLiteral("dst/evil/payload=payload")}));
    EntryOps::setRenameFlagsRefusedForTesting(flagsRefused);

    // The second entry of the package's folder to be moved: the other user acts; unless the move is to end whole,
    // the volume is full right then.
    ScriptedHost host;
    ScriptedCopyOwner owner(host);
    Mr_CopyClass stage(&owner);
    int seen = 0;
    bool acted = false;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        if (QByteArrayView(operation) != "move" || !path.contains("/s1/p.app/deep/") || ++seen < 2)
            return 0;
        if (!acted) {
            const QStringList arrived =
                QDir(tree.dst).entryList({QStringLiteral(".quillet-*")}, QDir::Dirs | QDir::Hidden);
            const QByteArray ours = arrived.size() == 1 ? (tree.dst + '/' + arrived.first()).toUtf8() : QByteArray();
            const QByteArray package = tree.full(QStringLiteral("s1/p.app")).toUtf8();
            if (act == QLatin1String("swap"))
                acted = !ours.isEmpty() &&
                        ::renameat2(AT_FDCWD, ours.constData(), AT_FDCWD,
                                    tree.full(QStringLiteral("dst/evil")).toUtf8().constData(), RENAME_EXCHANGE) == 0;
            else if (act == QLatin1String("away"))
                acted = !ours.isEmpty() &&
                        ::rename(ours.constData(), tree.full(QStringLiteral("dst/away")).toUtf8().constData()) == 0;
            else
                acted = ::rename(package.constData(), (package + ".gone").constData()) == 0 &&
                        FsFixtures::build(tree.root.toUtf8(), {"s1/p.app=their file"});
        }
        return act == QLatin1String("swap") ? 0 : ENOSPC;
    });
    auto job = unsplitJob(tree, {"s1"}, {"s1/p.app>p.app"}, true, 3);
    stage.AddWorkUnit(job);
    QVERIFY(stage.Run());
    QCOMPARE(owner.waitForEnd(60000), QStringLiteral("CopyDone"));
    QVERIFY(stage.waitUntilFinished(60000));
    QVERIFY(acted);

    const QString record = job->QLWorkItems[0]->ErrorMessage + QLatin1Char(' ') + job->Log_Notes.join(' ');
    QVERIFY2(!job->QLWorkItems[0]->ErrorMessage.isEmpty(), qPrintable(record));
    QStringList named;
    const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    for (auto it = quoted.globalMatch(record); it.hasNext();)
        named.append(it.next().captured(1) + QLatin1Char('/'));
    const QStringList now = tree.snapshot();
    // The other user's entries as they were, none at the Destination name; the old package whole at it.
    QCOMPARE(now.filter(QStringLiteral("=payload")).size(), 1);
    QVERIFY2(!now.contains(QStringLiteral("dst/p.app/payload=payload")), qPrintable(now.join(' ')));
    if (act == QLatin1String("file"))
        QVERIFY(now.contains(QStringLiteral("s1/p.app=their file")));
    for (const QString& entry : old)
        QVERIFY2(now.contains(entry), qPrintable(entry + QStringLiteral(" | ") + now.join(' ')));
    // Every entry of the new package once, in its Source folder (wherever that is now, where the record says) or
    // where the record says.
    for (const QString& entry : fresh) {
        const QString content = entry.section(QLatin1Char('='), 1);
        const QStringList found = now.filter(QLatin1Char('=') + content);
        QVERIFY2(found.size() == 1, qPrintable(entry + QStringLiteral(" | ") + now.join(' ')));
        const QString path = tree.full(found.first().section(QLatin1Char('='), 0, 0));
        QVERIFY2(path == tree.full(entry.section(QLatin1Char('='), 0, 0)) ||
                     std::any_of(named.cbegin(), named.cend(), [&](const QString& at) { return path.startsWith(at); }),
                 qPrintable(found.first() + QStringLiteral(" | ") + record));
    }
}

QTEST_GUILESS_MAIN(TestDuplicates)
#include "tst_duplicates.moc"
