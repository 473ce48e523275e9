// The job window under load, offscreen.
//   bench_jobwindow make SOURCE COUNT        a source tree of COUNT small files in folders of 1,000
//   bench_jobwindow window SOURCE LOCATION   one split (700 MB folders, one log copy, preview off) from the start
//                                            button to the result page
//   bench_jobwindow idle SECONDS             an idle window, for the stall baseline
// A 10 ms timer on the GUI thread records how late it fires: its worst lateness is the GUI's longest stall.
// Prints seconds, the longest stall in ms, the stall while the window drops the job's trees (back to the form),
// and the peak memory in MB. run.sh alternates it with quillet-job on the same job.
#include "jobwindow/flow/Main.h"
#include "components/NRVGlobals_Windows.h"
#include "job/Globals_Startup.h"
#include "platform/gui/Look.h"
#include "platform/gui/MessageLayer.h"
#include "prefs/NRVPrefsManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

// The worst lateness of a 10 ms timer since the last reset.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last - 10'000'000);
            m_last = now;
        });
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_timer.start(10);
    }
    void reset()
    {
        m_worst = 0;
        m_last = m_clock.nsecsElapsed();
    }
    double worstMs() const { return m_worst / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

double peakMb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

int make(const QString& source, int count)
{
    QDir().mkpath(source);
    for (int i = 0; i < count; ++i) {
        const QString folder = QStringLiteral("%1/f%2").arg(source).arg(i / 1000, 3, 10, QLatin1Char('0'));
        if (i % 1000 == 0)
            QDir().mkpath(folder);
        QFile file(QStringLiteral("%1/file%2.txt").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(100, 'x')) != 100)
            return 1;
    }
    return 0;
}

// Preferences and log folder in a temporary home, as at a first start.
void sandbox(const QTemporaryDir& home)
{
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QDir(home.path()).mkpath(QStringLiteral("data"));
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    NRVPrefsManager::LoadPrefs(false);
    Globals::AppSupportFolderCheck();
    Look::apply();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("make"))
        return make(args[2], args[3].toInt());

    QTemporaryDir home;
    sandbox(home);
    // Whatever asks is answered with its default button, so no run waits for a person.
    MessageLayer::setObserver([](QMessageBox* box) {
        QPointer<QMessageBox> p(box);
        QTimer::singleShot(0, [p] {
            if (p)
                MessageLayer::answer(p, 0);
        });
    });
    auto* w = new Main::Main(0);
    w->show();
    StallMeter meter;

    if (args.size() == 3 && args[1] == QLatin1String("idle")) {
        QTimer::singleShot(args[2].toInt() * 1000, &app, [&] {
            std::printf("idle stall %.1f ms  peak memory %.1f MB\n", meter.worstMs(), peakMb());
            app.quit();
        });
        return app.exec();
    }
    if (args.size() != 4 || args[1] != QLatin1String("window")) {
        std::fprintf(stderr, "usage: bench_jobwindow make SOURCE COUNT | window SOURCE LOCATION | idle SECONDS\n");
        return 2;
    }
    w->sSourceFolderDropBox_DropObject({args[2].toUtf8()});
    w->sDestFolderDropBox_DropObject({args[3].toUtf8()});
    w->sPreview->setChecked(false);

    QElapsedTimer clock;
    QObject::connect(w, &Main::Main::pageShown, w, [&](int page) {
        if (page != 6 || w->isBusy())
            return;
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double stall = meter.worstMs();
        // Back to the form: the window drops the result tree.
        meter.reset();
        w->GUI_ChangePanel(0);
        QTimer::singleShot(200, &app, [&, seconds, stall] {
            std::printf("window %.3f s  longest stall %.1f ms  dropping the trees %.1f ms  peak memory %.1f MB\n",
                        seconds, stall, meter.worstMs(), peakMb());
            app.quit();
        });
    });
    QTimer::singleShot(100, &app, [&] {
        meter.reset();
        clock.start();
        w->sDoItButton->click();
    });
    return app.exec();
}
