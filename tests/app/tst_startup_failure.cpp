// Start-up without a log folder: one message naming the folder and the reason, then the program ends with a failure
// exit code and no window.
#include "app/QuilletApplication.h"
#include "jobwindow/flow/Main.h"
#include "platform/gui/MessageLayer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestStartupFailure : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void aFileWhereTheLogFolderMustGoEndsTheProgram()
    {
        auto* app = QuilletApplication::instance();
        QVERIFY(app);
        // An obstacle: a file named "Quillet" where the folder must be made.
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("data")));
        QFile obstacle(home.path() + QStringLiteral("/data/Quillet"));
        QVERIFY(obstacle.open(QIODevice::WriteOnly));
        obstacle.close();
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("QUILLET_SITE_URL", "http://127.0.0.1:9");

        QStringList shown;
        int ownWindowsWhileShown = -1;
        MessageLayer::setObserver([&](QMessageBox* box) {
            shown << MessageLayer::messageOf(box).text;
            ownWindowsWhileShown = int(QuilletApplication::ownWindows().size());
            // Answered once the event loop runs, as a person would.
            QMetaObject::invokeMethod(
                box, [box] { MessageLayer::answer(box, 0); }, Qt::QueuedConnection);
        });
        const int code = app->run();
        MessageLayer::setObserver(nullptr);

        QCOMPARE(code, QuilletApplication::kStartFailureExitCode);
        QCOMPARE(shown.size(), 1);
        // The folder named is the one the log folder goes in, where the obstacle stands.
        QCOMPARE(shown.first(), QStringLiteral("Could not create folder \"Quillet\" in \"") + home.path() +
                                    QStringLiteral("/data\".\r\rPlease repair your disk permissions. Quillet must "
                                                   "now quit.\r\r") +
                                    home.path() + QStringLiteral("/data/Quillet: Not a directory"));
        QCOMPARE(ownWindowsWhileShown, 0);
        QVERIFY(Main::Main::windows().isEmpty());
        QVERIFY(QuilletApplication::ownWindows().isEmpty());
        QVERIFY(!QFile::exists(home.path() + QStringLiteral("/config/Quillet Preferences"))); // ended at once
    }
};

int main(int argc, char** argv)
{
    QuilletApplication app(argc, argv);
    TestStartupFailure test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup_failure.moc"
