// The About box: one at a time, the program's icon at 64 x 64 (an empty canvas without the icon file),
// name, version, copyright and badge.
#include "app/AboutBox.h"
#include "app/QuilletApplication.h"
#include "jobwindow/layout/QuilletMenuBar.h"
#include "platform/AppServices.h"
#include "platform/gui/TextFit.h"
#include "platform/gui/TextSize.h"
#include "support/ShellSandbox.h"

#include <QAction>
#include <QLabel>
#include <QtTest>

namespace {
QByteArray pictures;

int aboutBoxes()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<AboutBox*>(w) && w->isVisible() ? 1 : 0;
    return n;
}
} // namespace

class TestAbout : public QObject {
    Q_OBJECT
    std::unique_ptr<ShellSandbox> sandbox;

private slots:
    void initTestCase()
    {
        sandbox = std::make_unique<ShellSandbox>();
        QuilletApplication::instance()->startUp();
    }
    void cleanupTestCase() { sandbox.reset(); }

    // The program started without its icon file: the canvas stays empty, the rest shows as usual.
    void withoutTheIconFile()
    {
        QPointer<AboutBox> box = AboutBox::showBox();
        QVERIFY(box->icon->pixmap().isNull());
        QCOMPARE(box->name->text(), QStringLiteral("Quillet"));
        QCOMPARE(box->version->text(), App::ShortVersion());
        box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!box);
        qputenv("QUILLET_RESOURCES", pictures);
    }

    void theBox()
    {
        AboutBox* box = AboutBox::showBox();
        QCOMPARE(box->size(), QSize(284, 222));
        QCOMPARE(box->pos(), QPoint(578, 328)); // centred on 1440 x 878
        QVERIFY(box->isVisible());
        QCOMPARE(box->icon->geometry(), QRect(110, 8, 64, 64));
        QCOMPARE(box->icon->pixmap().deviceIndependentSize(), QSizeF(64, 64));
        QCOMPARE(box->BadgeCanvas->geometry(), QRect(69, 182, 146, 20));
        QVERIFY(!box->BadgeCanvas->pixmap().isNull());

        struct Text {
            QLabel* label;
            QRect geometry;
            QString text;
            int size;
            bool bold;
        };
        const Text texts[] = {
            {box->name, {24, 84, 236, 19}, QStringLiteral("Quillet"), 14, true},
            {box->version, {24, 111, 236, 12}, App::ShortVersion(), 10, false},
            {box->description,
             {24, 131, 236, 39},
             AboutBox::Text("kAppAboutBoxDescription").replace('\r', '\n'),
             11,
             false},
        };
        for (const Text& t : texts) {
            QCOMPARE(t.label->geometry(), t.geometry);
            QCOMPARE(t.label->text(), t.text);
            QCOMPARE(TextSize::of(t.label), t.size);
            QCOMPARE(t.label->font().bold(), t.bold);
            QCOMPARE(t.label->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
            QVERIFY2(TextFit::fits(t.label), qPrintable(t.label->objectName()));
        }
        box->close();
    }

    // "About Quillet…" twice: one box, brought to the front; after it closed, a new one.
    void oneAtATime()
    {
        QAction* about = QuilletMenuBar::instance()->item(QStringLiteral("MenuAbout"));
        about->trigger();
        QPointer<AboutBox> first = AboutBox::openBox();
        QVERIFY(first);
        about->trigger();
        QCOMPARE(AboutBox::openBox(), first.data());
        QCOMPARE(aboutBoxes(), 1);
        QVERIFY(!first->_MenuCloseWindow_Action());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QCOMPARE(aboutBoxes(), 0);
        about->trigger();
        QCOMPARE(aboutBoxes(), 1);
        AboutBox::openBox()->close();
    }
};

int main(int argc, char** argv)
{
    // The icon is read when the application starts: this one starts without the picture folder.
    QTemporaryDir empty;
    pictures = qgetenv("QUILLET_RESOURCES");
    qputenv("QUILLET_RESOURCES", empty.path().toUtf8());
    QuilletApplication app(argc, argv);
    TestAbout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_about.moc"
