/*
 * The splash window's controls are built at fixed positions, and then its open sequence runs:
 * background, placement, a close timer with a four-second period, and a fade-in. The close timer,
 * a click and Ctrl+W all lead to WinClose. m_closing makes sure only the first call takes effect.
 * A call made while the fade-in still runs is held in m_closeAfterFadeIn and carried out by
 * Fader_Ended. WinClose asks the application for the start window before it fades out and closes.
 * closeEvent marks the window as closing, stops the timer and closes the full disclaimer box,
 * whichever way the window is closed.
 */
#include "app/Splash.h"

#include "app/QuilletApplication.h"
#include "app/ShellWindows.h"
#include "app/TickTimer.h"
#include "components/FadingText.h"
#include "components/Mr_Manual.h"
#include "components/Pictures.h"
#include "platform/AppServices.h"
#include "platform/Text.h"
#include "platform/gui/MessageLayer.h"
#include "platform/gui/TextSize.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace {
// The texts are looked up by name through namedText with the "Splash." prefix.
constexpr NamedText kTexts[] = {
    {"kReadEntireDisclaimer", "Read the entire Disclaimer"},
    {"kCopyright", "Copyright \xc2\xa9 the Quillet developers"},
    {"kTranslation", "  "},
    {"kClickToContinue", "Click to Continue !"},
};

constexpr unsigned kBackground = 0xF2F7F7;
// At a 4000 ms period, the first firing (4 s) shows the prompt, the second (8 s) does nothing, and
// the third (12 s) closes the window.
constexpr int kClosePeriod = 4000; // ms between the close timer's firings

QPixmap picture(const QString& name, const QSize& size, const QWidget* on)
{
    const QIcon icon = Pictures::icon(name);
    // A missing picture gives a null pixmap, so the label stays empty. The pixmap is made at the
    // window's device pixel ratio.
    return icon.isNull() ? QPixmap() : icon.pixmap(size, on->devicePixelRatioF());
}
} // namespace

QString Splash::Text(const char* name)
{
    return namedText(kTexts, "Splash.", name);
}

Splash::Splash() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Splash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    setFixedSize(kWidth, kHeight);

    Logo = new QLabel(this);
    Logo->setObjectName(QStringLiteral("Logo"));
    Logo->setGeometry(20, 14, 128, 128);
    // The pixmap is taken at the window's pixel ratio while it is being built.
    Logo->setPixmap(picture(QStringLiteral("normpic"), QSize(128, 128), this));

    const Qt::Alignment centred = Qt::AlignHCenter;
    TitleT = ShellWindows::staticText(this, QStringLiteral("TitleT"), QRect(160, 19, 268, 23),
                                      QStringLiteral("Quillet"), 20, true, centred);
    VersionT = ShellWindows::staticText(this, QStringLiteral("VersionT"), QRect(160, 64, 268, 15), QString(), 12, false,
                                        centred);
    CopyT = ShellWindows::staticText(this, QStringLiteral("CopyT"), QRect(160, 104, 268, 15), Text("kCopyright"), 12,
                                     false, centred);
    TransT = ShellWindows::staticText(this, QStringLiteral("TransT"), QRect(20, 138, 408, 15), Text("kTranslation"), 12,
                                      false, centred);
    QFont italic = TransT->font();
    italic.setItalic(true);
    TransT->setFont(italic);

    Disclaimer = new QPlainTextEdit(this);
    Disclaimer->setObjectName(QStringLiteral("Disclaimer"));
    Disclaimer->setGeometry(20, 176, 408, 91);
    Disclaimer->setReadOnly(true);
    Disclaimer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Disclaimer->setFocusPolicy(Qt::NoFocus); // no focus ring; the keys stay the window's
    TextSize::set(Disclaimer, 10);
    QPalette field = Disclaimer->palette();
    field.setColor(QPalette::Base, QColor(QRgb(0xFCFFFF)));
    field.setColor(QPalette::Text, Qt::black);
    Disclaimer->setPalette(field);

    Bevel = new QPushButton(Text("kReadEntireDisclaimer"), this);
    Bevel->setObjectName(QStringLiteral("Bevel"));
    Bevel->setGeometry(74, 279, 300, 19);
    Bevel->setFocusPolicy(Qt::NoFocus);
    ShellWindows::textSize(Bevel, 10);
    connect(Bevel, &QPushButton::clicked, this, &Splash::Bevel_Action);

    CloseTimer = new TickTimer(this);
    CloseTimer->setObjectName(QStringLiteral("CloseTimer"));
    CloseTimer->setPeriod(1000);
    connect(CloseTimer, &TickTimer::Action, this, &Splash::CloseTimer_Action);

    Fader = new ShellWindows::Fader(this, this);
    Fader->setObjectName(QStringLiteral("Fader"));
    // The fader's end report is routed to Fader_Ended; only a finished fade-in matters there.
    Fader->ended = [this](int action) { Fader_Ended(action); };

    ContinueText = new FadingText(this);
    ContinueText->setObjectName(QStringLiteral("ContinueText"));
    ContinueText->setGeometry(20, 316, 408, 15);
    ContinueText->setText(Text("kClickToContinue"));
    ContinueText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ShellWindows::textSize(ContinueText, 12);
    ContinueText->StartAs = 1;
    ContinueText->FadeTicks = 30;
    ContinueText->InColor = 0xD61100;
    ContinueText->OutColor = 0xF7F4F4;

    // The controls' open events, then the window's.
    VersionT_Open();
    Disclaimer_Open();
    ContinueText->open();
    ShellWindows::addSharedCommands(this, [this] { _MenuCloseWindow_Action(); });
    Event_Open();
}

void Splash::VersionT_Open()
{
    VersionT->setText(App::ShortVersion());
}

void Splash::Disclaimer_Open()
{
    // A carriage return in the help text becomes a line break, as in staticText.
    Disclaimer->setPlainText(
        Mr_Manual::GetHelpString(QStringLiteral("ShortDisclaimer")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

void Splash::Event_Open()
{
    ShellWindows::setBackground(this, kBackground);
    move(ShellWindows::placement(size(), ShellWindows::availableArea()));
    // setPeriod counts the period from now. Enabling then starts a fresh period, so the first
    // firing comes four seconds after the fade-in begins.
    CloseTimer->setPeriod(kClosePeriod);
    CloseTimer->setEnabled(true);
    // The timer's firings are counted from zero from this open on.
    CloseCounter = 0;
    Fader->FadeIn();
}

void Splash::CloseTimer_Action()
{
    ++CloseCounter;
    if (CloseCounter == 1) {
        // The prompt's fade lets the event loop run: a click meanwhile may close the window.
        QPointer<Splash> self(this);
        ContinueText->FadeIn();
        if (!self)
            return;
    }
    // The counter only grows, so the close is started once, at the third firing.
    if (CloseCounter == 3)
        WinClose();
}

void Splash::WinClose()
{
    if (m_closing)
        return;
    // The timer stops even when the close is deferred. The deferred close then comes only from
    // Fader_Ended, and m_closing stays false until then.
    CloseTimer->setEnabled(false);
    if (Fader->Transitioning) {
        // Still fading in: the close follows when that fade has ended.
        m_closeAfterFadeIn = true;
        return;
    }
    // Set before any call that may run the event loop, so a click or a timer firing during those
    // calls returns at once.
    m_closing = true;
    // The full disclaimer goes first: the window that follows must take clicks at once.
    closeDisclaimer();
    // The next window shows before this one goes, so that the program never stands without a window.
    QPointer<Splash> self(this);
    // Without an application object no start window is asked for, but the splash still fades out.
    if (QuilletApplication* app = QuilletApplication::instance())
        app->ShowSplashMenu();
    // ShowSplashMenu may run the event loop, and the splash may be gone by the time it returns.
    if (self)
        Fader->FadeOut(true);
}

QWidget* Splash::WhoIsMyDaddy(NRVWindowFader*)
{
    return this;
}

void Splash::Fader_Ended(int action)
{
    // Only the end of a fade-in with a pending close matters here. The end of a fade-out and a
    // close already under way are ignored.
    if (action == NRVWindowFader::kActionShow && m_closeAfterFadeIn && !m_closing) {
        m_closeAfterFadeIn = false;
        WinClose();
    }
}

void Splash::Bevel_Action()
{
    // Modal to the splash alone, and closed with it.
    if (m_disclaimer || m_closing)
        return;
    MessageLayer::Message message;
    message.objectName = QStringLiteral("Disclaimer");
    message.text = Mr_Manual::GetHelpString(QStringLiteral("Disclaimer"));
    // The QPointer becomes null once the box object is destroyed, which makes the button usable
    // again.
    m_disclaimer = MessageLayer::open(this, message, {});
}

void Splash::closeDisclaimer()
{
    if (QMessageBox* box = m_disclaimer.data()) {
        // The pointer is cleared before closing, so a later call, such as the one from closeEvent
        // after WinClose, finds nothing to close.
        m_disclaimer = nullptr;
        box->close();
    }
}

bool Splash::_MenuCloseWindow_Action()
{
    // Goes through WinClose, so Ctrl+W gets the same fade, the same start-window request and the
    // same single-close guard as a click.
    WinClose();
    return true;
}

void Splash::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    WinClose();
}

void Splash::closeEvent(QCloseEvent* event)
{
    // Closed at once (by a menu command, or at the end of the fade-out): nothing of it runs on.
    m_closing = true;
    // The timer is stopped here too, because a close that does not come through WinClose would
    // otherwise leave it running on a closing window.
    CloseTimer->setEnabled(false);
    closeDisclaimer();
    QWidget::closeEvent(event);
}
