#pragma once
#include <QList>
#include <QObject>

#include <functional>

class DataBox;
class FolderItem;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace Main {

class MainLayout;
class MessageQueue;

// The two forms of the job window (page 0 split, page 1 unsplit): the folders chosen by dialog or dropped, the
// options with their remembered values, the rename summary. The start buttons and the rename sheet are the
// window's. GUI thread.
class FormPages : public QObject {
    Q_OBJECT
public:
    // Opens both forms with their remembered options; building is true while the window is built (option changes
    // then store nothing).
    FormPages(MainLayout& window, MessageQueue& messages, const bool& building);

    // The split form.
    void sSourceFolderButton_Action();
    void sDestFolderButton_Action();
    void sSourceFolderDropBox_DropObject(const QList<QByteArray>& paths);
    void sDestFolderDropBox_DropObject(const QList<QByteArray>& paths);
    void sMaxSize_Action();
    void sMaxItems_Action();
    void sMaxSizeEdit_TextChange();
    void sMaxItemsEdit_TextChange();

    // The unsplit form.
    void uSourceFolderButton_Action();
    void uSourceFolderDropBox_DropObject(const QList<QByteArray>& paths);
    void uSourceFolderResetButton_Action();
    void uDestFolderButton_Action();
    void uDestFolderDropBox_DropObject(const QList<QByteArray>& paths);
    void uDuplicateBehaveMenu_Change();
    void GUI_WriteuNameText(int mode, bool tagFolders);

private:
    void openSplitForm();
    void openUnsplitForm();
    void openOption(QCheckBox* box, const char* option);
    void openOption(QLineEdit* field, const char* option);
    int storedCode(const char* option) const;
    void storeOption(QCheckBox* box, const char* option);
    void storeLimit(QLineEdit* field, const char* key);
    void wireOption(QCheckBox* box, const char* option);
    void wirePopup(QComboBox* popup, const char* option, std::function<int(int row)> code);
    void chooseFolder(std::function<void(const FolderItem& folder)> take);
    // The folder boxes that hold one folder: a choice replaces the earlier one and shows its name.
    void setFolder(DataBox* box, const char* key, QLabel* text, const FolderItem& folder);
    void chooseFolderFor(DataBox* box, const char* key, QLabel* text);
    void dropFolderOn(DataBox* box, const char* key, QLabel* text, const QList<QByteArray>& paths);
    void showFolderName(QLabel* text, const FolderItem& folder);
    void writeSourceCount();

    MainLayout& m;
    MessageQueue& m_messages;
    const bool& m_building;
};

} // namespace Main
