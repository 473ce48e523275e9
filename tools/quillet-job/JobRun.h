#pragma once
#include "JobOptions.h"
#include "OptionsForm.h"

#include "host/ListBuilderHost.h"
#include "host/ScriptedCopyOwner.h"
#include "host/ScriptedHost.h"
#include "host/ScriptedLoggerOwner.h"
#include "host/ScriptedPreviewOwner.h"
#include "host/ScriptedResultOwner.h"
#include "host/ScriptedSortOwner.h"
#include "job/JobChain.h"
#include "stages/checker/Mr_CheckerClass.h"
#include "stages/copy/Mr_CopyClass.h"
#include "stages/listbuilder/Mr_ListBuilderClass.h"
#include "stages/logger/Mr_LoggerClass.h"
#include "stages/preview/Mr_PreviewClass.h"
#include "stages/result/Mr_ResultClass.h"
#include "stages/sort/Mr_SortClass.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>
#include <array>
#include <cstdio>
#include <memory>
#include <mutex>

// One headless job: the checker reads the form filled from the command line and the job chain runs the stages,
// as in the job window. The scripted host answers every other event; the run observes the chain and writes the
// records of what it sees.
class JobRun : private JobChain::Observer {
public:
    // kOutputClosed: the reader closed the output before every record was written; the job went on to its end.
    enum ExitStatus { kDone = 0, kFailed = 1, kUsage = 2, kItemErrors = 3, kOutputClosed = 4 };

    JobRun(const JobOptions& options, std::FILE* out, std::FILE* err);
    ~JobRun();

    // Runs the job to its end and writes its records; the exit status.
    int exec();
    // The host that answers the stages' events: a test scripts further answers (a failing stage) before exec().
    ScriptedHost& host() { return m_host; }
    // The user's cancel (a signal): the job stops as at the window's abort, after the item in progress, and its
    // records are written as for any cancelled job. Any thread. Nothing is cancelled once the result is being made:
    // False then, and the job goes on to its end.
    bool cancel();
    // The user's cancel stopped the job (a stage failed as cancelled), rather than arriving too late to.
    bool cancelledByUser() const { return m_host.cancelAnswered(); }
    // Standard output was closed when the job was started (it is /dev/null now): the job runs to its end without
    // writing its records, told as an output closed on the way is, and an end at once gives its records to standard
    // error. Before exec().
    void outputClosedAtStart();
    // Called on a stage's worker at the stage's start event, inside its run: a test pauses the job there.
    void setStageStartSeamForTesting(std::function<void(JobChain::Link)> seam) { m_stageStartSeam = std::move(seam); }

private:
    class CheckerOwner : public Mr_CheckerClass::Events {
    public:
        explicit CheckerOwner(JobRun& run) : m_run(run) {}
        void CheckStarted() override;
        void CheckDone(std::shared_ptr<QLWorkUnitClass> wu) override;
        void CheckFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu) override;
        bool UserConfirmed(const QString& message, const QString& explanation) override;
        void UserAcknowledges(const QString& message, const QString& explanation) override;
        CheckerForm* WhoIsMyDaddy() override { return &m_run.m_form; }

    private:
        JobRun& m_run;
    };

    // A stage's own events: timings, the copy step's reports, the preview tree, and its done or failed event
    // given to the chain.
    void onEvent(const TraceEvent& event);

    // The chain, observed.
    bool goOn(JobChain::Link from, JobChain::Link to, const std::shared_ptr<QLWorkUnitClass>& wu,
              bool afterFailure) override;
    void showFailure(JobChain::Link link, const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu,
                     std::function<void()> shown) override;
    void jobEnded(JobChain::Ending ending, const std::shared_ptr<QLWorkUnitClass>& wu) override;

    // After the sort: one "plan" record per item.
    void writePlanRecords(const QLWorkUnitClass& job);
    // An item's record as the job stands: where it went and its outcome.
    struct ItemRecord {
        enum Kind { kOk, kSkipped, kFailed, kNotDone } kind = kNotDone;
        QStringList fields; // destination, outcome
    };
    ItemRecord itemRecord(const QLWorkItemClass& item, int position) const; // m_itemsMutex held
    static QString recordDestination(const QLWorkItemClass& item);
    // As the copy step ends items, on its thread: the record of every item up to position (1-based) not yet
    // written, each in one write, so that a job that ends at once still tells every item that has arrived.
    // m_itemsMutex held.
    void writeEndedItems(const QLWorkUnitClass& job, int upTo);
    // A further record, the final one, for every item whose outcome changed after its record was written (the
    // copy step's last check found its entry taken away). now: each in one write. m_itemsMutex held.
    void writeChangedItems(const QLWorkUnitClass& job, bool now);
    void writeItem(int position, const ItemRecord& record, bool now); // m_itemsMutex held
    // After the copy stage has ended: the records of the items not yet written (in item order), the changed ones,
    // the items left out and the "done" counts.
    void writeItemRecords(const QLWorkUnitClass& job);
    // One "preview" record per node of the preview tree, depth first.
    void writePreviewRecords(const KTTreeNode* root);
    // One "result" record per node of the result tree, depth first.
    void writeResultRecords(const KTTreeNodeRef& root);
    // The result stage is next (m_mutex held): a cancel no longer applies.
    void reportFromHere();
    void finish(int status, const std::shared_ptr<QLWorkUnitClass>& wu);
    void write(const QStringList& fields);
    // What a write of records answered (m_outMutex held): once a write has failed (the reader closed the output, a
    // full disk), nothing more is written, the job goes on without its records, and standard error says why.
    void written(int err);
    // On standard error, whatever became of the records: the stage's failures, the result's headline and the items'
    // counts.
    void tellOutcome(const QString& headline);
    // Why a job ends with kItemErrors where no item failed nor was left out (leftovers of earlier jobs, a folder that
    // could not be read), for the outcome line; empty where the counts say it.
    static QString noFailedItemCause(const QLWorkUnitClass& job);
    void markStart(const QString& stage);
    void markEnd(const QString& stage);

    const JobOptions& m_options;
    std::FILE* m_out;
    std::FILE* m_err;
    OptionsForm m_form;

    ScriptedHost m_host; // before the stages: its register outlives their threads
    ListBuilderHost m_listBuilderOwner{m_host};
    ScriptedSortOwner m_sortOwner{m_host};
    // The copy stage's owner: the scripted one, and what an end at once writes: the record of an item half way, and
    // the note of the folders the stage made that are still private.
    class CopyOwner : public ScriptedCopyOwner {
    public:
        CopyOwner(ScriptedHost& host, JobRun& run) : ScriptedCopyOwner(host), m_run(run) {}
        void Part3_MoveOrCopyTheFiles_ItemHalfway(int number, const QString& state) override;
        void Part3_MoveOrCopyTheFiles_FolderUnfinished(qint64 folder, const QString& path) override;
        void Part3_MoveOrCopyTheFiles_FolderFinished(qint64 folder) override;

    private:
        JobRun& m_run;
    };
    CopyOwner m_copyOwner{m_host, *this};
    ScriptedPreviewOwner m_previewOwner{m_host};
    ScriptedLoggerOwner m_loggerOwner{m_host};
    ScriptedResultOwner m_resultOwner{m_host};
    CheckerOwner m_checkerOwner{*this};
    Mr_CheckerClass m_checker{&m_checkerOwner};
    Mr_ListBuilderClass m_listBuilder{&m_listBuilderOwner};
    Mr_SortClass m_sort{&m_sortOwner};
    Mr_CopyClass m_copy{&m_copyOwner};
    Mr_PreviewClass m_preview{&m_previewOwner};
    Mr_LoggerClass m_logger{&m_loggerOwner};
    Mr_ResultClass m_result{&m_resultOwner};
    std::recursive_mutex m_chainLock;
    JobChain m_chain;
    // The stages' start, done and failed events, as the host names them.
    struct Watched {
        JobChain::Link link;
        const char* start;
        const char* done;
        const char* failed;
        ScriptedOwnerBase* owner;
    };
    const std::array<Watched, 6> m_watched;

    QMutex m_mutex;
    QWaitCondition m_ended;
    int m_status = -1;
    std::shared_ptr<QLWorkUnitClass> m_job;
    QMutex m_outMutex;
    bool m_outClosed = false; // m_outMutex
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_started;
    QList<QPair<QString, double>> m_timings;
    int m_folders = 0;
    bool m_copyStarted = false;
    QMutex m_itemsMutex; // the two below; apart from m_mutex, as a record's write may wait for the records' reader
    QSet<int> m_handledInStep3;        // item positions (1-based) that the copy step reported: never skipped duplicates
    QSet<int> m_skippedInStep3;        // but for these: a duplicate the copy step found at the placing and skipped
    QList<QStringList> m_writtenItems; // the last item record written for each item so far, in item order
    bool m_pressContinue = false;      // the preview tree is shown: the main thread presses Continue, as the user would
    bool m_reporting = false;          // the result stage has been reached: a cancel has nothing left to stop
    std::function<void(JobChain::Link)> m_stageStartSeam; // set before exec()
    QStringList m_failures;                               // the stages' failures as written (m_mutex)
    QString m_counts;                                     // the items' counts as written (m_itemsMutex)
    QString m_exitCause;                                  // see noFailedItemCause; written before tellOutcome
    QMutex m_endMutex;                                    // the one below
    QHash<qint64, qsizetype> m_endNoteEntries;            // a private folder: its entry in the end's note
};
