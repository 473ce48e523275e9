#pragma once
#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

class QWidget;

// The program's surroundings for a test of the application: preferences and log folder in a temporary
// home, a preferences file that has asked the update question for this version already (so that no test is
// held up by it), the site on a closed port of 127.0.0.1, the desktop answered by the test, a 1440 x 878
// screen, page changes without animation, DejaVu Sans, and ticks that move only when the test says (window
// fades and the splash's timer run on them).
class ShellSandbox {
public:
    // `sets`: more <Set .../> lines for the preferences file; `asked` false leaves the update question due.
    explicit ShellSandbox(const QByteArray& sets = {}, bool asked = true);
    ~ShellSandbox();
    ShellSandbox(const ShellSandbox&) = delete;
    ShellSandbox& operator=(const ShellSandbox&) = delete;

    QString home() const { return m_home.path(); }
    QStringList desktopRequests;
    bool desktopOpens = true; // false: the desktop cannot open anything

    // The tick source: `ticks`, which advances by `step` at every reading (a fade runs its loop on it).
    qint64 ticks = 1000;
    qint64 step = 0;

    // Moves the ticks on by a second, so that the window's fades end, and lets them end.
    void finishFades(QWidget* window);

    static QByteArray set(const QString& name, const QString& type, const QString& value);

private:
    QTemporaryDir m_home;
};

// Deletes the windows that closed.
void deleteClosed();

// The order in which the program's windows were shown and hidden: "show Splash", "hide SplashMenu", ...
// (a job window is "Main", the preferences window "Preferences").
class WindowOrder : public QObject {
public:
    WindowOrder();
    ~WindowOrder() override;
    QStringList events;
    // True when `shown` was shown before `hidden` was hidden (each its first such event).
    bool shownBefore(const QString& shown, const QString& hidden) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
