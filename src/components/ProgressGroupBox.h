#pragma once
#include <QGroupBox>
#include <QPointer>

#include <atomic>

class DimpleKT;
class ProgressBarKT;
class QTimer;

// The collapsible step box of a progress row: it holds the row's bar, expands to 60 or collapses to 30 pixels
// in half a second (at once on a page that is not shown), and keeps every step box of its window stacked:
// 12 pixels below the box above it, its bar 27 pixels below its top and its light 2 pixels above it.
// Tops are measured in the coordinates of the window that the owner names. The transition runs in timer steps
// on the GUI thread, so the event loop runs between them; the state set last wins. GUI thread; Collapsed may
// be set from any thread (the change is passed to the GUI thread). That is safe: the box itself is the queued
// call's context, so the call is dropped with the box, and it carries no job: the job window hands its workers'
// changes over through its own job-checked path and never relies on this one.
class ProgressGroupBox : public QGroupBox {
    Q_OBJECT
public:
    // Implemented by the box's owner; unanswered questions leave the box inert.
    class Events {
    public:
        virtual ~Events() = default;
        virtual QWidget* WhoIsMyDaddy(ProgressGroupBox* /*box*/) { return nullptr; }
        virtual ProgressBarKT* WhoIsMySon(ProgressGroupBox* /*box*/) { return nullptr; }
        virtual DimpleKT* WhoIsMyDaughter(ProgressGroupBox* /*box*/) { return nullptr; }
        virtual void Open(ProgressGroupBox* /*box*/) {}
    };

    static constexpr int kExpandedHeight = 60;
    static constexpr int kCollapsedHeight = 30;
    static constexpr int kTransitionTicks = 30;
    static constexpr int kGap = 12;
    static constexpr int kBarOffset = 27;
    static constexpr int kLightOffset = -2;

    explicit ProgressGroupBox(QWidget* parent = nullptr);
    void setEvents(Events* events) { m_events = events; }

    // The box's open event: the owner calls it once after placing its controls (else the first show does).
    void open();

    bool Collapsed() const { return mCollapsed.load(); }
    void setCollapsed(bool collapsed);
    bool isTransitioning() const;

    int InitialState = 0; // 1: collapse when opening
    QString CleanCaption; // kept for the owner, never read by the box

protected:
    virtual void RePosition();
    void showEvent(QShowEvent* event) override;

private:
    void RepositionAll();
    void step();
    void setBoxHeight(int height);
    QList<ProgressGroupBox*> boxesByTop() const;
    int topOf(const QWidget* widget) const;
    void setTopOf(QWidget* widget, int top);

    Events* m_events = nullptr;
    QPointer<QWidget> m;
    QPointer<ProgressBarKT> b;
    QPointer<DimpleKT> d;
    QPointer<QWidget> m_reference;
    QPointer<ProgressGroupBox> Nachbar;
    bool DontNeedNachbar = false;
    qint64 TransStartTime = 0;
    std::atomic<bool> mCollapsed{false}; // read by stage threads too
    bool m_opened = false;
    bool m_collapsing = false;
    QTimer* m_timer = nullptr;
};
