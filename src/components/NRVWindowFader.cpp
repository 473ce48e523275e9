#include "components/NRVWindowFader.h"

#include "platform/Ticks.h"

#include <QEvent>
#include <QMetaObject>
#include <QTimer>

#include <cmath>

NRVWindowFader::NRVWindowFader(QObject* parent) : QObject(parent)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(15);
    connect(m_timer, &QTimer::timeout, this, &NRVWindowFader::step);
}

void NRVWindowFader::FadeIn()
{
    start(kActionShow, kDefaultDuration, false);
}
void NRVWindowFader::FadeIn(double duration)
{
    start(kActionShow, duration, false);
}
void NRVWindowFader::FadeOut(bool closeAfter)
{
    start(kActionHide, kDefaultDuration, closeAfter);
}
void NRVWindowFader::FadeOut(double duration, bool closeAfter)
{
    start(kActionHide, duration, closeAfter);
}

void NRVWindowFader::findWindow()
{
    if (w || m_windowFound)
        return;
    w = m_events ? m_events->WhoIsMyDaddy(this) : nullptr;
    m_windowFound = !w.isNull();
}

void NRVWindowFader::Listen(QWidget* window)
{
    if (m_listening == window)
        return;
    if (m_listening)
        m_listening->removeEventFilter(this);
    m_listening = window;
    if (window)
        window->installEventFilter(this);
}

void NRVWindowFader::start(int action, double duration, bool closeAfter)
{
    findWindow();
    Listen(w);
    if (Transitioning)
        return;
    if (action == kActionHide)
        CloseWindowAfterTransition = closeAfter;
    if (!w)
        return;

    // Ticks are sixtieths of a second.
    m_durationTicks = (std::isfinite(duration) && duration > 0) ? std::llround(duration * 60) : 0;
    m_action = action;
    m_fromOpacity = action == kActionShow ? 0.0 : w->windowOpacity();
    m_toOpacity = action == kActionShow ? 1.0 : 0.0;

    if (action == kActionShow) {
        // The window takes part in the fade from its first frame.
        w->setWindowOpacity(0.0);
        m_selfChange = true;
        w->setVisible(true);
        m_selfChange = false;
    }
    WindowTransitionStarted(action, kEffectFade);
    m_fading = true;
    m_startTick = Ticks::now();
    step(); // a fade without length ends here
    if (m_fading)
        m_timer->start();
}

void NRVWindowFader::step()
{
    if (!m_fading) {
        m_timer->stop();
        return;
    }
    const qint64 gone = Ticks::now() - m_startTick;
    if (gone < m_durationTicks) {
        if (w)
            w->setWindowOpacity(m_fromOpacity + (m_toOpacity - m_fromOpacity) *
                                                    (double(std::max<qint64>(gone, 0)) / double(m_durationTicks)));
        return;
    }
    m_fading = false;
    m_timer->stop();
    if (w)
        w->setWindowOpacity(m_toOpacity);
    WindowTransitionCompleted(m_action, kEffectFade);
}

void NRVWindowFader::WindowTransitionStarted(int, int)
{
    Transitioning = true;
}

void NRVWindowFader::WindowTransitionCompleted(int action, int effect)
{
    findWindow();
    if (w && effect == kEffectFade) {
        m_selfChange = true;
        if (action == kActionShow) {
            w->setWindowOpacity(1.0);
            w->setVisible(true);
        } else if (action == kActionHide) {
            QPointer<QWidget> window = w;
            if (CloseWindowAfterTransition)
                window->close();
            else
                window->setVisible(false);
            // Ready for a later show; a window that refused to close is fully visible again.
            if (window)
                window->setWindowOpacity(1.0);
        }
        m_selfChange = false;
    }
    Transitioning = false;
}

void NRVWindowFader::abandon()
{
    m_fading = false;
    m_timer->stop();
    Transitioning = false;
    // Later, and only if the window still exists, so that a plain show is not left invisible.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (w && !w->isVisible())
                w->setWindowOpacity(1.0);
        },
        Qt::QueuedConnection);
}

bool NRVWindowFader::eventFilter(QObject* watched, QEvent* event)
{
    // A close that goes through hides the window; a refused one leaves the fade running. The window system's
    // own hide (a minimised window) is no such end: the window stays the user's and the fade must finish,
    // or it would come back half faded, or never close.
    if (watched == m_listening && m_fading && !m_selfChange && event->type() == QEvent::Hide && !event->spontaneous())
        abandon();
    return QObject::eventFilter(watched, event);
}
