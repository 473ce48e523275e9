/*
 * Builds one shared set of menu commands as QActions grouped into named menus, and gives each main
 * window its own menu bar made from them. The singleton's constructor fills the Window, Edit and
 * Help menus in that order through addItem, which records each action in its menu's list and in a
 * table keyed by name. The Edit commands are then wired to act on whichever text field has the
 * focus. Focus changes, clipboard changes, the watched field's selection and text signals, and the
 * opening of an Edit menu all call updateEditItems, which enables the four Edit items from that
 * field's state.
 */
#include "jobwindow/layout/QuilletMenuBar.h"

#include "platform/Text.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {
// Prefixes "App." to the name and passes the English default along: appText("kMenuCut", "Cut")
// asks text() for "App.kMenuCut" with "Cut" as fallback.
QString appText(const char* name, const char* defaultText)
{
    return text(QStringLiteral("App.") + QLatin1String(name), QString::fromUtf8(defaultText));
}

// The text field that the Edit commands act on: the focus widget, or the line edit inside a focused
// editable popup or spin box.
QWidget* editTarget(QWidget* focus)
{
    // An editable combo box's own line edit takes the commands; a non-editable one gives null, so
    // nothing is enabled and nothing is acted on.
    if (auto* popup = qobject_cast<QComboBox*>(focus))
        return popup->isEditable() ? popup->lineEdit() : nullptr;
    // If the spin box holds no QLineEdit child, findChild gives null and every Edit item ends up
    // disabled.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus))
        return spin->findChild<QLineEdit*>();
    // Any other widget is returned as is, but only QLineEdit, QTextEdit and QPlainTextEdit are
    // acted on, so a focused button leaves all four items disabled.
    return focus;
}

// All four flags start false, so a null or unrecognised widget disables every Edit item.
struct EditState {
    bool cut = false;
    bool copy = false;
    bool paste = false;
    bool selectAll = false;
};

EditState stateOf(QWidget* widget)
{
    EditState state;
    // Only the line-edit branch uses this; each link of the chain is checked for null before the
    // next is read.
    const bool clipboardText = QApplication::clipboard() && QApplication::clipboard()->mimeData() &&
                               QApplication::clipboard()->mimeData()->hasText();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        // Any echo mode other than Normal hides the text, so Copy is never offered; Cut requires
        // Copy, so it is never offered either.
        const bool secret = line->echoMode() != QLineEdit::Normal;
        state.copy = line->hasSelectedText() && !secret;
        state.cut = state.copy && !line->isReadOnly();
        state.paste = !line->isReadOnly() && clipboardText;
        // Offered whenever there is any text, even if all of it is already selected.
        state.selectAll = !line->text().isEmpty();
    } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
        state.copy = text->textCursor().hasSelection();
        state.cut = state.copy && !text->isReadOnly();
        // Both editor classes answer canPaste themselves instead of using clipboardText.
        state.paste = !text->isReadOnly() && text->canPaste();
        state.selectAll = !text->document()->isEmpty();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        state.copy = plain->textCursor().hasSelection();
        state.cut = state.copy && !plain->isReadOnly();
        state.paste = !plain->isReadOnly() && plain->canPaste();
        state.selectAll = !plain->document()->isEmpty();
    }
    return state;
}
} // namespace

// The QPointer resets to null if the bar is destroyed, for example with the application object
// that parents it, and the next call then builds a new one; without an application object the bar
// has no parent.
QuilletMenuBar* QuilletMenuBar::instance()
{
    static QPointer<QuilletMenuBar> bar;
    if (!bar) {
        bar = new QuilletMenuBar;
        if (QCoreApplication::instance())
            bar->setParent(QCoreApplication::instance());
    }
    return bar;
}

QuilletMenuBar::QuilletMenuBar()
{
    setObjectName(QStringLiteral("QuilletMenuBar"));
    Constructor();
}

void QuilletMenuBar::Constructor()
{
    Untitled0();
    Untitled1();
    Untitled2();
    // The signals are connected only under a QApplication; a bare QCoreApplication has neither
    // focus nor clipboard signals.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The watched field is swapped before the items are refreshed, so later changes to the new
        // field keep the items current.
        connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            watchFocus(now);
            updateEditItems();
        });
        if (QClipboard* clipboard = QApplication::clipboard())
            connect(clipboard, &QClipboard::dataChanged, this, &QuilletMenuBar::updateEditItems);
    }
    // Sets the items right away rather than waiting for the first focus or clipboard change.
    updateEditItems();
}

// Actions are parented to this object, so they outlive every window's menu bar that shows them. An
// item whose menu name matches no Menu is still stored in m_items but appears in no menu. NoRole
// stops Qt from moving items such as Preferences or Quit elsewhere.
QAction* QuilletMenuBar::addItem(const QString& menu, const QString& name, const QString& caption,
                                 const QKeySequence& keys)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setShortcut(keys);
    action->setMenuRole(QAction::NoRole);
    for (Menu& m : m_menus) {
        if (m.name == menu)
            m.items << action;
    }
    m_items.insert(name, action);
    return action;
}

QAction* QuilletMenuBar::addSeparator(const QString& menu, const QString& name)
{
    // The design's "-" caption only marks a separator; a separator's text would be drawn in its line.
    QAction* separator = addItem(menu, name, QString(), {});
    separator->setSeparator(true);
    return separator;
}

void QuilletMenuBar::Untitled0()
{
    const QString menu = QStringLiteral("MenuTopicWindow");
    // The Menu is appended before its items, since addItem looks the menu up by name.
    m_menus << Menu{menu, appText("kMenuTopicWindow", "Window"), {}};
    addItem(menu, QStringLiteral("MenuNewSplit"), appText("kMenuNewSplit", "New Splitter Window"),
            QKeySequence(Qt::CTRL | Qt::Key_N));
    addItem(menu, QStringLiteral("MenuNewUnSplit"), appText("kMenuNewUnSplit", "New UnSplitter Window"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    addSeparator(menu, QStringLiteral("UntitledSeparator0"));
    addItem(menu, QStringLiteral("MenuCloseWindow"), appText("kMenuCloseWindow", "Close Window"),
            QKeySequence(Qt::CTRL | Qt::Key_W));
    addSeparator(menu, QStringLiteral("UntitledSeparator"));
    addItem(menu, QStringLiteral("MenuPrefs"), appText("kMenuPrefs", "Preferences…"),
            QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addItem(menu, QStringLiteral("MenuQuit"), appText("kMenuQuit", "Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void QuilletMenuBar::Untitled1()
{
    const QString menu = QStringLiteral("MenuTopicEdit");
    m_menus << Menu{menu, appText("kMenuTopicEdit", "Edit"), {}};
    addItem(menu, QStringLiteral("MenuCut"), appText("kMenuCut", "Cut"), QKeySequence(Qt::CTRL | Qt::Key_X));
    addItem(menu, QStringLiteral("MenuCopy"), appText("kMenuCopy", "Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    addItem(menu, QStringLiteral("MenuPaste"), appText("kMenuPaste", "Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    addSeparator(menu, QStringLiteral("UntitledMenu0"));
    addItem(menu, QStringLiteral("MenuSelectAll"), appText("kMenuSelectAll", "Select All"),
            QKeySequence(Qt::CTRL | Qt::Key_A));
    // Wired only after all four items exist, because editAction finds each action in m_items by
    // name.
    for (const char* name : {"MenuCut", "MenuCopy", "MenuPaste", "MenuSelectAll"})
        editAction(QString::fromLatin1(name));
}

void QuilletMenuBar::Untitled2()
{
    const QString menu = QStringLiteral("MenuTopicHelp");
    m_menus << Menu{menu, appText("kMenuTopicHelp", "Help"), {}};
    addItem(menu, QStringLiteral("MenuHomepage"), appText("kMenuHomepage", "Quillet Homepage"), {});
    addItem(menu, QStringLiteral("MenuDonate"), appText("kMenuDonate", "Donate"), {});
    addItem(menu, QStringLiteral("MenuFeedback"), appText("kMenuFeedback", "Feedback"), {});
    addSeparator(menu, QStringLiteral("UntitledSeparator1"));
    addItem(menu, QStringLiteral("MenuCheckForUpdate"), appText("kMenuCheckForUpdate", "Check For Update"), {});
    // Where Linux programs put it: last in Help, after a separator.
    addSeparator(menu, QStringLiteral("UntitledSeparator2"));
    addItem(menu, QStringLiteral("MenuAbout"), appText("kMenuAbout", "About Quillet…"), {});
}

// The target is taken from the focus at the moment of triggering, not from the watched field. Any
// name other than Cut, Copy or Paste falls through to selectAll. The generic lambda works because
// all three field classes offer the same four slots.
void QuilletMenuBar::editAction(const QString& name)
{
    QAction* action = m_items.value(name);
    connect(action, &QAction::triggered, this, [this, name] {
        QWidget* target = editTarget(QApplication::focusWidget());
        auto act = [&name](auto* field) {
            if (name == QLatin1String("MenuCut"))
                field->cut();
            else if (name == QLatin1String("MenuCopy"))
                field->copy();
            else if (name == QLatin1String("MenuPaste"))
                field->paste();
            else
                field->selectAll();
        };
        if (auto* line = qobject_cast<QLineEdit*>(target))
            act(line);
        else if (auto* text = qobject_cast<QTextEdit*>(target))
            act(text);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(target))
            act(plain);
        // Refreshes the items afterwards: a Cut, for example, removes the selection, so Cut and
        // Copy become disabled.
        updateEditItems();
    });
}

// Drops the previous field's connections before connecting to the new one, so only the focused
// field's signals drive updateEditItems.
void QuilletMenuBar::watchFocus(QWidget* widget)
{
    for (const auto& connection : std::as_const(m_watch))
        disconnect(connection);
    m_watch.clear();
    QWidget* target = editTarget(widget);
    m_watched = target;
    if (auto* line = qobject_cast<QLineEdit*>(target)) {
        m_watch << connect(line, &QLineEdit::selectionChanged, this, &QuilletMenuBar::updateEditItems);
        m_watch << connect(line, &QLineEdit::textChanged, this, &QuilletMenuBar::updateEditItems);
    } else if (auto* text = qobject_cast<QTextEdit*>(target)) {
        // copyAvailable fires as a selection appears or disappears, which is exactly when Cut and
        // Copy change.
        m_watch << connect(text, &QTextEdit::copyAvailable, this, &QuilletMenuBar::updateEditItems);
        m_watch << connect(text, &QTextEdit::textChanged, this, &QuilletMenuBar::updateEditItems);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
        m_watch << connect(plain, &QPlainTextEdit::copyAvailable, this, &QuilletMenuBar::updateEditItems);
        m_watch << connect(plain, &QPlainTextEdit::textChanged, this, &QuilletMenuBar::updateEditItems);
    }
}

void QuilletMenuBar::updateEditItems()
{
    // Reads the focus anew rather than relying on m_watched; the four items looked up below are
    // all made in Untitled1 before the constructor's first call.
    const EditState state = stateOf(editTarget(QApplication::focusWidget()));
    m_items.value(QStringLiteral("MenuCut"))->setEnabled(state.cut);
    m_items.value(QStringLiteral("MenuCopy"))->setEnabled(state.copy);
    m_items.value(QStringLiteral("MenuPaste"))->setEnabled(state.paste);
    m_items.value(QStringLiteral("MenuSelectAll"))->setEnabled(state.selectAll);
}

QAction* QuilletMenuBar::item(const QString& name) const
{
    return m_items.value(name);
}

QStringList QuilletMenuBar::itemNames() const
{
    QStringList names;
    // Separators are included under their own names, such as "UntitledSeparator0".
    for (const Menu& m : m_menus) {
        for (const QAction* action : m.items)
            names << action->objectName();
    }
    return names;
}

QStringList QuilletMenuBar::menuNames() const
{
    QStringList names;
    for (const Menu& m : m_menus)
        names << m.name;
    return names;
}

QStringList QuilletMenuBar::itemsOf(const QString& menuName) const
{
    QStringList names;
    // An unknown menu name gives an empty list.
    for (const Menu& m : m_menus) {
        if (m.name != menuName)
            continue;
        for (const QAction* action : m.items)
            names << action->objectName();
    }
    return names;
}

// Each call makes a new bar and new QMenus owned by the window, but the actions are shared, so
// disabling Cut in one window disables it in every bar. The Edit menu refreshes its items just
// before it opens.
QMenuBar* QuilletMenuBar::menuBarFor(QMainWindow* window)
{
    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("QuilletMenuBar"));
    for (const Menu& m : m_menus) {
        QMenu* menu = bar->addMenu(m.title);
        menu->setObjectName(m.name);
        menu->addActions(m.items);
        if (m.name == QLatin1String("MenuTopicEdit"))
            connect(menu, &QMenu::aboutToShow, this, &QuilletMenuBar::updateEditItems);
    }
    return bar;
}

void QuilletMenuBar::install(QMainWindow* window)
{
    window->setMenuBar(menuBarFor(window));
}
