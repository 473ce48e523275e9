// The step handlers of a running job: each reports to the progress rows, on the stage's worker, and ends with the
// cancel test.
#include "jobwindow/flow/Main.h"

namespace Main {

// ---- List builder: row 0 ----

bool Main::Part1_DestinationCheck_Started(const QString& caption)
{
    // The destination check puts only a caption on row 0: unlike the list build on the same row,
    // it passes false and a zero total, and its counts come later through the progress updates.
    return m_run->captionStart(0, caption, false, 0);
}

bool Main::Part1_DestinationCheck_AbortCheck()
{
    // Both checks must pass; because && stops at the first false, the cancel test runs only when
    // the rows' check passes, and a pending cancel is left for a later test.
    return m_rows->abortCheckPasses() && m_run->cancelTest();
}

bool Main::Part1_DestinationCheck_ProgressUpdate(int done, int total)
{
    // Each update carries the step it belongs to, along with its own done and total.
    return m_run->progressUpdate(Step::DestinationCheck, done, total);
}

// The end of a step does nothing but the cancel test, so a cancel asked for during the step is
// seen here at the latest.
bool Main::Part1_DestinationCheck_Finished()
{
    return m_run->cancelTest();
}

bool Main::Part2_SourceItemsCount_Started(const QString& caption)
{
    // Counting has no total in advance, so it goes to the rows' counting display instead of
    // captionStart; the row is set up before the cancel test.
    m_rows->countingStarted(caption);
    return m_run->cancelTest();
}

bool Main::Part2_SourceItemsCount_ProgressUpdate(int count)
{
    // As in the abort check, the cancel test runs only if the count display accepts the update.
    return m_rows->countProgress(count) && m_run->cancelTest();
}

bool Main::Part2_SourceItemsCount_Finished()
{
    // The counting display is closed before the cancel test, so it ends even when this test
    // reports a cancel.
    m_rows->countingFinished();
    return m_run->cancelTest();
}

bool Main::Part3_SourceListBuild_Started(const QString& caption, int total)
{
    // The list build knows its total, so row 0 now gets a bar (true plus the total) in place of
    // the destination check's caption.
    return m_run->captionStart(0, caption, true, total);
}

bool Main::Part3_SourceListBuild_ProgressUpdate(int done, int total)
{
    return m_run->progressUpdate(Step::SourceListBuild, done, total);
}

bool Main::Part3_SourceListBuild_Finished()
{
    return m_run->cancelTest();
}

// ---- Sort: row 1, captions only ----

bool Main::Part1_FilesBigger_Started(const QString& caption, int)
{
    // The int that sort steps receive goes unused: row 1 shows captions only.
    return m_run->captionStart(1, caption, false, 0);
}

bool Main::Part1_FilesBigger_Finished()
{
    return m_run->cancelTest();
}

bool Main::Part2_Sort_Started(const QString& caption, int)
{
    return m_run->captionStart(1, caption, false, 0);
}

bool Main::Part2_Sort_Finished()
{
    return m_run->cancelTest();
}

// ---- Preview: row 2 ----

bool Main::Part1_BuildListBox_Started(const QString& caption, int total)
{
    // The preview's end is handled by the overload taking the unit and tree, which posts the tree
    // to the preview page.
    return m_run->captionStart(2, caption, true, total);
}

bool Main::Part1_BuildListBox_ProgressUpdate(int done, int total)
{
    return m_run->progressUpdate(Step::BuildListBox, done, total);
}

// ---- Copy: row 3 ----

bool Main::Part1_BuildDestinationFolderItems_Started(const QString& caption, int total)
{
    // The copy's three steps share row 3, each restarting it with its own caption and total.
    return m_run->captionStart(3, caption, true, total);
}

bool Main::Part1_BuildDestinationFolderItems_ProgressUpdate(int done, int total)
{
    return m_run->progressUpdate(Step::BuildDestinationFolderItems, done, total);
}

bool Main::Part1_BuildDestinationFolderItems_Finished()
{
    return m_run->cancelTest();
}

bool Main::Part2_CheckForAndResolveDuplicates_Started(const QString& caption, int total)
{
    return m_run->captionStart(3, caption, true, total);
}

bool Main::Part2_CheckForAndResolveDuplicates_ProgressUpdate(int done, int total)
{
    return m_run->progressUpdate(Step::CheckForAndResolveDuplicates, done, total);
}

bool Main::Part2_CheckForAndResolveDuplicates_Finished()
{
    // Back from the duplicate pane, whether it showed or not.
    m_handOver.post([this] { GUI_ChangePanel(2); });
    // The page change is queued before the cancel test, so it is asked for even when this test
    // reports a cancel.
    return m_run->cancelTest();
}

bool Main::Part3_MoveOrCopyTheFiles_Started(const QString& caption, int total)
{
    return m_run->captionStart(3, caption, true, total);
}

bool Main::Part3_MoveOrCopyTheFiles_ProgressUpdate(int done, int total)
{
    return m_run->progressUpdate(Step::MoveOrCopyTheFiles, done, total);
}

bool Main::Part3_MoveOrCopyTheFiles_Finished()
{
    return m_run->cancelTest();
}

// ---- Logger: row 4 ----

bool Main::Part1_BuildLogFile_Started(const QString& caption, int total)
{
    // The logger's two steps share row 4, as the copy's steps share row 3.
    return m_run->captionStart(4, caption, true, total);
}

bool Main::Part1_BuildLogFile_ProgressUpdate(int done, int total)
{
    return m_run->progressUpdate(Step::BuildLogFile, done, total);
}

bool Main::Part1_BuildLogFile_Finished()
{
    return m_run->cancelTest();
}

bool Main::Part2_SaveAndDistributeLogFile_Started(const QString& caption, int total)
{
    return m_run->captionStart(4, caption, true, total);
}

bool Main::Part2_SaveAndDistributeLogFile_ProgressUpdate(int done, int total)
{
    return m_run->progressUpdate(Step::SaveAndDistributeLogFile, done, total);
}

bool Main::Part2_SaveAndDistributeLogFile_Finished()
{
    return m_run->cancelTest();
}

} // namespace Main
