/*
 * Shows a folder picker without blocking, parented to the caller's window, or answers at once from
 * the test hook with no dialog. The finished handler passes the first selected path only on Accept
 * and nothing otherwise, and the dialog deletes itself once closed.
 */
#include "platform/gui/FolderDialog.h"

#include <QFileDialog>
#include <QWidget>

namespace FolderDialog {
namespace {
std::function<std::optional<QString>()>& hook()
{
    static std::function<std::optional<QString>()> h;
    return h;
}
} // namespace

void choose(QWidget* parent, Chosen done)
{
    if (hook()) {
        if (done)
            done(hook()());
        return;
    }
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("FolderDialog"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        std::optional<QString> path;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            path = files.first();
        if (done)
            done(path);
    });
    dialog->open();
}

void setHook(std::function<std::optional<QString>()> h)
{
    hook() = std::move(h);
}
} // namespace FolderDialog
