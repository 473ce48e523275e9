/*
 * Tests DataBox through its Dic member, which is written with DataBox::Dictionary calls and read
 * back through a FormDictionary reference to the same object. A data-driven test runs a small
 * script over a fresh box and compares an ordered listing of keys and values. Other tests cover
 * text keys read by setting name, folder keys found by an equal FolderItem, the empty, unfocusable
 * state of a new box, and the enter and exit callbacks passed to an Events owner set with
 * setEvents.
 */
#include "components/DataBox.h"

#include <QEnterEvent>
#include <QTest>

namespace {
// Writes a script of operations to a dictionary:
//   "F /path"  add the folder as a key (value "")      "T key=value"  set a text key
//   "N value"  set the null key                          "0"            add a null folder item as a key
//   "-F /path" "-T key" "-N"  remove that key           "C"            clear
void run(DataBox::Dictionary& dic, const QStringList& script)
{
    // Each op is a code, optionally followed by one space and an argument. Ops without an
    // argument, such as "0" and "C", get an empty arg.
    for (const QString& op : script) {
        // The argument runs from after the first space to the end. For a "T" op it is split at the
        // first '=', so "T k=a=b" sets key "k" to "a=b".
        const QString arg = op.section(' ', 1);
        // A "-F" op wraps a FolderItem in a QVariant, "-T" a plain string and "-N" an empty
        // QVariant, so each removal matches only its own kind of key. An unknown op aborts the run
        // with qFatal, so a mistyped data row cannot pass quietly.
        if (op.startsWith("F "))
            dic.addFolder(FolderItem(arg));
        else if (op.startsWith("T "))
            dic.setValue(arg.section('=', 0, 0), arg.section('=', 1));
        else if (op.startsWith("N "))
            dic.setValue(QVariant(), arg);
        else if (op == "0")
            dic.addFolder(FolderItem());
        else if (op.startsWith("-F "))
            dic.remove(QVariant::fromValue(FolderItem(arg)));
        else if (op.startsWith("-T "))
            dic.remove(QVariant(arg));
        else if (op == "-N")
            dic.remove(QVariant());
        else if (op == "C")
            dic.clear();
        else
            qFatal("bad script");
    }
}

// The keys as the checker lists them, with their values: "F /path=", "T key=value", "N=value".
QStringList describe(const FormDictionary& dic)
{
    // Walks keys() in the order the dictionary reports them. This order is what every expected
    // list in dictionary_data spells out.
    QStringList out;
    for (const QVariant& key : dic.keys()) {
        QString k;
        // The null key is tested first so that it always prints as "N", whatever isFolderKey would
        // say of it.
        if (DataBox::Dictionary::isNullKey(key))
            k = "N";
        else if (DataBox::Dictionary::isFolderKey(key))
            k = "F " + key.value<FolderItem>().pathWithoutSlash();
        else
            k = "T " + key.toString();
        // A default of "?" marks any listed key that lookup cannot find, so the comparison would
        // fail visibly.
        out << k + "=" + dic.lookup(key, "?").toString();
    }
    return out;
}

// Records each callback as "enter <name>" or "exit <name>", so both the order and the sending box
// can be compared.
class Owner : public DataBox::Events {
public:
    QStringList trace;
    void MouseEnter(DataBox& box) override { trace << "enter " + box.objectName(); }
    void MouseExit(DataBox& box) override { trace << "exit " + box.objectName(); }
};
} // namespace

class TestDataBox : public QObject {
    Q_OBJECT
private slots:
    void dictionary_data();
    void dictionary();
    void checkerReads();
    void newBoxIsEmptyAndQuiet();
    void mouseEnterAndExit();
};

// Each row is a script and the describe() output expected afterwards. For example, "T
// sSourceFolder=1", "T other=x", "T sSourceFolder=2" leaves sSourceFolder in first place with
// value 2.
void TestDataBox::dictionary_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("new") << QStringList{} << QStringList{};
    QTest::newRow("insertion order") << QStringList{"F /b", "F /a", "F /c"} << QStringList{"F /b=", "F /a=", "F /c="};
    // Folder keys are not merged: /a added twice gives two entries, and count() is 3.
    QTest::newRow("same folder twice stays twice")
        << QStringList{"F /a", "F /b", "F /a"} << QStringList{"F /a=", "F /b=", "F /a="};
    QTest::newRow("text key replaced in place") << QStringList{"T sSourceFolder=1", "T other=x", "T sSourceFolder=2"}
                                                << QStringList{"T sSourceFolder=2", "T other=x"};
    // Text keys are compared with letter case, so "k" and "K" are separate entries.
    QTest::newRow("text keys by letter case") << QStringList{"T k=1", "T K=2"} << QStringList{"T k=1", "T K=2"};
    // Folder and text keys with the same path are different keys.
    QTest::newRow("folder and text of the same path differ")
        << QStringList{"F /a", "T /a=t"} << QStringList{"F /a=", "T /a=t"};
    // A second "N" replaces the null key's value instead of adding another entry.
    QTest::newRow("null key allowed once") << QStringList{"F /a", "N x", "N y"} << QStringList{"F /a=", "N=y"};
    // A null FolderItem becomes the null key with an empty value. Adding it again does not add an
    // entry.
    QTest::newRow("null folder item is the null key") << QStringList{"0", "F /a", "0"} << QStringList{"N=", "F /a="};
    QTest::newRow("remove null key") << QStringList{"F /a", "0", "F /b", "-N"} << QStringList{"F /a=", "F /b="};
    // One removal drops both entries of the duplicated folder /a.
    QTest::newRow("remove a folder takes every entry of it")
        << QStringList{"F /a", "F /b", "F /a", "-F /a"} << QStringList{"F /b="};
    QTest::newRow("remove text key") << QStringList{"T a=1", "T b=2", "-T a"} << QStringList{"T b=2"};
    // Removing an absent text, folder or null key leaves the dictionary unchanged.
    QTest::newRow("remove missing key") << QStringList{"T a=1", "-T z", "-F /z", "-N"} << QStringList{"T a=1"};
    // Keys added after clear() are all that remain.
    QTest::newRow("reset then new drops") << QStringList{"F /a", "F /b", "C", "F /c"} << QStringList{"F /c="};
}

// Writes through box.Dic and reads through a const FormDictionary& bound to it. Checking count()
// as well catches a disagreement between count() and keys().
void TestDataBox::dictionary()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, expected);
    DataBox box;
    run(box.Dic, script);
    const FormDictionary& asChecker = box.Dic;
    QCOMPARE(describe(asChecker), expected);
    QCOMPARE(asChecker.count(), expected.size());
}

void TestDataBox::checkerReads()
{
    // Two boxes play the parts of a folder-choosing box and a naming-options box.
    DataBox sBox, uName;
    FormDictionary& source = sBox.Dic;
    // On a new box a missing key reports false and lookup returns the default it was given.
    QVERIFY(!source.hasKey("sSourceFolder"));
    QCOMPARE(source.lookup("sSourceFolder", QVariant()), QVariant());

    const FolderItem folder("/srv/photos");
    sBox.Dic.setValue("sSourceFolder", QVariant::fromValue(folder));
    // Setting the same text key again replaces the value: count stays 1 and lookup returns the
    // second folder.
    sBox.Dic.setValue("sSourceFolder", QVariant::fromValue(FolderItem("/srv/music"))); // chosen again
    QCOMPARE(source.count(), 1);
    QVERIFY(source.hasKey("sSourceFolder"));
    QCOMPARE(source.lookup("sSourceFolder", {}).value<FolderItem>(), FolderItem("/srv/music"));

    FormDictionary& name = uName.Dic;
    // With no entry, lookup hands back the default "0", which converts to 0.
    QCOMPARE(name.lookup("uNameBehave", "0").toInt(), 0); // missing: the checker's default
    uName.Dic.setValue("uNameBehave", 4);
    uName.Dic.setValue("uNameTagFoldersBehave", true);
    QCOMPARE(name.lookup("uNameBehave", "0").toInt(), 4);
    QCOMPARE(name.lookup("uNameTagFoldersBehave", {}).toBool(), true);
    // keys() lists text keys in the order they were first set.
    QCOMPARE(name.keys(), (QVariantList{"uNameBehave", "uNameTagFoldersBehave"}));

    // A folder key can be looked up by an equal folder item.
    DataBox uSource;
    // addFolder stores the folder as a key with an empty string as its value.
    uSource.Dic.addFolder(folder);
    // A folder key matches any equal FolderItem, not only the object that was added.
    QVERIFY(uSource.Dic.hasKey(QVariant::fromValue(FolderItem("/srv/photos"))));
    QCOMPARE(uSource.Dic.value(QVariant::fromValue(folder)), QVariant(QString("")));
    // A plain string holding the same path does not match the folder key.
    QVERIFY(!uSource.Dic.hasKey("/srv/photos"));
}

void TestDataBox::newBoxIsEmptyAndQuiet()
{
    DataBox box;
    QCOMPARE(box.Dic.count(), 0);
    QVERIFY(box.Dic.keys().isEmpty());
    // A new box takes no keyboard focus.
    QCOMPARE(box.focusPolicy(), Qt::NoFocus);
}

void TestDataBox::mouseEnterAndExit()
{
    // The box sits in a shown parent window so that its enter and leave events are real widget
    // events.
    QWidget window;
    Owner owner;
    DataBox box(&window);
    box.setObjectName("sMaxBox");
    box.setGeometry(10, 10, 100, 50);
    box.setEvents(&owner);
    window.show();
    // Waits for the window to be exposed so the box is visible before events are sent.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The events are sent directly with sendEvent, so no real pointer movement is needed. The
    // points are local, window and screen positions inside the box.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QCoreApplication::sendEvent(&box, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&box, &leave);
    QCOMPARE(owner.trace, (QStringList{"enter sMaxBox", "exit sMaxBox"}));

    // Without an owner nothing happens.
    box.setEvents(nullptr);
    // With the owner cleared, the enter event records nothing, so the trace stays at its two
    // earlier entries.
    QCoreApplication::sendEvent(&box, &enter);
    QCOMPARE(owner.trace.size(), 2);
}

// QTEST_MAIN builds a full application object, which the widget tests need.
QTEST_MAIN(TestDataBox)
#include "tst_databox.moc"
