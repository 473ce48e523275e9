#include "ShellSandbox.h"

#include "app/QuilletApplication.h"
#include "app/ShellWindows.h"
#include "components/NRVGlobals_Windows.h"
#include "platform/AppServices.h"
#include "platform/Ticks.h"
#include "platform/gui/Desktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QVariantAnimation>
#include <QWidget>

ShellSandbox::ShellSandbox(const QByteArray& sets, bool asked)
{
    QDir(m_home.path()).mkpath(QStringLiteral("config"));
    QDir(m_home.path()).mkpath(QStringLiteral("data"));
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("QUILLET_SITE_URL", "http://127.0.0.1:9");
    QFile prefs(m_home.path() + QStringLiteral("/config/Quillet Preferences"));
    if (prefs.open(QIODevice::WriteOnly)) {
        const QByteArray version = set(QStringLiteral("VersionIAskedToEnableAutomaticUpdateCheck"),
                                       QStringLiteral("String"), App::ShortVersion());
        prefs.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<Quillet_Preferences version=\"2\">\r" +
                    (asked ? version : QByteArray()) + sets + "</Quillet_Preferences>\r");
    }
    QuilletApplication::setScreenSource([] { return QRect(0, 0, 1440, 878); });
    NRVGlobals::setSmoothResizeDuration(0);
    Desktop::setHook([this](const QString& kind, const QUrl& url) {
        desktopRequests << kind + QLatin1Char(' ') + url.toString(QUrl::FullyEncoded);
        return true;
    });
    Ticks::setSource([this] { return ticks += step; });
    ShellWindows::setFadeDuration(3600); // fades end when the test ends them
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
}

ShellSandbox::~ShellSandbox()
{
    Ticks::setSource(nullptr);
    ShellWindows::setFadeDuration(-1);
    Desktop::setHook(nullptr);
    QuilletApplication::setScreenSource(nullptr);
}

QByteArray ShellSandbox::set(const QString& name, const QString& type, const QString& value)
{
    return QStringLiteral("<Set Name=\"%1\" Type=\"%2\" Value=\"%3\"/>\r").arg(name, type, value).toUtf8();
}

void finishFades(QWidget* window)
{
    if (!window)
        return;
    for (QVariantAnimation* fade : window->findChildren<QVariantAnimation*>()) {
        if (fade->state() == QAbstractAnimation::Running)
            fade->setCurrentTime(fade->totalDuration());
    }
}

void deleteClosed()
{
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
    return show >= 0 && hide >= 0 && show < hide;
}
