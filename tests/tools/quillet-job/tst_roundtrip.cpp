// A split that moves a tree into several folders, then an unsplit that moves them back into one, both as quillet-job
// runs them (links kept as links, every invisible file taken, no renaming, no log copies): every entry of the tree
// comes back byte for byte, with its mode, owner and link target. Empty folders are not items and stay behind;
// folder times are not compared; hard links come back as separate files.
// The tree is the one of hostile names (fixtures/HostileTree.h). Real trees are added with
// QUILLET_ROUND_TRIP_TREES=/usr/share/locale:/usr/share/doc (each copied first with cp -a).
#include "fixtures/FsFixtures.h"
#include "fixtures/HostileTree.h"
#include "fixtures/TreeSnapshot.h"
#include "platform/FolderItem.h"
#include "platform/Names.h"

#include <QCryptographicHash>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

using namespace TreeSnapshot;

namespace {

int runJob(const QString& job, const QStringList& arguments, const QByteArray& home, QByteArray* output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromUtf8(home + "/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromUtf8(home + "/data"));
    process.setProcessEnvironment(environment);
    process.start(job, arguments);
    process.waitForFinished(-1);
    *output = process.readAllStandardOutput() + process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString arg(const QByteArray& path)
{
    return Names::fromBytes(path);
}

// The hostile tree, with owners of their own and what only a copy as root keeps: a set-id mode, a FIFO, a
// package with a link inside.
bool buildHostile(const QByteArray& root)
{
    const FsFixtures::HostileTree tree = FsFixtures::buildHostileTree(root);
    if (!tree.ok || !FsFixtures::build(root, {"extras/pipe|", "extras/big#300000", "extras/Tool.app/Contents/tool=x",
                                              "extras/Tool.app/Contents/Current->tool"}))
        return false;
    return ::chmod((root + "/extras/big").constData(), 04755) == 0 &&
           ::lchown((root + "/links/relative").constData(), 4242, 4242) == 0 &&
           ::chown((root + "/links/dir/inside").constData(), 4242, 4343) == 0 &&
           ::chown((root + "/private/shared").constData(), 4242, 4343) == 0;
}

} // namespace

class TestRoundTrip : public QObject {
    Q_OBJECT

private slots:
    void movesThereAndBack_data()
    {
        QTest::addColumn<QByteArray>("tree"); // empty: the hostile tree
        QTest::addColumn<int>("maxItems");
        QTest::newRow("hostile names") << QByteArray() << 7;
        const QByteArray real = qgetenv("QUILLET_ROUND_TRIP_TREES");
        for (const QByteArray& tree : real.split(':')) {
            if (!tree.isEmpty() && FsFixtures::lexists(tree))
                QTest::newRow(tree.constData()) << tree << 1000;
        }
    }

    void movesThereAndBack()
    {
        QFETCH(QByteArray, tree);
        QFETCH(int, maxItems);
        if (::geteuid() != 0)
            QSKIP("owners come back only for a job run as root");

        QTemporaryDir work;
        const QByteArray w = work.path().toUtf8();
        // Names that are not UTF-8 are beyond QTemporaryDir's own clean-up.
        const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
        const QByteArray source = w + "/Tree", location = w + "/split", merged = w + "/merged";
        QVERIFY(::mkdir(location.constData(), 0755) == 0 && ::mkdir(merged.constData(), 0755) == 0);
        if (tree.isEmpty()) {
            QVERIFY(::mkdir(source.constData(), 0755) == 0);
            QVERIFY(buildHostile(source));
        } else {
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), arg(tree), arg(source)}), 0);
        }
        QMap<QByteArray, Entry> before;
        snapshot(source, {}, before);

        const QString job = QStringLiteral(QUILLET_JOB);
        const QStringList common{QStringLiteral("--move"), QStringLiteral("--aliases"), QStringLiteral("1"),
                                 QStringLiteral("--invisibles"), QStringLiteral("7")};
        QByteArray output;
        const int split = runJob(job,
                                 QStringList{QStringLiteral("split"), arg(source), arg(location),
                                             QStringLiteral("--max-items"), QString::number(maxItems)} +
                                     common,
                                 w, &output);
        QVERIFY2(split == 0, output.right(3000).constData());
        QStringList folders;
        for (const FolderItem::Entry& e : FolderItem::fromPathBytes(location).listChildren())
            folders.append(arg(e.pathBytes));
        QVERIFY(folders.size() > 1);
        const int unsplit =
            runJob(job, QStringList{QStringLiteral("unsplit"), arg(merged)} + folders + common, w, &output);
        QVERIFY2(unsplit == 0, output.right(3000).constData());

        QMap<QByteArray, Entry> after;
        snapshot(merged, {}, after);
        QMap<QByteArray, Entry> left; // what stayed behind in the split folders or the source
        snapshot(location, {}, left);
        snapshot(source, {}, left);
        int differences = 0;
        QByteArray report;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const auto there = after.constFind(it.key());
            if (there == after.cend() || !(*there == *it)) {
                ++differences;
                if (differences <= 20)
                    report += Names::fromBytes(it.key()).toUtf8() + ": " + describe(*it) + " -> " +
                              (there == after.cend() ? QByteArray("missing") : describe(*there)) + '\n';
            }
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!before.contains(it.key())) {
                ++differences;
                if (differences <= 20)
                    report += Names::fromBytes(it.key()).toUtf8() + ": not in the tree before\n";
            }
        }
        int files = 0, links = 0;
        for (const Entry& e : std::as_const(before)) {
            files += e.kind == "file" ? 1 : 0;
            links += e.kind == "link" ? 1 : 0;
        }
        qInfo("%s: %lld entries compared (%d files, %d links, %lld folders and others), %d differences, %lld left "
              "behind, %lld split folders",
              tree.isEmpty() ? "hostile names" : tree.constData(), qlonglong(before.size()), files, links,
              qlonglong(before.size() - files - links), differences, qlonglong(left.size()), qlonglong(folders.size()));
        QVERIFY2(differences == 0, report.constData());
        const QByteArray leftBehind = left.isEmpty() ? QByteArray() : Names::fromBytes(left.firstKey()).toUtf8();
        QVERIFY2(left.isEmpty(), leftBehind.constData());
    }
};

QTEST_GUILESS_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
