#pragma once
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The folder chooser: the desktop's dialog for picking one folder, modal to its window and opened without
// a nested event loop. The answer comes back through the callback: the folder's path, or nothing when the
// user cancelled.
namespace FolderDialog {
using Chosen = std::function<void(std::optional<QString> path)>;
void choose(QWidget* parent, Chosen done);

// Test seam: every request is answered at once by the hook (a path, or nothing for Cancel) and no dialog
// shows. nullptr restores the dialog.
void setHook(std::function<std::optional<QString>()> hook);
} // namespace FolderDialog
