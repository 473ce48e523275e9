/*
 * Checks FolderItem and Names against a real temporary folder: name bytes to text and back, how
 * names are shown, path normal form, lstat facts, listing, link resolution, copy, move, remove,
 * Trash, and the errno-to-code table. Each test first builds files with the fixtures' build() spec
 * strings, then reads the results through FolderItem or raw POSIX calls. init() empties the
 * temporary root before every test and data row, so rows never see each other's files. Failures
 * are forced through FolderItem's process-wide fault hook, which ScopedHook installs for one test
 * and clears again.
 */
#include "fixtures/FsFixtures.h"
#include "platform/ErrorCodes.h"
#include "platform/FolderItem.h"
#include "platform/Names.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

using namespace FsFixtures;

namespace {
// Two bytes that do not decode as UTF-8; namesRoundTrip expects each of them to become its own
// U+DC80..U+DCFF code unit in text.
QByteArray kBadName = QByteArray("\xFF\xFE", 2); // not UTF-8

// Installs a fault hook for the scope of one test. The destructor resets it to nullptr, so a
// failing QVERIFY that returns early still leaves later tests without the hook.
struct ScopedHook {
    // The hook gets an operation name and a path and returns an errno value. Returning 0 lets the
    // operation go on, and the hook may also act as a side effect, as the cross-volume move tests
    // do.
    explicit ScopedHook(FolderItem::FaultHook hook) { FolderItem::setFaultHook(std::move(hook)); }
    ~ScopedHook() { FolderItem::setFaultHook(nullptr); }
};
} // namespace

// Every slot works below m_tmp, whose folder lives as long as this test object and is removed in
// cleanupTestCase.
class TestFolderItem : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Path as UTF-8 bytes, so root() + '/' + rel can add a relative part that is not UTF-8, such
    // as kBadName.
    QByteArray root() const { return m_tmp.path().toUtf8(); }
    // Goes through fromPathBytes rather than a QString so relative names are taken byte for byte.
    FolderItem at(const QByteArray& rel) const { return FolderItem::fromPathBytes(root() + '/' + rel); }

private slots:
    // QDir cannot remove names that are not UTF-8; the folder item can.
    void cleanupTestCase() { FolderItem::fromPathBytes(root()).removeTree(); }

    // Runs before each test and before each data row, so every build() starts from an empty root.
    // The QVERIFY fails the current test if an entry left behind cannot be removed.
    void init()
    {
        for (const auto& e : FolderItem::fromPathBytes(root()).listChildren())
            QVERIFY(e.item().removeTree());
        // Sends the Trash and any configuration below the temporary root; trashTakesTheItemAway
        // looks under xdg-data/Trash/files.
        qputenv("XDG_DATA_HOME", root() + "/xdg-data");
        qputenv("XDG_CONFIG_HOME", root() + "/xdg-config");
    }

    // Byte strings paired with how many U+DC80..U+DCFF code units their text must hold. Valid
    // UTF-8 must give 0, and each byte that cannot be decoded counts once.
    void namesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A truncated or invalid sequence counts every byte. For example "x\xE2\x82" gives 2 and
        // the four-byte sequence above U+10FFFF gives 4.
        QTest::addColumn<int>("standIns"); // bytes shown as U+DC80..U+DCFF
        QTest::newRow("ascii") << QByteArray("Read Me.txt") << 0;
        QTest::newRow("utf8 accents") << QByteArray("caf\xC3\xA9") << 0;
        QTest::newRow("utf8 four bytes") << QByteArray("\xF0\x9F\x98\x80") << 0;
        QTest::newRow("FF FE") << kBadName << 2;
        QTest::newRow("latin1 inside") << QByteArray("a\xE9z") << 1;
        QTest::newRow("cut sequence") << QByteArray("x\xE2\x82") << 2;
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << 2;
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xB2\x80") << 3;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << 4;
        QTest::newRow("colon is a character") << QByteArray("a:b") << 0;
        // A UTF-8 byte-order mark is part of a name like any other character.
        QTest::newRow("mark at the start") << QByteArray("\xEF\xBB\xBF"
                                                         "a.txt")
                                           << 0;
        // A lone byte-order mark is a valid character, so it counts as 0 and must come back
        // unchanged, not be dropped.
        QTest::newRow("mark alone") << QByteArray("\xEF\xBB\xBF") << 0;
        QTest::newRow("two marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                 "x")
                                   << 0;
        QTest::newRow("mark in the middle") << QByteArray("b\xEF\xBB\xBF"
                                                          "c")
                                            << 0;
        // Only the \xFF byte counts. The mark after it still decodes as a character.
        QTest::newRow("mark after an invalid byte") << QByteArray("b\xFF\xEF\xBB\xBF"
                                                                  "c")
                                                    << 1;
        QTest::newRow("invalid byte, then a mark at the start") << QByteArray("\xEF\xBB\xBF\xFF") << 1;
        QTest::newRow("ED A0 80") << QByteArray("\xED\xA0\x80") << 3;
        QTest::newRow("C0 80") << QByteArray("\xC0\x80") << 2;
    }
    // Three checks per row: the count of code units in U+DC80..U+DCFF, an exact round trip back to
    // the same bytes, and isValidUtf8 true exactly when that count is 0.
    void namesRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, standIns);
        const QString text = Names::fromBytes(bytes);
        int found = 0;
        for (QChar c : text)
            found += (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF);
        QCOMPARE(found, standIns);
        QCOMPARE(Names::toBytes(text), bytes);
        QCOMPARE(Names::isValidUtf8(bytes), standIns == 0);
    }

    // Bytes -> text -> bytes gives back every byte string, and the text is plain UTF-8 exactly where the bytes
    // are: random strings drawn mostly from bytes that take part in marks, surrogates and broken sequences.
    void namesRoundTripOnRandomBytes()
    {
        // The pool is heavy on lead, continuation and invalid bytes so short random strings often
        // hit edge cases. The string literal's closing NUL is left out of the draw by the "- 1"
        // below.
        static const char kPool[] = "\xEF\xBB\xBF\xED\xA0\x80\xC0\xC2\xE2\x82\xAC\xF0\x9F\x98\xF4\x90\xFF\xFE"
                                    "\xBF\x7F\x01\x80"
                                    "a.";
        // A fixed seed makes every run draw the same 20000 strings, so a failure can be
        // reproduced.
        QRandomGenerator random(15);
        // By default QStringDecoder drops a leading byte-order mark. This flag keeps it as U+FEFF,
        // which matches Names keeping marks as characters.
        QStringDecoder keepingMarks(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes;
            // Lengths 0..12, so the empty string is tested too.
            const int length = int(random.bounded(13));
            for (int i = 0; i < length; ++i)
                bytes.append(kPool[random.bounded(int(sizeof kPool) - 1)]);
            const QString text = Names::fromBytes(bytes);
            // On failure the message is the hex dump of the input bytes.
            QVERIFY2(Names::toBytes(text) == bytes, bytes.toHex(' ').constData());
            bool standIn = false; // a lone U+DC80..U+DCFF (the second half of a pair is a character's)
            for (qsizetype i = 0; i < text.size(); ++i) {
                // A high surrogate starts a valid pair. Its low half may fall in U+DC80..U+DCFF,
                // so it is skipped instead of being counted as an undecodable byte.
                if (text[i].isHighSurrogate())
                    ++i;
                else
                    standIn |= text[i].unicode() >= 0xDC80 && text[i].unicode() <= 0xDCFF;
            }
            QVERIFY2(Names::isValidUtf8(bytes) == !standIn, bytes.toHex(' ').constData());
            // Qt's decoder is compared only for valid input, because it turns invalid bytes into
            // U+FFFD while Names keeps them.
            if (!standIn) {
                // The decoder keeps state between calls. Without the reset, a later round's
                // leading mark would no longer count as initial and a partial sequence could carry
                // over.
                keepingMarks.resetState();
                QCOMPARE(text, QString(keepingMarks.decode(bytes)));
            }
        }
    }

    // A name as every text shows it: nothing in it can add a line, reorder the text around it or hide a byte, and the
    // job's records show it the same way.
    void namesAsShown_data()
    {
        // Expected display form. Printable characters stay as they are, including runs of spaces
        // and non-ASCII text, while anything that could break a line, change direction or hide a
        // byte is written as an escape.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("Docs   1 of 2") << QStringLiteral("Docs   1 of 2");
        QTest::newRow("beyond ASCII and an emoji")
            << QByteArray("caf\xC3\xA9 \xF0\x9F\x98\x80") << QStringLiteral(u"caf\u00E9 \U0001F600");
        // \n, \t and \r get short escapes, and a real backslash is doubled, so "a\\nb" on disk
        // cannot look the same as a newline.
        QTest::newRow("newline") << QByteArray("a\nb") << QStringLiteral("a\\nb");
        QTest::newRow("tab") << QByteArray("a\tb") << QStringLiteral("a\\tb");
        QTest::newRow("carriage return") << QByteArray("a\rb") << QStringLiteral("a\\rb");
        QTest::newRow("backslash") << QByteArray("a\\nb") << QStringLiteral("a\\\\nb");
        // Other C0 controls and DEL become \xHH with upper-case hex, e.g. ESC becomes \x1B.
        QTest::newRow("another C0 control and DEL") << QByteArray("a\x1B[2Jb\x7F") << QStringLiteral("a\\x1B[2Jb\\x7F");
        // A C1 control is valid UTF-8 but is still shown as its two encoded bytes, not as one
        // escaped code point.
        QTest::newRow("C1 control") << QByteArray("a\xC2\x9B"
                                                  "b")
                                    << QStringLiteral("a\\xC2\\x9Bb");
        QTest::newRow("line separator") << QByteArray("a\xE2\x80\xA8"
                                                      "b")
                                        << QStringLiteral("a\\xE2\\x80\\xA8b");
        // Direction overrides and isolates are shown as escaped bytes, so the text after them
        // keeps its order on screen.
        QTest::newRow("right-to-left override")
            << QByteArray("evil\xE2\x80\xAEtxt.exe") << QStringLiteral("evil\\xE2\\x80\\xAEtxt.exe");
        QTest::newRow("isolates") << QByteArray("\xE2\x81\xA6"
                                                "a\xE2\x81\xA7"
                                                "b\xE2\x81\xA8"
                                                "c\xE2\x81\xA9")
                                  << QStringLiteral("\\xE2\\x81\\xA6a\\xE2\\x81\\xA7b\\xE2\\x81\\xA8c\\xE2\\x81\\xA9");
        QTest::newRow("a byte that is not UTF-8") << QByteArray("bad\xFF"
                                                                "name")
                                                  << QStringLiteral("bad\\xFFname");
        // The newlines and the override are escaped while the quotes and slash stay, so the name
        // stays on one line and cannot pass for text around it.
        QTest::newRow("a forged paragraph") << QByteArray("x\n\nUnSplit them into \"/\".\xE2\x80\xAE")
                                            << QStringLiteral("x\\n\\nUnSplit them into \"/\".\\xE2\\x80\\xAE");
    }
    // Both paths must agree: showing raw bytes directly, and showing their decoded text.
    void namesAsShown()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(Names::shownBytes(bytes), shown);
        QCOMPARE(Names::shown(Names::fromBytes(bytes)), shown);
    }

    // Rows pair a given path with its normalized bytes, name and parent; an empty pathBytes means
    // the item is null.
    void pathNormalForm_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QByteArray>("pathBytes"); // empty: null item
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("parent");
        QTest::newRow("plain") << "/a/b" << QByteArray("/a/b") << "b" << QByteArray("/a");
        // Runs of slashes collapse to one and a trailing slash is dropped, so "//a///b" and
        // "/a/b/" both become /a/b.
        QTest::newRow("doubled slashes") << "//a///b" << QByteArray("/a/b") << "b" << QByteArray("/a");
        QTest::newRow("trailing slash") << "/a/b/" << QByteArray("/a/b") << "b" << QByteArray("/a");
        QTest::newRow("top level") << "/a" << QByteArray("/a") << "a" << QByteArray("/");
        // The root names itself "/" and has no parent, so parent() gives the null item with empty
        // bytes.
        QTest::newRow("root") << "/" << QByteArray("/") << "/" << QByteArray();
        // Only absolute paths are accepted. Relative and empty input give a null item with an
        // empty name.
        QTest::newRow("relative") << "a/b" << QByteArray() << "" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray() << "" << QByteArray();
        QTest::newRow("colon kept") << "/Vol:x/y" << QByteArray("/Vol:x/y") << "y" << QByteArray("/Vol:x");
    }
    void pathNormalForm()
    {
        QFETCH(QString, given);
        QFETCH(QByteArray, pathBytes);
        QFETCH(QString, name);
        QFETCH(QByteArray, parent);
        // Built from QString here, unlike at(), which builds from bytes.
        const FolderItem item(given);
        QCOMPARE(item.pathBytes(), pathBytes);
        QCOMPARE(item.isNull(), pathBytes.isEmpty());
        QCOMPARE(item.name(), name);
        QCOMPARE(item.parent().pathBytes(), parent);
    }

    // Rows give a parent, a child name and the joined path; an empty expected means child()
    // refused the name and gave a null item.
    void childJoinsWithOneSlash_data()
    {
        QTest::addColumn<QByteArray>("parent");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("expected"); // empty: refused
        // Under the root the join adds no second slash: "/" and "etc" give "/etc".
        QTest::newRow("under root") << QByteArray("/") << "etc" << QByteArray("/etc");
        QTest::newRow("nested") << QByteArray("/a/b") << "c d" << QByteArray("/a/b/c d");
        // Text holding U+DC80..U+DCFF code units turns back into the raw bytes of kBadName in the
        // path.
        QTest::newRow("stand-in bytes") << QByteArray("/a") << Names::fromBytes(kBadName)
                                        << QByteArray("/a/") + kBadName;
        // Names that would leave the parent or name no entry are refused: a slash, ".", ".." or
        // empty.
        QTest::newRow("slash in name") << QByteArray("/a") << "x/y" << QByteArray();
        QTest::newRow("dot dot") << QByteArray("/a") << ".." << QByteArray();
        QTest::newRow("dot") << QByteArray("/a") << "." << QByteArray();
        QTest::newRow("empty") << QByteArray("/a") << "" << QByteArray();
    }
    void childJoinsWithOneSlash()
    {
        QFETCH(QByteArray, parent);
        QFETCH(QString, name);
        QFETCH(QByteArray, expected);
        QCOMPARE(FolderItem::fromPathBytes(parent).child(name).pathBytes(), expected);
    }

    // One row per entry built in lstatFacts. The facts come from lstat, so a link reports its own
    // size and kind, never those of its target.
    void lstatFacts_data()
    {
        QTest::addColumn<QByteArray>("rel");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("alias");
        QTest::addColumn<bool>("package");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("sizeOnDisk");
        QTest::addColumn<bool>("slash"); // path text ends in "/"
        // "hello" is 5 bytes and takes one 4096-byte block on disk.
        QTest::newRow("file") << QByteArray("f.txt") << true << false << false << false << true << 5LL << 4096LL
                              << false;
        QTest::newRow("empty file") << QByteArray("empty") << true << false << false << false << true << 0LL << 0LL
                                    << false;
        // Folders report 0 for both length and size on disk, and their path text ends in "/".
        QTest::newRow("folder") << QByteArray("dir") << true << true << false << false << true << 0LL << 0LL << true;
        // A package must be a folder with a matching suffix. The suffix match ignores case, as in
        // Tool.APP, while the file notes.rtfd is not a package.
        QTest::newRow("package, suffix case ignored")
            << QByteArray("Tool.APP") << true << true << false << true << true << 0LL << 0LL << true;
        QTest::newRow("file with package suffix")
            << QByteArray("notes.rtfd") << true << false << false << false << true << 0LL << 0LL << false;
        // A link's length is the length of its target text: "dir" gives 3 and "nowhere" gives 7.
        // It is an alias, never a folder or package.
        QTest::newRow("link to folder is no folder")
            << QByteArray("ln.app") << true << false << true << false << true << 3LL << 4096LL << false;
        QTest::newRow("broken link exists")
            << QByteArray("broken") << true << false << true << false << true << 7LL << 4096LL << false;
        QTest::newRow("fifo") << QByteArray("pipe") << true << false << false << false << true << 0LL << 0LL << false;
        // Names starting with a dot, and "Icon\r", are not visible.
        QTest::newRow("dot name") << QByteArray(".hidden") << true << false << false << false << false << 0LL << 0LL
                                  << false;
        QTest::newRow("Icon CR") << QByteArray("Icon\r") << true << false << false << false << false << 0LL << 0LL
                                 << false;
        // 4097 bytes need two 4096-byte blocks, so sizeOnDisk is 8192.
        QTest::newRow("non-UTF-8 name") << kBadName << true << false << false << false << true << 4097LL << 8192LL
                                        << false;
        // A missing entry reports no facts and still counts as visible.
        QTest::newRow("missing") << QByteArray("nothing") << false << false << false << false << true << 0LL << 0LL
                                 << false;
    }
    void lstatFacts()
    {
        // The build spec strings, as the facts above bear out: "=text" gives content, "#n" gives n
        // bytes, a trailing "/" gives a folder, "->" gives a link and "|" gives a FIFO.
        QVERIFY(build(root(), {"f.txt=hello", "empty", "dir/", "Tool.APP/", "notes.rtfd", "ln.app->dir",
                               "broken->nowhere", "pipe|", ".hidden", "Icon\r", kBadName + "#4097"}));
        QFETCH(QByteArray, rel);
        QFETCH(bool, exists);
        QFETCH(bool, folder);
        QFETCH(bool, alias);
        QFETCH(bool, package);
        QFETCH(bool, visible);
        QFETCH(qint64, length);
        QFETCH(qint64, sizeOnDisk);
        QFETCH(bool, slash);
        const FolderItem item = at(rel);
        QCOMPARE(item.exists(), exists);
        QCOMPARE(item.isFolder(), folder);
        QCOMPARE(item.isAlias(), alias);
        QCOMPARE(item.isPackage(), package);
        QCOMPARE(item.visible(), visible);
        QCOMPARE(item.length(), length);
        QCOMPARE(item.sizeOnDisk(), sizeOnDisk);
        QCOMPARE(item.path().endsWith('/'), slash);
        // path() is text; converted back to bytes it must equal the exact on-disk path, plus "/"
        // for folders.
        QCOMPARE(Names::toBytes(item.path()), root() + '/' + rel + (slash ? "/" : ""));
    }

    // Each Entry carries the lstat facts taken during the listing. They must match a fresh info()
    // of the same item, and the entry path must be the folder path plus the name bytes.
    void listChildrenGivesLstatOfEachEntryOnce()
    {
        QVERIFY(build(root(), {"d/b#10", "d/a/", "d/c->a", "d/" + kBadName + "#3", "d/.x"}));
        const QList<FolderItem::Entry> entries = at("d").listChildren();
        QCOMPARE(at("d").lastErrorCode(), 0);
        QList<QByteArray> names;
        for (const auto& e : entries) {
            names << e.nameBytes;
            const FileInfo fresh = e.item().info();
            QCOMPARE(int(e.info.kind), int(fresh.kind));
            QCOMPARE(e.info.length, fresh.length);
            QCOMPARE(e.info.inode, fresh.inode);
            QCOMPARE(e.pathBytes, root() + "/d/" + e.nameBytes);
        }
        // Entries come sorted by raw bytes: '.' sorts before letters and the 0xFF byte of kBadName
        // sorts last. Hidden entries are included.
        QCOMPARE(names, (QList<QByteArray>{".x", "a", "b", "c", kBadName}));
        // Index 3 is "c", the link to folder a; the listing reports it as an alias without
        // following it.
        QVERIFY(entries[3].info.isAlias());
        QVERIFY(!entries[0].visible());
        // count() includes hidden entries and the non-UTF-8 name, so it is 5.
        QCOMPARE(at("d").count(), 5);
    }

    // An entry gone between the directory read and its lstat is left out; the listing itself succeeds,
    // also when that entry is the last one read.
    void entryGoneDuringTheListingIsLeftOut()
    {
        QVERIFY(build(root(), {"L/gone=1", "M/keep=1", "M/gone=1"}));
        // Makes the per-entry "stat" report ENOENT for any path ending in /gone, as if the entry
        // vanished after being read from the folder.
        ScopedHook hook([](const char* op, const QByteArray& path) {
            return qstrcmp(op, "stat") == 0 && path.endsWith("/gone") ? ENOENT : 0;
        });
        // L holds only the vanished entry, which covers the case where the last entry read is the
        // one that vanished.
        const FolderItem alone = at("L");
        QVERIFY(alone.listChildren().isEmpty());
        QCOMPARE(alone.lastErrorCode(), 0);
        const FolderItem both = at("M");
        const auto entries = both.listChildren();
        QCOMPARE(both.lastErrorCode(), 0);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().nameBytes, QByteArray("keep"));
    }

    // Listing a link to a folder fails with an error instead of listing the target. Listing
    // through resolve() reaches the one entry in real.
    void listingNeverLooksThroughALink()
    {
        QVERIFY(build(root(), {"real/x", "ln->real"}));
        const FolderItem link = at("ln");
        QVERIFY(link.listChildren().isEmpty());
        QVERIFY(link.lastErrorCode() != 0);
        QCOMPARE(at("ln").resolve().listChildren().size(), 1);
    }

    // Rows give a start entry and where resolve() must end, relative to root; an empty expected
    // means resolve() gives a null item.
    void resolve_data()
    {
        QTest::addColumn<QByteArray>("rel");
        QTest::addColumn<QByteArray>("expected"); // relative to root; empty: null
        QTest::newRow("plain file is itself") << QByteArray("t/file") << QByteArray("t/file");
        QTest::newRow("absolute link") << QByteArray("abs") << QByteArray("t/file");
        QTest::newRow("relative link") << QByteArray("t/rel") << QByteArray("t/file");
        QTest::newRow("dot dot target") << QByteArray("t/up") << QByteArray("other");
        QTest::newRow("chain") << QByteArray("chain") << QByteArray("t/file");
        QTest::newRow("broken") << QByteArray("broken") << QByteArray();
        // Loops and self links give null rather than resolving forever.
        QTest::newRow("loop") << QByteArray("loopA") << QByteArray();
        QTest::newRow("self") << QByteArray("self") << QByteArray();
        // ".." climbs out of where a linked folder really is, as the kernel reads it.
        QTest::newRow("dot dot out of a linked folder") << QByteArray("phys") << QByteArray("deep/marker");
        // t/file/.. needs t/file to be a folder; it is a file, so resolving fails.
        QTest::newRow("dot dot after a file") << QByteArray("afterFile") << QByteArray();
        QTest::newRow("dot inside") << QByteArray("dot") << QByteArray("t/file");
        // c1, c2, c3, c4, t/rel and then file: six steps with links relative to different folders.
        QTest::newRow("long chain") << QByteArray("c1") << QByteArray("t/file");
    }
    void resolve()
    {
        QVERIFY(build(root(), {"t/file=1",
                               "other/",
                               "abs->" + root() + "/t/file",
                               "t/rel->file",
                               "t/up->../other",
                               "chain->abs",
                               "broken->t/none",
                               "loopA->loopB",
                               "loopB->loopA",
                               "self->self",
                               "deep/inner/",
                               "deep/marker=1",
                               "marker=2",
                               "lnkdir->deep/inner",
                               "phys->lnkdir/../marker",
                               "afterFile->t/file/../file",
                               "dot->./t/./file",
                               "c1->c2",
                               "c2->c3",
                               "c3->c4",
                               "c4->t/rel"}));
        QFETCH(QByteArray, rel);
        QFETCH(QByteArray, expected);
        FileInfo info;
        // resolve() also fills info with the final entry's lstat facts when given a pointer.
        const FolderItem resolved = at(rel).resolve(&info);
        // Compare real places: the temporary folder may itself sit below a link.
        QCOMPARE(resolved.isNull(), expected.isEmpty());
        if (!expected.isEmpty()) {
            QCOMPARE(resolved.inode(), at(expected).inode());
            QCOMPARE(info.inode, at(expected).inode());
            QVERIFY(!info.isAlias());
            // The result is a normal form with no ".." or "." parts left.
            QVERIFY(!resolved.pathBytes().contains("/../"));
            QVERIFY(!resolved.pathBytes().contains("/./"));
        }
    }

    void copyKeepsContentModeAndTimes()
    {
        QVERIFY(build(root(), {"src/f=payload", "dst/"}));
        ::chmod(root() + "/src/f", 0640);
        // times[0] is the access time and times[1] the modification time; only the modification
        // seconds are checked after the copy.
        const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
        QCOMPARE(::utimensat(AT_FDCWD, root() + "/src/f", times, 0), 0);
        const FolderItem source = at("src/f");
        QVERIFY(source.copyTo(at("dst/g")));
        QCOMPARE(readFile(root() + "/dst/g"), QByteArray("payload"));
        struct stat st;
        QCOMPARE(::lstat(root() + "/dst/g", &st), 0);
        // Only permission bits are compared; the file-type bits are masked off.
        QCOMPARE(st.st_mode & 07777, 0640u);
        QCOMPARE(st.st_mtim.tv_sec, 1200000000);
        // An existing folder receives the item under its own name.
        QVERIFY(source.copyTo(at("dst")));
        QCOMPARE(readFile(root() + "/dst/f"), QByteArray("payload"));
    }

    // Copying onto an existing file fails with EEXIST and a readable reason, and the old content
    // stays.
    void copyNeverReplacesAnExistingEntry()
    {
        QVERIFY(build(root(), {"a=new", "b=old", "ln->a"}));
        const FolderItem source = at("a");
        QVERIFY(!source.copyTo(at("b")));
        QCOMPARE(source.lastErrno(), EEXIST);
        QVERIFY(!source.lastErrorText().isEmpty());
        QCOMPARE(readFile(root() + "/b"), QByteArray("old"));
        // A link to a folder is not a folder: nothing goes through it.
        QVERIFY(build(root(), {"target/", "dirlink->target"}));
        // dirlink is a link to a folder, not a folder, so the copy neither goes into target nor
        // replaces the link.
        QVERIFY(!source.copyTo(at("dirlink")));
        QVERIFY(!lexists(root() + "/target/a"));
    }

    // A folder copy recreates links as links: the 100000-byte file outside the tree is not copied
    // in through tree/ln, and the broken link is copied too.
    void copyTakesLinksAsLinksAndFoldersWhole()
    {
        QVERIFY(build(root(), {"outside/big#100000", "tree/sub/f#10", "tree/ln->../outside", "tree/" + kBadName + "=x",
                               "tree/broken->none"}));
        QVERIFY(at("tree").copyTo(at("copy")));
        QVERIFY(at("copy/ln").isAlias());
        QVERIFY(at("copy/broken").isAlias());
        // The non-UTF-8 entry is copied under the same bytes.
        QCOMPARE(readFile(root() + "/copy/" + kBadName), QByteArray("x"));
        QCOMPARE(at("copy/sub/f").length(), 10);
        QVERIFY(at("copy").isFolder());
    }

    void specialFilesAreNeverOpened()
    {
        QVERIFY(build(root(), {"pipe|"}));
        QElapsedTimer timer;
        timer.start();
        const FolderItem pipe = at("pipe");
        QVERIFY(!pipe.copyTo(at("pipe2")));
        // The copy must refuse the FIFO without opening it; the 5-second bound catches a hang.
        QVERIFY(timer.elapsed() < 5000); // opening a FIFO for reading would hang
        QVERIFY(!lexists(root() + "/pipe2"));
        QVERIFY(!pipe.lastErrorText().isEmpty());
    }

    // Moving onto an existing file fails and leaves both. Moving onto a folder puts the item
    // inside it under its own name.
    void moveRenamesAndNeverReplaces()
    {
        QVERIFY(build(root(), {"a=1", "b=2", "d/"}));
        QVERIFY(!at("a").moveTo(at("b")));
        QCOMPARE(readFile(root() + "/b"), QByteArray("2"));
        QVERIFY(at("a").moveTo(at("d")));
        QVERIFY(!lexists(root() + "/a"));
        QCOMPARE(readFile(root() + "/d/a"), QByteArray("1"));
    }

    void moveAcrossVolumesCopiesThenDeletes()
    {
        // A 1 MiB tmpfs gives a second volume, so rename cannot cross it and the move has to copy
        // and then delete. The test is skipped where it cannot be mounted.
        TmpfsMount volume(1024 * 1024);
        if (!volume.ok())
            QSKIP(TmpfsMount::skipReason());
        QVERIFY(build(root(), {"f=content", "ln->f", "tree/x=1", "tree/y/z=2"}));
        QVERIFY(at("f").moveTo(FolderItem::fromPathBytes(volume.path() + "/f")));
        QCOMPARE(readFile(volume.path() + "/f"), QByteArray("content"));
        QVERIFY(!lexists(root() + "/f"));
        // The link arrives on the other volume as a link, not as a copy of f.
        QVERIFY(at("ln").moveTo(FolderItem::fromPathBytes(volume.path())));
        QVERIFY(FolderItem::fromPathBytes(volume.path() + "/ln").isAlias());
        QVERIFY(at("tree").moveTo(FolderItem::fromPathBytes(volume.path())));
        QCOMPARE(readFile(volume.path() + "/tree/y/z"), QByteArray("2"));
        QVERIFY(!lexists(root() + "/tree"));
    }

    // Across volumes a move removes only what it copied and found unchanged afterwards: a file written to after its
    // copy, or an entry added to a folder during the move, stays in the source and the move fails.
    void moveAcrossVolumesKeepsAChangedSource_data()
    {
        // Rows name the item to move, the hook step and entry at which a second writer acts, and
        // what it writes.
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QByteArray>("operation"); // the step at which the other writer acts
        QTest::addColumn<QByteArray>("on");        // on this entry, below the root
        QTest::addColumn<QByteArray>("written");   // what it writes: it must stay in the source
        // Just before the "remove" of f, f is written again, so the source no longer matches its
        // copy and must be kept.
        QTest::newRow("file written after its copy")
            << QByteArray("f") << QByteArray("remove") << QByteArray("f") << QByteArray("f");
        QTest::newRow("file in a folder written after its copy")
            << QByteArray("tree") << QByteArray("remove") << QByteArray("tree/y/z") << QByteArray("tree/y/z");
        // When the "move" step reaches tree/x, a new entry tree/new appears in the folder being
        // moved.
        QTest::newRow("entry added to a folder")
            << QByteArray("tree") << QByteArray("move") << QByteArray("tree/x") << QByteArray("tree/new");
    }
    void moveAcrossVolumesKeepsAChangedSource()
    {
        QFETCH(QByteArray, item);
        QFETCH(QByteArray, operation);
        QFETCH(QByteArray, on);
        QFETCH(QByteArray, written);
        TmpfsMount volume(1024 * 1024);
        if (!volume.ok())
            QSKIP(TmpfsMount::skipReason());
        QVERIFY(build(root(), {"f=content", "tree/x=1", "tree/y/z=2"}));
        const QByteArray writtenPath = root() + '/' + written;
        // Never fails an operation; it only writes, standing in for another program changing the
        // source mid-move.
        ScopedHook hook([&](const char* op, const QByteArray& path) {
            // op is a const char*; comparing it with a QByteArray compares contents, not pointers.
            if (op == operation && path == root() + '/' + on)
                writeFile(writtenPath, QByteArray("written meanwhile"));
            return 0;
        });
        const FolderItem source = at(item);
        QVERIFY(!source.moveTo(FolderItem::fromPathBytes(volume.path())));
        QCOMPARE(readFile(writtenPath), QByteArray("written meanwhile"));
        // When an entry was added, the error text must end by naming it, ": new".
        QVERIFY2(!written.endsWith("new") || source.lastErrorText().endsWith(": new"),
                 qPrintable(source.lastErrorText()));
    }

    void fullVolumeFailsAndLeavesNothingBehind()
    {
        // 64 KiB cannot hold the 1,000,000-byte file, so writing runs out of space partway.
        TmpfsMount volume(64 * 1024);
        if (!volume.ok())
            QSKIP(TmpfsMount::skipReason());
        QVERIFY(build(root(), {"big#1000000"}));
        const FolderItem source = at("big");
        const FolderItem target = FolderItem::fromPathBytes(volume.path() + "/big");
        QVERIFY(!source.copyTo(target));
        // The code the errorCodes table gives for ENOSPC and EDQUOT.
        QCOMPARE(source.lastErrorCode(), -1429);
        // The partly written target must be gone after a failed copy and after a failed move.
        QVERIFY(!target.exists());
        QVERIFY(!source.moveTo(target));
        QCOMPARE(source.lastErrorCode(), -1429);
        QVERIFY(!target.exists());
        QCOMPARE(source.length(), 1000000); // the source is untouched
    }

    // After the volume is made read-only, creating and removing fail with the code the table gives
    // for EACCES, EPERM and EROFS, and the existing entry stays.
    void readOnlyVolumeReportsAccessDenied()
    {
        TmpfsMount volume;
        if (!volume.ok())
            QSKIP(TmpfsMount::skipReason());
        QVERIFY(build(volume.path(), {"kept=1"}));
        QVERIFY(volume.makeReadOnly());
        const FolderItem folder = FolderItem::fromPathBytes(volume.path() + "/new");
        QVERIFY(!folder.createAsFolder());
        QCOMPARE(folder.lastErrorCode(), 102);
        const FolderItem kept = FolderItem::fromPathBytes(volume.path() + "/kept");
        QVERIFY(!kept.remove());
        QCOMPARE(kept.lastErrorCode(), 102);
        QVERIFY(!kept.isWritable());
        QVERIFY(kept.exists());
    }

    // remove() deletes a link itself, never its target, and refuses a folder that is not empty.
    // removeTree() takes out a whole tree and removes links inside it as links.
    void removeNeverFollowsALink()
    {
        QVERIFY(build(root(), {"outside/keep=1", "ln->outside", "full/x"}));
        QVERIFY(at("ln").remove());
        QVERIFY(!lexists(root() + "/ln"));
        QVERIFY(lexists(root() + "/outside/keep"));
        QVERIFY(!at("full").remove()); // not empty
        QVERIFY(at("full").exists());
        QVERIFY(build(root(), {"tree/ln->../outside", "tree/a/b=1"}));
        QVERIFY(at("tree").removeTree());
        QVERIFY(!lexists(root() + "/tree"));
        QVERIFY(lexists(root() + "/outside/keep"));
    }

    void trashTakesTheItemAway()
    {
        // xdg-data is created first because XDG_DATA_HOME points there from init(). The item must
        // then show up under Trash/files by its name.
        QVERIFY(build(root(), {"xdg-data/", "gone=1"}));
        const FolderItem item = at("gone");
        QVERIFY2(item.moveToTrash(), qPrintable(item.lastErrorText()));
        QVERIFY(!item.exists());
        QVERIFY(lexists(root() + "/xdg-data/Trash/files/gone"));
        // A link goes to the Trash as the link; its target stays.
        QVERIFY(build(root(), {"target/keep", "ln->target"}));
        QVERIFY(at("ln").moveToTrash());
        QVERIFY(!lexists(root() + "/ln"));
        QVERIFY(lexists(root() + "/target/keep"));
        QVERIFY(FolderItem::fromPathBytes(root() + "/xdg-data/Trash/files/ln").isAlias());
        // A name that is not UTF-8 cannot be handed to the Trash: it stays, and the failure says why.
        QVERIFY(build(root(), {kBadName + "=1"}));
        const FolderItem bad = at(kBadName);
        // Fails with the code the table gives for EILSEQ, EINVAL and ENAMETOOLONG, and the item
        // stays where it was.
        QVERIFY(!bad.moveToTrash());
        QCOMPARE(bad.lastErrorCode(), 105);
        QVERIFY(bad.exists());
    }

    void createAsFolder()
    {
        QVERIFY(build(root(), {"file"}));
        QVERIFY(at("new").createAsFolder());
        QVERIFY(at("new").isFolder());
        // A name taken by a file cannot become a folder.
        QVERIFY(!at("file").createAsFolder());
        const FolderItem deeper = at("missing/deeper");
        // Parents are not created: a missing parent gives the ENOENT code from the table.
        QVERIFY(!deeper.createAsFolder());
        QCOMPARE(deeper.lastErrorCode(), 101);
    }

    void faultSeamMakesOperationsFail()
    {
        QVERIFY(build(root(), {"a=1"}));
        // Makes the "copy" step fail with EIO for a source path ending in /a.
        ScopedHook hook([](const char* op, const QByteArray& path) {
            return (qstrcmp(op, "copy") == 0 && path.endsWith("/a")) ? EIO : 0;
        });
        QVERIFY(!at("a").copyTo(at("b")));
        // Errors live in the item object that ran the operation. at("a") makes a new item, so it
        // reports 0 even after the failed copy above.
        QCOMPARE(at("a").lastErrorCode(), 0); // a fresh item has no error
        const FolderItem a = at("a");
        a.copyTo(at("b"));
        // The same item now reports the table's code for EIO, and no partial b is left.
        QCOMPARE(a.lastErrorCode(), -36);
        QVERIFY(!lexists(root() + "/b"));
    }

    // Rows map an errno to its ErrorCodes code. Several errnos share one code, and an errno with
    // no row of its own in the table is offset from kOtherBase.
    void errorCodes_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("ENOENT") << ENOENT << 101;
        QTest::newRow("EACCES") << EACCES << 102;
        QTest::newRow("EPERM") << EPERM << 102;
        QTest::newRow("EROFS") << EROFS << 102;
        QTest::newRow("ENOMEM") << ENOMEM << 103;
        QTest::newRow("EBUSY") << EBUSY << 104;
        QTest::newRow("ETXTBSY") << ETXTBSY << 104;
        QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 105;
        QTest::newRow("EINVAL") << EINVAL << 105;
        QTest::newRow("EILSEQ") << EILSEQ << 105;
        QTest::newRow("ENOSPC") << ENOSPC << -1429;
        QTest::newRow("EDQUOT") << EDQUOT << -1429;
        QTest::newRow("EIO") << EIO << -36;
        QTest::newRow("EMFILE") << EMFILE << -42;
        QTest::newRow("ENFILE") << ENFILE << -42;
        QTest::newRow("EEXIST keeps its own") << EEXIST << ErrorCodes::kOtherBase + EEXIST;
        QTest::newRow("ELOOP keeps its own") << ELOOP << ErrorCodes::kOtherBase + ELOOP;
    }
    void errorCodes()
    {
        QFETCH(int, err);
        QFETCH(int, code);
        QCOMPARE(ErrorCodes::forErrno(err), code);
        if (err) {
            const FolderItem item("/x");
            // failWith works on a const item, so the last error can be recorded through a const
            // reference, as the other tests do after copyTo and moveTo.
            item.failWith(err);
            QCOMPARE(item.lastErrorCode(), code);
            QVERIFY(!item.lastErrorText().isEmpty()); // a readable reason always
        }
    }

    // The default-constructed item has no path. Every query gives false, null or empty, and no
    // operation acts on anything.
    void namelessOperationsOnTheNullItem()
    {
        const FolderItem none;
        QVERIFY(none.isNull());
        QVERIFY(!none.exists());
        QVERIFY(none.parent().isNull());
        QVERIFY(none.child("x").isNull());
        QVERIFY(none.resolve().isNull());
        QVERIFY(!none.remove());
        QVERIFY(!none.copyTo(FolderItem("/tmp")));
        QVERIFY(none.listChildren().isEmpty());
    }
};

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestFolderItem)
#include "tst_folderitem.moc"
