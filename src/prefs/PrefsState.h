#pragma once
#include "prefs/PrefsDictionary.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <functional>
#include <optional>

// The store's shared state, used by the store and its file routines only.
namespace NRVPrefsManager::State {
struct Store {
    QString prefsFile;             // set by LoadPrefs
    QByteArray prefsFolder;        // the folder of prefsFile, as bytes
    bool loaded = false;           // the two dictionaries exist
    bool schemaBroken = false;     // a broken schema is never written over the user's file
    bool keepUnusableFile = false; // the file at PrefsFile could not be used: copy it aside before replacing it
    std::optional<QByteArray> unusableBytes; // what was read of that file; none when it could not be read
    PrefsDictionary types;
    PrefsDictionary values;
};

// Held only while the store is read or changed, never while a message is shown or a file is touched.
QMutex& mutex();
Store& store();

// Shows a message through the hook; call without holding the mutex.
void show(const QString& message);
void quit(int exitCode);
void defaults(PrefsDictionary& types, PrefsDictionary& values);
} // namespace NRVPrefsManager::State
