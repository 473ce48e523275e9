/*
 * Builds the job window's fixed toolbar: four picture-and-text buttons around an expanding spacer
 * widget that pushes the last two to the far end. addItem gives each action and its button the
 * same name, so item() and the window can find them by name. Every triggered action is passed on
 * through the Action signal.
 */
#include "jobwindow/layout/QuilletToolBar.h"

#include "components/Pictures.h"
#include "platform/Text.h"

#include <QAction>
#include <QWidget>

QuilletToolBar::QuilletToolBar(QWidget* parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("GUI_QLToolBar"));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(32, 32));
    setMovable(false);
    setFloatable(false);
    // Without a context menu and with the toggle action disabled and hidden, the user has no way
    // to hide the toolbar.
    setContextMenuPolicy(Qt::PreventContextMenu);
    toggleViewAction()->setEnabled(false);
    toggleViewAction()->setVisible(false);

    OpenSplit =
        addItem(QStringLiteral("OpenSplit"), text(QStringLiteral("App.kToolbarQuillet"), QStringLiteral("Quillet")),
                QStringLiteral("normpicsmall"));
    OpenUnSplit = addItem(QStringLiteral("OpenUnSplit"),
                          text(QStringLiteral("App.kToolbarUnquillet"), QStringLiteral("Unquillet")),
                          QStringLiteral("revpicsmall"));
    auto* space = new QWidget(this);
    space->setObjectName(QStringLiteral("Space"));
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // addWidget wraps the spacer in an action; naming that action as well lets item("Space") find
    // it.
    Space = addWidget(space);
    Space->setObjectName(QStringLiteral("Space"));
    Space->setText(QStringLiteral("Untitled"));
    OpenLogFiles =
        addItem(QStringLiteral("OpenLogFiles"),
                text(QStringLiteral("App.kToolbarLogfiles"), QStringLiteral("Log Files")), QStringLiteral("logsmall"));
    OpenPreferences = addItem(QStringLiteral("OpenPreferences"),
                              text(QStringLiteral("App.kToolbarPreferences"), QStringLiteral("Preferences")),
                              QStringLiteral("preferencespic"));
    // Listeners receive the triggered action itself and tell the items apart by objectName.
    connect(this, &QToolBar::actionTriggered, this, &QuilletToolBar::Action);
}

QAction* QuilletToolBar::addItem(const QString& name, const QString& caption, const QString& picture)
{
    QAction* action = addAction(Pictures::icon(picture), caption);
    action->setObjectName(name);
    action->setEnabled(true);
    // widgetForAction gives the tool button Qt made for the action, so the button can be found
    // under the same name as its action.
    if (QWidget* button = widgetForAction(action))
        button->setObjectName(name);
    return action;
}

QAction* QuilletToolBar::item(const QString& name) const
{
    // Searches the actions in order and returns the first one whose name matches; an unknown name
    // gives null.
    for (QAction* action : actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}
