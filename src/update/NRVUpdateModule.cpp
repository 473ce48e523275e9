/*
 * Decides at start-up whether to ask for permission and whether an automatic update check is due,
 * and starts checks from the menu. AppStarted compares the stored version-asked preference with
 * the running short version. When they differ, GetPermission shows a dialog whose answer stores
 * the start-up flag and that version before the due test runs. The due test compares the stored
 * last-check time with a three-day window, reading the time through a clock that tests can
 * replace.
 */
#include "update/NRVUpdateModule.h"

#include "job/NRVGlobals_Text.h"
#include "platform/Text.h"
#include "platform/gui/MessageLayer.h"
#include "prefs/NRVPrefsManager.h"
#include "update/AppUpdateModule.h"
#include "update/RunningVersion.h"
#include "update/Site.h"

namespace NRVUpdateModule {
// Set and cleared by the check objects themselves; it is a plain bool, so every read and write
// must stay on one thread.
bool AlreadyCheckingForUpdates = false;

namespace {
constexpr qint64 kThreeDays = 259200; // seconds
const char kProduct[] = "Quillet";

constexpr NamedText kTexts[] = {
    {"kWelcomeToANewVersionMessage", "Welcome to a New Version of %1 !"},
    {"kEnable", "Enable"},
    {"kDisable", "Disable"},
};

// The explanation's default names the host that the checks go to.
QString explanationDefault()
{
    // Built on each call rather than kept in the table, because the host comes from the site
    // address, which an environment variable can change.
    return QStringLiteral("Would you like to enable the Automatic Check for Updates ?\r\r%1 will connect "
                          "periodically to the ") +
           Site::baseUrl().host() +
           QStringLiteral(" server and check for new versions.\r(No personal data will be transmitted.)");
}

std::function<QDateTime()>& clock()
{
    // Empty until setClock is called; while it is empty, now() falls back to the system clock.
    static std::function<QDateTime()> c;
    return c;
}
} // namespace

QString Text(const char* name)
{
    if (qstrcmp(name, "kWelcomeToANewVersionExplanation") == 0)
        return text(QStringLiteral("NRVUpdateModule.kWelcomeToANewVersionExplanation"), explanationDefault());
    return namedText(kTexts, "NRVUpdateModule.", name);
}

QDateTime now()
{
    return clock() ? clock()() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> c)
{
    clock() = std::move(c);
}

bool IsItTimeToCheck()
{
    const QDateTime last = NRVPrefsManager::GetPref(QStringLiteral("LastUpdateCheck")).toDateTime();
    // A missing or unreadable stored time counts as due.
    if (!last.isValid())
        return true;
    // The window must be strictly exceeded: a check stored at t is not yet due at t + 259200
    // seconds, but is due at t + 259201.
    return last.toSecsSinceEpoch() + kThreeDays < now().toSecsSinceEpoch();
}

void GetPermission(std::function<void()> then)
{
    const QStringList product{QString::fromLatin1(kProduct)};
    MessageLayer::Message question;
    question.objectName = QStringLiteral("WelcomeToANewVersion");
    question.text = NRVGlobals::FillWith(Text("kWelcomeToANewVersionMessage"), product);
    question.informativeText = NRVGlobals::FillWith(Text("kWelcomeToANewVersionExplanation"), product);
    question.buttons = {{Text("kEnable"), QMessageBox::AcceptRole, true, false},
                        {Text("kDisable"), QMessageBox::RejectRole, false, true}};
    // No window is open yet: the question stands for the whole program.
    MessageLayer::open(nullptr, question, [then = std::move(then)](int button) {
        // Anything but "Enable" (Escape, the box closed) is "Disable".
        NRVPrefsManager::SetPref(QStringLiteral("CheckForUpdateOnStartup"), button == 0);
        NRVPrefsManager::SetPref(QStringLiteral("VersionIAskedToEnableAutomaticUpdateCheck"),
                                 RunningVersion::get().ShortVersion);
        if (then)
            then();
    });
}

void AppStarted(std::function<void()> then)
{
    auto checkIfDue = [then = std::move(then)] {
        // Read after the question, so that its answer counts in this start-up already.
        if (NRVPrefsManager::GetPref(QStringLiteral("CheckForUpdateOnStartup")).toBool() && IsItTimeToCheck())
            AppUpdateModule::CheckForUpdate(false);
        if (then)
            then();
    };
    const QString asked =
        NRVPrefsManager::GetPref(QStringLiteral("VersionIAskedToEnableAutomaticUpdateCheck")).toString();
    // Any difference, older or newer, asks again, so each version asks once.
    if (asked != RunningVersion::get().ShortVersion)
        GetPermission(checkIfDue);
    else
        checkIfDue();
}

void CallVisible()
{
    AppUpdateModule::CheckForUpdate(true);
}
} // namespace NRVUpdateModule
