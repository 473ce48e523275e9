// What an earlier job left in the folders a job writes into or reads from: entries under a job's temporary names and
// packages still marked unfinished. Only names of the job's exact shape are a job's; what a running job still uses
// fails nothing; each leftover is named with what it may hold and whose it is; an empty temporary folder is removed
// with a note, a file never is; only what may hold the only copy of something keeps the job from success.
#include "support/JobRecords.h"

#include "fixtures/ChildRun.h"
#include "fixtures/FsFixtures.h"
#include "fixtures/VolumeMount.h"
#include "job/Leftovers.h"
#include "platform/FolderItem.h"
#include "platform/FolderLock.h"
#include "platform/UniqueFd.h"
#include "stages/copy/Mr_CopyClass.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What a named leftover may hold, by the word the rows use.
const QHash<QString, QString> kWhat{
    {"older", "left by an older version of the program: it may hold the only copy of moved items"},
    {"copy", "a partial copy: its source was kept"},
    {"move", "entries a job was moving: it may hold their only copy"},
    {"aside", "an entry a job had set aside from its name: it may be its only copy"},
    {"passing", "an entry a job was removing or putting back under its name: it may be its only copy"},
    {"work", "a working folder of a job: what is in it may be the only copy of entries on their way out of a source"},
    {"unfinished move", "a package a job was moving into, left unfinished: it may hold the only copy of moved entries"},
    {"unfinished copy", "a package a job was copying into, left unfinished: a partial copy, its source was kept"},
    {"reserved",
     "an empty placeholder that a job made at this name for \"%1\", which did not take it: what was to have "
     "this name is there"},
};

QByteArray before(const QByteArray& line, char separator)
{
    return line.contains(separator) ? line.left(line.indexOf(separator)) : line;
}

} // namespace

class TestLeftovers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void inTheDestination_data();
    void inTheDestination();
    void inTheSource_data();
    void inTheSource();
    void aRunningJobsTemporaryIsInUse_data();
    void aRunningJobsTemporaryIsInUse();
    void namedWhateverTheDuplicateAnswer_data();
    void namedWhateverTheDuplicateAnswer();
    void anArrivalThatCannotBeLockedFailsItsItem_data();
    void anArrivalThatCannotBeLockedFailsItsItem();
    void anEntryOfAMarkersNameFailsItsItem_data();
    void anEntryOfAMarkersNameFailsItsItem();
    void aDropBoxTakesFolderItems_data();
    void aDropBoxTakesFolderItems();
    void anItemHeldLockedSaysWhoHoldsIt_data();
    void anItemHeldLockedSaysWhoHoldsIt();

private:
    QTemporaryDir m_home; // the log folder and settings of the runs
};

namespace {

// Makes FolderLock::take answer err for the folders with the identities given (a lock that cannot be asked: no
// descriptor left, a volume that locks nothing), for as long as it lives.
struct LockRefused {
    explicit LockRefused(QHash<FolderId, int> refused)
    {
        FolderLock::setTakeSeamForTesting([refused = std::move(refused)](int fd) {
            struct stat st {};
            return ::fstat(fd, &st) == 0 ? refused.value(FolderId::of(st), 0) : 0;
        });
    }
    // Every folder.
    explicit LockRefused(int err)
    {
        FolderLock::setTakeSeamForTesting([err](int) { return err; });
    }
    ~LockRefused() { FolderLock::setTakeSeamForTesting(nullptr); }
    LockRefused(const LockRefused&) = delete;
    LockRefused& operator=(const LockRefused&) = delete;
};

FolderId idOf(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 ? FolderId::of(st) : FolderId();
}

// The run of aDropBoxTakesFolderItems as the user who may not read the destination: "D|root" of the parent's run.
constexpr const char* kDropBoxChild = "QUILLET_DROPBOX_CHILD";
constexpr uid_t kDropBoxUser = 4243;

// Every entry below path: "name/" for a folder, "name=content" for a file, in order.
QStringList treeOf(const QByteArray& path)
{
    QStringList out;
    QDirIterator it(QString::fromUtf8(path), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        const QString name = entry.filePath().mid(QString::fromUtf8(path).size() + 1);
        out.append(entry.isDir()
                       ? name + '/'
                       : name + '=' + QString::fromUtf8(FsFixtures::readFile(QFile::encodeName(entry.filePath()))));
    }
    out.sort();
    return out;
}

// What the outcome line on standard error says after "; exit 3: ", or "" where it says nothing more.
QString exitCause(const QString& err)
{
    static const QRegularExpression line(QStringLiteral("quillet-job: outcome: [^\\n]*?; exit 3: ([^\\n]*)\\n"));
    return line.match(err).captured(1);
}

} // namespace

void TestLeftovers::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
}

void TestLeftovers::inTheDestination_data()
{
    // Below D, the unsplit's destination: FsFixtures lines, or "path=held" (a folder, held locked as the job that made
    // it holds it while it uses it), "path=writing" (a file held open for writing, as a job filling it does);
    // "@other" after one gives it to a user without an account here (FsFixtures::namelessUid), "other" as an owner.
    // Folders are 0700, as a job makes them.
    QTest::addColumn<QByteArrayList>("entries");
    QTest::addColumn<QByteArray>("mode"); // "--move" or nothing
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("notes");    // "path|what|owner" below D, or "path|removed|owner"
    QTest::addColumn<QStringList>("message");  // "path|what|owner" named in the job's closing message
    QTest::addColumn<QByteArrayList>("gone");  // below D, removed by the job
    QTest::addColumn<QByteArrayList>("stays"); // below D, still there

    const int done = 0, itemErrors = 3;
    QTest::newRow("a user's own .quillet-notes.txt is no leftover")
        << QByteArrayList{".quillet-notes.txt=mine", ".quillet-moved-0123456789abcdef=mine too"} << QByteArray("--move")
        << done << QStringList{} << QStringList{} << QByteArrayList{}
        << QByteArrayList{".quillet-notes.txt", ".quillet-moved-0123456789abcdef"};
    QTest::newRow("a folder a running job holds, with what it moved, fails nothing")
        << QByteArrayList{".quillet-move-00000000000000b1=held", ".quillet-move-00000000000000b1/x=moved"}
        << QByteArray() << done << QStringList{} << QStringList{} << QByteArrayList{}
        << QByteArrayList{".quillet-move-00000000000000b1/x"};
    QTest::newRow("a file a running job is writing fails nothing")
        << QByteArrayList{".quillet-copy-00000000000000b2=writing"} << QByteArray() << done << QStringList{}
        << QStringList{} << QByteArrayList{} << QByteArrayList{".quillet-copy-00000000000000b2"};
    QTest::newRow("another user's folder of the older shape: named with its owner")
        << QByteArrayList{".quillet-0123456789abcdef/f=theirs@other", ".quillet-0123456789abcdef@other"} << QByteArray()
        << itemErrors << QStringList{".quillet-0123456789abcdef|older|other"}
        << QStringList{".quillet-0123456789abcdef|older|other"} << QByteArrayList{}
        << QByteArrayList{".quillet-0123456789abcdef/f"};
    // As a job makes them: its user's, 0700. Another user's empty folder at such a name holds nothing either: it stays,
    // unnamed.
    QTest::newRow("empty temporary folders nobody holds are removed; an empty file is not; another user's stays")
        << QByteArrayList{".quillet-aside-00000000000000c1/", ".quillet-00000000000000c2/",
                          ".quillet-work-00000000000000c3/", ".quillet-passing-00000000000000c4",
                          ".quillet-move-00000000000000c6/@other"}
        << QByteArray("--move") << itemErrors
        << QStringList{".quillet-00000000000000c2|removed|root", ".quillet-aside-00000000000000c1|removed|root",
                       ".quillet-passing-00000000000000c4|passing|root", ".quillet-work-00000000000000c3|removed|root"}
        << QStringList{".quillet-passing-00000000000000c4|passing|root"}
        << QByteArrayList{".quillet-aside-00000000000000c1", ".quillet-00000000000000c2",
                          ".quillet-work-00000000000000c3"}
        << QByteArrayList{".quillet-passing-00000000000000c4", ".quillet-move-00000000000000c6"};
    QTest::newRow("an empty folder a running job holds stays")
        << QByteArrayList{".quillet-work-00000000000000c5=held"} << QByteArray() << done << QStringList{}
        << QStringList{} << QByteArrayList{} << QByteArrayList{".quillet-work-00000000000000c5"};
    QTest::newRow("a partial copy is named as one, and fails nothing")
        << QByteArrayList{".quillet-copy-00000000000000d1=part"} << QByteArray() << done
        << QStringList{".quillet-copy-00000000000000d1|copy|root"} << QStringList{} << QByteArrayList{}
        << QByteArrayList{".quillet-copy-00000000000000d1"};
    QTest::newRow("moved entries: named, and the job is no success")
        << QByteArrayList{".quillet-move-00000000000000d2/x=moved"} << QByteArray() << itemErrors
        << QStringList{".quillet-move-00000000000000d2|move|root"}
        << QStringList{".quillet-move-00000000000000d2|move|root"} << QByteArrayList{}
        << QByteArrayList{".quillet-move-00000000000000d2/x"};
    QTest::newRow("a package a move left unfinished: named, and the job is no success")
        << QByteArrayList{"p.app/.quillet-unfinished-move", "p.app/x=moved"} << QByteArray("--move") << itemErrors
        << QStringList{"p.app|unfinished move|root"} << QStringList{"p.app|unfinished move|root"} << QByteArrayList{}
        << QByteArrayList{"p.app/x", "p.app/.quillet-unfinished-move"};
    QTest::newRow("a package a copy left unfinished: named, and fails nothing")
        << QByteArrayList{"p.app/.quillet-unfinished-copy", "p.app/x=part"} << QByteArray() << done
        << QStringList{"p.app|unfinished copy|root"} << QStringList{} << QByteArrayList{} << QByteArrayList{"p.app/x"};
    // A lock that cannot be asked says nothing of whether a running job holds the folder: it is named, never removed.
    QTest::newRow("an empty temporary folder whose lock cannot be asked (no descriptor left) is named, not removed")
        << QByteArrayList{".quillet-work-00000000000000f1=lock:24"} << QByteArray() << itemErrors
        << QStringList{".quillet-work-00000000000000f1|work|root"}
        << QStringList{".quillet-work-00000000000000f1|work|root"} << QByteArrayList{}
        << QByteArrayList{".quillet-work-00000000000000f1"};
    QTest::newRow("an empty temporary folder on a volume that locks nothing is named, not removed")
        << QByteArrayList{".quillet-move-00000000000000f2=lock:37"} << QByteArray("--move") << itemErrors
        << QStringList{".quillet-move-00000000000000f2|move|root"}
        << QStringList{".quillet-move-00000000000000f2|move|root"} << QByteArrayList{}
        << QByteArrayList{".quillet-move-00000000000000f2"};
    // Only a marker as a job makes it (its user's, 0600, one link) says an earlier job left the package unfinished.
    QTest::newRow("another user's file of a marker's name makes no package unfinished")
        << QByteArrayList{"p.app/.quillet-unfinished-move@other", "p.app/x=theirs"} << QByteArray("--move") << done
        << QStringList{} << QStringList{} << QByteArrayList{}
        << QByteArrayList{"p.app/x", "p.app/.quillet-unfinished-move"};
    QTest::newRow("a marked package a running job holds fails nothing")
        << QByteArrayList{"p.app=held", "p.app/.quillet-unfinished-move", "p.app/x=moving"} << QByteArray() << done
        << QStringList{} << QStringList{} << QByteArrayList{} << QByteArrayList{"p.app/x"};
}

// An unsplit of S1 (one file) into D, where the entries of the row stand.
void TestLeftovers::inTheDestination()
{
    QFETCH(QByteArrayList, entries);
    QFETCH(QByteArray, mode);
    QFETCH(int, status);
    QFETCH(QStringList, notes);
    QFETCH(QStringList, message);
    QFETCH(QByteArrayList, gone);
    QFETCH(QByteArrayList, stays);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    const QByteArray d = root + "/D";
    QVERIFY(FsFixtures::build(root, {"S1/a=1", "D/"}));
    std::vector<UniqueFd> open;
    std::vector<FolderLock> locks;
    QHash<FolderId, int> refused; // "path=lock:errno": a folder whose lock cannot be asked
    for (const QByteArray& line : entries) {
        const QByteArray entry = before(line, '@');
        const QByteArray path = d + '/' + before(entry, '=');
        const QByteArray kind = entry.contains('=') ? entry.mid(entry.indexOf('=') + 1) : QByteArray();
        if (kind == "held") {
            QVERIFY(::mkdir(path.constData(), 0700) == 0 || errno == EEXIST);
            open.emplace_back(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            QVERIFY(open.back().valid());
            QCOMPARE(locks.emplace_back().take(open.back().get()), 0);
        } else if (kind.startsWith("lock:")) {
            QVERIFY(::mkdir(path.constData(), 0700) == 0);
            refused.insert(idOf(path), kind.mid(5).toInt());
        } else if (kind == "writing") {
            open.emplace_back(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            QVERIFY(open.back().valid());
            QVERIFY(::write(open.back().get(), "part", 4) == 4);
        } else if (!FsFixtures::lexists(path)) {
            QVERIFY(FsFixtures::build(d, {entry}));
            if (entry.endsWith('/')) // as a job makes its folders
                QVERIFY(::chmod(path.constData(), 0700) == 0);
        }
        if (line.contains('@')) {
            const uid_t uid = FsFixtures::namelessUid();
            QVERIFY(::chown(path.constData(), uid, uid) == 0);
            struct stat st {};
            if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                QVERIFY(::chmod(path.constData(), 0700) == 0);
        }
    }
    QVERIFY(FsFixtures::markersAsAJobMakesThem(d));
    QList<QByteArray> arguments{"unsplit", d, root + "/S1"};
    if (!mode.isEmpty())
        arguments.append(mode);
    const LockRefused lockRefused(refused);
    const JobRecords::Outcome run = JobRecords::run(arguments);

    const QString at = QString::fromUtf8(d) + '/';
    const auto owner = [](const QString& token) {
        return token == "other" ? QStringLiteral("uid %1").arg(FsFixtures::namelessUid()) : token;
    };
    const auto named = [&](const QString& row) {
        const QStringList parts = row.split('|');
        return QStringLiteral("\"%1\" (%2; owned by %3)").arg(at + parts[0], kWhat.value(parts[1]), owner(parts[2]));
    };
    QStringList expectedNotes;
    for (const QString& row : notes) {
        const QStringList parts = row.split('|');
        expectedNotes.append(
            parts[1] == "removed"
                ? QStringLiteral("\"%1\", an empty folder that another job left under a temporary name (owned by %2), "
                                 "was removed.")
                      .arg(at + parts[0], owner(parts[2]))
                : named(row) + QStringLiteral(" was found in the Destination, left by another job that was ended "
                                              "outright; it was kept."));
    }
    QCOMPARE(run.of("note"), expectedNotes);
    QStringList expectedMessages;
    if (!message.isEmpty()) {
        QStringList texts;
        for (const QString& row : message)
            texts.append(named(row));
        expectedMessages.append(QStringLiteral("Mr. Copy says: The Destination holds entries that an earlier job left "
                                               "behind when it was ended outright: %1. Each may hold the only copy "
                                               "of what that job moved: look inside them before you delete anything.")
                                    .arg(texts.join(", ")));
    }
    QCOMPARE(run.of("message"), expectedMessages);
    QCOMPARE(run.of("item"), QStringList{at + "a\tok"});
    QCOMPARE(run.status, status);
    for (const QByteArray& path : gone)
        QVERIFY2(!FsFixtures::lexists(d + '/' + path), path.constData());
    for (const QByteArray& path : stays)
        QVERIFY2(FsFixtures::lexists(d + '/' + path), path.constData());
}

void TestLeftovers::inTheSource_data()
{
    QTest::addColumn<QByteArrayList>("tree");  // below the work folder; the job's source is S
    QTest::addColumn<QStringList>("notes");    // below S: "path|removed|owner", or "path|what|owner[|for]" kept
    QTest::addColumn<QStringList>("moved");    // below S, the items that arrived
    QTest::addColumn<QByteArrayList>("stays"); // below S, still there afterwards

    QTest::newRow("a user's own .quillet-notes.txt is an item, moved with the rest")
        << QByteArrayList{"S/a=1", "S/.quillet-notes.txt=mine", "S/sub/.quillet-0123=x"} << QStringList{}
        << QStringList{".quillet-notes.txt", "a", "sub/.quillet-0123"} << QByteArrayList{};
    // A second signal ends a --move outright: the private folders it made in the source's folders stay, empty.
    QTest::newRow("empty folders a job left in the source's folders are removed, with a note")
        << QByteArrayList{"S/a=1", "S/sub/b=2", "S/sub/.quillet-work-00000000000000e1/",
                          "S/sub/deep/.quillet-00000000000000e2/", "S/sub/deep/c=3"}
        << QStringList{"sub/.quillet-work-00000000000000e1|removed|root",
                       "sub/deep/.quillet-00000000000000e2|removed|root"}
        << QStringList{"a", "sub/b", "sub/deep/c"} << QByteArrayList{};
    QTest::newRow("a working folder with something in it stays, named as what it may hold")
        << QByteArrayList{"S/a=1", "S/sub/.quillet-work-00000000000000e3/x=on its way"}
        << QStringList{"sub/.quillet-work-00000000000000e3|work|root"} << QStringList{"a"}
        << QByteArrayList{"sub/.quillet-work-00000000000000e3/x"};
    // Ended outright between the two, a job leaves the name it reserves (an empty file) beside what was to take it,
    // whose name is tied to that name (its last digits: of a hash of "f4"; of "elsewhere").
    QTest::newRow("an empty file beside a temporary tied to its name is that job's reservation: no item, named")
        << QByteArrayList{"S/a=1", "S/sub/f4=", "S/sub/.quillet-move-00000000000000e4-608cdb524384f5ee=the copy"}
        << QStringList{"sub/.quillet-move-00000000000000e4-608cdb524384f5ee|move|root",
                       "sub/f4|reserved|root|sub/.quillet-move-00000000000000e4-608cdb524384f5ee"}
        << QStringList{"a"} << QByteArrayList{"sub/.quillet-move-00000000000000e4-608cdb524384f5ee", "sub/f4"};
    QTest::newRow("a user's own empty file beside a temporary tied to another name is an item")
        << QByteArrayList{"S/f4=", "S/.quillet-move-00000000000000e5-7b1b763ee8f62eb8=the copy"}
        << QStringList{".quillet-move-00000000000000e5-7b1b763ee8f62eb8|move|root"} << QStringList{"f4"}
        << QByteArrayList{".quillet-move-00000000000000e5-7b1b763ee8f62eb8"};
}

// A split --move of S that takes every invisible item.
void TestLeftovers::inTheSource()
{
    QFETCH(QByteArrayList, tree);
    QFETCH(QStringList, notes);
    QFETCH(QStringList, moved);
    QFETCH(QByteArrayList, stays);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    QVERIFY(FsFixtures::build(root, tree));
    for (const QByteArray& line : tree) {
        if (line.endsWith('/')) // as a job makes its folders
            QVERIFY(::chmod((root + '/' + line).constData(), 0700) == 0);
    }
    const JobRecords::Outcome run =
        JobRecords::run({"split", root + "/S", root + "/L", "--move", "--invisibles", "7", "--max-items", "100"});

    const QString s = QString::fromUtf8(root) + "/S/";
    QStringList expectedNotes;
    for (const QString& row : notes) {
        const QStringList parts = row.split('|');
        expectedNotes.append(
            parts[1] == "removed"
                ? QStringLiteral("\"%1\", an empty folder that an earlier job left under a temporary name (owned by "
                                 "%2), was removed.")
                      .arg(s + parts[0], parts[2])
                : QStringLiteral("\"%1\" (%2; owned by %3) was left by an earlier job that was ended outright: it is "
                                 "no item of this job and was kept where it is.")
                      .arg(s + parts[0],
                           parts.size() > 3 ? kWhat.value(parts[1]).arg(s + parts[3]) : kWhat.value(parts[1]),
                           parts[2]));
    }
    QCOMPARE(run.of("note"), expectedNotes);
    QCOMPARE(run.of("message"), QStringList());
    QCOMPARE(run.status, 0);
    const QString part = QString::fromUtf8(root) + "/L/S   1 of 1/";
    QStringList items;
    for (const QString& item : moved)
        items.append(part + item + "\tok");
    QStringList got = run.of("item");
    got.sort();
    QCOMPARE(got, items);
    for (const QByteArray& path : stays)
        QVERIFY2(FsFixtures::lexists(root + "/S/" + path), path.constData());
    // Nothing else stays in the source but its emptied folders.
    QStringList left;
    QDirIterator it(QString::fromUtf8(root) + "/S",
                    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
            left.append(path.mid(s.size()));
    }
    QStringList expectedLeft;
    for (const QByteArray& path : stays)
        expectedLeft.append(QString::fromUtf8(path));
    left.sort();
    QCOMPARE(left, expectedLeft);
}

void TestLeftovers::aRunningJobsTemporaryIsInUse_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("at"); // "walk": while the package's entries arrive; "place": before it takes its name
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("a copy, while its entries arrive") << QByteArray() << QByteArray("walk") << QByteArray("copy");
    QTest::newRow("a copy, before it takes its name") << QByteArray() << QByteArray("place") << QByteArray("copy");
    QTest::newRow("a move, renamed whole, before it takes its name")
        << QByteArray("--move") << QByteArray("place") << QByteArray("move");
}

// Another job that looks at the destination while this one places a package there (the rows' seams stand for it)
// finds the package's temporary folder in use: it neither names nor removes it.
void TestLeftovers::aRunningJobsTemporaryIsInUse()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, at);
    QFETCH(QByteArray, kind);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    const QByteArray d = root + "/D";
    QVERIFY(FsFixtures::build(root, {"S1/p.app/x1=1", "S1/p.app/x2=2", "D/"}));
    QList<Leftovers::Look> seen;
    QList<QByteArray> names;
    const auto look = [&] {
        const UniqueFd dfd(::open(d.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QList<QByteArray> entries;
        for (const QString& name :
             QDir(QString::fromUtf8(d)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            entries.append(QFile::encodeName(name));
        for (const QByteArray& name : std::as_const(entries)) {
            Leftovers::Found found;
            seen.append(Leftovers::look(dfd.get(), name, true, true, &found));
            names.append(name);
        }
    };
    struct Reset {
        ~Reset()
        {
            FolderItem::setFaultHook(nullptr);
            Mr_CopyClass::setActSeamForTesting(nullptr);
        }
    } reset;
    if (at == "walk") {
        FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
            if (qstrcmp(operation, "copy") == 0 && path.endsWith("/p.app/x2"))
                look();
            return 0;
        });
    } else {
        Mr_CopyClass::setActSeamForTesting([&](const char* act, const QByteArray& path) {
            if (qstrcmp(act, "place") == 0 && path.endsWith("/p.app"))
                look();
        });
    }
    QList<QByteArray> arguments{"unsplit", d, root + "/S1"};
    if (!mode.isEmpty())
        arguments.append(mode);
    const JobRecords::Outcome run = JobRecords::run(arguments);

    QCOMPARE(names.size(), 1);
    QVERIFY2(names[0].startsWith(".quillet-" + kind + '-'), names[0].constData());
    QCOMPARE(seen, QList<Leftovers::Look>{Leftovers::Look::InUse});
    QCOMPARE(run.of("note"), QStringList());
    QCOMPARE(run.of("item"), QStringList{QString::fromUtf8(d) + "/p.app\tok"});
    QCOMPARE(FsFixtures::readFile(d + "/p.app/x2"), QByteArray("2"));
}

void TestLeftovers::namedWhateverTheDuplicateAnswer_data()
{
    QTest::addColumn<QByteArrayList>("answer"); // the options that say what becomes of the duplicate
    QTest::addColumn<QString>("item");          // its record after the destination
    QTest::addColumn<bool>("itemFails");
    QTest::newRow("skip") << QByteArrayList{"--dup", "skip"} << QStringLiteral("x.app\tskipped") << false;
    QTest::newRow("skip, answered when asked")
        << QByteArrayList{"--dup", "ask", "--dup-answer", "4"} << QStringLiteral("x.app\tskipped") << false;
    QTest::newRow("auto rename") << QByteArrayList{"--dup", "auto"} << QStringLiteral("x 1.app\tok") << false;
    QTest::newRow("replace") << QByteArrayList{"--dup", "replace"}
                             << QStringLiteral("x.app\terror: Could not overwrite the Destination File: \"%1x.app\" "
                                               "is a package an earlier job left unfinished while it moved entries "
                                               "into it; it may hold the only copy of them, and was left as it is.")
                             << true;
}

// A Replace --move ended outright left the new package unfinished at the name and the old one set aside; the same job
// again names both in its notes and its closing message, whatever it does with the duplicate, and is no success; where
// no item failed, the outcome line says why.
void TestLeftovers::namedWhateverTheDuplicateAnswer()
{
    QFETCH(QByteArrayList, answer);
    QFETCH(QString, item);
    QFETCH(bool, itemFails);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    const QByteArray d = root + "/D";
    const QByteArray aside = ".quillet-aside-00000000000000a1";
    QVERIFY(FsFixtures::build(root, {"S1/x.app/n1=new 1", "S1/x.app/n2=new 2", "S1/x.app/n3=new 3",
                                     "D/x.app/.quillet-unfinished-move", "D/x.app/n1=new 1", "D/" + aside + "/o1=old 1",
                                     "D/" + aside + "/o2=old 2"}));
    QVERIFY(FsFixtures::markersAsAJobMakesThem(d));
    QVERIFY(::chmod((d + '/' + aside).constData(), 0700) == 0);
    const JobRecords::Outcome run = JobRecords::run(QList<QByteArray>{"unsplit", d, root + "/S1", "--move"} + answer);

    const QString at = QString::fromUtf8(d) + '/';
    const QString asideNamed = QStringLiteral("\"%1\" (%2; owned by root)").arg(at + aside, kWhat.value("aside"));
    const QString packageNamed =
        QStringLiteral("\"%1\" (%2; owned by root)").arg(at + "x.app", kWhat.value("unfinished move"));
    const QString found =
        QStringLiteral(" was found in the Destination, left by another job that was ended outright; it was kept.");
    QCOMPARE(run.of("note"), (QStringList{asideNamed + found, packageNamed + found}));
    QCOMPARE(run.of("message"),
             QStringList{QStringLiteral("Mr. Copy says: The Destination holds entries that an earlier job left behind "
                                        "when it was ended outright: %1, %2. Each may hold the only copy of what "
                                        "that job moved: look inside them before you delete anything.")
                             .arg(asideNamed, packageNamed)});
    QCOMPARE(run.of("item"), QStringList{at + (item.contains("%1") ? item.arg(at) : item)});
    QCOMPARE(run.status, 3);
    QCOMPARE(exitCause(run.err),
             itemFails ? QString()
                       : QStringLiteral("no item failed, but leftovers found: 2 entries that earlier jobs ended "
                                        "outright left behind remain, and may hold the only copy of what those jobs "
                                        "moved (the message record names them)"));
    QCOMPARE(FsFixtures::readFile(d + '/' + aside + "/o1"), QByteArray("old 1"));
    QVERIFY(FsFixtures::lexists(d + "/x.app/.quillet-unfinished-move"));
}

void TestLeftovers::anArrivalThatCannotBeLockedFailsItsItem_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("otherVolume"); // D on a tmpfs of its own: the package goes entry by entry
    QTest::addColumn<int>("err");          // what a lock answers: every lock, or only the item's own
    QTest::addColumn<bool>("onlyTheItem");
    QTest::newRow("a move renamed whole, no descriptor left for its lock")
        << QByteArray("--move") << false << EMFILE << true;
    QTest::newRow("a move renamed whole, a volume that locks nothing")
        << QByteArray("--move") << false << ENOLCK << false;
    QTest::newRow("a move to another volume that locks nothing") << QByteArray("--move") << true << ENOLCK << false;
    QTest::newRow("a copy onto a volume that locks nothing") << QByteArray() << false << ENOLCK << false;
}

// A folder item is locked where it arrives from before anything of it moves, so that other jobs tell it is in use: a
// lock that cannot be taken fails the item with nothing moved, its source whole.
void TestLeftovers::anArrivalThatCannotBeLockedFailsItsItem()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, otherVolume);
    QFETCH(int, err);
    QFETCH(bool, onlyTheItem);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    QByteArray d = root + "/D";
    std::optional<FsFixtures::TmpfsMount> volume;
    if (otherVolume) {
        volume.emplace();
        if (!volume->ok())
            QSKIP(FsFixtures::TmpfsMount::skipReason());
        d = volume->path() + "/D";
    }
    QVERIFY(FsFixtures::build(root, {"S1/p.app/x1=1", "S1/p.app/sub/x2=2", "S1/f=file"}));
    QVERIFY(::mkdir(d.constData(), 0755) == 0 || errno == EEXIST);
    QList<QByteArray> arguments{"unsplit", d, root + "/S1"};
    if (!mode.isEmpty())
        arguments.append(mode);
    JobRecords::Outcome run;
    {
        const LockRefused refused = onlyTheItem ? LockRefused({{idOf(root + "/S1/p.app"), err}}) : LockRefused(err);
        run = JobRecords::run(arguments);
    }

    const QString at = QString::fromUtf8(d) + '/';
    const QString reason =
        QStringLiteral("error: The item could not be locked for its way to the Destination (%1 - %2): "
                       "other jobs could not tell that it is in use. Nothing was copied or moved.")
            .arg(err)
            .arg(QString::fromLocal8Bit(std::strerror(err)));
    QCOMPARE(run.of("item"), (QStringList{at + "f\tok", at + "p.app\t" + reason}));
    QCOMPARE(run.status, 3);
    QCOMPARE(FsFixtures::readFile(root + "/S1/p.app/x1"), QByteArray("1"));
    QCOMPARE(FsFixtures::readFile(root + "/S1/p.app/sub/x2"), QByteArray("2"));
    QCOMPARE(QDir(QString::fromUtf8(d)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"f"});
}

void TestLeftovers::anEntryOfAMarkersNameFailsItsItem_data()
{
    // Inside S1/x.app beside its own x=1: FsFixtures lines; "@other" after one gives it to a user without an account
    // here (FsFixtures::namelessUid, "other" as an owner), and the mode a job gives its markers (0600): only the owner
    // tells it from a marker.
    QTest::addColumn<QByteArrayList>("inside");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("onFat");    // D on a FAT volume through fusefat, where a package is made at its own name
    QTest::addColumn<QString>("named"); // the entries the reason names, below S1/x.app
    const QByteArray move = ".quillet-unfinished-move", copy = ".quillet-unfinished-copy";
    QTest::newRow("another user's copy marker, a move")
        << QByteArrayList{copy + "=planted@other"} << QByteArray("--move") << false
        << QString::fromUtf8("\"%1/" + copy + "\" (owned by other)");
    QTest::newRow("another user's move marker, a copy")
        << QByteArrayList{move + "=planted@other"} << QByteArray() << false
        << QString::fromUtf8("\"%1/" + move + "\" (owned by other)");
    QTest::newRow("a folder of a marker's name") << QByteArrayList{move + "/inside=1"} << QByteArray("--move") << false
                                                 << QString::fromUtf8("\"%1/" + move + "\" (owned by root)");
    QTest::newRow("the package's own file of that name, moved onto FAT")
        << QByteArrayList{move + "=the user's own"} << QByteArray("--move") << true
        << QString::fromUtf8("\"%1/" + move + "\" (owned by root)");
    QTest::newRow("the name in other letter case, moved onto FAT, which takes it as the marker's")
        << QByteArrayList{".Quillet-Unfinished-Move/in=1"} << QByteArray("--move") << true
        << QStringLiteral("\"%1/.Quillet-Unfinished-Move\" (owned by root)");
}

// A package holds an entry of a marker's name that is no marker (another user put it into a source they may write, or
// it is the package's own): it is no earlier job's package, and the job neither skips it nor lets its own marker meet
// that entry. The item fails before anything of it moves, naming the entry and its owner.
void TestLeftovers::anEntryOfAMarkersNameFailsItsItem()
{
    QFETCH(QByteArrayList, inside);
    QFETCH(QByteArray, mode);
    QFETCH(bool, onFat);
    QFETCH(QString, named);
    named.replace(QStringLiteral("(owned by other)"),
                  QStringLiteral("(owned by uid %1)").arg(FsFixtures::namelessUid()));

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    QByteArray d = root + "/D";
    std::optional<FsFixtures::VolumeMount> volume;
    if (onFat) {
        volume.emplace(FsFixtures::VolumeKind::Fat);
        if (!volume->ok())
            QSKIP(volume->skipReason().constData());
        d = volume->path() + "/D";
    }
    const QByteArray package = root + "/S1/x.app";
    QVERIFY(FsFixtures::build(root, {"S1/x.app/x=1", "S1/f=file"}));
    QVERIFY(::mkdir(d.constData(), 0755) == 0);
    for (const QByteArray& line : inside) {
        QVERIFY(FsFixtures::build(package, {before(line, '@')}));
        if (line.contains('@')) {
            QVERIFY(FsFixtures::markersAsAJobMakesThem(package));
            const uid_t uid = FsFixtures::namelessUid();
            QVERIFY(::chown((package + '/' + before(before(line, '@'), '=')).constData(), uid, uid) == 0);
        }
    }
    QList<QByteArray> arguments{"unsplit", d, root + "/S1"};
    if (!mode.isEmpty())
        arguments.append(mode);
    const JobRecords::Outcome run = JobRecords::run(arguments);

    const QString at = QString::fromUtf8(d) + '/';
    QCOMPARE(run.of("note").filter(QStringLiteral("earlier job")), QStringList());
    QCOMPARE(run.of("item"),
             (QStringList{at + "f\tok",
                          at + "x.app\terror: The item holds " + named.arg(QString::fromUtf8(package)) +
                              ", which has the name of the mark a job leaves in a folder it has not finished filling "
                              "but is no such mark: the item's own mark would meet it where it arrives. Nothing was "
                              "copied or moved; rename or remove that entry and run the job again."}));
    QCOMPARE(run.status, 3);
    QCOMPARE(FsFixtures::readFile(package + "/x"), QByteArray("1"));
    for (const QByteArray& line : inside)
        QVERIFY2(FsFixtures::lexists(package + '/' + before(before(before(line, '@'), '='), '/')), line.constData());
    QCOMPARE(QDir(QString::fromUtf8(d)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"f"});
}

void TestLeftovers::aDropBoxTakesFolderItems_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("kind"); // of the temporary name the package arrives under
    QTest::newRow("a copy") << QByteArray() << QByteArray("copy");
    QTest::newRow("a move to another volume") << QByteArray("--move") << QByteArray("move");
}

// A user who is not root puts a package into root's drop box on a volume of its own (mode 1733: the user may write
// and enter it, never list it). It arrives whole, entry by entry into a folder the job made there, and another job
// (root) that looks at the drop box while it arrives finds that folder in use.
void TestLeftovers::aDropBoxTakesFolderItems()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, kind);
    QList<QByteArray> arguments{"unsplit", {}, {}};
    if (!mode.isEmpty())
        arguments.append(mode);

    if (const QByteArray given = qgetenv(kDropBoxChild); !given.isEmpty()) {
        // The job, as the user: it stops once while the package arrives, until root has looked.
        const QByteArray root = given.mid(given.indexOf('|') + 1);
        arguments[1] = given.left(given.indexOf('|'));
        arguments[2] = root + "/S1";
        bool paused = false;
        FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
            if (!paused && qstrcmp(operation, mode.isEmpty() ? "copy" : "move") == 0 &&
                path.endsWith("/x.app/sub/x2")) {
                paused = true;
                char c = 'p';
                const UniqueFd told(::open((root + "/paused").constData(), O_WRONLY | O_CLOEXEC));
                const UniqueFd go(told && ::write(told.get(), &c, 1) == 1
                                      ? ::open((root + "/go").constData(), O_RDONLY | O_CLOEXEC)
                                      : -1);
                if (go)
                    (void)::read(go.get(), &c, 1);
            }
            return 0;
        });
        const JobRecords::Outcome run = JobRecords::run(arguments);
        FolderItem::setFaultHook(nullptr);
        for (const QString& record : run.records)
            std::printf("record: %s\n", qPrintable(record));
        std::printf("status: %d\n", run.status);
        return;
    }

    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty() || ::geteuid() != 0)
        QSKIP("needs root and setpriv to run the job as another user");
    FsFixtures::TmpfsMount volume;
    if (!volume.ok())
        QSKIP(FsFixtures::TmpfsMount::skipReason());
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    const QByteArray d = volume.path() + "/D";
    const QByteArray volumeHolder = volume.path().left(volume.path().lastIndexOf('/'));
    QVERIFY(::chmod(root.constData(), 0755) == 0 && ::chmod(volumeHolder.constData(), 0755) == 0);
    QVERIFY(FsFixtures::build(root, {"S1/x.app/x1=1", "S1/x.app/sub/x2=2"}));
    for (const char* mine : {"S1", "S1/x.app", "S1/x.app/x1", "S1/x.app/sub", "S1/x.app/sub/x2"})
        QVERIFY(::chown((root + '/' + mine).constData(), kDropBoxUser, kDropBoxUser) == 0);
    QVERIFY(::mkdir(d.constData(), 0700) == 0 && ::chmod(d.constData(), 01733) == 0);
    for (const char* fifo : {"/paused", "/go"})
        QVERIFY(::mkfifo((root + fifo).constData(), 0600) == 0 &&
                ::chown((root + fifo).constData(), kDropBoxUser, 0) == 0);

    // Root's look, once the job has stopped in the middle of the package.
    QList<QByteArray> names;
    QList<Leftovers::Look> seen;
    std::thread looker([&] {
        char c = 0;
        const UniqueFd told(::open((root + "/paused").constData(), O_RDONLY | O_CLOEXEC));
        if (!told || ::read(told.get(), &c, 1) != 1)
            return;
        const UniqueFd dfd(::open(d.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (const QString& name :
             QDir(QString::fromUtf8(d)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            Leftovers::Found found;
            names.append(QFile::encodeName(name));
            seen.append(Leftovers::look(dfd.get(), names.last(), true, true, &found));
        }
        const UniqueFd go(::open((root + "/go").constData(), O_WRONLY | O_CLOEXEC));
        if (go)
            (void)::write(go.get(), &c, 1);
    });
    // The child's temporary folders in one of its own: the temporary folder may be open to root alone.
    const QByteArray childTemporaries = root + "/tmp";
    QVERIFY(::mkdir(childTemporaries.constData(), 0700) == 0 &&
            ::chown(childTemporaries.constData(), kDropBoxUser, kDropBoxUser) == 0);
    QList<QByteArray> environment = ChildRun::currentEnvironment();
    environment.removeIf([](const QByteArray& variable) { return variable.startsWith("TMPDIR="); });
    environment.append("TMPDIR=" + childTemporaries);
    environment.append(QByteArray(kDropBoxChild) + '=' + d + '|' + root);
    const ChildRun::Outcome child = ChildRun::run({setpriv.toLocal8Bit(), "--reuid=" + QByteArray::number(kDropBoxUser),
                                                   "--regid=" + QByteArray::number(kDropBoxUser), "--clear-groups",
                                                   QCoreApplication::applicationFilePath().toLocal8Bit(),
                                                   QByteArray("aDropBoxTakesFolderItems:") + QTest::currentDataTag()},
                                                  environment);
    // A job that never stopped leaves the look waiting: a writer that comes and goes ends that wait.
    (void)UniqueFd(::open((root + "/paused").constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    looker.join();

    QVERIFY2(child.output.contains("status: 0\n"), child.output.constData());
    QVERIFY2(child.output.contains("record: item\t" + d + "/x.app\tok\n"), child.output.constData());
    QCOMPARE(names.size(), 1);
    QVERIFY2(names[0].startsWith(".quillet-" + kind + '-'), names[0].constData());
    QCOMPARE(seen, QList<Leftovers::Look>{Leftovers::Look::InUse});
    QCOMPARE(treeOf(d), (QStringList{"x.app/", "x.app/sub/", "x.app/sub/x2=2", "x.app/x1=1"}));
    QCOMPARE(treeOf(root + "/S1"),
             mode.isEmpty() ? (QStringList{"x.app/", "x.app/sub/", "x.app/sub/x2=2", "x.app/x1=1"}) : QStringList());
}

void TestLeftovers::anItemHeldLockedSaysWhoHoldsIt_data()
{
    QTest::addColumn<bool>("byAJob"); // the lock a job takes; else a plain flock, as another program takes it
    QTest::addColumn<QString>("holder");
    QTest::newRow("another program's flock") << false << QStringLiteral("Another program");
    QTest::newRow("another job's lock") << true << QStringLiteral("Another job");
}

// A package that a move would rename whole is locked first; where someone else holds it locked, the reason says
// whether a job or another program does, and nothing moves.
void TestLeftovers::anItemHeldLockedSaysWhoHoldsIt()
{
    QFETCH(bool, byAJob);
    QFETCH(QString, holder);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    const QByteArray d = root + "/D";
    QVERIFY(FsFixtures::build(root, {"S1/p.app/x1=1", "S1/p.app/sub/x2=2", "D/"}));
    const UniqueFd item(::open((root + "/S1/p.app").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(item);
    FolderLock jobs;
    if (byAJob)
        QCOMPARE(jobs.take(item.get()), 0);
    else
        QCOMPARE(::flock(item.get(), LOCK_EX | LOCK_NB), 0);
    const JobRecords::Outcome run = JobRecords::run({"unsplit", d, root + "/S1", "--move"});

    QCOMPARE(run.of("item"), QStringList{QString::fromUtf8(d) + "/p.app\terror: " + holder +
                                         " holds the item locked: it is in use. Nothing was copied or moved."});
    QCOMPARE(run.status, 3);
    QCOMPARE(treeOf(root + "/S1"), (QStringList{"p.app/", "p.app/sub/", "p.app/sub/x2=2", "p.app/x1=1"}));
    QCOMPARE(treeOf(d), QStringList());
}

QTEST_GUILESS_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
