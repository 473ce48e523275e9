// Saves pictures of the splash (with its prompt), the start window, the About box, and the job window that
// the start window's Split button opens, under <build>/screenshots, to be looked at.
#include "app/AboutBox.h"
#include "app/QuilletApplication.h"
#include "app/Splash.h"
#include "app/SplashMenu.h"
#include "app/TickTimer.h"
#include "job/Globals_Startup.h"
#include "jobwindow/flow/Main.h"
#include "prefs/NRVPrefsManager.h"
#include "support/ShellSandbox.h"

#include <QDir>
#include <QToolButton>
#include <QtTest>

class TestScreenshots : public QObject {
    Q_OBJECT
    std::unique_ptr<ShellSandbox> sandbox;
    QDir out;

    void save(QWidget* window, const QString& name)
    {
        QCoreApplication::processEvents();
        const QImage picture = window->grab().toImage();
        QCOMPARE(picture.size(), window->size());
        const QString path = out.filePath(name + QStringLiteral(".png"));
        QVERIFY2(picture.save(path), qPrintable(path));
    }

private slots:
    void initTestCase()
    {
        sandbox = std::make_unique<ShellSandbox>();
        NRVPrefsManager::LoadPrefs(false);
        QVERIFY(Globals::AppSupportFolderCheck());
        QuilletApplication::instance()->startUp();
        out = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        QVERIFY(out.mkpath(QStringLiteral(".")));
    }
    void cleanupTestCase() { sandbox.reset(); }

    void theSplash()
    {
        auto* splash = new Splash;
        sandbox->finishFades(splash);
        sandbox->step = 5;
        sandbox->ticks += 240; // four seconds: the prompt fades in
        splash->CloseTimer->poll();
        sandbox->step = 0;
        save(splash, QStringLiteral("splash"));
        splash->close();
    }

    void theStartWindowAndItsSplitButton()
    {
        auto* menu = new SplashMenu;
        sandbox->finishFades(menu);
        save(menu, QStringLiteral("startwindow"));
        QTest::mouseClick(menu->Bevel[0], Qt::LeftButton);
        QCOMPARE(Main::Main::windows().size(), 1);
        Main::Main* job = Main::Main::windows().first();
        QVERIFY(job->isVisible());
        QCOMPARE(job->currentPage(), 0);
        save(job, QStringLiteral("startwindow-split-opened"));
        job->close();
    }

    void theAboutBox() { save(AboutBox::showBox(), QStringLiteral("about")); }
};

int main(int argc, char** argv)
{
    QuilletApplication app(argc, argv);
    TestScreenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshots.moc"
