/*
 * Tests how the preference store loads and saves its file. The checks cover the exact bytes
 * written, each value type surviving a save and a load, and which broken files or entries fall
 * back to defaults and with what message. They also cover saves into missing, foreign, shared,
 * read-only, full or ACL-opened folders. Each test builds a PrefsSandbox first, so the store
 * starts empty over a temporary folder and every message lands in box.messages(). The helpers in
 * the anonymous namespace compare the store with the schema defaults, list kept copies of replaced
 * files, run external commands and mount a small tmpfs where the machine allows it.
 */
#include "platform/FolderItem.h"
#include "platform/Names.h"
#include "prefs/AppPrefsManager.h"
#include "prefs/NRVPrefsManager.h"
#include "prefs/PrefsTesting.h"
#include "support/PrefsSandbox.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Every load failure message starts with this text; tests compare either the whole message or just
// this start.
const QString kLoadError = "Error while loading the Preferences File\n\n";
// A failed save's message starts with this text, followed by a code, a newline and a reason.
const QString kSaveError = "Error while writing the Preferences File.\n\nTextOutputStream Error: ";

// True when every key except the drawn identifier holds its schema default.
bool holdsDefaults()
{
    PrefsDictionary types, values;
    AppPrefsManager::Defaults(types, values);
    const PrefsDictionary store = NRVPrefsManager::PrefsValue();
    // Both the value and the type dictionaries must hold exactly the schema's keys, so an extra
    // key read from a file or a missing one fails the check.
    if (store.keys() != values.keys() || NRVPrefsManager::PrefsType().keys() != types.keys())
        return false;
    // AppResources is skipped only in the value comparison; its key must still be present.
    for (const QString& key : values.keys())
        if (key != "AppResources" && store.value(key) != values.value(key))
            return false;
    return true;
}

QStringList keptCopies(const QString& folder)
{
    // Matches the names a save gives kept copies: the file name, ".unusable-" and a suffix.
    // QDir::System also lists special entries such as FIFOs, so a copy of any kind is counted.
    // Results are sorted by name.
    return QDir(folder).entryList({"Quillet Preferences.unusable-*"}, QDir::Files | QDir::System, QDir::Name);
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Succeeds only when the program finished within 30 seconds, exited normally and returned 0. A
    // program that fails to start is never running, so waitForFinished returns false.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A user and group that no account on the machine has: another local user.
constexpr uid_t kOtherUser = 54321;

QByteArray bytes(const QString& path)
{
    // The local 8-bit form of a path, which the POSIX calls below take.
    return QFile::encodeName(path);
}

void writeFile(const QString& path, const QByteArray& content, mode_t mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();
    // chmod after writing sets the exact mode bits, for example 0666, whatever the process umask
    // made of the new file.
    QCOMPARE(::chmod(bytes(path).constData(), mode), 0);
}

// Gives the entry at path the access ACL in text ("u::rw-,u:4242:rw-,..."); 0 or errno (EOPNOTSUPP: the volume keeps
// no ACLs).
int setAccessAcl(const QString& path, const char* text)
{
    // On a failed parse or set, errno is returned as is, so a caller can tell EOPNOTSUPP apart
    // from a real failure.
    acl_t acl = ::acl_from_text(text);
    if (!acl)
        return errno;
    // errno is read before acl_free, which could change it.
    const int err = ::acl_set_file(bytes(path).constData(), ACL_TYPE_ACCESS, acl) == 0 ? 0 : errno;
    ::acl_free(acl);
    return err;
}

// Every entry of a folder with its mode and bytes, to see that nothing in it changed.
QStringList contentsOf(const QString& folder)
{
    QStringList entries;
    for (const QFileInfo& info : QDir(folder).entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile file(info.filePath());
        const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // Each entry becomes its name, its Qt permission flags in hex and its bytes. Entries that
        // cannot be read, such as folders, show no bytes. Comparing two such lists catches any
        // change in name, mode or content.
        entries << info.fileName() + " " + QString::number(int(info.permissions()), 16) + " " + content;
    }
    return entries;
}

// A small tmpfs for one test, unmounted at the end; QSKIP where mounting is not allowed.
class TmpfsMount {
public:
    // Declared after the PrefsSandbox in each test, so it is destroyed first and unmounts before
    // the temporary folder is removed.
    explicit TmpfsMount(const QString& path) : m_path(path)
    {
        // mount needs an existing mount point.
        QDir().mkpath(path);
        // 64 KiB is small enough for the filler in failingSaveLeavesTheOldFile to fill the volume
        // in a few dozen writes.
        m_mounted = run("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", path});
    }
    ~TmpfsMount()
    {
        // A lazy unmount detaches the volume even if something still holds it open.
        if (m_mounted)
            run("umount", {"-l", m_path});
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_path;
    bool m_mounted = false;
};
} // namespace

class TestFile : public QObject {
    Q_OBJECT
private slots:
    // With no file at all, the load is silent and gives defaults; only the save brings the file
    // into being, and no copy is kept since nothing was replaced.
    void missingFileGivesDefaults()
    {
        PrefsSandbox box;
        NRVPrefsManager::LoadPrefs(false);
        QVERIFY(box.messages().isEmpty());
        QVERIFY(holdsDefaults());
        QCOMPARE(NRVPrefsManager::PrefsFile(), box.prefsPath());
        QVERIFY(!QFile::exists(box.prefsPath())); // loading never writes
        NRVPrefsManager::SavePrefs();
        QVERIFY(QFile::exists(box.prefsPath()));
        QVERIFY(keptCopies(box.folder()).isEmpty());
    }

    void saveWritesTheExactFormat()
    {
        PrefsSandbox box;
        NRVPrefsManager::LoadPrefs(false);
        // A fixed identifier makes the expected bytes exact; otherwise the AppResources line would
        // differ on every run.
        NRVPrefsManager::SetPref("AppResources", "0123ABCD");
        // Holds all of < > & " and an apostrophe plus a non-ASCII letter. The expected line shows
        // the first four escaped, the apostrophe left as is and é written as UTF-8.
        NRVPrefsManager::SetPref("VersionIAskedToEnableAutomaticUpdateCheck", "a<b>&\"c'é");
        NRVPrefsManager::SetPref("sMaxSize_Last", -5);
        NRVPrefsManager::SetPref("sPreview_Last", true);
        NRVPrefsManager::SavePrefs();
        QVERIFY(box.messages().isEmpty());

        const QByteArrayList lines = {
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
            "<Quillet_Preferences version=\"2\">",
            "<Set Name=\"CheckForUpdateOnStartup\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"LastUpdateCheck\" Type=\"Date\" Value=\"1977-10-31 11:15:00\"/>",
            "<Set Name=\"VersionIAskedToEnableAutomaticUpdateCheck\" Type=\"String\" "
            "Value=\"a&lt;b&gt;&amp;&quot;c'é\"/>",
            "<Set Name=\"RememberLastOptionSettings\" Type=\"Boolean\" Value=\"True\"/>",
            "<Set Name=\"ShowSplashMenuOnStartUp\" Type=\"Boolean\" Value=\"True\"/>",
            "<Set Name=\"ShowErrorsImmediately\" Type=\"Boolean\" Value=\"True\"/>",
            "<Set Name=\"sCopyBehave_Last\" Type=\"Integer\" Value=\"1\"/>",
            "<Set Name=\"sCopyBehave_Default\" Type=\"Integer\" Value=\"1\"/>",
            "<Set Name=\"sSortBehave_Last\" Type=\"Integer\" Value=\"1\"/>",
            "<Set Name=\"sSortBehave_Default\" Type=\"Integer\" Value=\"1\"/>",
            "<Set Name=\"sMaxSize_Last\" Type=\"Integer\" Value=\"-5\"/>",
            "<Set Name=\"sMaxSize_Default\" Type=\"Integer\" Value=\"700\"/>",
            "<Set Name=\"sMaxItems_Last\" Type=\"Integer\" Value=\"1000\"/>",
            "<Set Name=\"sMaxItems_Default\" Type=\"Integer\" Value=\"1000\"/>",
            "<Set Name=\"sMaxSize_Enabled_Last\" Type=\"Boolean\" Value=\"True\"/>",
            "<Set Name=\"sMaxSize_Enabled_Default\" Type=\"Boolean\" Value=\"True\"/>",
            "<Set Name=\"sMaxItems_Enabled_Last\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"sMaxItems_Enabled_Default\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"ssSpecialIncludeDSStore_Last\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"ssSpecialIncludeDSStore_Default\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"ssSpecialIncludeIcon_Last\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"ssSpecialIncludeIcon_Default\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"ssSpecialIncludeAllOthers_Last\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"ssSpecialIncludeAllOthers_Default\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"sSpecialAliasesBehave_Last\" Type=\"Integer\" Value=\"0\"/>",
            "<Set Name=\"sSpecialAliasesBehave_Default\" Type=\"Integer\" Value=\"0\"/>",
            "<Set Name=\"sLogFileSingleCopy_Last\" Type=\"Boolean\" Value=\"True\"/>",
            "<Set Name=\"sLogFileSingleCopy_Default\" Type=\"Boolean\" Value=\"True\"/>",
            "<Set Name=\"sLogFileMultipleCopies_Last\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"sLogFileMultipleCopies_Default\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"sPreview_Last\" Type=\"Boolean\" Value=\"True\"/>",
            "<Set Name=\"sPreview_Default\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"AppResources\" Type=\"String\" Value=\"0123ABCD\"/>",
            "<Set Name=\"uCopyBehave_Last\" Type=\"Integer\" Value=\"1\"/>",
            "<Set Name=\"uCopyBehave_Default\" Type=\"Integer\" Value=\"1\"/>",
            "<Set Name=\"uDuplicateBehave_Last\" Type=\"Integer\" Value=\"1\"/>",
            "<Set Name=\"uDuplicateBehave_Default\" Type=\"Integer\" Value=\"1\"/>",
            "<Set Name=\"uNameBehave_Last\" Type=\"Integer\" Value=\"1\"/>",
            "<Set Name=\"uNameBehave_Default\" Type=\"Integer\" Value=\"1\"/>",
            "<Set Name=\"uNameTagFoldersBehave_Last\" Type=\"Boolean\" Value=\"True\"/>",
            "<Set Name=\"uNameTagFoldersBehave_Default\" Type=\"Boolean\" Value=\"True\"/>",
            "<Set Name=\"uPreview_Last\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"uPreview_Default\" Type=\"Boolean\" Value=\"False\"/>",
            "<Set Name=\"DuplicateDialogMaximumFileSizeForAutomaticHashing\" Type=\"Integer\" Value=\"1024\"/>",
            "</Quillet_Preferences>",
        };
        // Every line, including the last, ends in a lone CR. Lines appear in the listed order, not
        // sorted.
        const QByteArray expected = lines.join('\r') + '\r';
        const QByteArray actual = box.readPrefs();
        QCOMPARE(actual, expected);
        // 44 entries, one per schema key, the same count entriesAreTakenOrDropped checks against
        // PrefsType.
        QCOMPARE(actual.count("<Set "), 44);
        // Every ">" is followed by a CR, so no line break is missing between elements.
        QCOMPARE(actual.count('>'), actual.count(">\r")); // a CR after every ">"
        QVERIFY(!actual.contains('\n'));
        QCOMPARE(actual.back(), '\r');
    }

    void everyTypeSurvivesSaveAndLoad_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("Boolean true") << "Boolean" << QVariant(true);
        QTest::newRow("Boolean false") << "Boolean" << QVariant(false);
        // Written as -2147483647 - 1 because 2147483648 does not fit an int, so negating that
        // literal would give a wider type.
        QTest::newRow("Integer") << "Integer" << QVariant(-2147483647 - 1);
        QTest::newRow("String") << "String" << QVariant("Zoë & <Co> \"quoted\"\ttab");
        QTest::newRow("String empty") << "String" << QVariant(QString(""));
        QTest::newRow("Date") << "Date" << QVariant(QDateTime(QDate(2031, 12, 24), QTime(23, 59, 58)));
        // 9 significant digits are enough to write any float so that it reads back to the same
        // value. The 17 digits used for Double do the same for a double.
        QTest::newRow("Single") << "Single" << QVariant(3.1415927f);
        QTest::newRow("Double") << "Double" << QVariant(-1.0 / 3.0);
        // The largest finite double, so the text must keep all its digits and must not overflow on
        // reading.
        QTest::newRow("Double huge") << "Double" << QVariant(1.7976931348623157e308);
        QTest::newRow("Color") << "Color" << QVariant(QColor(0x12, 0xAB, 0x0F));
    }

    void everyTypeSurvivesSaveAndLoad()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, value);
        PrefsSandbox box;
        // Single, Double and Color keys exist only in a schema of a test: values enter through the file.
        const QVariant start = type == "Date" ? QVariant("1977-10-31 11:15:00") : QVariant();
        // Replaces the schema with a single key of the row's type. Its start value is null except
        // for Date, which gets a date text.
        NRVPrefsManager::Testing::setDefaults([&](PrefsDictionary& types, PrefsDictionary& values) {
            types.insert("Key", type);
            values.insert("Key", start);
        });
        // The text is written exactly as the store is expected to accept it for each type.
        const QString text = [&] {
            if (type == "Single")
                return QString::number(double(value.toFloat()), 'g', 9);
            if (type == "Double")
                return QString::number(value.toDouble(), 'g', 17);
            // Inside the XML attribute &amp; reads as "&", so the store sees "&h12AB0F": the hex
            // of the colour's components 0x12, 0xAB and 0x0F.
            if (type == "Color")
                return QString("&amp;h12AB0F");
            if (type == "Date")
                return value.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
            if (type == "Boolean")
                return QString(value.toBool() ? "True" : "False");
            // toHtmlEscaped covers < > & and ". The tab becomes &#9; because an XML parser turns a
            // literal tab inside an attribute into a space.
            return value.toString().toHtmlEscaped().replace("\t", "&#9;");
        }();
        box.writePrefs(prefsDocument(setElement("Key", type, text)));
        // The first round reads the hand-written file. The second reads what the store itself
        // saved, so both reading and writing are checked.
        for (int round = 0; round < 2; ++round) {
            NRVPrefsManager::LoadPrefs(false);
            const QVariant loaded = NRVPrefsManager::GetPref("Key");
            // The type id is compared too, because QVariant equality can match values of different
            // numeric types.
            QCOMPARE(loaded.typeId(), value.typeId());
            QCOMPARE(loaded, value);
            NRVPrefsManager::SavePrefs();
        }
        QVERIFY(box.messages().isEmpty());
    }

    void storedValuesComeBackAfterARestart()
    {
        PrefsSandbox box;
        NRVPrefsManager::LoadPrefs(false);
        // The identifier is read before the save so the second load can be checked against it.
        const QString id = NRVPrefsManager::GetPref("AppResources").toString();
        const QDateTime when(QDate(2024, 6, 30), QTime(8, 0, 1));
        NRVPrefsManager::SetPref("LastUpdateCheck", when);
        NRVPrefsManager::SetPref("ShowSplashMenuOnStartUp", false);
        NRVPrefsManager::SetPref("uNameBehave_Last", 6);
        NRVPrefsManager::SetPref("VersionIAskedToEnableAutomaticUpdateCheck", "  1.2  ");
        NRVPrefsManager::SavePrefs();
        // Drops the in-memory store, so the next load must take everything from the file, as a
        // restart would.
        NRVPrefsManager::Testing::reset();

        NRVPrefsManager::LoadPrefs(false);
        QCOMPARE(NRVPrefsManager::GetPref("AppResources").toString(), id); // the identifier stays
        QCOMPARE(NRVPrefsManager::GetPref("LastUpdateCheck").toDateTime(), when);
        QCOMPARE(NRVPrefsManager::GetPref("ShowSplashMenuOnStartUp"), QVariant(false));
        QCOMPARE(NRVPrefsManager::GetPref("uNameBehave_Last"), QVariant(6));
        QCOMPARE(NRVPrefsManager::GetPref("VersionIAskedToEnableAutomaticUpdateCheck"), QVariant("1.2")); // trimmed
        QVERIFY(box.messages().isEmpty());
    }

    void unusableFileGivesDefaultsAndItsMessage_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message"); // empty: no message
        const QByteArray entry = setElement("sMaxSize_Last", "Integer", "5");
        const QString notOurs = kLoadError + "Not a Valid Quillet Preferences Document.\n";

        // Parse errors give the parser's text plus a trailing figure, and each row states the
        // exact full message.
        QTest::newRow("empty file") << QByteArray() << kLoadError + "XML Exception\nPremature end of document.\n4";
        QTest::newRow("garbage after the root")
            << prefsDocument(entry) + "garbage" << kLoadError + "XML Exception\nExtra content at end of document.\n3";
        QTest::newRow("second root") << prefsDocument(entry) + "<Quillet_Preferences version=\"2\"/>"
                                     << kLoadError + "XML Exception\nExtra content at end of document.\n3";
        QTest::newRow("unclosed root") << QByteArray("<Quillet_Preferences version=\"2\">\r") + entry
                                       << kLoadError + "XML Exception\nPremature end of document.\n4";
        QTest::newRow("foreign root") << QByteArray("<Preferences version=\"2\">") + entry + "</Preferences>"
                                      << notOurs + "Root not found.";
        QTest::newRow("no version") << QByteArray("<Quillet_Preferences>") + entry + "</Quillet_Preferences>"
                                    << notOurs + "Version not found.";
        // Any version other than exactly "2" (such as "1", "2.0" or " 2") is ignored without a
        // message, and defaults are used.
        QTest::newRow("version 1") << QByteArray("<Quillet_Preferences version=\"1\">") + entry +
                                          "</Quillet_Preferences>"
                                   << QString();
        QTest::newRow("version 2.0") << QByteArray("<Quillet_Preferences version=\"2.0\">") + entry +
                                            "</Quillet_Preferences>"
                                     << QString();
        QTest::newRow("version with blank")
            << QByteArray("<Quillet_Preferences version=\" 2\">") + entry + "</Quillet_Preferences>" << QString();
    }

    void unusableFileGivesDefaultsAndItsMessage()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        PrefsSandbox box;
        box.writePrefs(file);
        NRVPrefsManager::LoadPrefs(false);
        // An empty message column means no message at all.
        QCOMPARE(box.messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(holdsDefaults());
        QCOMPARE(NRVPrefsManager::PrefsFile(), box.prefsPath());
    }

    // A folder at the file's name is no file; the save never replaces it and says why.
    void folderAtTheNameIsNoFile()
    {
        PrefsSandbox box;
        // A folder with the file's exact name: the load treats it as no file.
        QVERIFY(QDir().mkdir(box.prefsPath()));
        NRVPrefsManager::LoadPrefs(false);
        QVERIFY(box.messages().isEmpty());
        QVERIFY(holdsDefaults());
        NRVPrefsManager::SavePrefs();
        QCOMPARE(box.messages().size(), 1);
        QVERIFY2(box.messages().first().startsWith(kSaveError), qPrintable(box.messages().first()));
        QVERIFY(QFileInfo(box.prefsPath()).isDir());
        // The folder is the only entry left, so a failed save removes any temporary file it made.
        QCOMPARE(QDir(box.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"Quillet Preferences"}); // no temporary left
    }

    void entriesAreTakenOrDropped_data()
    {
        QTest::addColumn<QByteArray>("sets");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");

        // Turns the char arguments into the QStrings that setElement takes.
        const auto set = [](const char* name, const char* type, const char* value) {
            return setElement(name, type, value);
        };
        QTest::newRow("taken") << set("sMaxSize_Last", "Integer", "5") << "sMaxSize_Last" << QVariant(5);
        QTest::newRow("no Value") << QByteArray("<Set Name=\"sMaxSize_Last\" Type=\"Integer\"/>") << "sMaxSize_Last"
                                  << QVariant(700);
        QTest::newRow("no Name") << QByteArray("<Set Type=\"Integer\" Value=\"5\"/>") << "sMaxSize_Last"
                                 << QVariant(700);
        QTest::newRow("no Type") << QByteArray("<Set Name=\"sMaxSize_Last\" Value=\"5\"/>") << "sMaxSize_Last"
                                 << QVariant(700);
        // The entry's type must equal the schema's: a Boolean key given as Integer is dropped and
        // keeps its default false.
        QTest::newRow("wrong type") << set("sPreview_Last", "Integer", "1") << "sPreview_Last" << QVariant(false);
        QTest::newRow("bad value") << set("sPreview_Last", "Boolean", "yes") << "sPreview_Last" << QVariant(false);
        // With duplicates, the last complete entry wins: 5 then 6 gives 6.
        QTest::newRow("later one decides")
            << set("sMaxSize_Last", "Integer", "5") + set("sMaxSize_Last", "Integer", "6") << "sMaxSize_Last"
            << QVariant(6);
        // An entry without a Type is skipped, so it does not overwrite the 5 read before it.
        QTest::newRow("incomplete later one changes nothing")
            << set("sMaxSize_Last", "Integer", "5") + "<Set Name=\"sMaxSize_Last\" Value=\"6\"/>"
            << "sMaxSize_Last" << QVariant(5);
        // Blanks and tabs around name, type and value are trimmed. The first entry only restates
        // the default 700, so the check uses sMaxItems_Last, whose "\t12\t" must read as 12.
        QTest::newRow("blanks trimmed") << set(" sMaxSize_Last ", " Integer ", " 700 ") +
                                               set("sMaxItems_Last", "Integer", "\t12\t")
                                        << "sMaxItems_Last" << QVariant(12);
        QTest::newRow("attributes in any order")
            << QByteArray("<Set Value=\"7\" Extra=\"x\" Type=\"Integer\" Name=\"sMaxSize_Last\"/>") << "sMaxSize_Last"
            << QVariant(7);
        // Comments, foreign elements and a Set nested inside a Set are skipped; the nested
        // sMaxItems_Last keeps its default 1000.
        QTest::newRow("extras ignored")
            << QByteArray("<!-- note --><Other/><Set Name=\"sMaxSize_Last\" Type=\"Integer\" Value=\"8\"><Set "
                          "Name=\"sMaxItems_Last\" Type=\"Integer\" Value=\"9\"/></Set>")
            << "sMaxItems_Last" << QVariant(1000);
        QTest::newRow("outer Set of nested taken")
            << QByteArray("<Set Name=\"sMaxSize_Last\" Type=\"Integer\" Value=\"8\"><x/></Set>") << "sMaxSize_Last"
            << QVariant(8);
        // 4294967296 is 2^32, which does not fit a 32-bit integer, so the entry is dropped and the
        // default 700 stays.
        QTest::newRow("number over 32 bits")
            << set("sMaxSize_Last", "Integer", "4294967296") << "sMaxSize_Last" << QVariant(700);
    }

    void entriesAreTakenOrDropped()
    {
        QFETCH(QByteArray, sets);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        PrefsSandbox box;
        // Placed after the row's entries, so a dropped entry must not stop the rest of the file
        // from being read.
        const QByteArray other = setElement("uNameBehave_Last", "Integer", "3");
        box.writePrefs(prefsDocument(sets + other));
        NRVPrefsManager::LoadPrefs(false);
        QVERIFY(box.messages().isEmpty()); // dropped entries are silent
        QCOMPARE(NRVPrefsManager::GetPref(key), expected);
        QCOMPARE(NRVPrefsManager::GetPref("uNameBehave_Last"), QVariant(3));
        // The type dictionary still holds only the 44 schema keys, so no key read from the file is
        // added.
        QCOMPARE(NRVPrefsManager::PrefsType().count(), 44);
    }

    void unknownKeysAndWrongTypesAreNotWrittenBack()
    {
        PrefsSandbox box;
        // Neither entry is taken, yet the file is otherwise usable, so the save rewrites it
        // without keeping a copy.
        box.writePrefs(
            prefsDocument(setElement("NoSuchKey", "String", "x") + setElement("sPreview_Last", "Integer", "1")));
        NRVPrefsManager::LoadPrefs(false);
        NRVPrefsManager::SavePrefs();
        const QByteArray saved = box.readPrefs();
        QVERIFY(!saved.contains("NoSuchKey"));
        QVERIFY(saved.contains("<Set Name=\"sPreview_Last\" Type=\"Boolean\" Value=\"False\"/>"));
        QVERIFY(keptCopies(box.folder()).isEmpty()); // only some entries dropped: no copy
    }

    void defaultsOnlyLeavesTheFileUnread()
    {
        PrefsSandbox box;
        const QByteArray file = prefsDocument(setElement("sMaxSize_Last", "Integer", "5"));
        box.writePrefs(file);
        // true loads defaults only: the file is not read, but its path is still set.
        NRVPrefsManager::LoadPrefs(true);
        QVERIFY(box.messages().isEmpty());
        QVERIFY(holdsDefaults());
        QCOMPARE(NRVPrefsManager::PrefsFile(), box.prefsPath());
        // A file that was never read cannot be known to be the store's own, so the save keeps its
        // bytes beside it before replacing it.
        NRVPrefsManager::SavePrefs();
        // The unread file is replaced, but kept beside it first.
        const QStringList copies = keptCopies(box.folder());
        QCOMPARE(copies.size(), 1);
        QFile copy(box.folder() + copies.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), file);
        QVERIFY(box.readPrefs().contains("Value=\"700\""));
    }

    void specialFileIsNeverOpened()
    {
        // Opening a FIFO for reading would block the start-up until some writer came: it counts as no file.
        PrefsSandbox box;
        // A FIFO at the file's name, made with mode 0600.
        QCOMPARE(::mkfifo(QFile::encodeName(box.prefsPath()).constData(), 0600), 0);
        NRVPrefsManager::LoadPrefs(false);
        QVERIFY(box.messages().isEmpty());
        QVERIFY(holdsDefaults());

        // The save puts the file in its place.
        NRVPrefsManager::SavePrefs();
        QVERIFY(box.messages().isEmpty());
        QVERIFY(keptCopies(box.folder()).isEmpty());
        struct stat st;
        // lstat, not stat, so a link at the name would show as a link instead of its target.
        QCOMPARE(::lstat(QFile::encodeName(box.prefsPath()).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QVERIFY(box.readPrefs().startsWith("<?xml"));
    }

    void unusableFileIsKeptBeforeItIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("foreign root") << QByteArray("<plist version=\"1.0\"><dict/></plist>\n");
        QTest::newRow("other version") << QByteArray("<Quillet_Preferences version=\"3\"><Set Name=\"sMaxSize_Last\" "
                                                     "Type=\"Integer\" Value=\"5\"/></Quillet_Preferences>");
        QTest::newRow("garbage after the root") << prefsDocument("") + "\x01\xff trailing";
    }

    void unusableFileIsKeptBeforeItIsReplaced()
    {
        QFETCH(QByteArray, file);
        PrefsSandbox box;
        box.writePrefs(file);
        NRVPrefsManager::LoadPrefs(false);
        QVERIFY(keptCopies(box.folder()).isEmpty()); // loading never writes

        // Earlier copies under every name the save could pick in the next seconds are never overwritten.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList earlier;
        // Each second gets both the plain stamp and the stamp with " 1", so the save's free name
        // within those seconds must end in " 2".
        for (int s = 0; s < 10; ++s) {
            const QString base = box.prefsPath() + ".unusable-" + now.addSecs(s).toString("yyyyMMdd-HHmmss");
            for (const QString& name : {base, base + " 1"}) {
                QFile f(name);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("earlier");
                earlier << QFileInfo(name).fileName();
            }
        }

        NRVPrefsManager::SavePrefs();
        QStringList copies = keptCopies(box.folder());
        for (const QString& name : earlier) {
            QVERIFY(copies.removeOne(name));
            QFile f(box.folder() + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("earlier"));
        }
        QCOMPARE(copies.size(), 1);
        // The first two names of that stamp are taken, so the save moved on to " 2" instead of
        // overwriting.
        QVERIFY2(copies.first().endsWith(" 2"), qPrintable(copies.first()));
        QFile copy(box.folder() + copies.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), file); // byte for byte

        // The replaced file is ours: later saves make no further copy.
        QVERIFY(box.readPrefs().startsWith("<?xml"));
        NRVPrefsManager::SavePrefs();
        // Only the one copy was added: a file the store wrote itself is replaced without a copy.
        QCOMPARE(keptCopies(box.folder()).size(), earlier.size() + 1);
    }

    void failingSaveLeavesTheOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("code");
        // Each row gives the code the save message must carry after its fixed prefix.
        QTest::newRow("read-only file system") << "read-only"
                                               << "102";
        QTest::newRow("full file system") << "full"
                                          << "-1429";
    }

    void failingSaveLeavesTheOldFile()
    {
        QFETCH(QString, how);
        QFETCH(QString, code);
        PrefsSandbox box;
        // Inside the sandbox folder, so the mount point goes away with the temporary folder.
        const QString mountPoint = box.folder() + "mnt";
        TmpfsMount mount(mountPoint);
        if (!mount.mounted())
            QSKIP("mounting a tmpfs is not allowed here (needs root): the failing save is not tested");
        // The config folder is switched only after the mount, so the file is written onto the
        // tmpfs.
        box.useConfigFolder(mountPoint);
        const QByteArray old = prefsDocument(setElement("sMaxSize_Last", "Integer", "5"));
        box.writePrefs(old);
        NRVPrefsManager::LoadPrefs(false);
        // The store now differs from the file, so a failed save has something to lose.
        NRVPrefsManager::SetPref("sMaxSize_Last", 9);

        if (how == "read-only") {
            QVERIFY(run("mount", {"-o", "remount,ro", mountPoint}));
        } else {
            QFile filler(mountPoint + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(1024, 'x');
            // Writes 1 KiB blocks until a write or a flush fails, filling the 64 KiB volume.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        NRVPrefsManager::SavePrefs();
        QCOMPARE(box.messages().size(), 1);
        QVERIFY2(box.messages().first().startsWith(kSaveError + code + "\n"), qPrintable(box.messages().first()));
        QCOMPARE(box.readPrefs(), old);
        const QStringList left = QDir(mountPoint).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // Only the old file (and the filler, when full) remains, so no partial or temporary file
        // is left.
        QCOMPARE(left, how == "full" ? QStringList({"Quillet Preferences", "filler"})
                                     : QStringList({"Quillet Preferences"})); // no half-written file left
        // A failed save does not roll back the value set in memory.
        QCOMPARE(NRVPrefsManager::GetPref("sMaxSize_Last"), QVariant(9));     // the store is unchanged
    }

    void saveMessageIsShownWithoutTheSaveLock()
    {
        // The modal box runs an event loop: a quit that arrives meanwhile saves again on the same thread.
        PrefsSandbox box;
        // A plain file where a folder is needed, so every save below it fails and shows a message.
        QFile obstacle(box.folder() + "file");
        QVERIFY(obstacle.open(QIODevice::WriteOnly));
        obstacle.close();
        box.useConfigFolder(box.folder() + "file/config");
        NRVPrefsManager::LoadPrefs(false);
        int shown = 0;
        // The first message triggers a nested save, as a quit arriving during the message box
        // would. The count reaches 2 only if that nested save also gets as far as its own message.
        NRVPrefsManager::setMessageHook([&shown](const QString&) {
            if (++shown == 1)
                NRVPrefsManager::SavePrefs();
        });
        NRVPrefsManager::SavePrefs();
        QCOMPARE(shown, 2);
    }

    // A folder on the way belongs to another local user (root runs with that user's environment): nothing is
    // written there, and the message names the folder and why.
    void saveRefusesAFolderOfAnotherUser()
    {
        PrefsSandbox box;
        const QString other = box.folder() + "other";
        QVERIFY(QDir().mkpath(other + "/config"));
        // Only the outer folder goes to the other user; config below it stays this user's, and the
        // message must name the outer one.
        QVERIFY(::chown(QFile::encodeName(other).constData(), 54321, 54321) == 0);
        box.useConfigFolder(other + "/config");
        NRVPrefsManager::LoadPrefs(false);
        NRVPrefsManager::SavePrefs();
        QCOMPARE(box.messages(), QStringList(kSaveError + "102\nThe folder " + other +
                                             " could not be made (owned by another user (uid 54321))."));
        QVERIFY(QDir(other + "/config").isEmpty());
    }

    // A folder that an ACL lets another user write is as open as one every user may write: the file in it is not
    // read, and nothing is written there.
    void folderAnAclOpensToAnotherUserIsNotUsed()
    {
        PrefsSandbox box;
        const QString config = box.folder() + "config";
        QVERIFY(QDir().mkpath(config));
        QCOMPARE(::chmod(bytes(config).constData(), 0755), 0);
        // Grants uid 4242 full access. The mask entry m::rwx leaves that named entry in force.
        const int err = setAccessAcl(config, "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x");
        if (err == EOPNOTSUPP)
            QSKIP("the temporary folder's volume keeps no ACLs");
        QCOMPARE(err, 0);
        box.useConfigFolder(config);
        const QByteArray old = prefsDocument(setElement("sMaxSize_Last", "Integer", "5"));
        writeFile(box.prefsPath(), old, 0600);
        // Taken after the file is written, so any later read-back, rewrite or added copy in the
        // folder would show.
        const QStringList before = contentsOf(config);

        NRVPrefsManager::LoadPrefs(false);
        QCOMPARE(box.messages(), QStringList());
        QVERIFY(holdsDefaults());
        NRVPrefsManager::SavePrefs();
        QCOMPARE(box.messages(),
                 QStringList(kSaveError + "102\nThe folder " + config +
                             " could not be made (writable by another user through its access control list (uid "
                             "4242))."));
        QCOMPARE(contentsOf(config), before);
    }

    // A folder on the way that cannot be made: the message names it, then the system's reason.
    void saveNamesTheFolderItCouldNotMake()
    {
        PrefsSandbox box;
        // A fresh tmpfs remounted read-only, so making .config inside it fails with the system's
        // own reason.
        const QString mountPoint = box.folder() + "readonly";
        TmpfsMount mount(mountPoint);
        if (!mount.mounted())
            QSKIP("mounting a tmpfs is not allowed here (needs root): the folder that cannot be made is not tested");
        QVERIFY(run("mount", {"-o", "remount,ro", mountPoint}));
        // The config folder does not exist yet; the save must try to make it.
        box.useConfigFolder(mountPoint + "/.config");
        NRVPrefsManager::LoadPrefs(false);
        NRVPrefsManager::SavePrefs();
        QCOMPARE(box.messages(), QStringList(kSaveError + "102\nThe folder " + mountPoint +
                                             "/.config could not be made (Read-only file system)."));
    }

    // Another user may add to a sticky folder such as /tmp: whatever it puts at the file's name, or at the name of
    // the folder still to be made, is never read, followed or copied, and the save replaces it with a file of this
    // user's alone. The preferences root keeps elsewhere (the vault) stay as they are.
    void entriesOfOthersAreNeverUsedOrFollowed_data()
    {
        QTest::addColumn<QString>("before"); // at the name before the load
        QTest::addColumn<QString>("after");  // at the name after the load
        QTest::addColumn<bool>("kept");      // a copy of what was there is kept beside the file
        QTest::newRow("another user's file") << "other's file"
                                             << "" << false;
        QTest::newRow("missing folder made a link to a private folder") << "folder link"
                                                                        << "" << false;
        QTest::newRow("another user's file, then a link before the save") << "other's file"
                                                                          << "link" << false;
        QTest::newRow("a link after the load") << ""
                                               << "link" << false;
        QTest::newRow("a link from the start") << "link"
                                               << "" << false;
        QTest::newRow("this user's file that others may write") << "open file"
                                                                << "" << true;
        QTest::newRow("this user's file that an ACL lets another user write") << "acl file"
                                                                              << "" << true;
    }

    void entriesOfOthersAreNeverUsedOrFollowed()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, kept);
        PrefsSandbox box;
        const QString shared = box.folder() + "shared";
        const QString vault = box.folder() + "vault";
        QVERIFY(QDir().mkpath(shared) && QDir().mkpath(vault) && QDir().mkpath(box.folder() + "home"));
        // World-writable with the sticky bit, like /tmp: any user may add entries here.
        QCOMPARE(::chmod(bytes(shared).constData(), 01777), 0);
        // Private to this user; its listing before and after shows whether anything was followed
        // into it.
        QCOMPARE(::chmod(bytes(vault).constData(), 0700), 0);
        // Sets sCopyBehave_Last to 2. The saved file holding the default 1 later shows that this
        // content was never read.
        const QByteArray theirs = prefsDocument(setElement("sCopyBehave_Last", "Integer", "2") +
                                                setElement("sSpecialAliasesBehave_Last", "Integer", "2"));
        writeFile(vault + "/victim.conf", "root only\n", 0600);
        writeFile(vault + "/Quillet Preferences", theirs, 0600);
        const QStringList vaultBefore = contentsOf(vault);
        // HOME points inside the sandbox, so any fallback location also stays within it.
        box.useHome(bytes(box.folder() + "home"));
        box.useConfigFolder(shared);
        const QString name = shared + "/Quillet Preferences";
        bool noAcls = false;
        const auto put = [&](const QString& what) {
            // Each call starts from an empty name, so the second call replaces what the first put
            // there.
            QFile::remove(name);
            if (what == "other's file" || what == "open file" || what == "acl file")
                writeFile(name, theirs, what == "open file" ? 0666 : 0644);
            if (what == "acl file") {
                const int err = setAccessAcl(name, "u::rw-,u:4242:rw-,g::r--,m::rw-,o::r--");
                noAcls = err == EOPNOTSUPP;
                QVERIFY(err == 0 || noAcls);
            }
            if (what == "other's file")
                QCOMPARE(::chown(bytes(name).constData(), kOtherUser, kOtherUser), 0);
            if (what == "link") {
                QVERIFY(QFile::link(vault + "/victim.conf", name));
                QCOMPARE(::lchown(bytes(name).constData(), kOtherUser, kOtherUser), 0);
            }
            // Moves the config folder one level down to a name not yet made, then puts a link to
            // the vault there, owned by the other user.
            if (what == "folder link") {
                // The configuration folder, still to be made, made a link to the vault.
                box.useConfigFolder(shared + "/config");
                QVERIFY(QFile::link(vault, shared + "/config"));
                QCOMPARE(::lchown(bytes(shared + "/config").constData(), kOtherUser, kOtherUser), 0);
            }
        };

        put(before);
        // QSKIP inside the lambda would only leave the lambda, so the lack of ACL support is
        // carried out in noAcls and the skip happens here.
        if (noAcls)
            QSKIP("the temporary folder's volume keeps no ACLs");
        NRVPrefsManager::LoadPrefs(false);
        QCOMPARE(box.messages(), QStringList());
        QVERIFY(holdsDefaults());
        // Changes the entry at the name between the load and the save.
        if (!after.isEmpty())
            put(after);
        NRVPrefsManager::SavePrefs();
        QCOMPARE(box.messages(), QStringList());

        QCOMPARE(contentsOf(vault), vaultBefore);
        // Taken from the store, because the folder-link row moves the config folder away from
        // shared.
        const QString saved = NRVPrefsManager::PrefsFile();
        struct stat st;
        QCOMPARE(::lstat(bytes(saved).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_uid, ::geteuid());
        // The file carries no bits for group or others and no special bits.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("<Set Name=\"sCopyBehave_Last\" Type=\"Integer\" Value=\"1\"/>"));

        // Copies are looked for beside the file actually saved.
        const QString folder = QFileInfo(saved).path();
        const QStringList copies = keptCopies(folder);
        // A copy is kept only for the rows where the file was this user's own but open to others.
        QCOMPARE(copies.size(), kept ? 1 : 0);
        if (kept) {
            const QString copy = folder + "/" + copies.first();
            QCOMPARE(::lstat(bytes(copy).constData(), &st), 0);
            QCOMPARE(st.st_uid, ::geteuid());
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
            QFile keptFile(copy);
            QVERIFY(keptFile.open(QIODevice::ReadOnly));
            QCOMPARE(keptFile.readAll(), theirs);
        }
    }

    // Names are bytes: a folder whose name is not UTF-8 is the folder used, never another beside it.
    void folderNamedInBytesIsKept_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("below"); // where the file goes, below the folder the variable names
        QTest::newRow("XDG_CONFIG_HOME") << QByteArray("XDG_CONFIG_HOME") << QByteArray();
        QTest::newRow("HOME") << QByteArray("HOME") << QByteArray("/.config");
    }

    void folderNamedInBytesIsKept()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, below);
        PrefsSandbox box;
        // A folder name whose bytes 0xE9 and 0xFF are not valid UTF-8 at those places.
        const QByteArray named = bytes(box.folder()) + "caf\xe9 \xff";
        QCOMPARE(::mkdir(named.constData(), 0700), 0);
        // With XDG_CONFIG_HOME unset, the HOME row falls back to HOME plus /.config. The XDG row
        // gets a HOME inside the sandbox, which it must not use.
        qunsetenv("XDG_CONFIG_HOME");
        box.useHome(bytes(box.folder() + "home"));
        qputenv(variable.constData(), named);
        const QByteArray file = named + below + "/Quillet Preferences";

        NRVPrefsManager::LoadPrefs(false);
        QCOMPARE(NRVPrefsManager::PrefsFile(), Names::fromBytes(file));
        NRVPrefsManager::SavePrefs();
        QCOMPARE(box.messages(), QStringList());
        struct stat st;
        QCOMPARE(::lstat(file.constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        // Lists the sandbox folder by bytes, so an entry made under a re-encoded name would show
        // as a second child.
        const QList<FolderItem::Entry> beside = FolderItem::fromPathBytes(bytes(box.folder())).listChildren();
        QCOMPARE(beside.size(), 1); // nothing made beside it
        // Under a name QTemporaryDir can remove.
        QCOMPARE(::rename(named.constData(), bytes(box.folder() + "done").constData()), 0);
    }

    void saveIntoAnObstacleFails()
    {
        PrefsSandbox box;
        QFile obstacle(box.folder() + "file");
        QVERIFY(obstacle.open(QIODevice::WriteOnly));
        obstacle.close();
        box.useConfigFolder(box.folder() + "file/config");
        NRVPrefsManager::LoadPrefs(false);
        NRVPrefsManager::SavePrefs();
        QCOMPARE(box.messages().size(), 1);
        QVERIFY2(box.messages().first().startsWith(kSaveError), qPrintable(box.messages().first()));
    }
};

// Runs the tests with a core application only; no GUI is needed.
QTEST_GUILESS_MAIN(TestFile)
#include "tst_file.moc"
