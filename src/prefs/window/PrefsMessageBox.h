#pragma once
#include <QString>

// Shows the preference store's messages in a message box on the GUI thread, whichever thread the
// store was called from.
namespace PrefsMessageBox {
void install(); // makes the store's messages go to show()
void show(const QString& message);
} // namespace PrefsMessageBox
