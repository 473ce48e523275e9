#include "jobwindow/flow/PagePanel.h"

#include "components/NRVGlobals_Windows.h"
#include "jobwindow/flow/HandOver.h"
#include "jobwindow/layout/MainLayout.h"

#include <QFrame>
#include <QLayout>
#include <QPointer>
#include <QStackedWidget>
#include <QThread>

namespace Main {

namespace {
constexpr int kEmptyPage = 7;
}

PagePanel::PagePanel(MainLayout& window, HandOver& handOver) : QObject(&window), m(window), m_handOver(handOver) {}

int PagePanel::currentPage() const
{
    return m.GUI_Panel->currentIndex();
}

int PagePanel::chromeHeight() const
{
    // The menu and tool bars above the content, from the frame's own measure (right also for a window that
    // is not shown yet, whose frame has not laid out its content).
    return m.layout()->totalMinimumSize().height() - m.content()->minimumHeight();
}

int PagePanel::pageHeight(int page) const
{
    return m.GUI_PageEnd[page]->geometry().top() + 8;
}

void PagePanel::GUI_ChangePanel(int page)
{
    if (QThread::currentThread() != thread()) {
        m_handOver.post([this, page] { GUI_ChangePanel(page); });
        return;
    }
    if (page < 0 || page >= m.GUI_Panel->count())
        return;
    m_requestedPage = page;
    const quint64 request = ++m_request;
    m_changing = true;

    // Neither page is drawn while the height changes; the frame is free to change during the animation.
    m.GUI_Panel->setCurrentIndex(kEmptyPage);
    emit pageHidden();
    const int chrome = chromeHeight();
    m.setMinimumHeight(0);
    m.setMaximumHeight(QWIDGETSIZE_MAX);
    m.content()->setMinimumHeight(0);
    m.content()->setMaximumHeight(QWIDGETSIZE_MAX);
    QPointer<PagePanel> self(this);
    NRVGlobals::SmoothResize(&m, m.width(), chrome + pageHeight(page), 0, [self, request] {
        if (self)
            self->pageArrived(request);
    });
}

void PagePanel::pageArrived(quint64 request)
{
    if (request != m_request || m_handOver.closed())
        return; // a later request took over
    m_changing = false;
    const int page = m_requestedPage;
    // At rest the content has the page's height and the window exactly that plus its bars.
    m.content()->setFixedHeight(pageHeight(page));
    m.setFixedHeight(chromeHeight() + pageHeight(page));
    m.GUI_Panel->setCurrentIndex(page);
    emit pageShown(page);
}

} // namespace Main
