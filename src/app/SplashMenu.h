#pragma once
#include "components/NRVWindowFader.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QToolButton;
namespace ShellWindows {
class Fader;
}

// The start window after the splash: split, unsplit or the preferences, each a picture button that opens
// its window and then closes the start window; a check box turns the window off for later starts.
// Made hidden, shown by its fade; deleted when closed.
class SplashMenu : public QWidget, private NRVWindowFader::Events {
    Q_OBJECT
public:
    static constexpr int kWidth = 377;
    static constexpr int kHeight = 405;

    SplashMenu();

    QLabel* Question = nullptr;
    std::array<QToolButton*, 3> Bevel{}; // split, unsplit, preferences
    QLabel* SplitHeadline = nullptr;
    QLabel* UnSplitHeadline = nullptr;
    QLabel* PreferencesHeadline = nullptr;
    QCheckBox* DoNotShowThisWindowAgainCheckBox = nullptr;
    ShellWindows::Fader* Fader = nullptr;
    QLabel* SplitMessage = nullptr;
    QLabel* UnSplitMessage = nullptr;
    QLabel* PreferencesMessage = nullptr;

    void Bevel_Action(int index);
    void DoNotShowThisWindowAgainCheckBox_Action();
    bool _MenuCloseWindow_Action();

    static QString Text(const char* name);

private:
    void Event_Open();
    QWidget* WhoIsMyDaddy(NRVWindowFader* fader) override; // the fader's window
};
