/*
 * Builds the update request address and starts one check that runs by itself. The check carries
 * this program's name, the site's root page as download page, the installation identifier read
 * from preferences and the running short version.
 */
#include "update/AppUpdateModule.h"

#include "prefs/NRVPrefsManager.h"
#include "update/NRVUpdateThread.h"
#include "update/RunningVersion.h"
#include "update/Site.h"

namespace AppUpdateModule {
namespace {
constexpr int kTimeOut = 10; // seconds for the whole exchange
}

QUrl RequestURL(const QString& identifier, const QString& version)
{
    QUrl url = Site::page(QStringLiteral("/NvQl/index.php"));
    // Each value is encoded before joining, so an identifier such as "a b&c" becomes "a%20b%26c"
    // and cannot add a parameter of its own.
    const QByteArray query =
        "ID=" + QUrl::toPercentEncoding(identifier) + "&version=" + QUrl::toPercentEncoding(version);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

NRVUpdateThread* CheckForUpdate(bool ShowMessageOnErrorOrFailure)
{
    auto* check = new NRVUpdateThread;
    check->AppName = QStringLiteral("Quillet");
    check->DownloadURL = Site::page(QStringLiteral("/")).toString();
    check->URL = RequestURL(NRVPrefsManager::GetPref(QStringLiteral("AppResources")).toString(),
                            RunningVersion::get().ShortVersion);
    check->ShowMessageOnErrorOrFailure = ShowMessageOnErrorOrFailure;
    check->TimeOut = kTimeOut;
    check->Run();
    return check;
}
} // namespace AppUpdateModule
