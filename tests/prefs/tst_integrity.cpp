/*
 * Tests NRVPrefsManager::CheckIntegrity. It takes a pair of dictionaries that map each key to a
 * type name and to a text value. It converts each value to its declared type in place and deletes
 * any entry, from both dictionaries, whose text does not parse as that type. The data-driven case
 * puts the entry under test between two well-formed neighbours, so each row checks both what
 * happens to that entry and that the others survive. Two further cases cover empty input and
 * copies of the dictionaries taken before the call.
 */
#include "prefs/NRVPrefsManager.h"

#include <QColor>
#include <QTest>

class TestIntegrity : public QObject {
    Q_OBJECT
private slots:
    void entryIsKeptOrDropped_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QVariant>("expected"); // invalid: the entry is dropped

        // A default-constructed QVariant is invalid, and that is what marks a row whose entry must
        // be deleted.
        const QVariant dropped;
        QTest::newRow("Boolean True") << "Boolean"
                                      << "True" << QVariant(true);
        QTest::newRow("Boolean true") << "Boolean"
                                      << "true" << QVariant(true);
        QTest::newRow("Boolean False") << "Boolean"
                                       << "False" << QVariant(false);
        QTest::newRow("Boolean false") << "Boolean"
                                       << "false" << QVariant(false);
        QTest::newRow("Boolean TRUE") << "Boolean"
                                      << "TRUE" << dropped; // the store's equality is case-sensitive
        QTest::newRow("Boolean yes") << "Boolean"
                                     << "yes" << dropped;
        QTest::newRow("Boolean 1") << "Boolean"
                                   << "1" << dropped;
        QTest::newRow("Boolean empty") << "Boolean"
                                       << "" << dropped;
        // One leading space is enough to reject the text, so a value must match one of the four
        // accepted spellings exactly.
        QTest::newRow("Boolean blank before") << "Boolean"
                                              << " true" << dropped; // the check does not trim

        QTest::newRow("String text") << "String"
                                     << "any text" << QVariant("any text");
        // An empty string is still a valid String value and is kept as an empty QString rather
        // than deleted.
        QTest::newRow("String empty") << "String"
                                      << "" << QVariant(QString(""));

        QTest::newRow("Integer 700") << "Integer"
                                     << "700" << QVariant(700);
        QTest::newRow("Integer negative") << "Integer"
                                          << "-12" << QVariant(-12);
        // The accepted range is exactly that of a signed 32-bit integer; the rows below check both
        // ends and one step past each.
        QTest::newRow("Integer max") << "Integer"
                                     << "2147483647" << QVariant(2147483647);
        // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int, so
        // negating it would not give a qint32.
        QTest::newRow("Integer min") << "Integer"
                                     << "-2147483648" << QVariant(qint32(-2147483647 - 1));
        QTest::newRow("Integer over 32 bits") << "Integer"
                                              << "2147483648" << dropped; // never wrapped
        QTest::newRow("Integer under 32 bits") << "Integer"
                                               << "-2147483649" << dropped;
        QTest::newRow("Integer 20 digits") << "Integer"
                                           << "99999999999999999999" << dropped;
        // Exponent notation alone does not cause a drop; here 1e300 is rejected because it lies
        // far outside the 32-bit range.
        QTest::newRow("Integer exponent too big") << "Integer"
                                                  << "1e300" << dropped;
        // A fractional part is truncated toward zero, not rounded: 12.9 is kept as 12.
        QTest::newRow("Integer fraction cut") << "Integer"
                                              << "12.9" << QVariant(12);
        // The "&h" prefix marks hexadecimal, so FF becomes 255.
        QTest::newRow("Integer hex") << "Integer"
                                     << "&hFF" << QVariant(255);
        QTest::newRow("Integer abc") << "Integer"
                                     << "abc" << dropped;
        QTest::newRow("Integer empty") << "Integer"
                                       << "" << dropped;
        // Trailing letters after the digits reject the whole text instead of keeping the leading
        // 12.
        QTest::newRow("Integer tail") << "Integer"
                                      << "12abc" << dropped;

        QTest::newRow("Single") << "Single"
                                << "1.5" << QVariant(1.5f);
        // A Single is held as a float, and 1e40 exceeds the largest finite float of about 3.4e38,
        // so it is dropped instead of becoming infinity.
        QTest::newRow("Single too big") << "Single"
                                        << "1e40" << dropped;
        QTest::newRow("Double") << "Double"
                                << "-2.25e10" << QVariant(-2.25e10);
        // 1e999 overflows a double to infinity, and infinite and NaN results are both rejected.
        QTest::newRow("Double infinite") << "Double"
                                         << "1e999" << dropped;
        QTest::newRow("Double nan") << "Double"
                                    << "nan" << dropped;

        // A Color is "&h" followed by exactly six hex digits; 00FF00 gives red 0, green 255, blue
        // 0.
        QTest::newRow("Color green") << "Color"
                                     << "&h00FF00" << QVariant(QColor(0, 255, 0));
        QTest::newRow("Color five digits") << "Color"
                                           << "&h00FF0" << dropped;
        QTest::newRow("Color eight digits") << "Color"
                                            << "&h00FF0000" << dropped;
        QTest::newRow("Color no prefix") << "Color"
                                         << "0000FF00" << dropped;
        QTest::newRow("Color not hex") << "Color"
                                       << "&h00FF0G" << dropped;
        QTest::newRow("Color lower-case digits") << "Color"
                                                 << "&hff00ff" << dropped; // digits are written upper-case
        QTest::newRow("Color capital H") << "Color"
                                         << "&H00FF00" << dropped;

        QTest::newRow("Date default") << "Date"
                                      << "1977-10-31 11:15:00"
                                      << QVariant(QDateTime(QDate(1977, 10, 31), QTime(11, 15)));
        // A date without a time is kept and set to midnight.
        QTest::newRow("Date day only") << "Date"
                                       << "2020-02-29" << QVariant(QDateTime(QDate(2020, 2, 29), QTime(0, 0)));
        QTest::newRow("Date no date") << "Date"
                                      << "yesterday" << dropped;
        // Only the year-month-day form with hyphens is accepted.
        QTest::newRow("Date with full stops") << "Date"
                                              << "31.10.1977" << dropped;
        // 2021 is not a leap year, so February 30 is rejected, while the 2020-02-29 row above is
        // kept.
        QTest::newRow("Date impossible day") << "Date"
                                             << "2021-02-30 10:00:00" << dropped;
        QTest::newRow("Date empty") << "Date"
                                    << "" << dropped;

        // Type names are matched exactly, so an unknown name such as Float, an empty name or a
        // lower-case spelling each drops the entry.
        QTest::newRow("type Float") << "Float"
                                    << "1.5" << dropped;
        QTest::newRow("type empty") << ""
                                    << "x" << dropped;
        QTest::newRow("type boolean lower-case") << "boolean"
                                                 << "true" << dropped;
    }

    void entryIsKeptOrDropped()
    {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QVariant, expected);
        // After is given the text "3" to show that well-formed neighbours are converted too,
        // ending as the integer 3.
        PrefsDictionary types, values;
        types.insert("Before", "String");
        values.insert("Before", "a");
        types.insert("Key", type);
        values.insert("Key", value);
        types.insert("After", "Integer");
        values.insert("After", "3");
        NRVPrefsManager::CheckIntegrity(types, values);

        // One bad entry leaves the others alone.
        QCOMPARE(values.value("Before"), QVariant("a"));
        QCOMPARE(values.value("After"), QVariant(3));
        // Both dictionaries must always shrink together, so a drop never leaves a key in one
        // without the other.
        QCOMPARE(types.count(), values.count());
        if (!expected.isValid()) {
            QVERIFY(!types.contains("Key"));
            QVERIFY(!values.contains("Key"));
            // Only Key is removed: Before and After remain, giving two entries.
            QCOMPARE(types.count(), 2);
            return;
        }
        QCOMPARE(types.value("Key").toString(), type);
        // The type check demands the converted kind, for example a bool for "True", and not just a
        // value that compares equal.
        QCOMPARE(values.value("Key").typeId(), expected.typeId());
        QCOMPARE(values.value("Key"), expected);
    }

    void emptyInputGivesEmptyOutput()
    {
        PrefsDictionary types, values;
        NRVPrefsManager::CheckIntegrity(types, values);
        QCOMPARE(types.count(), 0);
        QCOMPARE(values.count(), 0);
    }

    // Copies taken before the call must keep their contents, so CheckIntegrity must not change
    // data shared by those copies.
    void callersCopiesAreLeftUntouched()
    {
        PrefsDictionary types, values;
        types.insert("Bad", "Integer");
        values.insert("Bad", "x");
        const PrefsDictionary keptTypes = types, keptValues = values;
        NRVPrefsManager::CheckIntegrity(types, values);
        QCOMPARE(types.count(), 0);
        QCOMPARE(keptTypes.count(), 1);
        QCOMPARE(keptValues.value("Bad"), QVariant("x"));
    }
};

QTEST_GUILESS_MAIN(TestIntegrity)
#include "tst_integrity.moc"
