#include "platform/gui/Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>

namespace Desktop {
namespace {
Hook& hook()
{
    static Hook h;
    return h;
}

bool openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

// Asks the file manager over the session bus; when that fails (no bus, no such service), opens the
// fallback address instead. The call does not wait for the answer.
bool askFileManager(const QString& method, const QUrl& url, const QUrl& fallback)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return openUrl(fallback);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList{QString::fromLatin1(url.toEncoded())} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [fallback](QDBusPendingCallWatcher* w) {
        if (w->isError())
            openUrl(fallback);
        w->deleteLater();
    });
    return true;
}
} // namespace

QUrl fileUrl(const FolderItem& item)
{
    if (item.isNull())
        return {};
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + item.pathBytes().toPercentEncoding("/"));
}

bool openAddress(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")))
        return false;
    if (hook())
        return hook()(QStringLiteral("address"), address);
    return openUrl(address);
}

bool revealItem(const FolderItem& item)
{
    if (item.isNull())
        return false;
    const QUrl url = fileUrl(item);
    if (hook())
        return hook()(QStringLiteral("reveal"), url);
    const FolderItem parent = item.parent();
    return askFileManager(QStringLiteral("ShowItems"), url, fileUrl(parent.isNull() ? item : parent));
}

bool openFolder(const FolderItem& folder)
{
    if (folder.isNull())
        return false;
    const QUrl url = fileUrl(folder);
    if (hook())
        return hook()(QStringLiteral("folder"), url);
    return askFileManager(QStringLiteral("ShowFolders"), url, url);
}

void setHook(Hook h)
{
    hook() = std::move(h);
}
} // namespace Desktop
