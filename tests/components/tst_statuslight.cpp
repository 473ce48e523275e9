/*
 * Checks DimpleKT, a round light whose picture depends on files found through QUILLET_RESOURCES
 * and is tinted with the colour given to setBackgroundColor. Pictures from picture(w, h) are
 * compared in HSV through HsvColor: hue and saturation follow the tint, while the enabled state
 * and Pressed change saturation and value. Clicks, open() and the first show are observed through
 * Recorder, registered with setEvents, which counts the Action and Open calls the light makes.
 */
#include "components/DimpleKT.h"
#include "components/HsvColor.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// Counts the calls DimpleKT makes to its Events.
struct Recorder : DimpleKT::Events {
    int actions = 0;
    int opens = 0;
    void Action(DimpleKT*) override { ++actions; }
    void Open(DimpleKT*) override { ++opens; }
};

// HSV of the centre pixel, which lies on the light's face.
HsvColor::Hsv centreOf(const QImage& image)
{
    return HsvColor::fromColor(QColor(image.pixel(image.width() / 2, image.height() / 2)));
}
} // namespace

class TestStatusLight : public QObject {
    Q_OBJECT
private slots:
    // First, while no picture has been read yet.
    void drawsNothingWithoutItsPictures()
    {
        // Saves the variable so it can be put back. Pointed at an empty temporary directory, the
        // light finds no pictures and picture() returns a null image.
        const QByteArray real = qgetenv("QUILLET_RESOURCES");
        QTemporaryDir empty;
        qputenv("QUILLET_RESOURCES", empty.path().toUtf8());
        DimpleKT light;
        light.setBackgroundColor(0x00D806);
        QVERIFY(light.picture(16, 16).isNull());
        qputenv("QUILLET_RESOURCES", real);
        QVERIFY(!light.picture(16, 16).isNull()); // looked for again
    }

    void tint_data()
    {
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("done green") << QRgb(0x00D806);
        QTest::newRow("running yellow") << QRgb(0xE5DD00);
        QTest::newRow("pending red") << QRgb(0xCC2828);
        QTest::newRow("black") << QRgb(0x000000);
        QTest::newRow("grey") << QRgb(0x777777);
    }

    void tint()
    {
        QFETCH(QRgb, colour);
        DimpleKT light;
        light.setBackgroundColor(colour);
        const QImage image = light.picture(32, 32);
        QVERIFY(!image.isNull());
        const HsvColor::Hsv tint = HsvColor::fromColor(QColor(colour));
        int lit = 0;
        double lowest = 1, highest = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QColor pixel = QColor::fromRgba(image.pixel(x, y));
                // Only fully opaque pixels count, so the mask's soft edge and cut corners are
                // skipped.
                if (pixel.alpha() < 255)
                    continue;
                ++lit;
                const HsvColor::Hsv c = HsvColor::fromColor(pixel);
                // Hue and saturation must match the tint only on pixels brighter than 0.2, where
                // they can be measured; a tint with saturation 0 must stay grey everywhere.
                if (tint.s > 0 && c.v > 0.2) {
                    QVERIFY2(std::abs(c.h - tint.h) < 0.02, qPrintable(QString::number(c.h)));
                    QVERIFY(std::abs(c.s - tint.s) < 0.03);
                } else if (tint.s == 0) {
                    QVERIFY(c.s < 0.01); // a grey light
                }
                lowest = std::min(lowest, c.v);
                highest = std::max(highest, c.v);
            }
        QVERIFY(lit > 32 * 32 / 2);      // the round light fills most of the square
        QVERIFY(highest - lowest > 0.2); // with the face's light and shade
        // The corners are cut away by the mask.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(31, 31)), 0);
    }

    void disabledLightIsPaler()
    {
        DimpleKT light;
        light.setBackgroundColor(0x00D806);
        const HsvColor::Hsv enabled = centreOf(light.picture(32, 32));
        light.setEnabled(false);
        const HsvColor::Hsv disabled = centreOf(light.picture(32, 32));
        // Disabled keeps the hue, multiplies saturation by 0.4 and multiplies value by 1.2, capped
        // at 1: a saturation of 1.0 becomes 0.4 and a value of 0.9 becomes 1.0.
        QVERIFY(std::abs(disabled.s - 0.4 * enabled.s) < 0.02);
        QVERIFY(std::abs(disabled.v - std::min(1.0, enabled.v * 1.2)) < 0.02);
        QVERIFY(std::abs(disabled.h - enabled.h) < 0.02);
    }

    void pressedShowsTheDarkFace()
    {
        DimpleKT light;
        light.setBackgroundColor(0xE5DD00);
        const double light_ = centreOf(light.picture(32, 32)).v;
        light.Pressed = true;
        const double dark = centreOf(light.picture(32, 32)).v;
        // Pressed draws a centre at least 0.1 darker in value.
        QVERIFY(dark < light_ - 0.1);
    }

    void clicks_data()
    {
        QTest::addColumn<bool>("acceptClicks");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<bool>("pressedWhileHeld");
        QTest::addColumn<bool>("pressedAfterFirst");
        QTest::addColumn<bool>("pressedAfterSecond");
        QTest::addColumn<int>("actions");
        // A push button is pressed only while held, and a toggle flips on each click; without
        // AcceptClicks nothing changes. Both clickable kinds report two actions.
        QTest::newRow("push button") << true << false << true << false << false << 2;
        QTest::newRow("toggle button") << true << true << true << true << false << 2;
        QTest::newRow("no clicks") << false << false << false << false << false << 0;
        QTest::newRow("no clicks, toggle") << false << true << false << false << false << 0;
    }

    void clicks()
    {
        QFETCH(bool, acceptClicks);
        QFETCH(bool, toggle);
        QFETCH(bool, pressedWhileHeld);
        QFETCH(bool, pressedAfterFirst);
        QFETCH(bool, pressedAfterSecond);
        QFETCH(int, actions);
        QWidget window;
        window.resize(100, 100);
        auto* light = new DimpleKT(&window);
        light->setGeometry(20, 20, 16, 16);
        Recorder recorder;
        light->setEvents(&recorder);
        light->AcceptClicks = acceptClicks;
        light->Toggle = toggle;
        window.show();
        // Mouse events need the window shown and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // (8, 8) is the centre of the 16 × 16 light.
        QTest::mousePress(light, Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(light->Pressed, pressedWhileHeld);
        // Released away from the light: it still counts.
        QTest::mouseRelease(light, Qt::LeftButton, {}, QPoint(60, 60));
        QCOMPARE(light->Pressed, pressedAfterFirst);
        QTest::mouseClick(light, Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(light->Pressed, pressedAfterSecond);
        QCOMPARE(recorder.actions, actions);
    }

    void open_data()
    {
        QTest::addColumn<bool>("acceptClicks");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<bool>("pressedAfterOpen");
        // open() releases a push button; a toggle and a light without clicks keep Pressed.
        QTest::newRow("push button starts released") << true << false << false;
        QTest::newRow("toggle keeps its state") << true << true << true;
        QTest::newRow("plain light keeps the dark face") << false << false << true;
    }

    void open()
    {
        QFETCH(bool, acceptClicks);
        QFETCH(bool, toggle);
        QFETCH(bool, pressedAfterOpen);
        DimpleKT light;
        Recorder recorder;
        light.setEvents(&recorder);
        light.AcceptClicks = acceptClicks;
        light.Toggle = toggle;
        light.Pressed = true;
        light.open();
        light.open(); // opens once
        QCOMPARE(light.Pressed, pressedAfterOpen);
        QCOMPARE(recorder.opens, 1);
    }

    void openOnFirstShow()
    {
        DimpleKT light;
        Recorder recorder;
        light.setEvents(&recorder);
        light.resize(16, 16);
        // Showing the light opens it once, without an explicit open().
        light.show();
        QCOMPARE(recorder.opens, 1);
    }
};

QTEST_MAIN(TestStatusLight)
#include "tst_statuslight.moc"
