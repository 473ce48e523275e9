#include "platform/AppServices.h"

#include "quillet_version.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace App {
QString ShortVersion()
{
    return QStringLiteral(QUILLET_VERSION);
}

void DoEvents(int milliseconds)
{
    const int wait = qMax(0, milliseconds);
    if (!QCoreApplication::instance() || !QAbstractEventDispatcher::instance()) {
        QThread::msleep(static_cast<unsigned long>(wait));
        return;
    }
    // A short local loop sleeps until events arrive instead of spinning, and ends after the given time.
    QEventLoop loop;
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    loop.exec();
}

void YieldToNextThread()
{
    if (QCoreApplication::instance() && QAbstractEventDispatcher::instance())
        QCoreApplication::processEvents();
    QThread::yieldCurrentThread();
}
} // namespace App
