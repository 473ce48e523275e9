// The split and unsplit forms (pages 0 and 1): folders by dialog or drop, the options with their remembered values, the
// rename summary.
#include "jobwindow/flow/FormPages.h"
#include "components/DataBox.h"
#include "job/JobCodes.h"
#include "jobwindow/flow/MessageQueue.h"
#include "jobwindow/flow/uNameBehave.h"
#include "jobwindow/layout/FileTypes.h"
#include "jobwindow/layout/LayoutControls.h"
#include "jobwindow/layout/MainLayout.h"
#include "jobwindow/layout/MainTexts.h"
#include "platform/FolderItem.h"
#include "platform/Names.h"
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

FormPages::FormPages(MainLayout& window, MessageQueue& messages, const bool& building)
    : QObject(&window), m(window), m_messages(messages), m_building(building)
{
    openSplitForm();
    openUnsplitForm();
}

// ---- Options ----

void FormPages::openOption(QCheckBox* box, const char* option)
{
    box->setChecked(NRVPrefsManager::GetPref(readKey(option)).toBool());
}

void FormPages::openOption(QLineEdit* field, const char* option)
{
    field->setText(QString::number(NRVPrefsManager::GetPref(readKey(option)).toInt()));
}

int FormPages::storedCode(const char* option) const
{
    return NRVPrefsManager::GetPref(readKey(option)).toInt();
}

void FormPages::storeOption(QCheckBox* box, const char* option)
{
    if (!m_building)
        NRVPrefsManager::SetPref(lastKey(option), box->isChecked());
}

void FormPages::storeLimit(QLineEdit* field, const char* key)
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

void FormPages::wireOption(QCheckBox* box, const char* option)
{
    connect(box, &QCheckBox::toggled, this, [this, box, option] { storeOption(box, option); });
}

void FormPages::wirePopup(QComboBox* popup, const char* option, std::function<int(int row)> code)
{
    connect(popup, &QComboBox::currentIndexChanged, this, [this, popup, option, code](int row) {
        if (m_building)
            return;
        const int value = code(row);
        if (value >= 0)
            NRVPrefsManager::SetPref(lastKey(option), qint32(value));
        Q_UNUSED(popup);
    });
}

// ---- Folders ----

void FormPages::chooseFolder(std::function<void(const FolderItem& folder)> take)
{
    QPointer<FormPages> self(this);
    FolderDialog::choose(&m, [self, take](std::optional<QString> path) {
        if (!self || !path)
            return; // cancelled: nothing changes
        const FolderItem folder(*path);
        if (!isFolder(folder)) {
            // A name the dialog could not hand over as it is on disk: say so rather than keep a wrong folder.
            MessageLayer::Message message;
            message.objectName = QStringLiteral("FolderNotFound");
            message.icon = QMessageBox::Warning;
            message.text = kFolderNotFound().arg(*path);
            self->m_messages.show(message, {});
            return;
        }
        take(folder);
    });
}

void FormPages::showFolderName(QLabel* label, const FolderItem& folder)
{
    // A long name is cut in its middle; the full path is the tooltip.
    const QString name = Names::shown(folder.name());
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideMiddle, label->width()));
    label->setToolTip(Names::shown(folder.pathWithoutSlash()));
}

void FormPages::setFolder(DataBox* box, const char* key, QLabel* text, const FolderItem& folder)
{
    box->Dic.setValue(key, FormValues::fromFolderItem(folder)); // replaces an earlier choice
    showFolderName(text, folder);
}

void FormPages::chooseFolderFor(DataBox* box, const char* key, QLabel* text)
{
    chooseFolder([this, box, key, text](const FolderItem& folder) { setFolder(box, key, text, folder); });
}

void FormPages::dropFolderOn(DataBox* box, const char* key, QLabel* text, const QList<QByteArray>& paths)
{
    // Only the first item of a drag counts, and only when it is a folder.
    const FolderItem folder = paths.isEmpty() ? FolderItem() : FolderItem::fromPathBytes(paths.first());
    if (isFolder(folder))
        setFolder(box, key, text, folder);
}

// ---- Split form ----

void FormPages::openSplitForm()
{
    m.sSourceFolderDropBox->acceptFileTypes(FileTypes::All());
    m.sDestFolderDropBox->acceptFileTypes(FileTypes::All());
    connect(m.sSourceFolderButton, &QPushButton::clicked, this, &FormPages::sSourceFolderButton_Action);
    connect(m.sDestFolderButton, &QPushButton::clicked, this, &FormPages::sDestFolderButton_Action);
    connect(m.sSourceFolderDropBox, &FolderDropBox::DropObject, this, &FormPages::sSourceFolderDropBox_DropObject);
    connect(m.sDestFolderDropBox, &FolderDropBox::DropObject, this, &FormPages::sDestFolderDropBox_DropObject);

    // The limits: the edit fields store every number typed, from the build on.
    connect(m.sMaxSizeEdit, &QLineEdit::textChanged, this, &FormPages::sMaxSizeEdit_TextChange);
    connect(m.sMaxItemsEdit, &QLineEdit::textChanged, this, &FormPages::sMaxItemsEdit_TextChange);
    connect(m.sMaxSize, &QCheckBox::toggled, this, &FormPages::sMaxSize_Action);
    connect(m.sMaxItems, &QCheckBox::toggled, this, &FormPages::sMaxItems_Action);
    openOption(m.sMaxSize, "sMaxSize_Enabled");
    openOption(m.sMaxSizeEdit, "sMaxSize");
    openOption(m.sMaxItems, "sMaxItems_Enabled");
    openOption(m.sMaxItemsEdit, "sMaxItems");
    // A field follows its box from the start, also when the box stays as built.
    m.sMaxSizeEdit->setVisible(m.sMaxSize->isChecked());
    m.sMaxItemsEdit->setVisible(m.sMaxItems->isChecked());

    const auto copyOrSort = [](int row) { return row == 1 ? 2 : 1; };
    wirePopup(m.sCopyBehaveMenu, "sCopyBehave", copyOrSort);
    m.sCopyBehaveMenu->setCurrentIndex(storedCode("sCopyBehave") == 2 ? 1 : 0);
    wirePopup(m.sSortBehaveMenu, "sSortBehave", copyOrSort);
    m.sSortBehaveMenu->setCurrentIndex(storedCode("sSortBehave") == 2 ? 1 : 0);
    wirePopup(m.sSpecialAliasesBehaveMenu, "sSpecialAliasesBehave",
              [](int row) { return row >= 1 && row <= 3 ? row : 0; });
    const int aliases = storedCode("sSpecialAliasesBehave");
    m.sSpecialAliasesBehaveMenu->setCurrentIndex(aliases >= 1 && aliases <= 3 ? aliases : 0);

    const std::pair<QCheckBox*, const char*> boxes[] = {
        {m.sSpecialIncludeDSStore, "ssSpecialIncludeDSStore"},          {m.sSpecialIncludeIcon, "ssSpecialIncludeIcon"},
        {m.sSpecialIncludeOtherInvisible, "ssSpecialIncludeAllOthers"}, {m.sLogFileSingleCopy, "sLogFileSingleCopy"},
        {m.sLogFileMultipleCopies, "sLogFileMultipleCopies"},           {m.sPreview, "sPreview"},
    };
    for (const auto& [box, option] : boxes) {
        wireOption(box, option);
        openOption(box, option);
    }
}

void FormPages::sSourceFolderButton_Action()
{
    chooseFolderFor(m.sSourceFolderBox, "sSourceFolder", m.sSourceFolderText);
}

void FormPages::sDestFolderButton_Action()
{
    chooseFolderFor(m.sDestFolderBox, "sDestFolder", m.sDestFolderText);
}

void FormPages::sSourceFolderDropBox_DropObject(const QList<QByteArray>& paths)
{
    dropFolderOn(m.sSourceFolderBox, "sSourceFolder", m.sSourceFolderText, paths);
}

void FormPages::sDestFolderDropBox_DropObject(const QList<QByteArray>& paths)
{
    dropFolderOn(m.sDestFolderBox, "sDestFolder", m.sDestFolderText, paths);
}

void FormPages::sMaxSize_Action()
{
    m.sMaxSizeEdit->setVisible(m.sMaxSize->isChecked()); // hiding keeps the text
    storeOption(m.sMaxSize, "sMaxSize_Enabled");
}

void FormPages::sMaxItems_Action()
{
    m.sMaxItemsEdit->setVisible(m.sMaxItems->isChecked());
    storeOption(m.sMaxItems, "sMaxItems_Enabled");
}

void FormPages::sMaxSizeEdit_TextChange()
{
    storeLimit(m.sMaxSizeEdit, "sMaxSize_Last");
}

void FormPages::sMaxItemsEdit_TextChange()
{
    storeLimit(m.sMaxItemsEdit, "sMaxItems_Last");
}

// ---- Unsplit form ----

void FormPages::openUnsplitForm()
{
    m.uSourceFolderDropBox->acceptFileTypes(FileTypes::All());
    m.uDestFolderDropBox->acceptFileTypes(FileTypes::All());
    connect(m.uSourceFolderButton, &QPushButton::clicked, this, &FormPages::uSourceFolderButton_Action);
    connect(m.uSourceFolderResetButton, &QPushButton::clicked, this, &FormPages::uSourceFolderResetButton_Action);
    connect(m.uDestFolderButton, &QPushButton::clicked, this, &FormPages::uDestFolderButton_Action);
    connect(m.uSourceFolderDropBox, &FolderDropBox::DropObject, this, &FormPages::uSourceFolderDropBox_DropObject);
    connect(m.uDestFolderDropBox, &FolderDropBox::DropObject, this, &FormPages::uDestFolderDropBox_DropObject);
    m.uSourceFolderNumberText->setText(Text("k_uSourceFolder_NoneSelected"));

    wirePopup(m.uCopyBehaveMenu, "uCopyBehave", [](int row) { return row == 1 ? CopyMode::kMove : CopyMode::kCopy; });
    m.uCopyBehaveMenu->setCurrentIndex(storedCode("uCopyBehave") == CopyMode::kMove ? 1 : 0);

    // Rows: Ask, a separator, then the four answers; the codes run in another order than the rows.
    m.uDuplicateBehaveMenu->clear();
    m.uDuplicateBehaveMenu->addItem(Text("k_uDuplicateBehaveMenu0"));
    m.uDuplicateBehaveMenu->insertSeparator(1);
    for (const char* row :
         {"k_uDuplicateBehaveMenu2", "k_uDuplicateBehaveMenu3", "k_uDuplicateBehaveMenu4", "k_uDuplicateBehaveMenu5"})
        m.uDuplicateBehaveMenu->addItem(Text(row));
    m.fitFixedText(m.uDuplicateBehaveMenu);
    connect(m.uDuplicateBehaveMenu, &QComboBox::currentIndexChanged, this, &FormPages::uDuplicateBehaveMenu_Change);
    const int stored = storedCode("uDuplicateBehave");
    int row = 0; // "Ask" for any code it does not know
    for (int i = 0; i < int(std::size(kDuplicateRows)); ++i) {
        if (kDuplicateRows[i] == stored && stored != kSeparatorRow)
            row = i;
    }
    m.uDuplicateBehaveMenu->setCurrentIndex(row);

    wireOption(m.uPreview, "uPreview");
    openOption(m.uPreview, "uPreview");

    // The rename mode and its summary; a mode outside 2 to 6 is "Off".
    int mode = storedCode("uNameBehave");
    if (mode < NameMode::kSourceFolderName || mode > NameMode::kAscendingLetters)
        mode = NameMode::kOff;
    const bool tagFolders = NRVPrefsManager::GetPref(readKey("uNameTagFoldersBehave")).toBool();
    m.uNameBox->Dic.setValue("uNameBehave", mode);
    m.uNameBox->Dic.setValue("uNameTagFoldersBehave", tagFolders);
    GUI_WriteuNameText(m.uNameBox->Dic.value("uNameBehave").toInt(),
                       m.uNameBox->Dic.value("uNameTagFoldersBehave").toBool());
}

void FormPages::writeSourceCount()
{
    const int n = m.uSourceFolderBox->Dic.count();
    if (n == 0)
        m.uSourceFolderNumberText->setText(Text("k_uSourceFolder_NoneSelected"));
    else if (n == 1)
        m.uSourceFolderNumberText->setText(Text("k_uSourceFolder_OneSelected"));
    else
        m.uSourceFolderNumberText->setText(
            Text("k_uSourceFolder_MultipleSelected").replace(QStringLiteral("%1"), QString::number(n)));
}

void FormPages::uSourceFolderButton_Action()
{
    chooseFolder([this](const FolderItem& folder) {
        m.uSourceFolderBox->Dic.addFolder(folder);
        writeSourceCount();
    });
}

void FormPages::uSourceFolderDropBox_DropObject(const QList<QByteArray>& paths)
{
    // Every folder of the drag, in its order; files are left out. Repeats stay: the checker reports them.
    for (const QByteArray& path : paths) {
        const FolderItem item = FolderItem::fromPathBytes(path);
        if (isFolder(item))
            m.uSourceFolderBox->Dic.addFolder(item);
    }
    writeSourceCount();
}

void FormPages::uSourceFolderResetButton_Action()
{
    m.uSourceFolderBox->Dic.clear();
    writeSourceCount();
}

void FormPages::uDestFolderButton_Action()
{
    chooseFolderFor(m.uDestFolderBox, "uDestFolder", m.uDestFolderText);
}

void FormPages::uDestFolderDropBox_DropObject(const QList<QByteArray>& paths)
{
    dropFolderOn(m.uDestFolderBox, "uDestFolder", m.uDestFolderText, paths);
}

void FormPages::uDuplicateBehaveMenu_Change()
{
    if (m_building)
        return;
    const int row = m.uDuplicateBehaveMenu->currentIndex();
    if (row < 0 || row >= int(std::size(kDuplicateRows)) || kDuplicateRows[row] == kSeparatorRow)
        return; // the separator stores nothing
    NRVPrefsManager::SetPref(QStringLiteral("uDuplicateBehave_Last"), kDuplicateRows[row]);
}

void FormPages::GUI_WriteuNameText(int mode, bool tagFolders)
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
    m.uNameText->setText(shownText(summary));
    QPalette palette = m.uNameText->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor::fromRgb(colour));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor::fromRgb(colour));
    m.uNameText->setPalette(palette);
}

} // namespace Main
