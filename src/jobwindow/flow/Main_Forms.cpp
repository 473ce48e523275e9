// The forms' buttons that start the window's own work: the rename sheet (the two start buttons go to the job runner).
#include "components/DataBox.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/flow/uNameBehave.h"
#include "prefs/NRVPrefsManager.h"

#include <QLabel>

namespace Main {

void Main::uNameButton_Action()
{
    auto* sheet = new uNameBehave(this, uNameBox->Dic.value("uNameBehave").toInt(),
                                  uNameBox->Dic.value("uNameTagFoldersBehave").toBool());
    QPointer<Main> self(this);
    sheet->openSheet([self] {
        if (!self)
            return;
        // Whichever button closed it, the form's values are remembered and summed up.
        const int mode = self->uNameBox->Dic.value("uNameBehave").toInt();
        const bool tagFolders = self->uNameBox->Dic.value("uNameTagFoldersBehave").toBool();
        NRVPrefsManager::SetPref(QStringLiteral("uNameBehave_Last"), qint32(mode));
        NRVPrefsManager::SetPref(QStringLiteral("uNameTagFoldersBehave_Last"), tagFolders);
        self->GUI_WriteuNameText(mode, tagFolders);
    });
}

} // namespace Main
