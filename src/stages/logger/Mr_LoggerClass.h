#pragma once
#include "job/StageFrame.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The logger stage: after the copy stage of a split job it writes the job's log file (one line per item copied or
// moved without error, in natural order) into the log folder, and copies it into the destination location and
// into every destination folder as the job asks. An unsplit job ends at once. Runs on its own worker; every event
// goes through the owner interface.
class Mr_LoggerClass : public StageFrame {
public:
    class Events : public RegisteredThread::Events { // the job window; tests use a scripted owner
    public:
        virtual void LoggerDone(std::shared_ptr<QLWorkUnitClass> WUC) { Q_UNUSED(WUC); }
        virtual bool LoggerStart() { return false; }
        virtual void LoggerFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> WUC)
        {
            Q_UNUSED(message);
            Q_UNUSED(WUC);
        }
        virtual bool Part1_BuildLogFile_Started(const QString& caption, int total)
        {
            Q_UNUSED(caption);
            Q_UNUSED(total);
            return false;
        }
        virtual bool Part1_BuildLogFile_Finished() { return false; }
        virtual bool Part1_BuildLogFile_ProgressUpdate(int done, int total)
        {
            Q_UNUSED(done);
            Q_UNUSED(total);
            return false;
        }
        virtual bool Part2_SaveAndDistributeLogFile_Started(const QString& caption, int total)
        {
            Q_UNUSED(caption);
            Q_UNUSED(total);
            return false;
        }
        virtual bool Part2_SaveAndDistributeLogFile_ProgressUpdate(int done, int total)
        {
            Q_UNUSED(done);
            Q_UNUSED(total);
            return false;
        }
        virtual bool Part2_SaveAndDistributeLogFile_Finished() { return false; }
    };

    explicit Mr_LoggerClass(Events* owner = nullptr);
    ~Mr_LoggerClass() override;

    void setOwner(Events* owner);

    // The stage's named text "Mr_LoggerClass.<constant>", with its default.
    static QString Text(const char* constant);
    // The step captions "kLogger.<constant>".
    static QString Caption(const char* constant);

    // The log file written by the last run; null when it wrote none. Read after the run has ended.
    FolderItem lastLogFile() const { return m_lastLogFile; }

    // The clock that names the file (local time); tests set a fixed one. Empty restores the real clock.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

protected:
    bool raiseStartEvent() override;
    bool runSteps() override;
    void raiseDoneEvent(const std::shared_ptr<QLWorkUnitClass>& wu) override;
    void raiseFailedEvent(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu) override;

private:
    // The log text (empty when no item was copied or moved without error); nothing after a reported failure.
    std::optional<QString> Part1_BuildLogFile();
    bool Part2_SaveAndDistributeLogFile(const QString& logText);
    bool progress2(int done);

    Events* m_owner = nullptr;
    FolderItem m_lastLogFile;
    std::function<QDateTime()> m_clock;
};
