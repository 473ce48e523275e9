#include "JobRun.h"

#include "SignalCancel.h"

#include "RecordWriter.h"
#include "job/Globals_Startup.h"
#include "platform/ThreadAnnotations.h"
#include "stages/preview/PreviewTree.h"

#include <QSet>

#include <cerrno>
#include <cstring>
#include <stdio_ext.h>
#include <sys/resource.h>

namespace {
const QString kChecker = QStringLiteral("Mr_Checker");
}

JobRun::JobRun(const JobOptions& options, std::FILE* out, std::FILE* err)
    : m_options(options), m_out(out), m_err(err), m_form(options),
      m_chain({{{nullptr, Mr_CheckerClass::Text("kMrCheckerSays")},
                {&m_listBuilder, m_listBuilder.Text("kMrListBuilderSays")},
                {&m_sort, m_sort.Text("kMrSortSays")},
                {&m_preview, m_preview.Text("kMrPreviewSays")},
                {&m_copy, m_copy.Text("kMrCopySays")},
                {&m_logger, m_logger.Text("kMrLoggerSays")},
                {&m_result, m_result.Text("kMrResultSays")}}},
              *this, m_chainLock),
      m_watched{
          {{JobChain::ListBuilder, "ListBuildingStart", "ListBuildingDone", "ListBuildingFailed", &m_listBuilderOwner},
           {JobChain::Sort, "SortingStart", "SortingDone", "SortingFailed", &m_sortOwner},
           {JobChain::Preview, "PreviewStart", "PreviewDone", "PreviewFailed", &m_previewOwner},
           {JobChain::Copy, "CopyStart", "CopyDone", "CopyFailed", &m_copyOwner},
           {JobChain::Logger, "LoggerStart", "LoggerDone", "LoggerFailed", &m_loggerOwner},
           {JobChain::Result, "ResultStart", "ResultDone", "ResultFailed", &m_resultOwner}}}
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
    // What an end at once writes, kept as the job goes: the record of an item half way and the folders still private.
    SignalCancel::clearEndRecords();
    SignalCancel::setEndOutput(::fileno(out));
    SignalCancel::setEndNoteHead(
        "note\t" + RecordWriter::escapeField(QStringLiteral(
                       "The job was ended at once: these folders it made stay open to its owner alone (mode 0700), "
                       "without the modes of their source folders: ")));
}

JobRun::~JobRun()
{
    m_host.onEvent({});
    SignalCancel::clearEndRecords();
}

int JobRun::exec()
{
    m_clock.start();
    // As at the program's start: nothing runs without the log folder (the logger would fail after every file was
    // copied), so the job stops before it begins.
    if (!Globals::AppSupportFolderCheck()) {
        const QString problem = Globals::LogFolderProblem();
        write({QStringLiteral("failed"), QStringLiteral("The log folder cannot be made: ") + problem});
        std::fflush(m_out);
        std::fprintf(m_err, "quillet-job: the log folder cannot be made: %s\n",
                     RecordWriter::escapeField(problem).constData());
        std::fflush(m_err);
        return kFailed;
    }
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
    QString headline;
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
        if (const QList<QStringList> rows = ScriptedResultOwner::rowFields(m_resultOwner.tree()); !rows.isEmpty())
            headline = rows.first().value(1);
        if (status == kDone) {
            // A job that went to its end but left something out (a folder it could not read) is no success.
            if (!job->Log_Messages.isEmpty())
                status = kItemErrors;
            for (const auto& item : std::as_const(job->QLWorkItems))
                if (!item->ErrorMessage.isEmpty())
                    status = kItemErrors;
            if (!job->Log_Items_LeftOut.isEmpty())
                status = kItemErrors;
        }
        if (status == kItemErrors)
            m_exitCause = noFailedItemCause(*job);
    }
    {
        QMutexLocker lock(&m_outMutex);
        if (!m_outClosed) {
            errno = 0;
            written(std::fflush(m_out) == 0 ? 0 : errno != 0 ? errno : EIO);
        }
        // Whoever reads the status has not seen every record; a failure or a partial job says so still.
        if (m_outClosed && status == kDone)
            status = kOutputClosed;
    }
    tellOutcome(headline);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    for (const auto& [stage, seconds] : std::as_const(m_timings))
        std::fprintf(m_err, "%-16s %8.3f s\n", qPrintable(stage), seconds);
    std::fprintf(m_err, "%-16s %8.3f s\n", "total", m_clock.nsecsElapsed() / 1e9);
    std::fprintf(m_err, "items %lld  folders %d  peak memory %.1f MB\n",
                 job ? static_cast<long long>(job->QLWorkItems.size()) : 0LL, m_folders, usage.ru_maxrss / 1024.0);
    return status;
}

bool JobRun::cancel()
{
    QMutexLocker lock(&m_mutex);
    if (m_reporting)
        return false;
    m_host.cancel();
    return true;
}

void JobRun::outputClosedAtStart()
{
    SignalCancel::setEndOutput(-1);
    QMutexLocker lock(&m_outMutex);
    m_outClosed = true;
    std::fprintf(m_err, "quillet-job: the output was closed at the start; the job runs to its end without writing its "
                        "records\n");
    std::fflush(m_err);
}

// ---- The stages' events and the chain ----

void JobRun::onEvent(const TraceEvent& event)
{
    const QString& name = event.name;
    // The copy step's items as they end, and its last check of what it placed; the record is the copy stage's, read
    // on its thread.
    if (name == QLatin1String("Part3_MoveOrCopyTheFiles_ItemPlacing")) {
        SignalCancel::holdEnd(); // until the item's record is out
        QMutexLocker lock(&m_itemsMutex);
        m_handledInStep3.insert(event.args.value(0).toInt()); // also where a stop ends the step right after
        return;
    }
    if (name == QLatin1String("Part3_MoveOrCopyTheFiles_ItemSkipped")) {
        QMutexLocker lock(&m_itemsMutex);
        m_skippedInStep3.insert(event.args.value(0).toInt());
        return;
    }
    const bool progress = name == QLatin1String("Part3_MoveOrCopyTheFiles_ProgressUpdate");
    const bool stepFinished = name == QLatin1String("Part3_MoveOrCopyTheFiles_Finished");
    if (progress || stepFinished || name == QLatin1String("Part3_MoveOrCopyTheFiles_ItemEnded")) {
        std::shared_ptr<QLWorkUnitClass> job;
        {
            QMutexLocker lock(&m_mutex);
            job = m_job;
        }
        if (!job)
            return;
        QMutexLocker lock(&m_itemsMutex);
        const int position = event.args.value(0).toInt();
        if (progress)
            m_handledInStep3.insert(position);
        if (stepFinished)
            writeChangedItems(*job, true);
        else
            writeEndedItems(*job, position);
        SignalCancel::setEndItem({}); // the item's own record tells now
        SignalCancel::releaseEnd();
        return;
    }
    if (name == QLatin1String("Part1_BuildListBox_Finished")) {
        markEnd(event.stage);
        writePreviewRecords(m_previewOwner.tree().get());
        QMutexLocker lock(&m_mutex);
        m_pressContinue = true;
        m_ended.wakeAll();
        return;
    }
    for (const Watched& stage : m_watched) {
        if (name == QLatin1String(stage.start)) {
            markStart(event.stage);
            if (m_stageStartSeam)
                m_stageStartSeam(stage.link);
        } else if (name == QLatin1String(stage.done)) {
            // With the preview shown, its time ends with its tree; without, it goes on at once.
            if (stage.link != JobChain::Preview || !m_options.preview)
                markEnd(event.stage);
            m_chain.done(stage.link, stage.owner->doneRecord());
        } else if (name == QLatin1String(stage.failed)) {
            markEnd(event.stage);
            m_chain.failed(stage.link, stage.owner->failedMessage(), stage.owner->failedRecord());
        } else {
            continue;
        }
        return;
    }
}

bool JobRun::goOn(JobChain::Link from, JobChain::Link to, const std::shared_ptr<QLWorkUnitClass>& wu, bool afterFailure)
{
    {
        QMutexLocker lock(&m_mutex);
        m_job = wu;
        if (to == JobChain::Copy)
            m_copyStarted = true;
        if (to == JobChain::Result)
            reportFromHere();
    }
    if (from != JobChain::Sort || afterFailure)
        return true;
    writePlanRecords(*wu);
    if (!m_options.planOnly)
        return true;
    finish(kDone, wu);
    return false;
}

void JobRun::showFailure(JobChain::Link, const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu,
                         std::function<void()> shown)
{
    write({QStringLiteral("failed"), message});
    {
        QMutexLocker lock(&m_mutex);
        m_failures.append(message);
        reportFromHere();
    }
    if (m_options.planOnly) // --plan-only stops after the sort, with or without a result
        return finish(kFailed, wu);
    shown();
}

void JobRun::jobEnded(JobChain::Ending ending, const std::shared_ptr<QLWorkUnitClass>& wu)
{
    finish(ending == JobChain::Ending::Done ? kDone : kFailed, wu);
}

void JobRun::reportFromHere()
{
    // As in the window: a cancel still pending must not fail the report of what was done.
    m_reporting = true;
    m_host.dropCancel();
}

void JobRun::writePlanRecords(const QLWorkUnitClass& job)
{
    int folders = 0;
    for (const auto& item : std::as_const(job.QLWorkItems)) {
        write({QStringLiteral("plan"), QString::number(item->DestinationPool), item->DestinationPoolName,
               item->DestinationAbsolutePath});
        folders = std::max(folders, item->DestinationPool);
    }
    m_folders = folders;
}

void JobRun::writePreviewRecords(const KTTreeNode* root)
{
    for (QStringList fields : PreviewTree::describe(root)) {
        fields.prepend(QStringLiteral("preview"));
        write(fields);
    }
}

QString JobRun::recordDestination(const QLWorkItemClass& item)
{
    // Named by where it went, else by where it was planned to go (an item that failed before it had a
    // destination), else by its source.
    QString destination =
        item.DestinationFI.isNull() ? item.DestinationAbsolutePath.text() : item.DestinationFI.pathWithoutSlash();
    if (destination.isEmpty())
        destination = item.SourceFI.pathWithoutSlash();
    return destination;
}

JobRun::ItemRecord JobRun::itemRecord(const QLWorkItemClass& item, int position) const
{
    const QString destination = recordDestination(item);
    if (!item.Done)
        return {ItemRecord::kNotDone, {destination, QStringLiteral("not done")}};
    if (!item.ErrorMessage.isEmpty())
        return {ItemRecord::kFailed, {destination, QStringLiteral("error: ") + item.ErrorMessage}};
    // A duplicate skipped by the copy stage is done with no message and was never handled by its copy step (two
    // items of one job can share a destination path, so the path does not tell which one was placed), or its copy
    // step said it skipped it.
    if (!m_handledInStep3.contains(position) || m_skippedInStep3.contains(position))
        return {ItemRecord::kSkipped, {destination, QStringLiteral("skipped")}};
    return {ItemRecord::kOk, {destination, QStringLiteral("ok")}};
}

void JobRun::writeItem(int position, const ItemRecord& record, bool now)
{
    if (position > m_writtenItems.size())
        m_writtenItems.append(record.fields);
    else
        m_writtenItems[position - 1] = record.fields;
    const QStringList fields = QStringList{QStringLiteral("item")} + record.fields;
    QMutexLocker lock(&m_outMutex);
    if (!m_outClosed)
        written(now ? RecordWriter::writeNow(m_out, fields) : RecordWriter::write(m_out, fields));
}

void JobRun::writeEndedItems(const QLWorkUnitClass& job, int upTo)
{
    const int count = int(std::min<qsizetype>(upTo, job.QLWorkItems.size()));
    for (int position = int(m_writtenItems.size()) + 1; position <= count; ++position)
        writeItem(position, itemRecord(*job.QLWorkItems[position - 1], position), true);
}

void JobRun::writeChangedItems(const QLWorkUnitClass& job, bool now)
{
    const int written = int(std::min(m_writtenItems.size(), job.QLWorkItems.size()));
    for (int position = 1; position <= written; ++position) {
        const ItemRecord record = itemRecord(*job.QLWorkItems[position - 1], position);
        if (record.fields != m_writtenItems[position - 1])
            writeItem(position, record, now);
    }
}

void JobRun::writeItemRecords(const QLWorkUnitClass& job)
{
    QMutexLocker lock(&m_itemsMutex);
    writeChangedItems(job, false);
    int ok = 0, skipped = 0, errors = 0, notDone = 0;
    int position = 0;
    for (const auto& item : job.QLWorkItems) {
        ++position;
        const ItemRecord record = itemRecord(*item, position);
        if (position > m_writtenItems.size())
            writeItem(position, record, false);
        ok += record.kind == ItemRecord::kOk;
        skipped += record.kind == ItemRecord::kSkipped;
        errors += record.kind == ItemRecord::kFailed;
        notDone += record.kind == ItemRecord::kNotDone;
    }
    // Found by the list builder but never taken in: by their source, with the reason.
    for (const QLWorkUnitClass::LeftOutEntry& entry : job.Log_Items_LeftOut)
        write({QStringLiteral("item"), entry.path, QStringLiteral("left out: ") + entry.reason});
    const qsizetype leftOut = job.Log_Items_LeftOut.size();
    m_counts = QStringLiteral("%1 ok, %2 skipped, %3 failed, %4 not done, %5 left out")
                   .arg(ok)
                   .arg(skipped)
                   .arg(errors)
                   .arg(notDone)
                   .arg(leftOut);
    write({QStringLiteral("done"), m_counts});
}

void JobRun::writeResultRecords(const KTTreeNodeRef& root)
{
    for (QStringList fields : ScriptedResultOwner::rowFields(root)) {
        fields.prepend(QStringLiteral("result"));
        write(fields);
    }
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
    if (!m_outClosed)
        written(RecordWriter::write(m_out, fields));
}

void JobRun::written(int err)
{
    if (err == 0)
        return;
    m_outClosed = true;
    __fpurge(m_out); // what the stream still holds is never tried again, not even at the exit
    if (err == EPIPE)
        std::fprintf(m_err, "quillet-job: the output was closed; the job goes on to its end without writing its "
                            "records\n");
    else
        std::fprintf(m_err,
                     "quillet-job: the records could not be written (%d - %s); the job goes on to its end without "
                     "writing them\n",
                     err, std::strerror(err));
    std::fflush(m_err);
}

void JobRun::tellOutcome(const QString& headline)
{
    QStringList failures;
    {
        QMutexLocker lock(&m_mutex);
        failures = m_failures;
    }
    QString counts;
    {
        QMutexLocker lock(&m_itemsMutex);
        counts = m_counts;
    }
    for (const QString& failure : std::as_const(failures))
        std::fprintf(m_err, "quillet-job: failed: %s\n", RecordWriter::escapeField(failure).constData());
    std::fprintf(m_err, "quillet-job: outcome: %s; items: %s%s\n",
                 headline.isEmpty() ? "no result" : RecordWriter::escapeField(headline).constData(),
                 counts.isEmpty() ? "none were placed" : RecordWriter::escapeField(counts).constData(),
                 m_exitCause.isEmpty()
                     ? ""
                     : ("; exit " + QByteArray::number(kItemErrors) + ": " + RecordWriter::escapeField(m_exitCause))
                           .constData());
    std::fflush(m_err);
}

QString JobRun::noFailedItemCause(const QLWorkUnitClass& job)
{
    // The counts say it where an item failed or was left out.
    for (const auto& item : job.QLWorkItems)
        if (!item->ErrorMessage.isEmpty())
            return {};
    if (!job.Log_Items_LeftOut.isEmpty())
        return {};
    QStringList causes;
    if (const qsizetype left = job.Log_EarlierLeftovers.size())
        causes.append(QStringLiteral("leftovers found: %1 %2 that earlier jobs ended outright left behind %3, and may "
                                     "hold the only copy of what those jobs moved (the message record names them)")
                          .arg(left)
                          .arg(left == 1 ? QStringLiteral("entry") : QStringLiteral("entries"),
                               left == 1 ? QStringLiteral("remains") : QStringLiteral("remain")));
    if (job.Log_Messages.size() > (job.Log_EarlierLeftovers.isEmpty() ? 0 : 1))
        causes.append(QStringLiteral("the job's messages say what it could not do"));
    return causes.isEmpty() ? QString() : QStringLiteral("no item failed, but ") + causes.join(QStringLiteral("; "));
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

void JobRun::CopyOwner::Part3_MoveOrCopyTheFiles_ItemHalfway(int number, const QString& state)
{
    // Until the item's own record is out, an end at once writes where its entries are. Once per item of a move:
    // answered here, without the host's scripted answers, which have none for it.
    SignalCancel::holdEnd();
    std::shared_ptr<QLWorkUnitClass> job;
    {
        QMutexLocker lock(&m_run.m_mutex);
        job = m_run.m_job;
    }
    if (!job || number < 1 || number > job->QLWorkItems.size())
        return;
    SignalCancel::setEndItem(RecordWriter::line(
        {QStringLiteral("item"), recordDestination(*job->QLWorkItems[number - 1]), QStringLiteral("error: ") + state}));
}

void JobRun::CopyOwner::Part3_MoveOrCopyTheFiles_FolderUnfinished(qint64 folder, const QString& path)
{
    const qsizetype entry = SignalCancel::addEndNoteEntry(RecordWriter::escapeField(path));
    QMutexLocker lock(&m_run.m_endMutex);
    m_run.m_endNoteEntries.insert(folder, entry);
}

void JobRun::CopyOwner::Part3_MoveOrCopyTheFiles_FolderFinished(qint64 folder)
{
    QMutexLocker lock(&m_run.m_endMutex);
    if (const auto it = m_run.m_endNoteEntries.constFind(folder); it != m_run.m_endNoteEntries.cend()) {
        SignalCancel::dropEndNoteEntry(*it);
        m_run.m_endNoteEntries.erase(it);
    }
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
    m_run.m_chain.done(JobChain::Checker, wu);
}

void JobRun::CheckerOwner::CheckFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu)
{
    m_run.m_host.handle(kChecker, QStringLiteral("CheckFailed"), {message, traceArg(wu.get())}, false);
    m_run.markEnd(kChecker);
    m_run.m_chain.failed(JobChain::Checker, message, wu);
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
