// quillet-job's records name entries by their bytes: a name holding control characters (terminal escapes, bells,
// line and paragraph separators, bidirectional controls, C1 controls) comes out escaped, so that no record line
// holds a character a terminal or a reader of lines would act on, and unescaped it gives back the name byte for byte.
#include "fixtures/ChildRun.h"
#include "fixtures/FsFixtures.h"
#include "platform/FolderItem.h"
#include "support/JobOutput.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

using JobOutput::unescape;

// The first character of line that a terminal or a reader of lines acts on (TAB, the field separator, aside), as
// U+XXXX; empty when none. Bytes that are not UTF-8 count too.
QString rawControlIn(const QByteArray& line)
{
    const QString text = QString::fromUtf8(line);
    if (text.toUtf8() != line)
        return QStringLiteral("bytes that are not UTF-8");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 ||
            (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            return QStringLiteral("U+%1").arg(int(u), 4, 16, QLatin1Char('0'));
    }
    return {};
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void namesComeOutEscaped_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("escape sequences that erase the line before") << QByteArray("esc\x1b[2K\x1b[1A\x1b[2Kforged");
        QTest::newRow("BEL, VT, FF") << QByteArray("bell\x07vt\x0b"
                                                   "ff\x0c");
        QTest::newRow("FS, RS, DEL") << QByteArray("fs\x1crs\x1e"
                                                   "del\x7f");
        QTest::newRow("C1 NEL (U+0085) and CSI (U+009B)") << QByteArray("nel\xc2\x85"
                                                                        "csi\xc2\x9b[2J");
        QTest::newRow("a byte 0x9B that is not UTF-8") << QByteArray("raw\x9b[2J");
        QTest::newRow("line and paragraph separators") << QByteArray("line\xe2\x80\xa8para\xe2\x80\xa9");
        QTest::newRow("bidirectional override and isolate")
            << QByteArray("rlo\xe2\x80\xaegnp.exe lri\xe2\x81\xa6pdi\xe2\x81\xa9");
    }

    // A split that moves one file of that name: its plan and item records name it escaped, and the whole output
    // holds no raw control.
    void namesComeOutEscaped()
    {
        QFETCH(QByteArray, name);
        QTemporaryDir work;
        const QByteArray w = work.path().toUtf8();
        // A name that is not UTF-8 is beyond QTemporaryDir's own clean-up.
        const auto cleanUp = qScopeGuard([&w] { FolderItem::fromPathBytes(w).removeTree(); });
        QVERIFY(::mkdir((w + "/S").constData(), 0755) == 0 && ::mkdir((w + "/to").constData(), 0755) == 0);
        QVERIFY(FsFixtures::writeFile(w + "/S/" + name, "content"));

        QList<QByteArray> environment = ChildRun::currentEnvironment();
        environment.append("XDG_CONFIG_HOME=" + w + "/config");
        environment.append("XDG_DATA_HOME=" + w + "/data");
        const ChildRun::Outcome job =
            ChildRun::run({QUILLET_JOB, "split", w + "/S", w + "/to", "--max-items", "5", "--move"}, environment);
        QVERIFY2(job.started && job.signal == 0 && job.exitCode == 0, job.output.constData());

        const QByteArray arrived = w + "/to/S   1 of 1/" + name;
        QCOMPARE(FsFixtures::readFile(arrived), QByteArray("content"));
        QList<QByteArray> named; // the paths that the plan and item records give
        for (const QByteArray& line : job.output.split('\n')) {
            const QString raw = rawControlIn(line);
            QVERIFY2(raw.isEmpty(), qPrintable(raw + QStringLiteral(" in: ") + QString::fromLatin1(line.toHex())));
            const QList<QByteArray> fields = line.split('\t');
            if (fields.value(0) == "plan" && fields.size() == 4)
                named.append(unescape(fields[3]));
            else if (fields.value(0) == "item" && fields.size() == 3)
                named.append(unescape(fields[1]));
        }
        QCOMPARE(named, (QList<QByteArray>{arrived, arrived}));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
