#pragma once
#include "job/Stage.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The logger stage's owner interface: the job window; tests and the runner use a scripted owner. Every event comes on
// the stage's thread; a Boolean answer True means the user has cancelled.
class Mr_LoggerClassEvents : public RegisteredThread::Events {
public:
    virtual void LoggerDone(std::shared_ptr<QLWorkUnitClass> /*WUC*/) {}
    virtual bool LoggerStart() { return false; }
    virtual void LoggerFailed(const QString& /*message*/, std::shared_ptr<QLWorkUnitClass> /*WUC*/) {}
    virtual bool Part1_BuildLogFile_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part1_BuildLogFile_Finished() { return false; }
    virtual bool Part1_BuildLogFile_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
    virtual bool Part2_SaveAndDistributeLogFile_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part2_SaveAndDistributeLogFile_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
    virtual bool Part2_SaveAndDistributeLogFile_Finished() { return false; }
};

// The logger stage: after the copy stage of a split job it writes the job's log file (one line per item copied or
// moved without error, in natural order) into the log folder, and copies it into the destination location and
// into every destination folder as the job asks. An unsplit job ends at once. Runs on its own worker; every event
// goes through the owner interface.
class Mr_LoggerClass : public Stage<Mr_LoggerClassEvents> {
public:
    using Events = Mr_LoggerClassEvents;

    explicit Mr_LoggerClass(Events* owner = nullptr);
    ~Mr_LoggerClass() override;

    // The log file written by the last run; null when it wrote none. Read after the run has ended.
    FolderItem lastLogFile() const { return m_lastLogFile; }

    // The clock that names the file (local time); tests set a fixed one. Empty restores the real clock.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

protected:
    bool raiseStartEvent() override; // forgets the last run's log file first
    bool runSteps() override;

private:
    // The log text (empty when no item was copied or moved without error); nothing after a reported failure.
    std::optional<QString> Part1_BuildLogFile();
    bool Part2_SaveAndDistributeLogFile(const QString& logText);
    // Step 2's progress event; False when it was answered with a cancel (reported).
    bool saveProgress(int partsDone);

    FolderItem m_lastLogFile;
    std::function<QDateTime()> m_clock;
};
