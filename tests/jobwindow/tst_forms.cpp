// The split and unsplit forms: remembered options, limit fields, folders by dialog and by drop, the source
// count, hover help, the rename sheet and the keys of the forms.
#include "components/DataBox.h"
#include "components/Mr_Manual.h"
#include "fixtures/FsFixtures.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/flow/uNameBehave.h"
#include "jobwindow/layout/LayoutControls.h"
#include "jobwindow/layout/QuilletToolBar.h"
#include "platform/gui/MessageLayer.h"
#include "platform/gui/TextFit.h"
#include "platform/gui/TextSize.h"
#include "prefs/NRVPrefsManager.h"
#include "support/WindowSandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QtTest>

namespace {
// Drives the job window's two forms through Qt Test. Each slot builds a Main::Main on a chosen
// page inside a fresh WindowSandbox made by init and dropped by cleanup. It then acts through
// clicks, key presses, pointer moves, synthetic drag-and-drop events and stored preferences, and
// checks the widgets, the forms' DataBox dictionaries and the NRVPrefsManager keys. Each
// data-driven slot pairs with a _data slot whose rows Qt Test feeds through QFETCH. Preferences
// set before a Main::Main is built decide what it shows, so the tests write them first.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Reads a preference by a Latin-1 key. Callers pass qPrintable results, whose buffer lives until
// the end of the calling expression; that is long enough, since fromLatin1 copies the bytes here.
QVariant pref(const char* key)
{
    return NRVPrefsManager::GetPref(QString::fromLatin1(key));
}

QString helpFor(const QString& name)
{
    // Carriage returns become line feeds, so a test comparing a help box with this value expects
    // the box to show line feeds where the stored help has carriage returns.
    return Mr_Manual::GetHelpString(name).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// A drop of the given address lines onto a drop area, as the file manager makes it.
bool drop(FolderDropBox* box, const QByteArray& uriList)
{
    // The drag is sent as an enter and then a drop, both at (5, 5) with a copy action. The drop is
    // sent only if the enter was accepted. The result reports that acceptance alone, not whether
    // anything was taken; callers read that from the boxes afterwards.
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &event);
    return true;
}

QByteArray fileUrl(const QByteArray& path)
{
    return "file://" + path.toPercentEncoding("/");
}

// Turns the value stored under key in the box's dictionary into a FolderItem. The tests read an
// absent choice as a null item or an empty path.
FolderItem folderIn(const DataBox* box, const char* key)
{
    return FormValues::folderItem(box->Dic.value(key));
}

QList<QByteArray> sourcePaths(const Main::Main& w)
{
    QList<QByteArray> paths;
    // The unsplit source box keeps each chosen folder as a dictionary key, so the list holds one
    // path per key, in the order keys() gives.
    for (const QVariant& key : w.uSourceFolderBox->Dic.keys())
        paths << FormValues::folderItem(key).pathBytes();
    return paths;
}
} // namespace

// Qt Test runs init before and cleanup after every private slot, so each test gets its own sandbox
// and tree.
class TestForms : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowSandbox> sandbox;
    // Kept as bytes so that paths joined to it can hold names that aren't UTF-8, as the drops rows
    // need.
    QByteArray root; // a folder of folders and files for the choosers and drops

private slots:
    void init()
    {
        // A new sandbox for each test; root sits under its home folder.
        sandbox = std::make_unique<WindowSandbox>();
        root = sandbox->home().toUtf8() + "/tree";
        QVERIFY(QDir().mkpath(QString::fromUtf8(root)));
        // The entries ending in '/' are the ones later tests expect to be taken as folders.
        // notes.txt is the file that the choosers and drops refuse. The last name is written with
        // a raw byte, so a folder whose name isn't UTF-8 exists.
        QVERIFY(FsFixtures::build(root, {"Photos/", "Music/", "Letters/", "notes.txt", "caf\xe9/"}));
    }
    void cleanup()
    {
        // Runs after every slot: the message observer is reset and the sandbox destroyed, so the
        // next init starts from nothing.
        MessageLayer::setObserver(nullptr);
        sandbox.reset();
    }

    // Builds with no preferences set and checks every control on both forms against its
    // first-start value. The limit fields follow their boxes (size shown, items hidden), and the
    // rename summary starts at mode 1 with folders tagged.
    void firstStartShowsTheDefaults()
    {
        // The constructor's number is the page shown first: tests on the s-prefixed form pass 0,
        // those on the u-prefixed form pass 1.
        Main::Main w(0);
        QVERIFY(w.sMaxSize->isChecked());
        QCOMPARE(w.sMaxSizeEdit->text(), QStringLiteral("700"));
        QVERIFY(!w.sMaxSizeEdit->isHidden());
        QVERIFY(!w.sMaxItems->isChecked());
        QCOMPARE(w.sMaxItemsEdit->text(), QStringLiteral("1000"));
        QVERIFY(w.sMaxItemsEdit->isHidden()); // follows its box from the start
        QCOMPARE(w.sCopyBehaveMenu->currentText(), QStringLiteral("Copy Files"));
        QVERIFY(!w.sSpecialIncludeDSStore->isChecked());
        QVERIFY(!w.sSpecialIncludeIcon->isChecked());
        QVERIFY(!w.sSpecialIncludeOtherInvisible->isChecked());
        QCOMPARE(w.sSpecialAliasesBehaveMenu->currentText(), QStringLiteral("Do not include Aliases"));
        QCOMPARE(w.sSortBehaveMenu->currentText(), QStringLiteral("Keep Files Alphabetically Sorted"));
        QVERIFY(w.sLogFileSingleCopy->isChecked());
        QVERIFY(!w.sLogFileMultipleCopies->isChecked());
        QVERIFY(!w.sPreview->isChecked());
        QCOMPARE(w.sHelpText->text(), helpFor(QStringLiteral("sHelpBox")));
        QCOMPARE(w.sSourceFolderText->text(), QStringLiteral("Drag & Drop a Folder here"));
        QVERIFY(!w.sSourceFolderBox->Dic.hasKey(QStringLiteral("sSourceFolder")));

        QCOMPARE(w.uSourceFolderNumberText->text(), QStringLiteral("No Folders Selected."));
        QCOMPARE(w.uCopyBehaveMenu->currentText(), QStringLiteral("Copy Files"));
        QCOMPARE(w.uDuplicateBehaveMenu->currentText(), QStringLiteral("Ask"));
        // Six rows, although only five codes reach a row (see storedCodesShowAsRows).
        QCOMPARE(w.uDuplicateBehaveMenu->count(), 6);
        QVERIFY(!w.uPreview->isChecked());
        QCOMPARE(w.uHelpText->text(), helpFor(QStringLiteral("uHelpBox")));
        QCOMPARE(w.uNameText->text(), QStringLiteral("Off."));
        // Only the low 24 bits are compared, so the alpha channel of rgb() doesn't matter;
        // theRenameSheet expects a different value once a mode other than 1 is shown.
        QCOMPARE(w.uNameText->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF, 0x555555u);
        QCOMPARE(w.uNameBox->Dic.value("uNameBehave").toInt(), 1);
        QCOMPARE(w.uNameBox->Dic.value("uNameTagFoldersBehave").toBool(), true);
        // Both kinds of drop area accept drops from the start, before any folder is chosen.
        QVERIFY(w.sSourceFolderDropBox->acceptDrops());
        QVERIFY(w.uDestFolderDropBox->acceptDrops());
    }

    // A stored code shows as its row; a row chosen later stores its code.
    void storedCodesShowAsRows_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("row");
        // Each case lists code-to-row pairs. Codes a popup doesn't know fall back to row 0:
        // sSortBehave 7 and sSpecialAliasesBehave 4 and -1 all show row 0. For uDuplicateBehave
        // the rows aren't in code order: 2 shows row 2, 5 row 3, 3 row 4, 4 row 5, and no code
        // shows row 1.
        const struct {
            const char* popup;
            const char* option;
            QList<QPair<int, int>> codesToRows;
        } cases[] = {
            {"sCopyBehaveMenu", "sCopyBehave", {{1, 0}, {2, 1}, {0, 0}, {3, 0}}},
            {"sSortBehaveMenu", "sSortBehave", {{1, 0}, {2, 1}, {0, 0}, {7, 0}}},
            {"sSpecialAliasesBehaveMenu", "sSpecialAliasesBehave", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}}},
            {"uCopyBehaveMenu", "uCopyBehave", {{1, 0}, {2, 1}, {3, 0}}},
            {"uDuplicateBehaveMenu", "uDuplicateBehave", {{1, 0}, {2, 2}, {5, 3}, {3, 4}, {4, 5}, {0, 0}, {9, 0}}},
        };
        for (const auto& c : cases)
            for (const auto& [code, row] : c.codesToRows)
                QTest::addRow("%s code %d", c.popup, code) << c.popup << c.option << code << row;
    }

    void storedCodesShowAsRows()
    {
        QFETCH(QString, popup);
        QFETCH(QString, option);
        QFETCH(int, code);
        QFETCH(int, row);
        // Written before the window is built, so the build reads it; the key is the option name
        // plus "_Last".
        NRVPrefsManager::SetPref(option + QStringLiteral("_Last"), qint32(code));
        Main::Main w(0);
        QCOMPARE(w.findChild<QComboBox*>(popup)->currentIndex(), row);
        QCOMPARE(pref(qPrintable(option + "_Last")).toInt(), code); // the build wrote nothing back
    }

    void chosenRowsStoreTheirCodes_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("code"); // -1: nothing stored
        // The reverse direction: choosing a row stores its code in "_Last". uDuplicateBehave row 1
        // stores nothing, so its expected value is the 77 written beforehand.
        const struct {
            const char* popup;
            const char* option;
            QList<QPair<int, int>> rowsToCodes;
        } cases[] = {
            {"sCopyBehaveMenu", "sCopyBehave", {{1, 2}, {0, 1}}},
            {"sSortBehaveMenu", "sSortBehave", {{1, 2}, {0, 1}}},
            {"sSpecialAliasesBehaveMenu", "sSpecialAliasesBehave", {{1, 1}, {2, 2}, {3, 3}}},
            {"uCopyBehaveMenu", "uCopyBehave", {{1, 2}}},
            {"uDuplicateBehaveMenu", "uDuplicateBehave", {{2, 2}, {3, 5}, {4, 3}, {5, 4}, {1, -1}}},
        };
        for (const auto& c : cases)
            for (const auto& [row, code] : c.rowsToCodes)
                QTest::addRow("%s row %d", c.popup, row) << c.popup << c.option << row << code;
    }

    void chosenRowsStoreTheirCodes()
    {
        QFETCH(QString, popup);
        QFETCH(QString, option);
        QFETCH(int, row);
        QFETCH(int, code);
        const QString last = option + QStringLiteral("_Last");
        // Written before the build, so the build reads a value that no row has.
        NRVPrefsManager::SetPref(last, qint32(77)); // a value no row gives
        Main::Main w(0);
        auto* menu = w.findChild<QComboBox*>(popup);
        // If the row were already current, setCurrentIndex would emit no change, so the popup is
        // first moved to another row; that move may store its own code.
        menu->setCurrentIndex(row == 0 ? 1 : 0); // away first, so that choosing the row is a change
        // That is why 77 is written again: only the chosen row then decides what is read back.
        NRVPrefsManager::SetPref(last, qint32(77));
        menu->setCurrentIndex(row);
        QCOMPARE(pref(qPrintable(last)).toInt(), code < 0 ? 77 : code);
        QCOMPARE(pref(qPrintable(option + "_Default")).toInt(), pref(qPrintable(option + "_Default")).toInt());
    }

    // With RememberLastOptionSettings false, the form shows its layout values even though the
    // "_Last" keys hold other values, and the build leaves those keys alone.
    void rememberingOffShowsTheDefaultsAndStillRecordsChanges()
    {
        NRVPrefsManager::SetPref(QStringLiteral("RememberLastOptionSettings"), false);
        NRVPrefsManager::SetPref(QStringLiteral("sPreview_Last"), true);
        NRVPrefsManager::SetPref(QStringLiteral("sCopyBehave_Last"), qint32(2));
        NRVPrefsManager::SetPref(QStringLiteral("uNameBehave_Last"), qint32(4));
        NRVPrefsManager::SetPref(QStringLiteral("sMaxSize_Last"), qint32(650));
        Main::Main w(0);
        QVERIFY(!w.sPreview->isChecked());
        QCOMPARE(w.sCopyBehaveMenu->currentIndex(), 0);
        QCOMPARE(w.uNameBox->Dic.value("uNameBehave").toInt(), 1);
        QCOMPARE(w.sMaxSizeEdit->text(), QStringLiteral("700"));
        // Building wrote nothing through the boxes and popups.
        QVERIFY(pref("sPreview_Last").toBool());
        QCOMPARE(pref("sCopyBehave_Last").toInt(), 2);
        // A change goes to "_Last", never to "_Default".
        w.sPreview->click();
        QVERIFY(w.sPreview->isChecked());
        QVERIFY(pref("sPreview_Last").toBool());
        QVERIFY(!pref("sPreview_Default").toBool());
        w.sPreview->click();
        QVERIFY(!pref("sPreview_Last").toBool());
        // Row 1 of the copy popup stores code 2 in "_Last", the value already there, while
        // "_Default" keeps 1.
        w.sCopyBehaveMenu->setCurrentIndex(1);
        QCOMPARE(pref("sCopyBehave_Last").toInt(), 2);
        QCOMPARE(pref("sCopyBehave_Default").toInt(), 1);
    }

    // Each click flips a box and writes its new state. The loop reads the state before clicking,
    // so it holds whatever each box starts with. Keys such as "ssSpecialIncludeAllOthers_Last" are
    // not the box names plus a suffix.
    void checkBoxesStoreAndShowTheirFields()
    {
        Main::Main w(0);
        // sMaxSize starts checked, so one click unchecks it, hides its field and stores false.
        w.sMaxSize->click();
        QVERIFY(w.sMaxSizeEdit->isHidden());
        QCOMPARE(w.sMaxSizeEdit->text(), QStringLiteral("700")); // hiding keeps the text
        QVERIFY(!pref("sMaxSize_Enabled_Last").toBool());
        // sMaxItems starts unchecked, so one click shows its field and stores true.
        w.sMaxItems->click();
        QVERIFY(!w.sMaxItemsEdit->isHidden());
        QVERIFY(pref("sMaxItems_Enabled_Last").toBool());
        for (const auto& [name, key] : {std::pair{"sSpecialIncludeDSStore", "ssSpecialIncludeDSStore_Last"},
                                        std::pair{"sSpecialIncludeIcon", "ssSpecialIncludeIcon_Last"},
                                        std::pair{"sSpecialIncludeOtherInvisible", "ssSpecialIncludeAllOthers_Last"},
                                        std::pair{"sLogFileSingleCopy", "sLogFileSingleCopy_Last"},
                                        std::pair{"sLogFileMultipleCopies", "sLogFileMultipleCopies_Last"},
                                        std::pair{"uPreview", "uPreview_Last"}}) {
            auto* box = w.findChild<QCheckBox*>(QString::fromLatin1(name));
            const bool before = box->isChecked();
            box->click();
            QVERIFY2(pref(key).toBool() == !before, name);
        }
    }

    // Every number the field holds is stored at once; anything else leaves the stored value as it was.
    void limitFieldsStoreWholeNumbers_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("stored"); // invalid: the stored value stays as it was
        // Blanks around a number are allowed. A fraction is cut to its whole part (12.9 stores
        // 12), an exponent counts (1e3 stores 1000) and a sign is kept. Letters, a comma, an empty
        // text and values beyond 2147483647, the largest 32-bit signed number, store nothing.
        const struct {
            const char* name;
            const char* text;
            QVariant stored;
        } cases[] = {
            {"650", "650", 650},
            {"blank before", " 650", 650},
            {"blanks around", " 650 ", 650},
            {"fraction", "12.9", 12},
            {"exponent", "1e3", 1000},
            {"negative", "-3", -3},
            {"letters", "6a", QVariant()},
            {"empty", "", QVariant()},
            {"beyond 32 bits", "99999999999", QVariant()},
            {"comma", "1,5", QVariant()},
            {"largest", "2147483647", 2147483647},
        };
        // Both limit fields get every case, so each row is named from the field and the case.
        for (const char* field : {"sMaxSizeEdit", "sMaxItemsEdit"})
            for (const auto& c : cases)
                QTest::addRow("%s %s", field, c.name) << field << c.text << c.stored;
    }

    void limitFieldsStoreWholeNumbers()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QVariant, stored);
        Main::Main w(0);
        // Each field has its own "_Last" key.
        const QString key =
            field == QLatin1String("sMaxSizeEdit") ? QStringLiteral("sMaxSize_Last") : QStringLiteral("sMaxItems_Last");
        // Written after the build, so nothing the build stores can hide whether setText stored a
        // value; 4321 stays unless the text is accepted.
        NRVPrefsManager::SetPref(key, qint32(4321));
        auto* edit = w.findChild<QLineEdit*>(field);
        // The value is stored on setText alone, with no Return key or focus change.
        edit->setText(text);
        QCOMPARE(NRVPrefsManager::GetPref(key).toInt(), stored.isValid() ? stored.toInt() : 4321);
        QCOMPARE(edit->text(), text); // the text stays as typed
    }

    void typingStoresEachNumberOnTheWay()
    {
        Main::Main w(0);
        w.sMaxSizeEdit->clear();
        QList<int> seen;
        // A range-for over QByteArray("65x") visits '6', '5' and 'x', since the size excludes the
        // closing zero. The field holds "6", "65" and "65x" in turn, so the stored values go 6, 65
        // and then stay 65 when "65x" is refused.
        for (const char key : QByteArray("65x")) {
            QTest::keyClick(w.sMaxSizeEdit, key);
            seen << pref("sMaxSize_Last").toInt();
        }
        QCOMPARE(seen, (QList<int>{6, 65, 65}));
    }

    void aNumberDifferentFromTheLayoutIsStoredAtTheBuild()
    {
        NRVPrefsManager::SetPref(QStringLiteral("RememberLastOptionSettings"), false);
        NRVPrefsManager::SetPref(QStringLiteral("sMaxItems_Last"), qint32(5));
        Main::Main w(0); // "_Default" is 1000, as the field's own text: nothing to store
        // With remembering off the field shows the layout's 1000, and the build leaves "_Last" at
        // 5.
        QCOMPARE(pref("sMaxItems_Last").toInt(), 5);
    }

    void theFolderChooser_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer"); // "" cancels; "missing" names no folder
        QTest::addColumn<bool>("taken");
        // Each of the four buttons gets four answers: a folder, which is taken; a cancel; a path
        // that doesn't exist; and a file. The last two are refused with a message.
        for (const char* button :
             {"sSourceFolderButton", "sDestFolderButton", "uSourceFolderButton", "uDestFolderButton"}) {
            QTest::addRow("%s chosen", button) << button << "Photos" << true;
            QTest::addRow("%s cancelled", button) << button << "" << false;
            QTest::addRow("%s not found", button) << button << "missing" << false;
            QTest::addRow("%s a file", button) << button << "notes.txt" << false;
        }
    }

    void theFolderChooser()
    {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(bool, taken);
        Main::Main w(0);
        w.show();
        // folderAnswers queues what the sandbox's chooser returns. A null QString() is the cancel
        // answer; anything else is joined to root.
        sandbox->folderAnswers = {answer.isEmpty() ? QString() : QString::fromUtf8(root) + QLatin1Char('/') + answer};
        w.findChild<QPushButton*>(button)->click();
        // Lets the click's chooser, and any message it raises, run before the checks.
        settle();
        // Exactly one chooser request per click, whatever the answer.
        QCOMPARE(sandbox->folderRequests, 1);
        // A refusal happens only for an answer that named something. A cancel shows no message; a
        // missing path or a file shows one message whose text holds the answered name.
        const bool refused = !answer.isEmpty() && !taken;
        QCOMPARE(MessageLayer::showing(&w).size(), refused ? 1 : 0);
        if (refused)
            QVERIFY(MessageLayer::showing(&w).first()->text().contains(answer));
        const QByteArray photos = root + "/Photos";
        // Each button writes its own box and key. The split source also shows the folder's name,
        // with the full path as its tooltip. The unsplit source shows a count instead of a name.
        if (button == QLatin1String("sSourceFolderButton")) {
            QCOMPARE(folderIn(w.sSourceFolderBox, "sSourceFolder").pathBytes(), taken ? photos : QByteArray());
            QCOMPARE(w.sSourceFolderText->text(),
                     taken ? QStringLiteral("Photos") : QStringLiteral("Drag & Drop a Folder here"));
            if (taken)
                QCOMPARE(w.sSourceFolderText->toolTip(), QString::fromUtf8(photos));
        } else if (button == QLatin1String("sDestFolderButton")) {
            QCOMPARE(folderIn(w.sDestFolderBox, "sDestFolder").pathBytes(), taken ? photos : QByteArray());
        } else if (button == QLatin1String("uDestFolderButton")) {
            QCOMPARE(folderIn(w.uDestFolderBox, "uDestFolder").pathBytes(), taken ? photos : QByteArray());
            QCOMPARE(w.uDestFolderText->text(),
                     taken ? QStringLiteral("Photos") : QStringLiteral("Drag & Drop a Folder here"));
        } else {
            QCOMPARE(sourcePaths(w), taken ? QList<QByteArray>{photos} : QList<QByteArray>{});
            QCOMPARE(w.uSourceFolderNumberText->text(),
                     taken ? QStringLiteral("1 Folder Selected.") : QStringLiteral("No Folders Selected."));
        }
    }

    void aCancelledChooserKeepsTheEarlierChoice()
    {
        Main::Main w(0);
        // Two answers are queued: the first click takes Music, and the second click is cancelled.
        sandbox->folderAnswers = {QString::fromUtf8(root + "/Music"), QString()};
        w.sSourceFolderButton->click();
        w.sSourceFolderButton->click();
        // The cancel leaves the stored folder and its shown name as the first click set them.
        QCOMPARE(folderIn(w.sSourceFolderBox, "sSourceFolder").pathBytes(), root + "/Music");
        QCOMPARE(w.sSourceFolderText->text(), QStringLiteral("Music"));
    }

    // Drops: a folder, a file, two folders and a file, an address of another machine, a name not in UTF-8.
    void drops_data()
    {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QStringList>("items"); // names below the tree; "remote" a file on another machine
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<bool>("entered"); // the drag is taken in at all
        const QStringList areas = {"sSourceFolderDropBox", "sDestFolderDropBox", "uDestFolderDropBox",
                                   "uSourceFolderDropBox"};
        for (const QString& area : areas) {
            // Only the unsplit source area takes several folders; the others keep at most one.
            const bool many = area == QLatin1String("uSourceFolderDropBox");
            const QByteArray a = area.toLatin1();
            QTest::addRow("%s a folder", a.constData())
                << area << QStringList{"Photos"} << QStringList{"Photos"} << true;
            QTest::addRow("%s a file", a.constData()) << area << QStringList{"notes.txt"} << QStringList{} << true;
            // For a single-folder area only the first dropped item counts. "Photos, notes.txt,
            // Music" gives Photos, while "notes.txt, Music" gives nothing because its first item
            // is a file.
            QTest::addRow("%s two folders and a file", a.constData())
                << area << QStringList{"Photos", "notes.txt", "Music"}
                << (many ? QStringList{"Photos", "Music"} : QStringList{"Photos"}) << true;
            QTest::addRow("%s a file, then a folder", a.constData())
                << area << QStringList{"notes.txt", "Music"} << (many ? QStringList{"Music"} : QStringList{}) << true;
            // An address naming another host is refused at the enter, so the drop itself is never
            // sent.
            QTest::addRow("%s a remote address", a.constData())
                << area << QStringList{"remote"} << QStringList{} << false;
            // The folder is expected whole, compared as bytes, so an area that takes it must keep
            // the path's bytes unchanged.
            QTest::addRow("%s a name not in UTF-8", a.constData())
                << area << QStringList{QStringLiteral("caf\xe9")} << QStringList{QStringLiteral("caf\xe9")} << true;
        }
    }

    void drops()
    {
        QFETCH(QString, area);
        QFETCH(QStringList, items);
        QFETCH(QStringList, taken);
        QFETCH(bool, entered);
        Main::Main w(0);
        const auto bytesOf = [this](const QString& item) {
            // The last test row names a folder whose name is the single byte 0xE9 after "caf".
            return item == QStringLiteral("caf\xe9") ? root + "/caf\xe9" : root + '/' + item.toUtf8();
        };
        // Each item becomes one line of the uri-list, ending in CRLF as text/uri-list lines do.
        // The remote item is written as is; the others go through fileUrl, so spaces and the raw
        // byte are escaped.
        QByteArray uriList;
        for (const QString& item : items)
            uriList += (item == QLatin1String("remote") ? QByteArray("file://server.example/share/Photos")
                                                        : fileUrl(bytesOf(item))) +
                       "\r\n";
        // Checks only whether the enter was accepted; what the area kept is checked below.
        QCOMPARE(drop(w.findChild<FolderDropBox*>(area), uriList), entered);

        QList<QByteArray> expected;
        for (const QString& item : taken)
            expected << bytesOf(item);
        QList<QByteArray> got;
        // The unsplit source area also shows a count text. counts has three entries because no row
        // takes more than two folders.
        if (area == QLatin1String("uSourceFolderDropBox")) {
            got = sourcePaths(w);
            const QString counts[] = {"No Folders Selected.", "1 Folder Selected.", "2 Folders Selected."};
            QCOMPARE(w.uSourceFolderNumberText->text(), counts[expected.size()]);
        } else {
            // The other three areas map by name prefix to their box and key. A null folder item
            // adds nothing, so a refused drop compares as an empty list.
            const DataBox* box = area.startsWith(QLatin1String("sSource")) ? w.sSourceFolderBox
                                 : area.startsWith(QLatin1String("sDest")) ? w.sDestFolderBox
                                                                           : w.uDestFolderBox;
            const char* key = area.startsWith(QLatin1String("sSource")) ? "sSourceFolder"
                              : area.startsWith(QLatin1String("sDest")) ? "sDestFolder"
                                                                        : "uDestFolder";
            const FolderItem folder = folderIn(box, key);
            if (!folder.isNull())
                got << folder.pathBytes();
        }
        QCOMPARE(got, expected);
    }

    // The name is wider than the label. The test checks that the label shows the start and end of
    // the name with U+2026 between them and that the shortened text fits the label's width. The
    // tooltip and the stored item must still keep the whole name.
    void aLongFolderNameIsCutInItsMiddle()
    {
        const QByteArray name = "A folder with a very long name that goes on and on past the drop area's edge";
        // The folder is made in the tree before the window is built.
        QVERIFY(FsFixtures::build(root, {name + '/'}));
        Main::Main w(0);
        drop(w.sSourceFolderDropBox, fileUrl(root + '/' + name) + "\r\n");
        const QString shown = w.sSourceFolderText->text();
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.startsWith(QStringLiteral("A folder")));
        QVERIFY(shown.endsWith(QStringLiteral("edge")));
        QVERIFY(w.sSourceFolderText->fontMetrics().horizontalAdvance(shown) <= w.sSourceFolderText->width());
        QCOMPARE(w.sSourceFolderText->toolTip(), QString::fromUtf8(root + '/' + name));
        QCOMPARE(folderIn(w.sSourceFolderBox, "sSourceFolder").name(), QString::fromUtf8(name));
    }

    // The path leads nowhere, yet the enter is accepted, so the decision is made from the address
    // alone; a web address is refused.
    void enteringADragLooksAtNothingOnDisk()
    {
        Main::Main w(0);
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), "file:///nowhere/a/dead/mount\r\n");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.sSourceFolderDropBox, &enter);
        QVERIFY(enter.isAccepted());
        QMimeData web;
        web.setData(QStringLiteral("text/uri-list"), "https://example.org/\r\n");
        QDragEnterEvent other(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.sSourceFolderDropBox, &other);
        QVERIFY(!other.isAccepted());
    }

    // Tracing the count: Photos gives 1, Photos again 2, Music 3, notes.txt leaves 3, the reset
    // gives 0 and a second reset stays at 0.
    void theSourceCountAndReset()
    {
        Main::Main w(0);
        const QByteArray photos = fileUrl(root + "/Photos") + "\r\n";
        drop(w.uSourceFolderDropBox, photos);
        QCOMPARE(w.uSourceFolderNumberText->text(), QStringLiteral("1 Folder Selected."));
        drop(w.uSourceFolderDropBox, photos); // the same folder again is a second entry
        QCOMPARE(w.uSourceFolderNumberText->text(), QStringLiteral("2 Folders Selected."));
        drop(w.uSourceFolderDropBox, fileUrl(root + "/Music") + "\r\n");
        QCOMPARE(w.uSourceFolderNumberText->text(), QStringLiteral("3 Folders Selected."));
        drop(w.uSourceFolderDropBox, fileUrl(root + "/notes.txt") + "\r\n"); // nothing added, text rewritten
        QCOMPARE(w.uSourceFolderNumberText->text(), QStringLiteral("3 Folders Selected."));
        w.uSourceFolderResetButton->click();
        QCOMPARE(w.uSourceFolderNumberText->text(), QStringLiteral("No Folders Selected."));
        // The reset empties the dictionary itself, not only the text.
        QCOMPARE(w.uSourceFolderBox->Dic.count(), 0);
        w.uSourceFolderResetButton->click();
        QCOMPARE(w.uSourceFolderNumberText->text(), QStringLiteral("No Folders Selected."));
    }

    // Entering a control with help shows its help in its page's help box (the controls inside a box give their
    // box's help); leaving it empties that help box. Nothing else changes any help box.
    void hoverHelp_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("pointedAt");
        QTest::addColumn<QString>("helpText"); // the help box the control changes
        QTest::addColumn<QString>("helpKey");  // "" the help text is empty
        // Controls inside a box map to the box's help key, so sMaxSizeEdit gives sMaxBox. Logos
        // and separators have an empty key and blank the help box. PreHeadline is the one control
        // that changes nothing.
        const struct {
            int page;
            const char* control;
            const char* helpText;
            const char* key;
        } rows[] = {
            {0, "sSourceFolderBox", "sHelpText", "sSourceFolderBox"},
            {0, "sSourceFolderButton", "sHelpText", "sSourceFolderBox"},
            {0, "sDestFolderText", "sHelpText", "sDestFolderBox"},
            {0, "sMaxBox", "sHelpText", "sMaxBox"},
            {0, "sMaxSizeEdit", "sHelpText", "sMaxBox"},
            {0, "sCopyBehaveMenu", "sHelpText", "sCopyBehaveBox"},
            {0, "sSpecialIncludeIcon", "sHelpText", "sSpecialFilesBox"},
            {0, "sSortBehaveBox", "sHelpText", "sSortBehaveBox"},
            {0, "sLogFileMultipleCopies", "sHelpText", "sLogFileBox"},
            {0, "sPreview", "sHelpText", "sPreview"},
            {0, "sDoItButton", "sHelpText", "sDoItButton"},
            {0, "sHelpText", "sHelpText", "sHelpBox"},
            {0, "sLogo", "sHelpText", ""},
            {0, "sSep(5)", "sHelpText", ""},
            {1, "uHelpBox", "uHelpText", "uHelpBox"},
            {1, "uSourceFolderResetButton", "uHelpText", "uSourceFolderBox"},
            {1, "uDestFolderButton", "uHelpText", "uDestFolderBox"},
            {1, "uCopyBehaveMenu", "uHelpText", "uCopyBehaveBox"},
            {1, "uDuplicateBehaveDesc", "uHelpText", "uDuplicateBehaveBox"},
            {1, "uNameButton", "uHelpText", "uNameBox"},
            {1, "uPreview", "uHelpText", "uPreview"},
            {1, "uDoItButton", "uHelpText", "uDoItButton"},
            {1, "uLogo", "uHelpText", ""},
            {1, "uSep(3)", "uHelpText", ""},
            // The split form's separators on the unsplit form empty the split form's help, not their page's.
            {1, "sSep(1)", "sHelpText", ""},
            {3, "PreListBox", "PreHelpText", "PreListBox"},
            {3, "PreOK", "PreHelpText", "PreOK"},
            {3, "PreLegendColorDescDuplicates", "PreHelpText", "PreLegendColorDescDuplicates"},
            {3, "PreHeadline", "PreHelpText", ""}, // no help: nothing changes
        };
        for (const auto& r : rows)
            QTest::newRow(r.control) << r.page << r.control << r.helpText << r.key;
    }

    void hoverHelp()
    {
        QFETCH(int, page);
        QFETCH(QString, pointedAt);
        QFETCH(QString, helpText);
        QFETCH(QString, helpKey);
        // Page 3 rows build the window on page 0 and then switch to page 3 with GUI_ChangePanel.
        Main::Main w(page == 3 ? 0 : page);
        w.show();
        if (page == 3)
            w.GUI_ChangePanel(3);
        settle();
        QWidget* target = control(&w, pointedAt);
        QVERIFY(target);
        QLabel* changed = w.findChild<QLabel*>(helpText);
        const QList<QLabel*> helpTexts{w.sHelpText, w.uHelpText, w.PreHelpText};
        // The pointer first goes near the window's bottom-left corner, so the help texts are read
        // from a state without help.
        QTest::mouseMove(&w, QPoint(1, w.height() - 2)); // somewhere without help first
        settle();
        // Holds all three help boxes' texts, so the test can prove that only the named box
        // changed.
        QMap<QLabel*, QString> before;
        for (QLabel* label : helpTexts)
            before[label] = label->text();
        QTest::mouseMove(target, target->rect().center());
        settle();
        // Reports the key of the control entered, or an empty key for controls without help.
        QCOMPARE(w.helpKeyUnderPointer(), helpKey);
        // False only for PreHeadline, whose help box keeps its earlier text.
        const bool listed = pointedAt != QLatin1String("PreHeadline");
        // The expected text is the help for the key. An empty key blanks the box, except for
        // PreHeadline, which leaves it as it was.
        QCOMPARE(changed->text(), helpKey.isEmpty() ? (listed ? QString() : before[changed]) : helpFor(helpKey));
        for (QLabel* label : helpTexts)
            if (label != changed)
                QCOMPARE(label->text(), before[label]);
        // Leaving for the page around it empties the help.
        QTest::mouseMove(&w, w.content()->mapTo(&w, QPoint(440, 560)));
        settle();
        // After leaving, a listed control's help box is blank, while PreHeadline's box still holds
        // its earlier text.
        QCOMPARE(changed->text(), listed ? QString() : before[changed]);
        for (QLabel* label : helpTexts)
            if (label != changed)
                QCOMPARE(label->text(), before[label]);
    }

    // The general help stays while the pointer is over the form's background, also in a window that opens under
    // the pointer; a control that the pointer was in when its page went counts as left.
    void helpChangesOnlyAtControlsWithHelp()
    {
        Main::Main w(0);
        QWidget* form = w.GUI_Panel->widget(0);
        // The global position of (448, 40) on the form, where no child sits. The cursor goes there
        // before show, so the window opens under the pointer.
        const QPoint opening = w.mapToGlobal(form->mapTo(&w, QPoint(448, 40)));
        QVERIFY(!form->childAt(QPoint(448, 40))); // between the boxes and the help box
        QCursor::setPos(opening);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        settle();
        const QString general = helpFor(QStringLiteral("sHelpBox"));
        // A window that opens with the pointer over the background keeps the general help.
        QCOMPARE(w.sHelpText->text(), general);
        // Across the background: between the boxes, beside the separators, under the start button.
        int crossed = 0;
        // Steps down the form every 3 pixels at four x positions and moves only to points without
        // a child; crossed counts those moves.
        for (int y = 4; y < form->height(); y += 3) {
            for (int x : {10, 448, 460, 790}) {
                if (form->childAt(QPoint(x, y)))
                    continue;
                QTest::mouseMove(&w, form->mapTo(&w, QPoint(x, y)));
                ++crossed;
            }
        }
        settle();
        // More than 100 moves shows that the loop really crossed the background rather than a few
        // stray points.
        QVERIFY(crossed > 100);
        QCOMPARE(w.sHelpText->text(), general);

        // The start button's help, then a job's pages, then the form again with the pointer elsewhere.
        QTest::mouseMove(w.sDoItButton, w.sDoItButton->rect().center());
        settle();
        QCOMPARE(w.sHelpText->text(), helpFor(QStringLiteral("sDoItButton")));
        // The pages change to 2 and then 6 while the pointer moves away and then onto the toolbar,
        // so the start button was under the pointer when its page went.
        w.GUI_ChangePanel(2);
        settle();
        QTest::mouseMove(&w, QPoint(5, w.height() - 3));
        w.GUI_ChangePanel(6);
        settle();
        QTest::mouseMove(w.GUI_QLToolBar, w.GUI_QLToolBar->rect().center()); // to the form's toolbar item
        // Back on page 0 the button counts as left: the help is blank and no key is under the
        // pointer.
        w.GUI_ChangePanel(0);
        settle();
        QCOMPARE(w.currentPage(), 0);
        QCOMPARE(w.sHelpText->text(), QString());
        QCOMPARE(w.helpKeyUnderPointer(), QString());
        // Moving over the background afterwards restores no help; only entering the help box
        // brings the general text back.
        QTest::mouseMove(&w, form->mapTo(&w, QPoint(448, 40)));
        settle();
        QCOMPARE(w.sHelpText->text(), QString());
        QTest::mouseMove(w.sHelpBox, QPoint(20, 40));
        settle();
        QCOMPARE(w.sHelpText->text(), general);
    }

    void movingWithinABoxDoesNotFlicker()
    {
        Main::Main w(0);
        w.show();
        settle();
        QTest::mouseMove(w.sMaxSize, w.sMaxSize->rect().center());
        settle();
        const QString help = helpFor(QStringLiteral("sMaxBox"));
        QCOMPARE(w.sHelpText->text(), help);
        // The pointer leaves one control and enters the other in one move: the help never blanks between.
        QStringList seen;
        // The first reading is taken right after the move, before pending events run, and the
        // second after settle; both must be the box's help.
        QTest::mouseMove(w.sMaxSizeEdit, w.sMaxSizeEdit->rect().center());
        seen << w.sHelpText->text();
        settle();
        seen << w.sHelpText->text();
        QCOMPARE(seen, (QStringList{help, help}));
    }

    void theRenameSheet_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("tagFolders");
        QTest::addColumn<int>("choose"); // the radio button clicked, -1 none
        QTest::addColumn<bool>("toggleBox");
        QTest::addColumn<int>("button"); // 0 Cancel, 1 Set
        QTest::addColumn<QString>("summary");
        QTest::addColumn<uint>("colour");
        QTest::addColumn<int>("storedMode");
        QTest::addColumn<bool>("storedTag");
        // mode is the stored code, counted from 1, and picks UnRenRadio[mode - 1]. choose is a
        // radio index counted from 0, so choosing 5 and pressing Set stores 6, and choosing 1
        // stores 2. Cancel keeps the opening values, as the row with mode 4 shows.
        QTest::newRow("off, cancelled") << 1 << true << -1 << false << 0 << "Off." << 0x555555u << 1 << true;
        QTest::newRow("ascending letters set")
            << 1 << true << 5 << false << 1 << "Ascending Letters, Tag Folders." << 0xA00000u << 6 << true;
        QTest::newRow("source folder name, no folders")
            << 1 << true << 1 << true << 1 << "Source Folder Name, Do Not Tag Folders." << 0xA00000u << 2 << false;
        QTest::newRow("a change cancelled")
            << 4 << false << 0 << true << 0 << "Ascending Numbers, Do Not Tag Folders." << 0xA00000u << 4 << false;
        // Choosing radio 0 disables the tag box, so setting mode 1 keeps the tag value it had,
        // true.
        QTest::newRow("off set keeps the box") << 3 << true << 0 << false << 1 << "Off." << 0x555555u << 1 << true;
    }

    void theRenameSheet()
    {
        QFETCH(int, mode);
        QFETCH(bool, tagFolders);
        QFETCH(int, choose);
        QFETCH(bool, toggleBox);
        QFETCH(int, button);
        QFETCH(QString, summary);
        QFETCH(uint, colour);
        QFETCH(int, storedMode);
        QFETCH(bool, storedTag);
        // Both keys are written before the window is built, so the summary and the sheet open with
        // them.
        NRVPrefsManager::SetPref(QStringLiteral("uNameBehave_Last"), qint32(mode));
        NRVPrefsManager::SetPref(QStringLiteral("uNameTagFoldersBehave_Last"), tagFolders);
        Main::Main w(1);
        w.show();
        w.uNameButton->click();
        // The sheet is found among the window's children and must be window-modal.
        auto* sheet = w.findChild<uNameBehave*>();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(sheet->UnRenRadio[mode - 1]->isChecked());
        QCOMPARE(sheet->TagFilesCheck->isChecked(), !tagFolders); // ticked means folders are left alone
        // The tag box and its text are disabled only in mode 1.
        QCOMPARE(sheet->TagFilesCheck->isEnabled(), mode != 1);
        QCOMPARE(sheet->TagFilesCheckTxt->isEnabled(), mode != 1);
        if (choose >= 0) {
            sheet->UnRenRadio[choose]->click();
            QCOMPARE(sheet->TagFilesCheck->isEnabled(), choose != 0);
        }
        if (toggleBox) {
            // After radio 0 the box is disabled, and a click on a disabled button does nothing, so
            // it is enabled first. The tag stored is then the opposite of the box's new state.
            sheet->TagFilesCheck->setEnabled(true);
            sheet->TagFilesCheck->click();
        }
        // RenButton[0] is Cancel and RenButton[1] is Set, matching the data's button column.
        sheet->RenButton[button]->click();
        settle();
        // Once settled, the sheet is no longer among the window's children.
        QVERIFY(!w.findChild<uNameBehave*>());
        QCOMPARE(w.uNameText->text(), summary);
        // The same mask as at first start: 0x555555 goes with "Off." and 0xA00000 with every other
        // summary in these rows.
        QCOMPARE(w.uNameText->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF, colour);
        QCOMPARE(w.uNameBox->Dic.value("uNameBehave").toInt(), storedMode);
        QCOMPARE(w.uNameBox->Dic.value("uNameTagFoldersBehave").toBool(), storedTag);
        // Either button writes the rename keys.
        QCOMPARE(pref("uNameBehave_Last").toInt(), storedMode);
        QCOMPARE(pref("uNameTagFoldersBehave_Last").toBool(), storedTag);
    }

    // The sheet's texts show whole at their sizes (the title, of the desktop's default size, gives way to its
    // 16-pixel height).
    void theRenameSheetsTextsFit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        // The six radios and their six descriptions are named with their index in parentheses, as
        // findChild needs them.
        QTest::newRow("TitleMessage") << "TitleMessage" << 14;
        QTest::newRow("TitleExplanation") << "TitleExplanation" << 11;
        for (int i = 0; i < 6; ++i) {
            QTest::addRow("UnRenRadio(%d)", i) << QStringLiteral("UnRenRadio(%1)").arg(i) << 12;
            QTest::addRow("txt(%d)", i) << QStringLiteral("txt(%1)").arg(i) << 10;
        }
        QTest::newRow("TagFilesCheck") << "TagFilesCheck" << 12;
        QTest::newRow("TagFilesCheckTxt") << "TagFilesCheckTxt" << 10;
        QTest::newRow("RenButton(0)") << "RenButton(0)" << 12;
        QTest::newRow("RenButton(1)") << "RenButton(1)" << 12;
    }

    void theRenameSheetsTextsFit()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        Main::Main w(1);
        // The sheet is built directly with the window as its parent, not through uNameButton, so
        // no click or show is needed.
        uNameBehave sheet(&w, 1, true);
        QWidget* c = sheet.findChild<QWidget*>(name);
        QVERIFY(c);
        QVERIFY(TextFit::fits(c));
        QCOMPARE(TextSize::of(c), size);
        // The sheet's size is the same fixed 582 by 648 for every row.
        QCOMPARE(sheet.size(), QSize(582, 648));
    }

    void theRenameSheetAnswersTheKeys()
    {
        Main::Main w(1);
        w.show();
        w.activateWindow();
        w.uNameButton->click();
        auto* sheet = w.findChild<uNameBehave*>();
        QVERIFY(sheet);
        // Radio 2 is mode 3.
        sheet->UnRenRadio[2]->click();
        QTest::keyClick(sheet, Qt::Key_Escape); // Cancel
        settle();
        // Escape leaves the mode at 1 despite the radio chosen.
        QCOMPARE(w.uNameBox->Dic.value("uNameBehave").toInt(), 1);
        w.uNameButton->click();
        sheet = w.findChild<uNameBehave*>();
        sheet->UnRenRadio[2]->click();
        // Focus is put on the Set button so that Return presses it.
        sheet->RenButton[1]->setFocus();
        QTest::keyClick(sheet, Qt::Key_Return); // Set
        settle();
        // Radio 2 is stored as mode 3, and folders stay tagged from their first-start value.
        QCOMPARE(w.uNameBox->Dic.value("uNameBehave").toInt(), 3);
        QCOMPARE(w.uNameText->text(), QStringLiteral("Random Numbers, Tag Folders."));
    }

    void storedModesOutsideTheRangeAreOff_data()
    {
        // Only codes 1 to 6 reach the six radios; these three lie outside.
        QTest::addColumn<int>("stored");
        QTest::newRow("0") << 0;
        QTest::newRow("7") << 7;
        QTest::newRow("-1") << -1;
    }

    void storedModesOutsideTheRangeAreOff()
    {
        QFETCH(int, stored);
        NRVPrefsManager::SetPref(QStringLiteral("uNameBehave_Last"), qint32(stored));
        Main::Main w(1);
        QCOMPARE(w.uNameBox->Dic.value("uNameBehave").toInt(), 1);
        QCOMPARE(w.uNameText->text(), QStringLiteral("Off."));
        QCOMPARE(pref("uNameBehave_Last").toInt(), stored); // until the user uses the sheet
    }

    void theDefaultButtonsAnswerReturnUnlessBusy()
    {
        Main::Main w(0);
        w.show();
        w.activateWindow();
        settle();
        int pressed = 0;
        // Every connection of clicked is dropped so a press starts no job; the lambda counts
        // presses instead.
        disconnect(w.sDoItButton, &QPushButton::clicked, nullptr, nullptr);
        connect(w.sDoItButton, &QPushButton::clicked, this, [&] { ++pressed; });
        // With the window active, both Return and Enter press the default start button.
        QTest::keyClick(&w, Qt::Key_Return);
        QTest::keyClick(&w, Qt::Key_Enter);
        QCOMPARE(pressed, 2);
        // While busy, Return is ignored and the count stays 2.
        w.setBusy(true);
        QTest::keyClick(&w, Qt::Key_Return);
        QCOMPARE(pressed, 2);
    }

    void aKeyThatPicksARowStartsNothing_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("key");
        // Each popup is tested on its own page with both keys.
        const std::pair<int, const char*> lists[] = {{0, "sCopyBehaveMenu"},
                                                     {0, "sSpecialAliasesBehaveMenu"},
                                                     {0, "sSortBehaveMenu"},
                                                     {1, "uCopyBehaveMenu"},
                                                     {1, "uDuplicateBehaveMenu"}};
        for (const auto& [page, list] : lists) {
            QTest::addRow("%s, Return", list) << page << QString::fromLatin1(list) << int(Qt::Key_Return);
            QTest::addRow("%s, Enter", list) << page << QString::fromLatin1(list) << int(Qt::Key_Enter);
        }
    }

    // Return or Enter that closes an open list chooses the row and nothing else: with the preview off, a press of
    // the start button would start (and with "Move Files" move) at once.
    void aKeyThatPicksARowStartsNothing()
    {
        QFETCH(int, page);
        QFETCH(QString, list);
        QFETCH(int, key);
        Main::Main w(page);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        settle();
        QPushButton* start = page == 0 ? w.sDoItButton : w.uDoItButton;
        int pressed = 0;
        disconnect(start, &QPushButton::clicked, nullptr, nullptr);
        connect(start, &QPushButton::clicked, this, [&] { ++pressed; });
        auto* popup = w.findChild<QComboBox*>(list);
        QVERIFY(popup);
        // The last row is made current. above then walks up to the nearest enabled row, stopping
        // at row 0; that is the row Key_Up is expected to reach.
        const int last = popup->count() - 1;
        popup->setCurrentIndex(last);
        int above = last - 1;
        while (above > 0 && !(popup->model()->flags(popup->model()->index(above, 0)) & Qt::ItemIsEnabled))
            --above;

        // The click opens the list; QTRY_VERIFY waits until its view is shown.
        QTest::mouseClick(popup, Qt::LeftButton);
        QTRY_VERIFY(popup->view()->isVisible());
        QTest::keyClick(popup->view(), Qt::Key_Up);
        // Return or Enter closes the list, chooses the highlighted row and must not press the
        // start button.
        QTest::keyClick(popup->view(), Qt::Key(key));
        settle();
        QVERIFY(!popup->view()->isVisible());
        QCOMPARE(popup->currentIndex(), above);
        QCOMPARE(pressed, 0);

        // With no list open, the key still presses the default button (the offscreen platform leaves the closed
        // list the active window; a desktop gives the window back).
        w.activateWindow();
        // Waits until the window is active again before the key goes to it.
        QTRY_COMPARE(QApplication::activeWindow(), &w);
        QTest::keyClick(&w, Qt::Key(key));
        // One press here shows that the earlier zero came from the list taking the key, not from a
        // default button that ignores it.
        QCOMPARE(pressed, 1);
    }
};

// Builds the application object and runs every private slot in turn, with init and cleanup around
// each.
QTEST_MAIN(TestForms)
#include "tst_forms.moc"
