/*
 * Tests QLWorkUnitClass and QLWorkItemClass: construction by type, the random unique IDs that
 * QLWorkItemsAppendNew hands out, the WIsHaveValidIDs check, Destroy, and how an item's
 * DestinationAbsolutePath reads. Failures surface as QLWorkException, and exceptionOf turns them
 * into message text, so a row can state its expected message, empty for none. ID draws go through
 * Random, which tests either seed or feed from a scripted list. cleanup clears that source after
 * each test, so a script cannot leak into the next one.
 */
#include "job/QLWorkUnitClass.h"
#include "platform/Random.h"

#include <QSet>
#include <QTest>

namespace {
// Returns the message of a thrown QLWorkException, or an empty text when the action returns
// normally; other exception types are not caught here.
QString exceptionOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const QLWorkException& e) {
        return e.message();
    }
    return QString();
}

// Makes an item with a chosen ID without QLWorkItemsAppendNew, so tests can build lists the unit
// never numbered.
std::shared_ptr<QLWorkItemClass> itemWithID(qint32 id)
{
    auto item = std::make_shared<QLWorkItemClass>();
    item->ID = id;
    return item;
}
} // namespace

class TestRecord : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Random::setSource(nullptr); }

    void construction_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("error");
        // Only types 0 and 1 construct; the other values here throw the same message.
        QTest::newRow("split") << 0 << QString();
        QTest::newRow("unsplit") << 1 << QString();
        QTest::newRow("two") << 2 << "Wrong Type while creating a QLWorkUnit.";
        QTest::newRow("negative") << -1 << "Wrong Type while creating a QLWorkUnit.";
    }
    void construction()
    {
        QFETCH(int, type);
        QFETCH(QString, error);
        std::shared_ptr<QLWorkUnitClass> wu;
        // The assignment sits inside the lambda, so on a throw wu stays empty and the field checks
        // below are skipped.
        QCOMPARE(exceptionOf([&] { wu = QLWorkUnitClass::create(type); }), error);
        if (error.isEmpty()) {
            QCOMPARE(wu->Type(), type);
            QVERIFY(wu->sSourceFolder.isNull());
            QVERIFY(wu->DestinationFolder.isNull());
            QVERIFY(wu->QLWorkItems.isEmpty());
            QVERIFY(wu->uSourceFolder.isEmpty());
            QCOMPARE(wu->uDuplicateBehave, 0);
            QCOMPARE(wu->sSortBehave, 0);
            QCOMPARE(wu->sTotalSourceItemsCount, 0);
            QVERIFY(wu->Log_Messages.isEmpty());
        }
    }

    // A unit with no items passes the check instead of throwing.
    void emptyRecordIsValid() { QVERIFY(QLWorkUnitClass(0).WIsHaveValidIDs()); }

    void appendedItemsGetUniqueIDsInOrder()
    {
        // Seeded so the 20000 draws, and any collisions among them, repeat on each run.
        Random::seed(7);
        QLWorkUnitClass wu(1);
        QList<std::shared_ptr<QLWorkItemClass>> appended;
        for (int i = 0; i < 20000; ++i) {
            auto item = std::make_shared<QLWorkItemClass>();
            item->SourceName = QString::number(i);
            item->ID = -5; // any earlier number is overwritten
            wu.QLWorkItemsAppendNew(item);
            appended << item;
        }
        QCOMPARE(wu.QLWorkItems, appended); // the list keeps the order of appending, not of the numbers
        QSet<qint32> ids;
        for (const auto& item : wu.QLWorkItems) {
            QVERIFY(item->ID >= 1);
            ids.insert(item->ID);
        }
        // 20000 distinct values for 20000 items, so no ID was handed out twice.
        QCOMPARE(ids.size(), 20000);
        QVERIFY(wu.WIsHaveValidIDs());
    }

    // A drawn number that is already used is drawn again; the ends of the range are reachable.
    void usedNumberIsDrawnAgain()
    {
        // Draws map to IDs as 0.0 → 1, 0.9999999999 → 2147483647 and 0.5 → 1073741824. The first
        // item takes 1. The second draws 1 twice more before it gets 2147483647, and the third
        // gets 1073741824. The final check that the script is used up proves exactly these five
        // draws were made.
        QList<double> script{0.0, 0.0, 0.0, 0.9999999999, 0.5};
        Random::setSource([&] { return script.takeFirst(); });
        QLWorkUnitClass wu(0);
        auto first = std::make_shared<QLWorkItemClass>(), second = std::make_shared<QLWorkItemClass>(),
             third = std::make_shared<QLWorkItemClass>();
        wu.QLWorkItemsAppendNew(first);
        wu.QLWorkItemsAppendNew(second);
        wu.QLWorkItemsAppendNew(third);
        QCOMPARE(first->ID, 1);
        QCOMPARE(second->ID, 2147483647);
        QCOMPARE(third->ID, 1073741824);
        QVERIFY(script.isEmpty());
    }

    // Numbers of items that entered the list some other way are still never handed out again.
    void numbersOfForeignItemsAreAvoided()
    {
        // The foreign item already holds 1, so both draws of 0.0 are rejected and the third draw,
        // 0.5, gives 1073741824.
        QList<double> script{0.0, 0.0, 0.5};
        Random::setSource([&] { return script.takeFirst(); });
        QLWorkUnitClass wu(0);
        wu.QLWorkItems.append(itemWithID(1));
        auto item = std::make_shared<QLWorkItemClass>();
        wu.QLWorkItemsAppendNew(item);
        QCOMPARE(item->ID, 1073741824);
        QVERIFY(wu.WIsHaveValidIDs());
    }

    void brokenNumbersAreInvalid_data()
    {
        QTest::addColumn<QList<qint32>>("ids");
        // Each row breaks a rule the check enforces: an ID of 0 or below, or one ID on two items;
        // in the last row the duplicates sit at both ends of the list.
        QTest::newRow("never appended") << QList<qint32>{5, 0, 7};
        QTest::newRow("negative") << QList<qint32>{-3};
        QTest::newRow("same number twice") << QList<qint32>{9, 4, 9};
        QTest::newRow("first and last equal") << QList<qint32>{2147483647, 1, 2147483647};
    }
    void brokenNumbersAreInvalid()
    {
        QFETCH(QList<qint32>, ids);
        QLWorkUnitClass wu(0);
        for (qint32 id : ids)
            wu.QLWorkItems.append(itemWithID(id));
        // An invalid unit makes the check throw rather than return false.
        QCOMPARE(exceptionOf([&] { wu.WIsHaveValidIDs(); }), QString("WUC is not valid."));
    }

    void sameItemAppendedTwiceIsInvalid()
    {
        QLWorkUnitClass wu(0);
        auto item = std::make_shared<QLWorkItemClass>();
        wu.QLWorkItemsAppendNew(item);
        // The list then holds one object twice, so both entries show the same ID whatever the
        // second append drew.
        wu.QLWorkItemsAppendNew(item);
        QCOMPARE(exceptionOf([&] { wu.WIsHaveValidIDs(); }), QString("WUC is not valid."));
    }

    void exceptionIsARuntimeError()
    {
        // Catching by the std::runtime_error base works, and what() carries the same message text.
        try {
            QLWorkUnitClass wu(3);
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString(e.what()), QString("Wrong Type while creating a QLWorkUnit."));
        }
    }

    void destroyLetsGoOfFoldersAndItems()
    {
        QLWorkUnitClass wu(1);
        wu.sSourceFolder = FolderItem("/tmp/source");
        wu.DestinationFolder = FolderItem("/tmp/destination");
        wu.uSourceFolder << FolderItem("/tmp/a") << FolderItem("/tmp/b");
        wu.CopyBehave = 2;
        wu.Log_Messages << "Mr. Sort says: User cancelled.";
        auto held = std::make_shared<QLWorkItemClass>();
        held->SourceFI = FolderItem("/tmp/a/file");
        held->DestinationFI = FolderItem("/tmp/destination/file");
        held->SourceName = "file";
        wu.QLWorkItemsAppendNew(held);
        // Destroy empties the folders and the item list and nulls the file references inside held
        // items, while names, CopyBehave and log messages stay, as the checks below show.
        wu.Destroy();
        QVERIFY(wu.sSourceFolder.isNull());
        QVERIFY(wu.DestinationFolder.isNull());
        QVERIFY(wu.uSourceFolder.isEmpty());
        QVERIFY(wu.QLWorkItems.isEmpty());
        // The test still owns held through its own shared pointer, so it can see that Destroy
        // reached into the item and not just the list.
        QVERIFY(held->SourceFI.isNull());
        QVERIFY(held->DestinationFI.isNull());
        QCOMPARE(held->SourceName, QString("file"));
        QCOMPARE(wu.CopyBehave, 2);
        QCOMPARE(wu.Log_Messages.size(), 1);
        QVERIFY(wu.WIsHaveValidIDs());
    }

    // An item's destination path reads as the whole text, however it was kept: joined from its folder's shared
    // text, or set as a whole.
    void destinationPathReadsWhole_data()
    {
        QTest::addColumn<QString>("folder"); // null: the path is set as a whole
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");

        QTest::newRow("joined") << "/Disk/Out/Photos   1 of 2/sub"
                                << "a b.txt"
                                << "/Disk/Out/Photos   1 of 2/sub/a b.txt";
        // Joining onto "/" yields "/a" with no doubled separator.
        QTest::newRow("joined below the root") << "/"
                                               << "a"
                                               << "/a";
        QTest::newRow("set whole") << QString() << "/Disk/Out/x"
                                   << "/Disk/Out/x";
        // A path that was never set must read as null, not only as empty.
        QTest::newRow("never set") << QString() << QString() << QString();
    }
    void destinationPathReadsWhole()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, path);

        QLWorkItemClass item;
        // A null folder column means the path is assigned as plain text instead of being joined
        // from a shared folder and a name.
        if (folder.isNull())
            item.DestinationAbsolutePath = name;
        else
            item.DestinationAbsolutePath = JoinedPath(JoinedPath::FolderRef(new JoinedPath::Folder(folder)), name);
        const QString text = item.DestinationAbsolutePath;
        QCOMPARE(text, path);
        QCOMPARE(item.DestinationAbsolutePath.isNull(), path.isNull());
        QCOMPARE(item.DestinationAbsolutePath.isEmpty(), path.isEmpty());
        QVERIFY(item.DestinationAbsolutePath == path);
        const QLWorkItemClass copy = item; // a copy reads the same and stays so when the first is set anew
        item.DestinationAbsolutePath = QStringLiteral("/elsewhere");
        QCOMPARE(copy.DestinationAbsolutePath.text(), path);
    }
};

QTEST_APPLESS_MAIN(TestRecord)
#include "tst_record.moc"
