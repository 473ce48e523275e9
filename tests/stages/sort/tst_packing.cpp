/*
 * Checks the two packing routines that give each item a folder number (its pool), with -1 for an
 * item over the byte limit, and the helper that counts oversized sizes. Fixed tables give the
 * expected pool of each item and the folder count. packMinimizing is also compared, on the tables
 * and on many seeded random cases, with literalMinimize, which walks every entry on every pass.
 * Random lists check that every result keeps its limits, and broken limits or a stop callback must
 * still end the packing. In the tables, maxBehave 1 limits bytes, 2 limits items and 3 limits
 * both.
 */
#include "stages/sort/OversizedItems.h"
#include "stages/sort/Packing.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numeric>

using Sizes = std::vector<double>;
using Pools = std::vector<int>;
Q_DECLARE_METATYPE(Sizes)
Q_DECLARE_METATYPE(Pools)

namespace {

// The passes exactly as the program's design writes them, walking every entry every time.
PackingResult literalMinimize(const Sizes& sizes, const PackingLimits& limits)
{
    PackingResult result;
    // Pool 0 means not yet placed, and the result starts with every item there.
    const int n = static_cast<int>(sizes.size());
    result.pools.assign(sizes.size(), 0);
    std::vector<int> positions(sizes.size());
    std::iota(positions.begin(), positions.end(), 0);
    // positions lists indices by ascending size. The stable sort keeps equal sizes in index order,
    // so the downward walks below meet the largest size first and, among equal sizes, the later
    // index first.
    std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return sizes[a] < sizes[b]; });
    // Items over maxBytes go to pool -1 before any folder is filled.
    for (int e = n - 1; e >= 0; --e)
        if (sizes[positions[e]] > limits.maxBytes && result.pools[positions[e]] == 0)
            result.pools[positions[e]] = -1;
    long long planned = 0;
    // With both limits, planned is the fewest folders either limit allows for the unplaced items:
    // ceil(max(U / maxItems, S / maxBytes)). For example, eight items of 325 bytes in all, with
    // 100 bytes and 3 items, give ceil(max(2.67, 3.25)) = 4.
    if (limits.maxBehave == 3) {
        double u = 0, s = 0;
        for (int i = 0; i < n; ++i)
            if (result.pools[i] == 0) {
                u += 1;
                s += sizes[i];
            }
        planned = static_cast<long long>(std::ceil(std::max(u / limits.maxItems, s / limits.maxBytes)));
    }
    long long p = 0;
    // Each pass fills one new folder p from empty, largest item first, taking each unplaced item
    // that still fits until the item limit is reached.
    for (;;) {
        double c = 0, r = limits.maxBytes;
        ++p;
        // While p < planned, after each item taken the pass skips unplaced items until skip
        // reaches planned - p, and it also skips any item that does not fit. With sizes 90 down to
        // 5 and planned 4, pass 1 takes 90, passes over 80, 50 and 40, then 30 and 20, which no
        // longer fit, and takes 10. Starting skip at planned lets the first item be taken.
        long long skip = planned;
        for (int e = n - 1; e >= 0; --e) {
            const int item = positions[e];
            // The test is c >= maxItems, so a fractional limit such as 2.5 lets three items in.
            if (limits.itemLimit() && c >= limits.maxItems)
                break;
            if (result.pools[item] != 0)
                continue;
            if (limits.maxBehave == 3 && p < planned) {
                if (p + skip < planned || sizes[item] > r) {
                    ++skip;
                    continue;
                }
                skip = 0;
            }
            // An item fits when its size is at most the room left. An item of exactly maxBytes
            // therefore fills a folder, and a zero-byte item fits even with room 0.
            if (sizes[item] <= r) {
                r -= sizes[item];
                c += 1;
                result.pools[item] = static_cast<int>(p);
            }
        }
        // The loop ends only once no item is left in pool 0. With no items, or with every item
        // oversized, this happens after the first pass and leaves folderCount at 1.
        if (std::none_of(result.pools.begin(), result.pools.end(), [](int pool) { return pool == 0; }))
            break;
    }
    result.folderCount = static_cast<int>(p);
    return result;
}

} // namespace

class tst_Packing : public QObject {
    Q_OBJECT
private slots:
    void packs_data();
    void packs();
    void minimizeMatchesTheWrittenPasses();
    void limitsAreKept();
    void oversized_data();
    void oversized();
    void impossibleLimitsEndThePacking();
};

// sortBehave 1 picks packAlphabetically and 2 picks packMinimizing. pools gives each size's
// expected pool in input order.
void tst_Packing::packs_data()
{
    QTest::addColumn<int>("sortBehave");
    QTest::addColumn<int>("maxBehave");
    QTest::addColumn<double>("maxBytes");
    QTest::addColumn<double>("maxItems");
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<Pools>("pools");
    QTest::addColumn<int>("folders");

    // Alphabetical packing fills folders in list order. 40 + 50 = 90 go into folder 1 and 120 is
    // over the limit. 30 no longer fits, so it opens folder 2 together with 70. 100 takes folder 3
    // and 10 takes folder 4.
    QTest::newRow("example 1: alphabetical, size 100")
        << 1 << 1 << 100.0 << 0.0 << Sizes{40, 50, 120, 30, 70, 100, 10} << Pools{1, 1, -1, 2, 2, 3, 4} << 4;
    QTest::newRow("example 2: alphabetical, 100 and 2 items")
        << 1 << 3 << 100.0 << 2.0 << Sizes{40, 50, 5, 30} << Pools{1, 1, 2, 2} << 2;
    QTest::newRow("example 3: minimize, size 100")
        << 2 << 1 << 100.0 << 0.0 << Sizes{60, 50, 40, 30, 20, 120} << Pools{1, 2, 1, 2, 2, -1} << 2;
    QTest::newRow("example 4: minimize, 100 and 3 items")
        << 2 << 3 << 100.0 << 3.0 << Sizes{90, 80, 50, 40, 30, 20, 10, 5} << Pools{1, 2, 3, 4, 3, 2, 1, 4} << 4;
    QTest::newRow("example 5: minimize, 100 and 2 items")
        << 2 << 3 << 100.0 << 2.0 << Sizes{10, 9, 8, 7, 6} << Pools{1, 2, 3, 1, 2} << 3;

    QTest::newRow("alphabetical: all over the maximum") << 1 << 1 << 10.0 << 0.0 << Sizes{11, 20} << Pools{-1, -1} << 1;
    QTest::newRow("minimize: all over the maximum") << 2 << 1 << 10.0 << 0.0 << Sizes{11, 20} << Pools{-1, -1} << 1;
    QTest::newRow("minimize both: all over the maximum")
        << 2 << 3 << 10.0 << 2.0 << Sizes{11, 20, 30} << Pools{-1, -1, -1} << 1;
    QTest::newRow("alphabetical: empty list") << 1 << 1 << 10.0 << 0.0 << Sizes{} << Pools{} << 1;
    QTest::newRow("minimize: empty list") << 2 << 1 << 10.0 << 0.0 << Sizes{} << Pools{} << 1;
    // After 10 fills folder 1 the room is 0. 1 opens folder 2 and 0 follows it there.
    QTest::newRow("alphabetical: exactly the maximum is placed, room 0 opens the next")
        << 1 << 1 << 10.0 << 0.0 << Sizes{10, 1, 0} << Pools{1, 2, 2} << 2;
    QTest::newRow("minimize: exactly the maximum is placed")
        << 2 << 1 << 10.0 << 0.0 << Sizes{10, 4} << Pools{1, 2} << 2;
    QTest::newRow("alphabetical: zero bytes never open a folder by size")
        << 1 << 1 << 10.0 << 0.0 << Sizes{10, 0, 0} << Pools{1, 1, 1} << 1;
    QTest::newRow("minimize: zero bytes all go into folder 1")
        << 2 << 1 << 10.0 << 0.0 << Sizes{0, 6, 0, 6, 0} << Pools{1, 2, 1, 1, 1} << 2;
    QTest::newRow("alphabetical: item limit equal to the count")
        << 1 << 2 << 0.0 << 3.0 << Sizes{5, 6, 7} << Pools{1, 1, 1} << 1;
    QTest::newRow("alphabetical: one item more opens folder 2")
        << 1 << 2 << 0.0 << 3.0 << Sizes{5, 6, 7, 8} << Pools{1, 1, 1, 2} << 2;
    // With only an item limit no size is over, so even 1e12 is placed.
    QTest::newRow("alphabetical: item limit alone never leaves anything over")
        << 1 << 2 << 0.0 << 1.0 << Sizes{1e12, 0} << Pools{1, 2} << 2;
    QTest::newRow("alphabetical: 2.5 items lets three in")
        << 1 << 2 << 0.0 << 2.5 << Sizes{1, 1, 1, 1, 1, 1, 1} << Pools{1, 1, 1, 2, 2, 2, 3} << 3;
    QTest::newRow("alphabetical: fractional bytes compared as they are")
        << 1 << 1 << 2.5 << 0.0 << Sizes{1, 1.5, 0.5} << Pools{1, 1, 2} << 2;
    // Equal sizes are taken later index first, so the second 6 gets folder 1.
    QTest::newRow("minimize: equal sizes, the later one first")
        << 2 << 1 << 10.0 << 0.0 << Sizes{6, 6, 4} << Pools{2, 1, 1} << 2;
    // U = 6 gives 6 / 2.5 = 2.4, so planned is 3, and the skipping spreads the six items two per
    // folder from the last index back.
    QTest::newRow("minimize both: 2.5 items plans U / 2.5")
        << 2 << 3 << 100.0 << 2.5 << Sizes{1, 1, 1, 1, 1, 1} << Pools{3, 2, 1, 3, 2, 1} << 3;
}

// Runs the chosen routine and compares pools and folder count. The alphabetical callback only
// counts its calls and returns true, and it must be called once per item.
void tst_Packing::packs()
{
    QFETCH(int, sortBehave);
    QFETCH(int, maxBehave);
    QFETCH(double, maxBytes);
    QFETCH(double, maxItems);
    QFETCH(Sizes, sizes);
    QFETCH(Pools, pools);
    QFETCH(int, folders);

    const PackingLimits limits{maxBehave, maxBytes, maxItems};
    int visits = 0;
    const PackingResult result = sortBehave == 1 ? packAlphabetically(sizes, limits, [&] { return ++visits > 0; })
                                                 : packMinimizing(sizes, limits);
    QCOMPARE(result.pools, pools);
    QCOMPARE(result.folderCount, folders);
    QVERIFY(!result.stopped);
    if (sortBehave == 1)
        QCOMPARE(visits, static_cast<int>(sizes.size()));
    if (sortBehave == 2)
        QCOMPARE(literalMinimize(sizes, limits).pools, pools); // the reference itself reads the examples right
}

// The fixed seed makes the 600 rounds repeatable. Sizes are multiples of 4096, some of them zero.
// In about a third of rounds maxItems is a whole number plus one half.
void tst_Packing::minimizeMatchesTheWrittenPasses()
{
    QRandomGenerator random(20240611);
    for (int round = 0; round < 600; ++round) {
        const int n = static_cast<int>(random.bounded(1, 60));
        const int distinct = static_cast<int>(random.bounded(1, 12)); // few values: many ties
        Sizes sizes(n);
        for (double& size : sizes)
            size = 4096.0 * random.bounded(0, distinct) * random.bounded(1, 8);
        // maxBehave is only 3 or 1, so the reference never runs with an item limit alone.
        const PackingLimits limits{random.bounded(2) ? 3 : 1, 4096.0 * random.bounded(1, 40),
                                   random.bounded(1, 8) + (random.bounded(3) == 0 ? 0.5 : 0.0)};
        const PackingResult fast = packMinimizing(sizes, limits);
        const PackingResult literal = literalMinimize(sizes, limits);
        // On a mismatch the case is printed in 4096-byte units so it can be turned into a table
        // row.
        if (fast.pools != literal.pools || fast.folderCount != literal.folderCount) {
            QString row;
            for (double size : sizes)
                row += QString::number(size / 4096) + u' ';
            QFAIL(qPrintable(QStringLiteral("round %1, maxBehave %2, max %3, items %4, sizes/4K: %5")
                                 .arg(round)
                                 .arg(limits.maxBehave)
                                 .arg(limits.maxBytes / 4096)
                                 .arg(limits.maxItems)
                                 .arg(row)));
        }
    }
}

// For each routine and limit kind except minimizing with items alone, random lists must give every
// item a pool of -1 or 1..folderCount. Pool -1 must appear exactly for sizes over a byte limit, no
// numbered folder may be empty, and no folder may exceed either limit.
void tst_Packing::limitsAreKept()
{
    QRandomGenerator random(77);
    for (int round = 0; round < 200; ++round) {
        const int n = static_cast<int>(random.bounded(1, 300));
        Sizes sizes(n);
        for (double& size : sizes)
            size = 4096.0 * random.bounded(0, 50);
        for (int sortBehave : {1, 2}) {
            for (int maxBehave : {1, 2, 3}) {
                if (sortBehave == 2 && maxBehave == 2)
                    continue;
                const PackingLimits limits{maxBehave, 4096.0 * 40, 1.0 + random.bounded(6)};
                const PackingResult result =
                    sortBehave == 1 ? packAlphabetically(sizes, limits) : packMinimizing(sizes, limits);
                // The vectors are indexed by pool number, so slot 0 stays unused.
                std::vector<double> bytes(result.folderCount + 1, 0);
                std::vector<double> items(result.folderCount + 1, 0);
                for (int i = 0; i < n; ++i) {
                    const int pool = result.pools[i];
                    QVERIFY2(pool == -1 || (pool >= 1 && pool <= result.folderCount), "every item is placed");
                    QCOMPARE(pool == -1, limits.sizeLimit() && sizes[i] > limits.maxBytes);
                    if (pool > 0) {
                        bytes[pool] += sizes[i];
                        items[pool] += 1;
                    }
                }
                // When every item is over the limit, folder 1 exists but holds nothing; anyPlaced
                // excuses that case.
                const bool anyPlaced =
                    std::any_of(result.pools.begin(), result.pools.end(), [](int p) { return p > 0; });
                for (int pool = 1; pool <= result.folderCount; ++pool) {
                    QVERIFY2(!anyPlaced || items[pool] > 0, "no numbered folder is empty");
                    if (limits.sizeLimit())
                        QVERIFY(bytes[pool] <= limits.maxBytes);
                    // The check is against maxItems + 1 so that a fractional limit such as 2.5
                    // would allow 3; here maxItems is always a whole number.
                    if (limits.itemLimit())
                        QVERIFY(items[pool] < limits.maxItems + 1);
                }
            }
        }
    }
}

void tst_Packing::oversized_data()
{
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<double>("maxBytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("largest");

    // largest is the largest size of all, whether or not it is over the limit: with none over it
    // is still 5. count counts only sizes strictly over maxBytes.
    QTest::newRow("none over") << Sizes{1, 5, 3} << 5.0 << 0 << 5.0;
    QTest::newRow("exactly the maximum is not over") << Sizes{10, 10} << 10.0 << 0 << 10.0;
    QTest::newRow("one over") << Sizes{1, 12, 3} << 10.0 << 1 << 12.0;
    QTest::newRow("three over, largest given") << Sizes{11, 30, 2, 20} << 10.0 << 3 << 30.0;
}

void tst_Packing::oversized()
{
    QFETCH(Sizes, sizes);
    QFETCH(double, maxBytes);
    QFETCH(int, count);
    QFETCH(double, largest);
    const OversizedItems found = findOversizedItems(sizes, maxBytes);
    QCOMPARE(found.count, count);
    QCOMPARE(found.largest, largest);
}

void tst_Packing::impossibleLimitsEndThePacking()
{
    // A broken limit must never make the packing loop for ever; what it cannot place stays unassigned.
    const PackingResult noItems = packMinimizing(Sizes{1, 2}, PackingLimits{3, 10, 0});
    // A zero item limit with both limits set takes nothing, so both items stay in pool 0.
    QCOMPARE(noItems.pools, (Pools{0, 0}));
    // Every comparison with NaN is false, so nothing fits and nothing is marked oversized.
    const PackingResult noBytes = packMinimizing(Sizes{1, 2}, PackingLimits{1, std::nan(""), 0});
    QCOMPARE(noBytes.pools, (Pools{0, 0}));

    int calls = 0;
    // The callback returns false on its second call, which stops the packing and sets stopped.
    const PackingResult stopped = packMinimizing(Sizes{1, 2, 3}, PackingLimits{1, 10, 0}, [&] { return ++calls < 2; });
    QVERIFY(stopped.stopped);
}

QTEST_GUILESS_MAIN(tst_Packing)
#include "tst_packing.moc"
