/*
 * Test scaffolding for the application shell. ShellSandbox points the configuration and data homes
 * at a private directory and writes a preferences file there. It also hooks the screen size,
 * resize timing, desktop opening and tick clock so the test controls them, and its destructor
 * removes those hooks. WindowOrder logs top-level window shows and hides so that a test can check
 * their order.
 */
#include "ShellSandbox.h"

#include "app/QuilletApplication.h"
#include "app/ShellWindows.h"
#include "components/NRVGlobals_Windows.h"
#include "components/NRVWindowFader.h"
#include "platform/AppServices.h"
#include "platform/Ticks.h"
#include "platform/gui/Desktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <algorithm>

ShellSandbox::ShellSandbox(const QByteArray& sets, bool asked)
{
    QDir(m_home.path()).mkpath(QStringLiteral("config"));
    QDir(m_home.path()).mkpath(QStringLiteral("data"));
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
    // Sends every site request to the loopback host, so no test reaches the real site.
    qputenv("QUILLET_SITE_URL", "http://127.0.0.1:9");
    QFile prefs(m_home.path() + QStringLiteral("/config/Quillet Preferences"));
    if (prefs.open(QIODevice::WriteOnly)) {
        const QByteArray version = set(QStringLiteral("VersionIAskedToEnableAutomaticUpdateCheck"),
                                       QStringLiteral("String"), App::ShortVersion());
        // When asked is true, the running version is stored as already asked, so start-up skips
        // the permission question; sets are inserted as raw XML elements.
        prefs.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<Quillet_Preferences version=\"2\">\r" +
                    (asked ? version : QByteArray()) + sets + "</Quillet_Preferences>\r");
    }
    ShellWindows::setScreenSource([] { return QRect(0, 0, 1440, 878); });
    NRVGlobals::setSmoothResizeDuration(0);
    Desktop::setHook([this](const QString& kind, const QUrl& url) {
        // Each request is logged as its kind, a space and the fully encoded URL; the hook then
        // returns desktopOpens.
        desktopRequests << kind + QLatin1Char(' ') + url.toString(QUrl::FullyEncoded);
        return desktopOpens;
    });
    // Each read of the tick source advances ticks by step, so time moves only when code reads it.
    Ticks::setSource([this] { return ticks += step; });
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
}

ShellSandbox::~ShellSandbox()
{
    Ticks::setSource(nullptr);
    Desktop::setHook(nullptr);
    ShellWindows::setScreenSource(nullptr);
}

QByteArray ShellSandbox::set(const QString& name, const QString& type, const QString& value)
{
    return QStringLiteral("<Set Name=\"%1\" Type=\"%2\" Value=\"%3\"/>\r").arg(name, type, value).toUtf8();
}

void ShellSandbox::finishFades(QWidget* window)
{
    QPointer<QWidget> w(window);
    auto fading = [&w] {
        if (!w)
            return false;
        const QList<NRVWindowFader*> faders = w->findChildren<NRVWindowFader*>();
        return std::any_of(faders.begin(), faders.end(), [](const NRVWindowFader* f) { return f->Transitioning; });
    };
    if (!fading())
        return;
    // Advances the clock 60 ticks, then polls in 2 ms waits, at most 1000 times, until no fader of
    // the window is transitioning or the window is gone.
    ticks += 60;
    // The fader looks at the ticks on its own timer's next step.
    for (int i = 0; i < 1000 && fading(); ++i)
        QTest::qWait(2);
}

void deleteClosed()
{
    // Runs pending deleteLater deletions now, so closed windows are gone before the test looks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

WindowOrder::WindowOrder()
{
    qApp->installEventFilter(this);
}

WindowOrder::~WindowOrder()
{
    qApp->removeEventFilter(this);
}

bool WindowOrder::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Only plain top-level windows are logged; dialogs, tool windows and popups have other
        // window types.
        if (widget->isWindow() && widget->windowType() == Qt::Window) {
            QString kind = QString::fromLatin1(widget->metaObject()->className());
            kind = kind.mid(kind.lastIndexOf(QLatin1Char(':')) + 1);
            events << (event->type() == QEvent::Show ? QStringLiteral("show ") : QStringLiteral("hide ")) + kind;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool WindowOrder::shownBefore(const QString& shown, const QString& hidden) const
{
    const qsizetype show = events.indexOf(QStringLiteral("show ") + shown);
    const qsizetype hide = events.indexOf(QStringLiteral("hide ") + hidden);
    // Compares the first show of one class with the first hide of the other; both must have been
    // logged.
    return show >= 0 && hide >= 0 && show < hide;
}
