#pragma once
#include <QObject>

namespace Main {

class HandOver;
class MainLayout;

// The job window's page panel: one page shows at a time, and a page change shows the empty page 7 while the
// window's height changes to the new page's (the top of the page's end marker plus 8). GUI thread, except where
// a method says otherwise.
class PagePanel : public QObject {
    Q_OBJECT
public:
    PagePanel(MainLayout& window, HandOver& handOver);

    // Any thread: a request from a worker goes through the hand-over. A request made while the height still
    // changes takes over from it; the page requested last is the one shown.
    void GUI_ChangePanel(int page);
    int currentPage() const; // the page shown now (7 while the height changes)
    int requestedPage() const { return m_requestedPage; }
    int pageHeight(int page) const; // the content's height on a page: its marker's top plus 8
    int chromeHeight() const;       // the menu and tool bars above the content
    bool isChangingPage() const { return m_changing; }

signals:
    void pageHidden();        // the height starts to change: no page shows
    void pageShown(int page); // a page change has ended on this page

private:
    void pageArrived(quint64 request);

    MainLayout& m;
    HandOver& m_handOver;
    int m_requestedPage = 0;
    quint64 m_request = 0;
    bool m_changing = false;
};

} // namespace Main
