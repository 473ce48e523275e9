#include "platform/gui/Desktop.h"

#include "platform/ChildProcess.h"
#include "platform/Text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

extern char** environ;

namespace Desktop {
namespace {
// The texts of the messages, name and default side by side.
constexpr NamedText kTexts[] = {
    {"kFolderNotOpened", "The folder \"%1\" could not be opened."},
    {"kItemNotRevealed", "\"%1\" could not be shown in the file manager."},
    {"kAddressNotOpened", "The address \"%1\" could not be opened."},
    {"kMailNotOpened", "A new mail message to \"%1\" could not be opened."},
    {"kNoFileManager", "Neither a file manager nor a program for folders answered on this desktop."},
    {"kNoProgramForAddress", "No program for web addresses answered on this desktop."},
    {"kNoMailProgram", "No mail program answered on this desktop."},
    {"kOnlyWebAndMail", "Only web (http, https) and mail addresses are opened."},
};

QString text(const char* name)
{
    return namedText(kTexts, "Desktop.", name);
}

Hook& hook()
{
    static Hook h;
    return h;
}

bool isMail(const QUrl& address)
{
    return address.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
}

MessageLayer::Message message(const char* headline, const QString& name, const char* reason)
{
    MessageLayer::Message m;
    m.objectName = QStringLiteral("DesktopOpenFailed");
    m.icon = QMessageBox::Warning;
    m.text = text(headline).replace(QLatin1String("%1"), name);
    m.informativeText = text(reason);
    return m;
}

MessageLayer::Message addressMessage(const QUrl& address, const char* reason)
{
    if (isMail(address))
        return message("kMailNotOpened", address.path(), reason);
    return message("kAddressNotOpened", address.toString(), reason);
}

// The answer of an attempt: False runs failed with the message that names what was asked.
bool answered(bool opened, const Failed& failed, const std::function<MessageLayer::Message()>& why)
{
    if (!opened && failed)
        failed(why());
    return opened;
}

// The desktop's program for the address, xdg-open, found on PATH and started as every program this one starts
// (ChildProcess: an argument list, no shell, the open-files limit this program was started with), in a session of
// its own as a program the desktop keeps. Not through QDesktopServices: Qt starts it with this program's raised
// limit and gives no way to change what the child gets. False where there is none or it could not start.
bool openUrl(const QUrl& url)
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (found.isEmpty())
        return false;
    QByteArray program = QFile::encodeName(found);
    QByteArray address = url.toEncoded();
    char* const argv[] = {program.data(), address.data(), nullptr};
    const int descriptors[] = {ChildProcess::kNullDevice, ChildProcess::kInherited, ChildProcess::kInherited};
    ChildProcess::Start how;
    how.argv = argv;
    how.environment = environ;
    how.descriptors = descriptors;
    how.ownSession = true;
    pid_t pid = 0;
    if (ChildProcess::start(how, &pid) != 0)
        return false;
    ChildProcess::reapWhenEnded(pid);
    return true;
}

// Asks the file manager over the session bus; when that fails (no bus, no such service), opens the
// fallback address instead. The call does not wait for the answer; a fallback that fails too runs failed.
bool askFileManager(const QString& method, const QUrl& url, const QUrl& fallback, const Failed& failed,
                    const std::function<MessageLayer::Message()>& why)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return answered(openUrl(fallback), failed, why);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList{QString::fromLatin1(url.toEncoded())} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [fallback, failed, why](QDBusPendingCallWatcher* w) {
        if (w->isError())
            answered(openUrl(fallback), failed, why);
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

bool openAddress(const QUrl& address, const Failed& failed)
{
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")))
        return answered(false, failed, [address] { return addressMessage(address, "kOnlyWebAndMail"); });
    const auto why = [address] {
        return addressMessage(address, isMail(address) ? "kNoMailProgram" : "kNoProgramForAddress");
    };
    if (hook())
        return answered(hook()(QStringLiteral("address"), address), failed, why);
    return answered(openUrl(address), failed, why);
}

bool revealItem(const FolderItem& item, const Failed& failed)
{
    if (item.isNull())
        return false;
    const QUrl url = fileUrl(item);
    const auto why = [name = item.pathWithoutSlash()] { return message("kItemNotRevealed", name, "kNoFileManager"); };
    if (hook())
        return answered(hook()(QStringLiteral("reveal"), url), failed, why);
    const FolderItem parent = item.parent();
    return askFileManager(QStringLiteral("ShowItems"), url, fileUrl(parent.isNull() ? item : parent), failed, why);
}

bool openFolder(const FolderItem& folder, const Failed& failed)
{
    if (folder.isNull())
        return false;
    const QUrl url = fileUrl(folder);
    const auto why = [name = folder.pathWithoutSlash()] { return message("kFolderNotOpened", name, "kNoFileManager"); };
    if (hook())
        return answered(hook()(QStringLiteral("folder"), url), failed, why);
    return askFileManager(QStringLiteral("ShowFolders"), url, url, failed, why);
}

void setHook(Hook h)
{
    hook() = std::move(h);
}
} // namespace Desktop
