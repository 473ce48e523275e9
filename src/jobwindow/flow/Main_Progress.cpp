// The progress rows while a job runs: each step's caption, its bar, the time left and the item counts. The
// handlers run on the stages' workers; what they show goes to the GUI thread through post().
#include "jobwindow/flow/EventSeam.h"
#include "jobwindow/flow/Main.h"

#include "components/ProgressBarKT.h"
#include "job/Globals_Text.h"
#include "job/NRVGlobals_Text.h"
#include "jobwindow/flow/ProgressThrottle.h"
#include "jobwindow/layout/MainTexts.h"
#include "platform/Ticks.h"

#include <QFontMetrics>

#include <array>

namespace Main {

bool Main::throttlePasses(Step step, bool always)
{
    // One throttle per handler for the whole program, so windows running the same step at once share it.
    static std::array<ProgressThrottle, std::size_t(Step::Count)> throttles;
    return throttles[std::size_t(step)].passes(always);
}

QString Main::progressCaption(const QFontMetrics& metrics, int width, const QString& clean, const QString& time,
                              const QString& items)
{
    QString gap(1, QLatin1Char(' '));
    for (int n = 1; n <= kMaxCaptionBlanks; ++n) {
        gap = QString(n, QLatin1Char(' '));
        const QString trial = clean + gap + QLatin1Char(' ') + time + gap + QLatin1Char(' ') + items;
        if (metrics.horizontalAdvance(trial) >= width)
            break;
    }
    return clean + gap + time + gap + items;
}

void Main::showCaption(int row, const QString& clean, const QString& time, const QString& items)
{
    const QFontMetrics metrics(ProgBox[0]->font());
    ProgBox[row]->setTitle(progressCaption(metrics, m_captionWidth[row], clean, time, items));
}

bool Main::captionStart(int row, const QString& caption, bool full, int total)
{
    {
        QMutexLocker lock(&m_captionMutex);
        m_cleanCaption[row] = caption;
    }
    if (full)
        GUI_StartTime.store(double(Ticks::now()));
    static const char* const kHookNames[] = {"Row0Started", "Row1Started", "Row2Started", "Row3Started", "Row4Started"};
    EventSeam::call(this, kHookNames[row]);
    post([this, row, caption, full, total] {
        ProgBox[row]->setTitle(caption);
        ProgBox[row]->CleanCaption = caption;
        if (full)
            ProgBar[row]->setMaximum(total);
        update();
    });
    return cancelTest();
}

bool Main::progressUpdate(int row, Step step, qint64 done, qint64 total, const char* itemsText)
{
    // Every item raises one: a skipped update costs a tick comparison and nothing else.
    if (!throttlePasses(step, done == 0 || done == total))
        return false;
    QString clean;
    {
        QMutexLocker lock(&m_captionMutex);
        clean = m_cleanCaption[row];
    }
    const QString time =
        done < total ? Globals::RemainingTime(GUI_StartTime.load(), double(done), double(total)) : QString();
    const QString items =
        itemsText ? NRVGlobals::FillWith(Text(itemsText), {QString::number(done), QString::number(total)}) : QString();
    post([this, row, clean, time, items, done] {
        showCaption(row, clean, time, items);
        ProgBar[row]->setValue(double(done));
    });
    return cancelTest();
}

// ---- List builder: row 0 ----

bool Main::Part1_DestinationCheck_Started(const QString& caption)
{
    return captionStart(0, caption, false, 0);
}

bool Main::Part1_DestinationCheck_AbortCheck()
{
    if (!throttlePasses(Step::AbortCheck, false))
        return false;
    return cancelTest();
}

bool Main::Part1_DestinationCheck_ProgressUpdate(int done, int total)
{
    return progressUpdate(0, Step::DestinationCheck, done, total, "k_ProgItemsChecked");
}

bool Main::Part1_DestinationCheck_Finished()
{
    return cancelTest();
}

bool Main::Part2_SourceItemsCount_Started(const QString& caption)
{
    {
        QMutexLocker lock(&m_captionMutex);
        m_cleanCaption[0] = caption;
    }
    // While counting, the bar shows that something happens without telling how much.
    post([this, caption] {
        ProgBox[0]->setTitle(caption);
        ProgBox[0]->CleanCaption = caption;
        ProgBar[0]->setValue(0);
        ProgBar[0]->setMaximum(0);
        update();
    });
    return cancelTest();
}

bool Main::Part2_SourceItemsCount_ProgressUpdate(int count)
{
    if (!throttlePasses(Step::SourceItemsCount, false))
        return false;
    QString clean;
    {
        QMutexLocker lock(&m_captionMutex);
        clean = m_cleanCaption[0];
    }
    const QString items = NRVGlobals::FillWith(Text("k_ProgItemsCounted"), {QString::number(count)});
    post([this, clean, items] { showCaption(0, clean, QString(), items); });
    return cancelTest();
}

bool Main::Part2_SourceItemsCount_Finished()
{
    post([this] { ProgBar[0]->setMaximum(100); });
    return cancelTest();
}

bool Main::Part3_SourceListBuild_Started(const QString& caption, int total)
{
    return captionStart(0, caption, true, total);
}

bool Main::Part3_SourceListBuild_ProgressUpdate(int done, int total)
{
    return progressUpdate(0, Step::SourceListBuild, done, total, "k_ProgItemsChecked");
}

bool Main::Part3_SourceListBuild_Finished()
{
    return cancelTest();
}

// ---- Sort: row 1, captions only ----

bool Main::Part1_FilesBigger_Started(const QString& caption, int)
{
    return captionStart(1, caption, false, 0);
}

bool Main::Part1_FilesBigger_Finished()
{
    return cancelTest();
}

bool Main::Part2_Sort_Started(const QString& caption, int)
{
    return captionStart(1, caption, false, 0);
}

bool Main::Part2_Sort_Finished()
{
    return cancelTest();
}

// ---- Preview: row 2 ----

bool Main::Part1_BuildListBox_Started(const QString& caption, int total)
{
    return captionStart(2, caption, true, total);
}

bool Main::Part1_BuildListBox_ProgressUpdate(int done, int total)
{
    return progressUpdate(2, Step::BuildListBox, done, total, nullptr);
}

// ---- Copy: row 3 ----

bool Main::Part1_BuildDestinationFolderItems_Started(const QString& caption, int total)
{
    return captionStart(3, caption, true, total);
}

bool Main::Part1_BuildDestinationFolderItems_ProgressUpdate(int done, int total)
{
    return progressUpdate(3, Step::BuildDestinationFolderItems, done, total, "k_ProgItemsDone");
}

bool Main::Part1_BuildDestinationFolderItems_Finished()
{
    return cancelTest();
}

bool Main::Part2_CheckForAndResolveDuplicates_Started(const QString& caption, int total)
{
    return captionStart(3, caption, true, total);
}

bool Main::Part2_CheckForAndResolveDuplicates_ProgressUpdate(int done, int total)
{
    return progressUpdate(3, Step::CheckForAndResolveDuplicates, done, total, "k_ProgItemsChecked");
}

bool Main::Part2_CheckForAndResolveDuplicates_Finished()
{
    // Back from the duplicate pane, whether it showed or not.
    post([this] { GUI_ChangePanel(2); });
    return cancelTest();
}

bool Main::Part3_MoveOrCopyTheFiles_Started(const QString& caption, int total)
{
    return captionStart(3, caption, true, total);
}

bool Main::Part3_MoveOrCopyTheFiles_ProgressUpdate(int done, int total)
{
    return progressUpdate(3, Step::MoveOrCopyTheFiles, done, total, "k_ProgItemsDone");
}

bool Main::Part3_MoveOrCopyTheFiles_Finished()
{
    return cancelTest();
}

// ---- Logger: row 4 ----

bool Main::Part1_BuildLogFile_Started(const QString& caption, int total)
{
    return captionStart(4, caption, true, total);
}

bool Main::Part1_BuildLogFile_ProgressUpdate(int done, int total)
{
    return progressUpdate(4, Step::BuildLogFile, done, total, "k_ProgItemsLogged");
}

bool Main::Part1_BuildLogFile_Finished()
{
    return cancelTest();
}

bool Main::Part2_SaveAndDistributeLogFile_Started(const QString& caption, int total)
{
    return captionStart(4, caption, true, total);
}

bool Main::Part2_SaveAndDistributeLogFile_ProgressUpdate(int done, int total)
{
    return progressUpdate(4, Step::SaveAndDistributeLogFile, done, total, nullptr);
}

bool Main::Part2_SaveAndDistributeLogFile_Finished()
{
    return cancelTest();
}

} // namespace Main
