#pragma once
#include <QString>

class QWidget;

namespace Globals {

// The first open (shown) window of the named kind: "splash" finds a Splash window, "splashmenu" a
// SplashMenu window, the name in any letter case; any other name finds nothing. GUI thread only.
QWidget* IsWindowOpen(const QString& name);

} // namespace Globals
