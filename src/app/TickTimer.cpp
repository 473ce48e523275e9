/*
 * A single-shot QTimer only wakes poll(). Whether the timer fires depends on Ticks::now(), counted
 * at 60 ticks per second, as the conversions here show. m_last marks the start of the current
 * period, arm() schedules the wake for the ticks still left, and poll re-arms after each check
 * while the timer is enabled.
 */
#include "app/TickTimer.h"

#include "platform/Ticks.h"

#include <QPointer>
#include <QTimer>

TickTimer::TickTimer(QObject* parent) : QObject(parent), m_wake(new QTimer(this))
{
    m_wake->setSingleShot(true);
    connect(m_wake, &QTimer::timeout, this, &TickTimer::poll);
}

qint64 TickTimer::periodTicks() const
{
    // Example: 4000 ms gives 240 ticks. A period under 17 ms would give 0 and is raised to 1 tick.
    return qMax<qint64>(1, qint64(m_period) * 60 / 1000);
}

void TickTimer::setPeriod(int milliseconds)
{
    m_period = qMax(1, milliseconds);
    m_last = Ticks::now();
    if (m_enabled)
        arm();
}

void TickTimer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled) {
        m_wake->stop();
        return;
    }
    m_last = Ticks::now();
    arm();
}

void TickTimer::arm()
{
    const qint64 left = periodTicks() - (Ticks::now() - m_last);
    // Example: with a 4000 ms period and 100 ticks already passed, 140 ticks are left, which is a
    // wake after 2333 ms. The wait is bounded between 1 ms and the period.
    m_wake->start(int(qBound<qint64>(1, left * 1000 / 60, qint64(m_period))));
}

void TickTimer::poll()
{
    // A handler that lets the event loop run (a fade) must not see the timer fire again inside itself.
    if (!m_enabled || m_firing)
        return;
    const qint64 now = Ticks::now();
    if (now - m_last >= periodTicks()) {
        m_last = now;
        QPointer<TickTimer> self(this);
        m_firing = true;
        emit Action();
        // m_firing is not reset here, because the object no longer exists.
        if (!self)
            return; // its window went away meanwhile
        m_firing = false;
    }
    // The handler may have disabled the timer; in that case it is not re-armed.
    if (m_enabled)
        arm();
}
