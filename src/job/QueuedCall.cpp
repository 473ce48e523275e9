#include "job/QueuedCall.h"

#include "platform/ThreadAnnotations.h"

#include <QMetaObject>
#include <QObject>

namespace {

// The call as it travels through Qt's event queue, annotated for the thread sanitizer both ways: it announces
// itself where it settles (Qt moves it into its event once) and is taken up before it runs; after running it
// hands itself back, since Qt lets the last of its holders destroy it, which may be the queuing thread (once
// the receiver's thread has run it, ordered by Qt's own reference count, which the sanitizer cannot see).
class Handed {
public:
    explicit Handed(std::function<void()> call) : m_call(std::move(call)) { ThreadAnnotations::release(this); }
    Handed(Handed&& other) noexcept : m_call(std::move(other.m_call)) { ThreadAnnotations::release(this); }
    Handed(const Handed&) = delete;
    Handed& operator=(const Handed&) = delete;
    Handed& operator=(Handed&&) = delete;
    ~Handed() { ThreadAnnotations::acquire(this); }

    void operator()()
    {
        ThreadAnnotations::acquire(this);
        if (m_call)
            m_call();
        ThreadAnnotations::release(this);
    }

private:
    std::function<void()> m_call;
};

} // namespace

void queueCall(QObject* receiver, std::function<void()> call)
{
    Handed handed(std::move(call));
    // The receiver thread's event queue is Qt's, guarded by Qt's own lock.
    const ThreadAnnotations::QtOrderedAccesses queueOwnedByQt;
    QMetaObject::invokeMethod(receiver, std::move(handed), Qt::QueuedConnection);
}
