/*
 * Holds the process-wide preference store and its hooks, and lets callers read and write it one
 * typed value at a time. The store sits behind State::mutex(); the message, quit and defaults
 * hooks sit behind a separate lock, and each hook is copied out and called with no lock held.
 * SetPref checks the key and its declared type inside the store's lock and shows any message only
 * after leaving it; GetPref reads under the lock and converts outside it.
 */
#include "prefs/NRVPrefsManager.h"

#include "prefs/AppPrefsManager.h"
#include "prefs/PrefsState.h"
#include "prefs/PrefsTesting.h"
#include "prefs/PrefsValues.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace NRVPrefsManager {
namespace State {
namespace {
// Guards the three hook variables below; the store has its own mutex.
QMutex g_hookMutex;
MessageHook g_hook;
std::function<void(int)> g_quit;
std::function<void(PrefsDictionary&, PrefsDictionary&)> g_defaults;
} // namespace

QMutex& mutex()
{
    // Function-local statics are made on first use, so the mutex and the store exist whenever any
    // caller reaches them.
    static QMutex m;
    return m;
}

Store& store()
{
    static Store s;
    return s;
}

void show(const QString& message)
{
    MessageHook hook;
    {
        QMutexLocker locker(&g_hookMutex);
        // A copy is taken so the hook runs unlocked: a hook that called setMessageHook would
        // otherwise block on this non-recursive mutex.
        hook = g_hook;
    }
    if (hook) {
        hook(message);
        return;
    }
    std::fprintf(stderr, "Quillet: %s\n", qPrintable(message));
    std::fflush(stderr);
}

void quit(int exitCode)
{
    std::function<void(int)> q;
    {
        QMutexLocker locker(&g_hookMutex);
        q = g_quit;
    }
    if (q) {
        q(exitCode);
        return;
    }
    // QCoreApplication::exit does nothing before the event loop runs: leave at once then.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread() &&
        QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(exitCode);
        return;
    }
    // From another thread, or before the event loop runs, std::exit ends the process here without
    // returning.
    std::exit(exitCode);
}

void defaults(PrefsDictionary& types, PrefsDictionary& values)
{
    std::function<void(PrefsDictionary&, PrefsDictionary&)> d;
    {
        QMutexLocker locker(&g_hookMutex);
        d = g_defaults;
    }
    if (d)
        d(types, values);
    else
        AppPrefsManager::Defaults(types, values);
}
} // namespace State

namespace Testing {
void setDefaults(std::function<void(PrefsDictionary&, PrefsDictionary&)> defaults)
{
    QMutexLocker locker(&State::g_hookMutex);
    State::g_defaults = std::move(defaults);
}

void setQuit(std::function<void(int)> quit)
{
    QMutexLocker locker(&State::g_hookMutex);
    State::g_quit = std::move(quit);
}

void reset()
{
    QMutexLocker locker(&State::mutex());
    // Only the store is emptied; the message, quit and defaults hooks keep what was set.
    State::store() = State::Store();
}
} // namespace Testing

void setMessageHook(MessageHook hook)
{
    QMutexLocker locker(&State::g_hookMutex);
    State::g_hook = std::move(hook);
}

namespace {
const QString kBug = QStringLiteral("Bug in the Preferences Dictionary.");
const QString kEol = QStringLiteral("\n");

QString unknownKeyMessage(const QString& key)
{
    // For key "Colour": kBug, two line breaks, then "Colour - not a Valid key."
    return kBug + kEol + kEol + key + QStringLiteral(" - not a Valid key.");
}

// Stores value under key when the key is declared typeName; otherwise returns the message to show.
std::optional<QString> store(const QString& key, const QVariant& value, const QString& typeName,
                             const QString& wrongTypeText)
{
    QMutexLocker locker(&State::mutex());
    State::Store& s = State::store();
    // The key must be in both dictionaries; a key in only one counts as unknown.
    if (!s.values.contains(key) || !s.types.contains(key))
        return unknownKeyMessage(key);
    const QString declared = s.types.value(key).toString();
    if (!PrefsValues::same(declared, typeName))
        return kBug + kEol + kEol + key + wrongTypeText + declared;
    // Replacing a value keeps the key's place, so the saved file keeps schema order.
    s.values.insert(key, value);
    return std::nullopt;
}

void setTyped(const QString& key, const QVariant& value, const QString& typeName, const QString& wrongTypeText)
{
    // The message is shown after the store's lock is released.
    if (const auto message = store(key, value, typeName, wrongTypeText))
        State::show(*message);
}
} // namespace

QVariant GetPref(const QString& key)
{
    QVariant stored;
    QString declared;
    {
        QMutexLocker locker(&State::mutex());
        const State::Store& s = State::store();
        if (s.values.contains(key) && s.types.contains(key)) {
            stored = s.values.value(key);
            declared = s.types.value(key).toString();
        } else {
            // Unlocked before the message so that a hook that reads preferences again does not
            // wait on this lock forever.
            locker.unlock();
            State::show(unknownKeyMessage(key));
            return {};
        }
    }
    if (!PrefsValues::isKnownType(declared)) {
        State::show(QStringLiteral("GetPref: Unknown Type: ") + declared);
        return {};
    }
    return PrefsValues::asType(stored, declared);
}

void SetPref(const QString& key, const QString& value)
{
    setTyped(key, value, PrefsValues::kString, QStringLiteral(" has been called as a String, but it is a "));
}

void SetPref(const QString& key, bool value)
{
    setTyped(key, value, PrefsValues::kBoolean, QStringLiteral(" has been called as a Boolean, but it is a "));
}

void SetPref(const QString& key, qint32 value)
{
    setTyped(key, value, PrefsValues::kInteger, QStringLiteral(" has been called as an Integer, but it is a "));
}

void SetPref(const QString& key, const QDateTime& value)
{
    // Kept to the second, as the file keeps it, and in local time.
    QDateTime date = value;
    if (date.isValid()) {
        date = date.toLocalTime();
        // Milliseconds are dropped: 10:15:30.750 becomes 10:15:30. An invalid date is passed on
        // unchanged and is still type-checked.
        date.setTime(QTime(date.time().hour(), date.time().minute(), date.time().second()));
    }
    setTyped(key, date, PrefsValues::kDate, QStringLiteral(" has been called as a Date, but it is a "));
}

QString PrefsFile()
{
    // Each of these returns a copy made under the lock, so callers hold nothing that a later
    // SetPref or LoadPrefs could change.
    QMutexLocker locker(&State::mutex());
    return State::store().prefsFile;
}

PrefsDictionary PrefsType()
{
    QMutexLocker locker(&State::mutex());
    return State::store().types;
}

PrefsDictionary PrefsValue()
{
    QMutexLocker locker(&State::mutex());
    return State::store().values;
}
} // namespace NRVPrefsManager
