#pragma once
#include "platform/FolderItem.h"

#include <QStringList>
#include <QTemporaryDir>

// A real temporary folder tree for checker tests. The user's Preferences folder (XDG_CONFIG_HOME) and
// Application Support folder point into it, so the system-folder guard's Preferences folder is ours.
class CheckerSandbox {
public:
    CheckerSandbox();
    ~CheckerSandbox(); // lifts the immutable flags it set, so the folder can go

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString& relative) const; // no trailing "/"
    FolderItem item(const QString& relative) const { return FolderItem(path(relative)); }
    FolderItem folder(const QString& relative) const; // created with its parents
    FolderItem file(const QString& relative) const;   // created, with its folder
    FolderItem link(const QString& relative, const QString& target) const;
    // A folder that nobody may write to, not even root (chattr +i); null when the flag cannot be set.
    FolderItem unwritableFolder(const QString& relative);
    QString preferencesFolder() const { return path(QStringLiteral("config")); }

private:
    QTemporaryDir m_dir;
    QStringList m_immutable;
};
