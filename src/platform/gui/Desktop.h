#pragma once
#include "platform/FolderItem.h"
#include "platform/gui/MessageLayer.h"

#include <QString>
#include <QUrl>
#include <functional>

// What the program asks of the desktop: a web page or mail message opened by the user's programs, a file
// shown in the file manager, a folder opened there. None of them waits for the desktop.
namespace Desktop {
// Where the desktop could not open what was asked, the caller shows this message (it names the folder, file or
// address and says why). Runs once, on the GUI thread: at once, or later when the file manager declined and no
// program opened the folder either. Runs never when it opened.
using Failed = std::function<void(const MessageLayer::Message& message)>;

// Opens the address with the desktop's program for it. Only http, https and mailto addresses are opened;
// any other is refused (False).
bool openAddress(const QUrl& address, const Failed& failed = {});
// Shows the item selected in the file manager (the freedesktop FileManager1 service), else opens the
// folder that holds it.
bool revealItem(const FolderItem& item, const Failed& failed = {});
// Opens the folder in the file manager (FileManager1), else through the desktop's default for folders.
bool openFolder(const FolderItem& folder, const Failed& failed = {});
// False above: refused or failed at once (failed has run); True: asked, which may still fail later.

// The file address of an item, from its path bytes (names need not be UTF-8).
QUrl fileUrl(const FolderItem& item);

// Test seam: every request goes to the hook instead of the desktop; kind is "address", "reveal" or
// "folder". The hook's answer is the call's (False: the desktop could not open it). nullptr restores the desktop.
using Hook = std::function<bool(const QString& kind, const QUrl& url)>;
void setHook(Hook hook);
} // namespace Desktop
