#pragma once
#include "components/NRVWindowFader.h"

#include <QPointer>
#include <QWidget>

class FadingText;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class TickTimer;
namespace ShellWindows {
class Fader;
}

// The splash window of every start: picture, name, version, copyright and the short disclaimer. It fades
// in, shows "Click to Continue !" after four seconds and closes itself after twelve, or at a click or
// Ctrl+W; closing itself, it has the application open the start window. It closes once, however often it
// is asked. Frameless; made hidden, shown by its fade; deleted when closed.
class Splash : public QWidget, private NRVWindowFader::Events {
    Q_OBJECT
public:
    static constexpr int kWidth = 448;
    static constexpr int kHeight = 351;

    Splash();

    int CloseCounter = 0; // how often the close timer has fired

    QLabel* Logo = nullptr;
    QLabel* TitleT = nullptr;
    QLabel* VersionT = nullptr;
    QLabel* CopyT = nullptr;
    QLabel* TransT = nullptr;
    QPlainTextEdit* Disclaimer = nullptr;
    QPushButton* Bevel = nullptr;
    TickTimer* CloseTimer = nullptr;
    ShellWindows::Fader* Fader = nullptr;
    FadingText* ContinueText = nullptr;

    // Closes the window with its fade and asks for the start window; the first call counts.
    void WinClose();
    void CloseTimer_Action();
    void Bevel_Action();
    bool _MenuCloseWindow_Action();

    static QString Text(const char* name);

protected:
    void mousePressEvent(QMouseEvent* event) override; // a click that no control takes
    void closeEvent(QCloseEvent* event) override;

private:
    void VersionT_Open();
    void Disclaimer_Open();
    void Event_Open();
    QWidget* WhoIsMyDaddy(NRVWindowFader* fader) override; // the fader's window
    void Fader_Ended(int action);
    void closeDisclaimer();

    bool m_closing = false;             // WinClose has begun, or the window closed
    bool m_closeAfterFadeIn = false;    // asked to close while fading in
    QPointer<QMessageBox> m_disclaimer; // the full disclaimer, while it shows
};
