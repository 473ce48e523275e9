#pragma once
#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// The one way the program's windows show a message: a message box modal to its window, opened with open()
// (never a nested event loop), whose answer comes back through a callback. Tests find the boxes that show
// and answer them like a click, so no test waits for a person.
namespace MessageLayer {
struct Button {
    QString caption;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
    bool isDefault = false; // answers Return
    bool isEscape = false;  // answers Escape and the title bar's close
};

struct Message {
    QString objectName;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;            // "\r" shows as a line break; shown as plain text
    QString informativeText; // the explanation under it, the same way
    QList<Button> buttons;   // none: one standard OK button
};

// The index of the pressed button; -1 when the box went away without an answer (its window closed).
using Done = std::function<void(int button)>;

// Shows the message modal to the window that holds `parent` (modal to the whole program without one) and
// returns at once. done runs exactly once, on the GUI thread.
QMessageBox* open(QWidget* parent, const Message& message, Done done);

// The boxes showing now in the order they opened: all of them, or those of one window.
QList<QMessageBox*> showing(const QWidget* window = nullptr);
// Presses a box's button by its index, as a click would. False for no such box or button.
bool answer(QMessageBox* box, int button);
// The message a box shows, its texts as given.
Message messageOf(const QMessageBox* box);

// Called for every box right after it opened (tests answer there, or record what showed).
void setObserver(std::function<void(QMessageBox* box)> observer);
} // namespace MessageLayer
