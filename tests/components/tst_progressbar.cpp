/*
 * Checks ProgressBarKT's drawing and text, and the HsvColor helpers it shades with. Each test
 * renders with picture(width, height[, ratio]) and reads single pixels or counts colours in
 * rectangles. Most tests first call setUp, which fixes the border, background and bar colours and
 * turns off bar shading, so pixel values can be compared exactly. A 100 × 20 picture with a
 * 2-pixel border has its inner area at x 2–97 and y 2–17. Data-driven slots pair a _data table
 * with the test of the same name.
 */
#include "components/HsvColor.h"
#include "components/ProgressBarKT.h"

#include <QtTest>

#include <thread>

namespace {
// Colours as 0xRRGGBB with no alpha byte, so they compare directly with the masked pixels from
// at().
constexpr QRgb kBorder = 0x8C8C8C;
constexpr QRgb kBackground = 0xEBEFEF;
constexpr QRgb kBar = 0x4797EC;

// A bar like the progress page's, without shading so that colours can be compared exactly.
void setUp(ProgressBarKT& bar)
{
    bar.Enabled = true;
    bar.BorderColor = kBorder;
    bar.BorderWidth = 2;
    bar.BackgroundColor = kBackground;
    bar.BarColor = kBar;
    bar.BarShadowWidth = 0;
    bar.ShowTextColor = 0x000000;
}

// Drops the alpha byte, so a pixel compares equal to the plain RGB constants whatever its opacity.
QRgb at(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

// Bounds are inclusive, since QRect's right() and bottom() are the last column and row: QRect(2,
// 2, 96, 16) covers x 2–97 and y 2–17, which is 1536 pixels.
int countColour(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += at(image, x, y) == colour;
    return n;
}

// Counts pixels with a grey level below 90, which finds black text drawn over the light bar and
// background colours.
int countDark(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(image.pixel(x, y)) < 90;
    return n;
}

// True when red, green and blue are equal, so the pixel has no colour cast.
bool isGrey(QRgb c)
{
    return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
}
} // namespace

class TestProgressBar : public QObject {
    Q_OBJECT
private slots:
    // A value above the maximum fills the whole inner width, while the text keeps the unclamped
    // 150%.
    void overfullBarIsFullWithItsPercentage()
    {
        ProgressBarKT bar;
        setUp(bar);
        // Mode 1 is the percentage text, as the texts table shows.
        bar.ShowText = 1;
        bar.setMaximum(100);
        bar.setValue(150);
        QCOMPARE(bar.displayText(), QStringLiteral("150%"));
        const QImage image = bar.picture(100, 20);
        QCOMPARE(at(image, 0, 10), kBorder);
        QCOMPARE(at(image, 2, 10), kBar);  // first inner column
        QCOMPARE(at(image, 97, 10), kBar); // last inner column
        QCOMPARE(at(image, 99, 10), kBorder);
        // The text shows only in the middle: there are dark pixels in x 30–69 and none in the left
        // quarter of the inner area.
        QVERIFY(countDark(image, QRect(30, 4, 40, 12)) > 5); // the text is drawn in the middle
        QCOMPARE(countDark(image, QRect(2, 2, 25, 16)), 0);
    }

    // On a screen with a higher pixel ratio the bar is drawn in device pixels: every design pixel of the
    // border and the fill covers ratio device pixels, so nothing is blurred by scaling.
    void drawnSharpAtHigherPixelRatios_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2") << 2.0;
    }

    void drawnSharpAtHigherPixelRatios()
    {
        QFETCH(double, ratio);
        ProgressBarKT bar;
        setUp(bar);
        bar.ShowGrid = false;
        bar.setMaximum(100);
        bar.setValue(50);
        // With a ratio the picture grows to device size: 100 × 20 becomes 150 × 30 at 1.5 and 200
        // × 40 at 2.
        const QImage image = bar.picture(100, 20, ratio);
        QCOMPARE(image.size(), QSize(qRound(100 * ratio), qRound(20 * ratio)));
        // The same bar at ratio 1 is the reference for the border colours.
        const QImage design = bar.picture(100, 20);
        const int y = image.height() / 2;
        // The border: as many device columns as ratio times the design's, each a colour of the design.
        const int border = qRound(2 * ratio);
        // Each device column x maps back to design column int(x / ratio). At 1.5 the border is 3
        // columns, and columns 0, 1 and 2 map to design columns 0, 0 and 1.
        for (int x = 0; x < border; ++x)
            QCOMPARE(at(image, x, y), at(design, int(x / ratio), 10));
        // The first column after the scaled border is already fill, so no blended column sits
        // between them.
        QCOMPARE(at(image, border, y), kBar);
        // Half filled: the bar ends where the design's half ends.
        const int end = border + int((image.width() - 2 * border) * 0.5);
        // At ratio 2 the image is 200 wide, the border 4, the inner width 192 and half of it 96,
        // so end is 100. At 1.5, end is 3 + 72 = 75. Only the neighbours of the column end are
        // pinned, not end itself.
        QCOMPARE(at(image, end - 1, y), kBar);
        QCOMPARE(at(image, end + 1, y), kBackground);
    }

    void emptyBarShowsBackgroundOnly()
    {
        ProgressBarKT bar;
        setUp(bar);
        // Grid lines and their shade are drawn only over the fill, so an empty bar leaves every
        // inner pixel as background.
        bar.ShowGrid = true;
        bar.PercentGrid = 20;
        bar.GridShadowIntensity = 1.5;
        bar.setMaximum(100);
        bar.setValue(0);
        const QImage image = bar.picture(100, 20);
        const QRect inner(2, 2, 96, 16);
        QCOMPARE(countColour(image, inner, kBackground), inner.width() * inner.height());
        bar.ShowText = 1;
        // A zero value still has a text.
        QCOMPARE(bar.displayText(), QStringLiteral("0%"));
    }

    void negativeRatioDrawsNoBar()
    {
        ProgressBarKT bar;
        setUp(bar);
        // A negative maximum gives a ratio of 5 / -10 = -0.5: nothing is filled, yet the text
        // shows -50%.
        bar.setMaximum(-10);
        bar.setValue(5);
        const QImage image = bar.picture(100, 20);
        const QRect inner(2, 2, 96, 16);
        QCOMPARE(countColour(image, inner, kBackground), inner.width() * inner.height());
        bar.ShowText = 1;
        QCOMPARE(bar.displayText(), QStringLiteral("-50%"));
    }

    void wavePatternWhileMaximumIsZero()
    {
        ProgressBarKT bar;
        setUp(bar);
        // The maximum is never set, so it stays 0 and the bar shows the wave pattern instead of a
        // fill. With Distance 20 the pattern repeats every 20 pixels.
        bar.Distance = 20;
        bar.Drift = 0;
        bar.ShowText = 1;
        const QImage image = bar.picture(100, 20);
        QCOMPARE(at(image, 5, 10), kBar);         // crest: the bar colour
        QCOMPARE(at(image, 15, 10), kBackground); // trough: the background
        // Every inner pixel of row 8 repeats 20 columns later, up to the last inner column, 97.
        for (int x = 2; x + 20 <= 97; ++x)
            QCOMPARE(at(image, x, 8), at(image, x + 20, 8));
        QCOMPARE(bar.displayText(), QString()); // no text while the maximum is 0

        // The pattern does not depend on the value.
        bar.setValue(42);
        QCOMPARE(bar.picture(100, 20), image);

        // Drift leans the stripes: the next row is shifted.
        bar.Drift = 36; // a fifth of a half wave per row: 2 pixels
        const QImage leaning = bar.picture(100, 20);
        // Row 11 holds at x 7 what row 10 holds at x 5, a shift of 2 pixels to the right per row.
        QCOMPARE(at(leaning, 7, 11), at(leaning, 5, 10));
    }

    void defaultsDoNotDivideByZero()
    {
        // Distance, both intensities and the percent grid at their defaults of 0.
        ProgressBarKT bar;
        // Only Enabled is set; with the maximum at 0 the picture must still be valid and show
        // waves.
        bar.Enabled = true;
        QImage pattern = bar.picture(120, 20);
        QVERIFY(!pattern.isNull());
        int distinct = 0;
        // Counts colour changes between neighbouring columns of the middle row, inside the border.
        for (int x = 3; x < 117; ++x)
            distinct += at(pattern, x, 10) != at(pattern, x - 1, 10);
        QVERIFY(distinct > 0); // a new bar shows waves

        bar.ShowGrid = true;
        bar.PercentGrid = 20;
        bar.setMaximum(100);
        bar.setValue(60);
        // The inner width is 124 − 4 = 120, so 60 % is 72 columns, x 2–73.
        const QImage image = bar.picture(124, 20);
        // No shade, no grid colour: the whole bar is its own colour.
        const QRect barArea(2, 2, 72, 16);
        QCOMPARE(countColour(image, barArea, bar.BarColor), barArea.width() * barArea.height());
    }

    void borderRingsAreCutForLowBars()
    {
        ProgressBarKT bar;
        setUp(bar);
        bar.BorderWidth = 3;
        bar.setMaximum(100);
        // At 8 pixels high, BorderWidth 3 gives only two rings: the outer one in the border colour
        // and the second halfway between border and background.
        const QImage image = bar.picture(40, 8);
        QCOMPARE(at(image, 0, 4), kBorder);
        QCOMPARE(at(image, 1, 4), HsvColor::Gradient(QColor(kBorder), QColor(kBackground), false, 50).rgb() & 0xFFFFFF);
        QCOMPARE(at(image, 2, 4), kBackground); // only two rings

        bar.BorderWidth = 0;
        const QImage noBorder = bar.picture(40, 8);
        // With no value set and no border, the whole 40 × 8 picture is background.
        QCOMPARE(countColour(noBorder, noBorder.rect(), kBackground), 40 * 8);
    }

    void gridLinesAtTwentyPercent()
    {
        ProgressBarKT bar;
        setUp(bar);
        bar.ShowGrid = true;
        bar.PercentGrid = 20;
        bar.GridShadowIntensity = 1.5;
        bar.setMaximum(100);
        bar.setValue(50);
        const QImage image = bar.picture(204, 20); // inner width 200: 1 % = 2 pixels
        // Grid line pairs end at the 20 and 40 percent columns (x = 41 and 81), nowhere else.
        QList<int> columnsWithLines;
        // Collects inner columns of the middle row whose colour is neither fill nor background,
        // which can only be grid lines.
        for (int x = 2; x <= 201; ++x)
            if (at(image, x, 10) != kBar && at(image, x, 10) != kBackground)
                columnsWithLines << x;
        // The 60 and 80 percent lines fall beyond the 50 % fill, which ends at x 101, and draw
        // nothing. Each drawn line is two columns wide, in two shades.
        QCOMPARE(columnsWithLines, (QList<int>{40, 41, 80, 81}));
        QVERIFY(at(image, 40, 10) != at(image, 41, 10)); // two shades
        QCOMPARE(at(image, 40, 3), kBar);                // the lines leave two rows free at the top
        QCOMPARE(at(image, 40, 4), at(image, 40, 10));
        // Vertically the lines run from row 4 to row 16; row 17, the last inner row, stays fill.
        QCOMPARE(at(image, 40, 16), at(image, 40, 10));
        QCOMPARE(at(image, 40, 17), kBar);

        bar.PercentGrid = 0;
        const QImage none = bar.picture(204, 20);
        // With PercentGrid 0 the filled half, x 2–101, is plain bar colour.
        QCOMPARE(countColour(none, QRect(2, 2, 100, 16), kBar), 100 * 16);
    }

    void barEdgesAreShaded()
    {
        ProgressBarKT bar;
        setUp(bar);
        bar.BarShadowWidth = 4;
        bar.BarShadowIntensity = 1.25;
        bar.setMaximum(100);
        bar.setValue(100);
        // The outermost top row of the fill has its HSV value multiplied by BarShadowIntensity,
        // the bottom row, y 17, has it divided, and the middle row keeps the plain colour.
        const QImage image = bar.picture(100, 20);
        const HsvColor::Hsv c = HsvColor::fromColor(QColor(kBar));
        QCOMPARE(at(image, 50, 2), HsvColor::toColor(c.h, c.s, c.v * 1.25).rgb() & 0xFFFFFF); // outermost top row
        QCOMPARE(at(image, 50, 17), HsvColor::toColor(c.h, c.s, c.v / 1.25).rgb() & 0xFFFFFF);
        QCOMPARE(at(image, 50, 10), kBar);
    }

    void texts_data()
    {
        // Mode 1 gives a rounded percentage and mode 2 the value and maximum with trailing zeros
        // dropped. Mode 3 fills the custom string with %1 value, %2 maximum and %3 what is left
        // (120 − 30 = 90). Mode 0, an unknown mode and a zero maximum give no text.
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("expected");
        QTest::newRow("percent rounds") << 1 << 45.6 << 100.0 << ""
                                        << "46%";
        QTest::newRow("percent over full") << 1 << 150.0 << 100.0 << ""
                                           << "150%";
        QTest::newRow("percent negative") << 1 << -20.0 << 100.0 << ""
                                          << "-20%";
        QTest::newRow("percent zero") << 1 << 0.0 << 100.0 << ""
                                      << "0%";
        QTest::newRow("value and maximum") << 2 << 37.0 << 120.0 << ""
                                           << "37 / 120";
        QTest::newRow("fractions") << 2 << 2.5 << 10.0 << ""
                                   << "2.5 / 10";
        QTest::newRow("custom") << 3 << 30.0 << 120.0 << "%1 of %2 (%3 left)"
                                << "30 of 120 (90 left)";
        QTest::newRow("unknown mode") << 4 << 30.0 << 120.0 << ""
                                      << "";
        QTest::newRow("no text") << 0 << 30.0 << 120.0 << ""
                                 << "";
        QTest::newRow("maximum zero") << 1 << 30.0 << 0.0 << ""
                                      << "";
    }

    void texts()
    {
        QFETCH(int, mode);
        QFETCH(double, value);
        QFETCH(double, maximum);
        QFETCH(QString, custom);
        QFETCH(QString, expected);
        ProgressBarKT bar;
        bar.ShowText = mode;
        bar.ShowTextCustomString = custom;
        bar.setMaximum(maximum);
        bar.setValue(value);
        QCOMPARE(bar.displayText(), expected);
    }

    void emptyTextBoxInTheMiddle()
    {
        ProgressBarKT bar;
        setUp(bar);
        // Mode 4 yields an empty text, yet the box behind the text is still drawn, centred and 14
        // pixels wide on row 10.
        bar.ShowText = 4;
        bar.ShowTextBox = true;
        bar.ShowTextBackground = 0xFF0000;
        bar.setMaximum(100);
        const QImage image = bar.picture(100, 20);
        QCOMPARE(at(image, 50, 10), QRgb(0xFF0000));
        QCOMPARE(countColour(image, QRect(2, 10, 96, 1), 0xFF0000), 14);
    }

    void gradient_data()
    {
        QTest::addColumn<QRgb>("from");
        QTest::addColumn<QRgb>("to");
        QTest::addColumn<bool>("longHue");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QRgb>("expected");
        // The short way takes the hue from red (0°) back through magenta (300°) to blue (240°);
        // the long way passes green at 120°.
        QTest::newRow("red to blue, short way") << QRgb(0xFF0000) << QRgb(0x0000FF) << false << 50.0 << QRgb(0xFF00FF);
        QTest::newRow("red to blue, long way") << QRgb(0xFF0000) << QRgb(0x0000FF) << true << 50.0 << QRgb(0x00FF00);
        QTest::newRow("start") << QRgb(0x4797EC) << QRgb(0xFFFFFF) << false << 0.0 << QRgb(0x4797EC);
        QTest::newRow("end") << QRgb(0x4797EC) << QRgb(0x123456) << false << 100.0 << QRgb(0x123456);
        // Black has no hue, so red's is used. Saturation and value each go halfway from 0 to 1,
        // giving HSV (0°, 0.5, 0.5), which is 0x80 red with 0x40 green and blue.
        QTest::newRow("black to red keeps red") << QRgb(0x000000) << QRgb(0xFF0000) << false << 50.0 << QRgb(0x804040);
    }

    void gradient()
    {
        QFETCH(QRgb, from);
        QFETCH(QRgb, to);
        QFETCH(bool, longHue);
        QFETCH(double, percent);
        QFETCH(QRgb, expected);
        QCOMPARE(HsvColor::Gradient(QColor(from), QColor(to), longHue, percent).rgb() & 0xFFFFFF, expected);
    }

    void greyToRedKeepsTheHueOfRed()
    {
        // Grey has no hue either: at every step green equals blue and red stays ahead, which is
        // the hue of red.
        for (int percent = 1; percent < 100; percent += 7) {
            const QColor c = HsvColor::Gradient(QColor(0x808080), QColor(0xFF0000), false, percent);
            QCOMPARE(c.green(), c.blue()); // a red: only saturation and value change
            QVERIFY(c.red() > c.green());
        }
    }

    void disabledBarIsGrey()
    {
        ProgressBarKT bar;
        setUp(bar);
        bar.BarColor = 0xE31400;
        bar.ShowText = 1;
        bar.ShowTextColor = 0x00FF00;
        bar.ShowGrid = true;
        bar.PercentGrid = 10;
        bar.GridShadowIntensity = 1.5;
        bar.BarShadowWidth = 3;
        bar.BarShadowIntensity = 1.25;
        bar.Enabled = false;
        bar.setMaximum(100);
        bar.setValue(70);
        // A braced list evaluates left to right, so the second picture is taken after
        // setMaximum(0). Both the filled bar and the wave pattern are checked for colourless
        // pixels.
        for (const QImage& image : {bar.picture(120, 20), (bar.setMaximum(0), bar.picture(120, 20))})
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 120; ++x)
                    QVERIFY2(isGrey(at(image, x, y)), qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        // A mid grey of value 0.4 becomes 0.7; black becomes 0.5.
        bar.BackgroundColor = 0x666666;
        bar.BorderWidth = 0;
        bar.setMaximum(100);
        bar.setValue(0);
        // 0.7 × 255 rounds to 179, which is 0xB3; 0.5 × 255 rounds to 128, which is 0x80.
        QCOMPARE(at(bar.picture(10, 10), 5, 5), QRgb(0xB3B3B3));
        bar.BackgroundColor = 0x000000;
        QCOMPARE(at(bar.picture(10, 10), 5, 5), QRgb(0x808080));
    }

    void nothingIsDrawnWithoutSize()
    {
        ProgressBarKT bar;
        // A zero width or height gives a null image instead of a drawing.
        QVERIFY(bar.picture(0, 20).isNull());
        QVERIFY(bar.picture(20, 0).isNull());
    }

    void widgetPaintsThePicture()
    {
        ProgressBarKT bar;
        setUp(bar);
        bar.resize(120, 20);
        bar.setMaximum(100);
        bar.setValue(30);
        // The grabbed pixmap is converted to premultiplied ARGB32, because QImage comparison also
        // looks at the format and must match picture's result.
        const QImage grabbed = bar.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(grabbed, bar.picture(120, 20));
    }

    void valueMayBeSetFromAnotherThread()
    {
        ProgressBarKT bar;
        bar.setMaximum(100);
        // Every value is set from a worker thread, ending at 100.
        std::thread worker([&bar] {
            for (int i = 0; i <= 100; ++i)
                bar.setValue(i);
        });
        worker.join();
        // Runs events pending for the GUI thread after the worker ends, before Value is read.
        QCoreApplication::processEvents();
        QCOMPARE(bar.Value(), 100.0);
    }
};

QTEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
