// What a form holds is what the checker reads: each form filled through its widgets (drops, the folder
// chooser, clicks, popups, typing, the rename sheet), then checked; the job record must hold it all.
#include "components/DataBox.h"
#include "fixtures/FsFixtures.h"
#include "host/ScriptedCheckerOwner.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/flow/uNameBehave.h"
#include "jobwindow/layout/LayoutControls.h"
#include "support/WindowSandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {
// Bytes in one megabyte; the rows multiply the typed megabyte values by it, so "650" typed in the
// size field is expected as 650 * 1048576 = 681574400 in the record's sMaxBytes.
constexpr double kMB = 1024.0 * 1024.0;

// The user's hands on a window's form.
struct Hands {
    // The window whose widgets are driven; it is held by reference, so a Hands must not outlive
    // the window it was built for.
    Main::Main& w;
    // Holds the folder chooser's answers, which choose() sets before each click.
    WindowSandbox& sandbox;
    // The fixture tree's folder; every name a row passes is relative to it.
    QByteArray root;

    // Joins root and name as raw bytes, so a name whose bytes are not valid UTF-8 reaches the URL
    // and the record unchanged.
    QByteArray path(const QByteArray& name) const { return root + '/' + name; }
    void drop(FolderDropBox* box, const QList<QByteArray>& names) const
    {
        QByteArray list;
        for (const QByteArray& name : names)
            list += "file://" + path(name).toPercentEncoding("/") + "\r\n";
        // The mime data lives on the stack and the events only point to it, so both events are
        // delivered with sendEvent, which returns after they are handled.
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), list);
        // A drop goes to the widget that took the drag in.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The enter event goes first so the box has accepted the drag before the drop arrives at
        // the same point.
        QCoreApplication::sendEvent(box, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &event);
    }
    void choose(QPushButton* button, const QByteArray& name) const
    {
        // The sandbox is given the single path to answer with before the click that asks for a
        // folder.
        sandbox.folderAnswers = {QString::fromUtf8(path(name))};
        button->click();
    }
    void setChecked(QCheckBox* box, bool on) const
    {
        // Clicks only when the state differs, so the box emits clicked as it would for a user;
        // calling setChecked on the box would change the state without that signal.
        if (box->isChecked() != on)
            box->click();
    }
    void type(QLineEdit* field, const QString& text) const
    {
        // Selecting all first makes the typed keys replace the field's text instead of adding to
        // it.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    void rename(int mode, bool tagFolders) const
    {
        // Opens the rename sheet, then finds it among the window's children.
        w.uNameButton->click();
        auto* sheet = w.findChild<uNameBehave*>();
        // Modes are counted from 1, so mode 6 clicks UnRenRadio[5].
        sheet->UnRenRadio[mode - 1]->click();
        // Clicks when the box already equals tagFolders, so the box ends unchecked for tagFolders
        // true and checked for false; the rows expect the record's uNameTagFoldersBehave to be the
        // inverse of the box.
        if (sheet->TagFilesCheck->isChecked() == tagFolders)
            sheet->TagFilesCheck->click();
        sheet->RenButton[1]->click();
    }
};

// Fields a row leaves out keep these defaults; copy starts at 1, not 0.
struct Expected {
    QByteArray source;         // split
    QList<QByteArray> sources; // unsplit, in job order
    QByteArray destination;
    int copy = 1;
    int sort = 0;
    int maxBehave = 0;
    double maxBytes = 0;
    double maxItems = 0;
    // With all three special-include boxes checked the record is expected to hold 7.
    int invisibles = 0;
    int aliases = 0;
    bool singleLog = false;
    bool multipleLogs = false;
    bool preview = false;
    int duplicates = 0;
    int nameMode = 0;
    bool tagFolders = false;
};

// type picks the form, 0 for split and 1 for unsplit, and is passed both to the window and to
// Check.
struct Case {
    const char* name;
    int type;
    std::function<void(const Hands&)> fill;
    Expected expected;
};

// Each row names only what differs from an empty record.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const QList<Case>& cases()
{
    // Built once on the first call; the data function and the test body both index it by row, so
    // the order must not change between them.
    static const QList<Case> list = {
        {"split as it opens",
         0,
         [](const Hands& h) {
             // Only the folders are given; sort 1, maxBehave 1, 700 MB and the single log are what
             // the split form shows when it opens.
             h.drop(h.w.sSourceFolderDropBox, {"Photos"});
             h.choose(h.w.sDestFolderButton, "Out");
         },
         {.source = "Photos",
          .destination = "Out",
          .sort = 1,
          .maxBehave = 1,
          .maxBytes = 700 * kMB,
          .singleLog = true}},
        {"split with every option changed",
         0,
         [](const Hands& h) {
             h.choose(h.w.sSourceFolderButton, "Photos");
             // Two names are dropped on the destination, and only the first, "Out", is expected in
             // the record.
             h.drop(h.w.sDestFolderDropBox, {"Out", "Music"});
             h.type(h.w.sMaxSizeEdit, QStringLiteral("650"));
             // Size stays checked and items is checked too, so maxBehave is 3; size alone gives 1
             // and items alone gives 2.
             h.setChecked(h.w.sMaxItems, true);
             h.type(h.w.sMaxItemsEdit, QStringLiteral("250"));
             // Menu index 1 is expected as copy 2, the same on the unsplit form.
             h.w.sCopyBehaveMenu->setCurrentIndex(1);
             h.setChecked(h.w.sSpecialIncludeDSStore, true);
             h.setChecked(h.w.sSpecialIncludeIcon, true);
             h.setChecked(h.w.sSpecialIncludeOtherInvisible, true);
             // Alias menu index 3 is expected as 3, and index 1 in the next row as 1.
             h.w.sSpecialAliasesBehaveMenu->setCurrentIndex(3);
             h.setChecked(h.w.sLogFileSingleCopy, false);
             h.setChecked(h.w.sLogFileMultipleCopies, true);
             h.setChecked(h.w.sPreview, true);
         },
         {.source = "Photos",
          .destination = "Out",
          .copy = 2,
          .sort = 1,
          .maxBehave = 3,
          .maxBytes = 650 * kMB,
          .maxItems = 250,
          .invisibles = 7,
          .aliases = 3,
          .multipleLogs = true,
          .preview = true}},
        {"split packed by size, a name not in UTF-8",
         0,
         [](const Hands& h) {
             h.drop(h.w.sSourceFolderDropBox, {"caf\xe9"});
             h.choose(h.w.sDestFolderButton, "Out");
             // Sort menu index 1 is expected as sort 2.
             h.w.sSortBehaveMenu->setCurrentIndex(1);
             // A leading space and a fraction are read as 4.5 * 1048576 = 4718592 bytes.
             h.type(h.w.sMaxSizeEdit, QStringLiteral(" 4.5"));
             h.w.sSpecialAliasesBehaveMenu->setCurrentIndex(1);
         },
         {.source = "caf\xe9",
          .destination = "Out",
          .sort = 2,
          .maxBehave = 1,
          .maxBytes = 4.5 * kMB,
          .aliases = 1,
          .singleLog = true}},
        {"split by items only",
         0,
         [](const Hands& h) {
             h.drop(h.w.sSourceFolderDropBox, {"Music"});
             h.drop(h.w.sDestFolderDropBox, {"Out"});
             // Unchecking size leaves maxBehave 2 and maxBytes 0.
             h.setChecked(h.w.sMaxSize, false);
             h.setChecked(h.w.sMaxItems, true);
             h.type(h.w.sMaxItemsEdit, QStringLiteral("12"));
         },
         {.source = "Music", .destination = "Out", .sort = 1, .maxBehave = 2, .maxItems = 12, .singleLog = true}},
        {"unsplit as it opens",
         1,
         [](const Hands& h) {
             // notes.txt is a plain file in the tree; the record leaves it out and keeps the
             // folders in drop order.
             h.drop(h.w.uSourceFolderDropBox, {"Photos", "notes.txt", "Music"});
             h.drop(h.w.uDestFolderDropBox, {"Out"});
         },
         {.sources = {"Photos", "Music"}, .destination = "Out", .duplicates = 1, .nameMode = 1, .tagFolders = true}},
        {"unsplit with every option changed",
         1,
         [](const Hands& h) {
             // The button's folder comes first and the drop adds after it, giving Music, Letters,
             // Photos.
             h.choose(h.w.uSourceFolderButton, "Music");
             h.drop(h.w.uSourceFolderDropBox, {"Letters", "Photos"});
             h.choose(h.w.uDestFolderButton, "Out");
             h.w.uCopyBehaveMenu->setCurrentIndex(1);
             // Index 3 is expected as duplicates 5, and only with this choice is the rename sheet
             // used.
             h.w.uDuplicateBehaveMenu->setCurrentIndex(3); // "Manual Rename"
             h.rename(6, false);
             h.setChecked(h.w.uPreview, true);
         },
         {.sources = {"Music", "Letters", "Photos"},
          .destination = "Out",
          .copy = 2,
          .preview = true,
          .duplicates = 5,
          .nameMode = 6}},
        {"unsplit duplicates and renames",
         1,
         [](const Hands& h) {
             h.drop(h.w.uSourceFolderDropBox, {"Photos"});
             h.drop(h.w.uDestFolderDropBox, {"Out"});
             for (int row : {2, 4, 5}) // the last one counts
                 h.w.uDuplicateBehaveMenu->setCurrentIndex(row);
             h.rename(3, true);
         },
         {.sources = {"Photos"}, .destination = "Out", .duplicates = 4, .nameMode = 3, .tagFolders = true}},
        {"unsplit after a reset",
         1,
         [](const Hands& h) {
             h.drop(h.w.uSourceFolderDropBox, {"Photos", "Music"});
             // The reset empties the box, so only what is dropped afterwards reaches the record.
             h.w.uSourceFolderResetButton->click();
             h.drop(h.w.uSourceFolderDropBox, {"Letters"});
             h.drop(h.w.uDestFolderDropBox, {"Out"});
             h.w.uDuplicateBehaveMenu->setCurrentIndex(2);
         },
         {.sources = {"Letters"}, .destination = "Out", .duplicates = 2, .nameMode = 1, .tagFolders = true}},
    };
    return list;
}
#pragma GCC diagnostic pop
} // namespace

class TestFormsChecker : public QObject {
    Q_OBJECT

private slots:
    // One row per case, labelled with its name and carrying its index into cases().
    void theRecordHoldsWhatTheFormShows_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(cases().size()); ++i)
            QTest::newRow(cases().at(i).name) << i;
    }

    void theRecordHoldsWhatTheFormShows()
    {
        QFETCH(int, row);
        const Case& c = cases().at(row);
        // Each row gets a fresh sandbox and tree, so no row sees another's files or answers.
        WindowSandbox sandbox;
        const QByteArray root = sandbox.home().toUtf8() + "/tree";
        QVERIFY(QDir().mkpath(QString::fromUtf8(root)));
        // The tree holds every folder the rows name plus the loose file notes.txt.
        QVERIFY(FsFixtures::build(
            root, {"Photos/a.jpg#10", "Music/b.mp3#10", "Letters/c.txt#10", "Out/", "notes.txt", "caf\xe9/d#10"}));
        Main::Main w(c.type);
        w.show();
        c.fill(Hands{w, sandbox, root});
        // Lets events posted by the widget handlers run before the checker reads the form.
        QCoreApplication::processEvents();

        ScriptedHost host;
        // The checker reads the window through this owner, which keeps the finished record or the
        // failure message.
        ScriptedCheckerOwner owner(host, &w);
        Mr_CheckerClass checker(&owner);
        QVERIFY2(checker.Check(c.type), qPrintable(owner.failedMessage()));
        const auto wu = owner.doneRecord();
        // Empty when the checker did not finish a record.
        QVERIFY(wu);
        const Expected& e = c.expected;
        // Builds expected paths the same way Hands::path does, so both sides compare as bytes.
        const auto at = [&root](const QByteArray& name) { return root + '/' + name; };
        if (c.type == 0) {
            QCOMPARE(wu->sSourceFolder.pathBytes(), at(e.source));
            // A split job leaves the unsplit list empty.
            QVERIFY(wu->uSourceFolder.isEmpty());
        } else {
            QList<QByteArray> sources;
            for (const FolderItem& f : wu->uSourceFolder)
                sources << f.pathBytes();
            QList<QByteArray> expected;
            for (const QByteArray& name : e.sources)
                expected << at(name);
            // Lists compare in order, so the job order of the sources counts.
            QCOMPARE(sources, expected);
        }
        QCOMPARE(wu->DestinationFolder.pathBytes(), at(e.destination));
        QCOMPARE(wu->CopyBehave, e.copy);
        QCOMPARE(wu->sSortBehave, e.sort);
        QCOMPARE(wu->sMaxBehave, e.maxBehave);
        // Compared exactly; the expected sizes are whole byte counts, so no rounding comes in.
        QCOMPARE(wu->sMaxBytes, e.maxBytes);
        QCOMPARE(wu->sMaxItems, e.maxItems);
        // An unsplit job takes every invisible file and aliases as files, whatever the split form shows.
        QCOMPARE(wu->InvisiblesBehave, c.type == 1 ? 7 : e.invisibles);
        QCOMPARE(wu->AliasesBehave, c.type == 1 ? 1 : e.aliases);
        QCOMPARE(wu->sLogFileSingleCopy, e.singleLog);
        QCOMPARE(wu->sLogFileMultipleCopies, e.multipleLogs);
        QCOMPARE(wu->PreviewBehave, e.preview);
        QCOMPARE(wu->uDuplicateBehave, e.duplicates);
        QCOMPARE(wu->uNameBehave, e.nameMode);
        QCOMPARE(wu->uNameTagFoldersBehave, e.tagFolders);
        QCOMPARE(host.count(QStringLiteral("UserConfirmed")), 0); // nothing had to be asked
    }

    // A folder given twice stays in the form; the checker leaves the repeat out of the job and says so.
    void aRepeatedSourceIsTheCheckersToReport()
    {
        WindowSandbox sandbox;
        const QByteArray root = sandbox.home().toUtf8() + "/tree";
        QVERIFY(QDir().mkpath(QString::fromUtf8(root)));
        QVERIFY(FsFixtures::build(root, {"Photos/a#1", "Out/"}));
        Main::Main w(1);
        Hands h{w, sandbox, root};
        // Choosing the same folder twice adds it twice to the form.
        h.choose(w.uSourceFolderButton, "Photos");
        h.choose(w.uSourceFolderButton, "Photos");
        h.drop(w.uDestFolderDropBox, {"Out"});
        QCOMPARE(w.uSourceFolderBox->Dic.count(), 2);
        ScriptedHost host;
        ScriptedCheckerOwner owner(host, &w);
        Mr_CheckerClass checker(&owner);
        // A repeated folder does not make Check fail.
        QVERIFY(checker.Check(1));
        QCOMPARE(owner.doneRecord()->uSourceFolder.size(), 1);
        QCOMPARE(host.count(QStringLiteral("UserAcknowledges")), 1);
        // The check leaves the form as it was; only the job drops the repeat.
        QCOMPARE(w.uSourceFolderBox->Dic.count(), 2);
    }
};

QTEST_MAIN(TestFormsChecker)
#include "tst_forms_checker.moc"
