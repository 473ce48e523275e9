/*
 * Gives ticks from the injected source when one is set, else from one timer that starts on the
 * first real read.
 */
#include "platform/Ticks.h"

#include <QElapsedTimer>
#include <QMutex>

namespace {
QMutex g_mutex;
std::function<qint64()> g_source;

qint64 realTicks()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Multiplying before dividing keeps fractions: 1500 ms gives 90 ticks.
    return timer.elapsed() * 60 / 1000;
}
} // namespace

namespace Ticks {
qint64 now()
{
    std::function<qint64()> source;
    {
        QMutexLocker locker(&g_mutex);
        source = g_source;
    }
    return source ? source() : realTicks();
}

void setSource(std::function<qint64()> source)
{
    QMutexLocker locker(&g_mutex);
    g_source = std::move(source);
}
} // namespace Ticks
