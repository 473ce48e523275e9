#pragma once
#include "job/RunningThreadsRegister.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWaitCondition>

#include <functional>
#include <memory>

// One event as a stage raised it: the event's name and its arguments as text.
struct TraceEvent {
    QString stage; // "Mr_ListBuilder", ...
    QString name;  // "Part3_SourceListBuild_ProgressUpdate"
    QStringList args;
    QString line() const; // "Name(arg, arg)"
};

// The scripted owner of the stages, the stand-in for the job window in tests and the headless runner.
// It answers every event from a script (unscripted: False, 0, none), cancels at the Nth event,
// records the full trace and lets a test wait for an event. Each stage's owner interface is an
// adapter of its own (ListBuilderHost, ...) that reports to one ScriptedHost, so a whole job's
// events form one trace. Thread-safe: the events arrive on the stages' threads.
// Declare the host before the stages it owns: its register must outlive their threads.
class ScriptedHost {
public:
    ScriptedHost() = default;
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    // The register (the window's RTR) given to every stage that asks; none when withRegister is off.
    RunningThreadsRegister* registerControl();
    void setWithRegister(bool on);

    // --- Script ---
    // Every occurrence of the event answers value.
    void answer(const QString& event, const QVariant& value);
    // Only the Nth occurrence (1-based) of the event answers value (before the answer for every time).
    void answerAt(const QString& event, int occurrence, const QVariant& value);
    // The Nth event of the trace (1-based) cancels: it answers True when it is a cancel question,
    // else the next one that is does. 0 turns it off.
    void cancelAtEvent(int n);
    // The user's cancel, as the window's abort gives it: the next cancel question answers True. Any thread.
    void cancel();
    // A cancel not yet answered is dropped (the job is past what a cancel can stop).
    void dropCancel();
    // A cancel has answered a cancel question True: the stage that asked fails as cancelled.
    bool cancelAnswered() const;
    // Called inside every event handler, on the stage's thread, after the event was recorded.
    void onEvent(std::function<void(const TraceEvent&)> hook);
    // Records without keeping the trace (the benchmark's millions of progress events).
    void setKeepTrace(bool keep);

    // --- For the stage adapters ---
    // Records the event and gives its answer. cancelQuestion: a Boolean event whose True is a cancel.
    QVariant handle(const QString& stage, const QString& name, const QStringList& args, bool cancelQuestion);

    // --- Trace ---
    QList<TraceEvent> trace() const;
    QStringList lines() const; // every event as "Name(arg, arg)"
    QStringList names() const;
    int count(const QString& name) const; // also counted when the trace is not kept
    int eventCount() const;
    QList<TraceEvent> events(const QString& name) const;
    void clearTrace();

    // Waits until one of the events has been recorded (at any time so far); the name found, or empty
    // after the timeout.
    QString waitFor(const QStringList& names, int timeoutMs = 30000) const;

private:
    mutable QMutex m_mutex;
    mutable QWaitCondition m_changed;
    QList<TraceEvent> m_trace;
    QHash<QString, int> m_counts;
    int m_eventCount = 0;
    bool m_keepTrace = true;
    QHash<QString, QVariant> m_always;
    QHash<QString, QHash<int, QVariant>> m_at;
    int m_cancelAt = 0;
    bool m_cancelPending = false;
    bool m_cancelAnswered = false;
    std::function<void(const TraceEvent&)> m_hook;
    bool m_withRegister = true;
    RunningThreadsRegister m_register; // last member: destroyed first, after every stage is gone
};

// Text of a job record argument in the trace.
QString traceArg(const void* object);
