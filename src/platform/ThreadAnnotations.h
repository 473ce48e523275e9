#pragma once
#include <QDeadlineTimer>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#if defined(__SANITIZE_THREAD__)
#define QUILLET_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLET_TSAN 1
#endif
#endif

#ifdef QUILLET_TSAN
#include <sanitizer/tsan_interface.h>
// The thread sanitizer's dynamic annotations (its header does not declare them).
extern "C" {
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
}
#endif

// Order between threads that the thread sanitizer cannot see by itself: the Qt libraries of the system are
// not instrumented, so a hand-over through Qt's event queue, or the unlock and relock of a mutex inside
// QWaitCondition::wait, look unordered to it. Each does nothing in other builds.
namespace ThreadAnnotations {

// Everything the calling thread wrote before release(token) is seen by a thread after its acquire(token).
inline void release(const void* token)
{
#ifdef QUILLET_TSAN
    __tsan_release(const_cast<void*>(token));
#else
    Q_UNUSED(token);
#endif
}

inline void acquire(const void* token)
{
#ifdef QUILLET_TSAN
    __tsan_acquire(const_cast<void*>(token));
#else
    Q_UNUSED(token);
#endif
}

// While it lives, the calling thread's memory accesses go unchecked (its synchronisation still counts): only
// around a call into Qt whose own data Qt orders with locks inside the library, such as its event queue. What
// the project hands over through such a call is annotated apart (release, acquire).
class QtOrderedAccesses {
public:
    QtOrderedAccesses()
    {
#ifdef QUILLET_TSAN
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    }
    ~QtOrderedAccesses()
    {
#ifdef QUILLET_TSAN
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
    }
    QtOrderedAccesses(const QtOrderedAccesses&) = delete;
    QtOrderedAccesses& operator=(const QtOrderedAccesses&) = delete;
};

// The text in a buffer of its own, for a text that goes to another thread. A QString shares its buffer with its copies
// and the last holder frees it, ordered by the buffer's atomic count; where that holder is Qt's code (a widget's
// text), the sanitizer does not see the count and takes the free for a race with the other thread's release. The
// sending side makes the copy and keeps none of it; the receiving side takes it (moves it out of what carried it).
inline QString unshared(const QString& text)
{
    return QString(text.constData(), text.size());
}

// QWaitCondition::wait on a QMutex that the caller holds (QMutex's own lock and unlock are annotated by Qt's
// headers; the wait gives the mutex up and takes it back inside the library).
inline bool wait(QWaitCondition& condition, QMutex& mutex,
                 QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever))
{
#ifdef QUILLET_TSAN
    __tsan_mutex_pre_unlock(&mutex, 0);
    __tsan_mutex_post_unlock(&mutex, 0);
#endif
    const bool woken = condition.wait(&mutex, deadline);
#ifdef QUILLET_TSAN
    __tsan_mutex_pre_lock(&mutex, 0);
    __tsan_mutex_post_lock(&mutex, 0, 0);
#endif
    return woken;
}

} // namespace ThreadAnnotations
