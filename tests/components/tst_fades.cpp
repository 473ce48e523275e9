/*
 * Tests App::DoEvents, the colour fades of FadingText and the window fades of NRVWindowFader.
 * Before each test, init replaces the Ticks source with SteppingTicks, which moves on by a fixed
 * step at every read and can run a callback first; a fade's length therefore depends on reads, and
 * callbacks can sample colours mid-fade. FadingText calls return only when their fade has ended.
 * NRVWindowFader calls return while Transitioning is still set, so those tests spin the event loop
 * with QTRY_ macros. ReportingFader exposes the fader's protected transition reports, and cleanup
 * removes the custom source.
 */
#include "components/FadingText.h"
#include "components/HsvColor.h"
#include "components/NRVWindowFader.h"
#include "platform/AppServices.h"
#include "platform/Ticks.h"

#include <QPointer>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

#include <functional>

namespace {
// Ticks that move on by a step on every reading, so a fade runs a known number of passes.
struct SteppingTicks {
    // now is the value the next read returns. step is added after each read, so reads give 0, 3,
    // 6, and so on. onRead runs before the value is taken.
    qint64 now = 0;
    qint64 step = 3;
    std::function<void()> onRead;
    void install()
    {
        // The lambda captures this, so the source is only valid while this SteppingTicks lives.
        // TestFades keeps it as a member, and cleanup removes the source.
        Ticks::setSource([this] {
            if (onRead)
                onRead();
            // The value is returned before it advances, so the first read of a test is 0.
            const qint64 t = now;
            now += step;
            return t;
        });
    }
};

// Answers each WhoIsMyDaddy call with window, which may be null, and counts the calls in asked.
// Tests use the count to see when the fader asks again and when it keeps its window.
struct FaderOwner : NRVWindowFader::Events {
    QWidget* window = nullptr;
    int asked = 0;
    QWidget* WhoIsMyDaddy(NRVWindowFader*) override
    {
        ++asked;
        return window;
    }
};

// Counts close events and hands each one to QWidget, so the close still goes ahead. A count of 0
// shows that a fade only hid the window.
class ClosingWindow : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        QWidget::closeEvent(event);
    }
};

// Delivers everything posted so far. With no fade running, nothing else can change the window afterwards: a fade's
// steps are the only thing the fader times.
void settle()
{
    // Posted events are delivered first, then whatever they queued in turn.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Reaches the fader's transition reports, which the window system would send.
class ReportingFader : public NRVWindowFader {
public:
    using NRVWindowFader::WindowTransitionCompleted;
    using NRVWindowFader::WindowTransitionStarted;
};
} // namespace

// Each slot sets up its own windows. The shared ticks member is reset by init, so no test sees
// another's reads or callback.
class TestFades : public QObject {
    Q_OBJECT
    SteppingTicks ticks;

private slots:
    void init()
    {
        // Resets to now 0, step 3 and no callback before installing.
        ticks = SteppingTicks();
        ticks.install();
    }
    void cleanup() { Ticks::setSource(nullptr); }

    // ---- the event processing that fades rely on

    void doEventsRunsWhatIsPosted()
    {
        bool ran = false;
        // The zero-time timer only runs if DoEvents processes events.
        QTimer::singleShot(0, this, [&ran] { ran = true; });
        QElapsedTimer clock;
        clock.start();
        App::DoEvents(10);
        QVERIFY(ran);
        // DoEvents(10) must also wait about 10 ms; the check allows 9 for timer granularity.
        QVERIFY(clock.elapsed() >= 9);
        App::DoEvents(-1); // returns at once
    }

    // ---- fading text

    void startsAsDesigned_data()
    {
        QTest::addColumn<int>("startAs");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QRgb>("colour");
        // StartAs 0 starts faded in: shown, with InColor. StartAs 1 starts faded out: hidden, with
        // OutColor.
        QTest::newRow("faded in") << 0 << true << QRgb(0xD61100);
        QTest::newRow("faded out") << 1 << false << QRgb(0xF7F4F4);
    }

    // The properties are set before window.show(), and the starting state is checked right after
    // showing.
    void startsAsDesigned()
    {
        QFETCH(int, startAs);
        QFETCH(bool, visible);
        QFETCH(QRgb, colour);
        QWidget window;
        auto* text = new FadingText(&window);
        text->StartAs = startAs;
        text->InColor = 0xD61100;
        text->OutColor = 0xF7F4F4;
        text->FadeTicks = 30;
        window.show();
        QCOMPARE(text->isVisible(), visible);
        QCOMPARE(text->textColor(), colour);
        QCOMPARE(text->IsFadedIn(), startAs == 0);
    }

    void fadeInAndOut()
    {
        QWidget window;
        auto* text = new FadingText(&window);
        text->setText(QStringLiteral("Click to Continue !"));
        text->StartAs = 1;
        text->InColor = 0xD61100;
        text->OutColor = 0xF7F4F4;
        text->FadeTicks = 30;
        window.show();
        QVERIFY(!text->isVisible());

        QList<QRgb> seen;
        // Each tick read records the current colour, so seen holds the colours the fade went
        // through.
        ticks.onRead = [&] { seen << text->textColor(); };
        text->FadeIn();
        QVERIFY(text->isVisible());
        QCOMPARE(text->textColor(), QRgb(0xD61100));
        QVERIFY(text->IsFadedIn());
        QVERIFY(seen.size() >= 5); // it went through steps
        // The first read comes before any step, so the first sample is still OutColor.
        QCOMPARE(seen.first(), QRgb(0xF7F4F4));

        // FadeOut ends hidden and at OutColor, the reverse of FadeIn.
        text->FadeOut();
        QVERIFY(!text->isVisible());
        QCOMPARE(text->textColor(), QRgb(0xF7F4F4));
        QVERIFY(!text->IsFadedIn());
    }

    void fadeFollowsTheHue_data()
    {
        QTest::addColumn<QRgb>("from");
        QTest::addColumn<QRgb>("to");
        QTest::newRow("grey to red stays red") << QRgb(0x808080) << QRgb(0xFF0000);
        // Both ends are fully saturated hues taken from HsvColor, on either side of hue 0.
        QTest::newRow("hue 0.9 to 0.1 passes red")
            << HsvColor::toColor(0.9, 1, 1).rgb() << HsvColor::toColor(0.1, 1, 1).rgb();
    }

    // Every sampled colour must keep a hue within 0.01 of [0.9, 1] or [0, 0.1]. A fade from 0.9 to
    // 0.1 must therefore cross hue 0 rather than go through 0.5. Samples with saturation below
    // 0.05 are skipped, because hue means little near grey.
    void fadeFollowsTheHue()
    {
        QFETCH(QRgb, from);
        QFETCH(QRgb, to);
        FadingText text;
        // rgb() sets the top alpha byte, and the mask strips it so the colour properties get plain
        // 24-bit values.
        text.OutColor = from & 0xFFFFFF;
        text.InColor = to & 0xFFFFFF;
        text.FadeTicks = 30;
        text.StartAs = 1;
        text.open();
        QList<QRgb> seen;
        // A step of 1 gives more than ten samples over 30 ticks, which makes the hue check
        // meaningful.
        ticks.step = 1;
        ticks.onRead = [&] { seen << text.textColor(); };
        text.FadeIn();
        QVERIFY(seen.size() > 10);
        for (QRgb c : seen) {
            const HsvColor::Hsv hsv = HsvColor::fromColor(QColor(c));
            if (hsv.s < 0.05)
                continue;
            QVERIFY2(hsv.h <= 0.1 + 0.01 || hsv.h >= 0.9 - 0.01, qPrintable(QString::number(hsv.h)));
        }
    }

    void timeJumpEndsTheFade()
    {
        FadingText text;
        text.InColor = 0x0000FF;
        text.OutColor = 0xFFFFFF;
        text.FadeTicks = 30;
        // A step of 1000 is past FadeTicks 30 at the second read. The fade then stops after two
        // reads, at InColor.
        ticks.step = 1000;
        int reads = 0;
        ticks.onRead = [&] { ++reads; };
        text.FadeIn();
        QCOMPARE(reads, 2); // start, then once past the end
        QCOMPARE(text.textColor(), QRgb(0x0000FF));
    }

    void fadeWithoutLengthEnds_data()
    {
        QTest::addColumn<int>("fadeTicks");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }

    // A zero or negative FadeTicks ends each fade at once at its target colour. The text has no
    // parent, so isHidden is checked rather than isVisible.
    void fadeWithoutLengthEnds()
    {
        QFETCH(int, fadeTicks);
        FadingText text;
        text.InColor = 0x00FF00;
        text.OutColor = 0x000000;
        text.FadeTicks = fadeTicks;
        text.FadeIn();
        QCOMPARE(text.textColor(), QRgb(0x00FF00));
        text.FadeOut();
        QCOMPARE(text.textColor(), QRgb(0x000000));
        QVERIFY(text.isHidden());
    }

    void fadeOutDuringFadeInOnlyHides()
    {
        QWidget window;
        auto* text = new FadingText(&window);
        text->StartAs = 1;
        text->InColor = 0xD61100;
        text->OutColor = 0xF7F4F4;
        text->FadeTicks = 30;
        window.show();
        // The timer fires inside FadeIn's own event processing, so FadeOut is called while the
        // fade in runs.
        QTimer::singleShot(0, text, [text] { text->FadeOut(); });
        text->FadeIn();
        QVERIFY(!text->isVisible());
        // That FadeOut only hides the text: the running fade in still ends with IsFadedIn true.
        QVERIFY(text->IsFadedIn());
    }

    void fadeInDuringFadeOutOnlyShows()
    {
        QWidget window;
        auto* text = new FadingText(&window);
        text->StartAs = 0;
        text->InColor = 0xD61100;
        text->OutColor = 0xF7F4F4;
        text->FadeTicks = 30;
        window.show();
        bool shownMeanwhile = false;
        // Runs during FadeOut. The text is hidden first, so the check shows that this FadeIn makes
        // it visible again right away.
        QTimer::singleShot(0, text, [&] {
            text->hide();
            text->FadeIn();
            shownMeanwhile = text->isVisible();
        });
        text->FadeOut();
        QVERIFY(shownMeanwhile);
        QVERIFY(!text->isVisible());
        // The outer FadeOut still finishes, ending hidden at OutColor.
        QCOMPARE(text->textColor(), QRgb(0xF7F4F4));
    }

    void textClosedWithItsWindowDuringAFade()
    {
        // The window is allocated on the heap because the timer deletes it during the fade. The
        // QPointer turns null when the text is destroyed along with it.
        auto* window = new QWidget;
        QPointer<FadingText> text = new FadingText(window);
        text->InColor = 0xD61100;
        text->OutColor = 0xF7F4F4;
        text->FadeTicks = 30;
        window->show();
        QTimer::singleShot(0, window, [window] { delete window; });
        text->FadeIn();
        // FadeIn has to return after its text was destroyed mid-fade.
        QVERIFY(text.isNull());
    }

    // ---- window fader (timed by the ticks: the transition lasts 15 of them)

    void fadeInShowsTheWindow()
    {
        ClosingWindow window;
        FaderOwner owner;
        owner.window = &window;
        NRVWindowFader fader;
        fader.setEvents(&owner);
        // The window is asked for once, and the fade starts without blocking: Transitioning is
        // still set on return.
        fader.FadeIn();
        QVERIFY(fader.Transitioning);
        QTRY_VERIFY(!fader.Transitioning);
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowOpacity(), 1.0);
        QCOMPARE(owner.asked, 1);

        // FadeOut(false) hides the window without closing it, and the fader reuses the window it
        // already has.
        fader.FadeOut(false);
        QTRY_VERIFY(!fader.Transitioning);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.closes, 0);
        QCOMPARE(owner.asked, 1); // the window is asked for once

        fader.FadeIn(0.1);
        QTRY_VERIFY(!fader.Transitioning);
        // FadeOut(true) ends by closing the window, so closes reaches 1.
        fader.FadeOut(true);
        QTRY_VERIFY(!fader.Transitioning);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.closes, 1);
    }

    void requestDuringATransitionIsDropped()
    {
        ClosingWindow window;
        FaderOwner owner;
        owner.window = &window;
        NRVWindowFader fader;
        fader.setEvents(&owner);
        fader.FadeIn();
        // Calls made while Transitioning is set are ignored, not queued. The check below runs the
        // ticks 1000 past and settles, and the window is still shown and unclosed.
        fader.FadeOut(true); // dropped
        fader.FadeIn();      // starts nothing either
        QTRY_VERIFY(!fader.Transitioning);
        QVERIFY(window.isVisible());
        QCOMPARE(window.closes, 0);
        ticks.now += 1000; // far past any fade that might still be pending
        settle();
        QVERIFY(!fader.Transitioning);
        QVERIFY(window.isVisible());
        QCOMPARE(window.closes, 0);

        fader.FadeOut(true); // now it goes through
        QTRY_COMPARE(window.closes, 1);
        QVERIFY(!window.isVisible());
    }

    void otherTransitionsLeaveTheWindowAlone()
    {
        ClosingWindow window;
        window.show();
        FaderOwner owner;
        owner.window = &window;
        ReportingFader fader;
        fader.setEvents(&owner);
        // A start report sets Transitioning, and the completion report clears it. Neither report
        // nor the FadeOut dropped between them hides or closes the window.
        fader.WindowTransitionStarted(1, 3);
        QVERIFY(fader.Transitioning);
        fader.FadeOut(true); // dropped while transitioning
        fader.WindowTransitionCompleted(2, 3);
        QVERIFY(!fader.Transitioning);
        QVERIFY(window.isVisible());
        QCOMPARE(window.closes, 0);
    }

    void noWindowStartsNothing()
    {
        FaderOwner owner;
        NRVWindowFader fader;
        fader.setEvents(&owner);
        // With no window, FadeIn starts no transition.
        fader.FadeIn();
        QVERIFY(!fader.Transitioning);
        fader.FadeOut(true);
        // A missing window is not remembered, so FadeOut asks for it again.
        QCOMPARE(owner.asked, 2); // asked again while it has none
    }

    void windowClosedDuringAFadeIsLeftAlone()
    {
        ClosingWindow window;
        FaderOwner owner;
        owner.window = &window;
        NRVWindowFader fader;
        fader.setEvents(&owner);
        fader.FadeIn();
        // Closing the window mid-fade ends the transition at once. Later ticks do not show it
        // again.
        window.close();
        QVERIFY(!fader.Transitioning);
        ticks.now += 1000;
        settle();
        QVERIFY(!fader.Transitioning);
        QVERIFY(!window.isVisible()); // not shown again

        // Destroyed during a fade: nothing touches it afterwards.
        auto* doomed = new QWidget;
        FaderOwner owner2;
        owner2.window = doomed;
        NRVWindowFader fader2;
        fader2.setEvents(&owner2);
        // The fade starts, then its window is deleted. The fader must still finish without using
        // it.
        fader2.FadeIn();
        delete doomed;
        ticks.now += 1000;
        QTRY_VERIFY(!fader2.Transitioning);
    }

    // The window system hides a window that is minimised; it is still the user's window and the fade goes on.
    void minimisedDuringAFadeStillEnds()
    {
        ClosingWindow window;
        FaderOwner owner;
        owner.window = &window;
        NRVWindowFader fader;
        fader.setEvents(&owner);
        // Sends a spontaneous hide event through notify, as the window system does when a window
        // is minimised, rather than calling hide().
        auto minimise = [&window] { // as the window system sends it
            QHideEvent hide;
            QSpontaneKeyEvent::setSpontaneous(&hide);
            QCoreApplication::instance()->notify(&window, &hide);
        };
        fader.FadeIn();
        minimise();
        QTRY_VERIFY(!fader.Transitioning);
        QVERIFY(window.isVisible());
        // The fade in finishes at full opacity despite the hide.
        QCOMPARE(window.windowOpacity(), 1.0); // not left half faded

        fader.FadeOut(true);
        minimise();
        // The fade out still ends by closing the window.
        QTRY_COMPARE(window.closes, 1); // the splash still closes itself
    }
};

QTEST_MAIN(TestFades)
#include "tst_fades.moc"
