#pragma once
#include <QList>
#include <QMainWindow>
#include <QRect>
#include <QStringList>

class DataBox;
class DimpleKT;
class FolderDropBox;
class KTTreeListBox;
class PictureCanvas;
class ProgressBarKT;
class ProgressGroupBox;
class QuilletToolBar;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QStackedWidget;

namespace Main {

// The job window's controls: its frame and its eight pages with every control, placed where the design
// puts it, named as the design names it ("ProgBar(2)" for a member of an array) and given its texts,
// sizes and colours. It holds no behaviour: the job window built on it connects the handlers.
// Coordinates of the design are those of the window's content (below the menu and tool bars).
class MainLayout : public QMainWindow {
    Q_OBJECT
public:
    explicit MainLayout(QWidget* parent = nullptr);
    ~MainLayout() override;

    static constexpr int kWidth = 800;
    static constexpr int kDesignHeight = 772;
    static constexpr int kPageCount = 8;
    static constexpr QRgb kBackColor = 0xF2F7F7;

    // The content area of the window (the design's window coordinates).
    QWidget* content() const { return m_content; }
    // The page that holds the control (0..7), -1 for a control on no page.
    int pageOf(const QWidget* control) const;
    // A control's rectangle in the design's window coordinates.
    QRect windowRect(const QWidget* control) const;

    // The controls, by their design names.
    QuilletToolBar* GUI_QLToolBar = nullptr;
    QStackedWidget* GUI_Panel = nullptr;
    QFrame* GUI_PageEnd[kPageCount] = {};

    // Page 0: split form.
    DataBox* sSourceFolderBox = nullptr;
    QLabel* sSourceFolderDesc = nullptr;
    FolderDropBox* sSourceFolderDropBox = nullptr;
    QLabel* sSourceFolderText = nullptr;
    QPushButton* sSourceFolderButton = nullptr;
    QFrame* sSep[9] = {}; // 3 to 8 on the split form, 0 to 2 on the unsplit form
    DataBox* sDestFolderBox = nullptr;
    QLabel* sDestFolderDesc = nullptr;
    FolderDropBox* sDestFolderDropBox = nullptr;
    QLabel* sDestFolderText = nullptr;
    QPushButton* sDestFolderButton = nullptr;
    DataBox* sMaxBox = nullptr;
    QLabel* sMaxDesc = nullptr;
    QCheckBox* sMaxSize = nullptr;
    QLineEdit* sMaxSizeEdit = nullptr;
    QCheckBox* sMaxItems = nullptr;
    QLineEdit* sMaxItemsEdit = nullptr;
    DataBox* sCopyBehaveBox = nullptr;
    QLabel* sCopyBehaveDesc = nullptr;
    QComboBox* sCopyBehaveMenu = nullptr;
    DataBox* sSpecialFilesBox = nullptr;
    QLabel* sSpecialFilesDesc = nullptr;
    QCheckBox* sSpecialIncludeDSStore = nullptr;
    QCheckBox* sSpecialIncludeIcon = nullptr;
    QCheckBox* sSpecialIncludeOtherInvisible = nullptr;
    QComboBox* sSpecialAliasesBehaveMenu = nullptr;
    DataBox* sSortBehaveBox = nullptr;
    QLabel* sSortBehaveDesc = nullptr;
    QComboBox* sSortBehaveMenu = nullptr;
    DataBox* sLogFileBox = nullptr;
    QLabel* sLogFileDesc = nullptr;
    QCheckBox* sLogFileSingleCopy = nullptr;
    QCheckBox* sLogFileMultipleCopies = nullptr;
    QCheckBox* sPreview = nullptr;
    QPushButton* sDoItButton = nullptr;
    PictureCanvas* sLogo = nullptr;
    QGroupBox* sHelpBox = nullptr;
    QLabel* sHelpText = nullptr;

    // Page 1: unsplit form.
    PictureCanvas* uLogo = nullptr;
    QGroupBox* uHelpBox = nullptr;
    QLabel* uHelpText = nullptr;
    DataBox* uSourceFolderBox = nullptr;
    QLabel* uSourceFolderDesc = nullptr;
    FolderDropBox* uSourceFolderDropBox = nullptr;
    QLabel* uSourceFolderText = nullptr;
    QPushButton* uSourceFolderButton = nullptr;
    QPushButton* uSourceFolderResetButton = nullptr;
    QLabel* uSourceFolderNumberText = nullptr;
    DataBox* uDestFolderBox = nullptr;
    QLabel* uDestFolderDesc = nullptr;
    FolderDropBox* uDestFolderDropBox = nullptr;
    QLabel* uDestFolderText = nullptr;
    QPushButton* uDestFolderButton = nullptr;
    DataBox* uCopyBehaveBox = nullptr;
    QLabel* uCopyBehaveDesc = nullptr;
    QComboBox* uCopyBehaveMenu = nullptr;
    DataBox* uDuplicateBehaveBox = nullptr;
    QLabel* uDuplicateBehaveDesc = nullptr;
    QComboBox* uDuplicateBehaveMenu = nullptr;
    QFrame* uSep[4] = {}; // only member 3 exists
    DataBox* uNameBox = nullptr;
    QLabel* uNameDesc = nullptr;
    QPushButton* uNameButton = nullptr;
    QLabel* uNameText = nullptr;
    QCheckBox* uPreview = nullptr;
    QPushButton* uDoItButton = nullptr;

    // Page 2: progress.
    QLabel* ProgHeadline = nullptr;
    QPushButton* ProgAbortButton = nullptr;
    DimpleKT* ProgDimple[5] = {};
    ProgressGroupBox* ProgBox[5] = {};
    ProgressBarKT* ProgBar[5] = {};

    // Page 3: preview.
    QLabel* PreHeadline = nullptr;
    KTTreeListBox* PreListBox = nullptr;
    QPushButton* PreCancel = nullptr;
    QPushButton* PreOK = nullptr;
    QGroupBox* PreLegendBox = nullptr;
    QLabel* PreLegendColorDescNewItems = nullptr;
    QLabel* PreLegendColorDescExistingItems = nullptr;
    QLabel* PreLegendColorDescDuplicates = nullptr;
    QGroupBox* PreHelpBox = nullptr;
    QLabel* PreHelpText = nullptr;

    // Page 4: duplicate pane.
    PictureCanvas* DupLogo = nullptr;
    QLabel* DupHeadline = nullptr;
    QLabel* DupExplanation = nullptr;
    QGroupBox* DupSourceBox = nullptr;
    QLabel* DupTxt[12] = {};
    QLabel* DupSName = nullptr;
    QLabel* DupSCreation = nullptr;
    QLabel* DupSModification = nullptr;
    QLabel* DupSPath = nullptr;
    QPushButton* DupHashCalculate[2] = {};
    ProgressBarKT* DupSHashProgress = nullptr;
    QLabel* DupSHash = nullptr;
    QPushButton* DupReveal[2] = {};
    QLabel* DupSSize = nullptr;
    QGroupBox* DupDestBox = nullptr;
    QLabel* DupDName = nullptr;
    QLabel* DupDSize = nullptr;
    QLabel* DupDCreation = nullptr;
    QLabel* DupDModification = nullptr;
    QLabel* DupDPath = nullptr;
    ProgressBarKT* DupDHashProgress = nullptr;
    QLabel* DupDHash = nullptr;
    QPushButton* DupButtonAbort = nullptr;
    QCheckBox* DupCheckApplyToAll = nullptr;
    QPushButton* DupButtonSkip = nullptr;
    QPushButton* DupButtonReplace = nullptr;
    QPushButton* DupButtonAutoRename = nullptr;
    QPushButton* DupButtonManualRename = nullptr;

    // Page 6: result. Page 7: the page shown while the height changes.
    QLabel* ResHeadline = nullptr;
    KTTreeListBox* ResListBox = nullptr;
    QLabel* eWarning = nullptr;

    // The keys that press the pages' default buttons (off while the window is busy).
    QList<QShortcut*> defaultKeys() const { return m_defaultKeys; }

    // No menu that could hide the toolbar: the pages' heights count on it.
    QMenu* createPopupMenu() override { return nullptr; }

    // Texts that change while the window is used (file names, help texts) are not fitted; the fixed ones
    // are made smaller where the design's size would cut them, never below 9 pixels.
    void fitFixedText(QWidget* control);

private:
    void Layout();
    void CreateControls();
    void _CreateControls0(); // toolbar, panel, split form to its start button
    void _CreateControls1(); // rest of the split form, unsplit form, progress page head and rows 0-3
    void _CreateControls2(); // progress row 4, preview page, head of the duplicate pane
    void _CreateControls3(); // rest of the duplicate pane, result page, the empty pages

    // Control makers: the rectangle is in window coordinates and becomes the parent's.
    template <class W> W* place(W* control, QWidget* parent, const QString& name, const QRect& rect)
    {
        control->setObjectName(name);
        const QPoint origin = parent == m_content ? QPoint(0, 0) : parent->mapTo(m_content, QPoint(0, 0));
        control->setGeometry(rect.translated(-origin));
        return control;
    }
    QWidget* page(int index) const;
    QLabel* staticText(QWidget* parent, const QString& name, const QRect& rect, const QString& text, int size,
                       Qt::Alignment align = Qt::AlignLeft, bool multiLine = false, bool bold = false,
                       QRgb colour = 0x000000);
    QPushButton* pushButton(QWidget* parent, const QString& name, const QRect& rect, const QString& caption, int size,
                            bool bold = false);
    QCheckBox* checkBox(QWidget* parent, const QString& name, const QRect& rect, const QString& caption, int size);
    QComboBox* popupMenu(QWidget* parent, const QString& name, const QRect& rect, const QStringList& rows, int size);
    QLineEdit* editField(QWidget* parent, const QString& name, const QRect& rect, const QString& text, int size);
    QGroupBox* groupBox(QWidget* parent, const QString& name, const QRect& rect, const QString& caption, int size);
    DataBox* optionBox(QWidget* parent, const QString& name, const QRect& rect);
    FolderDropBox* dropBox(QWidget* parent, const QString& name, const QRect& rect);
    QFrame* separator(QWidget* parent, const QString& name, const QRect& rect);
    PictureCanvas* canvas(QWidget* parent, const QString& name, const QRect& rect, const QString& picture);
    QFrame* pageEnd(int page, int top);
    // Return and Enter press the page's default button, Escape its cancel button, while the page shows.
    void defaultButtonKeys(QPushButton* button, int page);
    void cancelButtonKey(QPushButton* button, int page);
    ProgressBarKT* progressBar(QWidget* parent, const QString& name, const QRect& rect);
    KTTreeListBox* treeList(QWidget* parent, const QString& name, const QRect& rect);

    // A folder box of a form: its title at the left, its drop area with the folder's name and the Select
    // button; the parts stand where the design puts them relative to the box.
    struct FolderBoxParts {
        DataBox* box;
        QLabel* desc;
        FolderDropBox* dropBox;
        QLabel* text;
        QPushButton* button;
    };
    FolderBoxParts folderBox(QWidget* page, const QString& prefix, const QRect& rect, int dropHeight,
                             const QString& title, const QString& prompt);

    void createSplitForm0();
    void createSplitForm1();
    void createUnsplitForm();
    void createProgressHead();
    void createProgressRow(int row);
    void createPreviewPage();
    void createDuplicatePaneHead();
    void createDuplicatePaneRest();
    void createResultPages();

    QWidget* m_content = nullptr;
    QList<QShortcut*> m_defaultKeys;
};

// The name of a control array's member: "ProgBar(2)".
QString memberName(const char* array, int index);

} // namespace Main
