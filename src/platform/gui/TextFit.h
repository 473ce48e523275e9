#pragma once
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// Whether a control's fixed text shows whole in the control's own size: a label, button, check box, radio
// button, popup menu (every row) or group box title, in its present font.
namespace TextFit {
// The texts the control shows (a popup: every row), with "&&" as the one "&" it shows.
QStringList textsOf(const QWidget* control);
// The room the style leaves for the text, and the room the widest text needs.
QSize room(const QWidget* control);
QSize needed(const QWidget* control);
bool fits(const QWidget* control);
// Lowers the control's pixel size from `size` (0: the default size) until its texts fit, never below
// `minimum`; answers the size set (0 when the default size fits). Keeps the weight.
int shrinkToFit(QWidget* control, int size, int minimum = 9);
} // namespace TextFit
