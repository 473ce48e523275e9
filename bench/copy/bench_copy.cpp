// bench_copy [WORKDIR] [--small N] [--large N] [--large-mb MB] [--rounds R] [--command PROGRAM]
// Splits a tree of N small files (default 10,000) and one of N large files (default 50 of 20 MB), by copy and by
// move on the same file system, through the real list builder, sort and copy stage, and prints seconds next to
// `cp -a` of the same tree in the same run. sync between runs; the best of R rounds (default 3) counts.
// Goals: large files copied within 1.2 times cp -a; small files: per item beyond cp -a (move: beyond zero)
// under 2 ms.
// --command runs PROGRAM in place of cp and mv: with a program that does nothing, the copy stage's time less
// that program's runs is the stage's own cost per item beyond one process (nothing is copied then).
#include "host/ListBuilderHost.h"
#include "host/ScriptedCopyOwner.h"
#include "host/ScriptedHost.h"
#include "host/ScriptedSortOwner.h"
#include "stages/copy/CopyShell.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/listbuilder/Mr_ListBuilderClass.h"
#include "stages/sort/Mr_SortClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeFile(const QByteArray& path, qint64 size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    QByteArray block(1 << 20, 'q');
    bool ok = true;
    for (qint64 left = size; left > 0 && ok;) {
        const qint64 n = std::min<qint64>(left, block.size());
        ok = ::write(fd, block.constData(), size_t(n)) == n;
        left -= n;
    }
    return ::close(fd) == 0 && ok;
}

void removeTree(const QString& path)
{
    QDir(path).removeRecursively();
}

double seconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

double cpA(const QString& from, const QString& to)
{
    ::sync();
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
    const double s = seconds(t);
    removeTree(to);
    return s;
}

// One split of source into location (list builder, sort, copy stage); seconds of the whole and of the copy stage.
struct SplitTime {
    double total = 0;
    double copy = 0;
    int items = 0;
    int failed = 0;
};

SplitTime split(const QString& source, const QString& location, bool move, double maxBytes, double maxItems)
{
    ::sync();
    ScriptedHost host;
    host.setKeepTrace(false);
    ListBuilderHost listOwner(host);
    ScriptedSortOwner sortOwner(host);
    ScriptedCopyOwner copyOwner(host);
    Mr_ListBuilderClass listBuilder(&listOwner);
    Mr_SortClass sort(&sortOwner);
    Mr_CopyClass copy(&copyOwner);

    auto wu = QLWorkUnitClass::create(JobType::kSplit);
    wu->sSourceFolder = FolderItem(source);
    wu->DestinationFolder = FolderItem(location);
    wu->CopyBehave = move ? 2 : 1;
    wu->sSortBehave = 1;
    wu->sMaxBehave = (maxBytes > 0 ? 1 : 0) | (maxItems > 0 ? 2 : 0);
    wu->sMaxBytes = maxBytes;
    wu->sMaxItems = maxItems;
    wu->AliasesBehave = 1;
    wu->InvisiblesBehave = 7;

    SplitTime result;
    QElapsedTimer t;
    t.start();
    listBuilder.AddWorkUnit(wu);
    listBuilder.Run();
    if (listOwner.waitForEnd(600000) != QLatin1String("ListBuildingDone")) {
        std::fprintf(stderr, "list builder: %s\n", qPrintable(listOwner.failedMessage()));
        return result;
    }
    listBuilder.waitUntilFinished(60000);
    sort.AddWorkUnit(wu);
    sort.Run();
    if (sortOwner.waitForEnd(600000) != QLatin1String("SortingDone")) {
        std::fprintf(stderr, "sort: %s\n", qPrintable(sortOwner.failedMessage()));
        return result;
    }
    sort.waitUntilFinished(60000);
    QElapsedTimer c;
    c.start();
    copy.AddWorkUnit(wu);
    copy.Run();
    if (copyOwner.waitForEnd(3600000) != QLatin1String("CopyDone"))
        std::fprintf(stderr, "copy: %s\n", qPrintable(copyOwner.failedMessage()));
    copy.waitUntilFinished(60000);
    result.copy = seconds(c);
    result.total = seconds(t);
    result.items = int(wu->QLWorkItems.size());
    for (const auto& item : std::as_const(wu->QLWorkItems))
        result.failed += item->ErrorMessage.isEmpty() && item->Done ? 0 : 1;
    return result;
}

// The cost of one outside process on this machine (start and end of the program), the floor of one command per
// item: run the way the copy stage runs its command, best of 3 blocks.
double processMs(const QString& program)
{
    const int n = 100;
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            CopyShell::runToEnd(CopyMode::kCopy, FolderItem(program), FolderItem(program));
        best = std::min(best, t.nsecsElapsed() / 1e6 / n);
    }
    return best;
}

void benchTree(const QString& name, const QString& work, const QString& tree, int rounds, double maxBytes,
               double maxItems)
{
    const QString cpTarget = work + QStringLiteral("/cp-a");
    const QString location = work + QStringLiteral("/out");
    const QString moveSource = work + QStringLiteral("/moving");
    double bestCp = 1e300, bestCopy = 1e300, bestCopyStage = 1e300, bestMove = 1e300, bestMoveStage = 1e300;
    int items = 0, failed = 0;
    for (int round = 0; round < rounds; ++round) {
        bestCp = std::min(bestCp, cpA(tree, cpTarget));

        const SplitTime c = split(tree, location, false, maxBytes, maxItems);
        removeTree(location);
        bestCopy = std::min(bestCopy, c.total);
        bestCopyStage = std::min(bestCopyStage, c.copy);
        items = c.items;
        failed += c.failed;

        // The move takes a fresh copy of the tree on the same file system (not timed).
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), tree, moveSource});
        const SplitTime m = split(moveSource, location, true, maxBytes, maxItems);
        removeTree(location);
        removeTree(moveSource);
        bestMove = std::min(bestMove, m.total);
        bestMoveStage = std::min(bestMoveStage, m.copy);
        failed += m.failed;
    }
    std::printf("%s: %d items, best of %d\n", qPrintable(name), items, rounds);
    std::printf("  cp -a                 %8.3f s\n", bestCp);
    std::printf("  split, copy           %8.3f s  (copy stage %.3f s)  %.2f x cp -a  %+.3f ms per item beyond cp -a\n",
                bestCopy, bestCopyStage, bestCopy / bestCp, (bestCopy - bestCp) * 1000 / std::max(1, items));
    std::printf("  split, move           %8.3f s  (copy stage %.3f s)  %.3f ms per item\n", bestMove, bestMoveStage,
                bestMove * 1000 / std::max(1, items));
    std::printf("  copy stage per item: copy %.3f ms, move %.3f ms\n", bestCopyStage * 1000 / std::max(1, items),
                bestMoveStage * 1000 / std::max(1, items));
    if (failed)
        std::printf("  %d item(s) failed!\n", failed);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString workArg, command;
    int small = 10000, large = 50, largeMb = 20, rounds = 3;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const int value = i + 1 < args.size() ? args[i + 1].toInt() : 0;
        if (a == QLatin1String("--small"))
            small = value, ++i;
        else if (a == QLatin1String("--large"))
            large = value, ++i;
        else if (a == QLatin1String("--large-mb"))
            largeMb = value, ++i;
        else if (a == QLatin1String("--command") && i + 1 < args.size())
            command = args[++i];
        else if (a == QLatin1String("--rounds"))
            rounds = std::max(1, value), ++i;
        else
            workArg = a;
    }
    QTemporaryDir holder(workArg.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_copy-XXXXXX")
                                           : workArg + QStringLiteral("/bench_copy-XXXXXX"));
    const QString work = holder.path();
    if (!command.isEmpty()) {
        CopyShell::setProgramsForTesting(QFile::encodeName(command), QFile::encodeName(command));
        std::printf("%s runs in place of cp and mv: it costs %.3f ms per item here\n", qPrintable(command),
                    processMs(command));
    } else {
        CopyShell::setProgramsForTesting(QByteArrayLiteral("/bin/true"), QByteArrayLiteral("/bin/true"));
        std::printf("one process (/bin/true) costs %.3f ms here\n", processMs(QStringLiteral("/bin/true")));
        CopyShell::setProgramsForTesting({}, {});
    }

    if (small > 0) {
        // 100 files of 1 to 8 KB per folder.
        const QString tree = work + QStringLiteral("/Small");
        for (int i = 0; i < small; ++i) {
            const QString folder = tree + QStringLiteral("/f%1").arg(i / 100, 3, 10, QLatin1Char('0'));
            if (i % 100 == 0)
                QDir().mkpath(folder);
            writeFile(QFile::encodeName(folder + QStringLiteral("/file %1.txt").arg(i)), 1024 * (1 + i % 8));
        }
        benchTree(QStringLiteral("small files"), work, tree, rounds, 0, 1000);
        removeTree(tree);
    }
    if (large > 0) {
        const QString tree = work + QStringLiteral("/Large");
        QDir().mkpath(tree);
        for (int i = 0; i < large; ++i)
            writeFile(QFile::encodeName(tree + QStringLiteral("/movie %1.bin").arg(i)), qint64(largeMb) << 20);
        benchTree(QStringLiteral("large files"), work, tree, rounds, 100.0 * 1024 * 1024, 0);
        removeTree(tree);
    }
    return 0;
}
