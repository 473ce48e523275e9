#pragma once
#include "platform/Ticks.h"

#include <atomic>

// The throttle of one progress handler: an update goes ahead only more than 20 ticks after the last one that went
// ahead, except the ones that always do (a step's first and last). One instance per handler for the whole
// program, so windows running the same step at once throttle each other. Any thread; a skipped update costs a
// tick comparison and nothing else.
class ProgressThrottle {
public:
    static constexpr qint64 kTicks = 20;

    bool passes(bool always)
    {
        const qint64 now = Ticks::now();
        if (always) {
            m_lastTime.store(now, std::memory_order_relaxed);
            return true;
        }
        qint64 before = m_lastTime.load(std::memory_order_relaxed);
        if (before + kTicks >= now)
            return false;
        // Of two workers passing at once, one goes ahead.
        return m_lastTime.compare_exchange_strong(before, now, std::memory_order_relaxed);
    }

private:
    std::atomic<qint64> m_lastTime{0};
};
