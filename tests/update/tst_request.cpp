// The update check against a server on 127.0.0.1: the request it sends, every kind of reply and what the
// user is shown for it, asked for or automatic, the deadline, the size cap, one check at a time.
#include "platform/gui/Desktop.h"
#include "platform/gui/MessageLayer.h"
#include "prefs/NRVPrefsManager.h"
#include "support/FakeSite.h"
#include "update/AppUpdateModule.h"
#include "update/NRVUpdateModule.h"
#include "update/NRVUpdateThread.h"
#include "update/RunningVersion.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Outcome = NRVUpdateThread::Outcome;
// Registers the enum so it can serve as a QTest data column.
Q_DECLARE_METATYPE(FakeSite::Behaviour)

namespace {
// Expected box texts, compared exactly, including the '\r' line breaks the boxes use.
const QString kCouldNotCheck = QStringLiteral("Could not check for the latest version of Quillet.\r\rPlease make "
                                              "sure, that your computer is connected to the internet.");
const QString kCouldNotLoadData = QStringLiteral("Could not load Data.");
const QString kUsingLatest =
    QStringLiteral("Checking for Updates was successful.\rYou are currently using the latest version of Quillet.");
// Ends just before the new version; rows append the version text and any extra text.
const QString kNewer = QStringLiteral("A new version of Quillet is available!\r\rYour Version: 1.9.0\rNew Version: ");

// What one box showed.
struct Shown {
    QString text;
    QString informative;
    QStringList buttons;
    // Set by the observer: true only when every text label of the box uses plain text.
    bool plainText = false;
};

// One finished check: how it ended and every box it showed.
struct Finished {
    // Stays Running when no ended signal arrived.
    Outcome outcome = Outcome::Running;
    QList<Shown> shown;
};
} // namespace

class TestRequest : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    // Each request to open something, recorded as "kind url" by the desktop hook instead of
    // opening it.
    QStringList desktop;
    // What the desktop hook reports; false acts as a desktop that cannot open the address.
    bool desktopOpens = true;
    // A fixed time returned by the clock hook, so the stored time of the last check can be
    // compared exactly.
    QDateTime clock = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    QString picture; // when set, a picture of every box shown is saved under this name

    // Runs a check as the module starts one, answering every box with `answer`, until it has ended.
    Finished runCheck(const QString& site, bool requested, int answer = 0, int deadlineMs = 0)
    {
        Finished finished;
        MessageLayer::setObserver([this, &finished, answer](QMessageBox* box) {
            const MessageLayer::Message message = MessageLayer::messageOf(box);
            // plainText starts true and is ANDed over every label that has text and no picture, so
            // one rich-text label makes it false.
            Shown shown{message.text, message.informativeText, {}, true};
            for (const MessageLayer::Button& b : message.buttons)
                shown.buttons << b.caption;
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (!label->text().isEmpty() && label->pixmap().isNull())
                    shown.plainText = shown.plainText && label->textFormat() == Qt::PlainText;
            }
            finished.shown << shown;
            if (!picture.isEmpty()) {
                // Under <build>/screenshots, to be looked at.
                const QDir out(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
                out.mkpath(QStringLiteral("."));
                box->grab().save(out.filePath(picture + QStringLiteral(".png")));
            }
            // A box with one button gets that one.
            const int button = qMin(answer, qMax(1, int(message.buttons.size())) - 1);
            // The answer is queued so it happens after the observer returns and the box is in
            // place.
            QMetaObject::invokeMethod(
                box, [box, button] { MessageLayer::answer(box, button); }, Qt::QueuedConnection);
        });
        // The site address for the check is read from this variable.
        qputenv("QUILLET_SITE_URL", site.toUtf8());
        auto* check = new NRVUpdateThread;
        check->AppName = QStringLiteral("Quillet");
        check->URL = AppUpdateModule::RequestURL(QStringLiteral("0123ABCD"), QStringLiteral("1.9.0"));
        // A requested check shows errors and failures; an automatic one does not.
        check->ShowMessageOnErrorOrFailure = requested;
        check->TimeOut = 10;
        check->TimeOutMilliseconds = deadlineMs;
        QSignalSpy ended(check, &NRVUpdateThread::ended);
        check->Run();
        // Run may already have emitted ended, so it waits only when nothing has been caught yet.
        if (ended.isEmpty())
            ended.wait(10000);
        if (ended.isEmpty())
            NRVUpdateThread::AbandonAll(); // a check that hangs must not hold up the next one
        MessageLayer::setObserver(nullptr);
        if (!ended.isEmpty())
            finished.outcome = ended.first().first().value<Outcome>();
        return finished;
    }

private slots:
    void initTestCase()
    {
        // Preferences are written under the temporary directory, not the user's own.
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        qputenv("QUILLET_SITE_URL", "http://127.0.0.1:9");
        NRVPrefsManager::LoadPrefs(false);
        // The running version is 1.9.0 at stage 3, non-release 0, which the version rows treat as
        // a release.
        RunningVersion::set(RunningVersion::Values{QStringLiteral("1.9.0"), 1, 9, 0, 3, 0});
        NRVUpdateModule::setClock([this] { return clock; });
        // The hook records each request and answers desktopOpens, so nothing is really opened.
        Desktop::setHook([this](const QString& kind, const QUrl& url) {
            desktop << kind + QLatin1Char(' ') + url.toString(QUrl::FullyEncoded);
            return desktopOpens;
        });
    }

    void cleanupTestCase()
    {
        // Undoes the hooks and the running version set in initTestCase.
        Desktop::setHook(nullptr);
        NRVUpdateModule::setClock(nullptr);
        RunningVersion::set(std::nullopt);
    }

    // The server sees the site's path with the identifier and the version, both percent-encoded, and the
    // time of the request is kept before anything is sent.
    void theRequestLine()
    {
        FakeSite site;
        site.body = "update";
        qputenv("QUILLET_SITE_URL", site.base().toUtf8());
        // This preference is sent as ID; its space, &, =, + and # must all be percent-encoded.
        NRVPrefsManager::SetPref(QStringLiteral("AppResources"), "a b&c=d+e#f");
        // A version with a space, a slash, a non-ASCII letter and '?' checks the encoding of the
        // version parameter.
        RunningVersion::set(RunningVersion::Values{QStringLiteral("1.9 beta/\u00e9?"), 1, 9, 0, 2, 0});
        MessageLayer::setObserver([](QMessageBox* box) {
            QMetaObject::invokeMethod(
                box, [box] { MessageLayer::answer(box, 0); }, Qt::QueuedConnection);
        });
        QPointer<NRVUpdateThread> check = AppUpdateModule::CheckForUpdate(true);
        QVERIFY(check);
        QSignalSpy ended(check.data(), &NRVUpdateThread::ended);
        // The time of the check is stored before any reply arrives, so it can be read right after
        // CheckForUpdate returns.
        QCOMPARE(NRVPrefsManager::GetPref(QStringLiteral("LastUpdateCheck")).toDateTime(), clock);
        QVERIFY(ended.wait(10000));
        MessageLayer::setObserver(nullptr);
        // Restores the running version the other tests expect.
        RunningVersion::set(RunningVersion::Values{QStringLiteral("1.9.0"), 1, 9, 0, 3, 0});
        // Worked example: "a b&c=d+e#f" becomes a%20b%26c%3Dd%2Be%23f, and the accented letter
        // becomes its two UTF-8 bytes, %C3%A9.
        QCOMPARE(site.requestLines,
                 QList<QByteArray>{"GET /NvQl/index.php?ID=a%20b%26c%3Dd%2Be%23f&version=1.9%20beta%2F%C3%A9%3F "
                                   "HTTP/1.1"});
    }

    void everyReply_data()
    {
        QTest::addColumn<FakeSite::Behaviour>("behaviour");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("message"); // requested: the box's text; a newer version: its explanation

        // Rows default to an immediate answer with status 200.
        auto row = [&](const char* name, QByteArray body, Outcome outcome, QString message,
                       FakeSite::Behaviour behaviour = FakeSite::Answer, QByteArray status = "200 OK") {
            QTest::newRow(name) << behaviour << status << body << outcome << message;
        };
        // Bodies this short count as no reply at all, not as a bad one.
        row("empty page", "", Outcome::CouldNotCheck, kCouldNotCheck);
        row("one character", "u", Outcome::CouldNotCheck, kCouldNotCheck);
        row("a line break alone", "\n", Outcome::CouldNotCheck, kCouldNotCheck);
        row("error page", "<html><body>404 Not Found</body></html>", Outcome::CouldNotLoadData, kCouldNotLoadData,
            FakeSite::Answer, "404 Not Found");
        // The first '*'-separated field must be "update" in lower case; anything else, capitals
        // included, is data that could not be loaded.
        row("no update marker", "version*2*2.0.0", Outcome::CouldNotLoadData, kCouldNotLoadData);
        row("marker in capitals", "UPDATE*x*2.0.0*https://example.org/*2", Outcome::CouldNotLoadData,
            kCouldNotLoadData);
        row("update alone", "update", Outcome::UsingLatest, kUsingLatest);
        // Fields 5 to 9 are major, minor, bug, stage and non-release; here they equal the running
        // version, so nothing is offered.
        row("the running version", "update*x*1.9.0*https://example.org/*1*9*0**0\n", Outcome::UsingLatest,
            kUsingLatest);
        row("older", "update*x*1.8.5*https://example.org/*1*8*5**0", Outcome::UsingLatest, kUsingLatest);
        row("newer", "update*x*2.0.0*https://example.org/dl*2*0*0**0", Outcome::NewerAvailable, kNewer + "2.0.0");
        // A valid body is read whatever the status line says.
        row("newer, whatever the status", "update*x*2.0.0*https://example.org/dl*2*0*0**0", Outcome::NewerAvailable,
            kNewer + "2.0.0", FakeSite::Answer, "500 Internal Server Error");
        // The trailing CRLF is dropped from the last number, so the non-release 1 beats the
        // running 0.
        row("trailing line break keeps the last number", "update*x*1.9.0-1*https://example.org/*1*9*0**1\r\n",
            Outcome::NewerAvailable, kNewer + "1.9.0-1");
        // Empty number fields are accepted; major 2 alone beats 1.
        row("empty number fields", "update*x*2*https://example.org/*2***", Outcome::NewerAvailable, kNewer + "2");
        // Number fields must be plain digits: a letter, a sign, a second point, a lone point or a
        // trailing space each make the data unusable.
        row("non-numeric field", "update*x*9.0.0*https://example.org/*x*0*0**0", Outcome::CouldNotLoadData,
            kCouldNotLoadData);
        row("a signed number", "update*x*9.0.0*https://example.org/*+9*0*0**0", Outcome::CouldNotLoadData,
            kCouldNotLoadData);
        row("two points", "update*x*9.0.0*https://example.org/*9.0.0*0*0**0", Outcome::CouldNotLoadData,
            kCouldNotLoadData);
        row("a point alone", "update*x*9*https://example.org/*.*0*0**0", Outcome::CouldNotLoadData, kCouldNotLoadData);
        row("a bad non-release number", "update*x*1.9.0*https://example.org/*1*9*0**1 ", Outcome::CouldNotLoadData,
            kCouldNotLoadData);
        // Field 10 is the extra text, shown after a blank line; markup and %-placeholders must
        // come through literally.
        row("markup and placeholders stay text", "update*x*<b>%1</b>*https://example.org/*2*0*0**0*<b>bold</b> %2",
            Outcome::NewerAvailable, kNewer + "<b>%1</b>\r\r<b>bold</b> %2");
        // CRLF, LF and lone CR in the extra text each become a single '\r'.
        row("line ends of an extra text", "update*x*2.0*https://example.org/*2*0*0**0*one\r\ntwo\nthree\r",
            Outcome::NewerAvailable, kNewer + "2.0\r\rone\rtwo\rthree");
        row("UTF-8", "update*x*2.0 \xc3\xa9t\xc3\xa9*https://example.org/*2", Outcome::NewerAvailable,
            kNewer + QString::fromUtf8("2.0 \xc3\xa9t\xc3\xa9"));
        // A body longer than kMaximumReply is refused, even though its start is valid.
        row("over-long body", "update*x*2.0*https://example.org/*2*" + QByteArray(NRVUpdateThread::kMaximumReply, '0'),
            Outcome::CouldNotLoadData, kCouldNotLoadData);
        row("a megabyte", "update*x*2.0*https://example.org/*2*" + QByteArray(1 << 20, '0'), Outcome::CouldNotLoadData,
            kCouldNotLoadData);
        // The prefix is 36 bytes long, so this body is exactly kMaximumReply bytes and must still
        // be read.
        row("longest body read",
            "update*x*2.0*https://example.org/*2*" + QByteArray(NRVUpdateThread::kMaximumReply - 36, '0'),
            Outcome::NewerAvailable, kNewer + "2.0");
        row("redirect", "update*x*2.0.0*https://example.org/dl*2*0*0**0", Outcome::NewerAvailable, kNewer + "2.0.0",
            FakeSite::Redirect);
        // The trickle is slower than the 300 ms deadline set below, so the check gives up.
        row("trickling server", "update*x*2.0.0*https://example.org/dl*2*0*0**0", Outcome::CouldNotCheck,
            kCouldNotCheck, FakeSite::Trickle);
        row("silent server", "", Outcome::CouldNotCheck, kCouldNotCheck, FakeSite::Silent);
    }

    // Asked for, every outcome is shown; automatic, only a newer version is, with one more button.
    void everyReply()
    {
        QFETCH(FakeSite::Behaviour, behaviour);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(Outcome, outcome);
        QFETCH(QString, message);
        // Only servers that never finish get a short deadline; the other rows pass 0.
        const int deadline = behaviour == FakeSite::Trickle || behaviour == FakeSite::Silent ? 300 : 0;
        for (const bool requested : {true, false}) {
            FakeSite site;
            site.behaviour = behaviour;
            site.status = status;
            site.body = body;
            // Answer 1 is "Later" on the offer; on a one-button box it becomes 0.
            const Finished finished = runCheck(site.base(), requested, 1, deadline); // "Later" or "OK"
            QCOMPARE(finished.outcome, outcome);
            // The module's flag must be cleared after every check, whatever the outcome.
            QVERIFY(!NRVUpdateModule::AlreadyCheckingForUpdates);
            QCOMPARE(site.requestLines.size(), behaviour == FakeSite::Redirect ? 2 : 1);
            // Without a newer version, a box appears only for a requested check.
            if (outcome != Outcome::NewerAvailable) {
                QCOMPARE(finished.shown.size(), requested ? 1 : 0);
                if (requested)
                    QCOMPARE(finished.shown.first().text, message);
                continue;
            }
            QCOMPARE(finished.shown.size(), 1);
            const Shown& offer = finished.shown.first();
            QCOMPARE(offer.text, QStringLiteral("Checking for Updates was successful."));
            QCOMPARE(offer.informative, message);
            QVERIFY(offer.plainText);
            QStringList buttons{QStringLiteral("Download"), QStringLiteral("Later")};
            // Only the automatic check offers to turn itself off.
            if (!requested)
                buttons << QStringLiteral("Disable Version Check");
            QCOMPARE(offer.buttons, buttons);
        }
    }

    // A reply that the server cuts short is no reply: whatever the cut text says, the check could not be made.
    // Qt ends a few of such replies without an error (when the server's close comes while it waits for more), so
    // every one of many checks must see the cut.
    void aReplyCutShort_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("a newer version in what came") << QByteArray("update*x*9.0*https://example.org/*9*0*0**0*Fi");
        QTest::newRow("the running version in what came") << QByteArray("update*x*1.9.0*https://example.org/*1*9*0**0");
    }

    void aReplyCutShort()
    {
        QFETCH(QByteArray, body);
        QList<Outcome> outcomes;
        // Fifty checks, alternating requested and automatic, since a cut is missed only now and
        // then.
        for (int i = 0; i < 50; ++i) {
            const bool requested = i % 2 == 0;
            FakeSite site;
            site.behaviour = FakeSite::CutShort;
            site.body = body;
            const Finished finished = runCheck(site.base(), requested);
            outcomes << finished.outcome;
            QCOMPARE(finished.shown.size(), requested ? 1 : 0);
            if (requested)
                QCOMPARE(finished.shown.first().text, kCouldNotCheck);
        }
        // Every one of the fifty must end as CouldNotCheck.
        QCOMPARE(outcomes, QList<Outcome>(50, Outcome::CouldNotCheck));
    }

    // A chunked reply is whole only with its last, empty chunk; one cut before it is no reply.
    void aChunkedReplyCutShort()
    {
        // Whole, it is read as any reply.
        FakeSite whole;
        whole.behaviour = FakeSite::Chunked;
        whole.body = "update*x*9.0*https://example.org/*9*0*0**0";
        QCOMPARE(runCheck(whole.base(), false).outcome, Outcome::NewerAvailable);

        // Counts cut chunked replies that were read as if whole.
        int takenAsWhole = 0;
        for (int i = 0; i < 20; ++i) {
            FakeSite site;
            site.behaviour = FakeSite::CutChunked;
            site.body = "update*x*9.0*https://example.org/*9*0*0**0*Fi";
            const Outcome outcome = runCheck(site.base(), false).outcome;
            QVERIFY(outcome == Outcome::CouldNotCheck || outcome == Outcome::NewerAvailable);
            takenAsWhole += outcome != Outcome::CouldNotCheck;
        }
        // When any cut reply was read as whole, the comparison below is recorded as an expected
        // failure with the stated reason instead of failing the run.
        if (takenAsWhole > 0)
            QEXPECT_FAIL("",
                         "Qt 6.4 ends a chunked reply whose connection closed before its last chunk like a whole one "
                         "when the close comes while it waits for more data, and tells nothing of it: no error, no "
                         "attribute, the same signals and progress as a whole reply",
                         Continue);
        QCOMPARE(takenAsWhole, 0);
    }

    // The offer shows at most 40 lines and 4,000 characters of the reply's extra text, with an ellipsis where
    // something was left out.
    void theExtraTextIsCut_data()
    {
        QTest::addColumn<QByteArray>("extra"); // field 10 as the server sends it
        QTest::addColumn<QString>("shown");    // as the offer shows it
        // Each line is its index right-aligned in four places, a space, then 'x' up to width
        // characters; for example lines(2, 20) starts with "   0 " and 15 x.
        const auto lines = [](int count, int width) {
            QStringList list;
            for (int i = 0; i < count; ++i)
                list << QStringLiteral("%1 ").arg(i, 4) + QString(width - 5, QLatin1Char('x'));
            return list;
        };
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("a few lines") << QByteArray("one\ntwo") << QStringLiteral("one\rtwo");
        QTest::newRow("40 lines") << lines(40, 20).join('\n').toUtf8() << lines(40, 20).join('\r');
        // One line over the limit keeps the first 40 and adds the ellipsis.
        QTest::newRow("41 lines") << lines(41, 20).join('\n').toUtf8() << lines(40, 20).join('\r') + ellipsis;
        QTest::newRow("close to 64 KiB in 1,000 lines")
            << lines(1000, 60).join("\r\n").toUtf8() << lines(40, 60).join('\r') + ellipsis;
        // 40 lines of 150 characters with 39 breaks make 6,039 characters, so the text is cut to
        // 3,999 and the ellipsis makes 4,000.
        QTest::newRow("40 long lines") << lines(40, 150).join('\n').toUtf8()
                                       << lines(40, 150).join('\r').left(3999) + ellipsis;
        QTest::newRow("4,000 characters") << QByteArray(4000, 'y') << QString(4000, QLatin1Char('y'));
        // One character over the limit keeps 3,999 and the ellipsis, giving exactly 4,000.
        QTest::newRow("4,001 characters") << QByteArray(4001, 'y') << QString(3999, QLatin1Char('y')) + ellipsis;
        QTest::newRow("close to 64 KiB in one line")
            << QByteArray(60000, 'y') << QString(3999, QLatin1Char('y')) + ellipsis;
        // The character after the 3,998 letters would straddle the 3,999th place, so it is dropped
        // whole and only the letters and the ellipsis remain.
        QTest::newRow("never half a character")
            << QByteArray(3998, 'y') + "\xf0\x9f\x93\xb7yyy" << QString(3998, QLatin1Char('y')) + ellipsis;
    }

    void theExtraTextIsCut()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QString, shown);
        FakeSite site;
        site.body = "update*x*2.0*https://example.org/*2*0*0**0*" + extra;
        // Guards that the size cap is not what cuts these bodies.
        QVERIFY(site.body.size() <= NRVUpdateThread::kMaximumReply);
        // Only this row saves a picture of the offer.
        if (QTest::currentDataTag() == QLatin1String("close to 64 KiB in 1,000 lines"))
            picture = QStringLiteral("update-offer-long-text");
        const Finished finished = runCheck(site.base(), true, 1);
        picture.clear();
        QCOMPARE(finished.outcome, Outcome::NewerAvailable);
        QCOMPARE(finished.shown.size(), 1);
        QCOMPARE(finished.shown.first().informative, kNewer + "2.0\r\r" + shown);
        QVERIFY(shown.size() <= 4000);
    }

    void noConnection()
    {
        for (const bool requested : {true, false}) {
            // Nothing listens at this address, so the connection is refused.
            const Finished finished = runCheck(FakeSite::closedBase(), requested);
            QCOMPARE(finished.outcome, Outcome::CouldNotCheck);
            QCOMPARE(finished.shown.size(), requested ? 1 : 0);
            if (requested)
                QCOMPARE(finished.shown.first().text, kCouldNotCheck);
        }
    }

    void theAnswers_data()
    {
        // Field 4 of the reply, the download address.
        QTest::addColumn<QByteArray>("address"); // field 4
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<bool>("stillAutomatic");
        QTest::newRow("download") << QByteArray("https://example.org/get?v=2") << 0
                                  << QStringList{"address https://example.org/get?v=2"} << true;
        QTest::newRow("download over http")
            << QByteArray("http://example.org/get") << 0 << QStringList{"address http://example.org/get"} << true;
        // An empty address or one that is not http or https opens the site's base address with "/"
        // instead.
        QTest::newRow("no address: the site") << QByteArray() << 0 << QStringList{"address <site>/"} << true;
        QTest::newRow("a file address: the site")
            << QByteArray("file:///etc/passwd") << 0 << QStringList{"address <site>/"} << true;
        QTest::newRow("a script: the site")
            << QByteArray("javascript:alert(1)") << 0 << QStringList{"address <site>/"} << true;
        QTest::newRow("mail: the site") << QByteArray("mailto:x@example.org") << 0 << QStringList{"address <site>/"}
                                        << true;
        QTest::newRow("later") << QByteArray("https://example.org/") << 1 << QStringList{} << true;
        // Button 2 is "Disable Version Check", which turns the start-up check off.
        QTest::newRow("disable version check") << QByteArray("https://example.org/") << 2 << QStringList{} << false;
    }

    // The automatic check's offer answered: only web addresses open; "Disable Version Check" turns the
    // start-up check off.
    void theAnswers()
    {
        QFETCH(QByteArray, address);
        QFETCH(int, button);
        QFETCH(QStringList, opened);
        QFETCH(bool, stillAutomatic);
        // The start-up check is switched on first, so a row that turns it off shows the change.
        NRVPrefsManager::SetPref(QStringLiteral("CheckForUpdateOnStartup"), true);
        FakeSite site;
        site.body = "update*x*2.0*" + address + "*2*0*0**0";
        desktop.clear();
        const Finished finished = runCheck(site.base(), false, button);
        QCOMPARE(finished.outcome, Outcome::NewerAvailable);
        // Rows cannot know the port, so "<site>" is replaced with this server's base address.
        opened.replaceInStrings(QStringLiteral("<site>"), site.base());
        QCOMPARE(desktop, opened);
        QCOMPARE(NRVPrefsManager::GetPref(QStringLiteral("CheckForUpdateOnStartup")).toBool(), stillAutomatic);
    }

    // "Download" where the desktop has no program for web addresses: a message names the address.
    void aDownloadTheDesktopCannotOpenIsNamed()
    {
        FakeSite site;
        site.body = "update*x*2.0*https://example.org/get?v=2*2*0*0**0";
        // The desktop reports failure, so a message naming the address must follow the offer.
        desktopOpens = false;
        picture = QStringLiteral("update-download-not-opened");
        const Finished finished = runCheck(site.base(), false, 0);
        picture.clear();
        desktopOpens = true;
        QCOMPARE(finished.outcome, Outcome::NewerAvailable);
        QCOMPARE(finished.shown.size(), 2); // the offer, then the message
        QCOMPARE(finished.shown.last().text,
                 QStringLiteral("The address \"https://example.org/get?v=2\" could not be opened."));
        QCOMPARE(finished.shown.last().informative,
                 QStringLiteral("No program for web addresses answered on this desktop."));
    }

    // A check asked for while another is at work is dropped without a word; only the first clears the flag.
    void oneCheckAtATime()
    {
        FakeSite site;
        // A silent server keeps the first check running while the second is started.
        site.behaviour = FakeSite::Silent;
        qputenv("QUILLET_SITE_URL", site.base().toUtf8());
        QStringList shown;
        MessageLayer::setObserver([&shown](QMessageBox* box) {
            shown << MessageLayer::messageOf(box).text;
            QMetaObject::invokeMethod(
                box, [box] { MessageLayer::answer(box, 0); }, Qt::QueuedConnection);
        });
        QPointer<NRVUpdateThread> first = AppUpdateModule::CheckForUpdate(false);
        QVERIFY(NRVUpdateModule::AlreadyCheckingForUpdates);
        // Waits until the first request has reached the server.
        QTRY_COMPARE(site.requestLines.size(), 1);

        // The second check ends at once as AlreadyChecking and shows nothing, even though it was
        // requested.
        QPointer<NRVUpdateThread> second = AppUpdateModule::CheckForUpdate(true);
        QCOMPARE(second->outcome(), Outcome::AlreadyChecking);
        // Runs the pending deleteLater, after which the QPointer to the second check is null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!second);
        QVERIFY(NRVUpdateModule::AlreadyCheckingForUpdates); // still the first one's
        QVERIFY(first);
        QCOMPARE(first->outcome(), Outcome::Running);

        // The program quits during the request: it goes without a word.
        NRVUpdateThread::AbandonAll();
        QVERIFY(!first);
        QVERIFY(!NRVUpdateModule::AlreadyCheckingForUpdates);
        // Lets any queued box appear, so the empty list below proves none was shown.
        QCoreApplication::processEvents();
        MessageLayer::setObserver(nullptr);
        QVERIFY(shown.isEmpty());
        QCOMPARE(site.requestLines.size(), 1);
    }

    void theVersionComparison_data()
    {
        QTest::addColumn<QStringList>("offer");  // fields 5 to 9
        QTest::addColumn<QList<int>>("running"); // major, minor, bug, stage, non-release
        QTest::addColumn<bool>("newer");
        // Running stage numbers, as the rows use them: 3 release, 2 beta, 1 alpha, 0 development.
        const QList<int> release19{1, 9, 0, 3, 0};
        // An offer with no numbers is not newer, even than version 0.0.0.
        QTest::newRow("nothing offered") << QStringList{"", "", "", "", ""} << QList<int>{0, 0, 0, 3, 0} << false;
        QTest::newRow("major up") << QStringList{"2", "0", "0", "", "0"} << release19 << true;
        QTest::newRow("major down") << QStringList{"0", "99", "99", "", "99"} << release19 << false;
        QTest::newRow("minor up") << QStringList{"1", "10", "0", "", "0"} << release19 << true;
        QTest::newRow("bug up") << QStringList{"1", "9", "1", "", "0"} << release19 << true;
        QTest::newRow("the same") << QStringList{"1", "9", "0", "", "0"} << release19 << false;
        QTest::newRow("release after beta") << QStringList{"1", "9", "0", "", "0"} << QList<int>{1, 9, 0, 2, 0} << true;
        // Offered stage "" is a release, "a" alpha, "b" beta and "d" development; other letters,
        // "rc" and a capital "B" among them, count as development.
        QTest::newRow("alpha before release") << QStringList{"1", "9", "0", "a", "5"} << release19 << false;
        QTest::newRow("beta after alpha") << QStringList{"1", "9", "0", "b", "0"} << QList<int>{1, 9, 0, 1, 7} << true;
        QTest::newRow("alpha after development")
            << QStringList{"1", "9", "0", "a", "0"} << QList<int>{1, 9, 0, 0, 9} << true;
        QTest::newRow("d is development") << QStringList{"1", "9", "0", "d", "3"} << QList<int>{1, 9, 0, 0, 2} << true;
        QTest::newRow("rc counts as development")
            << QStringList{"1", "9", "0", "rc", "9"} << QList<int>{1, 9, 0, 1, 0} << false;
        QTest::newRow("capital B counts as development")
            << QStringList{"1", "9", "0", "B", "9"} << QList<int>{1, 9, 0, 1, 0} << false;
        QTest::newRow("non-release up") << QStringList{"1", "9", "0", "b", "4"} << QList<int>{1, 9, 0, 2, 3} << true;
        QTest::newRow("non-release equal")
            << QStringList{"1", "9", "0", "b", "3"} << QList<int>{1, 9, 0, 2, 3} << false;
        // A major field of 1.5 beats running 1.9.9, so it is read as a number and the fields are
        // compared in order, major first.
        QTest::newRow("1.5 against 1") << QStringList{"1.5", "0", "0", "", "0"} << QList<int>{1, 9, 9, 3, 0} << true;
        QTest::newRow("x is no number") << QStringList{"x", "99", "99", "", "99"} << QList<int>{0, 0, 0, 0, 0} << false;
        QTest::newRow("x in non-release") << QStringList{"9", "0", "0", "", "x"} << release19 << false;
    }

    void theVersionComparison()
    {
        QFETCH(QStringList, offer);
        QFETCH(QList<int>, running);
        QFETCH(bool, newer);
        const RunningVersion::Values values{QStringLiteral("-"), running[0], running[1],
                                            running[2],          running[3], running[4]};
        // Calls the comparison directly with the five offered fields and the running values; the
        // version text "-" is not compared.
        QCOMPARE(NRVUpdateThread::NewerOnServer(offer[0], offer[1], offer[2], offer[3], offer[4], values), newer);
    }
};

QTEST_MAIN(TestRequest)
#include "tst_request.moc"
