#pragma once
#include <atomic>
#include <type_traits>
#include <utility>

// The owner that answers a stage's events, which may be absent (tests, the runner, a window that let go). It may
// be changed from any thread while a run goes on; each event reads it once. An event with no owner is answered as
// nobody answers one: False, 0 or null. The earlier owner must outlive the run.
template <class OwnerEvents> class StageOwner {
public:
    explicit StageOwner(OwnerEvents* owner = nullptr) : m_owner(owner) {}
    StageOwner& operator=(OwnerEvents* owner)
    {
        m_owner.store(owner);
        return *this;
    }
    OwnerEvents* get() const { return m_owner.load(); }
    explicit operator bool() const { return get() != nullptr; }
    // The owner, or a silent one that answers as nobody does, so that even a change to none between
    // "m_owner &&" and "m_owner->" is harmless.
    OwnerEvents& operator*() const
    {
        OwnerEvents* owner = get();
        return owner ? *owner : silent();
    }
    OwnerEvents* operator->() const { return &**this; }

    // Calls the owner's event with the arguments; with no owner, nobody's answer.
    template <class R, class... Params, class... Args> R call(R (OwnerEvents::*event)(Params...), Args&&... args) const
    {
        OwnerEvents* owner = get();
        if constexpr (std::is_void_v<R>) {
            if (owner)
                (owner->*event)(std::forward<Args>(args)...);
        } else {
            return owner ? (owner->*event)(std::forward<Args>(args)...) : R{};
        }
    }

private:
    static OwnerEvents& silent()
    {
        static OwnerEvents none;
        return none;
    }
    std::atomic<OwnerEvents*> m_owner;
};
