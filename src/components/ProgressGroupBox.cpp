/*
 * In open(), the box gets widgets m, b and d from its Events object, takes b in as its child, and
 * from then on keeps every step box under m stacked by top. setCollapsed records the state and
 * runs step() at once, then every 15 ms until the transition time has passed. Each step resizes
 * the box and calls RepositionAll, which puts every box below its neighbour and places its b and d
 * at fixed offsets. A box finds its neighbour once and keeps it while that neighbour exists.
 */
#include "components/ProgressGroupBox.h"

#include "components/DimpleKT.h"
#include "components/NRVGlobals_Windows.h"
#include "components/ProgressBarKT.h"
#include "platform/Ticks.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

ProgressGroupBox::ProgressGroupBox(QWidget* parent) : QGroupBox(parent)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(15);
    connect(m_timer, &QTimer::timeout, this, &ProgressGroupBox::step);
}

void ProgressGroupBox::open()
{
    if (m_opened)
        return;
    m_opened = true;
    if (m_events) {
        m = m_events->WhoIsMyDaddy(this);
        b = m_events->WhoIsMySon(this);
        d = m_events->WhoIsMyDaughter(this);
    }
    // If the owner leaves any of the three widgets unnamed, the box stays inert. m_opened is
    // already set, so open() is not tried again.
    if (!m || !b || !d)
        return;
    // The bar becomes the box's child and keeps its place in the window.
    const QPoint inWindow = b->mapTo(b->window(), QPoint(0, 0));
    // setParent hides a widget, so b's visibility is recorded before the move and restored after
    // it. The window position is also taken before reparenting.
    const bool barHidden = b->isHidden();
    b->setParent(this);
    b->move(inWindow - mapTo(window(), QPoint(0, 0)));
    b->setVisible(!barHidden);
    // Tops count in the owner's window when it holds the row, else in the top-level window.
    const bool holdsRow = m->isAncestorOf(this) && m->isAncestorOf(d);
    m_reference = holdsRow ? m.data() : window();
    if (InitialState == 1)
        setCollapsed(true);
    if (m_events)
        m_events->Open(this);
}

void ProgressGroupBox::showEvent(QShowEvent* event)
{
    QGroupBox::showEvent(event);
    open();
}

bool ProgressGroupBox::isTransitioning() const
{
    return m_timer->isActive();
}

void ProgressGroupBox::setCollapsed(bool collapsed)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, collapsed] { setCollapsed(collapsed); }, Qt::QueuedConnection);
        return;
    }
    if (!m || !b)
        return;
    mCollapsed = collapsed;
    m_collapsing = collapsed;
    m_timer->stop();
    // b is shown before growing starts, while collapsing hides it only once the height has reached
    // 30.
    if (!collapsed)
        b->show();
    if (NRVGlobals::IsOnAHiddenPanel(this)) {
        setBoxHeight(collapsed ? kCollapsedHeight : kExpandedHeight);
        RepositionAll();
        if (collapsed)
            b->hide();
        return;
    }
    TransStartTime = Ticks::now();
    // The first step runs at once. The timer starts only if the transition time has not already
    // passed.
    step();
    if (Ticks::now() < TransStartTime + kTransitionTicks)
        m_timer->start();
}

void ProgressGroupBox::step()
{
    if (!b) {
        m_timer->stop();
        return;
    }
    const qint64 now = Ticks::now();
    const qint64 gone = std::clamp<qint64>(now - TransStartTime, 0, kTransitionTicks);
    if (now < TransStartTime + kTransitionTicks) {
        // 30 pixels is the difference between the two heights. Halfway, at 15 of 30 ticks, a
        // collapsing box is 45 pixels high.
        const int change = static_cast<int>(30 * (double(gone) / kTransitionTicks));
        setBoxHeight(m_collapsing ? kExpandedHeight - change : kCollapsedHeight + change);
        RepositionAll();
        return;
    }
    m_timer->stop();
    setBoxHeight(m_collapsing ? kCollapsedHeight : kExpandedHeight);
    RepositionAll();
    if (m_collapsing)
        b->hide();
    update();
}

void ProgressGroupBox::setBoxHeight(int height)
{
    resize(width(), height);
}

int ProgressGroupBox::topOf(const QWidget* widget) const
{
    // Without a reference, or for the reference itself, the widget's y in its parent is used.
    // Outside the reference, tops count in the widget's top-level window.
    if (!widget || widget == m_reference.data() || !m_reference)
        return widget ? widget->y() : 0;
    if (!m_reference->isAncestorOf(widget))
        return widget->mapTo(widget->window(), QPoint(0, 0)).y();
    return widget->mapTo(m_reference, QPoint(0, 0)).y();
}

void ProgressGroupBox::setTopOf(QWidget* widget, int top)
{
    QWidget* parent = widget->parentWidget();
    const int parentTop = (!parent || parent == m_reference.data()) ? 0 : topOf(parent);
    widget->move(widget->x(), top - parentTop);
}

QList<ProgressGroupBox*> ProgressGroupBox::boxesByTop() const
{
    QList<ProgressGroupBox*> boxes = m ? m->findChildren<ProgressGroupBox*>() : QList<ProgressGroupBox*>();
    std::stable_sort(boxes.begin(), boxes.end(),
                     [this](ProgressGroupBox* x, ProgressGroupBox* y) { return topOf(x) < topOf(y); });
    return boxes;
}

void ProgressGroupBox::RePosition()
{
    if (!m || !b || !d)
        return;
    if (!Nachbar && !DontNeedNachbar) {
        const QList<ProgressGroupBox*> boxes = boxesByTop();
        const int myTop = topOf(this);
        const auto match = std::find_if(boxes.begin(), boxes.end(),
                                        [this, myTop](ProgressGroupBox* box) { return topOf(box) == myTop; });
        // The first box at this top, which may be this box itself, makes the box before it the
        // neighbour. A box that is first in the order, or has no box at its top, needs none. The
        // search runs again only if the neighbour is destroyed.
        if (match == boxes.end() || match == boxes.begin())
            DontNeedNachbar = true;
        else
            Nachbar = *(match - 1);
    }
    if (!DontNeedNachbar && Nachbar)
        setTopOf(this, topOf(Nachbar) + Nachbar->height() + kGap);
    const int top = topOf(this);
    setTopOf(b, top + kBarOffset);
    setTopOf(d, top + kLightOffset);
}

void ProgressGroupBox::RepositionAll()
{
    if (!m || !b || !d)
        return;
    // Going in top order lets each box move after the box above it has taken its place.
    for (ProgressGroupBox* box : boxesByTop())
        box->RePosition();
}
