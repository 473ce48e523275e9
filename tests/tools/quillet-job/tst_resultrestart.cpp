// The headless run's result stage, failing, is started once more: a report that fails once still shows, one that
// fails twice ends the job with what it has. The failure is scripted at the stage's start (a cancel there fails
// the stage), so no timing is involved.
#include "JobOptions.h"
#include "JobRun.h"

#include "fixtures/FsFixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

class TestResultRestart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void restartsOnce_data();
    void restartsOnce();

private:
    QTemporaryDir m_home; // the log folder and settings of the runs
};

void TestResultRestart::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
}

void TestResultRestart::restartsOnce_data()
{
    QTest::addColumn<QList<int>>("failingStarts"); // the result stage's starts (1-based) that fail
    QTest::addColumn<int>("failedRecords");
    QTest::addColumn<bool>("resultShown");
    QTest::newRow("fails once: started again, its report shows") << QList<int>{1} << 1 << true;
    QTest::newRow("fails twice: not started a third time") << QList<int>{1, 2} << 2 << false;
}

void TestResultRestart::restartsOnce()
{
    QFETCH(QList<int>, failingStarts);
    QFETCH(int, failedRecords);
    QFETCH(bool, resultShown);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    QVERIFY(FsFixtures::build(root, {"Photos/a=a", "Photos/b=b", "Photos/sub/c=c", "out/"}));
    JobOptions options;
    QString error;
    QVERIFY2(parseJobOptions({"split", root + "/Photos", root + "/out", "--max-items", "2"}, options, error),
             qPrintable(error));

    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    QVERIFY(out);
    int status;
    int starts;
    {
        JobRun run(options, out, stderr);
        for (int start : failingStarts)
            run.host().answerAt(QStringLiteral("ResultStart"), start, true); // True at a start: the stage cancels
        status = run.exec();
        starts = run.host().count(QStringLiteral("ResultStart"));
    }
    std::fclose(out);
    const QStringList records = QString::fromUtf8(text, qsizetype(size)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::free(text);

    QCOMPARE(starts, 2);
    QCOMPARE(status, int(JobRun::kFailed));
    QCOMPARE(records.filter(QRegularExpression(QStringLiteral("^failed\t"))).size(), failedRecords);
    // The job itself went through before its report failed.
    QCOMPARE(records.filter(QRegularExpression(QStringLiteral("^item\t.*\tok$"))).size(), 3);
    QCOMPARE(!records.filter(QRegularExpression(QStringLiteral("^result\t"))).isEmpty(), resultShown);
}

QTEST_GUILESS_MAIN(TestResultRestart)
#include "tst_resultrestart.moc"
