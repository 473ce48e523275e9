/*
 * Tests the Pictures accessors, which load PNG files from the folder named by an environment
 * variable. initTestCase copies the shipped pictures into a temporary folder, removes revpic from
 * the copy and points the variable there. A picture that has loaded is kept and returned on every
 * later call, while a failed load is tried again on the next call, so the slots depend on running
 * in order on one copy. The later slots check sizes, that each call returns the same image, and
 * that each mask is its picture's alpha, inverted, in grey.
 */
#include "components/Pictures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using Accessor = QImage (*)();
} // namespace
// Registers the function-pointer type so accessors can go into QTest data columns.
Q_DECLARE_METATYPE(Accessor)

// The accessors keep what they load for the whole run, so the tests run in this order on one copy of the
// program's pictures.
class TestPictures : public QObject {
    Q_OBJECT
    QTemporaryDir folder;
    // The shipped folder, kept so that revpic can be copied back later.
    QString shipped;

    QString path(const QString& name) const { return folder.filePath(name + QStringLiteral(".png")); }

private slots:
    // The variable must name a folder that already holds normpic.png, or the run stops here.
    void initTestCase()
    {
        shipped = qEnvironmentVariable("QUILLET_RESOURCES");
        QVERIFY2(QDir(shipped).exists(QStringLiteral("normpic.png")), "QUILLET_RESOURCES names the built Resources");
        QVERIFY(folder.isValid());
        for (const QString& name : QDir(shipped).entryList({QStringLiteral("*.png")}, QDir::Files))
            QVERIFY(QFile::copy(QDir(shipped).filePath(name), folder.filePath(name)));
        // Without revpic, missingFileIsLookedForAgain starts from a failed load.
        QVERIFY(QFile::remove(path(QStringLiteral("revpic"))));
        qputenv("QUILLET_RESOURCES", folder.path().toUtf8());
    }

    void missingFolderGivesNone()
    {
        // A folder that does not exist gives null pictures, and the failure is not kept.
        qputenv("QUILLET_RESOURCES", QByteArray("/nonexistent/quillet-resources"));
        QVERIFY(Pictures::logsmall().isNull());
        QVERIFY(Pictures::logsmallmask().isNull());
        qputenv("QUILLET_RESOURCES", folder.path().toUtf8());
        QVERIFY(!Pictures::logsmall().isNull()); // looked for again
        QVERIFY(!Pictures::logsmallmask().isNull());
    }

    void missingFileIsLookedForAgain()
    {
        // Two failed calls in a row: the missing file is looked for each time.
        QVERIFY(Pictures::revpic().isNull());
        QVERIFY(Pictures::revpic().isNull());
        QVERIFY(QFile::copy(QDir(shipped).filePath(QStringLiteral("revpic.png")), path(QStringLiteral("revpic"))));
        const QImage loaded = Pictures::revpic();
        QVERIFY(!loaded.isNull());
        QVERIFY(QFile::remove(path(QStringLiteral("revpic"))));
        // The loaded picture is kept: after its file is removed, the same image comes back, with
        // the same cacheKey.
        QCOMPARE(Pictures::revpic().cacheKey(), loaded.cacheKey()); // kept: not read again
    }

    void unreadableFileGivesNone()
    {
        const QString bevel = path(QStringLiteral("bevelpreferences"));
        QVERIFY(QFile::rename(bevel, bevel + QStringLiteral(".real")));
        QFile junk(bevel);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // A file with the right name but unreadable content gives a null picture. After the real
        // file is restored, the next call loads it.
        junk.write("not a picture");
        junk.close();
        QVERIFY(Pictures::bevelpreferences().isNull());
        QVERIFY(QFile::remove(bevel));
        QVERIFY(QFile::rename(bevel + QStringLiteral(".real"), bevel));
        QVERIFY(!Pictures::bevelpreferences().isNull());
    }

    void everyPicture_data()
    {
        QTest::addColumn<Accessor>("accessor");
        // An invalid QSize skips the size check.
        QTest::addColumn<QSize>("size"); // the size the windows show it at; empty: any
        QTest::newRow("bevelsplit") << &Pictures::bevelsplit << QSize(64, 64);
        QTest::newRow("bevelunsplit") << &Pictures::bevelunsplit << QSize(64, 64);
        QTest::newRow("bevelpreferences") << &Pictures::bevelpreferences << QSize(64, 64);
        QTest::newRow("normpic") << &Pictures::normpic << QSize(128, 128);
        QTest::newRow("normpicsmall") << &Pictures::normpicsmall << QSize();
        QTest::newRow("revpic") << &Pictures::revpic << QSize(128, 128);
        QTest::newRow("revpicsmall") << &Pictures::revpicsmall << QSize();
        QTest::newRow("preferencespic") << &Pictures::preferencespic << QSize();
        QTest::newRow("logsmall") << &Pictures::logsmall << QSize();
        QTest::newRow("ToolBadgeSmall") << &Pictures::ToolBadgeSmall << QSize(146, 20);
        QTest::newRow("normpicmask") << &Pictures::normpicmask << QSize(128, 128);
        QTest::newRow("normpicsmallmask") << &Pictures::normpicsmallmask << QSize();
        QTest::newRow("revpicmask") << &Pictures::revpicmask << QSize(128, 128);
        QTest::newRow("revpicsmallmask") << &Pictures::revpicsmallmask << QSize();
        QTest::newRow("preferencespicmask") << &Pictures::preferencespicmask << QSize();
        QTest::newRow("logsmallmask") << &Pictures::logsmallmask << QSize();
        QTest::newRow("ToolBadgeSmallMask") << &Pictures::ToolBadgeSmallMask << QSize(146, 20);
        QTest::newRow("DimpleKTMask") << &Pictures::DimpleKTMask << QSize();
        QTest::newRow("DimpleKTBlack") << &Pictures::DimpleKTBlack << QSize();
        QTest::newRow("DimpleKTWhite") << &Pictures::DimpleKTWhite << QSize();
    }

    void everyPicture()
    {
        QFETCH(Accessor, accessor);
        QFETCH(QSize, size);
        const QImage first = accessor();
        QVERIFY(!first.isNull());
        if (size.isValid())
            QCOMPARE(first.size(), size);
        // A second call must return the same image, not a new load.
        QCOMPARE(accessor().cacheKey(), first.cacheKey()); // the same picture every time
    }

    void masksAreTheAlphaInGrey_data()
    {
        QTest::addColumn<Accessor>("picture");
        QTest::addColumn<Accessor>("mask");
        QTest::newRow("normpic") << &Pictures::normpic << &Pictures::normpicmask;
        QTest::newRow("revpic") << &Pictures::revpic << &Pictures::revpicmask;
        QTest::newRow("normpicsmall") << &Pictures::normpicsmall << &Pictures::normpicsmallmask;
        QTest::newRow("revpicsmall") << &Pictures::revpicsmall << &Pictures::revpicsmallmask;
        QTest::newRow("preferencespic") << &Pictures::preferencespic << &Pictures::preferencespicmask;
        QTest::newRow("logsmall") << &Pictures::logsmall << &Pictures::logsmallmask;
        QTest::newRow("ToolBadgeSmall") << &Pictures::ToolBadgeSmall << &Pictures::ToolBadgeSmallMask;
    }

    void masksAreTheAlphaInGrey()
    {
        QFETCH(Accessor, picture);
        QFETCH(Accessor, mask);
        const QImage p = picture();
        const QImage m = mask();
        QCOMPARE(m.size(), p.size());
        int shown = 0, hidden = 0;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const QRgb grey = m.pixel(x, y);
                QCOMPARE(qRed(grey), qBlue(grey));
                // A mask pixel is grey, with red equal to blue, and its level is 255 minus the
                // picture's alpha. An opaque pixel (alpha 255) gives 0, shown, and a clear one
                // gives 255, hidden.
                QCOMPARE(qRed(grey), 255 - qAlpha(p.pixel(x, y)));
                shown += qRed(grey) == 0;
                hidden += qRed(grey) == 255;
            }
        // Every mask needs at least one shown pixel; all but the 146-wide badge also need a hidden
        // one.
        QVERIFY(shown > 0);
        if (p.width() != 146) // the badge fills its whole rectangle but its rounded ends
            QVERIFY(hidden > 0);
    }

    void statusLightMask()
    {
        const QImage mask = Pictures::DimpleKTMask();
        // The centre of the status-light mask is fully shown, and the corner at (0, 0) fully
        // hidden.
        QCOMPARE(qGray(mask.pixel(mask.width() / 2, mask.height() / 2)), 0); // the light shows
        QCOMPARE(qGray(mask.pixel(0, 0)), 255);                              // the corner is cut away
        QVERIFY(Pictures::DimpleKTBlack().size() == Pictures::DimpleKTWhite().size());
    }

    void splitAndUnsplitDiffer()
    {
        // The split and unsplit pictures of each pair must differ.
        QVERIFY(Pictures::normpic() != Pictures::revpic());
        QVERIFY(Pictures::normpicsmall() != Pictures::revpicsmall());
        QVERIFY(Pictures::bevelsplit() != Pictures::bevelunsplit());
    }
};

// QTEST_MAIN builds a full application object.
QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
