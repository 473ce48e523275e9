#pragma once
#include <QString>

// The user's folders, built from the XDG variables (tests point them at temporary folders).
// Every returned path is absolute and ends in "/".
namespace StandardFolders {
QString applicationSupport(); // $XDG_DATA_HOME, default ~/.local/share
QString preferences();        // $XDG_CONFIG_HOME, default ~/.config
QString resources();          // $QUILLET_RESOURCES, default <executable folder>/../Resources
QString home();
} // namespace StandardFolders
