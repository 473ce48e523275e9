// Starts the program again and again as a new process and measures the time from the process start to
// its first window being shown (the splash; offscreen platform), and the process's peak memory at that
// moment. Each run uses fresh preference and log folders, whose preferences file holds only the answer to
// the update question (which would wait for a person). Usage: bench_startup [runs]
#include "app/QuilletApplication.h"
#include "platform/AppServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
// Peak resident memory of the process in MB, from /proc.
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// The program as it starts, up to its first window; then it reports and ends.
int child(int argc, char** argv)
{
    QuilletApplication app(argc, argv);
    app.startUp();
    app.Event_Open();
    if (QuilletApplication::ownWindows().isEmpty())
        return 1;
    // Once the window's first paint has been processed.
    QTimer::singleShot(0, &app, [] {
        std::printf("shown %.1f\n", peakMegabytes());
        std::fflush(stdout);
        std::_Exit(0);
    });
    return app.exec();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    QList<double> times;
    QList<double> memory;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("config"));
        QFile prefs(home.path() + QStringLiteral("/config/Quillet Preferences"));
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<Quillet_Preferences version=\"2\">\r"
                        "<Set Name=\"VersionIAskedToEnableAutomaticUpdateCheck\" Type=\"String\" Value=\"" +
                        App::ShortVersion().toUtf8() + "\"/>\r</Quillet_Preferences>\r");
        prefs.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        timer.start();
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(30000))
            out += process.readAllStandardOutput();
        const double ms = timer.nsecsElapsed() / 1e6;
        process.waitForFinished(30000);
        if (!out.startsWith("shown ")) {
            std::fprintf(stderr, "run %d: the program did not show its window\n", i + 1);
            return 1;
        }
        times << ms;
        memory << out.mid(6).trimmed().toDouble();
    }
    std::printf("start to first window, the splash (offscreen, %d runs): median %.1f ms, min %.1f ms, max %.1f ms\n",
                runs, median(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
    std::printf("peak memory at the first window: median %.1f MB\n", median(memory));
    return 0;
}
