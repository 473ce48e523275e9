// Builds the preview of 100,000 items in one flat folder through the preview stage and prints the seconds from
// Run() to the tree's hand-over and the peak memory of the whole process (goal: under 2 s and under 300 MB).
// Each case runs in a process of its own, so that its peak memory is its own:
//   split    100,000 new items in one destination folder
//   unsplit  a destination folder that already holds 100,000 files, 100,000 items coming in, half of them
//            meeting an existing name (the duplicate marks)
#include "host/ScriptedHost.h"
#include "host/ScriptedPreviewOwner.h"
#include "stages/preview/Mr_PreviewClass.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double peakMegabytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

bool makeFiles(const QByteArray& folder, const QStringList& names)
{
    ::mkdir(folder.constData(), 0755);
    for (const QString& name : names) {
        const QByteArray path = folder + '/' + name.toUtf8();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

int runCase(const QString& mode, int count)
{
    QTemporaryDir dir;
    const QByteArray root = dir.path().toUtf8();
    const bool unsplit = mode == QLatin1String("unsplit");

    QStringList names;
    names.reserve(count);
    for (int i = 1; i <= count; ++i)
        names.append(QStringLiteral("photo %1.jpg").arg(i));
    if (!makeFiles(root + "/Source", names))
        return 1;

    auto job = QLWorkUnitClass::create(unsplit ? JobType::kUnsplit : JobType::kSplit);
    job->PreviewBehave = true;
    job->DestinationFolder = FolderItem::fromPathBytes(root + (unsplit ? "/Destination" : "/Location"));
    if (unsplit) {
        // Every second existing name is met by an incoming item.
        QStringList existing;
        existing.reserve(count);
        for (int i = 1; i <= count; ++i)
            existing.append(i % 2 ? names.at(i - 1) : QStringLiteral("older %1.txt").arg(i));
        if (!makeFiles(root + "/Destination", existing))
            return 1;
    } else {
        ::mkdir(job->DestinationFolder.pathBytes().constData(), 0755);
    }
    // Items in a shuffled order, so that the natural sort has work to do.
    QList<int> order(count);
    for (int i = 0; i < count; ++i)
        order[i] = i;
    QRandomGenerator random(7);
    for (int i = count - 1; i > 0; --i)
        std::swap(order[i], order[int(random.bounded(i + 1))]);
    const FolderItem source = FolderItem::fromPathBytes(root + "/Source");
    for (int i : std::as_const(order)) {
        auto item = std::make_shared<QLWorkItemClass>();
        item->SourceFI = source.child(names.at(i));
        item->SourceName = names.at(i);
        item->DestinationName = names.at(i);
        if (!unsplit)
            item->DestinationRelPath = {QStringLiteral("Source 1 of 1")};
        item->ByteSize = 4096;
        job->QLWorkItemsAppendNew(item);
    }
    names.clear();

    ScriptedHost host;
    host.setKeepTrace(false);
    ScriptedPreviewOwner owner(host);
    Mr_PreviewClass stage(&owner);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    stage.AddWorkUnit(job);
    stage.Run();
    // Waiting on the stage itself: the host's event wait would wake this thread on every progress report.
    stage.waitUntilFinished(600000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& u) {
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double cpuSeconds = cpu(after) - cpu(before);
    const QString end = owner.waitForEnd(1000);
    const KTTreeNodeRef tree = owner.tree();
    if (end != QLatin1String("Part1_BuildListBox_Finished") || !tree) {
        std::fprintf(stderr, "%s: the preview ended with %s\n", qPrintable(mode), qPrintable(end));
        return 1;
    }
    const int nodes = tree->Child(0) ? (unsplit ? tree->ChildCount() : tree->Child(0)->ChildCount()) : 0;
    std::printf("%-8s items %d  nodes in the flat folder %d  root size %s  %.3f s (cpu %.3f s)  peak memory %.1f MB\n",
                qPrintable(mode), count, nodes, qPrintable(tree->Value(1)), seconds, cpuSeconds, peakMegabytes());
    std::fflush(stdout);
    stage.ButtonContinue();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 2 ? args.at(2).toInt() : 100000;
    if (args.size() > 1 && (args.at(1) == QLatin1String("split") || args.at(1) == QLatin1String("unsplit")))
        return runCase(args.at(1), count);
    if (args.size() > 1) {
        std::fprintf(stderr, "usage: bench_preview [split|unsplit] [items]\n");
        return 2;
    }
    int status = 0;
    for (const char* mode : {"split", "unsplit"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {QString::fromLatin1(mode), QString::number(count)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            status = 1;
    }
    std::printf("goal: under 2 s and under 300 MB per case\n");
    return status;
}
