/*
 * Tests text helpers: NRVGlobals::FillWith placeholder filling,
 * Globals::HumanReadableByteFileSize, Globals::RemainingTime, file name splitting, list copying,
 * and the system version and debug queries. Time is read through Ticks and localized text through
 * TextTable. Tests that replace either one rely on cleanup to reset both, so later tests see the
 * built-in texts and the real clock.
 */
#include "job/Globals_Text.h"
#include "job/NRVGlobals_Text.h"
#include "platform/Text.h"
#include "platform/Ticks.h"

#include <QTest>

class TestTextServices : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        Ticks::setSource(nullptr);
        TextTable::clear();
    }

    void fillWith_data()
    {
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("expected");
        const QStringList aToJ{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
        QTest::newRow("two values") << "%1 of %2" << QStringList{"3", "12"} << "3 of 12";
        // Placeholder digits are read greedily: with ten values, "%10" names the tenth value j,
        // not "%1" followed by "0".
        QTest::newRow("%10 before %1") << "%10-%1" << aToJ << "j-a";
        // There is no eleventh value, so the longest digit prefix that names a value is used: "%1"
        // becomes "a" and the "1" stays.
        QTest::newRow("%11 with ten values is %1 and 1") << "%11" << aToJ << "a1";
        // When no prefix names a value, the whole placeholder stays as written.
        QTest::newRow("number above the values stays") << "%3" << QStringList{"x", "y"} << "%3";
        // Filling is a single pass: text that comes from a value is never scanned for
        // placeholders.
        QTest::newRow("inserted placeholder is not read again") << "%2" << QStringList{"X", "%1"} << "%1";
        QTest::newRow("a user's name with a placeholder")
            << "Could not copy \"%1\" to %2." << QStringList{"Old %1", "Backup %2"}
            << "Could not copy \"Old %1\" to Backup %2.";
        QTest::newRow("every occurrence") << "%1+%1=%2" << QStringList{"1", "2"} << "1+1=2";
        QTest::newRow("no values") << "%1 stays" << QStringList{} << "%1 stays";
        QTest::newRow("leading zero is no placeholder") << "%01" << QStringList{"x"} << "%01";
        // The first "%" has no digit after it and stays; the second starts "%1", giving "100%x".
        QTest::newRow("double percent") << "100%%1" << QStringList{"x"} << "100%x";
        QTest::newRow("lone percent at the end") << "50%" << QStringList{"x"} << "50%";
        // The inserted "%" and the inserted "2" together spell "%2", which stays because the
        // output is not scanned again.
        QTest::newRow("value next to digits") << "%1%2" << QStringList{"%", "2"} << "%2";
    }
    void fillWith()
    {
        QFETCH(QString, templateText);
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        QCOMPARE(NRVGlobals::FillWith(templateText, values), expected);
    }

    void sizeText_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("expected");
        // Below 1 MB the text is bytes / 1024 rounded to the nearest KB: 1535 gives 1.499 → 1 KB,
        // and 1048575 gives 1023.999 → 1024 KB. Exactly 0 reads 0 KB, while the small and negative
        // rows here read 1 KB.
        QTest::newRow("zero") << 0.0 << "0 KB";
        QTest::newRow("one byte") << 1.0 << "1 KB";
        QTest::newRow("1023") << 1023.0 << "1 KB";
        QTest::newRow("negative") << -5.0 << "1 KB";
        QTest::newRow("1024") << 1024.0 << "1 KB";
        QTest::newRow("1535 rounds down") << 1535.0 << "1 KB";
        QTest::newRow("4096") << 4096.0 << "4 KB";
        QTest::newRow("just below a MB keeps KB") << 1048575.0 << "1024 KB";
        QTest::newRow("one MB") << 1048576.0 << "1.0 MB";
        QTest::newRow("one and a half MB") << 1.5 * 1048576 << "1.5 MB";
        // The unit follows the raw byte threshold: 1073741823 is still in MB, and its 1023.999 MB
        // rounds to 1024.0.
        QTest::newRow("just below a GB keeps MB") << 1073741823.0 << "1024.0 MB";
        QTest::newRow("one GB") << 1073741824.0 << "1.0 GB";
        QTest::newRow("no grouping") << 5000.0 * 1073741824 << "5000.0 GB";
    }
    void sizeText()
    {
        QFETCH(double, bytes);
        QFETCH(QString, expected);
        QCOMPARE(Globals::HumanReadableByteFileSize(bytes), expected);
    }

    void sizeTextIsLocalisable()
    {
        // Only the MB template is replaced, so KB keeps its built-in text.
        TextTable::set({{"Globals.k_MegaByteAbbreviation", "%1 Mo"}});
        QCOMPARE(Globals::HumanReadableByteFileSize(2 * 1048576.0), QString("2.0 Mo"));
        QCOMPARE(Globals::HumanReadableByteFileSize(2048.0), QString("2 KB"));
    }

    void remainingTime_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<double>("done");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("expected");
        // Elapsed is in ticks, 60 to a second by the row names: 480 ticks is 8 s, and at half done
        // as long again remains, which reads as about 10 seconds. Under 3 s elapsed, with nothing
        // done or with no total, the text is empty.
        QTest::newRow("first three seconds") << qint64(180) << 50.0 << 100.0 << QString();
        QTest::newRow("nothing done yet") << qint64(600) << 0.0 << 100.0 << QString();
        QTest::newRow("no total") << qint64(600) << 5.0 << 0.0 << QString();
        QTest::newRow("all done") << qint64(600) << 100.0 << 100.0 << "Less than 10 seconds remaining.";
        QTest::newRow("8 s") << qint64(480) << 50.0 << 100.0 << "About 10 seconds remaining.";
        QTest::newRow("quarter done, 30 s") << qint64(600) << 25.0 << 100.0 << "Less than a minute remaining.";
        QTest::newRow("60 s") << qint64(3600) << 50.0 << 100.0 << "About a minute remaining.";
        // 3600 ticks are 60 s for a tenth, so the other nine tenths take 540 s, 9 minutes.
        QTest::newRow("tenth done, 9 min") << qint64(3600) << 10.0 << 100.0 << "About 9 minutes remaining.";
        // 3570 s remaining is 59.5 minutes, which rounds to 60 and stays in minutes rather than
        // becoming an hour.
        QTest::newRow("3570 s is 60 minutes") << qint64(3570 * 60) << 50.0 << 100.0 << "About 60 minutes remaining.";
        QTest::newRow("an hour") << qint64(3600 * 60) << 50.0 << 100.0 << "About an hour remaining.";
        QTest::newRow("two hours") << qint64(7200 * 60) << 50.0 << 100.0 << "About 2 hours remaining.";
        // An estimate far beyond 32 bits of seconds still reads as a whole number of hours.
        QTest::newRow("beyond 32 bits still hours") << qint64(600) << 1e-12 << 1.0 << "About 596523 hours remaining.";
        QTest::newRow("more than total") << qint64(600) << 200.0 << 100.0 << "Less than 10 seconds remaining.";
    }
    void remainingTime()
    {
        QFETCH(qint64, elapsed);
        QFETCH(double, done);
        QFETCH(double, total);
        QFETCH(QString, expected);
        const qint64 start = 1000;
        // The tick source returns start plus elapsed, so the measured time is exactly elapsed
        // ticks.
        Ticks::setSource([=] { return start + elapsed; });
        QCOMPARE(Globals::RemainingTime(double(start), done, total), expected);
    }

    void fileNameSplit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("extension");
        QTest::newRow("last point") << "archive.tar.gz"
                                    << "archive.tar"
                                    << ".gz";
        QTest::newRow("no point") << "README"
                                  << "README"
                                  << "";
        QTest::newRow("leading point") << ".hidden"
                                       << ""
                                       << ".hidden";
        QTest::newRow("trailing point") << "name."
                                        << "name"
                                        << ".";
        QTest::newRow("characters, not bytes")
            << QString::fromUtf8("\u00E9t\u00E9.txt") << QString::fromUtf8("\u00E9t\u00E9") << ".txt";
    }
    void fileNameSplit()
    {
        QFETCH(QString, name);
        QFETCH(QString, base);
        QFETCH(QString, extension);
        // The preset values show that both outputs are written each time, even when empty.
        QString b = "old", e = "old";
        NRVGlobals::ExtractFileNameAndExtension(name, b, e);
        QCOMPARE(b, base);
        QCOMPARE(e, extension);
    }

    void listCopyIsIndependent()
    {
        QVERIFY(NRVGlobals::CreateRealCopyOf({}).isEmpty());
        QStringList original{"a", "b"};
        QStringList copy = NRVGlobals::CreateRealCopyOf(original);
        // Changes on either side after copying must not reach the other.
        copy[0] = "changed";
        copy << "c";
        QCOMPARE(original, QStringList({"a", "b"}));
        original[1] = "x";
        QCOMPARE(copy, QStringList({"changed", "b", "c"}));
    }

    void systemVersionAndSwitch()
    {
        QVERIFY(NRVGlobals::OSVersion() >= 0x1040);
        QVERIFY(!NRVGlobals::Debug());
    }
};

QTEST_APPLESS_MAIN(TestTextServices)
#include "tst_textservices.moc"
