#include "stages/logger/Mr_LoggerClass.h"

#include "job/DestinationLocation.h"
#include "job/Globals_Startup.h"
#include "job/NRVGlobals_Text.h"
#include "platform/ErrorCodes.h"
#include "platform/Names.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "stages/copy/CopyGuard.h"
#include "stages/logger/LogFile.h"

#include <QHash>
#include <QSet>

#include <fcntl.h>

namespace {

const NamedText kTexts[] = {
    {"kUserCancelled", "User cancelled."},
    {"kNoValidWorkUnit", "Mr. Logger does not have a valid WorkUnit."},
    {"kMrLoggerSays", "Mr. Logger says: "},
    {"LogLineCopy", "---     %1     copied to Folder:     %2"},
    {"LogLineMove", "---     %1     moved to Folder:     %2"},
    {"kCouldNotFindLogFolder", "Could not find LogFolder."},
    {"kCouldNotCreateLogFile", "Could not create LogFile."},
    {"kCouldNotCreateNewLogFileTosError", "Could not create new LogFile.\r\rTextOutputStream Error: %1"},
    {"kCouldNotWriteToLogFileTosError", "Could not write to LogFile.\r\rTextOutputStream Error: %1"},
    {"kCouldNotCloseLogFileTosError", "Could not close LogFile.\r\rTextOutputStream Error: %1"},
    {"kCouldNotCopyLogFileToDestinationLocation", "Could not copy Log File to Destination Location."},
    {"kCouldNotCreateListOfDestinationFolders", "Could not create List of Destination Folders."},
    {"kCouldNotCopyLogFileToDestinationFolderS", "Could not copy Log File to Destination Folder(s)."},
};

const NamedText kCaptions[] = {
    {"Part1_BuildLogFile_Caption", "Building LogFile"},
    {"Part2_SaveAndDistributeLogFile", "Saving LogFile"},
};

} // namespace

Mr_LoggerClass::Mr_LoggerClass(Events* owner)
    : Stage(owner, {kTexts, "Mr_LoggerClass.", "kMrLoggerSays", kCaptions, "kLogger."},
            {&Events::LoggerStart, &Events::LoggerDone, &Events::LoggerFailed})
{
}

Mr_LoggerClass::~Mr_LoggerClass()
{
    stopAndWait();
}

// ---- Frame ----

bool Mr_LoggerClass::raiseStartEvent()
{
    m_lastLogFile = FolderItem();
    return Stage::raiseStartEvent();
}

bool Mr_LoggerClass::runSteps()
{
    if (WUC->Type() != JobType::kSplit)
        return true; // an unsplit job has no log file
    const std::optional<QString> logText = Part1_BuildLogFile();
    if (!logText)
        return false;
    if (logText->isEmpty())
        return true; // nothing arrived: no file
    return Part2_SaveAndDistributeLogFile(*logText);
}

// ---- Step 1: the text ----

std::optional<QString> Mr_LoggerClass::Part1_BuildLogFile()
{
    const auto& items = WUC->QLWorkItems;
    const int total = int(items.size());
    if (cancelledBy(&Events::Part1_BuildLogFile_Started, Caption("Part1_BuildLogFile_Caption"), total))
        return std::nullopt;

    const bool move = WUC->CopyBehave == CopyMode::kMove;
    const QString copyLine = Text("LogLineCopy");
    const QString moveLine = Text("LogLineMove");
    // A move job copies what lies outside its source folder (a resolved link's target); such an item was copied.
    std::optional<CopyGuard> sources;
    if (move)
        sources.emplace(*WUC);

    QHash<QByteArray, bool> parentGone;
    QStringList lines;
    for (int i = 1; i <= total; ++i) {
        const QLWorkItemClass& item = *items.at(i - 1);
        // Only what has arrived is logged: a failed item, or one the copy stage never reached, has no line.
        if (item.ErrorMessage.isEmpty() && item.Done) {
            bool moved = false;
            if (move) {
                // Where the item's folder is gone (emptied by the move), nothing of it can have been copied.
                const QByteArray parent = item.SourceFI.parent().pathBytes();
                auto known = parentGone.constFind(parent);
                if (known == parentGone.constEnd())
                    known = parentGone.insert(parent, !FolderItem::fromPathBytes(parent).exists());
                moved = *known || sources->liesInsideSources(item.SourceFI);
            }
            lines.append(LogFile::line(moved ? moveLine : copyLine, item));
            if (cancelledBy(&Events::Part1_BuildLogFile_ProgressUpdate, i, total))
                return std::nullopt;
        }
        checkpoint();
    }
    if (cancelledBy(&Events::Part1_BuildLogFile_Finished))
        return std::nullopt;

    LogFile::sortLines(lines);
    return LogFile::joinLines(lines);
}

// ---- Step 2: the file and its copies ----

namespace {
// Step 2's parts: the file written, its copy in the destination location, the destination folders listed, the
// copies in them.
constexpr int kSaveParts = 4;
} // namespace

bool Mr_LoggerClass::saveProgress(int partsDone)
{
    return !cancelledBy(&Events::Part2_SaveAndDistributeLogFile_ProgressUpdate, partsDone, kSaveParts);
}

bool Mr_LoggerClass::Part2_SaveAndDistributeLogFile(const QString& logText)
{
    if (cancelledBy(&Events::Part2_SaveAndDistributeLogFile_Started, Caption("Part2_SaveAndDistributeLogFile"),
                    kSaveParts))
        return false;

    const FolderItem logFolder = Globals::LogFolder();
    const std::shared_ptr<FolderHandle> logHandle = Globals::LogFolderHandle();
    if (logFolder.isNull() || !logHandle)
        return Failed(Text("kCouldNotFindLogFolder"));

    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    const QString base = LogFile::baseName(now, WUC->sSourceFolder.name());
    // Made in the folder held since the start, never reached by its path again.
    LogFile::NewFile made = LogFile::createUnderFreeName(logHandle->fd(), logFolder, base, [this] { checkpoint(); });
    if (made.noName)
        return Failed(Text("kCouldNotCreateLogFile"));
    // The copies read the file through a descriptor of its own: whatever takes its name later is never opened.
    UniqueFd logFd;
    if (made.fd)
        logFd.reset(::fcntl(made.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!logFd)
        return Failed(NRVGlobals::FillWith(Text("kCouldNotCreateNewLogFileTosError"),
                                           {QString::number(made.fd ? ErrorCodes::forErrno(errno) : made.errorCode)}));
    m_lastLogFile = made.file;

    // Names that are not UTF-8 go back to their own bytes, so each line names the real file.
    if (const int code = LogFile::writeAll(made.fd.get(), Names::toBytes(logText)))
        return Failed(NRVGlobals::FillWith(Text("kCouldNotWriteToLogFileTosError"), {QString::number(code)}));
    if (const int code = LogFile::closeWriter(std::move(made.fd)))
        return Failed(NRVGlobals::FillWith(Text("kCouldNotCloseLogFileTosError"), {QString::number(code)}));
    // File type and creator codes have no place on this platform's file systems.

    if (!saveProgress(1))
        return false;

    const auto yield = [this] { checkpoint(); };
    // The copies go only into the location the job holds (never reached by its path again) and the folders the
    // copy stage made or used in it (as it recorded them), each by descriptor, never through a link or a folder
    // put in its place since.
    HeldFolders held;
    DestinationLocation::hold(*WUC);
    const HeldFolders::Ref location =
        WUC->DestinationFolder.isNull() || !WUC->DestinationLocationHeld
            ? HeldFolders::kNone
            : held.topFromDescriptor(WUC->DestinationLocationHeld->fd(), WUC->DestinationFolder.pathBytes());
    // A location no longer under its name is not where the user will look for the copy.
    if (WUC->sLogFileSingleCopy && DestinationLocation::look(*WUC) != DestinationLocation::State::Held)
        return Failed(Text("kCouldNotCopyLogFileToDestinationLocation"));
    if (WUC->sLogFileSingleCopy &&
        !LogFile::copyInto(logFd.get(), made.file.name(), held, location, yield, WUC->DestinationVolume))
        return Failed(Text("kCouldNotCopyLogFileToDestinationLocation"));

    if (!saveProgress(2))
        return false;

    if (WUC->sLogFileMultipleCopies) {
        QList<HeldFolders::Ref> folders;
        QSet<QByteArray> listed;
        for (const auto& item : std::as_const(WUC->QLWorkItems)) {
            const FolderItem folder = WUC->DestinationFolder.isNull()
                                          ? FolderItem()
                                          : WUC->DestinationFolder.child(item->DestinationPoolName);
            if (folder.isNull())
                return Failed(Text("kCouldNotCreateListOfDestinationFolders"));
            if (!listed.contains(folder.pathBytes())) {
                const HeldFolders::Ref ref =
                    held.child(location, folder.nameBytes(), WUC->DestinationFolderIds.value(folder.pathBytes()));
                if (!held.use(ref))
                    return Failed(Text("kCouldNotCreateListOfDestinationFolders"));
                listed.insert(folder.pathBytes());
                folders.append(ref);
            }
            checkpoint();
        }
        if (!saveProgress(3))
            return false;
        for (const HeldFolders::Ref folder : std::as_const(folders)) {
            if (!LogFile::copyInto(logFd.get(), made.file.name(), held, folder, yield, WUC->DestinationVolume))
                return Failed(Text("kCouldNotCopyLogFileToDestinationFolderS"));
            checkpoint();
        }
    }

    if (!saveProgress(4))
        return false;
    return !cancelledBy(&Events::Part2_SaveAndDistributeLogFile_Finished);
}
