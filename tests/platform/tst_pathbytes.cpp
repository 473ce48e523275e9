/*
 * Checks PathBytes on raw byte paths: which paths lie within a root, and how real resolves links
 * in a temporary folder, including the empty result it gives when it fails.
 */
#include "fixtures/FsFixtures.h"
#include "platform/PathBytes.h"

#include <QTemporaryDir>
#include <QTest>

class TestPathBytes : public QObject {
    Q_OBJECT
private slots:
    void liesWithin_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<bool>("within");
        QTest::newRow("itself") << QByteArray("/a/b") << QByteArray("/a/b") << true;
        QTest::newRow("below") << QByteArray("/a/b/c/d") << QByteArray("/a/b") << true;
        // "/a/bc" starts with the bytes "/a/b" yet lies outside it, so a match must end at a
        // separator or at the path's end.
        QTest::newRow("a name that only starts alike") << QByteArray("/a/bc") << QByteArray("/a/b") << false;
        QTest::newRow("above") << QByteArray("/a") << QByteArray("/a/b") << false;
        QTest::newRow("anything within the root") << QByteArray("/x") << QByteArray("/") << true;
        QTest::newRow("no path") << QByteArray() << QByteArray("/") << false;
        QTest::newRow("no root") << QByteArray("/a") << QByteArray() << false;
    }
    void liesWithin()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, root);
        QFETCH(bool, within);
        QCOMPARE(PathBytes::liesWithin(path, root), within);
    }

    void realResolvesEveryLinkOnTheWay()
    {
        QTemporaryDir dir;
        // The root is resolved first, so paths built from it compare equal to real's results even
        // if the temporary folder is reached through a link.
        const QByteArray root = PathBytes::real(QFile::encodeName(dir.path()));
        QVERIFY(!root.isEmpty());
        QVERIFY(FsFixtures::build(root, {"a/b/", "to-a->a", "to-b->to-a/b", "broken->nowhere"}));
        // to-b reaches a/b only through the link to-a, so resolution must follow links inside a
        // link's target too.
        QCOMPARE(PathBytes::real(root + "/to-b"), root + "/a/b");
        QCOMPARE(PathBytes::real(root + "/to-a/b/"), root + "/a/b");
        // A dangling link or missing component gives an empty array, never a partial path.
        QCOMPARE(PathBytes::real(root + "/broken"), QByteArray());
        QCOMPARE(PathBytes::real(root + "/missing/x"), QByteArray());
        QCOMPARE(PathBytes::real(QByteArray()), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestPathBytes)
#include "tst_pathbytes.moc"
