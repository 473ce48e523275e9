#pragma once
#include <QObject>

class QTimer;

// A repeating timer that counts on the tick source (platform/Ticks.h) rather than on the wall clock, so that
// what it starts can be tested by moving the ticks. It wakes itself with an ordinary timer and fires once
// its period has passed in ticks; poll() fires it at once when it is due.
class TickTimer : public QObject {
    Q_OBJECT
public:
    explicit TickTimer(QObject* parent = nullptr);

    void setPeriod(int milliseconds); // the next period counts from now
    int period() const { return m_period; }
    void setEnabled(bool enabled); // enabling starts a new period
    bool isEnabled() const { return m_enabled; }

    // Fires when a whole period has passed since the last firing (or the start).
    void poll();

signals:
    void Action();

private:
    void arm();
    qint64 periodTicks() const;

    QTimer* m_wake = nullptr;
    int m_period = 1000;
    bool m_enabled = false;
    bool m_firing = false;
    qint64 m_last = 0;
};
