#pragma once

// What a job window asks of the application around it: the log folder and the preferences window (its
// toolbar's last two items). The application object answers; without one the window does it itself.
namespace Main {
class Shell {
public:
    virtual ~Shell() = default;
    virtual void ShowLogFiles() = 0;
    virtual void ShowPreferences() = 0;
};
void setShell(Shell* shell);
Shell* shell();
} // namespace Main
