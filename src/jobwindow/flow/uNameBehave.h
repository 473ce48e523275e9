#pragma once
#include "jobwindow/layout/uNameBehaveLayout.h"

#include <QPointer>
#include <functional>

namespace Main {
class Main;
}

// The rename-behaviour sheet: the user picks the renaming mode of an unsplit job and whether folders are
// tagged too. It works on its own copy of the two values and writes them into the form's rename box only on
// Set; Cancel (also Escape) writes nothing. Modal to its job window, opened without a nested event loop.
class uNameBehave : public uNameBehaveLayout {
    Q_OBJECT
public:
    uNameBehave(Main::Main* m, int NameBehave, bool NameTagFoldersBehave);

    // Shows the sheet; closed runs once it has closed, with either button. The sheet deletes itself.
    void openSheet(std::function<void()> closed);

    int NameBehave = 1;
    bool NameTagFoldersBehave = true;
    QPointer<Main::Main> m;

    void UnRenRadio_Action(int index);
    void TagFilesCheck_Action();
    void RenButton_Action(int index);
};
