#pragma once
#include <QDialog>

class PictureCanvas;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The rename-behaviour sheet's controls: six renaming modes with their explanations, the folder option, and
// Cancel and Set. Placed as designed, 582 x 648, on the window's light background.
class uNameBehaveLayout : public QDialog {
    Q_OBJECT
public:
    explicit uNameBehaveLayout(QWidget* parent = nullptr);

    QLabel* TitleMessage = nullptr;
    QLabel* TitleExplanation = nullptr;
    PictureCanvas* Logo = nullptr;
    QRadioButton* UnRenRadio[6] = {};
    QLabel* txt[6] = {};
    QCheckBox* TagFilesCheck = nullptr;
    QLabel* TagFilesCheckTxt = nullptr;
    QPushButton* RenButton[2] = {}; // 0 Cancel, 1 Set

    static QString Text(const char* name); // "uNameBehave.<name>"
};
