/*
 * Builds plain-text message boxes from a Message and keeps a registry entry for each open box,
 * holding its message and its buttons in order. Callers find boxes with showing(), press a button
 * by index with answer() and read back the message with messageOf(). An observer sees each box as
 * it opens. An entry leaves the registry when done runs.
 */
#include "platform/gui/MessageLayer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>

namespace MessageLayer {
namespace {
const char* const kMessageProperty = "quillet.message";

// One open box. The QPointer turns null once the box is destroyed, and the buttons keep the
// Message's order, so their indexes match those used by answer() and done.
struct Open {
    QPointer<QMessageBox> box;
    Message message;
    QList<QAbstractButton*> buttons;
};

QList<std::shared_ptr<Open>>& opened()
{
    static QList<std::shared_ptr<Open>> list;
    return list;
}

std::function<void(QMessageBox*)>& observer()
{
    static std::function<void(QMessageBox*)> o;
    return o;
}

// Each carriage return becomes a newline, so "a\r\nb" shows as "a\n\nb".
QString shown(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

std::shared_ptr<Open> find(const QMessageBox* box)
{
    for (const auto& entry : opened()) {
        if (entry->box == box)
            return entry;
    }
    return {};
}
} // namespace

QMessageBox* open(QWidget* parent, const Message& message, Done done)
{
    QWidget* window = parent ? parent->window() : nullptr;
    auto* box = new QMessageBox(window);
    box->setObjectName(message.objectName.isEmpty() ? QStringLiteral("MessageBox") : message.objectName);
    box->setIcon(message.icon);
    box->setTextFormat(Qt::PlainText);
    box->setText(shown(message.text));
    if (!message.informativeText.isEmpty())
        box->setInformativeText(shown(message.informativeText));
    // setTextFormat covers only the main text, so the informative label is found by its Qt object
    // name and set to plain text as well; if no child has that name, this step is skipped.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);

    auto entry = std::make_shared<Open>();
    entry->box = box;
    entry->message = message;
    if (message.buttons.isEmpty()) {
        QPushButton* ok = box->addButton(QMessageBox::Ok);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
        entry->buttons << ok;
    } else {
        for (const Button& b : message.buttons) {
            QPushButton* button = box->addButton(b.caption, b.role);
            if (b.isDefault)
                box->setDefaultButton(button);
            if (b.isEscape)
                box->setEscapeButton(button);
            entry->buttons << button;
        }
    }
    box->setProperty(kMessageProperty, true);
    opened().append(entry);

    // done runs once: with the pressed button, or with -1 when the box is destroyed unanswered.
    auto answered = std::make_shared<bool>(false);
    // The shared flag makes finish run only once. finished fires first, then deleteLater destroys
    // the box, and the destroyed signal's finish(-1) returns early.
    auto finish = [entry, answered, done](int index) {
        if (*answered)
            return;
        *answered = true;
        opened().removeAll(entry);
        if (done)
            done(index);
    };
    QObject::connect(box, &QMessageBox::finished, box, [box, entry, finish] {
        // indexOf gives -1 when the clicked button is none of the listed ones, or when nothing was
        // clicked.
        const int index = int(entry->buttons.indexOf(box->clickedButton()));
        box->deleteLater();
        finish(index);
    });
    // This has no context object, so it still runs while the box is being destroyed, and done gets
    // -1 when the box was never answered.
    QObject::connect(box, &QObject::destroyed, [finish] { finish(-1); });

    // With a parent window the box blocks only that window and opens through open(); without one
    // it blocks the whole application.
    if (window) {
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
    if (observer())
        observer()(box);
    return box;
}

QList<QMessageBox*> showing(const QWidget* window)
{
    QList<QMessageBox*> boxes;
    for (const auto& entry : opened()) {
        // A null window matches every box; otherwise only boxes whose parent is that widget's
        // top-level window, which is how open() parents them.
        if (entry->box && (!window || entry->box->parentWidget() == window->window()))
            boxes << entry->box.data();
    }
    return boxes;
}

bool answer(QMessageBox* box, int button)
{
    const auto entry = find(box);
    // Returns false when the box is not in the registry (already answered, or not opened here) or
    // the index is out of range. click() takes the same finished path as a press by the user.
    if (!entry || button < 0 || button >= entry->buttons.size())
        return false;
    entry->buttons.at(button)->click();
    return true;
}

Message messageOf(const QMessageBox* box)
{
    const auto entry = find(box);
    return entry ? entry->message : Message();
}

void setObserver(std::function<void(QMessageBox*)> o)
{
    observer() = std::move(o);
}
} // namespace MessageLayer
