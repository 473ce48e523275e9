#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>

class QTimer;

// Lets a window appear and disappear with a fade instead of at once. The fader asks its owner for the
// window (WhoIsMyDaddy), changes its opacity in timer steps on the GUI thread, timed by the tick counter
// (platform/Ticks.h), and, when the fade has ended, shows, hides or closes the window. A request made while a
// transition runs is dropped. Where the platform has no window opacity the fade still runs and only has no
// visible effect, so timing and outcome are the same everywhere. A window hidden, closed or destroyed by someone
// else during a fade is left alone.
class NRVWindowFader : public QObject {
    Q_OBJECT
public:
    class Events {
    public:
        virtual ~Events() = default;
        virtual QWidget* WhoIsMyDaddy(NRVWindowFader* /*fader*/) { return nullptr; }
    };

    static constexpr int kEffectFade = 4;
    static constexpr int kActionShow = 1;
    static constexpr int kActionHide = 2;
    static constexpr double kDefaultDuration = 0.25; // seconds

    explicit NRVWindowFader(QObject* parent = nullptr);
    void setEvents(Events* events) { m_events = events; }

    void FadeIn();
    void FadeIn(double duration);
    void FadeOut(bool closeAfter);
    void FadeOut(double duration, bool closeAfter);

    bool Transitioning = false;

protected:
    // The reports of the window transition: its start and its end.
    virtual void WindowTransitionStarted(int action, int effect);
    virtual void WindowTransitionCompleted(int action, int effect);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void findWindow();
    void Listen(QWidget* window);
    void start(int action, double duration, bool closeAfter);
    void step();
    void abandon();

    Events* m_events = nullptr;
    QPointer<QWidget> w;
    bool m_windowFound = false; // once found, a destroyed window is not asked for again
    QPointer<QWidget> m_listening;
    bool CloseWindowAfterTransition = false;
    QTimer* m_timer = nullptr;
    bool m_fading = false; // a fade of ours runs: its steps are still to come
    qint64 m_startTick = 0;
    qint64 m_durationTicks = 0;
    double m_fromOpacity = 0;
    double m_toOpacity = 0;
    int m_action = 0;
    bool m_selfChange = false;
};
