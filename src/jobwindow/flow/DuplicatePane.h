#pragma once
#include "job/JobCodes.h"
#include "jobwindow/flow/TextInput.h"
#include "platform/FolderItem.h"
#include "stages/hasher/Hasher.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class PendingReply;
class QLabel;

namespace Main {
class Main;
}

// The duplicate pane (page 4 of a job window) and the rename prompt: the copy stage's two questions to the user.
//
// The questions come on the copy stage's worker, which fills nothing itself: it reads the two files, hands what
// the pane shows to the GUI thread as one queued call and blocks on a PendingReply that the stage's Kill
// releases. Everything else (the pane's state, the buttons, the two hashers) lives on the GUI thread. Every
// question has a number of its own; an answer reaches only the question it was given for, so a late answer
// (an abort confirmed after its question went, a prompt closed after it was dropped) gives nothing to a newer
// one. The hashers' results carry their run's generation: a stopped hash never shows.
class DuplicatePane : public QObject {
    Q_OBJECT
public:
    static constexpr QRgb kDifferent = 0xE31400;
    static constexpr QRgb kSame = 0x000000;

    explicit DuplicatePane(Main::Main& window);
    ~DuplicatePane() override;

    // --- On the copy stage's worker ---
    // Shows the duplicate on page 4 and waits for the user's answer (DuplicateAnswer). A stopped stage, or a
    // question that is dropped, answers DuplicateAnswer::kAbort.
    int DuplicateFound(const FolderItem& source, const FolderItem& destination, int number, int total);
    // Asks for a new name; name takes the field's text. A stopped stage or a dropped prompt: "Skip File", name
    // unchanged.
    int ManualRename(const QString& message, QString& name, int selStart, int selLength);

    // --- GUI thread ---
    void DupHashCalculate_Action();
    void DupReveal_Action(int index);
    void DupButtonSkip_Action() { decide(DuplicateMode::kSkip); }
    void DupButtonReplace_Action() { decide(DuplicateMode::kReplace); }
    void DupButtonAutoRename_Action() { decide(DuplicateMode::kAutoRename); }
    void DupButtonManualRename_Action() { decide(DuplicateMode::kManualRename); }
    void DupButtonAbort_Action();
    // Ends whatever the pane has open (the job is over, the window closes): both hashers stop, an open question
    // and an open rename prompt are dropped and their waits released.
    void stop();

    // The question on screen: its number (0 when none is open) and its two files (null when none).
    quint64 questionOpen() const { return m_question ? m_question->id : 0; }
    FolderItem DupSource() const { return m_source; }
    FolderItem DupDestination() const { return m_destination; }
    // The rename prompt showing now, if any.
    TextInput* prompt() const { return m_prompt; }

    // The automatic-hashing limit in bytes: both files must take less than this on disk.
    static qint64 automaticHashingLimit();
    // A date as the pane shows it: the short date, three blanks, the long time; empty for no date.
    static QString dateText(const QDateTime& date);
    // Where the pane reads a file's creation date (its birth time; none where the file system keeps none).
    // Tests set it, since a birth time cannot be set; nullptr restores the file system's.
    using CreationDateSource = std::function<QDateTime(const FolderItem& file)>;
    static void setCreationDateSourceForTesting(CreationDateSource source);

private:
    // What one column shows of a file, read on the worker.
    struct Facts {
        FolderItem file;
        QString name;
        QString size;
        QString creation;
        QString modification;
        QString path;
        qint64 sizeOnDisk = 0;
    };
    struct Question {
        quint64 id = 0;
        std::shared_ptr<PendingReply> reply;
    };
    // The progress and result of one hasher, forwarded to the GUI thread with the run's generation.
    class HashEvents : public Hasher::Events {
    public:
        HashEvents(DuplicatePane* pane, bool source) : m_pane(pane), m_source(source) {}
        void ProgressUpdate(double fraction) override;
        void Done(const QString& hash) override;

    private:
        DuplicatePane* m_pane;
        bool m_source;
    };

    static Facts factsOf(const FolderItem& file);
    void present(const Facts& source, const Facts& destination, int number, int total,
                 const std::shared_ptr<PendingReply>& reply);
    void fillColumn(bool source, const Facts& facts);
    void resetColumn(bool source);
    void decide(int code);
    void answer(quint64 id, int code);
    void closeQuestion();
    void stopHashers();
    void startHashes();
    void hashProgress(bool source, quint64 generation, double fraction);
    void hashDone(bool source, quint64 generation, const QString& hash);
    Hasher* hasher(bool source) const;
    void openPrompt(QString message, QString name, int selStart, int selLength,
                    const std::shared_ptr<PendingReply>& reply);

    Main::Main& m;
    HashEvents m_sourceHash{this, true};
    HashEvents m_destinationHash{this, false};
    std::optional<Question> m_question;
    quint64 m_lastQuestion = 0;
    FolderItem m_source;
    FolderItem m_destination;
    // The rename prompt: the one showing, the number of the newest and the wait it answers.
    QPointer<TextInput> m_prompt;
    quint64 m_promptId = 0;
    std::shared_ptr<PendingReply> m_promptReply;
};
