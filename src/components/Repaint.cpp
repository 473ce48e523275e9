/*
 * Calls update() directly on the widget's own thread; from any other thread it queues the call
 * with the widget as its context.
 */
#include "components/Repaint.h"

#include <QMetaObject>
#include <QThread>
#include <QWidget>

void repaintFromAnyThread(QWidget* widget)
{
    if (QThread::currentThread() == widget->thread())
        widget->update();
    else
        QMetaObject::invokeMethod(
            widget, [widget] { widget->update(); }, Qt::QueuedConnection);
}
