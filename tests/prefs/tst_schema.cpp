/*
 * Pins down the preference schema built by AppPrefsManager::Defaults: forty-four keys in a fixed
 * order, each with a type name in one dictionary and a default value in the other under the same
 * key. The tests check each key's position, type and default, and the totals per type. They also
 * check that every "_Last" option is followed by its matching "_Default", and that Defaults
 * overwrites schema keys while leaving other keys in place. Finally, they check that the
 * AppResources identifier from CreateResources is drawn anew on each call.
 */
#include "prefs/AppPrefsManager.h"

#include <QRegularExpression>
#include <QTest>

class TestSchema : public QObject {
    Q_OBJECT
private slots:
    void everyKeyHasItsTypeAndDefault_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("value");
        int i = 0;
        // Each row's data tag is its key name, and the captured counter gives its expected
        // position, so listing the rows in schema order is what the index column depends on.
        const auto row = [&i](const char* key, const char* type, const QVariant& value) {
            QTest::newRow(key) << i++ << QString::fromLatin1(type) << value;
        };
        row("CheckForUpdateOnStartup", "Boolean", false);
        // This Date default is held as text rather than as a QDateTime; the store test
        // lastUpdateCheckDefaultReadsAsDate shows it read back as a QDateTime after loading.
        row("LastUpdateCheck", "Date", QStringLiteral("1977-10-31 11:15:00"));
        row("VersionIAskedToEnableAutomaticUpdateCheck", "String", QString());
        row("RememberLastOptionSettings", "Boolean", true);
        row("ShowSplashMenuOnStartUp", "Boolean", true);
        row("ShowErrorsImmediately", "Boolean", true);
        row("sCopyBehave_Last", "Integer", 1);
        row("sCopyBehave_Default", "Integer", 1);
        row("sSortBehave_Last", "Integer", 1);
        row("sSortBehave_Default", "Integer", 1);
        row("sMaxSize_Last", "Integer", 700);
        row("sMaxSize_Default", "Integer", 700);
        row("sMaxItems_Last", "Integer", 1000);
        row("sMaxItems_Default", "Integer", 1000);
        row("sMaxSize_Enabled_Last", "Boolean", true);
        row("sMaxSize_Enabled_Default", "Boolean", true);
        row("sMaxItems_Enabled_Last", "Boolean", false);
        row("sMaxItems_Enabled_Default", "Boolean", false);
        row("ssSpecialIncludeDSStore_Last", "Boolean", false);
        row("ssSpecialIncludeDSStore_Default", "Boolean", false);
        row("ssSpecialIncludeIcon_Last", "Boolean", false);
        row("ssSpecialIncludeIcon_Default", "Boolean", false);
        row("ssSpecialIncludeAllOthers_Last", "Boolean", false);
        row("ssSpecialIncludeAllOthers_Default", "Boolean", false);
        row("sSpecialAliasesBehave_Last", "Integer", 0);
        row("sSpecialAliasesBehave_Default", "Integer", 0);
        row("sLogFileSingleCopy_Last", "Boolean", true);
        row("sLogFileSingleCopy_Default", "Boolean", true);
        row("sLogFileMultipleCopies_Last", "Boolean", false);
        row("sLogFileMultipleCopies_Default", "Boolean", false);
        row("sPreview_Last", "Boolean", false);
        row("sPreview_Default", "Boolean", false);
        row("AppResources", "String", QVariant()); // drawn anew: checked below
        row("uCopyBehave_Last", "Integer", 1);
        row("uCopyBehave_Default", "Integer", 1);
        row("uDuplicateBehave_Last", "Integer", 1);
        row("uDuplicateBehave_Default", "Integer", 1);
        row("uNameBehave_Last", "Integer", 1);
        row("uNameBehave_Default", "Integer", 1);
        row("uNameTagFoldersBehave_Last", "Boolean", true);
        row("uNameTagFoldersBehave_Default", "Boolean", true);
        row("uPreview_Last", "Boolean", false);
        row("uPreview_Default", "Boolean", false);
        row("DuplicateDialogMaximumFileSizeForAutomaticHashing", "Integer", 1024);
    }

    void everyKeyHasItsTypeAndDefault()
    {
        QFETCH(int, index);
        QFETCH(QString, type);
        QFETCH(QVariant, value);
        PrefsDictionary types, values;
        AppPrefsManager::Defaults(types, values);
        // The key is taken from the row's data tag, so a renamed row would no longer match its
        // schema entry.
        const QString key = QString::fromLatin1(QTest::currentDataTag());
        QCOMPARE(types.keyAt(index), key); // schema order, letter case included
        QCOMPARE(values.keyAt(index), key);
        QCOMPARE(types.value(key).toString(), type);
        // Rows with an invalid expected value skip the value checks but still check position and
        // type.
        if (value.isValid()) {
            QCOMPARE(values.value(key).typeId(), value.typeId()); // held as its kind, not as text
            QCOMPARE(values.value(key), value);
        }
    }

    void schemaHolds44KeysWithTheTypeTally()
    {
        PrefsDictionary types, values;
        AppPrefsManager::Defaults(types, values);
        QCOMPARE(types.count(), 44);
        QCOMPARE(values.keys(), types.keys());
        QMap<QString, int> tally;
        // Sums every type name; 24 Boolean, 17 Integer, 2 String and 1 Date must add up to the 44
        // keys.
        for (const QString& key : types.keys())
            ++tally[types.value(key).toString()];
        QCOMPARE(tally.value("Boolean"), 24);
        QCOMPARE(tally.value("Integer"), 17);
        QCOMPARE(tally.value("String"), 2);
        QCOMPARE(tally.value("Date"), 1);
    }

    void optionPairsShareTypeAndDefault()
    {
        PrefsDictionary types, values;
        AppPrefsManager::Defaults(types, values);
        int pairs = 0;
        for (int i = 0; i < types.count(); ++i) {
            const QString key = types.keyAt(i);
            if (!key.endsWith("_Last"))
                continue;
            // chopped(5) removes the five characters of "_Last", so "sMaxSize_Last" becomes
            // "sMaxSize_Default".
            const QString other = key.chopped(5) + "_Default";
            QCOMPARE(types.keyAt(i + 1), other); // entered directly after its "_Last" twin
            QCOMPARE(types.value(other), types.value(key));
            QCOMPARE(values.value(other), values.value(key));
            ++pairs;
        }
        // 13 options start with "s" and 5 with "u", giving 18 pairs.
        QCOMPARE(pairs, 18);
    }

    void defaultsOverwriteSchemaKeysOnly()
    {
        PrefsDictionary types, values;
        types.insert("sMaxSize_Last", "Integer");
        values.insert("sMaxSize_Last", 5);
        types.insert("Foreign", "String");
        values.insert("Foreign", "kept");
        AppPrefsManager::Defaults(types, values);
        // The 44 schema keys plus the one foreign key; sMaxSize_Last is overwritten, so it adds no
        // extra entry.
        QCOMPARE(types.count(), 45);
        QCOMPARE(values.count(), 45);
        QCOMPARE(values.value("sMaxSize_Last"), QVariant(700));
        QCOMPARE(values.value("Foreign"), QVariant("kept"));
    }

    void everyCallDrawsANewIdentifier()
    {
        PrefsDictionary types, values;
        AppPrefsManager::Defaults(types, values);
        const QString first = values.value("AppResources").toString();
        AppPrefsManager::Defaults(types, values);
        // Calling Defaults a second time on the same dictionaries replaces the entries instead of
        // adding to them, so the count stays 44.
        QCOMPARE(values.count(), 44);
        QVERIFY(values.value("AppResources").toString() != first);
    }

    void identifierIsEightHexDigits()
    {
        const QRegularExpression form("\\A[0-9A-E]{8}\\z"); // the product stays below 15
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = AppPrefsManager::CreateResources();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // With 200 draws, more than 190 distinct values shows the identifier is random rather than
        // a fixed string.
        QVERIFY(seen.size() > 190); // drawn, not fixed
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
