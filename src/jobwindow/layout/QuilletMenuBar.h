#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

// The program's menus, Window, Edit and Help: one set of commands, named as the program knows them
// ("MenuNewSplit", ...), from which every window builds its own menu bar. The application object handles
// the commands by name; each window handles "MenuCloseWindow" itself while it is the front window. Cut,
// Copy, Paste and Select All act on the text field that has the focus and are enabled when it can act.
// Linux has no application menu: "Preferences…" and "Quit" end the Window menu, "About Quillet…" ends Help.
class QuilletMenuBar : public QObject {
    Q_OBJECT
public:
    static QuilletMenuBar* instance(); // made on first use, shared by every window

    QAction* item(const QString& name) const; // null for a name the menus do not hold
    QStringList itemNames() const;            // every item and separator in menu order
    QStringList menuNames() const;            // "MenuTopicWindow", "MenuTopicEdit", "MenuTopicHelp"
    QStringList itemsOf(const QString& menuName) const;

    // A menu bar for the window made of the shared commands; the window owns the bar, not the commands.
    QMenuBar* menuBarFor(QMainWindow* window);
    void install(QMainWindow* window);

    // Enables Cut, Copy, Paste and Select All for the widget that has the focus now.
    void updateEditItems();

private:
    QuilletMenuBar();
    void Constructor();
    void Untitled0(); // Window menu
    void Untitled1(); // Edit menu
    void Untitled2(); // Help menu
    QAction* addItem(const QString& menu, const QString& name, const QString& caption, const QKeySequence& keys);
    QAction* addSeparator(const QString& menu, const QString& name);
    void editAction(const QString& name);
    void watchFocus(QWidget* widget);

    struct Menu {
        QString name;
        QString title;
        QList<QAction*> items;
    };
    QList<Menu> m_menus;
    QHash<QString, QAction*> m_items;
    QPointer<QWidget> m_watched;
    QList<QMetaObject::Connection> m_watch;
};
