#pragma once
#include "prefs/PrefsDictionary.h"

#include <functional>

// Seams for tests of the store: a broken schema and the quit it causes can't be made otherwise.
namespace NRVPrefsManager::Testing {
// Replaces AppPrefsManager::Defaults inside LoadPrefs; nullptr restores it.
void setDefaults(std::function<void(PrefsDictionary&, PrefsDictionary&)> defaults);
// Replaces the quit that follows a broken schema; nullptr restores it.
void setQuit(std::function<void(int exitCode)> quit);
// Forgets the store, as before the first LoadPrefs.
void reset();
} // namespace NRVPrefsManager::Testing
