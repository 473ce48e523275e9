/*
 * Checks the shared services: text lookup with fallbacks, named-text tables keyed by prefix and
 * name, a clock and a random source that can be scripted, folders taken from XDG variables, and
 * case-sensitive comparison. Each test sets global state through a setter or the environment and
 * puts it back before it ends (TextTable::clear, setSource(nullptr), qunsetenv), so the next test
 * starts from the defaults.
 */
#include "platform/Random.h"
#include "platform/StandardFolders.h"
#include "platform/Text.h"
#include "platform/Ticks.h"

#include <QTest>

class TestServices : public QObject {
    Q_OBJECT
private slots:
    void namedTextsFallBackToDefault()
    {
        QCOMPARE(text("Globals.k_KiloByteAbbreviation", "%1 KB"), QString("%1 KB"));
        // The table is global: every later lookup sees it until TextTable::clear, which is why the
        // test clears it before it ends.
        TextTable::set({{"Globals.k_KiloByteAbbreviation", "%1 Ko"}});
        QCOMPARE(text("Globals.k_KiloByteAbbreviation", "%1 KB"), QString("%1 Ko"));
        // A name the set table lacks still gives the default passed with it.
        QCOMPARE(text("Globals.k_MegaByteAbbreviation", "%1 MB"), QString("%1 MB"));
        TextTable::clear();
        QCOMPARE(text("Globals.k_KiloByteAbbreviation", "%1 KB"), QString("%1 KB"));
    }

    void namedTextTablesLookUpByPrefixAndName()
    {
        static const NamedText table[] = {{"kOne", "One default"}, {"kTwo", "Two default"}};
        QCOMPARE(namedText(table, "Mr_Class.", "kTwo"), QString("Two default"));
        TextTable::set({{"Mr_Class.kTwo", "Zwei"}, {"kTwo", "no prefix"}});
        QCOMPARE(namedText(table, "Mr_Class.", "kTwo"), QString("Zwei"));
        // The unprefixed "kTwo" entry is not used for another prefix: the lookup goes by prefix
        // plus name, and a miss gives the table's default.
        QCOMPARE(namedText(table, "kOther.", "kTwo"), QString("Two default"));
        TextTable::clear();
        // A name the table lacks comes back as itself, even when the translation table knows it.
        TextTable::set({{"Mr_Class.kThree", "Drei"}});
        QCOMPARE(namedText(table, "Mr_Class.", "kThree"), QString("kThree"));
        TextTable::clear();
    }

    void ticksCanBeScripted()
    {
        qint64 fake = 100;
        // The lambda reads fake by reference, so changing fake changes what now() answers; the
        // source is reset before fake goes out of scope.
        Ticks::setSource([&] { return fake; });
        QCOMPARE(Ticks::now(), 100);
        fake = 160;
        QCOMPARE(Ticks::now(), 160);
        Ticks::setSource(nullptr);
        QVERIFY(Ticks::now() >= 0);
    }

    void seededRandomRepeats()
    {
        Random::seed(42);
        const double a = Random::fraction(), b = Random::fraction();
        // Seeding with the same value again replays the same sequence: both draws come back equal
        // to a and b.
        Random::seed(42);
        QCOMPARE(Random::fraction(), a);
        QCOMPARE(Random::fraction(), b);
        QVERIFY(a >= 0 && a < 1);
        Random::setSource(nullptr);
    }

    void foldersFollowXdgVariables()
    {
        qputenv("XDG_DATA_HOME", "/tmp/qdata");
        qputenv("XDG_CONFIG_HOME", "/tmp/qconf/");
        // "/tmp/qdata" comes back with a slash added, while "/tmp/qconf/" gets none more: both
        // results end in one slash.
        QCOMPARE(StandardFolders::applicationSupport(), QString("/tmp/qdata/"));
        QCOMPARE(StandardFolders::preferences(), QString("/tmp/qconf/"));
        // A relative value counts as unset, so the folder falls back under home.
        qputenv("XDG_DATA_HOME", "relative/ignored");
        QCOMPARE(StandardFolders::applicationSupport(), StandardFolders::home() + ".local/share/");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(StandardFolders::preferences(), StandardFolders::home() + ".config/");
    }

    void comparisonIsCaseSensitive()
    {
        QVERIFY(compareText("a", "A") != 0);
        QVERIFY(textEquals("Photos", "Photos"));
    }
};

QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
