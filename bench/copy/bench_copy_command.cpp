// bench_copy_command [WORKDIR] [--n N] [--rounds R] [--ballast MB] [--true PROGRAM]
// Where the time of one copy command per item goes: N copies of one small file by CopyShell, by QProcess as the
// copy stage once ran it, by a bare posix_spawn + waitpid loop and by a shell loop of cp, plus N runs of
// /bin/true by QProcess and by posix_spawn (the cost of a process alone). All in one run, best of R rounds, so a
// machine loaded by other work is compared with itself. --ballast touches MB of memory first, as a program that
// holds a large job does: a fork copies its page tables, a vfork does not. --true runs another program that does
// nothing (a static one shows what the parent side adds).
#include "platform/FolderItem.h"
#include "stages/copy/CopyShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

QByteArray g_cp;

QByteArray program(const char* name)
{
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    return found.isEmpty() ? QByteArray("/bin/") + name : QFile::encodeName(found);
}

int spawnWait(const std::vector<QByteArray>& args)
{
    std::vector<char*> argv;
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The copy stage's former way: QProcess with the raw argument vector exec'd from the child modifier.
int qprocessRaw(const std::vector<QByteArray>& args)
{
    auto argv = std::make_shared<std::vector<QByteArray>>(args);
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    std::vector<char*> raw;
    for (QByteArray& a : *argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    p.setChildProcessModifier([&raw] {
        ::execv(raw[0], raw.data());
        ::_exit(127);
    });
    QStringList list;
    for (size_t i = 1; i < args.size(); ++i)
        list << QFile::decodeName(args[i]);
    p.start(QFile::decodeName(args[0]), list);
    p.waitForFinished(-1);
    return p.exitCode();
}

int copyShell(const QByteArray& from, const QByteArray& to)
{
    return CopyShell::runToEnd(CopyMode::kCopy, FolderItem::fromPathBytes(from), FolderItem::fromPathBytes(to)) ==
                   CopyShell::kSucceeded
               ? 0
               : 1;
}

struct Cost {
    double wall = 1e300, self = 1e300, children = 1e300; // ms per run, best of the rounds
};

double cpuMs(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// One round of n runs; the rounds of all ways take turns, so a change in the machine's load hits them alike.
void measure(Cost& cost, int n, int divide, const QByteArray& out, const std::function<void(int)>& body)
{
    QDir(QFile::decodeName(out)).removeRecursively();
    QDir().mkpath(QFile::decodeName(out));
    const double self = cpuMs(RUSAGE_SELF), children = cpuMs(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i)
        body(i);
    cost.wall = std::min(cost.wall, t.nsecsElapsed() / 1e6 / divide);
    cost.self = std::min(cost.self, (cpuMs(RUSAGE_SELF) - self) / divide);
    cost.children = std::min(cost.children, (cpuMs(RUSAGE_CHILDREN) - children) / divide);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int n = 500, rounds = 3, ballastMb = 0;
    QString workArg, trueArg;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const int value = i + 1 < args.size() ? args[i + 1].toInt() : 0;
        if (args[i] == QLatin1String("--n"))
            n = std::max(1, value), ++i;
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, value), ++i;
        else if (args[i] == QLatin1String("--true") && i + 1 < args.size())
            trueArg = args[++i];
        else if (args[i] == QLatin1String("--ballast"))
            ballastMb = std::max(0, value), ++i;
        else
            workArg = args[i];
    }
    std::vector<char> ballast(size_t(ballastMb) << 20);
    for (size_t i = 0; i < ballast.size(); i += 4096)
        ballast[i] = 1;

    QTemporaryDir holder((workArg.isEmpty() ? QDir::tempPath() : workArg) + QStringLiteral("/bench_cmd-XXXXXX"));
    const QByteArray work = QFile::encodeName(holder.path());
    const QByteArray source = work + "/source file.txt";
    const QByteArray out = work + "/out";
    {
        QFile f(QFile::decodeName(source));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QByteArray(4096, 'q'));
    }
    g_cp = program("cp");
    const QByteArray truePath = trueArg.isEmpty() ? program("true") : QFile::encodeName(trueArg);
    const QByteArray sh = program("sh");
    auto target = [&](int i) { return out + "/copy " + QByteArray::number(i); };

    const QByteArray folder = work + "/many";
    QDir().mkpath(QFile::decodeName(folder));
    for (int i = 0; i < n; ++i)
        QFile::copy(QFile::decodeName(source), QFile::decodeName(folder + "/f" + QByteArray::number(i)));
    auto shellLoop = [&](const QByteArray& options) {
        spawnWait({sh, "-c",
                   "i=0; while [ $i -lt " + QByteArray::number(n) + " ]; do " + g_cp + " " + options +
                       " -- \"$0\" \"$1/copy $i\"; i=$((i+1)); done",
                   source, out});
    };

    struct Way {
        const char* name;
        int runs; // body calls per round; the cost is divided by n
        std::function<void(int)> body;
    };
    std::vector<Way> ways{
        {"/bin/true by QProcess", n,
         [&](int) {
             QProcess p;
             p.start(QFile::decodeName(truePath), {});
             p.waitForFinished(-1);
         }},
        {"/bin/true by posix_spawn", n, [&](int) { spawnWait({truePath}); }},
        {"cp -fpR by QProcess (former)", n,
         [&](int i) {
             qprocessRaw({g_cp, "-fpR", "--", source, target(i)});
         }},
        {"cp -fpR by posix_spawn", n,
         [&](int i) {
             spawnWait({g_cp, "-fpR", "--", source, target(i)});
         }},
        {"cp -fpR by CopyShell", n, [&](int i) { copyShell(source, target(i)); }},
        {"cp -fpR from a shell loop", 1, [&](int) { shellLoop("-fpR"); }},
        {"cp -a from a shell loop", 1, [&](int) { shellLoop("-a"); }},
        {"one cp -a of all (per file)", 1,
         [&](int) {
             spawnWait({g_cp, "-a", "--", folder, out + "/many"});
         }},
    };
    std::vector<Cost> costs(ways.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t w = 0; w < ways.size(); ++w)
            measure(costs[w], ways[w].runs, n, out, ways[w].body);
    }
    std::printf("%d runs each, best of %d rounds, %d MB ballast; ms per run: wall, CPU of this process, CPU of "
                "the commands\n",
                n, rounds, ballastMb);
    for (size_t w = 0; w < ways.size(); ++w)
        std::printf("  %-30s %8.3f %8.3f %8.3f\n", ways[w].name, costs[w].wall, costs[w].self, costs[w].children);
    return 0;
}
