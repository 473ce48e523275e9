// The options of the form as codes of the job record: limits, copy, sort and duplicate behaviour,
// aliases and invisible files, renaming, log-file copies and preview.
#include "stages/checker/LimitNumber.h"
#include "support/CheckerRun.h"
#include "support/CheckerSandbox.h"

#include <QtTest>

namespace {
// Asked when Move is chosen and a source cannot be written.
const QString kMoveQuestion =
    QStringLiteral("Moving the files is not possible. Should Quillet switch to the \"Copy Files\" Mode instead ?");
// Explanation for a split's single source.
const QString kMoveExplanationFolder = QStringLiteral(
    "The Source Folder seems to be on a Read-Only Volume (or on a Volume without write permission). Files on a "
    "Read-Only Volume can only be copied, but not moved.");
// Explanation for an unsplit, asked once however many sources are unwritable.
const QString kMoveExplanationOneOf =
    QStringLiteral("At least one of the Source Folders seems to be on a Read-Only Volume (or on a Volume without write "
                   "permission). Files on a Read-Only Volume can only be copied, but not moved.");
// The failure when the question is answered No, for split and unsplit alike.
const QString kMoveRefused = QStringLiteral(
    "Moving the files is not possible. The Source Folder seems to be on a Read-Only Volume (or on a Volume without "
    "write permission). Files on a Read-Only Volume can only be copied, but not moved.");
// "Not valid" covers text that does not parse and sizes too large once converted to bytes.
const QString kSizeNotValid = QStringLiteral("Maximum Size is not valid.");
// For values that parse but are zero, negative or below one byte.
const QString kSizePositive = QStringLiteral("Maximum Size is not valid. Zero and negative values are not allowed.");
const QString kItemsNotValid = QStringLiteral("Maximum Number of Items is not valid.");
const QString kItemsPositive =
    QStringLiteral("Maximum Number of Items is not valid. Zero and negative values are not allowed.");
// Megabytes to bytes: 2^20 = 1048576.
constexpr double MB = 1048576.0;

// A split run on a passing form whose source is "src" and location "dest".
void splitForm(CheckerRun& run, const CheckerSandbox& sandbox)
{
    // A file inside src so that the source is not empty.
    sandbox.file("src/a.txt");
    run.form.fillSplit(sandbox.item("src"), sandbox.folder("dest"));
}

// Two empty sources and a destination, all distinct.
void unsplitForm(CheckerRun& run, const CheckerSandbox& sandbox)
{
    run.form.fillUnsplit({sandbox.folder("a"), sandbox.folder("b")}, sandbox.folder("dest"));
}
} // namespace

class tst_CheckerOptions : public QObject {
    Q_OBJECT

private slots:
    void limitNumber_data();
    void limitNumber();
    void limits_data();
    void limits();
    void splitCopyBehave_data();
    void splitCopyBehave();
    void unsplitMoveAsksOnceAtTheFirstUnwritableFolder_data();
    void unsplitMoveAsksOnceAtTheFirstUnwritableFolder();
    void sortBehave_data();
    void sortBehave();
    void duplicateBehave_data();
    void duplicateBehave();
    void aliasesBehave_data();
    void aliasesBehave();
    void invisiblesBehave_data();
    void invisiblesBehave();
    void renaming_data();
    void renaming();
    void logFilesAndPreview();
    void unsplitTakesFixedAliasAndInvisibleRules();
};

// Plain decimal numbers with optional sign, exponent and surrounding blanks parse; anything else
// does not.
void tst_CheckerOptions::limitNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("value");
    QTest::newRow("700") << "700" << true << 700.0;
    QTest::newRow("0.5") << "0.5" << true << 0.5;
    QTest::newRow(".5") << ".5" << true << 0.5;
    QTest::newRow("5.") << "5." << true << 5.0;
    // Blanks and tabs around the number are ignored.
    QTest::newRow("blanks around") << " \t12 " << true << 12.0;
    QTest::newRow("plus sign") << "+3" << true << 3.0;
    QTest::newRow("-5") << "-5" << true << -5.0;
    QTest::newRow("0") << "0" << true << 0.0;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("fraction and signed exponent") << "2.5E-1" << true << 0.25;
    // Too small for a double, the value becomes 0 yet still counts as a number.
    QTest::newRow("underflow is zero") << "1e-400" << true << 0.0;
    QTest::newRow("abc") << "abc" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("NaN") << "NaN" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("-Infinity") << "-Infinity" << false << 0.0;
    // Hexadecimal is not accepted.
    QTest::newRow("hex") << "0x10" << false << 0.0;
    // Only the dot separates the fraction.
    QTest::newRow("decimal comma") << "1,5" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blanks only") << "   " << false << 0.0;
    // Too large for a double is not a number.
    QTest::newRow("overflow") << "1e400" << false << 0.0;
    QTest::newRow("trailing letters") << "12abc" << false << 0.0;
    QTest::newRow("blank inside") << "1 2" << false << 0.0;
    QTest::newRow("dot alone") << "." << false << 0.0;
    QTest::newRow("exponent without digits") << "1e" << false << 0.0;
    // Only ASCII digits count.
    QTest::newRow("non-ASCII digit") << QStringLiteral("\u0663") << false << 0.0;
}

// value is compared only when parse returns a number.
void tst_CheckerOptions::limitNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(double, value);
    const std::optional<double> parsed = LimitNumber::parse(text);
    QCOMPARE(parsed.has_value(), numeric);
    if (numeric)
        QCOMPARE(*parsed, value);
}

// sMaxBehave expected 1 for size only, 2 for items only, 3 for both.
void tst_CheckerOptions::limits_data()
{
    QTest::addColumn<bool>("sizeOn");
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<bool>("itemsOn");
    QTest::addColumn<QString>("itemsText");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("maxBehave");
    QTest::addColumn<double>("maxBytes");
    QTest::addColumn<double>("maxItems");

    // With the items box off its text is not read, so maxItems stays 0.
    QTest::newRow("size 700, items field not read") << true << "700" << false << "12"
                                                    << "" << 1 << 700 * MB << 0.0;
    // 0.5 × 1048576 = 524288 bytes.
    QTest::newRow("size 0.5 is half a megabyte") << true << "0.5" << false << ""
                                                 << "" << 1 << 524288.0 << 0.0;
    // Refused, yet the parsed value is still stored.
    QTest::newRow("size 0") << true << "0" << false << "" << kSizePositive << 1 << 0.0 << 0.0;
    QTest::newRow("size -5") << true << "-5" << false << "" << kSizePositive << 1 << -5 * MB << 0.0;
    // 1e-7 × 1048576 ≈ 0.105 bytes: above zero but under one byte, so refused as not positive; the
    // byte value is still stored.
    QTest::newRow("size below one byte") << true << "1e-7" << false << "" << kSizePositive << 1 << 1e-7 * MB << 0.0;
    QTest::newRow("size abc") << true << "abc" << false << "" << kSizeNotValid << 1 << 0.0 << 0.0;
    QTest::newRow("size nan") << true << "nan" << false << "" << kSizeNotValid << 1 << 0.0 << 0.0;
    // 1e305 parses, but × 1048576 it is about 1.05e311, beyond the largest double, so it is
    // refused as not valid and 0 stored.
    QTest::newRow("size too large in bytes") << true << "1e305" << false << "" << kSizeNotValid << 1 << 0.0 << 0.0;
    // Items are kept as typed, not rounded; the size text is not read since its box is off.
    QTest::newRow("items 2.5 kept as typed") << false << "abc" << true << "2.5"
                                             << "" << 2 << 0.0 << 2.5;
    // Half an item is refused as not positive, yet 0.5 is stored.
    QTest::newRow("items 0.5") << false << "" << true << "0.5" << kItemsPositive << 2 << 0.0 << 0.5;
    QTest::newRow("items abc") << false << "" << true << "abc" << kItemsNotValid << 2 << 0.0 << 0.0;
    QTest::newRow("items inf") << false << "" << true << "inf" << kItemsNotValid << 2 << 0.0 << 0.0;
    // "1" MB is stored as 1048576 bytes.
    QTest::newRow("both limits") << true << "1" << true << "10"
                                 << "" << 3 << MB << 10.0;
    // Size is checked first and the check stops there, so items stays 0.
    QTest::newRow("both limits, size fails first")
        << true << "abc" << true << "abc" << kSizeNotValid << 3 << 0.0 << 0.0;
}

// Each row switches the two limits on or off and sets their texts before the check.
void tst_CheckerOptions::limits()
{
    QFETCH(bool, sizeOn);
    QFETCH(QString, sizeText);
    QFETCH(bool, itemsOn);
    QFETCH(QString, itemsText);
    QFETCH(QString, failure);
    QFETCH(int, maxBehave);
    QFETCH(double, maxBytes);
    QFETCH(double, maxItems);

    CheckerSandbox sandbox;
    CheckerRun run;
    splitForm(run, sandbox);
    run.form.checks["sMaxSize"] = sizeOn;
    run.form.texts["sMaxSizeEdit"] = sizeText;
    run.form.checks["sMaxItems"] = itemsOn;
    run.form.texts["sMaxItemsEdit"] = itemsText;

    QCOMPARE(run.check(0), failure.isEmpty());
    QCOMPARE(run.failures(), failure.isEmpty() ? QStringList{} : QStringList{failure});
    QCOMPARE(run.record()->sMaxBehave, maxBehave);
    QCOMPARE(run.record()->sMaxBytes, maxBytes);
    QCOMPARE(run.record()->sMaxItems, maxItems);
}

// copyBehave: 1 copy, 2 move, 0 none.
void tst_CheckerOptions::splitCopyBehave_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("copyBehave");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("failure");
    QTest::newRow("Copy Files") << 0 << true << QList<bool>{} << 1 << 0 << "";
    QTest::newRow("Move Files, writable") << 1 << true << QList<bool>{} << 2 << 0 << "";
    // Yes switches to Copy, so 1 is stored.
    QTest::newRow("Move Files, read-only, Yes copies") << 1 << false << QList<bool>{true} << 1 << 1 << "";
    // No refuses and leaves 0.
    QTest::newRow("Move Files, read-only, No") << 1 << false << QList<bool>{false} << 0 << 1 << kMoveRefused;
    // Copying from a read-only source raises no question.
    QTest::newRow("Copy Files from read-only") << 0 << false << QList<bool>{} << 1 << 0 << "";
    // With no row or an unknown one, 0 is stored but the check still passes.
    QTest::newRow("no row") << -1 << true << QList<bool>{} << 0 << 0 << "";
    QTest::newRow("a row the form does not have") << 2 << true << QList<bool>{} << 0 << 0 << "";
}

// A read-only source replaces the default one when writable is false.
void tst_CheckerOptions::splitCopyBehave()
{
    QFETCH(int, row);
    QFETCH(bool, writable);
    QFETCH(QList<bool>, answers);
    QFETCH(int, copyBehave);
    QFETCH(int, questions);
    QFETCH(QString, failure);

    CheckerSandbox sandbox;
    CheckerRun run;
    splitForm(run, sandbox);
    if (!writable) {
        // A null item means the folder could not be made unwritable, and the row is skipped.
        const FolderItem readOnly = sandbox.unwritableFolder("readonly");
        if (readOnly.isNull())
            QSKIP("The immutable flag (chattr +i) cannot be set here, so no folder is unwritable for root.");
        // Replaces the source that splitForm set.
        run.form.box("sSourceFolderBox").set(QStringLiteral("sSourceFolder"), FormValues::fromFolderItem(readOnly));
    }
    run.form.rows["sCopyBehaveMenu"] = row;
    run.answerQuestions(answers);

    QCOMPARE(run.check(0), failure.isEmpty());
    QCOMPARE(run.failures(), failure.isEmpty() ? QStringList{} : QStringList{failure});
    QCOMPARE(run.record()->CopyBehave, copyBehave);
    QCOMPARE(run.questions().size(), questions);
    // Only the first question's wording is checked.
    if (questions) {
        QCOMPARE(run.questions().first().message, kMoveQuestion);
        QCOMPARE(run.questions().first().explanation, kMoveExplanationFolder);
    }
}

// Sources a, b, c, with the listed ones made unwritable.
void tst_CheckerOptions::unsplitMoveAsksOnceAtTheFirstUnwritableFolder_data()
{
    QTest::addColumn<QString>("unwritable"); // which of a, b, c
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("copyBehave");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("failure");
    QTest::newRow("all writable") << "" << QList<bool>{} << 2 << 0 << "";
    // Two unwritable sources, one question; Yes stores Copy.
    QTest::newRow("second and third read-only, Yes") << "bc" << QList<bool>{true} << 1 << 1 << "";
    // Unlike a split, No leaves the Move code 2 in the record while failing.
    QTest::newRow("second and third read-only, No") << "bc" << QList<bool>{false} << 2 << 1 << kMoveRefused;
}

void tst_CheckerOptions::unsplitMoveAsksOnceAtTheFirstUnwritableFolder()
{
    QFETCH(QString, unwritable);
    QFETCH(QList<bool>, answers);
    QFETCH(int, copyBehave);
    QFETCH(int, questions);
    QFETCH(QString, failure);

    CheckerSandbox sandbox;
    QList<FolderItem> sources;
    // b and c are made unwritable in rows "bc".
    for (const QString name : {"a", "b", "c"}) {
        if (unwritable.contains(name)) {
            sources << sandbox.unwritableFolder(name);
            if (sources.last().isNull())
                QSKIP("The immutable flag (chattr +i) cannot be set here, so no folder is unwritable for root.");
        } else {
            sources << sandbox.folder(name);
        }
    }
    CheckerRun run;
    run.form.fillUnsplit(sources, sandbox.folder("dest"));
    // Row 1 is Move.
    run.form.rows["uCopyBehaveMenu"] = 1;
    run.answerQuestions(answers);

    QCOMPARE(run.check(1), failure.isEmpty());
    QCOMPARE(run.failures(), failure.isEmpty() ? QStringList{} : QStringList{failure});
    QCOMPARE(run.record()->CopyBehave, copyBehave);
    QCOMPARE(run.questions().size(), questions);
    if (questions) {
        QCOMPARE(run.questions().first().message, kMoveQuestion);
        // The unsplit wording, not the single-folder one.
        QCOMPARE(run.questions().first().explanation, kMoveExplanationOneOf);
    }
}

// Minimizing needs a size limit; with items alone a question is asked.
void tst_CheckerOptions::sortBehave_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("sizeOn");
    QTest::addColumn<bool>("itemsOn");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("sortBehave");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("failure");
    // Refusal after No; the question begins with the same sentence.
    const QString refused = "Minimizing and Limiting the Number of Files per folder is not supported.";
    QTest::newRow("alphabetical") << 0 << true << false << QList<bool>{} << 1 << 0 << "";
    QTest::newRow("minimize, size limit") << 1 << true << false << QList<bool>{} << 2 << 0 << "";
    QTest::newRow("minimize, both limits") << 1 << true << true << QList<bool>{} << 2 << 0 << "";
    // Yes switches to Alphabetical, code 1.
    QTest::newRow("minimize, items only, Yes") << 1 << false << true << QList<bool>{true} << 1 << 1 << "";
    QTest::newRow("minimize, items only, No") << 1 << false << true << QList<bool>{false} << 0 << 1 << refused;
    // No row falls back to Alphabetical without a question.
    QTest::newRow("no row") << -1 << true << false << QList<bool>{} << 1 << 0 << "";
}

// sizeOn and itemsOn set only the boxes; their texts come from splitForm.
void tst_CheckerOptions::sortBehave()
{
    QFETCH(int, row);
    QFETCH(bool, sizeOn);
    QFETCH(bool, itemsOn);
    QFETCH(QList<bool>, answers);
    QFETCH(int, sortBehave);
    QFETCH(int, questions);
    QFETCH(QString, failure);

    CheckerSandbox sandbox;
    CheckerRun run;
    splitForm(run, sandbox);
    run.form.rows["sSortBehaveMenu"] = row;
    run.form.checks["sMaxSize"] = sizeOn;
    run.form.checks["sMaxItems"] = itemsOn;
    run.answerQuestions(answers);

    QCOMPARE(run.check(0), failure.isEmpty());
    QCOMPARE(run.failures(), failure.isEmpty() ? QStringList{} : QStringList{failure});
    QCOMPARE(run.record()->sSortBehave, sortBehave);
    QCOMPARE(run.questions().size(), questions);
    if (questions) {
        // The question carries this text and an empty explanation.
        QCOMPARE(run.questions().first().message,
                 QStringLiteral("Minimizing and Limiting the Number of Files per folder is not supported. Should "
                                "Quillet switch to the \"Alphabetical\" Mode instead ?"));
        QCOMPARE(run.questions().first().explanation, QString());
    }
}

// Rows map to codes non-linearly: 0→1, 2→2, 3→5, 4→3, 5→4; row 1 is a separator and fails like a
// row out of range.
void tst_CheckerOptions::duplicateBehave_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("code"); // 0: the check fails
    QTest::newRow("Ask") << 0 << 1;
    QTest::newRow("separator") << 1 << 0;
    QTest::newRow("Auto Rename") << 2 << 2;
    QTest::newRow("Manual Rename") << 3 << 5;
    QTest::newRow("Replace") << 4 << 3;
    QTest::newRow("Skip") << 5 << 4;
    QTest::newRow("beyond the last row") << 6 << 0;
    QTest::newRow("no row") << -1 << 0;
}

void tst_CheckerOptions::duplicateBehave()
{
    QFETCH(int, row);
    QFETCH(int, code);
    CheckerSandbox sandbox;
    CheckerRun run;
    unsplitForm(run, sandbox);
    run.form.rows["uDuplicateBehaveMenu"] = row;
    // Passes only for a real row.
    QCOMPARE(run.check(1), code != 0);
    // 0 is stored on failure too.
    QCOMPARE(run.record()->uDuplicateBehave, code);
    if (code == 0)
        QCOMPARE(run.failures(), QStringList{"DuplicateBehaveMenu has wrong ListIndex."});
}

// Rows 0–3 map to the same codes; any other row fails.
void tst_CheckerOptions::aliasesBehave_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("code"); // -1: the check fails
    QTest::newRow("Do not include Aliases") << 0 << 0;
    QTest::newRow("Include Aliases") << 1 << 1;
    QTest::newRow("Include Alia and resolve Files only") << 2 << 2;
    QTest::newRow("Include Aliases and resolve Files and Folders") << 3 << 3;
    QTest::newRow("beyond the last row") << 4 << -1;
    QTest::newRow("no row") << -1 << -1;
}

void tst_CheckerOptions::aliasesBehave()
{
    QFETCH(int, row);
    QFETCH(int, code);
    CheckerSandbox sandbox;
    CheckerRun run;
    splitForm(run, sandbox);
    run.form.rows["sSpecialAliasesBehaveMenu"] = row;
    QCOMPARE(run.check(0), code >= 0);
    if (code >= 0)
        QCOMPARE(run.record()->AliasesBehave, code);
    else
        QCOMPARE(run.failures(), QStringList{"AliasesBehaveMenu has wrong ListIndex."});
}

// Bits: other invisibles 1, folder icons 2, .DS_Store 4; all three give 7.
void tst_CheckerOptions::invisiblesBehave_data()
{
    QTest::addColumn<bool>("dsStore");
    QTest::addColumn<bool>("icon");
    QTest::addColumn<bool>("others");
    QTest::addColumn<int>("bits");
    QTest::newRow("none") << false << false << false << 0;
    QTest::newRow(".DS_Store only") << true << false << false << 4;
    QTest::newRow("folder icons only") << false << true << false << 2;
    QTest::newRow("other invisibles only") << false << false << true << 1;
    QTest::newRow("all three") << true << true << true << 7;
}

void tst_CheckerOptions::invisiblesBehave()
{
    QFETCH(bool, dsStore);
    QFETCH(bool, icon);
    QFETCH(bool, others);
    QFETCH(int, bits);
    CheckerSandbox sandbox;
    CheckerRun run;
    splitForm(run, sandbox);
    run.form.checks["sSpecialIncludeDSStore"] = dsStore;
    run.form.checks["sSpecialIncludeIcon"] = icon;
    run.form.checks["sSpecialIncludeOtherInvisible"] = others;
    QVERIFY(run.check(0));
    // Each box adds its bit; none gives 0.
    QCOMPARE(run.record()->InvisiblesBehave, bits);
}

// Modes 1–6 pass; "uNameTagFoldersBehave" is optional.
void tst_CheckerOptions::renaming_data()
{
    QTest::addColumn<QVariant>("mode"); // invalid: the key is missing
    QTest::addColumn<QVariant>("tagFolders");
    QTest::addColumn<int>("stored"); // 0: the check fails
    QTest::addColumn<bool>("storedTagFolders");
    QTest::newRow("Off") << QVariant(1) << QVariant(false) << 1 << false;
    QTest::newRow("Source Folder Name, tag folders") << QVariant(2) << QVariant(true) << 2 << true;
    QTest::newRow("Ascending Letters") << QVariant(6) << QVariant(false) << 6 << false;
    // A mode given as text is converted, so "3" stores 3.
    QTest::newRow("mode as text") << QVariant("3") << QVariant(true) << 3 << true;
    QTest::newRow("mode 0") << QVariant(0) << QVariant(false) << 0 << false;
    // 7 lies outside 1–6 and fails.
    QTest::newRow("mode 7") << QVariant(7) << QVariant(false) << 0 << false;
    QTest::newRow("mode missing") << QVariant() << QVariant(false) << 0 << false;
    QTest::newRow("mode not a number") << QVariant("two") << QVariant(false) << 0 << false;
    // A missing tag key stores false and the check still passes.
    QTest::newRow("tag key missing") << QVariant(4) << QVariant() << 4 << false;
}

void tst_CheckerOptions::renaming()
{
    QFETCH(QVariant, mode);
    QFETCH(QVariant, tagFolders);
    QFETCH(int, stored);
    QFETCH(bool, storedTagFolders);
    CheckerSandbox sandbox;
    CheckerRun run;
    unsplitForm(run, sandbox);
    FakeDictionary& box = run.form.box("uNameBox");
    // Only the keys added below reach the check.
    box.entries.clear();
    if (mode.isValid())
        box.add(QStringLiteral("uNameBehave"), mode);
    if (tagFolders.isValid())
        box.add(QStringLiteral("uNameTagFoldersBehave"), tagFolders);

    // Passes exactly when a mode is stored.
    QCOMPARE(run.check(1), stored != 0);
    QCOMPARE(run.record()->uNameBehave, stored);
    if (stored == 0)
        QCOMPARE(run.failures(), QStringList{"Wrong Type of uNameBehave."});
    else
        QCOMPARE(run.record()->uNameTagFoldersBehave, storedTagFolders);
}

// A split takes its preview from "sPreview" and ignores "uPreview".
void tst_CheckerOptions::logFilesAndPreview()
{
    CheckerSandbox sandbox;
    CheckerRun run;
    splitForm(run, sandbox);
    run.form.checks["sLogFileSingleCopy"] = false;
    run.form.checks["sLogFileMultipleCopies"] = true;
    run.form.checks["sPreview"] = true;
    run.form.checks["uPreview"] = false;
    QVERIFY(run.check(0));
    QCOMPARE(run.record()->sLogFileSingleCopy, false);
    QCOMPARE(run.record()->sLogFileMultipleCopies, true);
    QCOMPARE(run.record()->PreviewBehave, true);
    // Options of the other kind of job keep the values of a new record.
    QCOMPARE(run.record()->uDuplicateBehave, 0);
    // Unsplit options stay 0 after a split check.
    QCOMPARE(run.record()->uNameBehave, 0);
}

// An unsplit ignores the split's alias, invisibles and log settings.
void tst_CheckerOptions::unsplitTakesFixedAliasAndInvisibleRules()
{
    CheckerSandbox sandbox;
    CheckerRun run;
    unsplitForm(run, sandbox);
    // The split form on the same window shows other settings; an unsplit job does not read them.
    run.form.rows["sSpecialAliasesBehaveMenu"] = 0;
    run.form.checks["sLogFileSingleCopy"] = true;
    run.form.checks["sPreview"] = false;
    run.form.checks["uPreview"] = true;
    QVERIFY(run.check(1));
    // Alias code 1 whatever the split menu shows.
    QCOMPARE(run.record()->AliasesBehave, 1);
    // All three invisible kinds included: 1 + 2 + 4 = 7.
    QCOMPARE(run.record()->InvisiblesBehave, 7);
    // Preview comes from "uPreview".
    QCOMPARE(run.record()->PreviewBehave, true);
    QCOMPARE(run.record()->sLogFileSingleCopy, false);
    QCOMPARE(run.record()->sMaxBehave, 0);
    QCOMPARE(run.record()->sSortBehave, 0);
    // Expected Copy (1) and Ask (1).
    QCOMPARE(run.record()->CopyBehave, 1);
    QCOMPARE(run.record()->uDuplicateBehave, 1);
}

// Runs this class's tests with a non-GUI application object.
QTEST_GUILESS_MAIN(tst_CheckerOptions)
#include "tst_checker_options.moc"
