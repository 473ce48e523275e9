#include "jobwindow/flow/uNameBehave.h"

#include "components/DataBox.h"
#include "jobwindow/flow/Main.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

uNameBehave::uNameBehave(Main::Main* window, int mode, bool tagFolders)
    : uNameBehaveLayout(window), NameBehave(mode), NameTagFoldersBehave(tagFolders), m(window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < 6; ++i)
        connect(UnRenRadio[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                UnRenRadio_Action(i);
        });
    connect(TagFilesCheck, &QCheckBox::clicked, this, &uNameBehave::TagFilesCheck_Action);
    connect(RenButton[0], &QPushButton::clicked, this, [this] { RenButton_Action(0); });
    connect(RenButton[1], &QPushButton::clicked, this, [this] { RenButton_Action(1); });

    // Opening: the mode's radio button, the box ticked when folders are not tagged.
    if (mode >= 1 && mode <= 6) {
        UnRenRadio[mode - 1]->setChecked(true);
    } else if (m) {
        // The form never passes such a mode; say so once instead of once per button.
        MessageLayer::Message message;
        message.objectName = QStringLiteral("UnRenRadioBug");
        message.text = QStringLiteral("UnRenRadio.Open - Bug.");
        m->ShowMessage(message, {});
    }
    UnRenRadio_Action(mode - 1);
    NameBehave = mode; // a mode outside 1 to 6 stays until the user picks one
    TagFilesCheck->setChecked(!NameTagFoldersBehave);
}

void uNameBehave::UnRenRadio_Action(int index)
{
    if (index >= 0 && index < 6)
        NameBehave = index + 1;
    // The folder option means nothing while renaming is off; it keeps its value meanwhile.
    const bool on = index != 0;
    TagFilesCheck->setEnabled(on);
    TagFilesCheckTxt->setEnabled(on);
}

void uNameBehave::TagFilesCheck_Action()
{
    NameTagFoldersBehave = !TagFilesCheck->isChecked();
}

void uNameBehave::RenButton_Action(int index)
{
    if (index == 1 && m) {
        m->uNameBox->Dic.setValue("uNameBehave", NameBehave);
        m->uNameBox->Dic.setValue("uNameTagFoldersBehave", NameTagFoldersBehave);
        accept();
        return;
    }
    reject();
}

void uNameBehave::openSheet(std::function<void()> closed)
{
    connect(this, &QDialog::finished, this, [closed](int) {
        if (closed)
            closed();
    });
    setWindowModality(Qt::WindowModal);
    open();
}
