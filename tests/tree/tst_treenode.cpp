/*
 * Tests for KTTreeNode: column values, display attributes, child lookup by name, natural sorting,
 * destruction and release, plus NodeIcon's icon keys. Trees are built with treeWith, which gives
 * each child a column-0 name, and read back with childNames in child order.
 * naturalCompareMatchesPaddedKeys checks SortNumericalKT_Module::CompareNumerical against
 * paddedKey, a reference that left-pads each ASCII digit run with zeros. Each data-driven test
 * pairs a _data slot that fills rows with a slot that reads them through QFETCH.
 */
#include "job/SortNumericalKT_Module.h"
#include "platform/Text.h"
#include "tree/KTTreeNode.h"
#include "tree/NodeIcon.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
// Reads the given column of each direct child in child order; a child without that column gives
// the empty text, as the values test shows for reads past the last value.
QStringList childNames(const KTTreeNode& node, int column = 0)
{
    QStringList names;
    for (int i = 0; i < node.ChildCount(); ++i)
        names << node.Child(i)->Value(column);
    return names;
}

// Builds a fresh root with one child per name, in the given order, each name stored in column 0.
KTTreeNodeRef treeWith(const QStringList& names)
{
    auto root = KTTreeNode::create();
    for (const QString& name : names)
        root->AddChild()->Value(0, name);
    return root;
}

// The natural key as the sort-key routine defines it: ASCII digit runs padded to 255.
QString paddedKey(const QString& s)
{
    // Worked example: "a12" becomes "a", then 253 zeros, then "12", so every run of up to 255
    // digits fills 255 places and plain text order becomes numeric order. "0" and "00" both become
    // 255 zeros and count as equal.
    QString key;
    for (qsizetype i = 0; i < s.size();) {
        if (s[i] >= u'0' && s[i] <= u'9') {
            qsizetype end = i;
            while (end < s.size() && s[end] >= u'0' && s[end] <= u'9')
                ++end;
            // Runs of 255 digits or more are kept as they are, so "1" after 255 zeros stays 256
            // characters long and sorts after 255 nines.
            if (end - i < 255)
                key += QString(255 - (end - i), u'0');
            key += s.mid(i, end - i);
            i = end;
        } else {
            // Any character that is not an ASCII digit is copied unchanged; this includes other
            // scripts' digits, such as U+0661.
            key += s[i++];
        }
    }
    return key;
}

int sign(int v)
{
    // Gives -1, 0 or 1; for example v = -7 gives 0 - 1 = -1. Only the sign of a comparison is
    // checked, not its size.
    return (v > 0) - (v < 0);
}
} // namespace

class TestTreeNode : public QObject {
    Q_OBJECT
private slots:
    void values_data();
    void values();
    void attributes();
    void findsChildByName_data();
    void findsChildByName();
    void indexedSearchMatchesLinearSearch();
    void sort_data();
    void sort();
    void sortRecursion();
    void naturalCompareMatchesPaddedKeys();
    void destroy();
    void destroyAndReleaseDeepTree();
    void releasedParentLeavesNoDanglingReference();
    void iconKeys();
};

void TestTreeNode::values_data()
{
    // Each entry is written in list order, so a later entry for the same column overwrites an
    // earlier one.
    QTest::addColumn<QStringList>("assigned"); // "column=text" in order
    QTest::addColumn<int>("read");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("count");

    QTest::newRow("new node") << QStringList{} << 0 << "" << 0;
    // Reading column 5 when only columns 0 and 1 exist returns the empty text and leaves
    // ValueCount at 2.
    QTest::newRow("beyond values does not grow") << QStringList{"0=a", "1=b"} << 5 << "" << 2;
    // Writing column 3 grows the list to 4 entries, so columns 1 and 2 exist and read as empty.
    QTest::newRow("gap filled with empty") << QStringList{"0=a", "3=d"} << 2 << "" << 4;
    QTest::newRow("last assigned") << QStringList{"0=a", "3=d"} << 3 << "d" << 4;
    QTest::newRow("reassigned") << QStringList{"1=x", "1=y"} << 1 << "y" << 2;
    // A negative column reads as empty instead of failing.
    QTest::newRow("negative column") << QStringList{"0=a"} << -1 << "" << 1;
}

void TestTreeNode::values()
{
    QFETCH(QStringList, assigned);
    QFETCH(int, read);
    QFETCH(QString, expected);
    QFETCH(int, count);
    KTTreeNode node;
    for (const QString& a : assigned)
        node.Value(a.section('=', 0, 0).toInt(), a.section('=', 1));
    QCOMPARE(node.Value(read), expected);
    QCOMPARE(node.ValueCount(), count);
    if (count > 2) { // the entries made by growing hold the empty text, not a null one
        QVERIFY(!node.Value(1).isNull());
        QCOMPARE(node.Value(1), QString(""));
    }
}

void TestTreeNode::attributes()
{
    KTTreeNode root;
    QVERIFY(root.IsRoot());
    // Even a root created directly holds attributes, not only nodes made by AddChild.
    QVERIFY(root.Attribs.has_value());

    // A null attribute pointer gives the defaults checked next: black text on white, no picture,
    // no styles, alignment 0.
    auto plain = root.AddChild(nullptr);
    QVERIFY(!plain->IsRoot());
    QCOMPARE(plain->Parent, &root);
    QCOMPARE(plain->Attribs->TextColor, 0x000000u);
    QCOMPARE(plain->Attribs->TextBackground, 0xFFFFFFu);
    QVERIFY(plain->Attribs->NodePicture.isEmpty());
    QVERIFY(!plain->Attribs->TextBold && !plain->Attribs->TextItalic && !plain->Attribs->TextUnderline);
    QVERIFY(!plain->Attribs->UseCustomBackground);
    QCOMPARE(plain->Attribs->Alignment, 0);

    // One prepared attribute object for many children: each child keeps its own copy.
    KTTreeNodeAttribs shared;
    shared.TextColor = 0x123456u;
    shared.TextItalic = true;
    shared.NodePicture = NodeIcon::folderKey();
    // The pointer overload and the value overload both store a copy, so changing shared on the
    // next line and a's bold flag later affect neither b nor the source.
    auto a = root.AddChild(&shared);
    auto b = root.AddChild(shared);
    shared.TextColor = 0xFF0000u;
    QCOMPARE(a->Attribs->TextColor, 0x123456u);
    QCOMPARE(b->Attribs->TextColor, 0x123456u);
    a->Attribs->TextBold = true;
    QVERIFY(!b->Attribs->TextBold);
    QVERIFY(b->Attribs->TextItalic);
    QCOMPARE(b->Attribs->NodePicture, NodeIcon::folderKey());

    // Built from attributes alone, the node is a root and copies shared as it is now, with the red
    // set after a and b were added.
    KTTreeNode copy(&shared);
    QVERIFY(copy.IsRoot());
    QCOMPARE(copy.Attribs->TextColor, 0xFF0000u);
    // The children are plain, a and b, so index 1 is a; indexes 3 and -1 are out of range and give
    // null.
    QCOMPARE(root.ChildCount(), 3);
    QCOMPARE(root.Child(1), a);
    QVERIFY(!root.Child(3));
    QVERIFY(!root.Child(-1));
}

void TestTreeNode::findsChildByName_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<int>("expected"); // index, -1 none

    QTest::newRow("empty") << QStringList{} << "a" << -1;
    QTest::newRow("found") << QStringList{"a", "b", "c"} << "b" << 1;
    QTest::newRow("first of equals") << QStringList{"x", "a", "a"} << "a" << 1;
    QTest::newRow("letter case counts") << QStringList{"A"} << "a" << -1;
    QTest::newRow("missing") << QStringList{"a"} << "b" << -1;
    QStringList many;
    // i % 700 makes f0 to f699 and then f0 to f299 a second time, so "f5" sits at 5 and at 705 and
    // the first must win, while "f700" is never made.
    for (int i = 0; i < 1000; ++i)
        many << QString("f%1").arg(i % 700);
    QTest::newRow("large folder, first of equals") << many << "f5" << 5;
    QTest::newRow("large folder, missing") << many << "f700" << -1;
}

void TestTreeNode::findsChildByName()
{
    QFETCH(QStringList, names);
    QFETCH(QString, wanted);
    QFETCH(int, expected);
    auto root = treeWith(names);
    // findChild gives a raw pointer or null; a match is checked for identity against the child at
    // the expected index.
    KTTreeNode* found = root->findChild(wanted);
    if (expected < 0)
        QVERIFY(!found);
    else
        QCOMPARE(found, root->Child(expected).get());
}

void TestTreeNode::indexedSearchMatchesLinearSearch()
{
    // The index must follow children added after it was built, renames, a sort and a destroyed child.
    auto root = KTTreeNode::create();
    // Reference search: a plain scan by column 0 with textEquals that returns the first match,
    // against which findChild is compared after each change.
    auto linear = [&root](const QString& name) -> KTTreeNode* {
        for (int i = 0; i < root->ChildCount(); ++i)
            if (textEquals(root->Child(i)->Value(0), name))
                return root->Child(i).get();
        return nullptr;
    };
    QStringList probes{"", "n1", "n2", "n10", "n41", "dup", "renamed", "zz"};
    // Every probe must give the same node from both searches; the label names the stage that
    // failed.
    auto check = [&](const char* when) {
        for (const QString& p : probes)
            if (root->findChild(p) != linear(p))
                QFAIL(qPrintable(QString("%1: %2").arg(when, p)));
    };
    for (int i = 0; i < 50; ++i)
        root->AddChild()->Value(0, QString("n%1").arg(i));
    check("built");
    auto unnamed = root->AddChild(); // an unnamed child answers to the empty name
    check("unnamed");
    root->AddChild()->Value(0, "dup");
    root->AddChild()->Value(0, "dup");
    // Renaming n2 makes "dup" appear at index 2, ahead of the two added at the end, so the index
    // must now answer with index 2.
    root->Child(2)->Value(0, "dup");
    check("duplicates");
    // n2's old name "dup" goes away, and the unnamed child takes "n10", a duplicate of the child
    // at index 10, which must stay the first match.
    root->Child(2)->Value(0, "renamed");
    unnamed->Value(0, "n10");
    check("renamed");
    // A descending sort moves every child, so an index keyed by old positions would disagree with
    // the scan.
    root->Sort(0, false, false);
    check("sorted descending");
    // The destroyed child stays in the list with no values, so it reads as empty in column 0 and
    // both searches must agree about it for the empty probe too.
    root->Child(0)->Destroy();
    check("child destroyed");
}

void TestTreeNode::sort_data()
{
    QTest::addColumn<QStringList>("names"); // column 0; "-" = no values at all
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("numbers by value") << QStringList{"Disk 10", "Disk 2", "Disk 1"} << true
                                      << QStringList{"Disk 1", "Disk 2", "Disk 10"};
    QTest::newRow("descending is the reverse")
        << QStringList{"Disk 10", "Disk 2", "Disk 1"} << false << QStringList{"Disk 10", "Disk 2", "Disk 1"};
    QTest::newRow("suffix after number") << QStringList{"Disk 10a", "Disk 10", "Disk 9"} << true
                                         << QStringList{"Disk 9", "Disk 10", "Disk 10a"};
    // A child with no values sorts as the empty text: first when ascending, last when descending.
    QTest::newRow("missing values first") << QStringList{"b", "-", "a"} << true << QStringList{"", "a", "b"};
    QTest::newRow("missing values last descending") << QStringList{"b", "-", "a"} << false << QStringList{"b", "a", ""};
    // Compared by character code, 'B' (0x42) comes before 'a' (0x61).
    QTest::newRow("letter case by code") << QStringList{"b", "B", "a"} << true << QStringList{"B", "a", "b"};
    // Digit runs after the point are also compared as numbers, so 10 comes after 9.
    QTest::newRow("separated numbers") << QStringList{"1.10", "1.5", "1.9"} << true
                                       << QStringList{"1.5", "1.9", "1.10"};
}

void TestTreeNode::sort()
{
    QFETCH(QStringList, names);
    QFETCH(bool, ascending);
    QFETCH(QStringList, expected);
    auto root = KTTreeNode::create();
    for (const QString& n : names) {
        auto child = root->AddChild();
        if (n != "-")
            child->Value(0, n);
    }
    // The third argument is false, so only the direct children are reordered; sortRecursion shows
    // that true also reaches grandchildren.
    root->Sort(0, ascending, false);
    QCOMPARE(childNames(*root), expected);
    // After sorting, each child must report its new position, so the sort also renumbers the
    // children.
    for (int i = 0; i < root->ChildCount(); ++i)
        QCOMPARE(root->Child(i)->indexInParent(), i);
}

void TestTreeNode::sortRecursion()
{
    // Equal keys: ascending keeps their order, descending gives the exact reverse.
    auto root = KTTreeNode::create();
    for (const char* tag : {"first", "second", "third"}) {
        auto c = root->AddChild();
        // "file01" and "file1" have equal natural keys: both pad to "file" plus 255 digits, with
        // 253 zeros before "01" and 254 before "1", so all four children tie.
        c->Value(0, "file01");
        c->Value(1, tag);
    }
    root->AddChild()->Value(0, "file1");
    root->Sort(0, true, false);
    // With all keys equal, ascending keeps insertion order; the fourth child has no column 1 and
    // reads empty.
    QCOMPARE(childNames(*root, 1), (QStringList{"first", "second", "third", ""}));
    root->Sort(0, false, false);
    // Descending is the exact reverse of the ascending order, not a stable sort in the other
    // direction.
    QCOMPARE(childNames(*root, 1), (QStringList{"", "third", "second", "first"}));

    auto tree = treeWith({"b", "a"});
    for (int i = 0; i < 2; ++i)
        for (const char* n : {"y", "x"})
            tree->Child(i)->AddChild()->Value(0, n);
    // Without recursion, each child keeps its children in their added order, "y" then "x".
    tree->Sort(0, true, false);
    QCOMPARE(childNames(*tree), (QStringList{"a", "b"}));
    QCOMPARE(childNames(*tree->Child(0)), (QStringList{"y", "x"}));
    // With recursion, every node's children are sorted, at each level.
    tree->Sort(0, true, true);
    QCOMPARE(childNames(*tree->Child(0)), (QStringList{"x", "y"}));
    QCOMPARE(childNames(*tree->Child(1)), (QStringList{"x", "y"}));
}

void TestTreeNode::naturalCompareMatchesPaddedKeys()
{
    // A fixed seed makes the random names the same on every run, so a failure can be repeated.
    QRandomGenerator rng(20240601);
    // Beside ASCII digits and letters, the alphabet holds a point, a space, a dash, a non-ASCII
    // digit, an accented letter and a capital, so that non-digits near digits are covered.
    const QString alphabet = QStringLiteral("0123456789ab. -\u0663\u00e9Z");
    auto randomName = [&]() {
        QString s;
        const int length = rng.bounded(8);
        for (int i = 0; i < length; ++i) {
            if (rng.bounded(12) == 0) // a long run of digits, around the 255 limit
                s += QString(250 + rng.bounded(12), QChar(u'0' + rng.bounded(10)));
            else
                s += alphabet[rng.bounded(alphabet.size())];
        }
        return s;
    };
    // Fixed edge cases: leading zeros that must tie, mixed letters and digits, a point between
    // numbers, and digit runs just at, just over and well over 255.
    QStringList names{"",
                      "0",
                      "00",
                      "1",
                      "01",
                      "001",
                      "a",
                      "a1",
                      "a01",
                      "a1b",
                      "a10",
                      "1.5",
                      "1.05",
                      QString(255, u'9'),
                      QString(255, u'0') + "1",
                      QString(300, u'1'),
                      "\u0661"};
    for (int i = 0; i < 3000; ++i)
        names << randomName();
    // Each name is compared with its successor and with names[(i * 7) % size], which pairs names
    // from far apart in the list as well as neighbours.
    for (int i = 0; i + 1 < names.size(); ++i) {
        for (const QString& other : {names[i + 1], names[(i * 7) % names.size()]}) {
            // Only signs are compared, so CompareNumerical may return any magnitude as long as the
            // order agrees with the padded keys.
            const int expected = sign(compareText(paddedKey(names[i]), paddedKey(other)));
            const int got = sign(SortNumericalKT_Module::CompareNumerical(names[i], other));
            if (expected != got)
                QFAIL(qPrintable(QString("'%1' vs '%2': %3, expected %4").arg(names[i], other).arg(got).arg(expected)));
        }
    }
}

void TestTreeNode::destroy()
{
    auto root = KTTreeNode::create();
    root->Value(0, "root");
    auto only = root->AddChild();
    only->Value(0, "only");
    auto grandchild = only->AddChild();
    grandchild->Value(1, "deep");

    // Destroying the root also empties each descendant: children, values and attributes are
    // cleared and each parent link is dropped.
    root->Destroy();
    QCOMPARE(root->ChildCount(), 0);
    QCOMPARE(root->ValueCount(), 0);
    QVERIFY(!root->Attribs);
    for (const auto& node : {only, grandchild}) {
        QVERIFY(!node->Parent);
        QCOMPARE(node->ChildCount(), 0);
        QCOMPARE(node->ValueCount(), 0);
        QVERIFY(!node->Attribs);
    }
    root->Destroy(); // again: nothing more happens
    QCOMPARE(root->ChildCount(), 0);

    // A destroyed child stays in its parent's list, without its parent.
    auto parent = treeWith({"a", "b"});
    // The reference kept in b keeps the node reachable after Destroy, so its state can still be
    // checked.
    auto b = parent->Child(1);
    b->Destroy();
    QCOMPARE(parent->ChildCount(), 2);
    QVERIFY(!b->Parent);
}

void TestTreeNode::destroyAndReleaseDeepTree()
{
    // Folder trees can be deeper than the stack allows recursion.
    auto makeChain = [] {
        auto root = KTTreeNode::create();
        KTTreeNode* node = root.get();
        for (int i = 0; i < 200000; ++i)
            node = node->AddChild().get();
        return root;
    };
    auto destroyed = makeChain();
    // Destroy, release and recursive sort must each handle this depth; reaching the end of the
    // test is the check.
    destroyed->Destroy();
    QCOMPARE(destroyed->ChildCount(), 0);
    auto released = makeChain();
    released.reset(); // no crash
    auto sorted = makeChain();
    sorted->Sort(0, true, true);
}

void TestTreeNode::releasedParentLeavesNoDanglingReference()
{
    auto root = treeWith({"a", "b"});
    // Holding a reference to the first child keeps it alive once the root's last reference is
    // dropped.
    KTTreeNodeRef kept = root->Child(0);
    auto grandchild = kept->AddChild();
    root.reset();
    // The released root must not leave a parent pointer behind in a child that outlives it, while
    // the child keeps its own children.
    QVERIFY(!kept->Parent);
    QCOMPARE(kept->ChildCount(), 1);
    QCOMPARE(grandchild->Parent, kept.get());
}

void TestTreeNode::iconKeys()
{
    // The extension is matched without regard to letter case, so ".JPG" gives the JPEG key.
    QCOMPARE(NodeIcon::keyForFileName("photo.JPG"), QString("image/jpeg"));
    QCOMPARE(NodeIcon::keyForFileName("notes.txt"), QString("text/plain"));
    // A name without an extension falls back to the generic binary key.
    QCOMPARE(NodeIcon::keyForFileName("no extension"), QString("application/octet-stream"));
    QVERIFY(NodeIcon::folderKey() != NodeIcon::packageKey());
    QVERIFY(NodeIcon::folderKey() != NodeIcon::linkKey());
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TestTreeNode)
#include "tst_treenode.moc"
