#pragma once
#include <QString>
#include <QUrl>

class NRVUpdateThread;

// What the update check knows of this program: its name and the address it asks.
namespace AppUpdateModule {
// Starts one check and returns at once; the check reports by itself and ends by itself. True: every outcome
// is reported (the user asked); False: only a newer version is (the automatic check).
NRVUpdateThread* CheckForUpdate(bool ShowMessageOnErrorOrFailure);

// The request address: the site's "/NvQl/index.php" with the installation identifier and the version,
// each percent-encoded (the identifier comes from the preferences file, which anyone may edit).
QUrl RequestURL(const QString& identifier, const QString& version);
} // namespace AppUpdateModule
