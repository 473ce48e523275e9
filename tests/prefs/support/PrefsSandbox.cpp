/*
 * Gives each test a fresh preference store over a temporary configuration folder and records what
 * the store reports. The constructor saves $XDG_CONFIG_HOME and $HOME, points the first at the
 * temporary folder, resets the store and sends its quit calls and messages into one shared list.
 * The destructor removes those hooks, resets the store and puts both variables back as they were,
 * including unset. prefsDocument and setElement build file bytes in the layout the store reads.
 */
#include "PrefsSandbox.h"

#include "prefs/NRVPrefsManager.h"
#include "prefs/PrefsTesting.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {
// The hooks are lambdas without captures, so the record lives here; every sandbox shares it and
// reads or changes it only under this mutex.
QMutex g_mutex;
QStringList g_messages;
} // namespace

PrefsSandbox::PrefsSandbox()
{
    // Whether a variable was set is kept apart from its value, so a variable that was unset at the
    // start is unset again at the end rather than set.
    m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    m_hadHome = qEnvironmentVariableIsSet("HOME");
    m_oldHome = qgetenv("HOME");
    useConfigFolder(m_dir.path());
    NRVPrefsManager::Testing::reset();
    NRVPrefsManager::Testing::setDefaults(nullptr);
    NRVPrefsManager::Testing::setQuit([](int code) {
        QMutexLocker locker(&g_mutex);
        g_messages << QStringLiteral("<quit %1>").arg(code);
    });
    clearMessages();
    NRVPrefsManager::setMessageHook([](const QString& message) {
        QMutexLocker locker(&g_mutex);
        g_messages << message;
    });
}

PrefsSandbox::~PrefsSandbox()
{
    NRVPrefsManager::setMessageHook(nullptr);
    NRVPrefsManager::Testing::setQuit(nullptr);
    NRVPrefsManager::Testing::setDefaults(nullptr);
    NRVPrefsManager::Testing::reset();
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (m_hadHome)
        qputenv("HOME", m_oldHome);
    else
        qunsetenv("HOME");
}

void PrefsSandbox::useConfigFolder(const QString& path)
{
    // m_folder always gets a trailing "/" so prefsPath can append the file name: "/tmp/a" gives
    // "/tmp/a/". The variable itself gets the path exactly as given.
    m_folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    qputenv("XDG_CONFIG_HOME", path.toUtf8());
}

void PrefsSandbox::useHome(const QByteArray& path)
{
    qputenv("HOME", path);
}

QString PrefsSandbox::folder() const
{
    return m_folder;
}

QString PrefsSandbox::prefsPath() const
{
    return folder() + QStringLiteral("Quillet Preferences");
}

void PrefsSandbox::writePrefs(const QByteArray& bytes) const
{
    QFile file(prefsPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray PrefsSandbox::readPrefs() const
{
    QFile file(prefsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList PrefsSandbox::messages() const
{
    QMutexLocker locker(&g_mutex);
    return g_messages;
}

void PrefsSandbox::clearMessages()
{
    QMutexLocker locker(&g_mutex);
    g_messages.clear();
}

QByteArray prefsDocument(const QByteArray& sets)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<Quillet_Preferences version=\"2\">\r") +
           sets + QByteArrayLiteral("</Quillet_Preferences>\r");
}

QByteArray setElement(const QString& name, const QString& type, const QString& value)
{
    return QStringLiteral("<Set Name=\"%1\" Type=\"%2\" Value=\"%3\"/>\r").arg(name, type, value).toUtf8();
}
