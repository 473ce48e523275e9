/*
 * Checks how the list builder's rename step picks tags: the four-letter counter, the test that
 * refuses a tag some name already begins with, the candidate each mode proposes for a given
 * attempt, and the switch to long random tags. The static helpers are called directly, with
 * Random's source pinned to one fraction or to a scripted list. The stage tests build a folder
 * tree, run the stage through a scripted host, and read back three things: each item's tag, the
 * destination names the stage collected, and the progress events. cleanup clears the random source
 * after every test function, so a script set by one test does not reach the next.
 */
#include "platform/Random.h"
#include "stages/listbuilder/RenameTags.h"
#include "support/ListBuilderRun.h"

#include <QtTest>
#include <atomic>

using namespace ListBuilderRun;

namespace {
// A random source that gives the listed fractions in turn, then the last one for ever.
std::function<double()> scripted(QList<double> fractions, std::atomic<int>* draws = nullptr)
{
    // The lambda is not mutable, so the position lives behind a shared pointer. Every copy of the
    // returned std::function advances the same counter.
    auto next = std::make_shared<int>(0);
    return [fractions, next, draws]() {
        // Every call is counted, whichever fraction it returns, so a test can check exactly how
        // many draws the code consumed.
        if (draws)
            ++*draws;
        // The index is clamped to the last entry. For {0.0417, 0.0417, 0.5} the calls give 0.0417,
        // 0.0417, then 0.5 on every later call.
        const int i = std::min<int>(*next, int(fractions.size()) - 1);
        ++*next;
        return fractions.at(i);
    };
}
} // namespace

class TestRenameTags : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function, including each data row, so the next test starts without a
    // scripted or fixed source.
    void cleanup() { Random::setSource(nullptr); }
    void intToLetters_data();
    void intToLetters();
    void tagTest_data();
    void tagTest();
    void candidates_data();
    void candidates();
    void randomModesSwitchToLongTags_data();
    void randomModesSwitchToLongTags();
    void tagsThroughTheStage_data();
    void tagsThroughTheStage();
    void cancelAtTagKeepsTheTag();
};

// The expected letters count in base 26 with a as zero, padded to four letters. For example, 26 =
// 1×26 + 0 gives "aaba", and 676 = 26² gives "abaa". At 26⁴ a fifth letter appears ("baaaa"), and
// a negative input gives "aaaa".
void TestRenameTags::intToLetters_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("letters");
    QTest::newRow("0") << qint64(0) << "aaaa";
    QTest::newRow("1") << qint64(1) << "aaab";
    QTest::newRow("25") << qint64(25) << "aaaz";
    QTest::newRow("26") << qint64(26) << "aaba";
    QTest::newRow("675") << qint64(675) << "aazz";
    QTest::newRow("676") << qint64(676) << "abaa";
    QTest::newRow("26^3") << qint64(17576) << "baaa";
    QTest::newRow("26^4 - 1") << qint64(456975) << "zzzz";
    QTest::newRow("26^4") << qint64(456976) << "baaaa";
    QTest::newRow("below 0") << qint64(-3) << "aaaa";
}

void TestRenameTags::intToLetters()
{
    QFETCH(qint64, n);
    QFETCH(QString, letters);
    QCOMPARE(RenameTags::IntToLetters(n), letters);
}

// A tag is refused only when some name starts with it, with letter case compared exactly. The last
// row shows the test is one-way: a name that is a prefix of the tag does not refuse it.
void TestRenameTags::tagTest_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("okay");
    QTest::newRow("empty list accepts") << QStringList{} << "abcd-" << true;
    QTest::newRow("shorter name never refuses") << QStringList{"ab"} << "abcd-" << true;
    QTest::newRow("name beginning with the tag refuses") << QStringList{"x", "abcd-x", "y"} << "abcd-" << false;
    QTest::newRow("equal name refuses") << QStringList{"abcd-"} << "abcd-" << false;
    QTest::newRow("letter case counts") << QStringList{"ABCD-x"} << "abcd-" << true;
    QTest::newRow("a tag that begins with an earlier tag passes") << QStringList{"Photos-"} << "Photos-Old-" << true;
}

void TestRenameTags::tagTest()
{
    QFETCH(QStringList, names);
    QFETCH(QString, tag);
    QFETCH(bool, okay);
    QCOMPARE(RenameTags::IsThisTagOkay(names, tag), okay);
}

// The modes as these rows use them: 1 off, 2 folder name, 3 random number, 4 ascending number, 5
// random letters, 6 ascending letters; any other value yields an empty candidate. The counting
// modes use attempt − 1, so name mode's first attempt is the bare name. From the 10001st attempt
// the number widens to seven digits: 10000 becomes "0010000".
void TestRenameTags::candidates_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint64>("attempt");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("candidate");
    QTest::newRow("off") << 1 << qint64(1) << 0.0 << "";
    QTest::newRow("unknown mode") << 7 << qint64(1) << 0.0 << "";
    QTest::newRow("name, first") << 2 << qint64(1) << 0.0 << "Photos-";
    QTest::newRow("name, second") << 2 << qint64(2) << 0.0 << "Photos 0001-";
    QTest::newRow("name, 10000th") << 2 << qint64(10000) << 0.0 << "Photos 9999-";
    QTest::newRow("name, 10001st") << 2 << qint64(10001) << 0.0 << "Photos 0010000-";
    QTest::newRow("ascending, first") << 4 << qint64(1) << 0.0 << "0000-";
    QTest::newRow("ascending, after 9999") << 4 << qint64(10001) << 0.0 << "0010000-";
    QTest::newRow("letters, first") << 6 << qint64(1) << 0.0 << "aaaa-";
    QTest::newRow("letters, after zzzz") << 6 << qint64(456977) << 0.0 << "baaaa-";
    // The fraction becomes a four-digit number: 0.0417 gives "0417". From attempt 20002 it becomes
    // seven digits instead: 0.0000003 gives "0000003".
    QTest::newRow("random number") << 3 << qint64(1) << 0.0417 << "0417-";
    QTest::newRow("random number, top") << 3 << qint64(20001) << 0.99999999 << "9999-";
    QTest::newRow("random number, long") << 3 << qint64(20002) << 0.0000003 << "0000003-";
    // Each letter takes its own draw, rounded from the fraction times 25: 0.48 × 25 = 12, which is
    // "m". Past attempt 20001 there are eight letters, so a fraction just under 1 gives
    // "zzzzzzzz".
    QTest::newRow("random letters") << 5 << qint64(1) << 0.48 << "mmmm-";
    QTest::newRow("random letters, long") << 5 << qint64(20002) << 1.0 - 1e-12 << "zzzzzzzz-";
}

void TestRenameTags::candidates()
{
    QFETCH(int, mode);
    QFETCH(qint64, attempt);
    QFETCH(double, fraction);
    QFETCH(QString, candidate);
    // A constant source, so every draw inside the one Candidate call sees the same fraction.
    Random::setSource([fraction] { return fraction; });
    QCOMPARE(RenameTags::Candidate(mode, attempt, "Photos"), candidate);
}

// With every short body refused, the 20002nd attempt draws a long one.
void TestRenameTags::randomModesSwitchToLongTags_data()
{
    // Each row passes its short tag as an existing name. A zero fraction always yields that tag,
    // so every short attempt is refused.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("tag");
    QTest::newRow("numbers") << 3 << "0000-"
                             << "5000000-";
    QTest::newRow("letters") << 5 << "aaaa-"
                             << "nnnnnnnn-"; // 0.5 × 25 = 12.5 rounds up
}

void TestRenameTags::randomModesSwitchToLongTags()
{
    QFETCH(int, mode);
    QFETCH(QString, refused);
    QFETCH(QString, tag);
    // A short random number takes one draw and a short letter tag takes four. A long letter tag
    // takes eight, hence the 8 in the draw count below.
    const int drawsPerShort = mode == 3 ? 1 : 4;
    // For numbers: 20001 zeros are each refused as "0000-", then 0.5 × 10⁷ gives "5000000-", for
    // 20002 draws in all.
    QList<double> fractions(20001 * drawsPerShort, 0.0);
    fractions.append(0.5);
    std::atomic<int> draws{0};
    Random::setSource(scripted(fractions, &draws));
    QCOMPARE(RenameTags::ChooseTag(mode, "x", {refused}), tag);
    // The count proves the short form is tried exactly 20001 times and that nothing is drawn after
    // the long tag is accepted.
    QCOMPARE(draws.load(), 20001 * drawsPerShort + (mode == 3 ? 1 : 8));
}

// The tag examples, each source folder holding "Sub/f": the tags in source order, and what the
// destination holds beforehand.
void TestRenameTags::tagsThroughTheStage_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("destination");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QList<double>>("random");
    QTest::addColumn<QStringList>("tags");

    QTest::newRow("off") << 1 << QStringList{} << QStringList{"a/Photos", "b/Photos"} << QList<double>{}
                         << QStringList{"", ""};
    // Two folders of one name: the second is refused by the first's tag, which the stage has
    // already collected, so it takes "Photos 0001-".
    QTest::newRow("name, two folders of one name") << 2 << QStringList{} << QStringList{"a/Photos", "b/Photos"}
                                                   << QList<double>{} << QStringList{"Photos-", "Photos 0001-"};
    QTest::newRow("name, clash with a destination file")
        << 2 << QStringList{"Photos-2019.jpg"} << QStringList{"a/Photos"} << QList<double>{}
        << QStringList{"Photos 0001-"};
    // Files in nested destination folders count too: "Photos-x" deep below refuses "Photos-".
    QTest::newRow("name, clash in a destination subfolder")
        << 2 << QStringList{"deep/er/Photos-x"} << QStringList{"a/Photos"} << QList<double>{}
        << QStringList{"Photos 0001-"};
    QTest::newRow("name, longer name after shorter") << 2 << QStringList{} << QStringList{"a/Photos", "b/Photos-Old"}
                                                     << QList<double>{} << QStringList{"Photos-", "Photos-Old-"};
    // Order matters here. "Photos-Old-" is taken first and begins with "Photos-", so the shorter
    // folder has to use the numbered form.
    QTest::newRow("name, shorter name after longer") << 2 << QStringList{} << QStringList{"b/Photos-Old", "a/Photos"}
                                                     << QList<double>{} << QStringList{"Photos-Old-", "Photos 0001-"};
    QTest::newRow("ascending numbers") << 4 << QStringList{} << QStringList{"a/x", "b/y", "c/z"} << QList<double>{}
                                       << QStringList{"0000-", "0001-", "0002-"};
    // "0000-a.txt" and "0001-b.txt" refuse the first two numbers, so counting starts at 0002.
    QTest::newRow("ascending numbers past destination names")
        << 4 << QStringList{"x.txt", "0000-a.txt", "0001-b.txt"} << QStringList{"a/x", "b/y", "c/z"} << QList<double>{}
        << QStringList{"0002-", "0003-", "0004-"};
    QTest::newRow("ascending letters") << 6 << QStringList{} << QStringList{"a/x", "b/y", "c/z"} << QList<double>{}
                                       << QStringList{"aaaa-", "aaab-", "aaac-"};
    // The second draw repeats the first folder's tag and is refused, so the third fraction, 0.5,
    // gives "5000-".
    QTest::newRow("random numbers, a repeat is drawn again")
        << 3 << QStringList{} << QStringList{"a/x", "b/y"} << QList<double>{0.0417, 0.0417, 0.5}
        << QStringList{"0417-", "5000-"};
    // All-zero draws give "aaaa-", which the destination file refuses. The next four give
    // 0.64×25=16 q, 0.04×25=1 b, 0.92×25=23 x, 0.16×25=4 e, which is "qbxe".
    QTest::newRow("random letters, a destination clash is drawn again")
        << 5 << QStringList{"aaaa-old.txt"} << QStringList{"a/x"} << QList<double>{0, 0, 0, 0, 0.64, 0.04, 0.92, 0.16}
        << QStringList{"qbxe-"};
}

void TestRenameTags::tagsThroughTheStage()
{
    QFETCH(int, mode);
    QFETCH(QStringList, destination);
    QFETCH(QStringList, sources);
    QFETCH(QList<double>, random);
    QFETCH(QStringList, tags);

    // Without a script, a fixed seed keeps any draw the run makes repeatable.
    if (!random.isEmpty())
        Random::setSource(scripted(random));
    else
        Random::seed(7);
    Tree t;
    // A trailing slash makes a folder. Every source gets "Sub/f", so each source produces exactly
    // one item.
    QStringList lines{"dest/"};
    for (const QString& d : destination)
        lines.append("dest/" + d);
    QList<FolderItem> folders;
    for (const QString& s : sources) {
        lines.append(s + "/Sub/f");
        folders.append(t.item(s));
    }
    QVERIFY(t.build(lines));

    ScriptedHost host;
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = unsplitJob(folders, t.item("dest"), mode);
    QCOMPARE(run(stage, owner, wu), QString("ListBuildingDone"));

    QStringList itemTags;
    for (const auto& item : wu->QLWorkItems) {
        itemTags.append(item->Tag);
        // The file f sits one folder down, so its relative path is just Sub.
        QCOMPARE(item->SourceRelPath, QStringList{"Sub"});
    }
    QCOMPARE(itemTags, tags);
    const QStringList collected = stage.destFolderNames();
    // The stage adds each chosen tag after the names it found in the destination, so the tags are
    // the last entries. In off mode nothing is collected at all.
    if (mode == 1)
        QVERIFY(collected.isEmpty());
    else
        QCOMPARE(collected.mid(collected.size() - tags.size()), tags);
    const QString caption = mode == 1 ? "Checking Source Folders" : "Checking Source Folders / Creating Tags";
    QCOMPARE(host.events("Part3_SourceListBuild_Started").value(0).args.value(0), caption);
    // One progress event per source folder before its walk, with the items checked so far; its folder Sub is no
    // item.
    QStringList progress;
    for (const TraceEvent& e : host.events("Part3_SourceListBuild_ProgressUpdate"))
        progress.append(e.args.value(0));
    // For two sources the expected list is 0, 0, 0, 1, 1, 1, 2.
    QStringList expected{"0"};
    for (int i = 0; i < sources.size(); ++i)
        expected << QString::number(i) << QString::number(i) << QString::number(i + 1);
    QCOMPARE(progress, expected);
}

void TestRenameTags::cancelAtTagKeepsTheTag()
{
    Tree t;
    QVERIFY(t.build({"dest/", "s1/f", "s2/g"}));
    ScriptedHost host;
    // Progress events: the step's first, s1's tag, s1's child, then s2's tag.
    host.answerAt("Part3_SourceListBuild_ProgressUpdate", 4, true);
    ListBuilderHost owner(host);
    Mr_ListBuilderClass stage(&owner);
    const auto wu = unsplitJob({t.item("s1"), t.item("s2")}, t.item("dest"), 4);
    QCOMPARE(run(stage, owner, wu), QString("ListBuildingFailed"));
    QCOMPARE(owner.failedMessage(), QString("User cancelled."));
    QCOMPARE(host.count("ListBuildingFailed"), 1);
    // s2's tag was chosen before the cancel and stays collected, but s2 is never walked, so only
    // s1's f becomes an item.
    QCOMPARE(stage.destFolderNames(), (QStringList{"0000-", "0001-"}));
    QCOMPARE(itemTexts(*wu), QStringList{"f"});
}

QTEST_GUILESS_MAIN(TestRenameTags)
#include "tst_renametags.moc"
