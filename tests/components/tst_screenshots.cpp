// Renders every drawn control to a PNG under <build>/screenshots, so that they can be looked at.
#include "components/DimpleKT.h"
#include "components/FadingText.h"
#include "components/Pictures.h"
#include "components/ProgressBarKT.h"
#include "components/ProgressGroupBox.h"

#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {
// Window colour behind the lights, the fading text and the page, set through
// paintWindowBackground.
constexpr QRgb kWindow = 0xF2F7F7;

// The progress page's bar look.
void pageLook(ProgressBarKT& bar)
{
    bar.BarShadowIntensity = 1.25;
    bar.GridShadowIntensity = 1.5;
    bar.BackgroundColor = 0xEBEFEF;
    bar.BorderColor = 0x8C8C8C;
    bar.BorderWidth = 3;
    bar.BarColor = 0x4797EC;
    bar.BarEndColor = 0xFFFFFF;
    bar.BarShadowWidth = 4;
    bar.ShowText = 1;
    bar.ShowTextColor = 0x000000;
    bar.ShowTextBackground = 0xEBEFEF;
    bar.ShowGrid = true;
    bar.PercentGrid = 20;
    // Distance and Drift shape the wave pattern, which shows in bar_waves, where the maximum is 0.
    bar.Distance = 36;
    bar.Drift = 12;
    bar.Enabled = true;
}

// Fills the widget with kWindow; autoFillBackground makes the palette's Window colour get painted
// under the child widgets.
void paintWindowBackground(QWidget& w)
{
    QPalette p = w.palette();
    p.setColor(QPalette::Window, QColor(kWindow));
    w.setPalette(p);
    w.setAutoFillBackground(true);
}

// Answers each ProgressGroupBox's questions: the page it lives on, and its bar and light, found by
// the box's index in boxes. The three lists must be appended together so the indices match. An
// unknown box gets index -1, and QList::value then returns a null pointer.
struct Rows : ProgressGroupBox::Events {
    QList<ProgressGroupBox*> boxes;
    QList<ProgressBarKT*> bars;
    QList<DimpleKT*> lights;
    QWidget* page = nullptr;
    QWidget* WhoIsMyDaddy(ProgressGroupBox*) override { return page; }
    ProgressBarKT* WhoIsMySon(ProgressGroupBox* b) override { return bars.value(boxes.indexOf(b)); }
    DimpleKT* WhoIsMyDaughter(ProgressGroupBox* b) override { return lights.value(boxes.indexOf(b)); }
};
} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT
    QDir out;
    // Every saved file, read back by allWritten at the end.
    QStringList written;

    // Grabs the widget into a pixmap and writes it as name.png; a failed write fails the test with
    // the file path as its message.
    void save(QWidget& widget, const QString& name)
    {
        const QString file = out.filePath(name + QStringLiteral(".png"));
        QVERIFY2(widget.grab().save(file), qPrintable(file));
        written << file;
    }

private slots:
    void initTestCase()
    {
        // The screenshots directory sits beside the test binary's directory; mkpath creates it if
        // needed.
        out = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        QVERIFY(out.mkpath(QStringLiteral(".")));
    }

    void bars_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("bar_45") << 45.0 << 100.0 << true;
        QTest::newRow("bar_150") << 150.0 << 100.0 << true;
        QTest::newRow("bar_0") << 0.0 << 100.0 << true;
        QTest::newRow("bar_waves") << 0.0 << 0.0 << true;
        QTest::newRow("bar_disabled") << 70.0 << 100.0 << false;
    }

    void bars()
    {
        QFETCH(double, value);
        QFETCH(double, maximum);
        QFETCH(bool, enabled);
        ProgressBarKT bar;
        pageLook(bar);
        // Enabled is set after pageLook, which enables the bar, so the bar_disabled row takes
        // effect.
        bar.Enabled = enabled;
        // 708 × 20 is the size of the bars on the progress page.
        bar.resize(708, 20);
        bar.setMaximum(maximum);
        bar.setValue(value);
        // The file is named after the data tag, for example bar_45.png.
        save(bar, QString::fromLatin1(QTest::currentDataTag()));
    }

    void otherBarLooks()
    {
        ProgressBarKT hash; // the duplicate pane's hash bar
        pageLook(hash);
        hash.BackgroundColor = 0xE8E8E8;
        hash.BorderColor = 0xB2B2B2;
        hash.BorderWidth = 2;
        hash.resize(194, 15);
        hash.setMaximum(100);
        hash.setValue(62);
        save(hash, QStringLiteral("bar_hash"));

        ProgressBarKT fancy;
        pageLook(fancy);
        // The fill grades from the red BarColor to the green BarEndColor, with the custom text "80
        // of 120 (40 left)" on a white box.
        fancy.UseGradient = true;
        fancy.BarColor = 0xE31400;
        fancy.BarEndColor = 0x00D806;
        fancy.ShowText = 3;
        fancy.ShowTextCustomString = QStringLiteral("%1 of %2 (%3 left)");
        fancy.ShowTextBox = true;
        fancy.ShowTextBackground = 0xFFFFFF;
        fancy.resize(300, 24);
        fancy.setMaximum(120);
        fancy.setValue(80);
        save(fancy, QStringLiteral("bar_gradient_text"));
    }

    void lights()
    {
        const QList<QPair<QString, QRgb>> states = {{QStringLiteral("pending"), 0xCC2828},
                                                    {QStringLiteral("running"), 0xE5DD00},
                                                    {QStringLiteral("done"), 0x00D806}};
        // For each state and size the same light is saved plain, pressed and disabled. Pressed is
        // cleared first, so the disabled shot shows the unpressed face.
        for (const auto& [name, colour] : states) {
            for (int size : {16, 64}) {
                QWidget frame;
                paintWindowBackground(frame);
                // Leaves four pixels of window colour around the light.
                frame.resize(size + 8, size + 8);
                // Owned by frame and deleted with it at the end of each pass.
                auto* light = new DimpleKT(&frame);
                light->setGeometry(4, 4, size, size);
                light->setBackgroundColor(colour);
                save(frame, QStringLiteral("light_%1_%2").arg(name).arg(size));
                light->Pressed = true;
                save(frame, QStringLiteral("light_%1_%2_pressed").arg(name).arg(size));
                light->Pressed = false;
                light->setEnabled(false);
                save(frame, QStringLiteral("light_%1_%2_disabled").arg(name).arg(size));
            }
        }
    }

    void fadingText()
    {
        QWidget frame;
        paintWindowBackground(frame);
        frame.resize(448, 31);
        auto* text = new FadingText(&frame);
        text->setGeometry(20, 8, 408, 15);
        text->setAlignment(Qt::AlignCenter);
        QFont f = text->font();
        f.setPixelSize(12);
        text->setFont(f);
        text->setText(QStringLiteral("Click to Continue !"));
        text->StartAs = 0;
        text->InColor = 0xD61100;
        text->OutColor = 0xF7F4F4;
        text->FadeTicks = 1;
        text->open();
        save(frame, QStringLiteral("fadingtext_in"));
        text->FadeOut();
        text->show(); // hidden at the end of the fade; shown here to see its out colour
        save(frame, QStringLiteral("fadingtext_out"));
    }

    void progressPage()
    {
        // Built on a page that is not shown, so the boxes change at once.
        QStackedWidget stack;
        stack.resize(800, 420);
        auto* blank = new QWidget;
        auto* page = new QWidget;
        paintWindowBackground(*page);
        // blank is added first and stays the current widget, so page is hidden while it is built.
        stack.addWidget(blank);
        stack.addWidget(page);
        Rows rows;
        rows.page = page;
        // Light colours per row: two done green, one running yellow and two pending red, as in the
        // lights test's states.
        const QRgb colours[5] = {0x00D806, 0x00D806, 0xE5DD00, 0xCC2828, 0xCC2828};
        for (int i = 0; i < 5; ++i) {
            auto* light = new DimpleKT(page);
            light->setGeometry(20, 50 + 72 * i, 16, 16);
            light->setBackgroundColor(colours[i]);
            light->setEnabled(true);
            auto* box = new ProgressGroupBox(page);
            // Each row sits 72 pixels below the last; a row's light, box and bar start at y 50, 52
            // and 79 plus 72 × i.
            box->setGeometry(48, 52 + 72 * i, 732, 60);
            box->setTitle(QStringLiteral("Step %1").arg(i + 1));
            auto* bar = new ProgressBarKT(page);
            bar->setGeometry(60, 79 + 72 * i, 708, 20);
            pageLook(*bar);
            bar->setMaximum(100);
            // Every box shares rows to find its bar and light.
            box->setEvents(&rows);
            rows.boxes << box;
            rows.bars << bar;
            rows.lights << light;
        }
        // Each box is opened and then collapsed before the third is expanded for the picture.
        for (ProgressGroupBox* box : rows.boxes) {
            box->open();
            box->setCollapsed(true);
        }
        rows.boxes[2]->setTitle(
            QStringLiteral("Copying files ...        About 2 minutes left        41 of 90 Items done."));
        // 41 of 90 items is about 45.6 %.
        rows.bars[2]->setValue(41.0 / 90 * 100);
        rows.boxes[2]->setCollapsed(false);
        // Switching to page shows it for the grab.
        stack.setCurrentWidget(page);
        save(*page, QStringLiteral("progress_page"));
        // The fifth box was placed at 52 + 4 × 72 = 340; after collapsing, it is expected at 52 +
        // 168 + 30 = 250.
        QCOMPARE(rows.boxes[4]->y(), 52 + 4 * 42 + 30); // four collapsed rows above, one of them expanded
    }

    // The program's pictures where the windows show them: logos, start window buttons, toolbar, badge.
    void pictures()
    {
        QWidget frame;
        paintWindowBackground(frame);
        frame.resize(620, 240);
        int x = 10;
        // The two logos at 128 × 128, 140 pixels apart; each must load.
        for (const QImage& logo : {Pictures::normpic(), Pictures::revpic()}) {
            QVERIFY(!logo.isNull());
            auto* canvas = new QLabel(&frame);
            canvas->setGeometry(x, 10, 128, 128);
            canvas->setPixmap(QPixmap::fromImage(logo));
            x += 140;
        }
        x = 10;
        // Three bevel pictures on 80-pixel tool buttons with 64-pixel icons.
        for (const QImage& picture : {Pictures::bevelsplit(), Pictures::bevelunsplit(), Pictures::bevelpreferences()}) {
            QVERIFY(!picture.isNull());
            auto* bevel = new QToolButton(&frame);
            bevel->setGeometry(x, 150, 80, 80);
            bevel->setIconSize(QSize(64, 64));
            bevel->setIcon(QPixmap::fromImage(picture));
            x += 90;
        }
        // The toolbar at the style's own icon size and at the pictures' own 32 pixels.
        int y = 10;
        for (int iconSize : {0, 32}) {
            auto* bar = new QToolBar(&frame);
            // Size 0 keeps the style's icon size.
            if (iconSize > 0)
                bar->setIconSize(QSize(iconSize, iconSize));
            bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            const QList<QPair<QString, QImage>> items = {{QStringLiteral("Split"), Pictures::normpicsmall()},
                                                         {QStringLiteral("UnSplit"), Pictures::revpicsmall()},
                                                         {QStringLiteral("Preferences"), Pictures::preferencespic()},
                                                         {QStringLiteral("Log Files"), Pictures::logsmall()}};
            for (const auto& [name, picture] : items) {
                QVERIFY(!picture.isNull());
                bar->addAction(QIcon(QPixmap::fromImage(picture)), name);
            }
            // adjustSize gives the toolbar, which has no layout, its size hint before it is placed
            // 70 pixels below the previous one.
            bar->adjustSize();
            bar->move(300, y);
            y += 70;
        }
        auto* badge = new QLabel(&frame);
        badge->setGeometry(300, 160, 146, 20);
        badge->setPixmap(QPixmap::fromImage(Pictures::ToolBadgeSmall()));
        save(frame, QStringLiteral("pictures"));
    }

    // Runs after the other slots, as QtTest calls them in declaration order, and checks that each
    // written PNG reads back as a non-empty image.
    void allWritten()
    {
        for (const QString& file : written) {
            const QImage image(file);
            QVERIFY2(!image.isNull() && image.width() > 0, qPrintable(file));
        }
        qInfo("%lld screenshots in %s", static_cast<long long>(written.size()), qPrintable(out.absolutePath()));
    }
};

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
