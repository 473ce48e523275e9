#pragma once
#include "platform/gui/MessageLayer.h"

#include <QObject>
#include <QPointer>

#include <deque>

class RegisteredThread;
class RunningThreadsRegister;

namespace Main {

// The job window's modal messages: one shows at a time, modal to the window, and the others wait in order. While
// one shows, the window's registered stages pause at their next checkpoint: all of them, or all but the stage
// that asks (it waits for the answer). The GUI never waits for the pause. GUI thread.
class MessageQueue : public QObject {
    Q_OBJECT
public:
    MessageQueue(QWidget& window, RunningThreadsRegister& rtr);

    // Shows the message once the ones before it were answered; done gets the pressed button's index (-1: dropped,
    // the window closed).
    void show(const MessageLayer::Message& message, MessageLayer::Done done, RegisteredThread* asking = nullptr);
    // Asks at once and returns the pressed button (-1: none): for the checker, which runs inside a handler of the
    // GUI thread and needs the answer before it goes on. The one question that waits in an event loop of its own.
    int ask(const MessageLayer::Message& message);
    // True while one of the window's messages shows.
    bool showing() const { return !m_shown.isNull() || m_asking; }
    // True while none shows and none waits.
    bool idle() const { return !showing() && m_waiting.empty(); }
    // Whether a message of that name shows or waits.
    bool holds(const QString& objectName) const;
    // The window closes: the message showing and those waiting end unanswered, and none shows from then on.
    void close();

private:
    void showNext();
    void showNextLater();

    struct Pending {
        MessageLayer::Message message;
        MessageLayer::Done done;
        RegisteredThread* asking = nullptr;
    };
    QWidget& m_window;
    RunningThreadsRegister& m_rtr;
    std::deque<Pending> m_waiting;
    QPointer<QMessageBox> m_shown;
    bool m_asking = false; // a question of ask() shows
    bool m_closed = false;
};

// The window's messages, as every part of it asks them.
namespace Messages {
// A question with "Yes" (the default) and "No" (Escape): button 0 is Yes.
MessageLayer::Message yesNo(const QString& objectName, const QString& text, const QString& explanation);
// A notice with one OK button.
MessageLayer::Message notice(const QString& objectName, const QString& text, const QString& explanation);
// The abort confirmation: button 0 confirms.
MessageLayer::Message reallyAbort();
// A failure of the job, with the one button "Cancel".
MessageLayer::Message failed(const QString& text);
} // namespace Messages

} // namespace Main
