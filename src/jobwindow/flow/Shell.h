#pragma once
#include "platform/gui/Desktop.h"

// What a job window asks of the application around it: the log folder and the preferences window (its
// toolbar's last two items). The application object answers; without one the window does it itself.
namespace Main {
class Shell {
public:
    virtual ~Shell() = default;
    // failed shows the window's message when the desktop could not open the folder.
    virtual void ShowLogFiles(const Desktop::Failed& failed) = 0;
    virtual void ShowPreferences() = 0;
};
void setShell(Shell* shell);
Shell* shell();
} // namespace Main
