#pragma once
class QFont;
class QWidget;

// Text sizes of the program's windows: a designed size n is n pixels (the original system drew a point as a
// pixel), in the desktop's default font family. Size 0 keeps the toolkit's default size.
namespace TextSize {
void set(QWidget* widget, int size, bool bold = false);
QFont font(const QFont& base, int size, bool bold = false);
// The designed size of a text set through set(): its pixel size, 0 for the default size.
int of(const QWidget* widget);
} // namespace TextSize
