/*
 * Resizes windows with a short geometry animation that keeps an anchor point still, and tells
 * whether a control sits on a page that a stacked panel is not showing. SmoothResize calls
 * resizeOnOwnThread directly or queues it onto the window's thread. That helper computes the
 * target with SmoothResizeTarget, replaces any animation it finds by object name, and then either
 * jumps to the target or animates towards it.
 */
#include "components/NRVGlobals_Windows.h"

#include <QMetaObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QThread>
#include <QWidget>

#include <atomic>

namespace NRVGlobals {

namespace {
// Object name of the animation child. The next resize finds the running animation by this name.
const char* const kAnimationName = "NRVGlobals.SmoothResize";

// Atomic because the setter can be called from any thread while resizes read the value.
std::atomic<int> g_duration{kSmoothResizeMilliseconds};

int half(int difference)
{
    // Rounds to the nearest whole pixel: a difference of 5 moves the edge by 3.
    return qRound(difference / 2.0);
}

void resizeOnOwnThread(QWidget* window, int width, int height, int anchor, const std::function<void()>& finished)
{
    QRect from = window->geometry();
    auto* running =
        window->findChild<QPropertyAnimation*>(QLatin1StringView(kAnimationName), Qt::FindDirectChildrenOnly);
    if (running) {
        // Go on from where the running resize would have ended.
        if (running->state() == QAbstractAnimation::Running)
            from = running->endValue().toRect();
        running->stop();
        delete running;
    }
    const QRect target = SmoothResizeTarget(from, width, height, anchor);
    const int duration = g_duration.load();
    if (!window->isVisible() || duration <= 0) {
        window->setGeometry(target);
        if (finished)
            finished();
        return;
    }
    auto* animation = new QPropertyAnimation(window, "geometry", window);
    animation->setObjectName(QLatin1StringView(kAnimationName));
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Starts from the current geometry, not from `from`, so a replaced resize carries on smoothly
    // from midway towards the new target.
    animation->setStartValue(window->geometry());
    animation->setEndValue(target);
    QObject::connect(animation, &QPropertyAnimation::finished, window, [window, target, finished] {
        // Sets the target once more so the window ends on exactly that rectangle after the last
        // eased frame.
        window->setGeometry(target);
        window->update();
        if (finished)
            finished();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
} // namespace

// Example: a 400x300 window at (100,100) grows to a width of 500 with anchor 1. dw is 100, so left
// becomes 0 and the right edge stays at x 499.
QRect SmoothResizeTarget(const QRect& geometry, int width, int height, int anchor)
{
    const int dw = width - geometry.width();
    const int dh = height - geometry.height();
    int top = geometry.top();
    int left = geometry.left();
    switch (anchor) {
    case 0:
        break;
    case 1:
        left -= dw;
        break;
    case 2:
        top -= dh;
        break;
    case 3:
        top -= dh;
        left -= dw;
        break;
    case 4:
        left -= half(dw);
        break;
    case 5:
        top -= half(dh);
        break;
    case 6:
        top -= dh;
        left -= half(dw);
        break;
    case 7:
        top -= half(dh);
        left -= dw;
        break;
    default:
        break;
    }
    return QRect(left, top, width, height);
}

void setSmoothResizeDuration(int milliseconds)
{
    // Negative values count as 0, which means the resize happens at once.
    g_duration.store(qMax(0, milliseconds));
}

int smoothResizeDuration()
{
    return g_duration.load();
}

void SmoothResize(QWidget* window, int width, int height, int anchor)
{
    SmoothResize(window, width, height, anchor, {});
}

void SmoothResize(QWidget* window, int width, int height, int anchor, std::function<void()> finished)
{
    if (!window)
        return;
    if (QThread::currentThread() == window->thread()) {
        resizeOnOwnThread(window, width, height, anchor, finished);
        return;
    }
    // Never wait for the GUI thread; a window closed meanwhile drops the call.
    QMetaObject::invokeMethod(
        window,
        [window, width, height, anchor, finished] { resizeOnOwnThread(window, width, height, anchor, finished); },
        Qt::QueuedConnection);
}

bool IsOnAHiddenPanel(const QWidget* control)
{
    // The page that holds the control: the control itself or the nearest container whose parent is a panel.
    const QWidget* page = control;
    while (page) {
        if (page->isWindow())
            return false;
        if (qobject_cast<const QStackedWidget*>(page->parentWidget()))
            break;
        page = page->parentWidget();
    }
    if (!page)
        return false;
    const auto* panel = static_cast<const QStackedWidget*>(page->parentWidget());
    if (panel->currentWidget() != page)
        return true;
    // This page is shown, but the panel itself may sit on a hidden page further out, so the check
    // continues from the panel.
    return IsOnAHiddenPanel(panel);
}

} // namespace NRVGlobals
