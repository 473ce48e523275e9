#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>

// Colours are 0xRRGGBB.
// A progress bar that draws itself: shaded border rings, the bar with shaded edges, optional grid lines and
// centred text; while Maximum is 0 a standing pattern of slanted waves instead of the bar.
// Value and Maximum may be set from any thread (they only store and ask for a repaint); the other properties
// are plain values set on the GUI thread and used by the next paint.
class QPainter;

class ProgressBarKT : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBarKT(QWidget* parent = nullptr);

    double Value() const { return m_value.load(); }
    void setValue(double value); // repaints only while Maximum is not 0
    double Maximum() const { return m_maximum.load(); }
    void setMaximum(double maximum); // 0 selects the wave pattern; always repaints

    QRgb BorderColor = 0x000000;
    int BorderWidth = 2;
    QRgb BackgroundColor = 0xEEEEEE;
    QRgb BarColor = 0x666666;
    QRgb BarEndColor = 0xFFFFFF;
    bool UseGradient = false;
    bool LongHue = false;
    double BarShadowIntensity = 0; // 0 or less: the edges are not shaded
    int BarShadowWidth = 2;
    int ShowText = 0; // one of the text modes below
    QRgb ShowTextColor = 0x000000;
    QRgb ShowTextBackground = 0x000000;
    bool ShowTextBox = false;
    bool ShowGrid = false;
    int PercentGrid = 0;
    double GridShadowIntensity = 0; // 0 or less: grid lines in the bar's own colour
    int Distance = 0;               // 0: a wavelength of kDefaultDistance pixels
    int Drift = 0;
    bool Enabled = false; // the bar's own look: False draws every colour grey; not the widget's enabled state
    QString ShowTextCustomString;

    static constexpr int kDefaultDistance = 36;
    // ShowText's modes.
    static constexpr int kNoText = 0;
    static constexpr int kPercentText = 1;
    static constexpr int kValueOfMaximumText = 2; // "value / maximum"
    static constexpr int kCustomText = 3;         // ShowTextCustomString with %1 value, %2 maximum, %3 the rest

    // The text that the bar shows now ("46%", "37 / 120", ...), empty when it shows none.
    QString displayText() const;
    // The whole bar as it is drawn at the given size; a null image when none can be made.
    QImage picture(int width, int height) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor EnableColor(const QColor& colour) const;
    // The layers of picture(), in the order they are drawn.
    void drawBorderRings(QPainter& p, int width, int height, int border) const;
    void drawWavePattern(QImage& image, int border) const;
    void drawBar(QImage& image, int border, int shadow, double fraction, const QColor& barColour) const;
    void drawGrid(QPainter& p, int width, int height, int border, double fraction, const QColor& barColour) const;
    void drawText(QPainter& p, int width, int height) const;

    std::atomic<double> m_value{0};
    std::atomic<double> m_maximum{0};
};
