#pragma once
#include <QRect>
#include <functional>

class QWidget;

namespace NRVGlobals {

// How long the animated resize takes.
constexpr int kSmoothResizeMilliseconds = 200;
// The duration of every later resize (0: at once, as tests run it); the default is the constant above.
void setSmoothResizeDuration(int milliseconds);
int smoothResizeDuration();

// The window's new geometry (content area) when it takes width x height and keeps the anchor in place:
// 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, 4 middle of the top edge, 5 middle of the left
// edge, 6 middle of the bottom edge, 7 middle of the right edge. Any other anchor keeps the top-left corner.
QRect SmoothResizeTarget(const QRect& geometry, int width, int height, int anchor);

// Animates the window to its new size, keeping the anchor in place, and returns at once. Callable from any
// thread (the change is queued to the window's thread, with the window as the call's context: dropped with it;
// the job window asks only from its own thread, after its page change was handed over). A resize asked for during a
// running one starts from where that one would have ended. A hidden window takes its new geometry at once.
void SmoothResize(QWidget* window, int width, int height, int anchor);
// The same; `finished` runs on the window's thread once the window has its new size. A resize that a later
// one replaces never finishes (its callback does not run). At once (a hidden window, duration 0) it runs
// before the call returns.
void SmoothResize(QWidget* window, int width, int height, int anchor, std::function<void()> finished);

// True when the control sits on a page of a page panel (QStackedWidget) that is not shown, or that panel
// sits on such a page, and so on outwards. False for no control and for a control on no page.
bool IsOnAHiddenPanel(const QWidget* control);

} // namespace NRVGlobals
