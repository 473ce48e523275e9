/*
 * Drives the five progress rows from the worker threads. Each call decides on the calling thread
 * what to show (throttle, texts, time left) and posts the widget changes through the HandOver to
 * the GUI thread. m_captionMutex guards the clean captions, the captions last shown and
 * m_timesStopped. showLocked records and posts under that lock, so posted captions arrive in the
 * lock's order. stepStarted sets a row's caption and possibly the start time; stepProgress and
 * countProgress then build captions from it, and stageDone and stopTimes reshow a row's last
 * caption without its time.
 */
#include "jobwindow/flow/ProgressRows.h"

#include "components/ProgressBarKT.h"
#include "job/Globals_Text.h"
#include "job/NRVGlobals_Text.h"
#include "jobwindow/flow/EventSeam.h"
#include "jobwindow/flow/HandOver.h"
#include "jobwindow/flow/ProgressThrottle.h"
#include "jobwindow/layout/MainLayout.h"
#include "jobwindow/layout/MainTexts.h"
#include "platform/ThreadAnnotations.h"
#include "platform/Ticks.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>

#include <algorithm>

namespace Main {

namespace {
// One throttle per step handler for the whole program: windows running the same step at once share it.
ProgressThrottle g_throttles[int(ProgressRows::Step::Count)];

ProgressThrottle& throttle(ProgressRows::Step step)
{
    return g_throttles[int(step)];
}

// The row of each step and the items text of its updates (none: the caption ends with the gap after the time).
struct StepShown {
    int row;
    const char* itemsText;
};
// Maps a step to its row and items text; for example, MoveOrCopyTheFiles gives row 3 with
// "k_ProgItemsDone". AbortCheck, SourceItemsCount and Count fall through to row 0 with no items
// text.
StepShown shownIn(ProgressRows::Step step)
{
    using Step = ProgressRows::Step;
    switch (step) {
    case Step::DestinationCheck:
    case Step::SourceListBuild:
        return {0, "k_ProgItemsChecked"};
    case Step::BuildListBox:
        return {2, nullptr};
    case Step::BuildDestinationFolderItems:
    case Step::MoveOrCopyTheFiles:
        return {3, "k_ProgItemsDone"};
    case Step::CheckForAndResolveDuplicates:
        return {3, "k_ProgItemsChecked"};
    case Step::BuildLogFile:
        return {4, "k_ProgItemsLogged"};
    case Step::SaveAndDistributeLogFile:
        return {4, nullptr};
    case Step::AbortCheck:
    case Step::SourceItemsCount:
    case Step::Count:
        break;
    }
    return {0, nullptr};
}
} // namespace

ProgressRows::ProgressRows(MainLayout& window, HandOver& handOver) : QObject(&window), m(window), m_handOver(handOver)
{
    // The lights open in the waiting colour, the step boxes collapsed.
    for (int i = 0; i < 5; ++i) {
        m.ProgDimple[i]->setEvents(this);
        m.ProgDimple[i]->open();
        m.ProgBox[i]->setEvents(this);
        m.ProgBox[i]->open();
        // The caption width (box width minus 20) is taken now on the GUI thread, so workers later
        // build captions without reading any widget.
        m_captionWidth[i] = m.ProgBox[i]->width() - 20;
    }
}

// ---- The step boxes and lights as the window builds them ----

QWidget* ProgressRows::WhoIsMyDaddy(ProgressGroupBox*)
{
    return &m;
}

ProgressBarKT* ProgressRows::WhoIsMySon(ProgressGroupBox* box)
{
    // A box maps to the bar of the same index; a box not among the five gets null.
    for (int i = 0; i < 5; ++i) {
        if (m.ProgBox[i] == box)
            return m.ProgBar[i];
    }
    return nullptr;
}

DimpleKT* ProgressRows::WhoIsMyDaughter(ProgressGroupBox* box)
{
    for (int i = 0; i < 5; ++i) {
        if (m.ProgBox[i] == box)
            return m.ProgDimple[i];
    }
    return nullptr;
}

void ProgressRows::Open(ProgressGroupBox* box)
{
    box->setCollapsed(true);
}

void ProgressRows::Open(DimpleKT* light)
{
    light->setBackgroundColor(kPending);
}

// ---- Stages ----

void ProgressRows::prepare(const QString& headline)
{
    {
        // The state the workers share is reset under the caption lock.
        QMutexLocker lock(&m_captionMutex);
        m_timesStopped = false;
        for (Shown& shown : m_shown)
            shown = Shown();
    }
    m.ProgHeadline->setText(headline);
    for (int i = 0; i < 5; ++i) {
        // setCleanCaption takes the lock itself, so it is called outside the locked block above.
        setCleanCaption(i, QString());
        m.ProgBox[i]->setTitle(Text("k_Step") + QLatin1Char(' ') + QString::number(i + 1));
        m.ProgBox[i]->CleanCaption.clear();
        m.ProgBox[i]->setCollapsed(true);
        m.ProgBar[i]->setValue(0);
        m.ProgBar[i]->setMaximum(100);
        setLight(i, kPending);
    }
    // The abort button stays disabled until a stage starts and stageStarted() enables it.
    m.ProgAbortButton->setEnabled(false);
}

void ProgressRows::setLight(int row, QRgb colour)
{
    m.ProgDimple[row]->setBackgroundColor(colour);
    emit rowLightChanged(row, colour);
}

void ProgressRows::stageStarted(int row)
{
    m_handOver.post([this, row] {
        m.ProgAbortButton->setEnabled(true);
        setLight(row, kRunning);
        m.ProgBox[row]->setCollapsed(false);
    });
}

void ProgressRows::stageDone(int row)
{
    {
        QMutexLocker lock(&m_captionMutex);
        // dropTimeLocked reads m_shown and posts, so it must run under the lock to keep its post
        // in order with the workers' captions.
        dropTimeLocked(row);
    }
    m_handOver.post([this, row] {
        setLight(row, kDone);
        m.ProgBox[row]->setCollapsed(true);
    });
}

void ProgressRows::stopTimes()
{
    QMutexLocker lock(&m_captionMutex);
    // Any stepProgress() taken under the lock after this sees m_timesStopped and builds its
    // caption with an empty time.
    m_timesStopped = true;
    for (int row = 0; row < 5; ++row)
        dropTimeLocked(row);
}

void ProgressRows::dropTimeLocked(int row)
{
    const Shown& shown = m_shown[row];
    // Only a row whose last caption had a time is reshown: clean and items stay, and the time
    // becomes empty.
    if (!shown.time.isEmpty())
        showLocked(row, shown.clean, QString(), shown.items);
}

void ProgressRows::setAbortEnabled(bool enabled)
{
    m_handOver.post([this, enabled] { m.ProgAbortButton->setEnabled(enabled); });
}

// ---- Steps ----

void ProgressRows::setCleanCaption(int row, const QString& caption)
{
    QMutexLocker lock(&m_captionMutex);
    m_cleanCaption[row] = caption;
}

QString ProgressRows::progressCaption(const QFontMetrics& metrics, int width, const QString& clean, const QString& time,
                                      const QString& items)
{
    QString gap(1, QLatin1Char(' '));
    // Each trial has one more blank per gap than the result. If the trial with n = 5 (6 blanks)
    // first reaches width, the caption uses 5 blanks, just under the width. If even n = 1 reaches
    // it, the gap is one blank; if none does, it is 400.
    for (int n = 1; n <= kMaxCaptionBlanks; ++n) {
        gap = QString(n, QLatin1Char(' '));
        const QString trial = clean + gap + QLatin1Char(' ') + time + gap + QLatin1Char(' ') + items;
        if (metrics.horizontalAdvance(trial) >= width)
            break;
    }
    return clean + gap + time + gap + items;
}

void ProgressRows::showCaption(int row, const QString& clean, const QString& time, const QString& items)
{
    // Box 0's font measures the captions of every row.
    const QFontMetrics metrics(m.ProgBox[0]->font());
    m.ProgBox[row]->setTitle(progressCaption(metrics, m_captionWidth[row], clean, time, items));
}

void ProgressRows::showLocked(int row, const QString& clean, const QString& time, const QString& items)
{
    // Recorded before posting, so that dropTimeLocked can later reshow the same caption without
    // its time.
    m_shown[row] = {clean, time, items};
    // The widget keeps what it is given: copies of its own, so that what the rows keep here never shares a buffer
    // with the GUI thread's.
    m_handOver.post([this, row, clean = ThreadAnnotations::unshared(clean), time = ThreadAnnotations::unshared(time),
                     items = ThreadAnnotations::unshared(items)] { showCaption(row, clean, time, items); });
}

void ProgressRows::stepStarted(int row, const QString& caption, bool full, int total)
{
    setCleanCaption(row, caption);
    {
        QMutexLocker lock(&m_captionMutex);
        // The row's last caption becomes the bare step with no time, so a stageDone() before any
        // progress has nothing to drop.
        m_shown[row] = {caption, QString(), QString()};
    }
    if (full)
        GUI_StartTime.store(double(Ticks::now()));
    static const char* const kSeamNames[] = {"Row0Started", "Row1Started", "Row2Started", "Row3Started", "Row4Started"};
    // kSeamNames is indexed by row, so row must be 0 to 4.
    EventSeam::call(&m, kSeamNames[row]);
    m_handOver.post([this, row, caption = ThreadAnnotations::unshared(caption), full, total] {
        m.ProgBox[row]->setTitle(caption);
        m.ProgBox[row]->CleanCaption = caption;
        if (full)
            m.ProgBar[row]->setMaximum(total);
        m.update();
    });
}

bool ProgressRows::stepProgress(Step step, qint64 done, qint64 total)
{
    // Every item raises one: a skipped update costs a tick comparison and nothing else.
    if (!throttle(step).passes(done == 0 || done == total))
        return false;
    const StepShown shown = shownIn(step);
    const int row = shown.row;
    // The stages count what their totals count; should one still pass its total, the count stops there.
    done = std::min(done, total);
    const QString items =
        shown.itemsText ? NRVGlobals::FillWith(Text(shown.itemsText), {QString::number(done), QString::number(total)})
                        : QString();
    QMutexLocker lock(&m_captionMutex);
    const QString clean = m_cleanCaption[row];
    const QString time = done < total && !m_timesStopped
                             ? Globals::RemainingTime(GUI_StartTime.load(), double(done), double(total))
                             : QString();
    showLocked(row, clean, time, items);
    // The bar's value is posted after the caption, in the same lock, so both arrive in step order.
    m_handOver.post([this, row, done] { m.ProgBar[row]->setValue(double(done)); });
    return true;
}

void ProgressRows::countingStarted(const QString& caption)
{
    setCleanCaption(0, caption);
    // While counting, the bar shows that something happens without telling how much.
    m_handOver.post([this, caption = ThreadAnnotations::unshared(caption)] {
        m.ProgBox[0]->setTitle(caption);
        m.ProgBox[0]->CleanCaption = caption;
        m.ProgBar[0]->setValue(0);
        m.ProgBar[0]->setMaximum(0);
        m.update();
    });
}

bool ProgressRows::countProgress(int count)
{
    // Counting has no total, so no update is flagged as first or last.
    if (!throttle(Step::SourceItemsCount).passes(false))
        return false;
    const QString items = NRVGlobals::FillWith(Text("k_ProgItemsCounted"), {QString::number(count)});
    QMutexLocker lock(&m_captionMutex);
    // No time is shown while counting: only the clean caption and the count.
    showLocked(0, m_cleanCaption[0], QString(), items);
    return true;
}

void ProgressRows::countingFinished()
{
    // The 0 to 100 range replaces the maximum of 0 set while counting.
    m_handOver.post([this] { m.ProgBar[0]->setMaximum(100); });
}

bool ProgressRows::abortCheckPasses()
{
    // Uses only the AbortCheck throttle; the destination check looks for a cancel only when this
    // returns true.
    return throttle(Step::AbortCheck).passes(false);
}

} // namespace Main
