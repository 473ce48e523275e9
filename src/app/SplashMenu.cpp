/*
 * The start window is built with three picture buttons, their headlines and texts, and a check
 * box, all at fixed positions. It is then faded in at the same placement the splash uses. A button
 * click asks the application for the matching window first and closes this one afterwards, so a
 * window is always open. Each toggle of the check box writes the opposite of its state to the
 * ShowSplashMenuOnStartUp preference. Ctrl+W closes the window at once, without fading it out.
 */
#include "app/SplashMenu.h"

#include "app/QuilletApplication.h"
#include "app/ShellWindows.h"
#include "components/Pictures.h"
#include "platform/Text.h"
#include "prefs/NRVPrefsManager.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

namespace {
// The texts are looked up by name through namedText with the "SplashMenu." prefix. A carriage
// return in a text becomes a line break in staticText.
constexpr NamedText kTexts[] = {
    {"k_Message", "What would you like to do ?"},
    {"kSplitHeadline", "Split"},
    {"kSplitText", "Split the Contents\rof one single folder into\rseveral other folders."},
    {"kUnSplitHeadline", "UnSplit"},
    {"kUnSplitText", "Merge the contents\rof several folders\rinto one single folder."},
    {"kPreferencesHeadline", "Preferences"},
    {"kPreferencesText", "Check the Settings."},
    {"k_DoNotShowThisWindowAgain", "Do not show this Window again"},
};

constexpr unsigned kBackground = 0xF2F7F7;
constexpr int kTextSize = 12;
} // namespace

QString SplashMenu::Text(const char* name)
{
    return namedText(kTexts, "SplashMenu.", name);
}

SplashMenu::SplashMenu()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("SplashMenu"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    setFixedSize(kWidth, kHeight);

    // Makes a left-aligned, wrapping label whose text comes from kTexts by name.
    auto text = [this](const char* name, const QRect& geometry, const char* constant, bool bold) {
        return ShellWindows::staticText(this, QString::fromLatin1(name), geometry, Text(constant), kTextSize, bold,
                                        Qt::AlignLeft, true);
    };
    // Stores the button at its index in Bevel. The click is forwarded with that index: 0 is split,
    // 1 is unsplit, 2 is the preferences.
    auto bevel = [this](int index, const QRect& geometry, const char* picture) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("Bevel(%1)").arg(index));
        button->setGeometry(geometry);
        button->setIcon(Pictures::icon(QString::fromLatin1(picture)));
        button->setIconSize(QSize(48, 48));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        connect(button, &QToolButton::clicked, this, [this, index] { Bevel_Action(index); });
        Bevel[size_t(index)] = button;
    };

    // In the order of their creation.
    Question = text("Question", QRect(20, 14, 337, 15), "k_Message", true);
    bevel(0, QRect(46, 60, 64, 64), "bevelsplit");
    SplitHeadline = text("SplitHeadline", QRect(138, 57, 219, 15), "kSplitHeadline", true);
    bevel(1, QRect(46, 160, 64, 64), "bevelunsplit");
    bevel(2, QRect(46, 260, 64, 64), "bevelpreferences");
    UnSplitHeadline = text("UnSplitHeadline", QRect(138, 157, 219, 15), "kUnSplitHeadline", true);
    PreferencesHeadline = text("PreferencesHeadline", QRect(138, 257, 219, 15), "kPreferencesHeadline", true);
    DoNotShowThisWindowAgainCheckBox = new QCheckBox(Text("k_DoNotShowThisWindowAgain"), this);
    DoNotShowThisWindowAgainCheckBox->setObjectName(QStringLiteral("DoNotShowThisWindowAgainCheckBox"));
    DoNotShowThisWindowAgainCheckBox->setGeometry(46, 367, 311, 18);
    // The box is unchecked here, before the toggled connection is made, so building the window
    // writes no preference.
    DoNotShowThisWindowAgainCheckBox->setChecked(false);
    ShellWindows::textSize(DoNotShowThisWindowAgainCheckBox, kTextSize);
    connect(DoNotShowThisWindowAgainCheckBox, &QCheckBox::toggled, this,
            &SplashMenu::DoNotShowThisWindowAgainCheckBox_Action);
    // No `ended` handler is set; this window does not react to the end of its fades.
    Fader = new ShellWindows::Fader(this, this);
    Fader->setObjectName(QStringLiteral("Fader"));
    SplitMessage = text("SplitMessage", QRect(138, 82, 219, 45), "kSplitText", false);
    UnSplitMessage = text("UnSplitMessage", QRect(138, 182, 219, 45), "kUnSplitText", false);
    PreferencesMessage = text("PreferencesMessage", QRect(138, 282, 219, 45), "kPreferencesText", false);

    ShellWindows::addSharedCommands(this, [this] { _MenuCloseWindow_Action(); });
    Event_Open();
}

void SplashMenu::Event_Open()
{
    ShellWindows::setBackground(this, kBackground);
    // Example: a 377×405 window in a 1024×768 area gives left = round(647 / 2) = 324 and top =
    // round(363 / 3.1) = round(117.1) = 117.
    move(ShellWindows::placement(size(), ShellWindows::availableArea()));
    Fader->FadeIn();
}

QWidget* SplashMenu::WhoIsMyDaddy(NRVWindowFader*)
{
    return this;
}

void SplashMenu::Bevel_Action(int index)
{
    QuilletApplication* app = QuilletApplication::instance();
    // A click that arrives after the window has been hidden or closed is ignored, as is one with
    // no application object.
    if (!app || !isVisible())
        return;
    // The chosen window shows first, then this one goes: the program is never without a window.
    QPointer<SplashMenu> self(this);
    // Any index other than 0 or 1 opens the preferences.
    if (index == 0)
        app->ShowSplit();
    else if (index == 1)
        app->ShowUnSplit();
    else
        app->ShowPreferences();
    // Opening the chosen window may run the event loop, and the start window may already be gone.
    if (self)
        close();
}

void SplashMenu::DoNotShowThisWindowAgainCheckBox_Action()
{
    // A checked box stores false and an unchecked one stores true. Unchecking the box again
    // therefore turns the window back on.
    NRVPrefsManager::SetPref(QStringLiteral("ShowSplashMenuOnStartUp"), !DoNotShowThisWindowAgainCheckBox->isChecked());
}

bool SplashMenu::_MenuCloseWindow_Action()
{
    close(); // at once, without a fade
    return false;
}
