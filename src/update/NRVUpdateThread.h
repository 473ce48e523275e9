#pragma once
#include "update/RunningVersion.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One update check: one GET of URL, the reply read and compared with the running version, the outcome
// shown. It runs beside everything else on the GUI thread's event loop (the request is asynchronous and
// every dialog opens with a callback), so nothing ever waits for the server. Made with new; it deletes
// itself once its check has ended. A check that finds another one at work ends at once and shows nothing.
class NRVUpdateThread : public QObject {
    Q_OBJECT
public:
    // How a check ended, for those who watch it (tests).
    enum class Outcome {
        Running,
        AlreadyChecking,  // another check was at work
        NoURL,            // nothing to ask
        CouldNotCheck,    // no connection, no reply in time, or a reply of fewer than 2 characters
        CouldNotLoadData, // a reply that is no update reply, or one too long
        UsingLatest,      // the server offers nothing newer
        NewerAvailable,   // the server offers a newer version: the dialog was answered
        Abandoned,        // the program quit during the check
    };
    Q_ENUM(Outcome)

    NRVUpdateThread();
    ~NRVUpdateThread() override;

    bool ShowMessageOnErrorOrFailure = false; // the user asked: report every outcome
    QString DownloadURL;                      // the site's root page until the reply names another
    QUrl URL;                                 // the complete request address
    int TimeOut = 0;                          // seconds for the whole exchange; 0 means 15
    QString AppName;                          // "%1" of the texts
    int TimeOutMilliseconds = 0;              // when not 0, replaces TimeOut (tests need less than a second)

    // The largest reply read; a longer one is no update reply.
    static constexpr qint64 kMaximumReply = 64 * 1024;
    // The most of a reply's extra text (field 10) that the offer shows: its first lines, of them the first
    // characters, an ellipsis in the last place where something was left out.
    static constexpr int kMaximumExtraLines = 40;
    static constexpr int kMaximumExtraCharacters = 4000;
    static QString ExtraText(const QString& text);

    void Run();
    Outcome outcome() const { return m_outcome; }

    // Whether the offer (fields 5 to 9 of a reply, as text) is newer than the running version. Empty number
    // fields count as 0; the stage letters "d", "a", "b" and "" are 0 to 3, any other text 0.
    static bool NewerOnServer(const QString& major, const QString& minor, const QString& bug, const QString& stage,
                              const QString& nonRelease, const RunningVersion::Values& running);
    // A number field as the reply may give it: empty, or ASCII digits with at most one ".".
    static bool IsNumberField(const QString& field);

    // Ends every check at work without a word (the program quits).
    static void AbandonAll();

    static QString Text(const char* name);

signals:
    // The check has ended: every dialog it showed has been answered.
    void ended(NRVUpdateThread::Outcome outcome);

private slots:
    // The reply's signals, connected by name: Qt's network thread may free a connection of the reply's once it is
    // disconnected, and a connection by name leaves that to Qt's own code, whose locks the thread sanitizer cannot see,
    // where a connection to a member function would put Qt's slot object into the program's code.
    void onReadyRead();
    void onFinished();

private:
    void Analyze(const QString& reply);
    void end(Outcome outcome);
    void show(const QString& message, Outcome outcome);
    void openDownloadPage() const;
    void stopRequest();

    Outcome m_outcome = Outcome::Running;
    bool m_started = false;
    bool m_ended = false;
    bool m_ownsFlag = false;
    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_deadline = nullptr;
    QByteArray m_body;
    bool m_timedOut = false;
    bool m_tooLong = false;
};
