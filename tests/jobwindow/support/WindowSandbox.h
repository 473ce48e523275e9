#pragma once
#include "fixtures/FsFixtures.h"

#include <QStringList>
#include <QUrl>

namespace Main {
class Main;
}
class QWidget;

// A job window's surroundings for a test: preferences and log folder in a temporary home, the default
// preferences loaded, page changes without animation, the desktop and the folder chooser answered by the
// test, and DejaVu Sans as the desktop's font (the widest of the usual ones: what fits here fits elsewhere).
class WindowSandbox {
public:
    WindowSandbox();
    ~WindowSandbox();
    WindowSandbox(const WindowSandbox&) = delete;
    WindowSandbox& operator=(const WindowSandbox&) = delete;

    QString home() const { return m_home.path(); }
    // What was asked of the desktop, as "kind url"; false: the desktop cannot open anything.
    QStringList desktopRequests;
    bool desktopOpens = true;
    // Answers of the folder chooser, taken in order; an empty entry cancels.
    QStringList folderAnswers;
    int folderRequests = 0;
    QStringList preferenceMessages;

private:
    FsFixtures::TempFolder m_home; // tests make names in it that are not UTF-8
};

// The control of a window by its design name.
QWidget* control(QWidget* window, const QString& name);
