#pragma once
#include "prefs/PrefsDictionary.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

// The preference store: every preference of the program by key, loaded from the preferences file at
// start-up, written back at quit. Safe to use from several threads.
namespace NRVPrefsManager {
// Reads "$XDG_CONFIG_HOME/Quillet Preferences" and lays its accepted entries over the schema's defaults.
// defaultsOnly leaves the file unused. Only a regular file of this user (or root) that no other user may write is
// read; anything else at its name (a link, another user's file) counts as no file.
void LoadPrefs(bool defaultsOnly);

// Writes every key to a new file of this user alone (0600) that then replaces whatever stands at the name, never
// following a link; a failed save leaves the previous file as it was.
void SavePrefs();

// The key's value as its declared type; the empty value (False, 0, "") after a message.
QVariant GetPref(const QString& key);

// Stores the value only when the key is declared with the value's type; otherwise a message.
void SetPref(const QString& key, const QString& value);
void SetPref(const QString& key, bool value);
void SetPref(const QString& key, qint32 value);
void SetPref(const QString& key, const QDateTime& value);
inline void SetPref(const QString& key, const char* value)
{
    SetPref(key, QString::fromUtf8(value));
}
// Any other type of value (a 64-bit number, a Latin-1 text, ...) is refused at compile time.
template <typename T> void SetPref(const QString& key, T value) = delete;

// Keeps only the entries whose value text is valid for their declared type, each converted to that type.
void CheckIntegrity(PrefsDictionary& types, PrefsDictionary& values);

// The store as it stands (copies), and the file it is saved to ("" before LoadPrefs).
QString PrefsFile();
PrefsDictionary PrefsType();
PrefsDictionary PrefsValue();

// Where the store's messages go. The store has no widgets: the GUI installs a hook that shows a
// message box on the GUI thread. Without a hook a message is written to stderr.
using MessageHook = std::function<void(const QString& message)>;
void setMessageHook(MessageHook hook);

// Exit code of the program when the schema itself is broken.
constexpr int kSchemaErrorExitCode = 70;
} // namespace NRVPrefsManager
