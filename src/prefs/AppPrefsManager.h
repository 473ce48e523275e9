#pragma once
#include "prefs/PrefsDictionary.h"

#include <QString>

// The preference schema: every key of the program with its declared type and default.
namespace AppPrefsManager {
// Enters the 44 keys, in schema order, type entry before value entry; other keys are left alone.
void Defaults(PrefsDictionary& types, PrefsDictionary& values);

// A newly drawn installation identifier: eight hexadecimal digits.
QString CreateResources();
} // namespace AppPrefsManager
