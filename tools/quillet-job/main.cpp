// quillet-job: runs one split or unsplit job without a window, with scripted answers, and writes one record
// per line on standard output. A test and benchmark harness, not a user feature.
#include "JobOptions.h"
#include "JobRun.h"
#include "platform/MemoryPages.h"

#include <QCoreApplication>
#include <cstdio>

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
    JobRun run(options, stdout, stderr);
    return run.exec();
}
