#pragma once
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

// A look that may wait on programs and volumes that stop answering (a FUSE server, a loop device whose file lies on
// one): it runs on a thread of its own with the user's cancel signals held back there (they reach the thread that
// waits, whose handlers can run), and the wait ends at a limit; a look still waiting then ends on its own, unwaited.
namespace BoundedLook {

enum class Ended { Done, TimedOut, NotStarted };

// Runs look() (which owns what it needs) and gives its answer in *answer where it ended within limitMs; NotStarted
// with the errno in *error where no thread could be started.
template <typename T, typename Look> Ended run(Look look, int limitMs, T* answer, int* error = nullptr)
{
    struct Shared {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        T answer{};
    };
    const auto shared = std::make_shared<Shared>();
    sigset_t cancelling;
    sigset_t earlier;
    sigemptyset(&cancelling);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&cancelling, signal);
    ::pthread_sigmask(SIG_BLOCK, &cancelling, &earlier);
    try {
        std::thread([shared, look = std::move(look)]() mutable {
            T found = look();
            const std::lock_guard lock(shared->lock);
            shared->answer = std::move(found);
            shared->done = true;
            shared->ended.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        ::pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
        if (error)
            *error = e.code().value();
        return Ended::NotStarted;
    }
    ::pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
    std::unique_lock lock(shared->lock);
    if (!shared->ended.wait_for(lock, std::chrono::milliseconds(limitMs), [&shared] { return shared->done; }))
        return Ended::TimedOut;
    *answer = std::move(shared->answer);
    return Ended::Done;
}

} // namespace BoundedLook
