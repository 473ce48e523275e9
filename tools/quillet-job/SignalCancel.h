#pragma once
#include "platform/UniqueFd.h"

#include <QByteArray>

#include <csignal>
#include <ctime>
#include <functional>
#include <thread>

// SIGINT, SIGTERM and SIGHUP as the user's cancel: the handler notes the first one and wakes a watcher thread
// (through a pipe, the only thing it does besides noting it), which calls onSignal once with the number noted, never
// with what it read, so that nothing else written into the pipe reads as a signal; a second one ends the process at
// once with 128 + its number, and so does any further one. A signal that was ignored when the instance was made
// stays ignored (a job started under nohup outlives its terminal); the others get their earlier action back when it
// is destroyed.
//
// The end at once keeps its limit whatever the output does (a reader that stopped reading, a full disk): a held end
// waits until kHeldEndLimitMs after the second signal, the end records are written without blocking until
// kOutputLimitMs (what the output did not take by then goes to standard error), and at kEndLimitMs the process ends
// whatever it was doing (a SIGALRM timer set by the signal's handler).
class SignalCancel {
public:
    explicit SignalCancel(std::function<void(int signal)> onSignal);
    ~SignalCancel();
    SignalCancel(const SignalCancel&) = delete;
    SignalCancel& operator=(const SignalCancel&) = delete;

    // The signal received first, or 0.
    static int received();
    // Between an item's being given its name and its record: a second signal that comes meanwhile ends the process
    // only at releaseEnd() (or at the held end's limit), so that every item found at its name has its record.
    static void holdEnd();
    static void releaseEnd();
    static constexpr int kHeldEndLimitMs = 1500;
    static constexpr int kOutputLimitMs = 1800;
    static constexpr int kEndLimitMs = 2000;
    static constexpr int kSignalCount = 3; // SIGINT, SIGTERM, SIGHUP

    // What an end at once writes to the records' output, kept as it changes and read by the end without a lock: the
    // record of an item half way between its source and its name, and a note of the folders not yet given their
    // modes (head, then the entries shown, separated by ", "; no line where none is shown). Every text is written as
    // it is given, with its line end. Any thread.
    static void setEndOutput(int fd);
    // Replaces the item's record; empty: none.
    static void setEndItem(const QByteArray& record);
    static void setEndNoteHead(const QByteArray& head);
    // An entry of the note, shown from now on; the number to drop it by.
    static qsizetype addEndNoteEntry(const QByteArray& entry);
    static void dropEndNoteEntry(qsizetype entry);
    // Forgets every end record (a job run in the process has ended).
    static void clearEndRecords();

private:
    void watch();

    std::function<void(int)> m_onSignal;
    UniqueFd m_read;
    UniqueFd m_write;
    std::thread m_watcher;
    struct sigaction m_earlier[kSignalCount] = {};
    bool m_taken[kSignalCount] = {};
    struct sigaction m_earlierAlarm = {};
    bool m_alarmTaken = false;
    timer_t m_timer = {};
    bool m_timerMade = false;
};
