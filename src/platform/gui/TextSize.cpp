/*
 * Builds fonts at a pixel size with a chosen weight and applies or reads them on widgets; a null
 * widget is ignored and reads as 0.
 */
#include "platform/gui/TextSize.h"

#include <QFont>
#include <QWidget>

namespace TextSize {
QFont font(const QFont& base, int size, bool bold)
{
    QFont f = base;
    if (size > 0)
        f.setPixelSize(size);
    f.setBold(bold);
    return f;
}

void set(QWidget* widget, int size, bool bold)
{
    if (widget)
        widget->setFont(font(widget->font(), size, bold));
}

int of(const QWidget* widget)
{
    return widget ? qMax(0, widget->font().pixelSize()) : 0;
}
} // namespace TextSize
