// The first start of a version: the update question comes before any window, and the splash after its
// answer; "Enable" checks in the same start-up, silently when nothing newer is found.
#include "app/QuilletApplication.h"
#include "components/Globals_Windows.h"
#include "platform/AppServices.h"
#include "platform/gui/MessageLayer.h"
#include "prefs/NRVPrefsManager.h"
#include "support/ShellSandbox.h"
#include "update/NRVUpdateModule.h"

#include <QtTest>

class TestStartupQuestion : public QObject {
    Q_OBJECT

private slots:
    void theQuestionComesBeforeTheSplash()
    {
        ShellSandbox sandbox({}, false);
        auto* app = QuilletApplication::instance();
        QList<QMessageBox*> boxes;
        MessageLayer::setObserver([&boxes](QMessageBox* box) { boxes << box; });
        app->startUp();
        app->Event_Open();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first()->objectName(), QStringLiteral("WelcomeToANewVersion"));
        QVERIFY(QuilletApplication::ownWindows().isEmpty());
        QVERIFY(!app->hasStarted());

        QVERIFY(MessageLayer::answer(boxes.first(), 0)); // "Enable"
        QVERIFY(Globals::IsWindowOpen(QStringLiteral("Splash")));
        QVERIFY(app->hasStarted());
        QVERIFY(NRVPrefsManager::GetPref(QStringLiteral("CheckForUpdateOnStartup")).toBool());
        QCOMPARE(NRVPrefsManager::GetPref(QStringLiteral("VersionIAskedToEnableAutomaticUpdateCheck")).toString(),
                 App::ShortVersion());
        // The automatic check runs beside the splash; nothing answers on the site's port, and it says nothing.
        QVERIFY(NRVUpdateModule::AlreadyCheckingForUpdates);
        QTRY_VERIFY(!NRVUpdateModule::AlreadyCheckingForUpdates);
        QCOMPARE(boxes.size(), 1);
        MessageLayer::setObserver(nullptr);
    }
};

int main(int argc, char** argv)
{
    QuilletApplication app(argc, argv);
    TestStartupQuestion test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup_question.moc"
