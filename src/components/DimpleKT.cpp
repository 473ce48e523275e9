/*
 * Draws the status light and drives its button behaviour. open runs once, called by the owner or
 * by the first showEvent; it releases a push-style light and tells the owner through Open. A mouse
 * press flips Pressed. A release clears Pressed again on a push light, leaves it on a toggle, and
 * then reports Action. paintEvent asks picture for an image at the widget's size. picture scales
 * the chosen face and recolours every pixel to the background colour's hue and saturation, keeping
 * the face's brightness. It then fades each pixel out where the scaled mask is light.
 */
#include "components/DimpleKT.h"

#include "components/HsvColor.h"
#include "components/Pictures.h"
#include "components/Repaint.h"

#include <QMouseEvent>
#include <QPainter>

DimpleKT::DimpleKT(QWidget* parent) : QWidget(parent) {}

void DimpleKT::setBackgroundColor(QRgb colour)
{
    // Only the RGB bits are stored; each pixel's alpha comes from the face and the mask instead.
    m_backgroundColor.store(colour & 0xFFFFFF);
    repaintFromAnyThread(this);
}

void DimpleKT::open()
{
    // The guard makes open run once, although the owner and every showEvent may call it.
    if (m_opened)
        return;
    m_opened = true;
    // A push-style light starts released; a toggle keeps whatever Pressed it was given before
    // opening.
    if (!Toggle && AcceptClicks)
        Pressed = false;
    if (m_events)
        m_events->Open(this);
    update();
}

void DimpleKT::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    open();
}

void DimpleKT::mousePressEvent(QMouseEvent* event)
{
    // The light keeps the mouse until the release, wherever that happens.
    event->accept();
    // Without AcceptClicks the press is still accepted, but Pressed stays as it is.
    if (AcceptClicks)
        Pressed = !Pressed;
    update();
}

void DimpleKT::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!Toggle && AcceptClicks)
        Pressed = false;
    update();
    // Action fires on every release while clicks are accepted, after Pressed has been settled for
    // this click.
    if (AcceptClicks && m_events)
        m_events->Action(this);
}

QImage DimpleKT::picture(int W, int H) const
{
    // A non-positive size gives a null image, which paintEvent treats as nothing to draw.
    if (W <= 0 || H <= 0)
        return {};
    const QImage face = Pressed ? Pictures::DimpleKTBlack() : Pictures::DimpleKTWhite();
    const QImage maskPicture = Pictures::DimpleKTMask();
    if (face.isNull() || maskPicture.isNull())
        return {};

    QImage light(W, H, QImage::Format_ARGB32);
    if (light.isNull())
        return {};
    light.fill(Qt::transparent);
    {
        QPainter p(&light);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, W, H), face);
    }

    // Pixels that the mask leaves out are white: the mask hides them.
    QImage mask(W, H, QImage::Format_ARGB32);
    if (mask.isNull())
        return {};
    // Starting from white means any area the scaled mask leaves uncovered counts as hidden and
    // gets alpha 0 below.
    mask.fill(Qt::white);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, W, H), maskPicture);
    }

    const HsvColor::Hsv tint = HsvColor::fromColor(QColor(BackgroundColor()));
    const bool enabled = isEnabled();
    // A disabled light keeps 40% of the saturation and gets its value raised by 20%; toColor
    // clamps the raised value, so v 0.9 becomes 1.08 and then 1.0.
    const double saturation = enabled ? tint.s : tint.s * 0.4;
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(light.scanLine(y));
        const auto* shows = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < W; ++x) {
            const QRgb pixel = line[x];
            // The face pixel's brightness is its largest channel, as in HSV; a pixel (200,100,50)
            // gives v of about 0.784.
            const double v = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) / 255.0;
            const QColor c = HsvColor::toColor(tint.h, saturation, enabled ? v : v * 1.2);
            // The face's alpha is scaled by how dark the mask is: gray 0 keeps it all, gray 255
            // gives 0, and gray 128 turns 255 into 255*127/255 = 127.
            const int alpha = qAlpha(pixel) * (255 - qGray(shows[x])) / 255;
            line[x] = qRgba(c.red(), c.green(), c.blue(), alpha);
        }
    }
    return light;
}

void DimpleKT::paintEvent(QPaintEvent*)
{
    const QImage image = picture(width(), height());
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}
