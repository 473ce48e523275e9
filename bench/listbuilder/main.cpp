// Runs the list builder's count and item list over a folder given on the command line, as a split
// job with aliases taken as alias files and every invisible file admitted, and prints the number of
// items, the seconds it took and the peak memory of the process.
//   bench_listbuilder FOLDER [ALIASES 0-3]
#include "job/QLWorkUnitClass.h"
#include "job/RunningThreadsRegister.h"
#include "stages/listbuilder/Mr_ListBuilderClass.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

namespace {

long peakKilobytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The cheapest owner: answers nothing, counts the events, signals the end.
class Owner : public Mr_ListBuilderClass::Events {
public:
    // Returned by WhereIsMyRegister; the owner outlives the stage, so the register does too.
    RunningThreadsRegister reg;
    // Released once by either ListBuildingDone or ListBuildingFailed, so main's single acquire
    // wakes on either end.
    QSemaphore ended;
    QString failure;
    qint64 events = 0;
    QElapsedTimer clock;
    // Nanosecond stamps on clock: the count phase is listStarted minus countStarted, and the item
    // list is ended_ minus listStarted.
    qint64 countStarted = 0, listStarted = 0, ended_ = 0;

    RunningThreadsRegister* WhereIsMyRegister() override { return &reg; }
    // Each callback uses a comma expression: it stores the timestamp or bumps the count, then
    // returns false.
    bool Part2_SourceItemsCount_Started(const QString&) override { return countStarted = clock.nsecsElapsed(), false; }
    bool Part3_SourceListBuild_Started(const QString&, int) override
    {
        return listStarted = clock.nsecsElapsed(), false;
    }
    // Counts progress reports from both the count and the list phases together.
    bool Part2_SourceItemsCount_ProgressUpdate(int) override { return ++events, false; }
    bool Part3_SourceListBuild_ProgressUpdate(int, int) override { return ++events, false; }
    void ListBuildingDone(std::shared_ptr<QLWorkUnitClass>) override
    {
        ended_ = clock.nsecsElapsed();
        ended.release();
    }
    void ListBuildingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass>) override
    {
        // Left empty on success; main's exit code depends on this string alone.
        failure = message;
        ended.release();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        out << "usage: bench_listbuilder FOLDER [ALIASES 0-3]\n";
        return 2;
    }
    const QString folder = QFileInfo(args[1]).absoluteFilePath();
    // Without a second argument the alias behaviour is 1, e.g. "bench_listbuilder /data 3" sets
    // AliasesBehave to 3.
    const int aliases = args.size() > 2 ? args[2].toInt() : 1;
    QTemporaryDir destination;

    auto wu = QLWorkUnitClass::create(JobType::kSplit);
    wu->sSourceFolder = FolderItem(folder);
    wu->DestinationFolder = FolderItem(destination.path() + "/dest");
    wu->AliasesBehave = aliases;
    wu->InvisiblesBehave = 7;

    // Taken before the owner and stage exist, so peak minus before is the growth caused by the
    // run.
    const long before = peakKilobytes();
    Owner owner;
    {
        Mr_ListBuilderClass stage(&owner);
        stage.AddWorkUnit(wu);
        QElapsedTimer timer;
        timer.start();
        // Started just before Run, so the phase stamps are measured from the run's start.
        owner.clock.start();
        stage.Run();
        owner.ended.acquire();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        // The end event can arrive before the stage's thread stops, so this waits up to 60 s for
        // the thread to finish.
        stage.waitUntilFinished(60000);

        const long peak = peakKilobytes();
        out << "folder:        " << folder << "\n";
        if (!owner.failure.isEmpty())
            out << "failed:        " << owner.failure << "\n";
        out << "items:         " << wu->QLWorkItems.size() << "\n";
        out << "counted:       " << wu->sTotalSourceItemsCount << "\n";
        out << "events:        " << owner.events << "\n";
        out << "seconds:       " << QString::number(seconds, 'f', 3) << "  (count "
            << QString::number(double(owner.listStarted - owner.countStarted) / 1e9, 'f', 3) << ", item list "
            << QString::number(double(owner.ended_ - owner.listStarted) / 1e9, 'f', 3) << ")\n";
        out << "peak memory:   " << peak / 1024.0 << " MiB (" << (peak - before) / 1024.0 << " MiB over the start)\n";
        // Skipped when there are no items, to avoid dividing by zero; e.g. 20480 KB of growth over
        // 100,000 items gives about 209.7 bytes per item.
        if (!wu->QLWorkItems.isEmpty())
            out << "bytes/item:    " << double(peak - before) * 1024.0 / double(wu->QLWorkItems.size()) << "\n";
    }
    return owner.failure.isEmpty() ? 0 : 1;
}
