#pragma once
#include <QColor>
#include <QWidget>

#include <atomic>

// A small round status light: its face picture recoloured to the hue and saturation of BackgroundColor
// (0xRRGGBB) with the face's own light and shade, cut out by the light's mask; paler while the widget is
// disabled. With AcceptClicks it works as a push button or, with Toggle, as a toggle button.
class DimpleKT : public QWidget {
    Q_OBJECT
public:
    // Implemented by the light's owner; every event has a default that does nothing.
    class Events {
    public:
        virtual ~Events() = default;
        virtual void Action(DimpleKT* /*light*/) {} // the mouse button was released after a press
        virtual void Open(DimpleKT* /*light*/) {}   // the light opened
    };

    explicit DimpleKT(QWidget* parent = nullptr);
    void setEvents(Events* events) { m_events = events; }

    QRgb BackgroundColor() const { return m_backgroundColor.load(); }
    void setBackgroundColor(QRgb colour); // any thread: stores and asks for a repaint

    bool AcceptClicks = false;
    bool Pressed = false; // shows the dark face (DimpleKTBlack) while True
    bool Toggle = false;

    // The light's open event: the owner calls it once after placing its controls (else the first show does).
    void open();
    bool isOpen() const { return m_opened; }

    // The light as it is drawn at the given size; a null image when a picture is missing.
    QImage picture(int width, int height) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Events* m_events = nullptr;
    std::atomic<QRgb> m_backgroundColor{0x000000};
    bool m_opened = false;
};
