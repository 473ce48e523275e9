#include "components/NRVWindowFader.h"

#include <QEvent>
#include <QMetaObject>
#include <QVariantAnimation>

#include <cmath>

NRVWindowFader::NRVWindowFader(QObject* parent) : QObject(parent) {}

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

    const int ms = (std::isfinite(duration) && duration > 0) ? static_cast<int>(std::lround(duration * 1000)) : 0;
    delete m_animation;
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(ms);
    m_action = action;
    const double from = action == kActionShow ? 0.0 : w->windowOpacity();
    m_animation->setStartValue(from);
    m_animation->setEndValue(action == kActionShow ? 1.0 : 0.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (w)
            w->setWindowOpacity(value.toDouble());
    });
    QVariantAnimation* animation = m_animation;
    connect(animation, &QVariantAnimation::finished, this, [this, animation, action] {
        if (m_animation != animation)
            return;
        m_animation = nullptr;
        animation->deleteLater();
        WindowTransitionCompleted(action, kEffectFade);
    });

    if (action == kActionShow) {
        // The window takes part in the fade from its first frame.
        w->setWindowOpacity(0.0);
        m_selfChange = true;
        w->setVisible(true);
        m_selfChange = false;
    }
    WindowTransitionStarted(action, kEffectFade);
    m_animation->start();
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
    if (m_animation) {
        QVariantAnimation* animation = m_animation;
        m_animation = nullptr;
        animation->stop();
        animation->deleteLater();
    }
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
    if (watched == m_listening && m_animation && !m_selfChange && event->type() == QEvent::Hide &&
        !event->spontaneous())
        abandon();
    return QObject::eventFilter(watched, event);
}
