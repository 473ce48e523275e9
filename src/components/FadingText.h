#pragma once
#include <QColor>
#include <QLabel>

// A static text whose colour fades between OutColor and InColor (0xRRGGBB), so a line comes and goes
// gradually. A fade runs inside the call that starts it and lets the event loop run between its steps;
// a fade asked for while another runs on the same text is dropped (only its show or hide happens).
// GUI thread only.
class FadingText : public QLabel {
    Q_OBJECT
public:
    explicit FadingText(QWidget* parent = nullptr);

    QRgb OutColor = 0x000000;
    QRgb InColor = 0x000000;
    int FadeTicks = 0; // length of one fade, 60 a second
    int StartAs = 0;   // at open: 0 shown in InColor, 1 hidden in OutColor, other values leave it as it is

    // The text's open event: the owner calls it once after placing its controls (else the first show does).
    void open();

    void FadeIn();  // shows the text, then fades OutColor -> InColor
    void FadeOut(); // fades InColor -> OutColor, then hides the text
    bool IsFadedIn() const;

    QRgb textColor() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // False when the text was destroyed during the fade: the caller must not touch it any more.
    bool Fade(QRgb fromColour, QRgb toColour, double duration);
    void setTextColor(const QColor& colour);

    bool Fading = false;
    bool m_opened = false;
};
