// The preview stage: the tree of the destination as it will be (colours, duplicate marks, sizes, order, icon keys),
// the buttons, preview off, cancel and missing parent.
#include "fixtures/FsFixtures.h"
#include "host/ScriptedHost.h"
#include "host/ScriptedPreviewOwner.h"
#include "stages/preview/Mr_PreviewClass.h"
#include "stages/preview/PreviewTree.h"
#include "tree/NodeIcon.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// One incoming item: "folder/folder/name" at the destination, its size and flags; the source file's name
// when it differs from the destination name.
struct ItemSpec {
    // The defaults let a data row be written as {"A/a"}: 4096 bytes, visible and not an alias.
    // They also make the type default-constructible, which it needs as a QTest column type.
    ItemSpec(const char* dest = "", double bytes = 4096, bool isInvisible = false, bool isAlias = false)
        : destination(QString::fromUtf8(dest)), size(bytes), invisible(isInvisible), alias(isAlias)
    {
    }
    // makeJob splits this on '/'. For "Pics 1 of 1/sub/b.txt" the name is "b.txt" and the relative
    // path is {"Pics 1 of 1", "sub"}. A bare name gives an empty path.
    QString destination;
    double size;
    // In the expected rows, an invisible incoming item is drawn in 555555 instead of 000000.
    bool invisible;
    // In the expected rows, an alias gets the style "i". With both flags set, as with ".both", it
    // shows 555555 and "i" together.
    bool alias;
};

} // namespace

// Registering the type lets QList<ItemSpec> serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(ItemSpec)

namespace {

// Builds one work unit of the given type aimed at the destination, with one work item per spec in
// list order. The source path is sourceRoot/Pics/<name>, and none of these tests create it.
// preview=false clears PreviewBehave, which previewOff relies on.
std::shared_ptr<QLWorkUnitClass> makeJob(int type, const QByteArray& destination, const QList<ItemSpec>& items,
                                         const QByteArray& sourceRoot, bool preview = true)
{
    auto job = QLWorkUnitClass::create(type);
    job->DestinationFolder = FolderItem::fromPathBytes(destination);
    job->PreviewBehave = preview;
    for (const ItemSpec& row : items) {
        auto item = std::make_shared<QLWorkItemClass>();
        // takeLast moves the last component into DestinationName, so what remains is exactly the
        // folder path.
        QStringList parts = row.destination.split(QLatin1Char('/'));
        item->DestinationName = parts.takeLast();
        item->DestinationRelPath = parts;
        item->ByteSize = row.size;
        item->Invisible = row.invisible;
        item->Alias = row.alias;
        const QString sourceName = item->DestinationName;
        item->SourceName = sourceName;
        item->SourceFI = FolderItem::fromPathBytes(sourceRoot).child(QStringLiteral("Pics")).child(sourceName);
        // Items are appended in spec order. That order decides which of two same-named items is
        // kept, as the duplicate rows show.
        job->QLWorkItemsAppendNew(item);
    }
    return job;
}

// "depth|name|size|colour|styles|background" per node, the root's name left out (it is the temporary folder's).
QStringList rows(const KTTreeNode* root)
{
    QStringList out;
    // describe yields one list per node, each parent before its children, with the depth as text
    // in field 0. The row is taken by value, so editing it leaves describe's result untouched.
    for (QStringList row : PreviewTree::describe(root)) {
        // The root's real name depends on the folder each test uses, so masking it keeps the
        // expected rows comparable.
        if (row.at(0) == QLatin1String("0"))
            row[1] = QStringLiteral("<dest>");
        out.append(row.join(QLatin1Char('|')));
    }
    return out;
}

// Walks down one child per name. Once a name is missing, the node stays null through the rest of
// the walk. An empty list returns the starting node.
const KTTreeNode* findPath(const KTTreeNode* node, const QStringList& names)
{
    for (const QString& name : names) {
        node = node ? node->findChild(name) : nullptr;
    }
    return node;
}

// Member order matters: owner is built from host and stage from &owner, so both must be
// constructed first. Destruction runs in reverse, so the stage goes before the objects it points
// to.
struct Run {
    ScriptedHost host;
    ScriptedPreviewOwner owner{host};
    Mr_PreviewClass stage{&owner};

    // Runs the stage; the first of the end events (or of those given) that arrives.
    QString start(const std::shared_ptr<QLWorkUnitClass>& job, const QStringList& ends = {})
    {
        stage.AddWorkUnit(job);
        stage.Run();
        // Without a list, this waits for the owner to see an end. With a list, it takes the first
        // of the named host events, so an unexpected ending returns its name instead of stalling.
        const QString end = ends.isEmpty() ? owner.waitForEnd() : host.waitFor(ends);
        // Waits up to 30 s for the stage's own run to end, so the checks that follow do not race
        // it.
        stage.waitUntilFinished(30000);
        return end;
    }
};

} // namespace

class TestPreview : public QObject {
    Q_OBJECT

private slots:
    // Points XDG_DATA_HOME at a folder owned by the test for the whole run, so nothing is read
    // from or written to the user's own data home.
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    }

    // The entries in existing use FsFixtures's notation. Type 1 reads what the destination holds;
    // type 0, the split kind, does not. In the rows, incoming items are 000000 and existing ones
    // 1C00C0, while existing invisible ones are 635FC0.
    void tree_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<QByteArray>>("existing");
        QTest::addColumn<QList<ItemSpec>>("items");
        QTest::addColumn<QStringList>("expected");

        // Folders sum their children. "Pics 1 of 1" is 4096 + 8192 + 4096 = 16384, and the root is
        // 16384 + 40960 = 57344.
        QTest::newRow("new items, folder sizes as sums")
            << 0 << QList<QByteArray>{}
            << QList<ItemSpec>{{"Pics 1 of 1/a.jpg", 4096},
                               {"Pics 1 of 1/sub/b.txt", 8192},
                               {"Pics 1 of 1/sub/c.txt", 4096},
                               {"Pics Leftovers/big.iso", 40960}}
            << QStringList{"0|<dest>|57344|000000|-|-",         "1|Pics 1 of 1|16384|000000|-|-",
                           "2|a.jpg|4096|000000|-|-",           "2|sub|12288|000000|-|-",
                           "3|b.txt|8192|000000|-|-",           "3|c.txt|4096|000000|-|-",
                           "1|Pics Leftovers|40960|000000|-|-", "2|big.iso|40960|000000|-|-"};
        QTest::newRow("invisible, alias, both")
            << 0 << QList<QByteArray>{}
            << QList<ItemSpec>{{"D/.hidden", 4096, true, false},
                               {"D/link", 4096, false, true},
                               {"D/.both", 4096, true, true}}
            << QStringList{"0|<dest>|12288|000000|-|-", "1|D|12288|000000|-|-", "2|.both|4096|555555|i|-",
                           "2|.hidden|4096|555555|-|-", "2|link|4096|000000|i|-"};
        // Existing sizes are shown as multiples of 4096: the 10-byte file shows 4096 and the
        // 5000-byte file 8192. The empty folders do not appear. App.app is a childless row of 8192
        // + 4096 = 12288, and the dangling .hl still appears as a link.
        QTest::newRow("existing items of every kind (unsplit)")
            << 1
            << QList<QByteArray>{"old.txt#10",           ".secret#5000", "lnk->old.txt",   ".hl->nowhere",
                                 "sub/deep.txt#1",       "empty/",       "emptier/inner/", "App.app/Contents/x#5000",
                                 "App.app/Contents/y#10"}
            << QList<ItemSpec>{}
            << QStringList{"0|<dest>|36864|000000|-|-",  "1|.hl|4096|635FC0|i|-",     "1|.secret|8192|635FC0|-|-",
                           "1|App.app|12288|1C00C0|-|-", "1|lnk|4096|1C00C0|i|-",     "1|old.txt|4096|1C00C0|-|-",
                           "1|sub|4096|1C00C0|-|-",      "2|deep.txt|4096|1C00C0|-|-"};
        // A clash keeps the existing node, with its colour and 4096 size, and marks it with the
        // BD807F background. The incoming 8192 is not counted, so the root is 4096 + 4096.
        QTest::newRow("incoming item meets an existing file")
            << 1 << QList<QByteArray>{"a.txt#100", ".b#1"} << QList<ItemSpec>{{"a.txt", 8192}, {".b", 4096, true}}
            << QStringList{"0|<dest>|8192|000000|-|-", "1|.b|4096|635FC0|-|BD807F", "1|a.txt|4096|1C00C0|-|BD807F"};
        // An existing folder takes in the new child, and its size becomes 8192 + 4096 = 12288.
        QTest::newRow("incoming item into an existing folder")
            << 1 << QList<QByteArray>{"sub/old#1"} << QList<ItemSpec>{{"sub/new", 8192}}
            << QStringList{"0|<dest>|12288|000000|-|-", "1|sub|12288|1C00C0|-|-", "2|new|8192|000000|-|-",
                           "2|old|4096|1C00C0|-|-"};
        // The second x.txt, with 8192 bytes and the invisible flag, leaves no trace: F and the
        // root stay at 4096.
        QTest::newRow("two items of one name in one folder: the first is kept and marked")
            << 0 << QList<QByteArray>{} << QList<ItemSpec>{{"F/x.txt", 4096}, {"F/x.txt", 8192, true}}
            << QStringList{"0|<dest>|4096|000000|-|-", "1|F|4096|000000|-|-", "2|x.txt|4096|000000|-|BD807F"};
        // "F/G" arrives after G already exists as a folder. G is marked but keeps its children's
        // sum of 4096, not the item's 8192.
        QTest::newRow("an item meets a folder of its name")
            << 0 << QList<QByteArray>{} << QList<ItemSpec>{{"F/G/a", 4096}, {"F/G", 8192}}
            << QStringList{"0|<dest>|4096|000000|-|-", "1|F|4096|000000|-|-", "2|G|4096|000000|-|BD807F",
                           "3|a|4096|000000|-|-"};
        // a gets child b, yet a stays at 4096 and so does the root, so b's 8192 is counted nowhere
        // above it.
        QTest::newRow("a path through a file keeps the file's own size")
            << 0 << QList<QByteArray>{} << QList<ItemSpec>{{"a", 4096}, {"a/b", 8192}}
            << QStringList{"0|<dest>|4096|000000|-|-", "1|a|4096|000000|-|-", "2|b|8192|000000|-|-"};
        // Numbers compare by value, so "File 2" comes before "File 10". The folder "File 1" sorts
        // among the files by name.
        QTest::newRow("natural order of siblings, folders among files")
            << 0 << QList<QByteArray>{}
            << QList<ItemSpec>{{"P/File 10", 4096}, {"P/File 2", 4096}, {"P/File 1/z", 4096}, {"P/Disk 9", 4096}}
            << QStringList{"0|<dest>|16384|000000|-|-", "1|P|16384|000000|-|-", "2|Disk 9|4096|000000|-|-",
                           "2|File 1|4096|000000|-|-",  "3|z|4096|000000|-|-",  "2|File 2|4096|000000|-|-",
                           "2|File 10|4096|000000|-|-"};
        QTest::newRow("a split job shows nothing of what the location holds")
            << 0 << QList<QByteArray>{"old.txt#10", "Pics 1 of 1/older#10"} << QList<ItemSpec>{{"Pics 1 of 1/n", 4096}}
            << QStringList{"0|<dest>|4096|000000|-|-", "1|Pics 1 of 1|4096|000000|-|-", "2|n|4096|000000|-|-"};
        // An empty job still yields a root node, with size 0.
        QTest::newRow("no items: the root has size 0")
            << 0 << QList<QByteArray>{} << QList<ItemSpec>{} << QStringList{"0|<dest>|0|000000|-|-"};
        // Links to ".", ".." and a parent are single 4096 rows with style "i". sub is 8192 because
        // "back" counts as a leaf.
        QTest::newRow("links in the destination are leaves, never followed")
            << 1 << QList<QByteArray>{"self->.", "up->..", "sub/back->..", "sub/f#1"} << QList<ItemSpec>{}
            << QStringList{"0|<dest>|16384|000000|-|-", "1|self|4096|1C00C0|i|-", "1|sub|8192|1C00C0|-|-",
                           "2|back|4096|1C00C0|i|-",    "2|f|4096|1C00C0|-|-",    "1|up|4096|1C00C0|i|-"};
    }

    // Each row builds "dest" inside the temporary folder, then the row's existing entries inside
    // dest. The stage must end with the tree hand-over, and the root must carry dest's name.
    void tree()
    {
        QFETCH(int, type);
        QFETCH(QList<QByteArray>, existing);
        QFETCH(QList<ItemSpec>, items);
        QFETCH(QStringList, expected);

        QTemporaryDir dir;
        const QByteArray dest = dir.path().toUtf8() + "/dest";
        QVERIFY(FsFixtures::build(dir.path().toUtf8(), {"dest/"}));
        QVERIFY(FsFixtures::build(dest, existing));
        Run run;
        QCOMPARE(run.start(makeJob(type, dest, items, dir.path().toUtf8() + "/src")),
                 QStringLiteral("Part1_BuildListBox_Finished"));
        const KTTreeNodeRef root = run.owner.tree();
        QVERIFY(root);
        QCOMPARE(root->Value(0), QStringLiteral("dest"));
        QCOMPARE(rows(root.get()), expected);
    }

    void progressAndButtons_data()
    {
        QTest::addColumn<bool>("pressContinue");
        QTest::newRow("continue") << true;
        QTest::newRow("cancel") << false;
    }

    // The expected log shows one progress report before the first item and one after each, so
    // three items give reports 0 to 3. Finished hands over the tree, and the stage then waits for
    // a button.
    void progressAndButtons()
    {
        QFETCH(bool, pressContinue);
        QTemporaryDir dir;
        const QByteArray dest = dir.path().toUtf8();
        Run run;
        const auto job = makeJob(0, dest, {{"A/a"}, {"A/b"}, {"A/c"}}, dest + "/src");
        QCOMPARE(run.start(job), QStringLiteral("Part1_BuildListBox_Finished"));
        QCOMPARE(run.host.lines(),
                 (QStringList{"PreviewStart()", "WhoIsMyDaddy()", "Part1_BuildListBox_Started(Preparing Preview, 3)",
                              "Part1_BuildListBox_ProgressUpdate(0, 3)", "Part1_BuildListBox_ProgressUpdate(1, 3)",
                              "Part1_BuildListBox_ProgressUpdate(2, 3)", "Part1_BuildListBox_ProgressUpdate(3, 3)",
                              "Part1_BuildListBox_Finished(wu, tree)"}));
        QVERIFY(!run.stage.isRunning());
        QCOMPARE(job.use_count(), 2); // the stage still holds the job while the user decides

        // The buttons run on the window's thread.
        if (pressContinue)
            run.stage.ButtonContinue();
        else
            run.stage.ButtonCancel();
        // Continue ends in PreviewDone and Cancel in CancelledByUser. Each stores the job in the
        // matching record of the owner.
        QCOMPARE(run.host.lines().last(),
                 pressContinue ? QStringLiteral("PreviewDone(wu)") : QStringLiteral("CancelledByUser(wu)"));
        QCOMPARE(pressContinue ? run.owner.doneRecord() : run.owner.cancelledRecord(), job);
        QCOMPARE(run.owner.cancelledRecord() == nullptr, pressContinue);
        // Neither button writes to the job's log.
        QVERIFY(job->Log_Messages.isEmpty());
    }

    // With preview off, no tree is built. The stage reports a count of 1 and a single progress
    // step, then goes straight to PreviewDone.
    void previewOff()
    {
        QTemporaryDir dir;
        Run run;
        const auto job = makeJob(0, dir.path().toUtf8(), {{"A/a"}, {"A/b"}}, dir.path().toUtf8(), false);
        QCOMPARE(run.start(job), QStringLiteral("PreviewDone"));
        QCOMPARE(run.host.lines(),
                 (QStringList{"PreviewStart()", "WhoIsMyDaddy()", "Part1_BuildListBox_Started(Preview was disabled, 1)",
                              "Part1_BuildListBox_ProgressUpdate(1, 1)", "PreviewDone(wu)"}));
        QVERIFY(!run.owner.tree());
        QCOMPARE(run.owner.doneRecord(), job);
        // The check waits for the stage's run to end before counting references, so the count is
        // not read while the stage may still hold the job.
        QVERIFY(run.stage.waitUntilFinished(5000));
        QCOMPARE(job.use_count(), 2); // the stage let go: the test and the owner's record hold it
    }

    // cancelEvent names the host event to answer with true, and occurrence says which time of it
    // to answer. lastBefore is the host line expected just before PreviewFailed.
    void failures_data()
    {
        QTest::addColumn<QString>("cancelEvent");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<bool>("noParent");
        QTest::addColumn<bool>("withJob");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("lastBefore");

        QTest::newRow("start cancelled") << "PreviewStart" << 1 << false << true << "User cancelled."
                                         << "PreviewStart()";
        // The second progress report is "(1, 3)" because the first is "(0, 3)".
        QTest::newRow("cancel on the second progress report")
            << "Part1_BuildListBox_ProgressUpdate" << 2 << false << true << "User cancelled."
            << "Part1_BuildListBox_ProgressUpdate(1, 3)";
        // A cancel given as the answer to the hand-over still ends in PreviewFailed; no button is
        // needed.
        QTest::newRow("cancel answered on the hand-over")
            << "Part1_BuildListBox_Finished" << 1 << false << true << "User cancelled."
            << "Part1_BuildListBox_Finished(wu, tree)";
        QTest::newRow("no parent window") << "" << 0 << true << true << "Mr. Preview does not have a parent."
                                          << "WhoIsMyDaddy()";
        // A null job fails at the same point as a missing parent and is logged as "none".
        QTest::newRow("no job") << "" << 0 << false << false << "Mr. Preview does not have a valid WorkUnit."
                                << "WhoIsMyDaddy()";
    }

    void failures()
    {
        QFETCH(QString, cancelEvent);
        QFETCH(int, occurrence);
        QFETCH(bool, noParent);
        QFETCH(bool, withJob);
        QFETCH(QString, message);
        QFETCH(QString, lastBefore);

        QTemporaryDir dir;
        Run run;
        if (!cancelEvent.isEmpty())
            run.host.answerAt(cancelEvent, occurrence, true);
        run.owner.setNoParent(noParent);
        const auto job =
            withJob ? makeJob(0, dir.path().toUtf8(), {{"A/a"}, {"A/b"}, {"A/c"}}, dir.path().toUtf8()) : nullptr;
        // All three endings are awaited, so a wrong ending fails this compare by name.
        QCOMPARE(run.start(job, {"PreviewFailed", "PreviewDone", "CancelledByUser"}), QStringLiteral("PreviewFailed"));
        const QStringList lines = run.host.lines();
        QCOMPARE(lines.at(lines.size() - 2), lastBefore);
        QCOMPARE(lines.last(), QStringLiteral("PreviewFailed(%1, %2)").arg(message, withJob ? "wu" : "none"));
        QCOMPARE(run.owner.failedMessage(), message);
        // The failure message also goes into the job's log, prefixed with "Mr. Preview says: ".
        if (job)
            QCOMPARE(job->Log_Messages, QStringList{"Mr. Preview says: " + message});
        // After a failure, neither of the other endings is ever sent.
        QCOMPARE(run.host.count("PreviewDone") + run.host.count("CancelledByUser"), 0);
    }

    // Folders get the folder key, existing links and incoming aliases the link key, and .app names
    // the package key. Other files get a MIME name.
    void iconKeys()
    {
        QTemporaryDir dir;
        const QByteArray dest = dir.path().toUtf8() + "/dest";
        QVERIFY(FsFixtures::build(dir.path().toUtf8(), {"dest/Old/", "dest/Old/photo.png#3", "dest/Old/Kit.app/",
                                                        "dest/Old/ln->photo.png", "dest/Old/Icon\r#1"}));
        ItemSpec iconFile{"Old/Sub/Icon\r", 4096, true};
        Run run;
        QCOMPARE(
            run.start(makeJob(
                1, dest,
                {{"Old/new.txt"}, {"Old/Sub/t.pdf"}, {"Old/Sub/Tool.app"}, {"Old/Sub/al", 4096, false, true}, iconFile},
                dir.path().toUtf8() + "/src")),
            QStringLiteral("Part1_BuildListBox_Finished"));
        const KTTreeNodeRef root = run.owner.tree();
        // A missing node, or one without Attribs, yields "<no node>". The compare then fails with
        // a readable value instead of dereferencing null.
        auto key = [&](const QStringList& path) {
            const KTTreeNode* node = findPath(root.get(), path);
            return node && node->Attribs ? node->Attribs->NodePicture : QStringLiteral("<no node>");
        };
        QCOMPARE(root->Attribs->NodePicture, NodeIcon::folderKey());
        QCOMPARE(key({"Old"}), NodeIcon::folderKey());
        QCOMPARE(key({"Old", "photo.png"}), QStringLiteral("image/png"));
        QCOMPARE(key({"Old", "ln"}), NodeIcon::linkKey());
        QCOMPARE(key({"Old", "new.txt"}), QStringLiteral("text/plain"));
        QCOMPARE(key({"Old", "Sub"}), NodeIcon::folderKey());
        QCOMPARE(key({"Old", "Sub", "t.pdf"}), QStringLiteral("application/pdf"));
        QCOMPARE(key({"Old", "Sub", "Tool.app"}), NodeIcon::packageKey());
        QCOMPARE(key({"Old", "Sub", "al"}), NodeIcon::linkKey());
        // The custom icon file is shown (grey, invisible) and its folder keeps a folder picture.
        const KTTreeNode* icon = findPath(root.get(), {"Old", "Sub", "Icon\r"});
        QVERIFY(icon);
        QCOMPARE(icon->Attribs->TextColor, 0x555555u);
        // An empty package is a leaf of the existing content, not a folder to walk.
        QCOMPARE(key({"Old", "Kit.app"}), NodeIcon::packageKey());
        // QCOMPARE returns on failure, so this line runs only after the line above found Kit.app,
        // and the pointer cannot be null.
        QCOMPARE(findPath(root.get(), {"Old", "Kit.app"})->ChildCount(), 0);
    }

    void mimeKeysAreTheDatabasesAnswers_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("name");
        // first is asked before name and has the same last extension (or none), so name may come from the cache.
        QTest::newRow("same extension") << "photo 1.jpg"
                                        << "photo 2.jpg";
        QTest::newRow("extension case") << "a.jpg"
                                        << "b.JPG";
        QTest::newRow("a pattern that minds the case") << "x.c"
                                                       << "x.C";
        QTest::newRow("double extension") << "x.gz"
                                          << "x.tar.gz";
        QTest::newRow("double extension first") << "x.tar.gz"
                                                << "y.gz";
        QTest::newRow("literal name") << "notes"
                                      << "Makefile";
        QTest::newRow("literal name first") << "makefile"
                                            << "notes";
        QTest::newRow("prefix pattern") << "x.md"
                                        << "README.md";
        QTest::newRow("backup suffix") << "a"
                                       << "notes~";
        QTest::newRow("manual page number") << "v.2"
                                            << "ls.1";
        QTest::newRow("numbered shared library") << "a.1"
                                                 << "libz.so.1";
        QTest::newRow("manual page number, capitals") << "v.2"
                                                      << "LS.3";
        QTest::newRow("three digits and a fixed extension") << "abcd.vdr"
                                                            << "123.vdr";
        QTest::newRow("class at the end") << "x.anim5"
                                          << "Y.ANIMJ";
        QTest::newRow("no extension") << "no extension"
                                      << "other";
        QTest::newRow("ends in a dot") << "x."
                                       << "y.";
        QTest::newRow("custom icon file") << "Icon"
                                          << "Icon\r";
        // A name whose only dot is its first character has no extension.
        QTest::newRow("invisible file first") << ".pdf"
                                              << "paper.pdf";
        QTest::newRow("invisible source file first") << ".c"
                                                     << "main.c";
        QTest::newRow("invisible text file first") << ".txt"
                                                   << "notes.txt";
        QTest::newRow("invisible file after") << "paper.pdf"
                                              << ".pdf";
        QTest::newRow("invisible file after a name without a dot") << "notes"
                                                                   << ".pdf";
    }

    // A fresh MimeKeys per row means its cache holds only the answer for `first` when `name` is
    // asked. Both answers must equal NodeIcon's direct lookup.
    void mimeKeysAreTheDatabasesAnswers()
    {
        QFETCH(QString, first);
        QFETCH(QString, name);
        PreviewTree::MimeKeys keys;
        QCOMPARE(keys.forFileName(first), NodeIcon::keyForFileName(first));
        QCOMPARE(keys.forFileName(name), NodeIcon::keyForFileName(name));
    }

    // The destination is the link "via", which points to "real". The tree shows real's content as
    // existing nodes, and the root is 4096 + 4096 + 4096 = 12288. The root still takes the name of
    // the path given, not the name of the target.
    void destinationThroughLink()
    {
        QTemporaryDir dir;
        const QByteArray base = dir.path().toUtf8();
        QVERIFY(FsFixtures::build(base, {"real/a#1", "real/sub/b#1", "via->real"}));
        Run run;
        QCOMPARE(run.start(makeJob(1, base + "/via", {{"c"}}, base + "/src")),
                 QStringLiteral("Part1_BuildListBox_Finished"));
        QCOMPARE(rows(run.owner.tree().get()),
                 (QStringList{"0|<dest>|12288|000000|-|-", "1|a|4096|1C00C0|-|-", "1|c|4096|000000|-|-",
                              "1|sub|4096|1C00C0|-|-", "2|b|4096|1C00C0|-|-"}));
        QCOMPARE(run.owner.tree()->Value(0), QStringLiteral("via"));
    }

    // Building an unsplit preview with a new folder must leave the destination's entries, hidden
    // ones included, exactly as they were.
    void nothingIsWritten()
    {
        QTemporaryDir dir;
        const QByteArray dest = dir.path().toUtf8() + "/dest";
        QVERIFY(FsFixtures::build(dir.path().toUtf8(), {"dest/x#1"}));
        Run run;
        QCOMPARE(run.start(makeJob(1, dest, {{"New/y"}}, dir.path().toUtf8() + "/src")),
                 QStringLiteral("Part1_BuildListBox_Finished"));
        QCOMPARE(QDir(QString::fromUtf8(dest)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"x"});
    }

private:
    // Kept as a member so the folder set in XDG_DATA_HOME exists for every test. It is removed
    // when the test object is destroyed.
    QTemporaryDir m_data;
};

// The test needs only a QCoreApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPreview)
#include "tst_preview.moc"
