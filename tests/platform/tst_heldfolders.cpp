// Held folders and the routines that work relative to them: a folder is reached once and then only by descriptor,
// re-opened from its parent with its identity checked, and nothing done below it ever follows a link or takes over
// an entry that someone else put in its way.
#include "fixtures/FsFixtures.h"
#include "fixtures/RenumberingVolume.h"
#include "fixtures/TreeSnapshot.h"
#include "platform/DescriptorBudget.h"
#include "platform/EntryOps.h"
#include "platform/HeldFolders.h"
#include "platform/PrivateFolders.h"
#include "platform/VolumeNumbering.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FsFixtures;

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

struct stat lstatOf(const QByteArray& path)
{
    struct stat st {};
    ::lstat(path.constData(), &st);
    return st;
}

// A chain of `levels` folders named "d" below base, made relative to each other so it may outgrow PATH_MAX.
bool makeChain(const QByteArray& base, int levels)
{
    int fd = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        if (::mkdirat(fd, "d", 0755) != 0) {
            ::close(fd);
            return false;
        }
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (i == levels - 1 && fd >= 0)
            writeFile("/proc/self/fd/" + QByteArray::number(fd) + "/leaf", QByteArray("leaf"));
    }
    const bool ok = fd >= 0;
    if (ok)
        ::close(fd);
    return ok;
}

// Lowers this process's open-files limit so that just `room` more descriptors can be opened (the limit bounds the
// descriptor numbers, so it is set above the room lowest numbers free), for as long as it lives.
struct FewDescriptors {
    struct rlimit saved {};
    explicit FewDescriptors(int room)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        std::vector<int> free;
        for (int i = 0; i <= room; ++i)
            free.push_back(::open("/", O_PATH | O_CLOEXEC));
        struct rlimit low = saved;
        low.rlim_cur = rlim_t(free.back());
        for (const int fd : free)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

// A descriptor budget of `folders` folders, measured under an open-files limit lowered to match, for as long as it
// lives.
struct SmallBudget {
    std::optional<FewDescriptors> few;
    explicit SmallBudget(int folders) : few(std::in_place, DescriptorBudget::kKeptFree + folders)
    {
        DescriptorBudget::measure();
    }
    ~SmallBudget()
    {
        few.reset();
        DescriptorBudget::measure();
    }
};

// What the budget is short of while tables on other threads hold what is left of it: counted, as they would be.
struct HeldElsewhere {
    int count = 0;
    HeldElsewhere() : count(std::max(0, DescriptorBudget::folders() - DescriptorBudget::held() + 1))
    {
        for (int i = 0; i < count; ++i)
            DescriptorBudget::opened();
    }
    ~HeldElsewhere()
    {
        for (int i = 0; i < count; ++i)
            DescriptorBudget::closed();
    }
};

} // namespace

class TestHeldFolders : public QObject {
    Q_OBJECT

    QByteArray m_root;
    QTemporaryDir* m_tmp = nullptr;
    QByteArray at(const QByteArray& rel) const { return m_root + '/' + rel; }

private slots:
    void init()
    {
        m_tmp = new QTemporaryDir;
        m_root = m_tmp->path().toUtf8();
    }
    void cleanup()
    {
        OpenFolder root(m_root);
        const QList<QByteArray> names = {"t", "outside", "copy", "moved", "chain"};
        for (const QByteArray& name : names)
            EntryOps::removeTree(root.fd, name);
        delete m_tmp;
    }

    void anotherFolderInItsPlaceIsRefused_data()
    {
        QTest::addColumn<QByteArray>("swap"); // what happens to t/a while it is closed
        QTest::addColumn<int>("error");
        QTest::newRow("left alone") << QByteArray() << 0;
        QTest::newRow("renamed, a new folder in its place") << QByteArray("folder") << int(ESTALE);
        QTest::newRow("a link to another folder in its place") << QByteArray("link") << int(ENOTDIR);
        QTest::newRow("a file in its place") << QByteArray("file") << int(ENOTDIR);
        QTest::newRow("removed") << QByteArray("gone") << int(ENOENT);
    }
    void anotherFolderInItsPlaceIsRefused()
    {
        QFETCH(QByteArray, swap);
        QFETCH(int, error);

        QVERIFY(build(m_root, {"t/a/in=1", "t/b/", "t/c/", "outside/secret=s"}));
        HeldFolders held(2);
        const auto top = held.top(at("t"));
        const auto a = held.child(top, "a");
        QVERIFY(held.use(a));
        const FolderId first = held.id(a);
        // Two more folders close a's descriptor.
        QVERIFY(held.use(held.child(top, "b")));
        QVERIFY(held.use(held.child(top, "c")));
        QVERIFY(held.openCount() <= 2);

        if (swap == "folder")
            QVERIFY(::rename(at("t/a").constData(), at("t/a.old").constData()) == 0 && build(m_root, {"t/a/in=2"}));
        if (swap == "link")
            QVERIFY(::rename(at("t/a").constData(), at("t/a.old").constData()) == 0 &&
                    ::symlink(at("outside").constData(), at("t/a").constData()) == 0);
        if (swap == "file")
            QVERIFY(::rename(at("t/a").constData(), at("t/a.old").constData()) == 0 && build(m_root, {"t/a=file"}));
        if (swap == "gone")
            QVERIFY(::rename(at("t/a").constData(), at("t/a.old").constData()) == 0);

        const HeldFolders::Use again = held.use(a);
        QCOMPARE(again.error(), error);
        QCOMPARE(bool(again), error == 0);
        QCOMPARE(held.id(a), first); // the identity is never taken over from what is found
    }

    // On a volume that numbers its entries anew once the kernel forgot them (FAT, exFAT), a folder closed meanwhile
    // is found again by name with its new number; one the job made only while it holds nothing but the job's own.
    // Where the volume is not taken for one that numbers anew, a new number is another folder, as ever.
    void aFolderNumberedAnewIsFoundAgainByName_data()
    {
        QTest::addColumn<bool>("anew");         // the volume is taken for one that numbers anew
        QTest::addColumn<QByteArray>("folder"); // "found": a folder that was there; "made": one the job made
        QTest::addColumn<QByteArray>("change"); // what happens while it is closed: "", "theirs" (an entry put in it),
                                                // "swapped" (an empty folder put at its name)
        QTest::addColumn<int>("error");
        QTest::newRow("found again") << true << QByteArray("found") << QByteArray() << 0;
        QTest::newRow("numbers taken as lasting") << false << QByteArray("found") << QByteArray() << int(ESTALE);
        QTest::newRow("made, holding the job's own") << true << QByteArray("made") << QByteArray() << 0;
        QTest::newRow("made, holding another entry")
            << true << QByteArray("made") << QByteArray("theirs") << int(ESTALE);
        // What such a volume cannot tell: an empty folder in the place of one the job made is taken for it.
        QTest::newRow("made, an empty folder at its name") << true << QByteArray("made") << QByteArray("swapped") << 0;
    }
    void aFolderNumberedAnewIsFoundAgainByName()
    {
        QFETCH(bool, anew);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, change);
        QFETCH(int, error);
        RenumberingVolume volume;
        if (!volume.ok())
            QSKIP(volume.skipReason().constData());
        VolumeNumbering::setAnewTypeForTesting(anew ? RenumberingVolume::kType : "none");
        const auto restore = qScopeGuard([] { VolumeNumbering::setAnewTypeForTesting({}); });
        const QByteArray t = volume.path() + "/t";
        QVERIFY(build(volume.path(), {"t/a/in=1", "t/b/", "t/c/"}));

        HeldFolders held(2);
        const auto top = held.top(t);
        HeldFolders::Ref ref = held.child(top, "a");
        if (folder == "made") {
            int err = 0;
            ref = held.make(top, "m", &err, false);
            QCOMPARE(err, 0);
            const HeldFolders::Use in = held.use(ref);
            QVERIFY(in);
            const int fd = ::openat(in.fd(), "mine", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
            held.notePut(ref, "mine");
        }
        QVERIFY(held.use(ref));
        const FolderId first = held.id(ref);
        // Two more folders close it; the kernel forgets it, and it has another number when next looked up.
        QVERIFY(held.use(held.child(top, "b")));
        QVERIFY(held.use(held.child(top, "c")));
        const QByteArray path = t + (folder == "made" ? "/m" : "/a");
        if (change == "theirs")
            QVERIFY(build(path, {"theirs=x"}));
        if (change == "swapped")
            QVERIFY(::rename(path.constData(), (t + "/old").constData()) == 0 && ::mkdir(path.constData(), 0755) == 0);
        QVERIFY(volume.forgetAll().ok);
        struct stat now;
        QCOMPARE(::stat(path.constData(), &now), 0);
        QVERIFY(quint64(now.st_ino) != first.inode);

        const HeldFolders::Use again = held.use(ref);
        QCOMPARE(again.error(), error);
        QCOMPARE(held.id(ref), error == 0 ? FolderId::of(now) : first);
    }

    void deepTreesStayWithinTheLimit()
    {
        // Deeper than a path can name: only descriptors reach the bottom.
        constexpr int kLevels = 2500;
        QVERIFY(build(m_root, {"chain/"}));
        QVERIFY(makeChain(at("chain"), kLevels));
        const int before = openDescriptors();
        {
            HeldFolders held(8);
            HeldFolders::Ref ref = held.top(at("chain"));
            for (int i = 0; i < kLevels; ++i) {
                ref = held.child(ref, "d");
                QVERIFY(held.use(ref));
                QVERIFY(held.openCount() <= 8);
            }
            HeldFolders::Use bottom = held.use(ref);
            QVERIFY(bottom);
            struct stat st;
            QCOMPARE(EntryOps::statAt(bottom.fd(), "leaf", &st), 0);
            // The top, closed long ago, is opened again and found the same.
            QVERIFY(held.use(held.child(held.top(at("chain")), "d")));
            QCOMPARE(held.depth(ref), kLevels);
        }
        QCOMPARE(openDescriptors(), before);

        OpenFolder root(m_root);
        QCOMPARE(EntryOps::removeTree(root.fd, "chain"), 0);
        QVERIFY(!lexists(at("chain")));
        QCOMPARE(openDescriptors(), before + 1);
    }

    // A tree of empty folders deeper than the descriptor budget goes whole.
    void emptyFoldersGoWithFewDescriptors()
    {
        constexpr int kLevels = 300;
        QVERIFY(build(m_root, {"chain/"}));
        QVERIFY(makeChain(at("chain"), kLevels));
        QVERIFY(::unlink((at("chain") + QByteArray("/d").repeated(kLevels) + "/leaf").constData()) == 0);
        OpenFolder root(m_root);
        {
            const SmallBudget budget(DescriptorBudget::kMinimumFolders);
            QCOMPARE(EntryOps::removeEmptyFolders(root.fd, "chain"), 0);
        }
        QVERIFY(!lexists(at("chain")));
    }

    void madeFoldersAreNeverAdopted_data()
    {
        QTest::addColumn<QByteArray>("there"); // what stands at the name before
        QTest::addColumn<int>("error");
        QTest::newRow("nothing") << QByteArray() << 0;
        QTest::newRow("a folder") << QByteArray("t/n/") << int(EEXIST);
        QTest::newRow("a link to a folder") << QByteArray("t/n->../outside") << int(EEXIST);
        QTest::newRow("a broken link") << QByteArray("t/n->nowhere") << int(EEXIST);
        QTest::newRow("a FIFO") << QByteArray("t/n|") << int(EEXIST);
    }
    void madeFoldersAreNeverAdopted()
    {
        QFETCH(QByteArray, there);
        QFETCH(int, error);

        QVERIFY(build(m_root, {"t/", "outside/"}));
        if (!there.isEmpty())
            QVERIFY(build(m_root, {there}));
        HeldFolders held;
        const auto top = held.top(at("t"));
        int err = -1;
        const auto made = held.make(top, "n", &err);
        QCOMPARE(err, error);
        QCOMPARE(made != HeldFolders::kNone, error == 0);
        QVERIFY(QDir(QString::fromUtf8(at("outside"))).isEmpty());
        if (error == 0) {
            QVERIFY(held.made(made));
            const struct stat st = lstatOf(at("t/n"));
            QCOMPARE(st.st_mode & 07777, 0700u); // private until its owner gives it its mode
            QCOMPARE(st.st_uid, ::geteuid());
            QCOMPARE(held.id(made), FolderId::of(st));
        }
    }

    // Out of descriptors (EMFILE): the folders least recently used are closed and the open tried again. A folder
    // made that cannot be opened even so stays the job's own: opened and checked when next used, never removed.
    void runningOutOfDescriptors_data()
    {
        QTest::addColumn<QByteArray>("meanwhile"); // what happens to the last folder made before it is used
        QTest::addColumn<int>("error");
        QTest::newRow("left alone") << QByteArray() << 0;
        QTest::newRow("a file put in") << QByteArray("t/m9/x=1") << int(EEXIST);
    }
    void runningOutOfDescriptors()
    {
        QFETCH(QByteArray, meanwhile);
        QFETCH(int, error);

        QVERIFY(build(m_root, {"t/"}));
        HeldFolders held;
        const auto top = held.top(at("t"));
        QVERIFY(held.use(top));
        std::vector<HeldFolders::Ref> made;
        {
            const FewDescriptors few(3);
            for (int i = 0; i < 9; ++i) {
                int err = -1;
                made.push_back(held.make(top, "m" + QByteArray::number(i), &err));
                QCOMPARE(err, 0);
            }
            // With two of them in use and no descriptor left, the next one made cannot be opened.
            const HeldFolders::Use inUse[] = {held.use(made[7]), held.use(made[6])};
            QVERIFY(inUse[0] && inUse[1]);
            const FewDescriptors none(0);
            int err = 0;
            QCOMPARE(held.make(top, "m9", &err), HeldFolders::kNone);
            QCOMPARE(err, int(EMFILE));
        }
        const HeldFolders::Ref m9 = held.find(top, "m9");
        QVERIFY(m9 != HeldFolders::kNone);
        QVERIFY(held.made(m9));
        QVERIFY(QFileInfo(QString::fromUtf8(at("t/m9"))).isDir());
        if (!meanwhile.isEmpty())
            QVERIFY(build(m_root, {meanwhile}));
        QCOMPARE(held.use(m9).error(), error);
        QVERIFY(QFileInfo(QString::fromUtf8(at("t/m9"))).isDir()); // never removed
        for (const HeldFolders::Ref ref : made)
            QVERIFY(held.use(ref));
    }

    // A Use that cannot give its folder says why, never 0; one given on a full budget is open.
    void aUseGivesItsFolderOrWhyNot_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("opened on a budget held elsewhere") << QByteArray("full") << 0;
        QTest::newRow("forgotten while in use") << QByteArray("forgotten") << int(ESTALE);
        QTest::newRow("held from a descriptor when none was left") << QByteArray("no descriptor") << int(EMFILE);
    }
    void aUseGivesItsFolderOrWhyNot()
    {
        QFETCH(QByteArray, kind);
        QFETCH(int, error);
        QVERIFY(build(m_root, {"t/a/b/"}));
        const int before = DescriptorBudget::held();
        {
            HeldFolders held;
            HeldFolders::Use use;
            if (kind == "full") {
                const HeldElsewhere others;
                use = held.use(held.child(held.child(held.top(at("t")), "a"), "b"));
            } else if (kind == "forgotten") {
                OpenFolder t(at("t"));
                const HeldFolders::Ref top = held.topFromDescriptor(t.fd, at("t"));
                use = held.use(top);
                QVERIFY(use);
                held.forget(top);
            } else {
                OpenFolder t(at("t"));
                const FewDescriptors none(0);
                use = held.use(held.topFromDescriptor(t.fd, at("t")));
            }
            QCOMPARE(use.error(), error);
            QCOMPARE(use.fd() >= 0, error == 0);
        }
        QCOMPARE(DescriptorBudget::held(), before); // every descriptor counted is counted back
    }

    // A folder item copied, moved or removed while the copy stage's table holds what it may of a small budget, and
    // tables on other threads the rest: it is done whole, never an empty folder reported done.
    void aSecondTableOnAFullBudget_data()
    {
        QTest::addColumn<QByteArray>("routine");
        QTest::newRow("copy") << QByteArray("copy");
        QTest::newRow("move entry by entry") << QByteArray("move");
        QTest::newRow("merge, copying") << QByteArray("merge copy");
        QTest::newRow("merge, moving") << QByteArray("merge move");
        QTest::newRow("removal") << QByteArray("remove");
        QTest::newRow("visit") << QByteArray("visit");
    }
    void aSecondTableOnAFullBudget()
    {
        QFETCH(QByteArray, routine);
        QList<QByteArray> tree{"t/zz.app/top=top", "t/zz.app/Contents/Info=info", "t/zz.app/Contents/Res/r1=r1",
                               "copy/"};
        for (int i = 0; i < 40; ++i)
            tree.append("outside/f" + QByteArray::number(i) + "/");
        QVERIFY(build(m_root, tree));
        QVERIFY(makeChain(at("t/zz.app"), 60));
        const QMap<QByteArray, TreeSnapshot::Entry> source = TreeSnapshot::snapshotOf({at("t/zz.app")});
        const mode_t mode = lstatOf(at("t/zz.app")).st_mode;
        OpenFolder from(at("t")), into(at("copy"));

        const SmallBudget budget(DescriptorBudget::kMinimumFolders);
        HeldFolders stage;
        const HeldFolders::Ref outside = stage.top(at("outside"));
        for (int i = 0; i < 40; ++i)
            QVERIFY(stage.use(stage.child(outside, "f" + QByteArray::number(i))));
        const HeldElsewhere others;

        int visited = 0;
        EntryOps::Failure failure;
        EntryOps::Options options;
        options.renameNoReplace = false; // entry by entry, as onto another volume
        if (routine == "copy")
            failure = EntryOps::copy(from.fd, "zz.app", into.fd, "zz.app", options);
        else if (routine == "move")
            failure = EntryOps::move(from.fd, "zz.app", into.fd, "zz.app", options);
        else if (routine.startsWith("merge"))
            failure = EntryOps::merge(from.fd, "zz.app", into.fd, "zz.app", routine == "merge move", options);
        else if (routine == "remove")
            failure = EntryOps::Failure::fromErrno(EntryOps::removeTree(from.fd, "zz.app"));
        else
            failure = EntryOps::Failure::fromErrno(EntryOps::forEachBelow(from.fd, "zz.app", [&](const struct stat&) {
                ++visited;
                return true;
            }));
        QVERIFY2(!failure, qPrintable(failure.reason));

        if (routine == "visit") {
            QCOMPARE(visited, int(source.size()));
            return;
        }
        if (routine == "merge move") // its folders stay, emptied
            QVERIFY(TreeSnapshot::snapshotOf({at("t/zz.app")}).isEmpty());
        else
            QCOMPARE(lexists(at("t/zz.app")), routine == "copy" || routine == "merge copy");
        if (routine != "remove") {
            QCOMPARE(TreeSnapshot::snapshotOf({at("copy/zz.app")}), source);
            QCOMPARE(lstatOf(at("copy/zz.app")).st_mode, mode);
        }
    }

    // A private folder that no descriptor is left for stays the job's: asked for again it is not replaced by another
    // (the first one would stay behind, unknown), and one that cannot be removed is named, never passed over.
    void aPrivateFolderWithoutADescriptor_data()
    {
        QTest::addColumn<bool>("removal"); // else asked for again
        QTest::newRow("asked for again") << false;
        QTest::newRow("removed") << true;
    }
    void aPrivateFolderWithoutADescriptor()
    {
        QFETCH(bool, removal);
        QVERIFY(build(m_root, {"t/", "outside/a/", "outside/b/"}));
        QList<QByteArray> names;
        {
            HeldFolders held(2);
            const HeldFolders::Ref t = held.top(at("t"));
            PrivateFolders folders(held);
            int err = -1;
            const HeldFolders::Ref made = folders.inside(t, &err);
            QCOMPARE(err, 0);
            QVERIFY(made != HeldFolders::kNone);
            {
                // Two other folders in use close t and its private folder; then no descriptor is left.
                const HeldFolders::Ref outside = held.top(at("outside"));
                const HeldFolders::Use a = held.use(held.child(outside, "a")), b = held.use(held.child(outside, "b"));
                QVERIFY(a && b);
                const FewDescriptors none(0);
                if (removal) {
                    folders.removeAll();
                } else {
                    QCOMPARE(folders.inside(t, &err), HeldFolders::kNone);
                    QCOMPARE(err, int(EMFILE));
                }
            }
            QCOMPARE(folders.kept(), removal ? QList<QByteArray>{held.path(made)} : QList<QByteArray>());
            if (!removal)
                QCOMPARE(folders.inside(t, &err), made);
        }
        OpenFolder t(at("t"));
        QCOMPARE(EntryOps::listNames(t.fd, &names), 0);
        QCOMPARE(names.size(), removal ? 1 : 0); // the one named stays; the one asked for again was removed
    }

    void removalNeverLeavesTheTree_data()
    {
        QTest::addColumn<QList<QByteArray>>("tree"); // below the root; "t" is removed
        QTest::addColumn<bool>("expectOther");       // the removal expects another identity than t's
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("removed");

        const QList<QByteArray> outside{"outside/keep=k", "outside/sub/deep=d"};
        QTest::newRow("a link to a folder inside")
            << (outside + QList<QByteArray>{"t/x/ln->../../outside"}) << false << 0 << true;
        QTest::newRow("a link to a file inside")
            << (outside + QList<QByteArray>{"t/ln->../outside/keep", "t/f=1"}) << false << 0 << true;
        QTest::newRow("the top is a link") << (outside + QList<QByteArray>{"t->outside"}) << false << 0 << true;
        QTest::newRow("not the entry that was looked at")
            << (outside + QList<QByteArray>{"t/f=1"}) << true << int(ESTALE) << false;
        QTest::newRow("special files and an empty folder")
            << (outside + QList<QByteArray>{"t/p|", "t/e/", "t/.hidden=h"}) << false << 0 << true;
    }
    void removalNeverLeavesTheTree()
    {
        QFETCH(QList<QByteArray>, tree);
        QFETCH(bool, expectOther);
        QFETCH(int, error);
        QFETCH(bool, removed);

        QVERIFY(build(m_root, tree));
        OpenFolder root(m_root);
        const FolderId other{1, 1};
        QCOMPARE(EntryOps::removeTree(root.fd, "t", expectOther ? &other : nullptr), error);
        QCOMPARE(!lexists(at("t")), removed);
        QCOMPARE(readFile(at("outside/keep")), QByteArray("k"));
        QCOMPARE(readFile(at("outside/sub/deep")), QByteArray("d"));
    }

    void copyKeepsEverything()
    {
        QVERIFY(build(
            m_root, {"t/f=data", "t/x/ln->../f", "t/x/broken->nowhere", "t/empty/", "t/ro/in=r", "t/p|", "t/suid=s"}));
        QVERIFY(::chmod(at("t/suid").constData(), 04755) == 0);
        QVERIFY(::chmod(at("t/f").constData(), 0640) == 0);
        QVERIFY(::chmod(at("t/empty").constData(), 0700) == 0);
        QVERIFY(::chmod(at("t/ro").constData(), 0555) == 0);
        QVERIFY(::chmod(at("t/x").constData(), 02775) == 0);
        const struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, at("t/f").constData(), old, 0) == 0);
        OpenFolder root(m_root);
        QVERIFY(!EntryOps::copy(root.fd, "t", root.fd, "copy"));

        for (const QByteArray rel : {"", "/f", "/x", "/x/ln", "/x/broken", "/empty", "/ro", "/ro/in", "/p", "/suid"}) {
            const struct stat a = lstatOf(at("t" + rel)), b = lstatOf(at("copy" + rel));
            QCOMPARE(b.st_mode, a.st_mode);
            QCOMPARE(b.st_uid, a.st_uid);
        }
        QCOMPARE(readFile(at("copy/f")), QByteArray("data"));
        QCOMPARE(lstatOf(at("copy/f")).st_mtim.tv_sec, time_t(1000000));
        char target[64] = {};
        QVERIFY(::readlink(at("copy/x/ln").constData(), target, sizeof target - 1) > 0);
        QCOMPARE(QByteArray(target), QByteArray("../f"));
    }

    // A file with holes takes no more room as a copy (as in a package the program's own routine copies); the
    // copy reads the same, to its last byte, also where the file ends in a hole.
    void copyKeepsHoles_data()
    {
        QTest::addColumn<bool>("endsInHole");
        QTest::newRow("data at the end") << false;
        QTest::newRow("a hole at the end") << true;
    }
    void copyKeepsHoles()
    {
        QFETCH(bool, endsInHole);
        constexpr off_t kLength = 64 * 1024 * 1024;
        QVERIFY(build(m_root, {"t/"}));
        const int fd = ::open(at("t/sparse").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(::pwrite(fd, "head", 4, 0) == 4);
        QVERIFY(::pwrite(fd, "middle", 6, kLength / 2) == 6);
        if (endsInHole)
            QVERIFY(::ftruncate(fd, kLength) == 0);
        else
            QVERIFY(::pwrite(fd, "tail", 4, kLength - 4) == 4);
        ::close(fd);
        const struct stat source = lstatOf(at("t/sparse"));
        if (source.st_blocks * 512 >= source.st_size)
            QSKIP("this volume keeps no holes");
        OpenFolder root(m_root);
        QVERIFY(!EntryOps::copy(root.fd, "t", root.fd, "copy"));
        const struct stat copy = lstatOf(at("copy/sparse"));
        QCOMPARE(copy.st_size, source.st_size);
        QVERIFY2(copy.st_blocks <= source.st_blocks + 16, qPrintable(QString::number(copy.st_blocks)));
        QVERIFY(readFile(at("copy/sparse")) == readFile(at("t/sparse")));
    }

    void copyTakesBackWhatItMade_data()
    {
        QTest::addColumn<QByteArray>("failure");
        QTest::newRow("special files refused") << QByteArray("refuse");
        QTest::newRow("the volume is full") << QByteArray("full");
    }
    void copyTakesBackWhatItMade()
    {
        QFETCH(QByteArray, failure);
        QVERIFY(build(m_root, {"t/a=1", "t/sub/b#200000", "t/z|"}));
        OpenFolder source(m_root);
        EntryOps::Options options;
        if (failure == "refuse") {
            options.specials = EntryOps::Specials::Refuse;
            QCOMPARE(EntryOps::copy(source.fd, "t", source.fd, "copy", options).err, int(EOPNOTSUPP));
            QVERIFY(!lexists(at("copy")));
            return;
        }
        TmpfsMount volume(64 * 1024);
        if (!volume.ok())
            QSKIP(TmpfsMount::skipReason());
        OpenFolder target(volume.path());
        QVERIFY(EntryOps::copy(source.fd, "t", target.fd, "copy", options));
        QVERIFY(QDir(QString::fromUtf8(volume.path())).isEmpty());
    }

    void nothingAtANewNameIsOpened_data()
    {
        QTest::addColumn<QByteArray>("there");
        QTest::newRow("a link to a file") << QByteArray("copy->outside/keep");
        QTest::newRow("a link to a folder") << QByteArray("copy->outside");
        QTest::newRow("a FIFO nobody reads") << QByteArray("copy|");
        QTest::newRow("a file") << QByteArray("copy=mine");
    }
    void nothingAtANewNameIsOpened()
    {
        QFETCH(QByteArray, there);
        QVERIFY(build(m_root, {"t/f=data", "g=single", "outside/keep=k", there}));
        const struct stat before = lstatOf(at("copy"));
        OpenFolder root(m_root);
        for (const QByteArray name : {"t", "g"}) {
            QCOMPARE(EntryOps::copy(root.fd, name, root.fd, "copy").err, int(EEXIST));
            bool arrived = true;
            QCOMPARE(EntryOps::move(root.fd, name, root.fd, "copy", {}, &arrived).err, int(EEXIST));
            QVERIFY(!arrived);
            QCOMPARE(EntryOps::renameNoReplace(root.fd, name, root.fd, "copy"), int(EEXIST));
        }
        const struct stat after = lstatOf(at("copy"));
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(readFile(at("outside/keep")), QByteArray("k"));
        QCOMPARE(QDir(QString::fromUtf8(at("outside"))).count(), 3u);
        QCOMPARE(readFile(at("t/f")), QByteArray("data"));
        QCOMPARE(readFile(at("g")), QByteArray("single"));
    }

    void moveGoesEntryByEntry_data()
    {
        QTest::addColumn<bool>("otherVolume");
        QTest::newRow("same volume") << false;
        QTest::newRow("another volume") << true;
    }
    void moveGoesEntryByEntry()
    {
        QFETCH(bool, otherVolume);
        QVERIFY(build(m_root, {"t/a=1", "t/sub/b=2", "t/sub/ln->../a", "t/empty/"}));
        QVERIFY(::chmod(at("t/sub").constData(), 0750) == 0);
        std::unique_ptr<TmpfsMount> volume;
        QByteArray into = m_root;
        if (otherVolume) {
            volume = std::make_unique<TmpfsMount>(1024 * 1024);
            if (!volume->ok())
                QSKIP(TmpfsMount::skipReason());
            into = volume->path();
        }
        OpenFolder source(m_root), target(into);
        bool arrived = false;
        QVERIFY(!EntryOps::move(source.fd, "t", target.fd, "moved", {}, &arrived));
        QVERIFY(arrived);
        QVERIFY(!lexists(at("t")));
        QCOMPARE(readFile(into + "/moved/sub/b"), QByteArray("2"));
        QCOMPARE(lstatOf(into + "/moved/sub").st_mode & 07777, 0750u);
        QVERIFY(S_ISLNK(lstatOf(into + "/moved/sub/ln").st_mode));
        QVERIFY(S_ISDIR(lstatOf(into + "/moved/empty").st_mode));
        if (otherVolume)
            QCOMPARE(EntryOps::removeTree(target.fd, "moved"), 0);
    }

    // A move that fails or is stopped halfway keeps what has arrived: each folder it made for that gets its source
    // folder's mode, as nothing more comes into it, and one that nothing reached goes. (Entry by entry, as onto
    // another volume; a merge fills the folder "copy" that is there already.)
    void aFolderAMoveLeavesHasItsMode_data()
    {
        QTest::addColumn<QByteArray>("routine");
        QTest::addColumn<QByteArray>("end"); // "fail": "b" fails; "stop": stopped once one entry of sub arrived;
                                             // "stop early": stopped once sub was made
        for (const QByteArray routine : {"move", "merge"})
            for (const QByteArray end : {"fail", "stop", "stop early"})
                QTest::newRow(routine + ", " + end) << routine << end;
    }
    void aFolderAMoveLeavesHasItsMode()
    {
        QFETCH(QByteArray, routine);
        QFETCH(QByteArray, end);
        QVERIFY(build(m_root, {"t/sub/a=1", "t/sub/b=2", "copy/"}));
        QVERIFY(::chmod(at("t").constData(), 0751) == 0);
        QVERIFY(::chmod(at("t/sub").constData(), 0753) == 0);
        const QByteArray into = routine == "merge" ? QByteArray("copy") : QByteArray("moved");
        const QString sub = QString::fromUtf8(at(into + "/sub"));
        OpenFolder root(m_root);
        EntryOps::Options options;
        options.renameNoReplace = false;
        int calls = 0;
        if (end == "fail") {
            options.fault = [](const char* operation, const QByteArray& path) {
                return qstrcmp(operation, "move") == 0 && path.endsWith("sub/b") ? EIO : 0;
            };
        } else {
            options.checkpoint = [&] {
                ++calls;
                if (end == "stop early" ? calls == 2 : !QDir(sub).isEmpty())
                    throw std::runtime_error("stopped");
            };
        }
        bool stopped = false;
        EntryOps::Failure failure;
        try {
            failure = routine == "merge" ? EntryOps::merge(root.fd, "t", root.fd, into, true, options)
                                         : EntryOps::move(root.fd, "t", root.fd, into, options);
        } catch (const std::runtime_error&) {
            stopped = true;
        }
        QCOMPARE(stopped, end != "fail");
        QCOMPARE(bool(failure), end == "fail");

        const QStringList stayed = QDir(QString::fromUtf8(at("t/sub"))).entryList(QDir::Files);
        if (end == "stop early") {
            QCOMPARE(stayed.size(), 2);
            QVERIFY(routine == "merge" ? QDir(QString::fromUtf8(at(into))).isEmpty() : !lexists(at(into)));
            return;
        }
        const QStringList moved = QDir(sub).entryList(QDir::Files);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(stayed.size(), 1);
        QVERIFY(moved != stayed);
        QCOMPARE(lstatOf(at(into + "/sub")).st_mode & 07777, 0753u);
        if (routine == "move")
            QCOMPARE(lstatOf(at(into)).st_mode & 07777, 0751u);
    }

    void procFsIsLookedAtOnce()
    {
        if (!EntryOps::procFsMounted())
            QSKIP("/proc is not the proc file system here");
        EntryOps::setProcFsForTesting(false);
        QVERIFY(!EntryOps::procFsMounted());
        EntryOps::resetProcFsForTesting();
        QVERIFY(EntryOps::procFsMounted());
    }
};

QTEST_GUILESS_MAIN(TestHeldFolders)
#include "tst_heldfolders.moc"
