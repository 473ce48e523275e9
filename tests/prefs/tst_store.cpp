/*
 * Exercises the NRVPrefsManager store end to end: LoadPrefs builds it from the schema, GetPref and
 * SetPref read and write typed values by key, and SavePrefs writes it out. Each case runs inside a
 * PrefsSandbox whose messages() lists what the store reported, so refusals are checked by their
 * exact text. NRVPrefsManager::Testing::setDefaults swaps in a broken or odd schema before
 * loading. A custom main lets the binary rerun itself as a child process so a real exit on a
 * broken schema can be observed.
 */
#include "prefs/NRVPrefsManager.h"
#include "prefs/PrefsTesting.h"
#include "support/PrefsSandbox.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {
// Prefix of every message about a wrong key or a wrong type passed to the store.
const QString kBug = "Bug in the Preferences Dictionary.\n\n";

// A schema with two type entries but only one value, so the counts differ.
void brokenCount(PrefsDictionary& types, PrefsDictionary& values)
{
    types.insert("A", "Boolean");
    values.insert("A", true);
    types.insert("B", "Boolean");
}

// A schema with equal counts whose keys differ, B against C, so only the key comparison can catch
// it.
void brokenKeys(PrefsDictionary& types, PrefsDictionary& values)
{
    types.insert("A", "Boolean");
    values.insert("A", true);
    types.insert("B", "Boolean");
    values.insert("C", true);
}
} // namespace

class TestStore : public QObject {
    Q_OBJECT
private slots:
    void lastUpdateCheckDefaultReadsAsDate()
    {
        PrefsSandbox box;
        NRVPrefsManager::LoadPrefs(false);
        const QVariant date = NRVPrefsManager::GetPref("LastUpdateCheck");
        QCOMPARE(date.typeId(), int(QMetaType::QDateTime));
        // The schema holds this default as text, and loading turns it into a QDateTime.
        QCOMPARE(date.toDateTime(), QDateTime(QDate(1977, 10, 31), QTime(11, 15, 0)));
        QVERIFY(box.messages().isEmpty());
    }

    void dateIsKeptToTheSecond()
    {
        PrefsSandbox box;
        NRVPrefsManager::LoadPrefs(false);
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9, 640));
        NRVPrefsManager::SetPref("LastUpdateCheck", when);
        // The 640 milliseconds are dropped, so a stored date only keeps whole seconds.
        QCOMPARE(NRVPrefsManager::GetPref("LastUpdateCheck").toDateTime(),
                 QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    }

    void settersStoreOnlyTheirOwnType_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message"); // empty: stored

        QTest::newRow("String on String") << "String"
                                          << "VersionIAskedToEnableAutomaticUpdateCheck"
                                          << "";
        QTest::newRow("Boolean on Boolean") << "Boolean"
                                            << "ShowSplashMenuOnStartUp"
                                            << "";
        QTest::newRow("Integer on Integer") << "Integer"
                                            << "sMaxSize_Last"
                                            << "";
        QTest::newRow("Date on Date") << "Date"
                                      << "LastUpdateCheck"
                                      << "";
        QTest::newRow("Integer on Boolean")
            << "Integer"
            << "sPreview_Last" << kBug + "sPreview_Last has been called as an Integer, but it is a Boolean";
        QTest::newRow("String on Integer")
            << "String"
            << "sMaxItems_Last" << kBug + "sMaxItems_Last has been called as a String, but it is a Integer";
        QTest::newRow("Boolean on Date") << "Boolean"
                                         << "LastUpdateCheck"
                                         << kBug + "LastUpdateCheck has been called as a Boolean, but it is a Date";
        QTest::newRow("Date on String") << "Date"
                                        << "AppResources"
                                        << kBug + "AppResources has been called as a Date, but it is a String";
        QTest::newRow("unknown key") << "Boolean"
                                     << "NoSuchKey" << kBug + "NoSuchKey - not a Valid key.";
        // Key lookup is case-sensitive: "StartUp" is valid, "Startup" is not.
        QTest::newRow("key in other case")
            << "Boolean"
            << "ShowSplashMenuOnStartup" << kBug + "ShowSplashMenuOnStartup - not a Valid key.";
    }

    void settersStoreOnlyTheirOwnType()
    {
        QFETCH(QString, variant);
        QFETCH(QString, key);
        QFETCH(QString, message);
        PrefsSandbox box;
        NRVPrefsManager::LoadPrefs(false);
        // Snapshot taken before the setter, so a refused call can be shown to leave every key and
        // value unchanged.
        const PrefsDictionary before = NRVPrefsManager::PrefsValue();

        QVariant value;
        if (variant == "String") {
            value = QString("1.2.3");
            NRVPrefsManager::SetPref(key, "1.2.3");
        } else if (variant == "Boolean") {
            value = false;
            NRVPrefsManager::SetPref(key, false);
        } else if (variant == "Integer") {
            value = 123;
            NRVPrefsManager::SetPref(key, 123);
        } else {
            value = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
            NRVPrefsManager::SetPref(key, value.toDateTime());
        }

        const PrefsDictionary after = NRVPrefsManager::PrefsValue();
        // Neither an accepted nor a refused SetPref may add a key, not even for an unknown one.
        QCOMPARE(after.keys(), before.keys()); // never a key added
        if (message.isEmpty()) {
            QVERIFY(box.messages().isEmpty());
            QCOMPARE(NRVPrefsManager::GetPref(key), value);
        } else {
            QCOMPARE(box.messages(), QStringList{message});
            QCOMPARE(after.value(key), before.value(key));
        }
    }

    void unknownKeyReadsAsEmpty()
    {
        PrefsSandbox box;
        NRVPrefsManager::LoadPrefs(false);
        const QVariant value = NRVPrefsManager::GetPref("NoSuchKey");
        QVERIFY(!value.isValid());
        // The invalid result still converts to false, which is what a caller using toBool would
        // see.
        QCOMPARE(value.toBool(), false);
        QCOMPARE(box.messages(), QStringList{kBug + "NoSuchKey - not a Valid key."});
    }

    void readsBeforeLoadingAreRefused()
    {
        PrefsSandbox box;
        QVERIFY(!NRVPrefsManager::GetPref("sMaxSize_Last").isValid());
        NRVPrefsManager::SetPref("sMaxSize_Last", 5);
        // Before LoadPrefs, the GetPref and the SetPref are each refused with one message, giving
        // two.
        QCOMPARE(box.messages().size(), 2);
        NRVPrefsManager::SavePrefs(); // nothing to save yet: no file, no message
        QVERIFY(!QFile::exists(box.prefsPath()));
        QCOMPARE(box.messages().size(), 2);
    }

    void unknownDeclaredTypeIsReported()
    {
        PrefsSandbox box;
        // Replaces the schema for this run with one whose only key declares the type name Float.
        NRVPrefsManager::Testing::setDefaults([](PrefsDictionary& types, PrefsDictionary& values) {
            types.insert("Odd", "Float");
            values.insert("Odd", 1.5);
        });
        NRVPrefsManager::LoadPrefs(false);
        QVERIFY(!NRVPrefsManager::GetPref("Odd").isValid());
        // The failed read is reported with the type name but without the kBug prefix.
        QCOMPARE(box.messages(), QStringList{"GetPref: Unknown Type: Float"});
    }

    void brokenSchemaQuits_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("count") << 0 << "AppPrefsManager.Defaults Error\n\nPrefsType.Count <> PrefsValue.Count";
        QTest::newRow("keys") << 1 << "AppPrefsManager.Defaults Error\n\nPrefsType.Keys <> PrefsValue.Keys";
    }

    void brokenSchemaQuits()
    {
        QFETCH(int, which);
        QFETCH(QString, message);
        PrefsSandbox box;
        // A prefs file with one saved entry, written before loading so it can be compared byte for
        // byte after the failed load.
        const QByteArray precious = prefsDocument(setElement("sMaxSize_Last", "Integer", "5"));
        box.writePrefs(precious);
        NRVPrefsManager::Testing::setDefaults(which == 0 ? brokenCount : brokenKeys);
        NRVPrefsManager::LoadPrefs(false);
        // In the sandbox the quit shows up as a message carrying the schema-error exit code,
        // following the error text.
        QCOMPARE(box.messages(),
                 (QStringList{message, QString("<quit %1>").arg(NRVPrefsManager::kSchemaErrorExitCode)}));
        NRVPrefsManager::SavePrefs(); // a broken store is never written
        QCOMPARE(box.readPrefs(), precious);
    }

    void brokenSchemaEndsTheProgram_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the event loop") << "before";
        QTest::newRow("inside the event loop") << "inside";
    }

    // Runs this same executable as a child with QUILLET_PREFS_CHILD set, so main branches into
    // childRun, and the child exits through the store's own quit.
    void brokenSchemaEndsTheProgram()
    {
        QFETCH(QString, when);
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the child's configuration location at a temporary folder so it never touches the
        // user's real preferences.
        env.insert("XDG_CONFIG_HOME", dir.path());
        env.insert("QUILLET_PREFS_CHILD", when);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), NRVPrefsManager::kSchemaErrorExitCode);
        // The child writes the error text to standard error, and only the count mismatch is
        // expected because the child uses brokenCount.
        QVERIFY(child.readAllStandardError().contains("PrefsType.Count <> PrefsValue.Count"));
    }

    void severalThreadsShareTheStore()
    {
        PrefsSandbox box;
        NRVPrefsManager::LoadPrefs(false);
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([t] {
                // Odd threads write sMaxSize_Last and even threads write sMaxItems_Last, so two
                // threads always compete for each key.
                const QString key = t % 2 ? "sMaxSize_Last" : "sMaxItems_Last";
                for (int i = 0; i < 2000; ++i) {
                    NRVPrefsManager::SetPref(key, i);
                    NRVPrefsManager::SetPref("LastUpdateCheck", QDateTime::currentDateTime());
                    // Every value written is between 0 and 1999, so reading a negative number
                    // would mean a read saw a half-written value.
                    if (NRVPrefsManager::GetPref(key).toInt() < 0)
                        qFatal("torn value");
                }
            });
            threads.last()->start();
        }
        NRVPrefsManager::SavePrefs(); // a save while the values change
        for (QThread* thread : threads) {
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        // Threads 1 and 3 both end their loop by writing 1999, so whichever finishes last, the
        // final value is 1999.
        QCOMPARE(NRVPrefsManager::GetPref("sMaxSize_Last").toInt(), 1999);
        QVERIFY(box.messages().isEmpty());
    }
};

// The child run of brokenSchemaEndsTheProgram: a broken schema with the store's own quit.
static int childRun(int argc, char** argv, const QByteArray& when)
{
    // The child needs its own application object, since main returns here before creating one.
    QCoreApplication app(argc, argv);
    NRVPrefsManager::Testing::setDefaults(brokenCount);
    if (when == "before") {
        NRVPrefsManager::LoadPrefs(false);
        return 0; // not reached when the store quits
    }
    // The zero-delay timer defers loading until app.exec has started the event loop, covering the
    // "inside" case.
    QTimer::singleShot(0, [] { NRVPrefsManager::LoadPrefs(false); });
    return app.exec();
}

int main(int argc, char** argv)
{
    // Checked before QTest runs, so a child process never runs the test slots.
    const QByteArray child = qgetenv("QUILLET_PREFS_CHILD");
    if (!child.isEmpty())
        return childRun(argc, argv, child);
    QCoreApplication app(argc, argv);
    TestStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store.moc"
