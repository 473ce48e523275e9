#include "jobwindow/flow/DuplicatePane.h"

#include "components/ProgressBarKT.h"
#include "job/Globals_Files.h"
#include "job/Globals_Text.h"
#include "job/NRVGlobals_Text.h"
#include "job/RegisteredThread.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/flow/ProgressThrottle.h"
#include "jobwindow/flow/TextInput.h"
#include "jobwindow/layout/MainTexts.h"
#include "platform/Names.h"
#include "platform/ThreadAnnotations.h"
#include "platform/gui/Desktop.h"
#include "prefs/NRVPrefsManager.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QMutexLocker>
#include <QPushButton>

#include <mutex>
#include <utility>

namespace {

std::mutex& creationSourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

DuplicatePane::CreationDateSource& creationSource()
{
    static DuplicatePane::CreationDateSource source;
    return source;
}

QDateTime creationDateOf(const FolderItem& file)
{
    {
        std::lock_guard lock(creationSourceMutex());
        if (const auto& source = creationSource())
            return source(file);
    }
    return file.birthDate();
}

// A bar follows its hash at most every 20 ticks, apart from its first and last report; one throttle per bar for the
// whole program (all windows share them).
ProgressThrottle g_sourceHashThrottle;
ProgressThrottle g_destinationHashThrottle;

void setTextColour(QLabel* label, QRgb colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor::fromRgb(colour));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor::fromRgb(colour));
    label->setPalette(palette);
}

// The width of a line as it shows: blanks at its end take no room.
int shownWidth(const QFontMetrics& metrics, const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1) == QLatin1Char(' '))
        --end;
    return metrics.horizontalAdvance(line.left(end));
}

// Breaks a name or path into the lines of a label of the given width: after a "/" and at blanks (a blank stays at
// the end of its line), inside a part only where the part alone is longer than a line. lines: how many came out.
QString breakIntoLines(const QFontMetrics& metrics, const QString& text, int width, int& lines)
{
    // The parts, each ending after a "/" or a blank; a surrogate pair is never split.
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < text.size(); ++i) {
        part += text.at(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            part += text.at(++i);
        else if (text.at(i) == QLatin1Char('/') || text.at(i) == QLatin1Char(' '))
            parts << std::exchange(part, QString());
    }
    if (!part.isEmpty())
        parts << part;

    QStringList out;
    QString line;
    for (const QString& p : std::as_const(parts)) {
        if (shownWidth(metrics, line + p) <= width) {
            line += p;
            continue;
        }
        if (!line.isEmpty())
            out << std::exchange(line, QString());
        if (shownWidth(metrics, p) <= width) {
            line = p;
            continue;
        }
        // Longer than a line by itself: broken where each line is full.
        for (qsizetype i = 0; i < p.size(); ++i) {
            QString unit(p.at(i));
            if (p.at(i).isHighSurrogate() && i + 1 < p.size())
                unit += p.at(++i);
            if (!line.isEmpty() && shownWidth(metrics, line + unit) > width)
                out << std::exchange(line, QString());
            line += unit;
        }
    }
    if (!line.isEmpty())
        out << line;
    lines = int(out.size());
    return out.join(QLatin1Char('\n'));
}

// Shows a file's name or path whole where it fits the label's lines, else cut in its middle; the full text is
// the tooltip.
void showFitted(QLabel* label, const QString& text)
{
    const QFontMetrics metrics = label->fontMetrics();
    const int width = label->width();
    const int maxLines = std::max(1, label->height() / std::max(1, metrics.lineSpacing()));
    int lines = 0;
    QString shown = breakIntoLines(metrics, text, width, lines);
    for (int budget = width * maxLines; lines > maxLines && budget > 0; budget -= metrics.averageCharWidth())
        shown = breakIntoLines(metrics, metrics.elidedText(text, Qt::ElideMiddle, budget), width, lines);
    label->setText(shown);
    label->setToolTip(text);
}

} // namespace

DuplicatePane::DuplicatePane(Main::Main& window) : QObject(&window), m(window)
{
    connect(m.DupHashCalculate[0], &QPushButton::clicked, this, &DuplicatePane::DupHashCalculate_Action);
    connect(m.DupHashCalculate[1], &QPushButton::clicked, this, &DuplicatePane::DupHashCalculate_Action);
    connect(m.DupReveal[0], &QPushButton::clicked, this, [this] { DupReveal_Action(0); });
    connect(m.DupReveal[1], &QPushButton::clicked, this, [this] { DupReveal_Action(1); });
    connect(m.DupButtonSkip, &QPushButton::clicked, this, &DuplicatePane::DupButtonSkip_Action);
    connect(m.DupButtonReplace, &QPushButton::clicked, this, &DuplicatePane::DupButtonReplace_Action);
    connect(m.DupButtonAutoRename, &QPushButton::clicked, this, &DuplicatePane::DupButtonAutoRename_Action);
    connect(m.DupButtonManualRename, &QPushButton::clicked, this, &DuplicatePane::DupButtonManualRename_Action);
    connect(m.DupButtonAbort, &QPushButton::clicked, this, &DuplicatePane::DupButtonAbort_Action);
}

DuplicatePane::~DuplicatePane()
{
    // The window's hashers and stages are gone by now; only the waits that are still given out are let go.
    if (m_question)
        m_question->reply->release();
    if (m_promptReply)
        m_promptReply->release();
}

qint64 DuplicatePane::automaticHashingLimit()
{
    // In KiB; 64 bits, so that no value of the preference overflows.
    return qint64(
               NRVPrefsManager::GetPref(QStringLiteral("DuplicateDialogMaximumFileSizeForAutomaticHashing")).toInt()) *
           1024;
}

QString DuplicatePane::dateText(const QDateTime& date)
{
    if (!date.isValid())
        return QString();
    const QLocale locale = QLocale::system();
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral("   ") +
           locale.toString(local.time(), QLocale::LongFormat);
}

void DuplicatePane::setCreationDateSourceForTesting(CreationDateSource source)
{
    std::lock_guard lock(creationSourceMutex());
    creationSource() = std::move(source);
}

DuplicatePane::Facts DuplicatePane::factsOf(const FolderItem& file)
{
    Facts facts;
    facts.file = file;
    if (file.isNull())
        return facts;
    facts.name = Names::shown(file.name());
    facts.sizeOnDisk = qint64(Globals::GetFileLength_InByte_RoundedTo4K(file));
    facts.size = Globals::HumanReadableByteFileSize(double(facts.sizeOnDisk));
    facts.creation = dateText(creationDateOf(file));
    facts.modification = dateText(file.modificationDate());
    facts.path = Names::shown(file.pathWithoutSlash());
    return facts;
}

// ---- The question, on the copy stage's worker ----

int DuplicatePane::DuplicateFound(const FolderItem& source, const FolderItem& destination, int number, int total)
{
    RegisteredThread* stage = RegisteredThread::current();
    if (!stage)
        return DuplicateAnswer::kAbort; // no stage could release the wait: never block a thread that cannot be stopped
    const Facts sourceFacts = factsOf(source);
    const Facts destinationFacts = factsOf(destination);
    auto reply = std::make_shared<PendingReply>();
    Main::HandOver& handOver = m.handOver();
    handOver.post([this] {
        QMutexLocker lock(&m.GUI_ChangePanel_Lock);
        m.GUI_ChangePanel(4); // also when the pane shows already
    });
    handOver.post([this, sourceFacts, destinationFacts, number, total,
                   reply] { present(sourceFacts, destinationFacts, number, total, reply); },
                  [reply] { reply->release(); });
    const std::optional<QVariant> answer = stage->waitForReply(reply);
    return answer ? answer->toInt() : DuplicateAnswer::kAbort;
}

void DuplicatePane::present(const Facts& source, const Facts& destination, int number, int total,
                            const std::shared_ptr<PendingReply>& reply)
{
    if (reply->isReleased())
        return; // its stage stopped before the question came on screen
    if (m_question)
        m_question->reply->release(); // an older one whose stage stopped meanwhile
    closeQuestion();
    m_question = Question{++m_lastQuestion, reply};
    m_source = source.file;
    m_destination = destination.file;
    fillColumn(true, source);
    fillColumn(false, destination);

    // Small items are hashed at once, whatever their kind: a package or an item that cannot be read gets its word
    // (the hasher reads regular files only, and never follows a link).
    const qint64 limit = automaticHashingLimit();
    if (source.sizeOnDisk < limit && destination.sizeOnDisk < limit)
        startHashes();

    m.DupExplanation->setText(Main::shownText(NRVGlobals::FillWith(
        Main::Text("k_DupExplanation"), {QString::number(number), QString::number(total), destination.name})));

    // Compared as shown: two sizes that read alike are alike.
    const std::pair<QLabel*, QLabel*> compared[] = {
        {m.DupSSize, m.DupDSize}, {m.DupSCreation, m.DupDCreation}, {m.DupSModification, m.DupDModification}};
    for (const auto& [s, d] : compared) {
        if (s->text() != d->text()) {
            setTextColour(s, kDifferent);
            setTextColour(d, kDifferent);
        }
    }
}

void DuplicatePane::fillColumn(bool source, const Facts& facts)
{
    resetColumn(source);
    (source ? m.DupSSize : m.DupDSize)->setText(facts.size);
    showFitted(source ? m.DupSName : m.DupDName, facts.name);
    (source ? m.DupSCreation : m.DupDCreation)->setText(facts.creation);
    (source ? m.DupSModification : m.DupDModification)->setText(facts.modification);
    showFitted(source ? m.DupSPath : m.DupDPath, facts.path);
}

void DuplicatePane::resetColumn(bool source)
{
    QLabel* texts[] = {source ? m.DupSName : m.DupDName,         source ? m.DupSSize : m.DupDSize,
                       source ? m.DupSCreation : m.DupDCreation, source ? m.DupSModification : m.DupDModification,
                       source ? m.DupSPath : m.DupDPath,         source ? m.DupSHash : m.DupDHash};
    for (QLabel* text : texts) {
        text->clear();
        text->setToolTip(QString());
    }
    QLabel* hash = source ? m.DupSHash : m.DupDHash;
    hash->setVisible(false);
    ProgressBarKT* bar = source ? m.DupSHashProgress : m.DupDHashProgress;
    bar->setValue(0);
    bar->setVisible(false);
    m.DupHashCalculate[source ? 0 : 1]->setVisible(true);
    for (QLabel* text : {texts[1], texts[2], texts[3], texts[5]})
        setTextColour(text, kSame);
}

// ---- Answers ----

void DuplicatePane::decide(int code)
{
    if (!m_question)
        return;
    answer(m_question->id, m.DupCheckApplyToAll->isChecked() ? code + DuplicateAnswer::kForAll : code);
}

void DuplicatePane::DupButtonAbort_Action()
{
    if (!m_question)
        return;
    const quint64 id = m_question->id;
    QPointer<DuplicatePane> self(this);
    m.ShowMessage(Main::Messages::reallyAbort(), [self, id](int button) {
        // A refusal changes nothing: the question stays open.
        if (self && button == 0)
            self->answer(id, DuplicateAnswer::kAbort);
    });
}

void DuplicatePane::answer(quint64 id, int code)
{
    if (!m_question || m_question->id != id)
        return; // given for a question that is gone
    const std::shared_ptr<PendingReply> reply = m_question->reply;
    closeQuestion();
    reply->give(code);
}

void DuplicatePane::closeQuestion()
{
    // Both files let go and both hashers stopped before anything else, so no hash shows in cleared columns.
    m_question.reset();
    m_source = FolderItem();
    m_destination = FolderItem();
    stopHashers();
    resetColumn(true);
    resetColumn(false);
}

void DuplicatePane::stop()
{
    if (m_question) {
        const std::shared_ptr<PendingReply> reply = m_question->reply;
        closeQuestion();
        reply->release();
    }
    stopHashers();
    ++m_promptId; // whatever the prompt answers now is dropped
    if (m_promptReply) {
        m_promptReply->release();
        m_promptReply.reset();
    }
    if (m_prompt)
        m_prompt->close();
}

// ---- Hashes ----

Hasher* DuplicatePane::hasher(bool source) const
{
    return (source ? m.DupSHasher : m.DupDHasher).get();
}

void DuplicatePane::stopHashers()
{
    for (bool source : {true, false}) {
        if (Hasher* h = hasher(source))
            h->Kill();
    }
}

void DuplicatePane::DupHashCalculate_Action()
{
    startHashes();
}

void DuplicatePane::startHashes()
{
    // Both files are hashed together, whichever button was pressed.
    m.DupHashCalculate[0]->setVisible(false);
    m.DupHashCalculate[1]->setVisible(false);
    m.DupSHashProgress->setVisible(true);
    m.DupDHashProgress->setVisible(true);
    for (bool source : {true, false}) {
        Hasher* h = hasher(source);
        if (!h)
            continue;
        h->setOwner(source ? &m_sourceHash : &m_destinationHash);
        h->file = source ? m_source : m_destination;
        h->Run();
    }
}

void DuplicatePane::HashEvents::ProgressUpdate(double fraction)
{
    ProgressThrottle& throttle = m_source ? g_sourceHashThrottle : g_destinationHashThrottle;
    if (!throttle.passes(fraction == 0.0 || fraction == 1.0))
        return;
    const quint64 run = Hasher::currentRun();
    DuplicatePane* pane = m_pane;
    const bool source = m_source;
    pane->m.handOver().post([pane, source, run, fraction] { pane->hashProgress(source, run, fraction); });
}

void DuplicatePane::HashEvents::Done(const QString& hash)
{
    const quint64 run = Hasher::currentRun();
    DuplicatePane* pane = m_pane;
    const bool source = m_source;
    pane->m.handOver().post([pane, source, run, hash] { pane->hashDone(source, run, hash); });
}

void DuplicatePane::hashProgress(bool source, quint64 generation, double fraction)
{
    Hasher* h = hasher(source);
    if (!h || !h->isLive(generation))
        return;
    (source ? m.DupSHashProgress : m.DupDHashProgress)->setValue(fraction * 100);
}

void DuplicatePane::hashDone(bool source, quint64 generation, const QString& hash)
{
    Hasher* h = hasher(source);
    if (!h || !h->isLive(generation))
        return; // a stopped run: its columns were cleared
    (source ? m.DupSHashProgress : m.DupDHashProgress)->setVisible(false);
    QLabel* mine = source ? m.DupSHash : m.DupDHash;
    QLabel* other = source ? m.DupDHash : m.DupSHash;
    mine->setText(Main::shownText(hash));
    mine->setVisible(true);
    if (!other->isHidden() && other->text() != mine->text()) {
        setTextColour(mine, kDifferent);
        setTextColour(other, kDifferent);
    }
}

// ---- Reveal ----

void DuplicatePane::DupReveal_Action(int index)
{
    // After an answer there is no file to show.
    const FolderItem file = index == 0 ? m_source : m_destination;
    if (file.isNull())
        return;
    Desktop::revealItem(file, [window = QPointer<Main::Main>(&m)](const MessageLayer::Message& message) {
        if (window)
            window->ShowMessage(message, {});
    });
}

// ---- The rename prompt ----

int DuplicatePane::ManualRename(const QString& message, QString& name, int selStart, int selLength)
{
    RegisteredThread* stage = RegisteredThread::current();
    if (!stage)
        return RenameAnswer::kSkipFile;
    auto reply = std::make_shared<PendingReply>();
    // The prompt's widgets keep its texts and free them in Qt's code: they get copies of their own, which the prompt
    // takes out of the call, so that whichever thread destroys the call holds none of them.
    m.handOver().post(
        [this, message = ThreadAnnotations::unshared(message), value = ThreadAnnotations::unshared(name), selStart,
         selLength, reply]() mutable { openPrompt(std::move(message), std::move(value), selStart, selLength, reply); },
        [reply] { reply->release(); });
    const std::optional<QVariant> answer = stage->waitForReply(reply);
    if (!answer)
        return RenameAnswer::kSkipFile;
    const QVariantList given = answer->toList();
    name = given.value(1).toString();
    return given.value(0).toInt();
}

void DuplicatePane::openPrompt(QString message, QString name, int selStart, int selLength,
                               const std::shared_ptr<PendingReply>& reply)
{
    if (reply->isReleased())
        return;
    if (m_prompt) {
        // One copy stage asks one name at a time; a prompt still open belongs to a stopped run.
        ++m_promptId;
        m_prompt->close();
    }
    if (m_promptReply)
        m_promptReply->release();
    const quint64 id = ++m_promptId;
    m_promptReply = reply;
    auto* prompt = new TextInput(&m);
    prompt->Message = std::move(message);
    prompt->DefaultSelectionStart = selStart;
    prompt->DefaultSelectionLength = selLength;
    m_prompt = prompt;
    QPointer<DuplicatePane> self(this);
    prompt->ShowIt(name, [self, id, reply](int result, const QString& value) {
        if (!self || id != self->m_promptId)
            return; // dropped: its wait was let go then
        self->m_promptReply.reset();
        self->m_prompt = nullptr;
        // The field's text stays with the prompt; the stage gets a copy of its own, and nothing of the answer is
        // left here once it is given.
        QVariant answer = QVariantList{result, ThreadAnnotations::unshared(value)};
        reply->give(std::move(answer));
    });
}
