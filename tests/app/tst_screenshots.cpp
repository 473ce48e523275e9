// Saves pictures of the splash (with its prompt and with its full disclaimer), the start window, the About box,
// the job window that the start window's Split button opens, its message for a log folder the desktop cannot open
// and its three menus, under <build>/screenshots, to be looked at.
#include "app/AboutBox.h"
#include "app/QuilletApplication.h"
#include "app/Splash.h"
#include "app/SplashMenu.h"
#include "app/TickTimer.h"
#include "job/Globals_Startup.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/layout/QuilletToolBar.h"
#include "platform/gui/MessageLayer.h"
#include "prefs/NRVPrefsManager.h"
#include "support/ShellSandbox.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

// Each test builds one window, brings it to its final look and saves it; the sandbox's ticks drive
// every fade.
class TestScreenshots : public QObject {
    Q_OBJECT
    std::unique_ptr<ShellSandbox> sandbox;
    QDir out;

    void save(QWidget* window, const QString& name)
    {
        // Pending events are processed first so that layout and painting are done before the grab;
        // the size check holds only when the grab is at one device pixel per unit.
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
        // Preferences are loaded and the support folder checked before startUp.
        NRVPrefsManager::LoadPrefs(false);
        QVERIFY(Globals::AppSupportFolderCheck());
        QuilletApplication::instance()->startUp();
        // The folder sits beside the test's own directory in the build tree; mkpath of "." makes
        // it when missing.
        out = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        QVERIFY(out.mkpath(QStringLiteral(".")));
    }
    void cleanupTestCase() { sandbox.reset(); }

    void theSplash()
    {
        auto* splash = new Splash;
        sandbox->finishFades(splash);
        // Step 5 lets the prompt's fade loop, which reads the ticks, reach its end; step is set
        // back to 0 so the ticks stand still for the grab.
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
        // finishFades leaves the window fully shown, so the picture is not caught mid-fade.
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

    void theFullDisclaimer()
    {
        auto* splash = new Splash;
        sandbox->finishFades(splash);
        // Bevel on the splash is the disclaimer button; the full disclaimer opens as a message
        // box, which is what is saved.
        QTest::mouseClick(splash->Bevel, Qt::LeftButton);
        QCOMPARE(MessageLayer::showing().size(), 1);
        save(MessageLayer::showing().first(), QStringLiteral("splash-disclaimer"));
        splash->close();
    }

    void theMessageOfAFolderTheDesktopCannotOpen()
    {
        Main::Main* job = QuilletApplication::instance()->ShowSplit();
        // Only the toolbar action runs while the desktop refuses, so the message names the log
        // folder.
        sandbox->desktopOpens = false;
        job->GUI_QLToolBar->OpenLogFiles->trigger();
        sandbox->desktopOpens = true;
        QCOMPARE(MessageLayer::showing(job).size(), 1);
        save(MessageLayer::showing(job).first(), QStringLiteral("jobwindow-logfolder-not-opened"));
        MessageLayer::answer(MessageLayer::showing(job).first(), 0);
        job->close();
    }

    void theMenus()
    {
        Main::Main w(0);
        w.show();
        for (QAction* top : w.menuBar()->actions()) {
            QMenu* menu = top->menu();
            // Each menu pops up at the window's top-left, is saved under its objectName and hidden
            // before the next.
            menu->popup(w.mapToGlobal(QPoint(0, 0)));
            save(menu, QStringLiteral("menu-") + menu->objectName());
            menu->hide();
        }
    }
};

int main(int argc, char** argv)
{
    QuilletApplication app(argc, argv);
    TestScreenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshots.moc"
