#pragma once
#include "components/DimpleKT.h"
#include "components/ProgressGroupBox.h"

#include <QMutex>
#include <QObject>
#include <QRgb>
#include <QString>

#include <atomic>

class QFontMetrics;

namespace Main {

class HandOver;
class MainLayout;

// The five rows of the progress page (list builder, sort, preview, copy, logger), each a light, a step box and its
// bar, and the abort button: what a running job shows of its stages and steps. The step handlers call it on the
// stage's worker: it decides there (the throttle, the texts), reads no widget and shows through the hand-over.
// It also answers the step boxes' and lights' own questions while the window builds them.
class ProgressRows : public QObject, private ProgressGroupBox::Events, private DimpleKT::Events {
    Q_OBJECT
public:
    // The steps that report their progress, each with its own throttle.
    enum class Step {
        DestinationCheck,
        AbortCheck,
        SourceItemsCount,
        SourceListBuild,
        BuildListBox,
        BuildDestinationFolderItems,
        CheckForAndResolveDuplicates,
        MoveOrCopyTheFiles,
        BuildLogFile,
        SaveAndDistributeLogFile,
        Count
    };
    static constexpr QRgb kPending = 0xCC2828;
    static constexpr QRgb kRunning = 0xE5DD00;
    static constexpr QRgb kDone = 0x00D806;

    ProgressRows(MainLayout& window, HandOver& handOver);

    // GUI thread. A new job: the headline, every row pending and collapsed, its bar at 0 of 100.
    void prepare(const QString& headline);

    // Any thread. A stage's start and end: its row runs (light, box expanded) or is done; the abort button.
    // A row whose stage is done keeps no time left.
    void stageStarted(int row);
    void stageDone(int row);
    // The job stops (the user aborted, or a stage failed): no row shows a time left from here until the next job.
    void stopTimes();
    void setAbortEnabled(bool enabled);
    // A step starts in its row: the caption; a full start also sets the bar's maximum and the step's start time.
    void stepStarted(int row, const QString& caption, bool full, int total);
    // A step's progress: caption with time left and items, and the bar. The items shown never pass the total.
    // False when the throttle held it back.
    bool stepProgress(Step step, qint64 done, qint64 total);
    // The counting step of row 0: the bar's moving pattern while counting, then an empty bar.
    void countingStarted(const QString& caption);
    bool countProgress(int count);
    void countingFinished();
    // The destination check's test for a cancel: False when the throttle held it back.
    bool abortCheckPasses();

    // The caption of a row: the step, the time left and the items text spread over the frame's width with blanks
    // (the items at the right end). Blanks are added until the text is as wide as width, at most kMaxCaptionBlanks.
    static constexpr int kMaxCaptionBlanks = 400;
    static QString progressCaption(const QFontMetrics& metrics, int width, const QString& clean, const QString& time,
                                   const QString& items);

    std::atomic<double> GUI_StartTime{0}; // ticks at which the step shown last began

signals:
    void rowLightChanged(int row, QRgb colour); // GUI thread

private:
    QWidget* WhoIsMyDaddy(ProgressGroupBox* box) override;
    ProgressBarKT* WhoIsMySon(ProgressGroupBox* box) override;
    DimpleKT* WhoIsMyDaughter(ProgressGroupBox* box) override;
    void Open(ProgressGroupBox* box) override;
    void Open(DimpleKT* light) override;

    void setLight(int row, QRgb colour);
    void setCleanCaption(int row, const QString& caption);
    void showCaption(int row, const QString& clean, const QString& time, const QString& items);
    // Under the caption lock: the row's caption as it was last shown, and shown so (posted in the lock's order).
    void showLocked(int row, const QString& clean, const QString& time, const QString& items);
    void dropTimeLocked(int row);

    struct Shown {
        QString clean, time, items;
    };

    MainLayout& m;
    HandOver& m_handOver;
    mutable QMutex m_captionMutex;
    QString m_cleanCaption[5];   // the row's step, as the workers last set it
    Shown m_shown[5];            // the row's caption as last shown
    bool m_timesStopped = false; // the job stops: no time left is shown
    int m_captionWidth[5] = {};  // measured when the page is built: the workers read no widget
};

} // namespace Main
