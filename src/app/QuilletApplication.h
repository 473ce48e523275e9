#pragma once
#include "jobwindow/flow/Shell.h"

#include <QApplication>
#include <QRect>
#include <functional>
#include <optional>

namespace Main {
class Main;
}

// The application object: it carries the program from start to quit. It loads the preferences, makes the
// log folder (or says why it cannot and ends), asks about update checks once per version, opens the splash
// and after it the start window, answers the shared menus, opens job windows in a cascade, the preferences
// window, the About box and the log folder, and saves the preferences at quit.
// The program quits when its last window has closed (a program without a window has no menu left on Linux).
class QuilletApplication : public QApplication, public Main::Shell {
    Q_OBJECT
public:
    // The exit code of a start that cannot go on without its log folder (sysexits' "cannot create").
    static constexpr int kStartFailureExitCode = 73;

    QuilletApplication(int& argc, char** argv);
    ~QuilletApplication() override;

    static QuilletApplication* instance();

    // The whole run: start-up, Event_Open, the event loop, and the join of the workers still running.
    // Answers the program's exit code.
    int run();

    // Start-up: file types, the shared menu bar and the menu handlers (before Event_Open).
    void startUp();
    void Event_Open();
    void Event_Close();

    bool _MenuNewSplit_Action();
    bool _MenuNewUnSplit_Action();
    bool _MenuPrefs_Action();
    bool _MenuCheckForUpdate_Action();
    bool _MenuDonate_Action();
    bool _MenuFeedback_Action();
    bool _MenuAbout_Action();
    bool _MenuHomepage_Action();

    void ShowAbout();
    void ShowLogFiles(const Desktop::Failed& failed) override;
    Main::Main* ShowSplit();
    Main::Main* ShowUnSplit();
    void ShowPreferences() override;
    // The start window, or a split job window when the start window is turned off.
    void ShowSplashMenu();
    void GetCoordinatesForNewWindow(int& top, int& left);

    // "Quit": every window is asked to close in turn; the first that refuses (a job runs in it) keeps the
    // program running.
    void Quit();

    bool hasStarted() const { return m_started; }
    // The exit code the program ends with once it has asked to end.
    std::optional<int> endCode() const { return m_endCode; }
    // The program's own windows that are open (job, preferences, and the shell's windows).
    static QList<QWidget*> ownWindows();

    // The update check's entry for "Check For Update"; the item is off until one is given.
    void setUpdateCheck(std::function<void()> check);

    // Seam: the cascade's counters as they stand (T, L).
    static QPoint cascadeCounters();

    static QString Text(const char* name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeShellWindows();
    // Says that the desktop could not open what a menu asked for, in the front window.
    static void desktopFailed(const MessageLayer::Message& message);
    Main::Main* openJobWindow(int page);
    void checkLastWindow();
    void endProgram(int code, bool savePreferences);

    bool m_started = false;
    bool m_ending = false;
    bool m_checkPosted = false;
    std::optional<int> m_endCode;
    std::function<void()> m_updateCheck;
};
