#include "jobwindow/flow/EventSeam.h"

#include <QScopeGuard>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Main::EventSeam {

namespace {
// Workers call the hook outside the lock; replacing it waits for the old one's calls in progress.
struct InstalledHook {
    std::function<void(QWidget*, const QString&)> call;
    int calls = 0; // in progress, under the seam's lock
};
struct Seam {
    std::mutex mutex;
    std::condition_variable returned;
    std::shared_ptr<InstalledHook> hook;
};
std::atomic<bool> g_set{false};
Seam& seam()
{
    static Seam s;
    return s;
}
} // namespace

void set(std::function<void(QWidget*, const QString&)> hook)
{
    auto installed = hook ? std::make_shared<InstalledHook>(InstalledHook{std::move(hook)}) : nullptr;
    Seam& s = seam();
    std::unique_lock lock(s.mutex);
    const std::shared_ptr<InstalledHook> old = std::exchange(s.hook, std::move(installed));
    g_set.store(bool(s.hook));
    // A test's hook reaches into the test's own frame: it must not run once the test has put it away.
    if (old)
        s.returned.wait(lock, [&] { return old->calls == 0; });
}

void call(QWidget* window, const char* event)
{
    if (!g_set.load(std::memory_order_relaxed))
        return;
    Seam& s = seam();
    std::shared_ptr<InstalledHook> hook;
    {
        std::lock_guard lock(s.mutex);
        if (!s.hook)
            return;
        hook = s.hook;
        ++hook->calls;
    }
    const auto returned = qScopeGuard([&] {
        {
            std::lock_guard lock(s.mutex);
            --hook->calls;
        }
        s.returned.notify_all();
    });
    hook->call(window, QString::fromLatin1(event));
}

} // namespace Main::EventSeam
