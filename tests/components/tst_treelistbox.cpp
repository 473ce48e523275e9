/*
 * Exercises KTTreeListBox with trees built from short text descriptions and an Owner that records
 * each Events callback in trace. init gives every test a fresh Owner and a shown list, and cleanup
 * deletes the list. The tests check which rows are shown after assigning, replacing and clearing a
 * tree, that replaced trees are taken apart, how expanding and collapsing change the visible rows,
 * the per-cell value hook, fonts, colours and backgrounds taken from node attributes, and how keys
 * and double clicks are shared between the list and its owner.
 */
#include "components/KTTreeListBox.h"
#include "tree/NodeIcon.h"

#include <QFont>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QThread>

namespace {
class Owner : public KTTreeListBox::Events {
public:
    QStringList trace;
    // Returned from DoubleClick and KeyDown; true tells the list the owner has handled the event.
    bool handleDoubleClick = false;
    bool handleKeys = false;
    bool expandOnNewTree = false;
    // Set by init so ValidTreeWasAdded can act on the list during the callback.
    KTTreeListBox* list = nullptr;

    bool DoubleClick() override
    {
        trace << "DoubleClick";
        return handleDoubleClick;
    }
    bool KeyDown(const QString& key) override
    {
        // Records the code of the key text's first character, or 0 for an empty key text.
        trace << QString("KeyDown %1").arg(key.isEmpty() ? 0 : key.at(0).unicode());
        return handleKeys;
    }
    void EnterValueFromTree(int row, int column, QString& value) override
    {
        trace << QString("Enter %1,%2 %3").arg(row).arg(column).arg(value);
        // Column 1 gets " bytes" appended; valueHook checks that the list shows the changed text
        // while the node keeps its own.
        if (column == 1)
            value = value + " bytes";
    }
    void ValidTreeWasAdded() override
    {
        trace << "ValidTreeWasAdded";
        if (expandOnNewTree) // as the job window does, while the list still holds its section
            list->setRowExpanded(0, true);
    }
};

// A tree from a compact description: names, "/" opens the children of the name before it, "." closes.
// "root / a b / b1 b2 . c ." = root with a, b (with b1, b2) and c.
KTTreeNodeRef makeTree(const QString& description)
{
    KTTreeNodeRef root;
    // Open parents: "/" pushes the last named node, "." pops it, and each later name becomes a
    // child of the top entry, so every name after the first must come inside an open "/".
    QList<KTTreeNode*> stack;
    KTTreeNode* last = nullptr;
    for (const QString& word : description.split(' ', Qt::SkipEmptyParts)) {
        if (word == "/") {
            stack.push_back(last);
        } else if (word == ".") {
            stack.pop_back();
        } else if (!root) {
            root = KTTreeNode::create();
            root->Value(0, word);
            last = root.get();
        } else {
            auto child = stack.back()->AddChild();
            child->Value(0, word);
            last = child.get();
        }
    }
    return root;
}

QStringList shownNames(const KTTreeListBox& list)
{
    QStringList names;
    // Goes by the list's own row numbering through ObjectCount and Object, not by the view.
    for (int row = 0; row < list.ObjectCount(); ++row)
        names << list.Object(row)->Value(0);
    return names;
}

QList<KTTreeNodeRef> allNodes(const KTTreeNodeRef& root)
{
    // Breadth-first: the loop re-reads nodes.size(), so children appended while walking are
    // visited in turn, and holding the refs lets a test inspect nodes after the tree is replaced.
    QList<KTTreeNodeRef> nodes{root};
    for (int i = 0; i < nodes.size(); ++i)
        for (int c = 0; c < nodes[i]->ChildCount(); ++c)
            nodes << nodes[i]->Child(c);
    return nodes;
}

bool takenApart(const KTTreeNodeRef& node)
{
    // A node counts as taken apart only when it has no parent, no children, no values and no
    // attributes left.
    return !node->Parent && node->ChildCount() == 0 && node->ValueCount() == 0 && !node->Attribs;
}
} // namespace

class TestTreeListBox : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void assignNullToEmptyList();
    void assignRootWithoutChildren();
    void replaceAndClearTakeOldTreeApart();
    void assigningTheShownTreeChangesNothing();
    void closingTheListTakesTreeApart();
    void assignFromWorkerThread();
    void expandAndCollapse_data();
    void expandAndCollapse();
    void valueHook();
    void cellAttributes();
    void backgrounds();
    void arrowKeys_data();
    void arrowKeys();
    void otherKeys();
    void doubleClick_data();
    void doubleClick();

private:
    KTTreeListBox* m_list = nullptr;
    Owner m_owner;
};

void TestTreeListBox::init()
{
    // A fresh Owner each test, since trace and the flags would otherwise carry over; list is set
    // again because the assignment cleared it.
    m_owner = Owner();
    m_list = new KTTreeListBox;
    m_list->setObjectName("PreListBox");
    m_list->setEvents(&m_owner);
    m_owner.list = m_list;
    m_list->resize(300, 200);
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list));
}

void TestTreeListBox::cleanup()
{
    // delete on nullptr does nothing, which covers tests that delete the list themselves.
    delete m_list;
    m_list = nullptr;
}

void TestTreeListBox::assignNullToEmptyList()
{
    m_list->TreeRoot(nullptr);
    QCOMPARE(m_list->ObjectCount(), 0);
    QVERIFY(m_owner.trace.isEmpty());
}

void TestTreeListBox::assignRootWithoutChildren()
{
    auto root = makeTree("alone");
    // Each cell passes through EnterValueFromTree before ValidTreeWasAdded is raised.
    m_list->TreeRoot(root);
    QCOMPARE(m_list->ObjectCount(), 1);
    QCOMPARE(m_list->Object(0), root.get());
    QCOMPARE(m_list->Cell(0, 0), QString("alone"));
    QVERIFY(!m_list->model()->hasChildren(m_list->indexOfRow(0))); // a plain row
    QCOMPARE(m_owner.trace, (QStringList{"Enter 0,0 alone", "ValidTreeWasAdded"}));
}

void TestTreeListBox::replaceAndClearTakeOldTreeApart()
{
    // "one" has children a (holding a1) and b; expanding rows 0 and 1 shows one, a, a1 and b.
    auto first = makeTree("one / a / a1 . b .");
    const auto firstNodes = allNodes(first);
    m_list->TreeRoot(first);
    m_list->setRowExpanded(0, true);
    m_list->setRowExpanded(1, true);
    QCOMPARE(m_list->ObjectCount(), 4);

    auto second = makeTree("two / x .");
    // Replacing takes every node of the old tree apart, and the new root starts collapsed.
    m_list->TreeRoot(second);
    for (const auto& node : firstNodes)
        QVERIFY(takenApart(node));
    QCOMPARE(shownNames(*m_list), QStringList{"two"});
    QVERIFY(!m_list->isRowExpanded(0));

    const auto secondNodes = allNodes(second);
    m_owner.trace.clear();
    m_list->TreeRoot(nullptr);
    QCOMPARE(m_list->ObjectCount(), 0);
    for (const auto& node : secondNodes)
        QVERIFY(takenApart(node));
    QVERIFY(m_owner.trace.isEmpty()); // null raises nothing
}

void TestTreeListBox::assigningTheShownTreeChangesNothing()
{
    auto root = makeTree("root / a b .");
    m_list->TreeRoot(root);
    m_list->setRowExpanded(0, true);
    m_owner.trace.clear();
    // Assigning the root already shown raises no callbacks, keeps the expansion and leaves the
    // children in place.
    m_list->TreeRoot(root);
    QVERIFY(m_owner.trace.isEmpty());
    QCOMPARE(shownNames(*m_list), (QStringList{"root", "a", "b"}));
    QCOMPARE(root->ChildCount(), 2);
}

void TestTreeListBox::closingTheListTakesTreeApart()
{
    auto root = makeTree("root / a .");
    const auto nodes = allNodes(root);
    m_list->TreeRoot(root);
    // Deleting the list takes its tree apart; m_list is cleared so cleanup does not delete it a
    // second time.
    delete m_list;
    m_list = nullptr;
    for (const auto& node : nodes)
        QVERIFY(takenApart(node));
}

void TestTreeListBox::assignFromWorkerThread()
{
    auto root = makeTree("built / elsewhere .");
    // TreeRoot is called off the GUI thread; the row may appear only after the worker ends, so
    // QTRY waits for it.
    QThread* worker = QThread::create([this, root] { m_list->TreeRoot(root); });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    QTRY_COMPARE(m_list->ObjectCount(), 1);
    QCOMPARE(m_list->Object(0), root.get());
}

void TestTreeListBox::expandAndCollapse_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QStringList>("steps"); // "+row" expand, "-row" collapse, by shown row
    QTest::addColumn<QStringList>("shown");

    // root has a, b and c; b has b1 and b2; b2 has deep. Row numbers in steps are those shown at
    // that step, so "+4" after "+0" and "+2" opens b2.
    const QString tree = "root / a b / b1 b2 / deep . . c .";
    QTest::newRow("assigned") << tree << QStringList{} << QStringList{"root"};
    QTest::newRow("one level") << tree << QStringList{"+0"} << QStringList{"root", "a", "b", "c"};
    QTest::newRow("child opened") << tree << QStringList{"+0", "+2"} << QStringList{"root", "a", "b", "b1", "b2", "c"};
    QTest::newRow("grandchild opened") << tree << QStringList{"+0", "+2", "+4"}
                                       << QStringList{"root", "a", "b", "b1", "b2", "deep", "c"};
    QTest::newRow("closing the root drops all") << tree << QStringList{"+0", "+2", "+4", "-0"} << QStringList{"root"};
    // After closing and reopening the root, b shows closed again: expansion is not kept below a
    // collapsed row.
    QTest::newRow("reopened children come back closed")
        << tree << QStringList{"+0", "+2", "-0", "+0"} << QStringList{"root", "a", "b", "c"};
    QTest::newRow("closing a child keeps its siblings")
        << tree << QStringList{"+0", "+2", "-2"} << QStringList{"root", "a", "b", "c"};
    // Row 1 is a, which has no children.
    QTest::newRow("a plain row opens nothing") << tree << QStringList{"+0", "+1"} << QStringList{"root", "a", "b", "c"};
}

void TestTreeListBox::expandAndCollapse()
{
    QFETCH(QString, tree);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    m_list->TreeRoot(makeTree(tree));
    for (const QString& step : steps)
        m_list->setRowExpanded(step.mid(1).toInt(), step.startsWith('+'));
    QCOMPARE(shownNames(*m_list), shown);
    QCOMPARE(m_list->ObjectCount(), shown.size());
    // The view shows exactly these rows, in this order.
    QStringList viewed;
    for (QModelIndex i = m_list->model()->index(0, 0); i.isValid(); i = m_list->indexBelow(i))
        viewed << i.data().toString();
    QCOMPARE(viewed, shown);
    // indexOfRow and rowOfIndex must invert each other for every shown row.
    for (int row = 0; row < shown.size(); ++row)
        QCOMPARE(m_list->rowOfIndex(m_list->indexOfRow(row)), row);
}

void TestTreeListBox::valueHook()
{
    auto root = KTTreeNode::create();
    root->Value(0, "Disk");
    root->Value(1, "4096");
    auto child = root->AddChild();
    child->Value(0, "file");
    child->Value(1, "8192");
    m_list->setColumnCount(2);
    // Expanding from inside ValidTreeWasAdded shows the order: row 0's cells, then the callback,
    // then the child row's cells, numbered by shown row.
    m_owner.expandOnNewTree = true;
    m_list->TreeRoot(root);
    QCOMPARE(m_owner.trace, (QStringList{"Enter 0,0 Disk", "Enter 0,1 4096", "ValidTreeWasAdded", "Enter 1,0 file",
                                         "Enter 1,1 8192"}));
    QCOMPARE(m_list->Cell(1, 1), QString("8192 bytes"));
    QCOMPARE(m_list->indexOfRow(1).siblingAtColumn(1).data().toString(), QString("8192 bytes"));
    QCOMPARE(child->Value(1), QString("8192")); // the node keeps its text

    // Each row is filled once; a row made again is asked again.
    m_owner.trace.clear();
    m_list->viewport()->repaint();
    QVERIFY(m_owner.trace.isEmpty());
    m_list->setRowExpanded(0, false);
    m_list->setRowExpanded(0, true);
    QCOMPARE(m_owner.trace, (QStringList{"Enter 1,0 file", "Enter 1,1 8192"}));
}

void TestTreeListBox::cellAttributes()
{
    auto root = KTTreeNode::create();
    root->Value(0, "root");
    KTTreeNodeAttribs styled;
    styled.TextBold = true;
    styled.TextUnderline = true;
    styled.TextColor = 0xE31400u;
    styled.NodePicture = NodeIcon::folderKey();
    // The test expects this value to come out with AlignRight set in TextAlignmentRole.
    styled.Alignment = 3;
    auto a = root->AddChild(styled);
    a->Value(0, "styled");
    auto b = root->AddChild();
    b->Value(0, "plain");
    // A child added without attributes still has an Attribs object; only its picture is set here,
    // from a file name.
    b->Attribs->NodePicture = NodeIcon::keyForFileName("x.txt");
    m_list->TreeRoot(root);
    m_list->setRowExpanded(0, true);

    const QModelIndex styledIndex = m_list->indexOfRow(1);
    const QFont font = styledIndex.data(Qt::FontRole).value<QFont>();
    QVERIFY(font.bold() && font.underline() && !font.italic());
    QCOMPARE(styledIndex.data(Qt::ForegroundRole).value<QColor>(), QColor::fromRgb(0xE31400u));
    QVERIFY(!styledIndex.data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(Qt::Alignment(styledIndex.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignRight);

    const QModelIndex plainIndex = m_list->indexOfRow(2);
    QVERIFY(!plainIndex.data(Qt::FontRole).isValid());
    // With no attributes set, no font is given and the foreground comes back black.
    QCOMPARE(plainIndex.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    QVERIFY(!plainIndex.data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(!m_list->indexOfRow(0).data(Qt::DecorationRole).isValid()); // no picture

    // Styles are taken when the row is made; the text colour is read when drawn.
    a->Attribs->TextItalic = true;
    a->Attribs->TextColor = 0x00D806u;
    // The font stays non-italic because it was taken when the row was made, while the new colour
    // shows at once.
    QVERIFY(!styledIndex.data(Qt::FontRole).value<QFont>().italic());
    QCOMPARE(styledIndex.data(Qt::ForegroundRole).value<QColor>(), QColor::fromRgb(0x00D806u));
}

void TestTreeListBox::backgrounds()
{
    auto root = makeTree("root / a b c .");
    root->Child(1)->Attribs->UseCustomBackground = true;
    root->Child(1)->Attribs->TextBackground = 0xFFE0A0u;
    root->Child(2)->Attribs->TextBackground = 0x112233u; // not used: custom is off
    m_list->TreeRoot(root);
    m_list->setRowExpanded(0, true);
    // No selection and no current row, so no highlight colour covers a sampled pixel.
    m_list->selectionModel()->clear();
    m_list->setCurrentIndex(QModelIndex());
    // A 400 px viewport leaves room below the four rows, where the alternating colours go on.
    m_list->resize(300, 400);

    const int h = m_list->visualRect(m_list->indexOfRow(0)).height();
    QVERIFY(h > 0);
    const QImage image = m_list->viewport()->grab().toImage();
    const int x = image.width() - 3;
    // Rows alternate between two colours from row 0, and row 2 (b) shows its custom colour in
    // place of its alternate.
    const QList<QColor> expected{QColor::fromRgb(0xFFFFFFu), QColor::fromRgb(0xECF2FEu), QColor::fromRgb(0xFFE0A0u),
                                 QColor::fromRgb(0xECF2FEu), QColor::fromRgb(0xFFFFFFu), QColor::fromRgb(0xECF2FEu),
                                 QColor::fromRgb(0xFFFFFFu)};
    QVERIFY(expected.size() * h < image.height()); // rows 4 to 6 are empty rows below the list
    for (int row = 0; row < expected.size(); ++row) {
        // Row r is sampled at the middle of its height, r * h + h / 2, taking row 0's height h for
        // every row.
        const QColor got = image.pixelColor(x, row * h + h / 2);
        QVERIFY2(got == expected[row], qPrintable(QString("row %1: %2").arg(row).arg(got.name())));
    }
    // The custom background covers the whole row, the branch area included.
    QCOMPARE(image.pixelColor(1, 2 * h + h / 2), QColor::fromRgb(0xFFE0A0u));
    // Row 3 (c) shows the plain alternate colour even at x = 1, so its own TextBackground is
    // ignored.
    QCOMPARE(image.pixelColor(1, 3 * h + h / 2), QColor::fromRgb(0xECF2FEu));

    // Scrolled, the colours stay with the rows.
    auto many = KTTreeNode::create();
    many->Value(0, "many");
    for (int i = 0; i < 200; ++i)
        many->AddChild()->Value(0, QString::number(i));
    m_list->TreeRoot(many);
    m_list->setRowExpanded(0, true);
    m_list->setCurrentIndex(QModelIndex());
    m_list->verticalScrollBar()->setValue(3);
    const QImage scrolled = m_list->viewport()->grab().toImage();
    // After scrolling, top is the top of the row under y = 1 and firstRow the row whose middle
    // lies h / 2 below it; each colour must follow that row's index parity, not its place on
    // screen.
    const int top = m_list->visualRect(m_list->indexOfRow(m_list->rowOfIndex(m_list->indexAt(QPoint(5, 1))))).top();
    const int firstRow = m_list->rowOfIndex(m_list->indexAt(QPoint(5, h / 2 + top)));
    for (int i = 0; i < 4; ++i) {
        const QColor want = (firstRow + i) % 2 == 0 ? QColor::fromRgb(0xFFFFFFu) : QColor::fromRgb(0xECF2FEu);
        QCOMPARE(scrolled.pixelColor(x, top + i * h + h / 2), want);
    }
}

void TestTreeListBox::arrowKeys_data()
{
    QTest::addColumn<bool>("expandedBefore");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("expandedAfter");

    QTest::newRow("right opens") << false << int(Qt::Key_Right) << true;
    QTest::newRow("right on open row") << true << int(Qt::Key_Right) << true;
    QTest::newRow("left closes") << true << int(Qt::Key_Left) << false;
    QTest::newRow("left on closed row") << false << int(Qt::Key_Left) << false;
}

void TestTreeListBox::arrowKeys()
{
    QFETCH(bool, expandedBefore);
    QFETCH(int, key);
    QFETCH(bool, expandedAfter);
    m_list->TreeRoot(makeTree("root / a / a1 . b ."));
    m_list->setRowExpanded(0, true);
    // Row 1 is a, which has child a1, so both arrow keys can act on it.
    m_list->setListIndex(1);
    m_list->setRowExpanded(1, expandedBefore);
    m_owner.trace.clear();
    QTest::keyClick(m_list, Qt::Key(key));
    QCOMPARE(m_list->isRowExpanded(1), expandedAfter);
    QCOMPARE(m_list->ListIndex(), 1);                   // consumed: the selection does not move to parent or child
    QVERIFY(m_owner.trace.filter("KeyDown").isEmpty()); // and the owner does not see the key
    QCOMPARE(m_list->isRowExpanded(0), true);
}

void TestTreeListBox::otherKeys()
{
    m_list->TreeRoot(makeTree("root / a b c ."));
    m_list->setRowExpanded(0, true);
    m_list->setListIndex(1);

    m_owner.trace.clear();
    QTest::keyClick(m_list, Qt::Key_Down); // unhandled: the list moves the selection
    // KeyDown reaches the owner first, and only when it returns false does the list act on the
    // key.
    QCOMPARE(m_owner.trace, QStringList{"KeyDown 31"});
    QCOMPARE(m_list->ListIndex(), 2);

    m_owner.handleKeys = true;
    m_owner.trace.clear();
    QTest::keyClick(m_list, Qt::Key_Down); // handled: nothing more happens
    QTest::keyClick(m_list, 'x');
    // With handleKeys true both keys stop at the owner and the selection stays on row 2.
    QCOMPARE(m_owner.trace, (QStringList{"KeyDown 31", "KeyDown 120"}));
    QCOMPARE(m_list->ListIndex(), 2);
}

void TestTreeListBox::doubleClick_data()
{
    QTest::addColumn<bool>("handled");
    QTest::addColumn<bool>("expandedAfter");
    QTest::newRow("toggles") << false << true;
    QTest::newRow("owner handles it") << true << false;
}

void TestTreeListBox::doubleClick()
{
    QFETCH(bool, handled);
    QFETCH(bool, expandedAfter);
    m_list->TreeRoot(makeTree("root / a / a1 . b ."));
    m_list->setRowExpanded(0, true);
    m_owner.handleDoubleClick = handled;
    m_owner.trace.clear();
    const QRect rect = m_list->visualRect(m_list->indexOfRow(1));
    // Double-clicks the middle of row a.
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, rect.center());
    // The owner sees exactly one DoubleClick; the row is selected in both cases and toggled only
    // when the owner returns false.
    QCOMPARE(m_owner.trace.filter("DoubleClick"), QStringList{"DoubleClick"});
    QCOMPARE(m_list->ListIndex(), 1);
    QCOMPARE(m_list->isRowExpanded(1), expandedAfter);
    if (!handled) { // and back
        QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, rect.center());
        QVERIFY(!m_list->isRowExpanded(1));
        // Closed again, only root, a and b are shown.
        QCOMPARE(m_list->ObjectCount(), 3);
    }
}

QTEST_MAIN(TestTreeListBox)
#include "tst_treelistbox.moc"
