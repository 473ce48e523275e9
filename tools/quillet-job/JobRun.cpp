#include "JobRun.h"

#include "RecordWriter.h"
#include "job/Globals_Startup.h"
#include "platform/ThreadAnnotations.h"
#include "stages/preview/PreviewTree.h"

#include <QSet>

#include <sys/resource.h>

namespace {
const QString kChecker = QStringLiteral("Mr_Checker");
}

JobRun::JobRun(const JobOptions& options, std::FILE* out, std::FILE* err)
    : m_options(options), m_out(out), m_err(err), m_form(options)
{
    m_host.setKeepTrace(false); // a long walk raises an event per item; only the counts are kept
    m_host.answer(QStringLiteral("Part1_FilesBigger_UserConfirm"),
                  options.answerYes ? Mr_SortClass::kAnswerYes : Mr_SortClass::kAnswerNo);
    // Duplicate questions and rename prompts take the scripted answers in order; when they run out the question
    // answers "abort" and the prompt "Skip File".
    const QString duplicateFound = QStringLiteral("Part2_CheckForAndResolveDuplicates_DuplicateFound");
    m_host.answer(duplicateFound, Mr_CopyClass::kAbortJob);
    for (int i = 0; i < options.duplicateAnswers.size(); ++i)
        m_host.answerAt(duplicateFound, i + 1, options.duplicateAnswers[i]);
    m_copyOwner.setRenames(options.renames);
    m_host.onEvent([this](const TraceEvent& event) { onEvent(event); });
}

JobRun::~JobRun()
{
    m_host.onEvent({});
}

int JobRun::exec()
{
    m_clock.start();
    // As at the program's start: the log folder exists before any job runs (the logger fails without it).
    Globals::AppSupportFolderCheck();
    markStart(kChecker);
    m_checker.Check(m_options.type);

    {
        QMutexLocker lock(&m_mutex);
        while (m_status < 0) {
            if (m_pressContinue) {
                // The preview page's Continue runs on the window's thread, never on the stage's.
                m_pressContinue = false;
                lock.unlock();
                m_preview.ButtonContinue();
                lock.relock();
                continue;
            }
            ThreadAnnotations::wait(m_ended, m_mutex);
        }
    }
    // The stages let go of the record at the end of their runs; wait for that before reading it.
    m_listBuilder.waitUntilFinished(60000);
    m_sort.waitUntilFinished(60000);
    m_preview.waitUntilFinished(60000);
    m_copy.waitUntilFinished(60000);
    m_logger.waitUntilFinished(60000);
    m_result.waitUntilFinished(60000);

    int status;
    std::shared_ptr<QLWorkUnitClass> job;
    {
        QMutexLocker lock(&m_mutex);
        status = m_status;
        job = m_job;
    }
    if (job) {
        for (const QString& line : std::as_const(job->Log_Messages))
            write({QStringLiteral("message"), line});
        for (const QString& line : std::as_const(job->Log_Notes))
            write({QStringLiteral("note"), line});
        bool copyStarted;
        {
            QMutexLocker lock(&m_mutex);
            copyStarted = m_copyStarted;
        }
        if (copyStarted)
            writeItemRecords(*job);
        if (const FolderItem log = m_logger.lastLogFile(); !log.isNull())
            write({QStringLiteral("log"), log.pathWithoutSlash()});
        writeResultRecords(m_resultOwner.tree());
        if (status == kDone) {
            // A job that went to its end but left something out (a folder it could not read) is no success.
            if (!job->Log_Messages.isEmpty())
                status = kItemErrors;
            for (const auto& item : std::as_const(job->QLWorkItems))
                if (!item->ErrorMessage.isEmpty())
                    status = kItemErrors;
        }
    }
    std::fflush(m_out);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    for (const auto& [stage, seconds] : std::as_const(m_timings))
        std::fprintf(m_err, "%-16s %8.3f s\n", qPrintable(stage), seconds);
    std::fprintf(m_err, "%-16s %8.3f s\n", "total", m_clock.nsecsElapsed() / 1e9);
    std::fprintf(m_err, "items %lld  folders %d  peak memory %.1f MB\n",
                 job ? static_cast<long long>(job->QLWorkItems.size()) : 0LL, m_folders, usage.ru_maxrss / 1024.0);
    return status;
}

// ---- The chain of stages ----

void JobRun::onEvent(const TraceEvent& event)
{
    const QString& name = event.name;
    if (name == QLatin1String("ListBuildingStart")) {
        markStart(event.stage);
    } else if (name == QLatin1String("ListBuildingDone")) {
        markEnd(event.stage);
        handOn(m_listBuilderOwner.doneRecord(), QStringLiteral("Mr_Sort"));
    } else if (name == QLatin1String("ListBuildingFailed")) {
        markEnd(event.stage);
        stageFailed(m_listBuilderOwner.failedMessage(), m_listBuilderOwner.failedRecord());
    } else if (name == QLatin1String("SortingStart")) {
        markStart(event.stage);
    } else if (name == QLatin1String("SortingDone")) {
        markEnd(event.stage);
        afterSort(m_sortOwner.doneRecord());
    } else if (name == QLatin1String("SortingFailed")) {
        markEnd(event.stage);
        stageFailed(m_sortOwner.failedMessage(), m_sortOwner.failedRecord());
    } else if (name == QLatin1String("Part3_MoveOrCopyTheFiles_ProgressUpdate")) {
        QMutexLocker lock(&m_mutex);
        m_handledInStep3.insert(event.args.value(0).toInt());
    } else if (name == QLatin1String("CopyStart")) {
        markStart(event.stage);
    } else if (name == QLatin1String("PreviewStart")) {
        markStart(event.stage);
    } else if (name == QLatin1String("Part1_BuildListBox_Finished")) {
        markEnd(event.stage);
        writePreviewRecords(m_previewOwner.tree().get());
        QMutexLocker lock(&m_mutex);
        m_pressContinue = true;
        m_ended.wakeAll();
    } else if (name == QLatin1String("PreviewDone")) {
        if (!m_options.preview)
            markEnd(event.stage);
        handOn(m_previewOwner.doneRecord(), QStringLiteral("Mr_Copy"));
    } else if (name == QLatin1String("PreviewFailed")) {
        markEnd(event.stage);
        stageFailed(m_previewOwner.failedMessage(), m_previewOwner.failedRecord());
    } else if (name == QLatin1String("CopyDone")) {
        markEnd(event.stage);
        handOn(m_copyOwner.doneRecord(), QStringLiteral("Mr_Logger"));
    } else if (name == QLatin1String("LoggerStart")) {
        markStart(event.stage);
    } else if (name == QLatin1String("LoggerDone")) {
        markEnd(event.stage);
        handOn(m_loggerOwner.doneRecord(), QStringLiteral("Mr_Result"));
    } else if (name == QLatin1String("LoggerFailed")) {
        markEnd(event.stage);
        stageFailed(m_loggerOwner.failedMessage(), m_loggerOwner.failedRecord());
    } else if (name == QLatin1String("CopyFailed")) {
        markEnd(event.stage);
        stageFailed(m_copyOwner.failedMessage(), m_copyOwner.failedRecord());
    } else if (name == QLatin1String("ResultStart")) {
        markStart(event.stage);
    } else if (name == QLatin1String("ResultDone")) {
        markEnd(event.stage);
        bool stageFailedBefore;
        {
            QMutexLocker lock(&m_mutex);
            stageFailedBefore = m_stageFailed;
        }
        finish(stageFailedBefore ? kFailed : kDone, m_resultOwner.doneRecord());
    } else if (name == QLatin1String("ResultFailed")) {
        // Restarting the result stage after its own failure is the window's; here the failure is printed.
        markEnd(event.stage);
        failed(m_resultOwner.failedMessage(), m_resultOwner.failedRecord());
    }
}

void JobRun::handOn(const std::shared_ptr<QLWorkUnitClass>& wu, const QString& stage)
{
    {
        QMutexLocker lock(&m_mutex);
        m_job = wu;
    }
    try {
        if (!wu || !wu->WIsHaveValidIDs())
            return finish(kFailed, wu);
    } catch (const QLWorkException& e) {
        return failed(e.message(), wu);
    }
    if (stage == QLatin1String("Mr_ListBuilder")) {
        m_listBuilder.AddWorkUnit(wu);
        m_listBuilder.Run();
    } else if (stage == QLatin1String("Mr_Sort")) {
        m_sort.AddWorkUnit(wu);
        m_sort.Run();
    } else if (stage == QLatin1String("Mr_Copy")) {
        {
            QMutexLocker lock(&m_mutex);
            m_copyStarted = true;
        }
        m_copy.AddWorkUnit(wu);
        m_copy.Run();
    } else if (stage == QLatin1String("Mr_Preview")) {
        m_preview.AddWorkUnit(wu);
        m_preview.Run();
    } else if (stage == QLatin1String("Mr_Logger")) {
        m_logger.AddWorkUnit(wu);
        m_logger.Run();
    } else if (stage == QLatin1String("Mr_Result")) {
        runResult(wu);
    }
}

void JobRun::afterSort(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    if (!wu)
        return finish(kFailed, wu);
    int folders = 0;
    for (const auto& item : std::as_const(wu->QLWorkItems)) {
        write({QStringLiteral("plan"), QString::number(item->DestinationPool), item->DestinationPoolName,
               item->DestinationAbsolutePath});
        folders = std::max(folders, item->DestinationPool);
    }
    m_folders = folders;
    if (m_options.planOnly)
        return finish(kDone, wu);
    // The preview stage: with --preview its tree is written and Continue pressed; without, it goes on at once.
    handOn(wu, QStringLiteral("Mr_Preview"));
}

void JobRun::writePreviewRecords(const KTTreeNode* root)
{
    for (QStringList fields : PreviewTree::describe(root)) {
        fields.prepend(QStringLiteral("preview"));
        write(fields);
    }
}

void JobRun::writeItemRecords(const QLWorkUnitClass& job)
{
    // A duplicate skipped by the copy stage is done with no message and was never handled by its copy step (two
    // items of one job can share a destination path, so the path does not tell which one was placed).
    QSet<int> handled;
    {
        QMutexLocker lock(&m_mutex);
        handled = m_handledInStep3;
    }
    int ok = 0, skipped = 0, errors = 0, notDone = 0;
    int position = 0;
    for (const auto& item : job.QLWorkItems) {
        ++position;
        const QString destination = item->DestinationFI.isNull() ? QString() : item->DestinationFI.pathWithoutSlash();
        QString outcome;
        if (!item->Done) {
            outcome = QStringLiteral("not done");
            ++notDone;
        } else if (!item->ErrorMessage.isEmpty()) {
            outcome = QStringLiteral("error: ") + item->ErrorMessage;
            ++errors;
        } else if (!handled.contains(position)) {
            outcome = QStringLiteral("skipped");
            ++skipped;
        } else {
            outcome = QStringLiteral("ok");
            ++ok;
        }
        write({QStringLiteral("item"), destination, outcome});
    }
    write({QStringLiteral("done"),
           QStringLiteral("%1 ok, %2 skipped, %3 failed, %4 not done").arg(ok).arg(skipped).arg(errors).arg(notDone)});
}

void JobRun::runResult(const std::shared_ptr<QLWorkUnitClass>& wu)
{
    m_result.AddWorkUnit(wu);
    m_result.Run();
}

void JobRun::writeResultRecords(const KTTreeNodeRef& root)
{
    for (QStringList fields : ScriptedResultOwner::rowFields(root)) {
        fields.prepend(QStringLiteral("result"));
        write(fields);
    }
}

void JobRun::stageFailed(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu)
{
    write({QStringLiteral("failed"), message});
    if (!wu || m_options.planOnly) // --plan-only stops after the sort, with or without a result
        return finish(kFailed, wu);
    {
        QMutexLocker lock(&m_mutex);
        m_stageFailed = true;
        m_job = wu;
    }
    runResult(wu);
}

void JobRun::failed(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu)
{
    write({QStringLiteral("failed"), message});
    finish(kFailed, wu);
}

void JobRun::finish(int status, const std::shared_ptr<QLWorkUnitClass>& wu)
{
    QMutexLocker lock(&m_mutex);
    if (m_status >= 0)
        return;
    if (wu)
        m_job = wu;
    m_status = status;
    m_ended.wakeAll();
}

void JobRun::write(const QStringList& fields)
{
    QMutexLocker lock(&m_outMutex);
    RecordWriter::write(m_out, fields);
}

void JobRun::markStart(const QString& stage)
{
    QMutexLocker lock(&m_mutex);
    m_started.insert(stage, m_clock.nsecsElapsed());
}

void JobRun::markEnd(const QString& stage)
{
    QMutexLocker lock(&m_mutex);
    m_timings.append({stage, (m_clock.nsecsElapsed() - m_started.value(stage)) / 1e9});
}

// ---- The checker's owner: the form's window ----

void JobRun::CheckerOwner::CheckStarted()
{
    m_run.m_host.handle(kChecker, QStringLiteral("CheckStarted"), {}, false);
}

void JobRun::CheckerOwner::CheckDone(std::shared_ptr<QLWorkUnitClass> wu)
{
    m_run.m_host.handle(kChecker, QStringLiteral("CheckDone"), {traceArg(wu.get())}, false);
    m_run.markEnd(kChecker);
    m_run.handOn(wu, QStringLiteral("Mr_ListBuilder"));
}

void JobRun::CheckerOwner::CheckFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu)
{
    m_run.m_host.handle(kChecker, QStringLiteral("CheckFailed"), {message, traceArg(wu.get())}, false);
    m_run.markEnd(kChecker);
    m_run.failed(message, wu);
}

bool JobRun::CheckerOwner::UserConfirmed(const QString& message, const QString& explanation)
{
    m_run.m_host.handle(kChecker, QStringLiteral("UserConfirmed"), {message, explanation}, false);
    return m_run.m_options.answerYes;
}

void JobRun::CheckerOwner::UserAcknowledges(const QString& message, const QString& explanation)
{
    m_run.m_host.handle(kChecker, QStringLiteral("UserAcknowledges"), {message, explanation}, false);
}
