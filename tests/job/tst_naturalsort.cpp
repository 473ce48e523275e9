/*
 * Tests the natural-sort helpers. AddLeadZerosToEveryNumber turns a text into a key in which each
 * run of ASCII digits is left-padded with zeros to 255 characters. CreateArrayForNumericalSort
 * maps a list to such keys position by position, and CompareNumerical compares two texts directly
 * without building keys. The table-driven cases pin exact keys and pairwise orders. The randomized
 * test then checks that the direct comparator agrees in sign with compareText on the padded keys,
 * and that a stable sort by either gives the same permutation.
 */
#include "job/SortNumericalKT_Module.h"
#include "platform/Text.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using namespace SortNumericalKT_Module;

namespace {
// Expected keys are written as padding plus the original digits, so zeros(254) + "7" is the
// 255-character key of "7".
QString zeros(int n)
{
    return QString(n, QLatin1Char('0'));
}
int sign(int v)
{
    // Reduces a comparison result to -1, 0 or 1, because the two comparators need only agree in
    // sign, not in magnitude; for v = 5 the bools give 1 - 0 = 1.
    return (v > 0) - (v < 0);
}
} // namespace

class TestNaturalSort : public QObject {
    Q_OBJECT
private slots:
    void keyOfOneText_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("key");
        // A run already 255 digits long needs no padding, and a 300-digit run shows that longer
        // runs are kept whole rather than cut to the width.
        const QString digits255 = QString(255, QLatin1Char('9'));
        const QString digits300 = QString(300, QLatin1Char('1'));
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("no digits keeps case") << "aBc"
                                              << "aBc";
        // A run of w digits gets 255 - w zeros in front, so the single digit here gets 254.
        QTest::newRow("only a digit") << "7" << zeros(254) + "7";
        QTest::newRow("Disk 2") << "Disk 2"
                                << "Disk " + zeros(254) + "2";
        QTest::newRow("Disk 10") << "Disk 10"
                                 << "Disk " + zeros(253) + "10";
        // Each run is padded on its own while separators and words stay in place: "2010" has 4
        // digits and gets 251 zeros, and "05" has 2 and gets 253.
        QTest::newRow("date and words") << "2010-05 Trip" << zeros(251) + "2010-" + zeros(253) + "05 Trip";
        QTest::newRow("point separates numbers") << "1.5" << zeros(254) + "1." + zeros(254) + "5";
        QTest::newRow("four numbers") << "2010-05-07 Photo 3"
                                      << zeros(251) + "2010-" + zeros(253) + "05-" + zeros(253) + "07 Photo " +
                                             zeros(254) + "3";
        QTest::newRow("255 digits unchanged") << "a" + digits255 << "a" + digits255;
        QTest::newRow("300 digits never cut") << digits300 + "b" << digits300 + "b";
        // Existing zeros count toward the width: "001" has three digits and gets 252 more, which
        // makes its key equal to that of "file1".
        QTest::newRow("leading zeros survive") << "file001"
                                               << "file" + zeros(252) + "001";
        // Only the ASCII digits 0 to 9 start a run; digits of other scripts stay as they are.
        QTest::newRow("arabic-indic digit is not a digit")
            << QString::fromUtf8("x\u0663") << QString::fromUtf8("x\u0663");
        QTest::newRow("fullwidth digit is not a digit")
            << QString::fromUtf8("\uFF12a1") << QString::fromUtf8("\uFF12a") + zeros(254) + "1";
    }
    void keyOfOneText()
    {
        QFETCH(QString, input);
        QFETCH(QString, key);
        QCOMPARE(AddLeadZerosToEveryNumber(input), key);
    }

    void keyArrayKeepsPositions()
    {
        QVERIFY(CreateArrayForNumericalSort({}).isEmpty());
        const QStringList names{"file1", "file01", "file001", "abc"};
        const QStringList keys = CreateArrayForNumericalSort(names);
        QCOMPARE(keys.size(), names.size());
        // Numbers that differ only by leading zeros give identical keys, so these three names tie.
        QCOMPARE(keys[0], keys[1]);
        QCOMPARE(keys[1], keys[2]);
        QCOMPARE(keys[3], QString("abc"));
        QCOMPARE(names[0], QString("file1")); // the input is left alone
    }

    void naturalOrder_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("2 before 10") << "Disk 2"
                                     << "Disk 10";
        QTest::newRow("10 before 10a") << "Disk 10"
                                       << "Disk 10a";
        QTest::newRow("9 before 10") << "Photo 9"
                                     << "Photo 10";
        QTest::newRow("shorter text first") << "Disk"
                                            << "Disk 1";
        // Upper-case letters rank ahead of lower-case ones here: "B" comes before "a".
        QTest::newRow("upper case first") << "B"
                                          << "a";
        // "1" becomes 254 zeros and then "1", and its leading "0" ranks ahead of "a".
        QTest::newRow("number before letters") << "1"
                                               << "a";
        // 254 nines get one leading zero, while "1" plus 254 zeros is already 255 digits and stays
        // as it is, so the keys differ at '0' against '1' and the smaller value comes first.
        QTest::newRow("long number by value") << "x" + QString(254, '9') << "x1" + zeros(254);
    }
    void naturalOrder()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        // Checks the key order first, then the comparator in both directions, so each row also
        // proves it antisymmetric.
        QVERIFY(compareText(AddLeadZerosToEveryNumber(lower), AddLeadZerosToEveryNumber(higher)) < 0);
        QVERIFY(CompareNumerical(lower, higher) < 0);
        QVERIFY(CompareNumerical(higher, lower) > 0);
    }

    void equalKeysCompareEqual()
    {
        QCOMPARE(CompareNumerical(u"file1", u"file001"), 0);
        QCOMPARE(CompareNumerical(u"", u""), 0);
        // The empty key is shorter than the 255-character key of "0", so it comes first.
        QVERIFY(CompareNumerical(u"", u"0") < 0);
    }

    // The comparator must order exactly as the padded keys do, for every pair.
    void comparatorMatchesKeys()
    {
        // A fixed seed makes a failing pair show up again on each run.
        QRandomGenerator rng(20261214);
        // The pieces mix zero runs, digits, both cases, punctuation, non-ASCII digits, U+FFFF and
        // a character outside the BMP that takes a surrogate pair, so both orders must agree on
        // how such characters rank.
        const QList<QString> pieces{"0",
                                    "00",
                                    "1",
                                    "7",
                                    "9",
                                    "10",
                                    "a",
                                    "A",
                                    "z",
                                    " ",
                                    ".",
                                    "-",
                                    "_",
                                    "~",
                                    QString::fromUtf8("\u00C4"),
                                    QString::fromUtf8("\u0663"),
                                    QString::fromUtf8("\uFF11"),
                                    QString::fromUtf8("\uFFFF"),
                                    QString::fromUcs4(U"\U0001F600"),
                                    "/"};
        auto makeName = [&] {
            QString s;
            // Zero to six parts, so empty names occur too.
            const int parts = rng.bounded(0, 7);
            for (int i = 0; i < parts; ++i) {
                // About one part in 20 is a long digit run instead of a piece.
                const int roll = rng.bounded(20);
                if (roll == 0) {
                    // A long run around the 255 boundary, sometimes led by zeros.
                    const int length = rng.bounded(250, 310);
                    QString run;
                    // Each of the first three digits is forced to '0' half the time, so some runs
                    // have fewer significant digits than their length.
                    for (int d = 0; d < length; ++d)
                        run += QChar(u'0' + (d < 3 && rng.bounded(2) ? 0 : rng.bounded(10)));
                    s += run;
                } else {
                    s += pieces[rng.bounded(pieces.size())];
                }
            }
            return s;
        };
        QStringList names;
        for (int i = 0; i < 3000; ++i)
            names << makeName();
        // Near neighbours: the same name with one number widened by leading zeros or changed.
        for (int i = 0; i < 500; ++i) {
            QString n = names[i];
            // Widening "a1" to "a01" keeps the key, so the pair must tie; the extra "0" then
            // either lengthens a trailing number or adds a new one.
            n.replace("1", "01");
            names << n;
            names << n + "0";
        }
        const QStringList keys = CreateArrayForNumericalSort(names);
        for (int i = 0; i < 40000; ++i) {
            const int x = rng.bounded(names.size()), y = rng.bounded(names.size());
            const int expected = sign(compareText(keys[x], keys[y]));
            if (sign(CompareNumerical(names[x], names[y])) != expected)
                QFAIL(qPrintable(QString("order differs for \"%1\" and \"%2\"").arg(names[x], names[y])));
        }
        // A whole sort gives the same sequence either way (stable, so ties keep their places).
        QList<int> byKeys(names.size()), byComparator(names.size());
        // Both start from the identity permutation, so equal results mean ties were also left in
        // the same places.
        for (int i = 0; i < names.size(); ++i)
            byKeys[i] = byComparator[i] = i;
        std::stable_sort(byKeys.begin(), byKeys.end(), [&](int a, int b) { return compareText(keys[a], keys[b]) < 0; });
        std::stable_sort(byComparator.begin(), byComparator.end(),
                         [&](int a, int b) { return CompareNumerical(names[a], names[b]) < 0; });
        QCOMPARE(byComparator, byKeys);
    }
};

QTEST_APPLESS_MAIN(TestNaturalSort)
#include "tst_naturalsort.moc"
