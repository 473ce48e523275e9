#include "update/NRVUpdateThread.h"

#include "job/NRVGlobals_Text.h"
#include "platform/Text.h"
#include "platform/gui/Desktop.h"
#include "platform/gui/MessageLayer.h"
#include "prefs/NRVPrefsManager.h"
#include "update/NRVUpdateModule.h"
#include "update/Site.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
// "\r" is a carriage return. "%1" is the product, "%2" the running version, "%3" the version offered.
constexpr NamedText kTexts[] = {
    {"k_CouldNotCheck", "Could not check for the latest version of %1.\r\rPlease make sure, that your computer is "
                        "connected to the internet."},
    {"k_CheckingSuccessful", "Checking for Updates was successful."},
    {"k_Download", "Download"},
    {"k_Later", "Later"},
    {"k_DisableVersionCheck", "Disable Version Check"},
    {"k_UsingLatestVersion", "You are currently using the latest version of %1."},
    {"k_NewVersionAvailable", "A new version of %1 is available!\r\rYour Version: %2\rNew Version: %3"},
    {"k_CouldNotLoadData", "Could not load Data."},
};

constexpr int kDefaultTimeOut = 15; // seconds

QList<NRVUpdateThread*>& atWork()
{
    static QList<NRVUpdateThread*> checks;
    return checks;
}

QString rootPage()
{
    return Site::page(QStringLiteral("/")).toString();
}

bool isWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Field n (from 1) of the reply; a field that is not there is empty.
QString field(const QStringList& fields, int n)
{
    return fields.value(n - 1);
}

int stageCode(const QString& letter)
{
    if (letter.isEmpty())
        return 3;
    if (letter == QLatin1String("b"))
        return 2;
    if (letter == QLatin1String("a"))
        return 1;
    return 0; // "d" and anything unknown: development
}

// A reply that the server gave, whatever its status; not one cut off by the network, a redirect loop or TLS.
bool serverAnswered(const QNetworkReply* reply)
{
    const int error = reply->error();
    const bool networkFailure = error >= 1 && error <= 199;
    return !networkFailure && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}
} // namespace

QString NRVUpdateThread::Text(const char* name)
{
    return namedText(kTexts, "NRVUpdateThread.", name);
}

NRVUpdateThread::NRVUpdateThread()
{
    atWork().append(this);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { delete this; });
}

NRVUpdateThread::~NRVUpdateThread()
{
    stopRequest();
    if (m_ownsFlag)
        NRVUpdateModule::AlreadyCheckingForUpdates = false;
    atWork().removeAll(this);
}

void NRVUpdateThread::AbandonAll()
{
    const QList<NRVUpdateThread*> checks = atWork();
    for (NRVUpdateThread* check : checks) {
        check->m_outcome = Outcome::Abandoned;
        delete check; // its request goes without a word, and so does any dialog's answer
    }
}

void NRVUpdateThread::Run()
{
    if (m_started)
        return;
    m_started = true;
    if (NRVUpdateModule::AlreadyCheckingForUpdates) {
        end(Outcome::AlreadyChecking);
        return;
    }
    NRVUpdateModule::AlreadyCheckingForUpdates = true;
    m_ownsFlag = true;
    if (URL.isEmpty()) {
        end(Outcome::NoURL);
        return;
    }
    if (DownloadURL.isEmpty())
        DownloadURL = rootPage();
    if (TimeOut == 0)
        TimeOut = kDefaultTimeOut;
    // Before anything is sent: a failed request counts as a check too.
    NRVPrefsManager::SetPref(QStringLiteral("LastUpdateCheck"), NRVUpdateModule::now());

    m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(URL);
    m_reply = m_manager->get(request);
    // Nothing beyond the cap is ever held, however much the server sends.
    m_reply->setReadBufferSize(kMaximumReply + 1);
    connect(m_reply, SIGNAL(readyRead()), this, SLOT(onReadyRead()));
    connect(m_reply, SIGNAL(finished()), this, SLOT(onFinished()));

    // One deadline for the whole exchange, so that a server trickling its bytes cannot hold the check.
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(TimeOutMilliseconds > 0 ? TimeOutMilliseconds : TimeOut * 1000);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
    m_deadline->start();
}

void NRVUpdateThread::onReadyRead()
{
    if (!m_reply || m_tooLong)
        return;
    m_body += m_reply->read(kMaximumReply + 1 - m_body.size());
    if (m_body.size() > kMaximumReply) {
        m_tooLong = true;
        m_reply->abort();
    }
}

void NRVUpdateThread::onFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply || m_outcome != Outcome::Running)
        return;
    m_deadline->stop();
    if (!m_tooLong && !m_timedOut) {
        m_body += reply->read(kMaximumReply + 1 - m_body.size());
        m_tooLong = m_body.size() > kMaximumReply;
    }
    // A body shorter than the length its reply announced was cut on the way, though Qt may end such a reply without
    // an error. (Where Qt unpacks a compressed body it drops the header, and the length says nothing.)
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool cut = !m_tooLong && announced.isValid() && qint64(m_body.size()) < announced.toLongLong();
    const bool answered = !m_timedOut && !cut && serverAnswered(reply);
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    m_reply = nullptr;

    if (m_tooLong) {
        show(Text("k_CouldNotLoadData"), Outcome::CouldNotLoadData);
        return;
    }
    QString body = answered ? QString::fromUtf8(m_body) : QString();
    m_body.clear();
    if (body.size() < 2) {
        show(NRVGlobals::FillWith(Text("k_CouldNotCheck"), {AppName}), Outcome::CouldNotCheck);
        return;
    }
    body.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    body.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // The body's own last line break belongs to no field (it would spoil the last number).
    if (body.endsWith(QLatin1Char('\r')))
        body.chop(1);
    Analyze(body);
}

void NRVUpdateThread::Analyze(const QString& reply)
{
    const QStringList fields = reply.split(QLatin1Char('*'));
    bool valid = reply.startsWith(QLatin1String("update"));
    for (int n : {5, 6, 7, 9})
        valid = valid && IsNumberField(field(fields, n));
    if (!valid) {
        // Never "using the latest version" on a reply that says nothing.
        show(Text("k_CouldNotLoadData"), Outcome::CouldNotLoadData);
        return;
    }
    // Only a web address from the reply is ever opened; else the site's own page.
    if (isWebAddress(field(fields, 4)))
        DownloadURL = field(fields, 4);
    else
        DownloadURL = rootPage();

    const RunningVersion::Values running = RunningVersion::get();
    if (!NewerOnServer(field(fields, 5), field(fields, 6), field(fields, 7), field(fields, 8), field(fields, 9),
                       running)) {
        show(Text("k_CheckingSuccessful") + QLatin1Char('\r') +
                 NRVGlobals::FillWith(Text("k_UsingLatestVersion"), {AppName}),
             Outcome::UsingLatest);
        return;
    }

    MessageLayer::Message offer;
    offer.objectName = QStringLiteral("NewVersionAvailable");
    offer.text = Text("k_CheckingSuccessful");
    // One pass: a "%1" that the reply brings stays as it is.
    offer.informativeText =
        NRVGlobals::FillWith(Text("k_NewVersionAvailable"), {AppName, running.ShortVersion, field(fields, 3)});
    if (!field(fields, 10).isEmpty())
        offer.informativeText += QStringLiteral("\r\r") + ExtraText(field(fields, 10));
    offer.buttons = {{Text("k_Download"), QMessageBox::AcceptRole, true, false},
                     {Text("k_Later"), QMessageBox::RejectRole, false, true}};
    if (!ShowMessageOnErrorOrFailure)
        offer.buttons.append({Text("k_DisableVersionCheck"), QMessageBox::DestructiveRole, false, false});
    QPointer<NRVUpdateThread> self(this);
    MessageLayer::open(nullptr, offer, [self](int button) {
        if (!self)
            return;
        if (button == 0)
            self->openDownloadPage();
        else if (button == 2)
            NRVPrefsManager::SetPref(QStringLiteral("CheckForUpdateOnStartup"), false);
        self->end(Outcome::NewerAvailable);
    });
}

void NRVUpdateThread::openDownloadPage() const
{
    if (isWebAddress(DownloadURL))
        Desktop::openAddress(QUrl(DownloadURL, QUrl::StrictMode),
                             [](const MessageLayer::Message& message) { MessageLayer::open(nullptr, message, {}); });
}

void NRVUpdateThread::show(const QString& message, Outcome outcome)
{
    // The automatic check only ever speaks of a newer version.
    if (!ShowMessageOnErrorOrFailure) {
        end(outcome);
        return;
    }
    MessageLayer::Message box;
    box.objectName = QStringLiteral("UpdateMessage");
    box.text = message;
    QPointer<NRVUpdateThread> self(this);
    MessageLayer::open(nullptr, box, [self, outcome](int) {
        if (self)
            self->end(outcome);
    });
}

void NRVUpdateThread::end(Outcome outcome)
{
    if (m_ended)
        return;
    m_ended = true;
    m_outcome = outcome;
    stopRequest();
    if (m_ownsFlag) {
        NRVUpdateModule::AlreadyCheckingForUpdates = false;
        m_ownsFlag = false;
    }
    atWork().removeAll(this);
    emit ended(outcome);
    deleteLater();
}

void NRVUpdateThread::stopRequest()
{
    if (m_deadline)
        m_deadline->stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

QString NRVUpdateThread::ExtraText(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\r'));
    const bool tooManyLines = lines.size() > kMaximumExtraLines;
    if (tooManyLines)
        lines.resize(kMaximumExtraLines);
    const QString shown = lines.join(QLatin1Char('\r'));
    if (!tooManyLines && shown.size() <= kMaximumExtraCharacters)
        return shown;
    // Something is left out: an ellipsis says so, within the limit, and never after half a character.
    qsizetype keep = qMin<qsizetype>(shown.size(), kMaximumExtraCharacters - 1);
    if (keep > 0 && keep < shown.size() && shown.at(keep - 1).isHighSurrogate())
        --keep;
    return shown.left(keep) + QChar(0x2026);
}

bool NRVUpdateThread::IsNumberField(const QString& text)
{
    if (text.isEmpty())
        return true;
    int dots = 0;
    int digits = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.'))
            ++dots;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else
            return false;
    }
    return dots <= 1 && digits > 0;
}

bool NRVUpdateThread::NewerOnServer(const QString& major, const QString& minor, const QString& bug,
                                    const QString& stage, const QString& nonRelease,
                                    const RunningVersion::Values& running)
{
    for (const QString* number : {&major, &minor, &bug, &nonRelease}) {
        if (!IsNumberField(*number))
            return false;
    }
    auto value = [](const QString& number) { return number.isEmpty() ? 0.0 : number.toDouble(); };
    const double offered[] = {value(major), value(minor), value(bug), double(stageCode(stage))};
    const int current[] = {running.MajorVersion, running.MinorVersion, running.BugVersion, running.StageCode};
    for (int i = 0; i < 4; ++i) {
        if (offered[i] > current[i])
            return true;
        if (offered[i] < current[i])
            return false;
    }
    return value(nonRelease) > running.NonReleaseVersion;
}
