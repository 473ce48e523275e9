#pragma once
#include "components/NRVWindowFader.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

class QLabel;
class QWidget;

// What the splash, the start window and the About box share.
namespace ShellWindows {
// The splash and the start window stand centred across the screen with a third of the free height above
// them: left = (AW - width) / 2, top = (AH - height) / 3.1, to the nearest pixel, within the free area.
QPoint placement(const QSize& window, const QRect& available);

// The primary screen's area that windows may take. Seam: tests give their own screen; null restores it.
QRect availableArea();
void setScreenSource(std::function<QRect()> source);

// The shared commands, so that a window without a menu bar still answers Ctrl+W, Ctrl+N, Ctrl+Shift+N,
// Ctrl+, and Ctrl+Q. `close` runs for Ctrl+W while the window is the front window.
void addSharedCommands(QWidget* window, std::function<void()> close);

// The window's background colour (0xRRGGBB).
void setBackground(QWidget* window, unsigned colour);

// A static text of `size` pixels (less where the text would not show whole, never below 9), black, at its
// place; `wrap` for a text of several lines.
QLabel* staticText(QWidget* parent, const QString& name, const QRect& geometry, const QString& text, int size,
                   bool bold = false, Qt::Alignment alignment = Qt::AlignLeft, bool wrap = false);

// A control's text at `size` pixels, or less where it would not show whole (never below 9).
void textSize(QWidget* control, int size, bool bold = false);

// A window fader that says when a fade has ended (NRVWindowFader::kActionShow or kActionHide). Its fades
// take fadeDuration() seconds.
class Fader : public NRVWindowFader {
public:
    explicit Fader(QWidget* window, NRVWindowFader::Events* owner);
    std::function<void(int action)> ended;

    void FadeIn();
    void FadeOut(bool closeAfter);

protected:
    void WindowTransitionCompleted(int action, int effect) override;
};
// The length of the shell windows' fades in seconds (0.25). Test seam: tests take a long one and end it
// when they choose; a negative value restores the default.
double fadeDuration();
void setFadeDuration(double seconds);
} // namespace ShellWindows
