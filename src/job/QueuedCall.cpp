#include "job/QueuedCall.h"

#include "platform/ThreadAnnotations.h"

#include <QMetaObject>
#include <QObject>

namespace {

// The call as it travels through Qt's event queue. It announces itself to the thread sanitizer where it
// settles (Qt moves it into its event once) and is taken up before it runs or is dropped.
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
    }

private:
    std::function<void()> m_call;
};

} // namespace

void queueCall(QObject* receiver, std::function<void()> call)
{
    QMetaObject::invokeMethod(receiver, Handed(std::move(call)), Qt::QueuedConnection);
}
