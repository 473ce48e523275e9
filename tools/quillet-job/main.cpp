// quillet-job: runs one split or unsplit job without a window, with scripted answers, and writes one record
// per line on standard output. A test and benchmark harness, not a user feature.
#include "JobOptions.h"
#include "JobRun.h"
#include "SignalCancel.h"
#include "platform/FolderItem.h"
#include "platform/MemoryPages.h"
#include "stages/copy/Mr_CopyClass.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Waits for a line on standard input, after saying where on standard error.
void holdUntilReleased(const char* where)
{
    std::fprintf(stderr, "quillet-job: paused before %s\n", where);
    std::fflush(stderr);
    char c = 0;
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if ((n < 0 && errno == EINTR) || (n == 1 && c != '\n'))
            continue;
        break;
    }
}

// QUILLET_JOB_PAUSE_BEFORE=<act>[:N]: the copy stage stops before the first (or the Nth) such act on disk ("copy",
// "move", "place", "replace", "remove", ...); "entry-<operation>" (entry-move, entry-copy, entry-remove): before an
// entry inside a folder is moved, copied or removed; "result": the result stage stops at its start. It says so on
// standard error and goes on when a line arrives on standard input. Lets a test act (send a signal) at a known point
// of a job.
void pauseBeforeAct(JobRun& run)
{
    const char* wanted = std::getenv("QUILLET_JOB_PAUSE_BEFORE");
    if (!wanted || !*wanted)
        return;
    static std::atomic<bool> paused{false};
    static std::atomic<int> left{1}; // acts of that kind to come before the pause
    QByteArray act(wanted);
    if (const qsizetype colon = act.indexOf(':'); colon > 0) {
        left = std::max(1, act.mid(colon + 1).toInt());
        act.truncate(colon);
    }
    if (act == "result") {
        run.setStageStartSeamForTesting([](JobChain::Link link) {
            if (link == JobChain::Result && !paused.exchange(true))
                holdUntilReleased("result");
        });
        return;
    }
    if (act.startsWith("entry-")) {
        FolderItem::setFaultHook([operation = act.mid(6), act](const char* now, const QByteArray&) {
            if (operation == now && --left == 0 && !paused.exchange(true))
                holdUntilReleased(act.constData());
            return 0;
        });
        return;
    }
    Mr_CopyClass::setActSeamForTesting([act](const char* now, const QByteArray&) {
        if (act == now && --left == 0 && !paused.exchange(true))
            holdUntilReleased(now);
    });
}

} // namespace

int main(int argc, char** argv)
{
    MemoryPages::preferLargePages();
    // A reader that closes the output (quillet-job ... | head) must not end the job halfway through an item: a write
    // answers EPIPE instead, and the job goes on without its records.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QList<QByteArray> arguments; // raw bytes: folder names need not be UTF-8
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));

    JobOptions options;
    QString error;
    if (!parseJobOptions(arguments, options, error)) {
        std::fprintf(stderr, "quillet-job: %s\n%s", qPrintable(error), qPrintable(jobUsage()));
        return JobRun::kUsage;
    }
    if (options.help) {
        std::fputs(qPrintable(jobUsage()), stdout);
        return JobRun::kDone;
    }
    JobRun run(options, stdout, stderr);
    pauseBeforeAct(run);
    // SIGINT, SIGTERM and SIGHUP cancel the job as the window's abort does; a job they cancel ends with 128 + the
    // signal's number. One that comes once the result is being made cancels nothing: the job ends as it went.
    const SignalCancel cancelOnSignal([&run](int signal) {
        if (run.cancel())
            std::fprintf(stderr,
                         "quillet-job: %s: the job is cancelled after the item in progress (a second signal ends it "
                         "at once)\n",
                         strsignal(signal));
        else
            std::fprintf(stderr,
                         "quillet-job: %s: the job is past what a cancel can stop and goes on to its end (a second "
                         "signal ends it at once)\n",
                         strsignal(signal));
        std::fflush(stderr);
    });
    const int status = run.exec();
    if (const int signal = SignalCancel::received(); signal && run.cancelledByUser())
        return 128 + signal;
    return status;
}
