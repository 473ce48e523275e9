// Saves a picture of every page of a job window under <build>/screenshots, to be looked at.
#include "jobwindow/flow/Main.h"
#include "jobwindow/flow/uNameBehave.h"
#include "support/WindowSandbox.h"

#include <QDir>
#include <QtTest>

// Every row of everyPage builds its own window, while the sandbox is made once in initTestCase and
// kept until cleanupTestCase.
class TestScreenshots : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowSandbox> sandbox;
    QDir out;

private slots:
    void initTestCase()
    {
        sandbox = std::make_unique<WindowSandbox>();
        // The folder sits one level above the test binary's folder. mkpath(".") makes it and any
        // missing parents, and the run stops if that fails.
        out = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        QVERIFY(out.mkpath(QStringLiteral(".")));
    }
    void cleanupTestCase() { sandbox.reset(); }

    void everyPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("file");
        QTest::newRow("split form") << 0 << "jobwindow-0-split";
        QTest::newRow("unsplit form") << 1 << "jobwindow-1-unsplit";
        QTest::newRow("progress") << 2 << "jobwindow-2-progress";
        QTest::newRow("preview") << 3 << "jobwindow-3-preview";
        QTest::newRow("duplicate pane") << 4 << "jobwindow-4-duplicates";
        QTest::newRow("result") << 6 << "jobwindow-6-result";
    }

    void everyPage()
    {
        QFETCH(int, page);
        QFETCH(QString, file);
        Main::Main w(0);
        w.show();
        w.Event_Activate();
        w.GUI_ChangePanel(page);
        // One pass of the event loop must be enough for the page change, because the next line
        // checks that the window already shows the page.
        QCoreApplication::processEvents();
        QCOMPARE(w.currentPage(), page);
        const QImage picture = w.grab().toImage();
        // The grab must be as large as the window, so the picture covers all of it.
        QCOMPARE(picture.size(), w.size());
        const QString path = out.filePath(file + QStringLiteral(".png"));
        QVERIFY2(picture.save(path), qPrintable(path));
    }

    void theRenameSheet()
    {
        Main::Main w(1);
        w.show();
        // The sheet is made with the unsplit window as its parent and shown by itself, so only the
        // sheet's own picture is grabbed and saved.
        uNameBehave sheet(&w, 4, true);
        sheet.show();
        QCoreApplication::processEvents();
        const QString path = out.filePath(QStringLiteral("jobwindow-rename-sheet.png"));
        QVERIFY2(sheet.grab().save(path), qPrintable(path));
    }
};

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
