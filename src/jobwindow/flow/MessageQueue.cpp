/*
 * Queues the job window's modal messages so that only one shows at a time, and pauses the
 * registered threads while a message is up. show() appends a Pending entry and calls showNext()
 * only when nothing is showing. showNext() opens the front entry; its answer callback resumes the
 * threads, passes the button to done and schedules the next entry through a queued call. ask()
 * bypasses the queue with its own event loop and the m_asking flag, then schedules the queue
 * again. close() sets m_closed, deletes the box shown and answers each waiting entry with -1. The
 * Messages functions build the Message values with their button lists.
 */
#include "jobwindow/flow/MessageQueue.h"

#include "job/RegisteredThread.h"
#include "job/RunningThreadsRegister.h"
#include "jobwindow/layout/MainTexts.h"

#include <QEventLoop>

namespace Main {

MessageQueue::MessageQueue(QWidget& window, RunningThreadsRegister& rtr)
    : QObject(&window), m_window(window), m_rtr(rtr)
{
}

void MessageQueue::show(const MessageLayer::Message& message, MessageLayer::Done done, RegisteredThread* asking)
{
    // After close() nothing is queued: the caller's done gets -1 at once, the same answer as a
    // dropped message.
    if (m_closed) {
        if (done)
            done(-1);
        return;
    }
    m_waiting.push_back({message, std::move(done), asking});
    // While a box or an ask() question shows, the entry only waits; the answer callback or ask()
    // starts the next one later.
    if (!showing())
        showNext();
}

void MessageQueue::showNext()
{
    if (m_closed || showing() || m_waiting.empty())
        return;
    // Entries leave from the front, so messages show in the order show() received them.
    Pending next = std::move(m_waiting.front());
    m_waiting.pop_front();
    // The stage that asks keeps running (it waits for the answer); every other one pauses at its next
    // checkpoint. The GUI thread never waits for that.
    m_rtr.SuspendAllExcept(next.asking);
    // The callback reaches the queue only through self, which is null once the queue has been
    // destroyed.
    QPointer<MessageQueue> self(this);
    MessageLayer::Done done = std::move(next.done);
    auto ended = std::make_shared<bool>(false); // an answer given while the box opens
    QMessageBox* box = MessageLayer::open(&m_window, next.message, [self, done, ended](int button) {
        *ended = true;
        if (self)
            self->m_rtr.ResumeAll();
        if (done)
            done(button);
        // After close() the callback still resumes the threads and calls done, but it neither
        // clears m_shown nor starts another message.
        if (self && !self->m_closed) {
            self->m_shown = nullptr;
            self->showNextLater(); // after this box has gone
        }
    });
    // If the callback already ran inside open(), ended is true and m_shown stays null, so
    // showing() never reports a box that has already been answered.
    if (!*ended)
        m_shown = box;
}

void MessageQueue::showNextLater()
{
    QPointer<MessageQueue> self(this);
    // A queued call runs showNext() from the event loop after the current callback has returned;
    // self guards against the queue being destroyed in between.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->showNext();
        },
        Qt::QueuedConnection);
}

int MessageQueue::ask(const MessageLayer::Message& message)
{
    int pressed = -1;
    bool answered = false;
    QEventLoop loop;
    m_asking = true;
    // All threads pause here, none excepted, because the one asking is the GUI thread itself,
    // blocked in the loop below.
    m_rtr.SuspendAll();
    QPointer<MessageQueue> self(this);
    // The callback writes to this function's locals, which stay alive while the nested loop runs
    // until it quits.
    MessageLayer::open(&m_window, message, [&](int button) {
        pressed = button;
        answered = true;
        loop.quit();
    });
    // If open() already delivered the answer, loop.quit() has already run and exec() would never
    // return, so the loop is entered only while unanswered.
    if (!answered)
        loop.exec();
    // The nested loop can process events that destroy the queue; its members are touched only if
    // it still exists, and pressed is returned either way.
    if (self) {
        m_rtr.ResumeAll();
        m_asking = false;
        showNextLater();
    }
    return pressed;
}

bool MessageQueue::holds(const QString& objectName) const
{
    // Checks the box shown and every waiting entry; a question of ask() is not counted.
    bool found = m_shown && m_shown->objectName() == objectName;
    for (const Pending& waiting : m_waiting)
        found = found || waiting.message.objectName == objectName;
    return found;
}

void MessageQueue::close()
{
    // Set first, so that any answer callback from here on starts no further message.
    m_closed = true;
    if (m_shown)
        delete m_shown.data();
    // Each entry is removed before its done(-1) runs.
    while (!m_waiting.empty()) {
        Pending pending = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (pending.done)
            pending.done(-1);
    }
}

// ---- The window's messages ----

namespace Messages {

namespace {
MessageLayer::Button button(const QString& caption, QMessageBox::ButtonRole role, bool isDefault, bool isEscape)
{
    MessageLayer::Button b;
    b.caption = caption;
    b.role = role;
    b.isDefault = isDefault;
    b.isEscape = isEscape;
    return b;
}

MessageLayer::Message message(const QString& objectName, QMessageBox::Icon icon, const QString& text,
                              const QString& explanation)
{
    MessageLayer::Message m;
    m.objectName = objectName;
    m.icon = icon;
    m.text = text;
    m.informativeText = explanation;
    return m;
}
} // namespace

MessageLayer::Message yesNo(const QString& objectName, const QString& text, const QString& explanation)
{
    MessageLayer::Message m = message(objectName, QMessageBox::Question, text, explanation);
    m.buttons = {button(Text("k_Yes"), QMessageBox::AcceptRole, true, false),
                 button(Text("k_No"), QMessageBox::RejectRole, false, true)};
    return m;
}

MessageLayer::Message notice(const QString& objectName, const QString& text, const QString& explanation)
{
    MessageLayer::Message m = message(objectName, QMessageBox::Information, text, explanation);
    m.buttons = {button(Text("k_OK"), QMessageBox::AcceptRole, true, true)};
    return m;
}

MessageLayer::Message reallyAbort()
{
    MessageLayer::Message m = message(QStringLiteral("ReallyAbort"), QMessageBox::Warning, Text("k_ReallyAbortMessage"),
                                      Text("k_ReallyAbortExplanation"));
    // Here "No" is both the default and the Escape button, so Enter alone never confirms the
    // abort.
    m.buttons = {button(Text("k_ReallyAbortCaptionYes"), QMessageBox::AcceptRole, false, false),
                 button(Text("k_ReallyAbortCaptionNo"), QMessageBox::RejectRole, true, true)};
    return m;
}

MessageLayer::Message failed(const QString& text)
{
    MessageLayer::Message m = message(QStringLiteral("Failed"), QMessageBox::Critical, text, QString());
    // The single button is both default and Escape, so either key dismisses the failure with
    // button 0.
    m.buttons = {button(Text("k_Cancel"), QMessageBox::AcceptRole, true, true)};
    return m;
}

} // namespace Messages

} // namespace Main
