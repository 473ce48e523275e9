// The split and unsplit forms: folders by dialog or drop, the options with their remembered values, the
// rename summary.
#include "job/JobCodes.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/flow/uNameBehave.h"
#include "jobwindow/layout/FileTypes.h"
#include "jobwindow/layout/LayoutControls.h"
#include "jobwindow/layout/MainTexts.h"
#include "platform/FolderItem.h"
#include "platform/Text.h"
#include "platform/gui/FolderDialog.h"
#include "prefs/NRVPrefsManager.h"
#include "stages/checker/LimitNumber.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace Main {

namespace {
// The window's own words for a chosen folder that cannot be taken (not one of the design's texts).
QString kFolderNotFound()
{
    return text(QStringLiteral("Main.kFolderNotFound"),
                QStringLiteral("The folder \"%1\" cannot be used: it was not found under the name the folder dialog "
                               "gave.\rDrag the folder onto the form instead."));
}

// The duplicate menu's rows and their codes: "Ask", a separator, then the answers in another order than
// their codes.
constexpr qint32 kSeparatorRow = -1;
constexpr qint32 kDuplicateRows[] = {DuplicateMode::kAsk,          kSeparatorRow,           DuplicateMode::kAutoRename,
                                     DuplicateMode::kManualRename, DuplicateMode::kReplace, DuplicateMode::kSkip};

bool remember()
{
    return NRVPrefsManager::GetPref(QStringLiteral("RememberLastOptionSettings")).toBool();
}

// The key an option is read from: its "_Last" key, or its "_Default" key when the user does not want the
// last settings remembered. Changes always go to "_Last".
QString readKey(const char* option)
{
    return QLatin1String(option) + (remember() ? QStringLiteral("_Last") : QStringLiteral("_Default"));
}

QString lastKey(const char* option)
{
    return QLatin1String(option) + QStringLiteral("_Last");
}

// A directory, or a link to one (the checker then says that it is an alias).
bool isFolder(const FolderItem& item)
{
    if (item.isNull())
        return false;
    if (item.isFolder())
        return true;
    return item.isAlias() && item.resolve().isFolder();
}
} // namespace

// ---- Options ----

void Main::openOption(QCheckBox* box, const char* option)
{
    box->setChecked(NRVPrefsManager::GetPref(readKey(option)).toBool());
}

void Main::openOption(QLineEdit* field, const char* option)
{
    field->setText(QString::number(NRVPrefsManager::GetPref(readKey(option)).toInt()));
}

int Main::storedCode(const char* option) const
{
    return NRVPrefsManager::GetPref(readKey(option)).toInt();
}

void Main::storeOption(QCheckBox* box, const char* option)
{
    if (!WindowBuild)
        NRVPrefsManager::SetPref(lastKey(option), box->isChecked());
}

void Main::storeLimit(QLineEdit* field, const char* key)
{
    // Stored whenever the text is a number, also while the window is built; a number beyond 32 bits, or
    // any other text, stores nothing and leaves the stored value as it was.
    const std::optional<double> number = LimitNumber::parse(field->text());
    if (!number)
        return;
    const double whole = std::trunc(*number);
    if (whole < double(std::numeric_limits<qint32>::min()) || whole > double(std::numeric_limits<qint32>::max()))
        return;
    NRVPrefsManager::SetPref(QString::fromLatin1(key), qint32(whole));
}

void Main::wireOption(QCheckBox* box, const char* option)
{
    connect(box, &QCheckBox::toggled, this, [this, box, option] { storeOption(box, option); });
}

void Main::wirePopup(QComboBox* popup, const char* option, std::function<int(int row)> code)
{
    connect(popup, &QComboBox::currentIndexChanged, this, [this, popup, option, code](int row) {
        if (WindowBuild)
            return;
        const int value = code(row);
        if (value >= 0)
            NRVPrefsManager::SetPref(lastKey(option), qint32(value));
        Q_UNUSED(popup);
    });
}

// ---- Folders ----

void Main::chooseFolder(std::function<void(const FolderItem& folder)> take)
{
    QPointer<Main> self(this);
    FolderDialog::choose(this, [self, take](std::optional<QString> path) {
        if (!self || !path)
            return; // cancelled: nothing changes
        const FolderItem folder(*path);
        if (!isFolder(folder)) {
            // A name the dialog could not hand over as it is on disk: say so rather than keep a wrong folder.
            MessageLayer::Message message;
            message.objectName = QStringLiteral("FolderNotFound");
            message.icon = QMessageBox::Warning;
            message.text = kFolderNotFound().arg(*path);
            self->ShowMessage(message, {});
            return;
        }
        take(folder);
    });
}

void Main::showFolderName(QLabel* label, const FolderItem& folder)
{
    // A long name is cut in its middle; the full path is the tooltip.
    const QString name = folder.name();
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideMiddle, label->width()));
    label->setToolTip(folder.pathWithoutSlash());
}

void Main::setFolder(DataBox* box, const char* key, QLabel* text, const FolderItem& folder)
{
    box->Dic.setValue(key, FormValues::fromFolderItem(folder)); // replaces an earlier choice
    showFolderName(text, folder);
}

void Main::chooseFolderFor(DataBox* box, const char* key, QLabel* text)
{
    chooseFolder([this, box, key, text](const FolderItem& folder) { setFolder(box, key, text, folder); });
}

void Main::dropFolderOn(DataBox* box, const char* key, QLabel* text, const QList<QByteArray>& paths)
{
    // Only the first item of a drag counts, and only when it is a folder.
    const FolderItem folder = paths.isEmpty() ? FolderItem() : FolderItem::fromPathBytes(paths.first());
    if (isFolder(folder))
        setFolder(box, key, text, folder);
}

// ---- Split form ----

void Main::openSplitForm()
{
    sSourceFolderDropBox->acceptFileTypes(FileTypes::All());
    sDestFolderDropBox->acceptFileTypes(FileTypes::All());
    connect(sSourceFolderButton, &QPushButton::clicked, this, &Main::sSourceFolderButton_Action);
    connect(sDestFolderButton, &QPushButton::clicked, this, &Main::sDestFolderButton_Action);
    connect(sSourceFolderDropBox, &FolderDropBox::DropObject, this, &Main::sSourceFolderDropBox_DropObject);
    connect(sDestFolderDropBox, &FolderDropBox::DropObject, this, &Main::sDestFolderDropBox_DropObject);

    // The limits: the edit fields store every number typed, from the build on.
    connect(sMaxSizeEdit, &QLineEdit::textChanged, this, &Main::sMaxSizeEdit_TextChange);
    connect(sMaxItemsEdit, &QLineEdit::textChanged, this, &Main::sMaxItemsEdit_TextChange);
    connect(sMaxSize, &QCheckBox::toggled, this, &Main::sMaxSize_Action);
    connect(sMaxItems, &QCheckBox::toggled, this, &Main::sMaxItems_Action);
    openOption(sMaxSize, "sMaxSize_Enabled");
    openOption(sMaxSizeEdit, "sMaxSize");
    openOption(sMaxItems, "sMaxItems_Enabled");
    openOption(sMaxItemsEdit, "sMaxItems");
    // A field follows its box from the start, also when the box stays as built.
    sMaxSizeEdit->setVisible(sMaxSize->isChecked());
    sMaxItemsEdit->setVisible(sMaxItems->isChecked());

    const auto copyOrSort = [](int row) { return row == 1 ? 2 : 1; };
    wirePopup(sCopyBehaveMenu, "sCopyBehave", copyOrSort);
    sCopyBehaveMenu->setCurrentIndex(storedCode("sCopyBehave") == 2 ? 1 : 0);
    wirePopup(sSortBehaveMenu, "sSortBehave", copyOrSort);
    sSortBehaveMenu->setCurrentIndex(storedCode("sSortBehave") == 2 ? 1 : 0);
    wirePopup(sSpecialAliasesBehaveMenu, "sSpecialAliasesBehave",
              [](int row) { return row >= 1 && row <= 3 ? row : 0; });
    const int aliases = storedCode("sSpecialAliasesBehave");
    sSpecialAliasesBehaveMenu->setCurrentIndex(aliases >= 1 && aliases <= 3 ? aliases : 0);

    const std::pair<QCheckBox*, const char*> boxes[] = {
        {sSpecialIncludeDSStore, "ssSpecialIncludeDSStore"},          {sSpecialIncludeIcon, "ssSpecialIncludeIcon"},
        {sSpecialIncludeOtherInvisible, "ssSpecialIncludeAllOthers"}, {sLogFileSingleCopy, "sLogFileSingleCopy"},
        {sLogFileMultipleCopies, "sLogFileMultipleCopies"},           {sPreview, "sPreview"},
    };
    for (const auto& [box, option] : boxes) {
        wireOption(box, option);
        openOption(box, option);
    }
    connect(sDoItButton, &QPushButton::clicked, this, &Main::sDoItButton_Action);
}

void Main::sSourceFolderButton_Action()
{
    chooseFolderFor(sSourceFolderBox, "sSourceFolder", sSourceFolderText);
}

void Main::sDestFolderButton_Action()
{
    chooseFolderFor(sDestFolderBox, "sDestFolder", sDestFolderText);
}

void Main::sSourceFolderDropBox_DropObject(const QList<QByteArray>& paths)
{
    dropFolderOn(sSourceFolderBox, "sSourceFolder", sSourceFolderText, paths);
}

void Main::sDestFolderDropBox_DropObject(const QList<QByteArray>& paths)
{
    dropFolderOn(sDestFolderBox, "sDestFolder", sDestFolderText, paths);
}

void Main::sMaxSize_Action()
{
    sMaxSizeEdit->setVisible(sMaxSize->isChecked()); // hiding keeps the text
    storeOption(sMaxSize, "sMaxSize_Enabled");
}

void Main::sMaxItems_Action()
{
    sMaxItemsEdit->setVisible(sMaxItems->isChecked());
    storeOption(sMaxItems, "sMaxItems_Enabled");
}

void Main::sMaxSizeEdit_TextChange()
{
    storeLimit(sMaxSizeEdit, "sMaxSize_Last");
}

void Main::sMaxItemsEdit_TextChange()
{
    storeLimit(sMaxItemsEdit, "sMaxItems_Last");
}

// ---- Unsplit form ----

void Main::openUnsplitForm()
{
    uSourceFolderDropBox->acceptFileTypes(FileTypes::All());
    uDestFolderDropBox->acceptFileTypes(FileTypes::All());
    connect(uSourceFolderButton, &QPushButton::clicked, this, &Main::uSourceFolderButton_Action);
    connect(uSourceFolderResetButton, &QPushButton::clicked, this, &Main::uSourceFolderResetButton_Action);
    connect(uDestFolderButton, &QPushButton::clicked, this, &Main::uDestFolderButton_Action);
    connect(uSourceFolderDropBox, &FolderDropBox::DropObject, this, &Main::uSourceFolderDropBox_DropObject);
    connect(uDestFolderDropBox, &FolderDropBox::DropObject, this, &Main::uDestFolderDropBox_DropObject);
    uSourceFolderNumberText->setText(Text("k_uSourceFolder_NoneSelected"));

    wirePopup(uCopyBehaveMenu, "uCopyBehave", [](int row) { return row == 1 ? CopyMode::kMove : CopyMode::kCopy; });
    uCopyBehaveMenu->setCurrentIndex(storedCode("uCopyBehave") == CopyMode::kMove ? 1 : 0);

    // Rows: Ask, a separator, then the four answers; the codes run in another order than the rows.
    uDuplicateBehaveMenu->clear();
    uDuplicateBehaveMenu->addItem(Text("k_uDuplicateBehaveMenu0"));
    uDuplicateBehaveMenu->insertSeparator(1);
    for (const char* row :
         {"k_uDuplicateBehaveMenu2", "k_uDuplicateBehaveMenu3", "k_uDuplicateBehaveMenu4", "k_uDuplicateBehaveMenu5"})
        uDuplicateBehaveMenu->addItem(Text(row));
    fitFixedText(uDuplicateBehaveMenu);
    connect(uDuplicateBehaveMenu, &QComboBox::currentIndexChanged, this, &Main::uDuplicateBehaveMenu_Change);
    const int stored = storedCode("uDuplicateBehave");
    int row = 0; // "Ask" for any code it does not know
    for (int i = 0; i < int(std::size(kDuplicateRows)); ++i) {
        if (kDuplicateRows[i] == stored && stored != kSeparatorRow)
            row = i;
    }
    uDuplicateBehaveMenu->setCurrentIndex(row);

    wireOption(uPreview, "uPreview");
    openOption(uPreview, "uPreview");

    // The rename mode and its summary; a mode outside 2 to 6 is "Off".
    int mode = storedCode("uNameBehave");
    if (mode < NameMode::kSourceFolderName || mode > NameMode::kAscendingLetters)
        mode = NameMode::kOff;
    const bool tagFolders = NRVPrefsManager::GetPref(readKey("uNameTagFoldersBehave")).toBool();
    uNameBox->Dic.setValue("uNameBehave", mode);
    uNameBox->Dic.setValue("uNameTagFoldersBehave", tagFolders);
    GUI_WriteuNameText(uNameBox->Dic.value("uNameBehave").toInt(),
                       uNameBox->Dic.value("uNameTagFoldersBehave").toBool());
    connect(uNameButton, &QPushButton::clicked, this, &Main::uNameButton_Action);
    connect(uDoItButton, &QPushButton::clicked, this, &Main::uDoItButton_Action);
}

void Main::writeSourceCount()
{
    const int n = uSourceFolderBox->Dic.count();
    if (n == 0)
        uSourceFolderNumberText->setText(Text("k_uSourceFolder_NoneSelected"));
    else if (n == 1)
        uSourceFolderNumberText->setText(Text("k_uSourceFolder_OneSelected"));
    else
        uSourceFolderNumberText->setText(
            Text("k_uSourceFolder_MultipleSelected").replace(QStringLiteral("%1"), QString::number(n)));
}

void Main::uSourceFolderButton_Action()
{
    chooseFolder([this](const FolderItem& folder) {
        uSourceFolderBox->Dic.addFolder(folder);
        writeSourceCount();
    });
}

void Main::uSourceFolderDropBox_DropObject(const QList<QByteArray>& paths)
{
    // Every folder of the drag, in its order; files are left out. Repeats stay: the checker reports them.
    for (const QByteArray& path : paths) {
        const FolderItem item = FolderItem::fromPathBytes(path);
        if (isFolder(item))
            uSourceFolderBox->Dic.addFolder(item);
    }
    writeSourceCount();
}

void Main::uSourceFolderResetButton_Action()
{
    uSourceFolderBox->Dic.clear();
    writeSourceCount();
}

void Main::uDestFolderButton_Action()
{
    chooseFolderFor(uDestFolderBox, "uDestFolder", uDestFolderText);
}

void Main::uDestFolderDropBox_DropObject(const QList<QByteArray>& paths)
{
    dropFolderOn(uDestFolderBox, "uDestFolder", uDestFolderText, paths);
}

void Main::uDuplicateBehaveMenu_Change()
{
    if (WindowBuild)
        return;
    const int row = uDuplicateBehaveMenu->currentIndex();
    if (row < 0 || row >= int(std::size(kDuplicateRows)) || kDuplicateRows[row] == kSeparatorRow)
        return; // the separator stores nothing
    NRVPrefsManager::SetPref(QStringLiteral("uDuplicateBehave_Last"), kDuplicateRows[row]);
}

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

void Main::GUI_WriteuNameText(int mode, bool tagFolders)
{
    static const char* const kModes[] = {"k_uNameBehaveMode0", "k_uNameBehaveMode1", "k_uNameBehaveMode2",
                                         "k_uNameBehaveMode3", "k_uNameBehaveMode4", "k_uNameBehaveMode5"};
    const QString modeText = mode >= 1 && mode <= 6 ? Text(kModes[mode - 1]) : Text("k_uNameBehaveModeUnknown");
    QString summary;
    QRgb colour = 0xA00000; // renaming is on: dark red
    if (mode == NameMode::kOff) {
        summary = modeText + QLatin1Char('.');
        colour = 0x555555;
    } else {
        summary = modeText + QStringLiteral(", ") +
                  (tagFolders ? Text("k_uNameBehaveModeTag") : Text("k_uNameBehaveModeNoTag")) + QLatin1Char('.');
    }
    uNameText->setText(shownText(summary));
    QPalette palette = uNameText->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor::fromRgb(colour));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor::fromRgb(colour));
    uNameText->setPalette(palette);
}

} // namespace Main
