#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The rename prompt's controls: one line of text, the name field, and "Skip File" and "OK". 340 x 116 at
// least, on the window's light background; the text and the field grow with the width, OK keeps to the right
// edge.
class TextInputLayout : public QDialog {
    Q_OBJECT
public:
    explicit TextInputLayout(QWidget* parent = nullptr);

    static constexpr int kMinimumWidth = 340;
    static constexpr int kHeight = 116;
    static constexpr int kTextSize = 12;

    QLabel* M = nullptr;
    QLineEdit* V = nullptr;
    QPushButton* BSkip = nullptr; // Escape
    QPushButton* BOK = nullptr;   // Return

    static QString Text(const char* name); // "TextInput.<name>"

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeControls();
};
