#pragma once
#include "platform/FolderItem.h"

#include <QList>
#include <QString>

// The system folders that a job must not move from and should copy from only after asking, in the order
// in which they are tested, with the startup root and the folders where volumes are mounted.
// Each place is compared as given and as canonicalised: on a merged-/usr system /bin is /usr/bin, so a
// source there hits both.
class SystemFolderGuard {
public:
    SystemFolderGuard(); // reads the user's Preferences folder anew

    static QStringList specialFolderPaths(); // the ten, in order
    int count() const { return int(m_special.size()); }
    FolderItem specialFolder(int index) const { return m_special.at(index).given; }
    QString shownPath(int index) const; // the special folder's path text, for the messages

    // The source is, or lies inside, special folder index; or it is the startup root or a mounts folder,
    // which hits every special folder. The user's own home folder and everything in it never hit a special
    // folder that the home lies strictly below (homes under /var); the Preferences folder inside it still does.
    bool hits(int index, const FolderItem& source) const;

    // The home folder of the account the program runs as (its password entry, never $HOME); null when it has
    // none. Tests put another in its place; a null override gives the account's again.
    static FolderItem accountHome();
    static void overrideAccountHomeForTests(const FolderItem& home);

private:
    struct Place {
        FolderItem given;
        FolderItem canonical;
    };
    static Place place(const FolderItem& item);
    static bool same(const Place& a, const Place& b);

    QList<Place> m_special;
    Place m_startupRoot;
    QList<Place> m_mounts;
    Place m_home;
};
