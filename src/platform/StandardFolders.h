#pragma once
#include <QString>

// The user's folders, built from the XDG variables (tests point them at temporary folders) where the effective user
// owns the folder they name, else from the effective user's home. Every returned path is absolute and ends in "/".
// The variables are bytes; the paths are their lossless text (Names), so turn them back with Names::toBytes.
namespace StandardFolders {
QString applicationSupport(); // $XDG_DATA_HOME, default ~/.local/share
QString preferences();        // $XDG_CONFIG_HOME, default ~/.config
QString resources();          // $QUILLET_RESOURCES, default <executable folder>/../Resources
QString home(); // $HOME where the effective user owns it, else that user's home from the password database
} // namespace StandardFolders
