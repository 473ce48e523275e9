/*
 * Tests Mr_Manual::GetHelpString, which maps a control or text key to its help text. Most texts
 * are compared exactly, and others are checked by how they begin and what they contain. The
 * general help begins with App::ShortVersion, some u-keys share their s-key text, and unknown keys
 * come back unchanged. TextTable entries named "Mr_Manual.k" plus a key replace single texts. The
 * log box names the folder XDG_DATA_HOME leads to, until Globals::AppSupportFolderCheck has made
 * one, after which it names that folder.
 */
#include "components/Mr_Manual.h"
#include "job/Globals_Startup.h"
#include "platform/AppServices.h"
#include "platform/Text.h"

#include <QTemporaryDir>
#include <QTest>

class TestHelpTexts : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        // HOME points into a temporary folder and XDG_DATA_HOME is removed, so the default log
        // path is known and is shown starting with "~".
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_DATA_HOME");
    }
    void cleanup()
    {
        // Clears the text overrides set by localisation and the XDG_DATA_HOME values set by
        // theLogFolderInUse, so later tests see the built-in texts and the default path.
        TextTable::clear();
        qunsetenv("XDG_DATA_HOME");
    }
    void quotedTexts_data();
    void quotedTexts();
    void ourTexts_data();
    void ourTexts();
    void generalHelpShowsVersion();
    void sharedTexts();
    void unknownKeys_data();
    void unknownKeys();
    void localisation();
    void theLogFolderInUse();
};

void TestHelpTexts::quotedTexts_data()
{
    // Line breaks in every expected text are "\r", never "\n".
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // One expected text, used for both copy-behaviour keys.
    const QString copy =
        "\"Copy Files\":\rFiles will be copied from the Source Folder to the Destination Folder. Make sure, there is "
        "enough hard drive space available.\r\r\"Move Files\":\rFiles will be moved from the Source Folder to the "
        "Destination Folder.\rVery quick, when the Source Folder and Destination Folder are on the same volume.";
    QTest::newRow("sSourceFolderBox")
        << "sSourceFolderBox"
        << "Choose a Source Folder\r\rInvisible Files will not be moved or copied.\rAliases will not be resolved or "
           "moved or copied.";
    QTest::newRow("uSourceFolderBox")
        << "uSourceFolderBox"
        << "Choose the Source Folder(s)\r\rDrag & Drop one or more folders into the Source Folders Area.\rUse the "
           "Reset Button to reset your selection of Source Folders.\r\rInvisible Files will not be moved or "
           "copied.\rAliases will not be resolved or moved or copied.";
    QTest::newRow("uDestFolderBox")
        << "uDestFolderBox"
        << "Choose the Destination Folder\r\rThe UnSplitted folder will be created inside this destination "
           "folder.\rAll files (except invisible files or aliases) from the Source Folders will be moved / copied "
           "inside this folder.";
    QTest::newRow("sMaxBox")
        << "sMaxBox"
        << "Choose the Maximum Size for the Splitted Folders or choose the Maximum Number of Items per Splitted "
           "Folder.\rThese criteria can also be combined (check both boxes) and a new Folder will be created when "
           "one of the criteria is met (whichever comes first).";
    QTest::newRow("sCopyBehaveBox") << "sCopyBehaveBox" << copy;
    QTest::newRow("uCopyBehaveBox") << "uCopyBehaveBox" << copy;
    QTest::newRow("pRememberLastOptionSettings")
        << "pRememberLastOptionSettings"
        << "Quillet will remember the last settings (Maximum Size of Destination Folders, Sorting, Splitting, "
           "Duplicates, ...) when a new Split or UnSplit Window is opened.";
    QTest::newRow("pCheckForUpdateOnStartup")
        << "pCheckForUpdateOnStartup"
        << "Quillet will try to connect to the Internet and look for a new version of Quillet. Requires an active "
           "internet connection.";
    QTest::newRow("pShowSplashMenuOnStartup")
        << "pShowSplashMenuOnStartup"
        << "When this option is checked, a Menu will be displayed when the application opens. The choices are: "
           "\"Open a Split Window\", \"Open an UnSplit Window\", \"Show the Preferences\".";
    QTest::newRow("sDoItButton") << "sDoItButton"
                                 << "Press the \"Start Splitting\" Button to begin the Folder Splitting.";
    QTest::newRow("uDoItButton") << "uDoItButton"
                                 << "Press the \"Start UnSplitting\" Button to begin the Folder UnSplitting.";
    QTest::newRow("sPreview")
        << "sPreview"
        << "Before the actual Folder Splitting happens, you can choose to display a Preview of the Destination "
           "Folders.\rA file and folder list (similar to the Finder's List View) will show you the size and "
           "contents of the folders which will be created.\rThis option is especially useful, if you are unsure "
           "about the effect of a particular Folder Splitting Option.";
    QTest::newRow("uPreview")
        << "uPreview"
        << "Before the actual Folder UnSplitting happens, you can choose to display a Preview of the Destination "
           "Folders.\rA file and folder list (similar to the Finder's List View) will show you the size and "
           "contents of the folders which will be created.\rThis option is especially useful, if you are unsure "
           "about the effect of a particular Folder UnSplitting Option.";
    QTest::newRow("PreListBox")
        << "PreListBox"
        << "This is the Preview of your new Folder(s). None of the Files have been copied/moved yet.\r\rInvisible "
           "Files are displayed in a lighter font and Aliases are printed in Italics.";
    QTest::newRow("PreCancel") << "PreCancel"
                               << "Click to return to the Main Screen. No Files will be copied or moved.";
    QTest::newRow("PreOK") << "PreOK"
                           << "Click to begin the actual Copying / Moving.";
    QTest::newRow("PreLegendColorDescNewItems")
        << "PreLegendColorDescNewItems"
        << "Files that will be copied/moved into the Destination Folder are displayed in this color.";
    QTest::newRow("PreLegendColorDescExistingItems")
        << "PreLegendColorDescExistingItems"
        << "All files, which already exist in the Destination Folder will be printed in this color.\r\rUnSplit "
           "Mode only !";
    QTest::newRow("PreLegendColorDescDuplicates")
        << "PreLegendColorDescDuplicates"
        << "All files which are Duplicates are displayed in this color. This should help to identify possible "
           "problems before the actual Copying/Moving begins.\r\rUnSplit Mode Only !";
}

void TestHelpTexts::quotedTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // The whole text must match exactly.
    QCOMPARE(Mr_Manual::GetHelpString(key), expected);
}

void TestHelpTexts::ourTexts_data()
{
    // Texts given by content: what they must say, true for this program on Linux.
    QTest::addColumn<QString>("key");
    // A prefix the text must start with.
    QTest::addColumn<QString>("begins");
    // Fragments that must appear anywhere in the text.
    QTest::addColumn<QStringList>("contains");
    QTest::newRow("sDestFolderBox") << "sDestFolderBox"
                                    << "Choose the Destination Location\r\r"
                                    << QStringList{"\"   1 of N\"", "\"   2 of N\"", "\" Leftovers\""};
    QTest::newRow("sSortBehaveBox") << "sSortBehaveBox"
                                    << "\"Keep Files Sorted Alphabetically\":"
                                    << QStringList{"\r\r\"Minimize Number of Destination Folders\":"};
    QTest::newRow("sLogFileBox") << "sLogFileBox"
                                 << "A log file is created automatically"
                                 << QStringList{"~/.local/share/Quillet/Logs",
                                                "\"Copy Log File to Destination Location\":",
                                                "\"Copy Log File into every Destination Folder\":"};
    QTest::newRow("uDuplicateBehaveBox")
        << "uDuplicateBehaveBox"
        << "In case the source file already exists in the destination location, choose between these options:"
        << QStringList{"\"Ask\":", "\"Auto Rename\":", "\"TestFile 1.jpg\"", "\"Replace\":", "\"Skip\":"};
    QTest::newRow("uNameBox") << "uNameBox"
                              << "Renaming files and folders automatically"
                              << QStringList{"Use this option with caution !"};
    QTest::newRow("sSpecialFilesBox") << "sSpecialFilesBox"
                                      << "Decide, what to do with Invisible Files and Aliases."
                                      << QStringList{"\".DS_Store\"", "\"Icon\"", "\"Files and Folders\""};
    QTest::newRow("ShortDisclaimer") << "ShortDisclaimer"
                                     << "Use Quillet at your own risk." << QStringList{"copied and passed on freely"};
    // The Disclaimer must start with the full ShortDisclaimer text, which is fetched while the
    // rows are built.
    QTest::newRow("Disclaimer") << "Disclaimer" << Mr_Manual::GetHelpString("ShortDisclaimer")
                                << QStringList{"without warranty of any kind", "liable"};
}

void TestHelpTexts::ourTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, begins);
    QFETCH(QStringList, contains);
    const QString help = Mr_Manual::GetHelpString(key);
    QVERIFY2(help.startsWith(begins), qPrintable(help));
    for (const QString& part : contains)
        QVERIFY2(help.contains(part), qPrintable(part));
    // A leftover "%1" would mean a placeholder was never filled in.
    QVERIFY(!help.contains("%1"));
    QVERIFY(!help.contains('\n')); // line breaks are carriage returns, as in every text
    // The duplicate options must not offer "Manual Rename".
    if (key == "uDuplicateBehaveBox")
        QVERIFY(!help.contains("Manual Rename"));
}

void TestHelpTexts::generalHelpShowsVersion()
{
    const QString help = Mr_Manual::GetHelpString("sHelpBox");
    QVERIFY(!App::ShortVersion().isEmpty());
    // The version line is followed by an empty line, written as two carriage returns.
    QVERIFY2(help.startsWith("Quillet " + App::ShortVersion() + "\r\r"), qPrintable(help));
    QVERIFY(help.contains("Use Quillet to split one large folder into several smaller ones."));
    QVERIFY(help.contains("\rFeatures:\r"));
    // The feature list has exactly five items, each starting on a new line with "- ".
    QCOMPARE(help.count("\r- "), 5);
}

void TestHelpTexts::sharedTexts()
{
    // The u- and s-keys of the general help and of the copy behaviour must return the same text.
    QCOMPARE(Mr_Manual::GetHelpString("uHelpBox"), Mr_Manual::GetHelpString("sHelpBox"));
    QCOMPARE(Mr_Manual::GetHelpString("uCopyBehaveBox"), Mr_Manual::GetHelpString("sCopyBehaveBox"));
}

// Keys are matched exactly: a different control name, an empty key, another letter case or the
// constant's name all count as unknown.
void TestHelpTexts::unknownKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("other control") << "sMaxSizeField";
    QTest::newRow("empty") << "";
    QTest::newRow("letter case differs") << "prelistbox";
    QTest::newRow("constant name, not a key") << "kPreOK";
}

void TestHelpTexts::unknownKeys()
{
    QFETCH(QString, key);
    // An unknown key is returned as its own help text.
    QCOMPARE(Mr_Manual::GetHelpString(key), key);
}

void TestHelpTexts::localisation()
{
    // Override names are "Mr_Manual.k" plus the key, except the general help, which goes under
    // "kHelpBox" and still has its "%1" filled with the version.
    TextTable::set({{"Mr_Manual.kPreOK", "Los geht's"},
                    {"Mr_Manual.kHelpBox", "Quillet Version %1"},
                    {"Mr_Manual.kuCopyBehaveBox", "Nur UnSplit"}});
    QCOMPARE(Mr_Manual::GetHelpString("PreOK"), QString("Los geht's"));
    // The shared kHelpBox override also reaches uHelpBox.
    QCOMPARE(Mr_Manual::GetHelpString("uHelpBox"), "Quillet Version " + App::ShortVersion());
    QCOMPARE(Mr_Manual::GetHelpString("uCopyBehaveBox"), QString("Nur UnSplit"));
    // The kuCopyBehaveBox override changes only the u-key, and the s-key keeps its built-in text.
    QVERIFY(Mr_Manual::GetHelpString("sCopyBehaveBox").startsWith("\"Copy Files\""));
    // A key with no override keeps its built-in text.
    QCOMPARE(Mr_Manual::GetHelpString("PreCancel"),
             QString("Click to return to the Main Screen. No Files will be copied or moved."));
}

// The log file box names the folder where the logs really go: $XDG_DATA_HOME's, and once the program has made
// it, the one it made.
void TestHelpTexts::theLogFolderInUse()
{
    // Takes the text between the first two double quotes of the log box help, which is the folder
    // it names.
    const auto named = [] {
        const QString help = Mr_Manual::GetHelpString("sLogFileBox");
        const qsizetype start = help.indexOf('"') + 1;
        return help.mid(start, help.indexOf('"', start) - start);
    };
    // The program has not made its log folder yet.
    QVERIFY(Globals::LogFolder().isNull());
    QCOMPARE(named(), QString("~/.local/share/Quillet/Logs"));
    const QString data = home.path() + "/elsewhere/data";
    qputenv("XDG_DATA_HOME", data.toUtf8());
    // An XDG_DATA_HOME under HOME is also shown from "~".
    QCOMPARE(named(), QString("~/elsewhere/data/Quillet/Logs"));
    QTemporaryDir other;
    qputenv("XDG_DATA_HOME", other.path().toUtf8());
    // A temporary folder outside HOME is shown as a full path.
    QCOMPARE(named(), other.path() + "/Quillet/Logs");
    qputenv("XDG_DATA_HOME", "relative/data"); // not absolute: the XDG rules ignore it
    QCOMPARE(named(), QString("~/.local/share/Quillet/Logs"));

    qputenv("XDG_DATA_HOME", other.path().toUtf8());
    // AppSupportFolderCheck makes the folder under the current XDG_DATA_HOME.
    QVERIFY(Globals::AppSupportFolderCheck());
    qputenv("XDG_DATA_HOME", data.toUtf8());
    // Once the folder is made, changing XDG_DATA_HOME no longer changes the named folder.
    QCOMPARE(named(), other.path() + "/Quillet/Logs");
}

// The help texts need no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestHelpTexts)
#include "tst_helptexts.moc"
