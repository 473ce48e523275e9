// quillet-job: runs one split or unsplit job without a window, with scripted answers, and writes one record
// per line on standard output. A test and benchmark harness, not a user feature.
#include "JobOptions.h"
#include "JobRun.h"
#include "SignalCancel.h"
#include "platform/DescriptorBudget.h"
#include "platform/EntryOps.h"
#include "platform/FolderItem.h"
#include "platform/MemoryPages.h"
#include "platform/VolumeNumbering.h"
#include "stages/copy/Mr_CopyClass.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Standard input, output and error the job was started without (quillet-job ... >&-) are each opened on /dev/null
// before anything else is opened: a descriptor of the job's own (Qt's, the signal watcher's pipe, a folder it holds)
// must never take one of their numbers, where a record or a message would reach it.
struct StandardDescriptors {
    int failure = 0;           // why one could not be opened, or 0
    bool outputClosed = false; // standard output was among them
};

StandardDescriptors openClosedStandardDescriptors()
{
    StandardDescriptors start;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Every lower number is open: the lowest free one is fd's.
        const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
        if (opened < 0) {
            start.failure = errno != 0 ? errno : EIO;
            return start;
        }
        struct stat st {};
        if (opened != fd || ::fstat(opened, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != makedev(1, 3)) {
            ::close(opened);
            start.failure = ENODEV;
            return start;
        }
        if (fd == STDOUT_FILENO)
            start.outputClosed = true;
    }
    return start;
}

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
// entry inside a folder is moved, copied or removed; "placement-<step>" (placement-checked: the name reserved, right
// before the entry is renamed onto it): at that step of giving an entry a name on a volume without RENAME_NOREPLACE
// (see EntryOps::setPlacementSeamForTesting); "result": the result stage stops at its start. It says so on
// standard error and goes on when a line arrives on standard input. Lets a test act (send a signal) at a known point
// of a job. The act's own seam is given back, to be set with the others.
Mr_CopyClass::ActSeam pauseBeforeAct(JobRun& run)
{
    const char* wanted = std::getenv("QUILLET_JOB_PAUSE_BEFORE");
    if (!wanted || !*wanted)
        return {};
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
        return {};
    }
    if (act.startsWith("placement-")) {
        EntryOps::setPlacementSeamForTesting([step = act.mid(10), act](const char* now, const QByteArray&) {
            if (step == now && --left == 0 && !paused.exchange(true))
                holdUntilReleased(act.constData());
        });
        return {};
    }
    if (act.startsWith("entry-")) {
        FolderItem::setFaultHook([operation = act.mid(6), act](const char* now, const QByteArray&) {
            if (operation == now && --left == 0 && !paused.exchange(true))
                holdUntilReleased(act.constData());
            return 0;
        });
        return {};
    }
    return [act](const char* now, const QByteArray&) {
        if (act == now && --left == 0 && !paused.exchange(true))
            holdUntilReleased(now);
    };
}

// QUILLET_JOB_LIST_DESCRIPTORS=<file>: as the copy stage opens its first file, the job writes every descriptor it
// holds then into file (made anew), one "<number> TAB <what /proc/self/fd shows>" a line. Lets a test see which
// descriptors take which numbers while a job copies.
Mr_CopyClass::ActSeam listDescriptorsAtFirstOpen()
{
    const char* file = std::getenv("QUILLET_JOB_LIST_DESCRIPTORS");
    if (!file || !*file)
        return {};
    return [file = QByteArray(file), listed = std::make_shared<std::atomic<bool>>(false)](const char* act,
                                                                                          const QByteArray&) {
        if (std::strcmp(act, "open") != 0 || listed->exchange(true))
            return;
        QByteArray lines;
        if (DIR* fds = ::opendir("/proc/self/fd")) {
            const QByteArray own = QByteArray::number(::dirfd(fds));
            while (const dirent* entry = ::readdir(fds)) {
                const QByteArray name(entry->d_name);
                if (name.startsWith('.') || name == own)
                    continue;
                char target[4096];
                const ssize_t n = ::readlinkat(::dirfd(fds), entry->d_name, target, sizeof target);
                lines += name + '\t' + (n >= 0 ? QByteArray(target, n) : QByteArray("?")) + '\n';
            }
            ::closedir(fds);
        }
        const int out = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out >= 0) {
            (void)!::write(out, lines.constData(), size_t(lines.size()));
            ::close(out);
        }
    };
}

} // namespace

int main(int argc, char** argv)
{
    const StandardDescriptors start = openClosedStandardDescriptors();
    if (start.failure) {
        std::fprintf(stderr,
                     "quillet-job: standard input, output or error was closed and /dev/null could not take its place "
                     "(%d - %s); the job does not start\n",
                     start.failure, std::strerror(start.failure));
        return JobRun::kFailed;
    }
    MemoryPages::preferLargePages();
    (void)DescriptorBudget::raiseLimit(); // a limit that stays low is told at the job's start, with what it needs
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
    // QUILLET_ANEW_VOLUME_TYPE=<mount type>: volumes of that type (a test's own FUSE server) are taken as FAT or exFAT,
    // whose entries get new numbers by themselves; QUILLET_JOB_HIDE_UNIQUE_MOUNT_ID=1: the kernel's unique mount ids
    // are taken as unknown, as before Linux 6.8. For tests only: the program itself reads no such variable.
    if (const QByteArray anewType = qgetenv("QUILLET_ANEW_VOLUME_TYPE"); !anewType.isEmpty())
        VolumeNumbering::setAnewTypeForTesting(anewType);
    if (qgetenv("QUILLET_JOB_HIDE_UNIQUE_MOUNT_ID") == "1")
        VolumeNumbering::setUniqueMountIdHiddenForTesting(true);
    JobRun run(options, stdout, stderr);
    if (start.outputClosed)
        run.outputClosedAtStart();
    const Mr_CopyClass::ActSeam pause = pauseBeforeAct(run);
    const Mr_CopyClass::ActSeam listing = listDescriptorsAtFirstOpen();
    if (pause || listing)
        Mr_CopyClass::setActSeamForTesting([pause, listing](const char* act, const QByteArray& path) {
            if (listing)
                listing(act, path);
            if (pause)
                pause(act, path);
        });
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
