/*
 * Redirects a test's preferences into a temporary home. It sends preference messages, desktop
 * requests and folder-chooser requests into the sandbox's public fields, where the test reads and
 * sets them. The destructor deletes the windows first, then takes the hooks away and resets the
 * preferences.
 */
#include "WindowSandbox.h"

#include "components/NRVGlobals_Windows.h"
#include "job/Globals_Startup.h"
#include "platform/gui/Desktop.h"
#include "platform/gui/FolderDialog.h"
#include "platform/gui/Look.h"
#include "prefs/NRVPrefsManager.h"
#include "prefs/PrefsTesting.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QWidget>

WindowSandbox::WindowSandbox()
{
    QDir(m_home.path()).mkpath(QStringLiteral("config"));
    QDir(m_home.path()).mkpath(QStringLiteral("data"));
    // Set before the preferences are loaded below, so they are read and written under the
    // temporary home.
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
    NRVPrefsManager::setMessageHook([this](const QString& m) { preferenceMessages << m; });
    NRVPrefsManager::LoadPrefs(false);
    Globals::AppSupportFolderCheck();
    NRVGlobals::setSmoothResizeDuration(0);
    Desktop::setHook([this](const QString& kind, const QUrl& url) {
        desktopRequests << kind + QLatin1Char(' ') + url.toString(QUrl::FullyEncoded);
        return desktopOpens;
    });
    FolderDialog::setHook([this]() -> std::optional<QString> {
        ++folderRequests;
        // An empty list and an empty entry both cancel, and an empty entry is used up: answers
        // {"", "/x"} cancel the first request and give /x to the second.
        if (folderAnswers.isEmpty() || folderAnswers.first().isEmpty()) {
            if (!folderAnswers.isEmpty())
                folderAnswers.removeFirst();
            return std::nullopt;
        }
        return folderAnswers.takeFirst();
    });
    Look::apply();
    QFont font(QStringLiteral("DejaVu Sans"));
    QApplication::setFont(font);
}

WindowSandbox::~WindowSandbox()
{
    // Windows without a parent; the others go with them.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->parentWidget())
            windows << w;
    }
    // Guarded pointers: deleting one window may delete another one collected here, which then
    // reads as null and is not deleted twice.
    for (const QPointer<QWidget>& w : windows)
        delete w.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Desktop::setHook(nullptr);
    FolderDialog::setHook(nullptr);
    NRVPrefsManager::setMessageHook(nullptr);
    NRVPrefsManager::Testing::reset();
}

QWidget* control(QWidget* window, const QString& name)
{
    return window->findChild<QWidget*>(name);
}
