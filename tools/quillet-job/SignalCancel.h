#pragma once
#include "platform/UniqueFd.h"

#include <QByteArray>

#include <csignal>
#include <functional>
#include <thread>

// SIGINT, SIGTERM and SIGHUP as the user's cancel: the first one is handed to a watcher thread (through a pipe, the
// only thing the handler does besides noting it), which calls onSignal with its number; a second one ends the
// process at once with 128 + its number. A signal that was ignored when the instance was made stays ignored (a job
// started under nohup outlives its terminal); the others get their earlier action back when it is destroyed.
class SignalCancel {
public:
    explicit SignalCancel(std::function<void(int signal)> onSignal);
    ~SignalCancel();
    SignalCancel(const SignalCancel&) = delete;
    SignalCancel& operator=(const SignalCancel&) = delete;

    // The signal received first, or 0.
    static int received();
    // Between an item's being given its name and its record: a second signal that comes meanwhile ends the process
    // only at releaseEnd() (or kHeldEndLimitMs after it came), so that every item found at its name has its record.
    static void holdEnd();
    static void releaseEnd();
    static constexpr int kHeldEndLimitMs = 2000;
    // Records that tell what an end at once would leave (an item half way between its source and its name, folders
    // not yet given their modes): written as they stand to fd when a second signal ends the process, whether at once
    // or after the held end's limit; empty records write nothing. Replaces what was set before.
    static void setEndRecords(int fd, const QByteArray& records);
    static constexpr int kSignalCount = 3; // SIGINT, SIGTERM, SIGHUP

private:
    void watch();

    std::function<void(int)> m_onSignal;
    UniqueFd m_read;
    UniqueFd m_write;
    std::thread m_watcher;
    struct sigaction m_earlier[kSignalCount] = {};
    bool m_taken[kSignalCount] = {};
};
