// Sorts 100,000 generated items through the whole sort stage (packing, names and paths), alphabetically and
// minimizing, with a size limit and an item limit of 2, and prints the time of each run.
// Goal: each run well under 2 seconds.
#include "job/RunningThreadsRegister.h"
#include "stages/sort/Mr_SortClass.h"
#include "stages/sort/Packing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <semaphore>

namespace {

// Answers the sort stage's calls so it runs unattended. Both the success and failure callbacks
// release the semaphore, so `main` stops waiting either way, and only a failure sets `failed`. The
// files-bigger question is answered with a fixed 2 and never waits for a person.
class QuietOwner : public Mr_SortClass::Events {
public:
    RunningThreadsRegister* WhereIsMyRegister() override { return &reg; }
    void SortingDone(std::shared_ptr<QLWorkUnitClass>) override { finished.release(); }
    void SortingFailed(const QString& message, std::shared_ptr<QLWorkUnitClass>) override
    {
        std::fprintf(stderr, "failed: %s\n", qPrintable(message));
        failed = true;
        finished.release();
    }
    int Part1_FilesBigger_UserConfirm(const QString&, const QString&) override { return 2; }

    RunningThreadsRegister reg;
    // Starts at 0, so `acquire` in `main` blocks until `SortingDone` or `SortingFailed` releases
    // it.
    std::binary_semaphore finished{0};
    bool failed = false;
};

// Builds an unnumbered job with `count` items; each limit is set only when its bit is in
// `maxBehave`, otherwise it is 0.
std::shared_ptr<QLWorkUnitClass> makeJob(const QString& root, int count, int sortBehave, int maxBehave, double maxMB,
                                         double maxItems)
{
    auto job = QLWorkUnitClass::create(JobType::kSplit);
    job->sSourceFolder = FolderItem(root + QStringLiteral("/Photos"));
    job->DestinationFolder = FolderItem(root + QStringLiteral("/Out"));
    job->sSortBehave = sortBehave;
    job->sMaxBehave = maxBehave;
    // Megabytes become bytes: 100 gives 104,857,600.
    job->sMaxBytes = (maxBehave & MaxLimits::kSize) ? maxMB * 1048576.0 : 0;
    job->sMaxItems = (maxBehave & MaxLimits::kItems) ? maxItems : 0;
    job->CopyBehave = 1;
    // The fixed seed gives every run the same sizes, so the four runs sort the same data.
    QRandomGenerator random(42);
    for (int i = 0; i < count; ++i) {
        auto item = std::make_shared<QLWorkItemClass>();
        item->SourceName = QStringLiteral("file %1.dat").arg(i);
        // Two folder levels: the first changes every 1000 items, the second every 50; item 1234
        // lands in "folder 1"/"sub 24".
        item->SourceRelPath =
            QStringList{QStringLiteral("folder %1").arg(i / 1000), QStringLiteral("sub %1").arg(i / 50)};
        // Mostly small files, a few large ones, some over the limit.
        const double kb = random.bounded(100) < 95 ? random.bounded(1, 2000) : random.bounded(1, 150000);
        // Rounds up to whole 4096-byte blocks: kb 1 is 1024 bytes, ceil(0.25) is 1, which gives
        // 4096.
        item->ByteSize = 4096.0 * std::ceil(kb * 1024 / 4096);
        job->QLWorkItems.append(item); // numbering is not what is measured here
    }
    return job;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A first argument that is not a number gives 0 items.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    // `maxBehave` is tested against the `MaxLimits::kSize` and `MaxLimits::kItems` bits in
    // `makeJob`.
    struct Run {
        const char* name;
        int sortBehave;
        int maxBehave;
    } runs[] = {{"alphabetical, 100 MB and 2 items", 1, 3},
                {"minimize,     100 MB and 2 items", 2, 3},
                {"alphabetical, 100 MB", 1, 1},
                {"minimize,     100 MB", 2, 1}};
    bool allOk = true;
    for (const Run& run : runs) {
        auto job = makeJob(dir.path(), count, run.sortBehave, run.maxBehave, 100, 2);
        // The sizes are copied out so packing alone can be timed apart from the whole stage.
        std::vector<double> sizes;
        for (const auto& item : job->QLWorkItems)
            sizes.push_back(item->ByteSize);
        QElapsedTimer packTimer;
        packTimer.start();
        const PackingLimits limits{job->sMaxBehave, job->sMaxBytes, job->sMaxItems};
        // This packing result only gives the folder count and time printed below; the stage packs
        // again on its own.
        const PackingResult packed = run.sortBehave == SortMode::kAlphabetical ? packAlphabetically(sizes, limits)
                                                                               : packMinimizing(sizes, limits);
        const double packSeconds = packTimer.nsecsElapsed() / 1e9;

        QuietOwner owner;
        Mr_SortClass sort(&owner);
        sort.AddWorkUnit(job);
        QElapsedTimer stageTimer;
        stageTimer.start();
        sort.Run();
        // Waits for the stage's callback before the timer is read, so the time covers the whole
        // stage and not just the start of `Run`.
        owner.finished.acquire();
        const double stageSeconds = stageTimer.nsecsElapsed() / 1e9;
        // Lets the stage wind down before `sort` and `owner` go out of scope at the end of this
        // pass.
        sort.waitUntilFinished(10000);
        allOk = allOk && !owner.failed;
        std::printf("%-34s items %d  folders %d  packing %.3f s  whole stage %.3f s\n", run.name, count,
                    packed.folderCount, packSeconds, stageSeconds);
    }
    // A failure in any run makes the exit code 1.
    return allOk ? 0 : 1;
}
