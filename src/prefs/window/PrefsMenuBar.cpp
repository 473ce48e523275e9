/*
 * Gives a main window its menu bar. install calls the factory stored by setFactory. When no
 * factory is set, or the factory returns null, it builds a least bar whose Window menu holds Close
 * Window on Ctrl+W.
 */
#include "prefs/window/PrefsMenuBar.h"

#include "platform/Text.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace PrefsMenuBar {
namespace {
Factory& factory()
{
    // A function-local static, so the stored factory exists whichever of setFactory or install
    // runs first.
    static Factory f;
    return f;
}

QMenuBar* leastMenuBar(QMainWindow* window)
{
    auto* bar = new QMenuBar(window);
    QMenu* menu = bar->addMenu(text("PrefsMenuBar.kWindowMenu", "Window"));
    menu->setObjectName(QStringLiteral("WindowMenu"));
    QAction* close = menu->addAction(text("PrefsMenuBar.kCloseWindow", "Close Window"));
    close->setObjectName(kMenuCloseWindow);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    return bar;
}
} // namespace

void setFactory(Factory f)
{
    factory() = std::move(f);
}

void install(QMainWindow* window)
{
    QMenuBar* bar = factory() ? factory()(window) : nullptr;
    window->setMenuBar(bar ? bar : leastMenuBar(window));
}
} // namespace PrefsMenuBar
