#pragma once
#include <QString>
#include <functional>

class QMainWindow;
class QMenuBar;

// The menu bar of the preferences window. The application's shared menu bar replaces the least one
// built here through setFactory; a window finds its commands by the actions' object names.
namespace PrefsMenuBar {
inline const QString kMenuCloseWindow = QStringLiteral("MenuCloseWindow");

using Factory = std::function<QMenuBar*(QMainWindow* window)>;
void setFactory(Factory factory); // nullptr restores the least menu bar

// Gives the window its menu bar, from the factory or the least one: a Window menu with "Close Window".
void install(QMainWindow* window);
} // namespace PrefsMenuBar
