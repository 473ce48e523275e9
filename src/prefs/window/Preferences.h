#pragma once
#include <QMainWindow>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;

// The preferences window: three switches of the store, each written as soon as it is clicked,
// and a help box that explains the switch under the pointer. One window at a time.
class Preferences : public QMainWindow {
    Q_OBJECT
public:
    explicit Preferences(QWidget* parent = nullptr);
    ~Preferences() override;

    // The open preferences window, or a new hidden one; closing the window ends it.
    static Preferences* instance();
    // Shows the window and brings it to the front (the Preferences commands of the program).
    static void showWindow();

    void Knock(const QString& name);
    void AddMenuHandlers();
    bool _MenuCloseWindow_Action();

    bool WindowBuild = false; // while True, a change of a check box writes nothing

    QCheckBox* pRememberLastOptionSettings = nullptr;
    QCheckBox* pCheckForUpdateOnStartup = nullptr;
    QGroupBox* HelpBox = nullptr;
    QLabel* HelpText = nullptr;
    QCheckBox* pShowSplashMenuOnStartup = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void pRememberLastOptionSettings_Action();
    void pRememberLastOptionSettings_Open();
    void pRememberLastOptionSettings_MouseEnter();
    void pCheckForUpdateOnStartup_Action();
    void pCheckForUpdateOnStartup_Open();
    void pCheckForUpdateOnStartup_MouseEnter();
    void pShowSplashMenuOnStartup_Action();
    void pShowSplashMenuOnStartup_Open();
    void pShowSplashMenuOnStartup_MouseEnter();
    void Event_Open();

    QCheckBox* makeCheckBox(const QString& name, const QString& caption, const QRect& geometry, int tabNumber);
    void openBox(QCheckBox* box, const QString& key);
    void storeBox(QCheckBox* box, const QString& key);
};
