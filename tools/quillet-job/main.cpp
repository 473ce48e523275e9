// quillet-job: runs one split or unsplit job without a window, with scripted answers, and writes one record
// per line on standard output. A test and benchmark harness, not a user feature.
#include "JobOptions.h"
#include "JobRun.h"
#include "SignalCancel.h"
#include "platform/MemoryPages.h"
#include "stages/copy/Mr_CopyClass.h"

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// QUILLET_JOB_PAUSE_BEFORE=<act>: the copy stage stops before the first such act on disk ("copy", "move", "place",
// "replace", "remove", ...), says so on standard error and goes on when a line arrives on standard input. Lets a
// test act (send a signal) at a known point of a job.
void pauseBeforeAct()
{
    const char* wanted = std::getenv("QUILLET_JOB_PAUSE_BEFORE");
    if (!wanted || !*wanted)
        return;
    static std::atomic<bool> paused{false};
    const QByteArray act(wanted);
    Mr_CopyClass::setActSeamForTesting([act](const char* now, const QByteArray&) {
        if (act != now || paused.exchange(true))
            return;
        std::fprintf(stderr, "quillet-job: paused before %s\n", now);
        std::fflush(stderr);
        char c = 0;
        while (true) {
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if ((n < 0 && errno == EINTR) || (n == 1 && c != '\n'))
                continue;
            break;
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    MemoryPages::preferLargePages();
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
    pauseBeforeAct();
    JobRun run(options, stdout, stderr);
    // SIGINT, SIGTERM and SIGHUP cancel the job as the window's abort does; it ends with 128 + the signal's number.
    const SignalCancel cancelOnSignal([&run](int signal) {
        run.cancel();
        std::fprintf(stderr,
                     "quillet-job: %s: the job is cancelled after the item in progress (a second signal ends it at "
                     "once)\n",
                     strsignal(signal));
        std::fflush(stderr);
    });
    const int status = run.exec();
    if (const int signal = SignalCancel::received())
        return 128 + signal;
    return status;
}
