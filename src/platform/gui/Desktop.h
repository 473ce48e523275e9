#pragma once
#include "platform/FolderItem.h"

#include <QString>
#include <QUrl>
#include <functional>

// What the program asks of the desktop: a web page or mail message opened by the user's programs, a file
// shown in the file manager, a folder opened there. None of them waits for the desktop.
namespace Desktop {
// Opens the address with the desktop's program for it. Only http, https and mailto addresses are opened;
// any other is refused (False).
bool openAddress(const QUrl& address);
// Shows the item selected in the file manager (the freedesktop FileManager1 service), else opens the
// folder that holds it.
bool revealItem(const FolderItem& item);
// Opens the folder in the file manager (FileManager1), else through the desktop's default for folders.
bool openFolder(const FolderItem& folder);

// The file address of an item, from its path bytes (names need not be UTF-8).
QUrl fileUrl(const FolderItem& item);

// Test seam: every request goes to the hook instead of the desktop; kind is "address", "reveal" or
// "folder". The hook's answer is the call's. nullptr restores the desktop.
using Hook = std::function<bool(const QString& kind, const QUrl& url)>;
void setHook(Hook hook);
} // namespace Desktop
