// When the program checks: the permission question once per version, the three-day rule, the menu's check.
#include "platform/gui/MessageLayer.h"
#include "prefs/NRVPrefsManager.h"
#include "support/FakeSite.h"
#include "update/NRVUpdateModule.h"
#include "update/NRVUpdateThread.h"
#include "update/RunningVersion.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Fixed "now" that initTestCase installs as the module's clock, so every due test and every stored
// check time is compared with this exact value.
const QDateTime kNow(QDate(2024, 5, 1), QTime(12, 0));
// The default last-check time named in init's comment; the "never checked" and "long due" rows use
// it.
const QDateTime k1977(QDate(1977, 10, 31), QTime(11, 15));

// Only the version string changes between calls; the other fields stay the same, so each run
// differs from the last by its version alone.
void runningVersion(const QString& version)
{
    RunningVersion::set(RunningVersion::Values{version, 1, 9, 0, 3, 0});
}
} // namespace

class TestScheduling : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    // Kept for the whole test case so the base address written to the environment stays in use by
    // every test.
    std::unique_ptr<FakeSite> site;
    // Every message box the layer reports, in the order created; emptied in init and again partway
    // through the permission test.
    QList<QMessageBox*> boxes;

    // Ends the check that a start-up began, as the program's quit would.
    static bool aCheckWasStarted()
    {
        // Read before AbandonAll, so what is returned is the state the start-up left.
        const bool started = NRVUpdateModule::AlreadyCheckingForUpdates;
        NRVUpdateThread::AbandonAll();
        return started;
    }

private slots:
    void initTestCase()
    {
        // Points the configuration home at the temporary directory before any preferences are
        // loaded, so no test touches real settings.
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        site = std::make_unique<FakeSite>();
        site->behaviour = FakeSite::Silent;
        qputenv("QUILLET_SITE_URL", site->base().toUtf8());
        // With the clock fixed, "three days ago" and "the time just now" become exact values the
        // tests can compare.
        NRVUpdateModule::setClock([] { return kNow; });
        // Lets tests inspect and answer each box that the module opens.
        MessageLayer::setObserver([this](QMessageBox* box) { boxes << box; });
        runningVersion(QStringLiteral("1.9.0"));
    }

    void init()
    {
        // QtTest calls init before every test function and every data row, so each row starts from
        // the defaults.
        NRVPrefsManager::LoadPrefs(true); // the defaults: never asked, no automatic check, last check in 1977
        boxes.clear();
    }

    void cleanupTestCase()
    {
        // Undoes the global hooks set in initTestCase so nothing outlives this test object.
        MessageLayer::setObserver(nullptr);
        NRVUpdateModule::setClock(nullptr);
        RunningVersion::set(std::nullopt);
    }

    void theThreeDayRule_data()
    {
        // Three days are 259200 s: exactly three days ago is not yet due, and one second more is.
        QTest::addColumn<QDateTime>("last");
        QTest::addColumn<bool>("due");
        QTest::newRow("never checked (1977)") << k1977 << true;
        QTest::newRow("259200 s ago") << kNow.addSecs(-259200) << false;
        QTest::newRow("259201 s ago") << kNow.addSecs(-259201) << true;
        QTest::newRow("a minute ago") << kNow.addSecs(-60) << false;
        // A last check later than now, as after setting the clock back, does not count as due.
        QTest::newRow("in the future (clock set back)") << kNow.addSecs(3600) << false;
    }

    void theThreeDayRule()
    {
        QFETCH(QDateTime, last);
        QFETCH(bool, due);
        NRVPrefsManager::SetPref(QStringLiteral("LastUpdateCheck"), last);
        QCOMPARE(NRVUpdateModule::IsItTimeToCheck(), due);
    }

    void thePermissionQuestion_data()
    {
        // 0 is the Enable button and 1 is Disable, as the rows pair them with allowed true and
        // false.
        QTest::addColumn<int>("answer"); // the button pressed; -1: the box went away unanswered
        QTest::addColumn<bool>("allowed");
        QTest::newRow("enable") << 0 << true;
        QTest::newRow("disable") << 1 << false;
        QTest::newRow("closed unanswered") << -1 << false;
    }

    // Asked once per version, before anything else goes on; "Enable" checks in the same start-up.
    void thePermissionQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, allowed);
        int wentOn = 0;
        // The continuation must wait until the question is answered, then run exactly once
        // whatever the answer.
        NRVUpdateModule::AppStarted([&wentOn] { ++wentOn; });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(wentOn, 0);
        QMessageBox* box = boxes.first();
        const MessageLayer::Message question = MessageLayer::messageOf(box);
        QCOMPARE(question.text, QStringLiteral("Welcome to a New Version of Quillet !"));
        QCOMPARE(question.informativeText,
                 QStringLiteral("Would you like to enable the Automatic Check for Updates ?\r\rQuillet will connect "
                                "periodically to the 127.0.0.1 server and check for new versions.\r(No personal data "
                                "will be transmitted.)"));
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Enable"));
        QCOMPARE(box->escapeButton()->text(), QStringLiteral("Disable"));
        // Deleting the box stands for closing it; the result must match Disable.
        if (answer >= 0)
            QVERIFY(MessageLayer::answer(box, answer));
        else
            delete box;
        QCOMPARE(wentOn, 1);
        QCOMPARE(NRVPrefsManager::GetPref(QStringLiteral("CheckForUpdateOnStartup")).toBool(), allowed);
        // The running version is recorded whatever the answer, so this version never asks again.
        QCOMPARE(NRVPrefsManager::GetPref(QStringLiteral("VersionIAskedToEnableAutomaticUpdateCheck")).toString(),
                 QStringLiteral("1.9.0"));
        // With the default 1977 last check, Enable makes the check due at once in this same
        // start-up.
        QCOMPARE(aCheckWasStarted(), allowed);

        // The same version does not ask again; another one does.
        boxes.clear();
        NRVUpdateModule::AppStarted([&wentOn] { ++wentOn; });
        QCOMPARE(boxes.size(), 0);
        QCOMPARE(wentOn, 2);
        // Clears any check started by this start-up before the next one; whether one started
        // depends on the row, so the result is ignored.
        aCheckWasStarted();
        runningVersion(QStringLiteral("1.9.1"));
        // A different version asks again; 1.9.0 is restored at once so later tests run under it.
        NRVUpdateModule::AppStarted({});
        runningVersion(QStringLiteral("1.9.0"));
        QCOMPARE(boxes.size(), 1);
        // Answers Disable so no box is left pending.
        QVERIFY(MessageLayer::answer(boxes.first(), 1));
    }

    void theStartUpCheck_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QDateTime>("last");
        QTest::addColumn<bool>("checks");
        // The same three-day boundary as theThreeDayRule, seen through a full start-up.
        QTest::newRow("allowed and due") << true << kNow.addSecs(-259201) << true;
        QTest::newRow("allowed, not yet due") << true << kNow.addSecs(-259200) << false;
        QTest::newRow("not allowed, long due") << false << k1977 << false;
    }

    void theStartUpCheck()
    {
        QFETCH(bool, allowed);
        QFETCH(QDateTime, last);
        QFETCH(bool, checks);
        // Recording the running version as already asked keeps the question from appearing, as the
        // empty box list checks.
        NRVPrefsManager::SetPref(QStringLiteral("VersionIAskedToEnableAutomaticUpdateCheck"), "1.9.0");
        NRVPrefsManager::SetPref(QStringLiteral("CheckForUpdateOnStartup"), allowed);
        NRVPrefsManager::SetPref(QStringLiteral("LastUpdateCheck"), last);
        bool wentOn = false;
        // With no question to ask, the continuation runs before AppStarted returns.
        NRVUpdateModule::AppStarted([&wentOn] { wentOn = true; });
        QVERIFY(wentOn);
        QVERIFY(boxes.isEmpty());
        QCOMPARE(aCheckWasStarted(), checks);
        // Each request keeps its time, so the next automatic one waits three days from it.
        QCOMPARE(NRVPrefsManager::GetPref(QStringLiteral("LastUpdateCheck")).toDateTime(), checks ? kNow : last);
    }

    // "Check For Update" checks whatever the preferences say and keeps the time.
    void theMenuCheck()
    {
        // Five seconds ago, so an automatic check would not be due; the menu check starts anyway.
        NRVPrefsManager::SetPref(QStringLiteral("LastUpdateCheck"), kNow.addSecs(-5));
        NRVUpdateModule::CallVisible();
        QVERIFY(NRVUpdateModule::AlreadyCheckingForUpdates);
        QCOMPARE(NRVPrefsManager::GetPref(QStringLiteral("LastUpdateCheck")).toDateTime(), kNow);
        QVERIFY(aCheckWasStarted());
        QVERIFY(boxes.isEmpty()); // dropped at quit without a word
    }
};

QTEST_MAIN(TestScheduling)
#include "tst_scheduling.moc"
