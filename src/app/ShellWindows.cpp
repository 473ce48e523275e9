/*
 * Shared helpers for the splash, the start window and the About box. They place a window on the
 * free screen area, hook up the shared menu shortcuts, set the background and text sizes, build
 * labels, and provide a fader that reports when a fade ends. Two function-local statics hold the
 * fade length and an optional screen source. The setters replace these for the whole process, so a
 * value set by a test holds for every later window until it is reset. The Fader reads
 * fadeDuration() at the start of each fade, so a change applies from the next fade on.
 */
#include "app/ShellWindows.h"

#include "jobwindow/layout/QuilletMenuBar.h"
#include "platform/gui/TextFit.h"
#include "platform/gui/TextSize.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace ShellWindows {
namespace {
double& duration()
{
    static double seconds = NRVWindowFader::kDefaultDuration;
    return seconds;
}
std::function<QRect()>& screenSource()
{
    static std::function<QRect()> source;
    return source;
}
} // namespace

double fadeDuration()
{
    return duration();
}

void setFadeDuration(double seconds)
{
    // Zero is kept as given; only a negative value falls back to the default.
    duration() = seconds < 0 ? NRVWindowFader::kDefaultDuration : seconds;
}

QRect availableArea()
{
    if (screenSource())
        return screenSource()();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the helper falls back to a 1024×768 area at the origin.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void setScreenSource(std::function<QRect()> source)
{
    screenSource() = std::move(source);
}

QPoint placement(const QSize& window, const QRect& available)
{
    // Example: a 448×351 window in a 1024×768 area at the origin gives left = round(576 / 2) = 288
    // and top = round(417 / 3.1) = round(134.5) = 135.
    const long left = std::lround((available.width() - window.width()) / 2.0);
    const long top = std::lround((available.height() - window.height()) / 3.1);
    return available.topLeft() + QPoint(int(left), int(top));
}

void addSharedCommands(QWidget* window, std::function<void()> close)
{
    QuilletMenuBar* menus = QuilletMenuBar::instance();
    // Items the menu bar does not have are skipped. Adding the others to the window lets their
    // shortcuts reach it without a menu bar of its own.
    for (const char* name : {"MenuCloseWindow", "MenuNewSplit", "MenuNewUnSplit", "MenuPrefs", "MenuQuit"}) {
        if (QAction* item = menus->item(QString::fromLatin1(name)))
            window->addAction(item);
    }
    QAction* closeItem = menus->item(QStringLiteral("MenuCloseWindow"));
    if (!closeItem || !close)
        return;
    // The shared command is this window's while it is the front window.
    QObject::connect(closeItem, &QAction::triggered, window, [window, close = std::move(close)] {
        if (window->isActiveWindow())
            close();
    });
}

void setBackground(QWidget* window, unsigned colour)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(QRgb(colour)));
    window->setPalette(palette);
    // Without auto-fill, the palette's Window colour would not be painted behind the widget.
    window->setAutoFillBackground(true);
}

void textSize(QWidget* control, int size, bool bold)
{
    TextSize::set(control, size, bold);
    // The text is only shrunk when it does not show whole at the asked size.
    if (!TextFit::fits(control))
        TextFit::shrinkToFit(control, size);
}

QLabel* staticText(QWidget* parent, const QString& name, const QRect& geometry, const QString& text, int size,
                   bool bold, Qt::Alignment alignment, bool wrap)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    // A carriage return in a text is a line break on screen.
    label->setText(QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    // Plain text, so characters in the given text are shown as typed rather than read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setWordWrap(wrap);
    textSize(label, size, bold);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

Fader::Fader(QWidget* window, NRVWindowFader::Events* owner) : NRVWindowFader(window)
{
    setEvents(owner);
}

void Fader::FadeIn()
{
    NRVWindowFader::FadeIn(fadeDuration());
}

void Fader::FadeOut(bool closeAfter)
{
    NRVWindowFader::FadeOut(fadeDuration(), closeAfter);
}

void Fader::WindowTransitionCompleted(int action, int effect)
{
    // The base handling may destroy the fader, for example when a fade-out closes its window.
    // `self` then turns null and `ended` is not called on a dead object.
    QPointer<Fader> self(this);
    NRVWindowFader::WindowTransitionCompleted(action, effect);
    if (self && ended)
        ended(action);
}
} // namespace ShellWindows
