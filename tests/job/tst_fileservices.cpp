/*
 * Tests the job layer's file services against real trees under a temporary folder: path equality
 * and containment, package detection, on-disk size in 4096-byte blocks, error texts, and copy,
 * move and delete. Each test starts from an emptied folder (init) and builds its tree with
 * FsFixtures::build. A ScopedHook installs FolderItem's fault hook, which sees each named act
 * ("copy", "move", "remove", "trash") with its path and can watch it or fail it with an errno.
 * FileStage runs a routine on a registered thread so a stop can come from another thread midway.
 * Results are judged by return value, the source item's lastErrorCode and which paths exist
 * afterwards.
 */
#include "fixtures/FsFixtures.h"
#include "job/Globals_Files.h"
#include "job/NRVGlobals_Files.h"
#include "job/RegisteredThread.h"
#include "job/RunningThreadsRegister.h"
#include "platform/ErrorCodes.h"
#include "platform/FolderItem.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <thread>

using namespace FsFixtures;

namespace {
// Used as a file or folder name in size, copy, move and delete rows, so each routine is checked on
// a name that exists only as raw bytes.
const QByteArray kBadName("\xFF\xFE", 2); // not UTF-8

// Installs a fault hook for one scope and clears it on destruction, so a hook never reaches a
// later test. The hook returns 0 to let the act go on; the rows that return EIO or EBUSY see that
// act fail for that path.
struct ScopedHook {
    explicit ScopedHook(FolderItem::FaultHook hook) { FolderItem::setFaultHook(std::move(hook)); }
    ~ScopedHook() { FolderItem::setFaultHook(nullptr); }
};

// A stage whose body is one file routine; stopped from the fault seam while that routine runs.
class FileStage : public RegisteredThread, public RegisteredThread::Events {
public:
    // The stage passes itself as its own Events, so the thread calls this object's Event_Run and
    // WhereIsMyRegister.
    explicit FileStage(RunningThreadsRegister* reg) : RegisteredThread(this), m_register(reg) {}
    // Stops and joins the thread before the members that body captures by reference leave scope.
    ~FileStage() override { stopAndWait(); }
    RunningThreadsRegister* WhereIsMyRegister() override { return m_register; }
    std::function<void()> body;
    // Stays false when a stop ends body before it returns; the stop tests rely on this to tell a
    // stopped run from a finished one.
    bool returned = false;

protected:
    // Runs on the stage's thread: body first, then the flag, so the flag is set only when the
    // routine came back by itself.
    void Event_Run() override
    {
        body();
        returned = true;
    }

private:
    RunningThreadsRegister* m_register;
};

// Counts the process's open descriptors by listing /proc/self/fd, so this needs Linux. Callers
// compare two counts taken the same way, so anything the listing itself holds counts the same in
// both.
int openDescriptors()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}
} // namespace

// Every test works below m_tmp; the rows name paths relative to it, and FolderItem is built from
// raw bytes so non-UTF-8 names survive.
class TestFileServices : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QByteArray root() const { return m_tmp.path().toUtf8(); }
    // An empty relative path gives the temporary folder itself, which the null-item checks use as
    // a valid second item.
    FolderItem at(const QByteArray& rel) const
    {
        return rel.isEmpty() ? FolderItem::fromPathBytes(root()) : FolderItem::fromPathBytes(root() + '/' + rel);
    }

private slots:
    // Removes whatever the last test left, including trees built with odd names or links.
    void cleanupTestCase() { FolderItem::fromPathBytes(root()).removeTree(); }

    // Empties the temporary folder before each test and points XDG_DATA_HOME and XDG_CONFIG_HOME
    // into it. A Trash fallback therefore lands under xdg-data/Trash, where the delete tests look,
    // and never in the real home. stopLosesNoDescriptor also calls this at the start of each
    // round.
    void init()
    {
        for (const auto& e : FolderItem::fromPathBytes(root()).listChildren())
            QVERIFY(e.item().removeTree());
        QVERIFY(build(root(), {"xdg-data/", "xdg-config/"}));
        qputenv("XDG_DATA_HOME", root() + "/xdg-data");
        qputenv("XDG_CONFIG_HOME", root() + "/xdg-config");
    }

    // ---- same item, ancestor, package ----

    void equalAndContains_data()
    {
        QTest::addColumn<QByteArray>("a"); // "/" the root, "-" none, else below the temporary folder
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        QTest::addColumn<bool>("contains");
        // Contains is strict: an item does not contain itself, though it equals itself.
        QTest::newRow("folder and itself") << QByteArray("A") << QByteArray("A") << true << false;
        QTest::newRow("folder and child") << QByteArray("A") << QByteArray("A/x") << false << true;
        QTest::newRow("folder and grandchild") << QByteArray("A") << QByteArray("A/sub/y") << false << true;
        QTest::newRow("root and any item") << QByteArray("/") << QByteArray("A/sub/y") << false << true;
        // "AB" begins with "A" but is no child of it, so containment has to respect the separator
        // and not just a string prefix.
        QTest::newRow("sibling with longer name") << QByteArray("A") << QByteArray("AB") << false << false;
        QTest::newRow("sibling's child") << QByteArray("A") << QByteArray("AB/z") << false << false;
        QTest::newRow("child and folder") << QByteArray("A/x") << QByteArray("A") << false << false;
        // Neither item exists, yet containment holds, so it is decided from the paths alone.
        QTest::newRow("missing items by path") << QByteArray("none") << QByteArray("none/deeper") << false << true;
        QTest::newRow("no first item") << QByteArray("-") << QByteArray("A") << false << false;
        QTest::newRow("no second item") << QByteArray("A") << QByteArray("-") << false << false;
    }
    void equalAndContains()
    {
        QVERIFY(build(root(), {"A/x", "A/sub/y", "AB/z"}));
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QFETCH(bool, contains);
        auto item = [&](const QByteArray& r) {
            return r == "-" ? FolderItem() : r == "/" ? FolderItem::fromPathBytes("/") : at(r);
        };
        QCOMPARE(NRVGlobals::IsEqualTo(item(a), item(b)), equal);
        QCOMPARE(NRVGlobals::Contains(item(a), item(b)), contains);
    }

    void isBundle_data()
    {
        QTest::addColumn<QByteArray>("rel");
        QTest::addColumn<bool>("bundle");
        QTest::newRow("application") << QByteArray("Tool.app") << true;
        // The package suffix matches regardless of letter case.
        QTest::newRow("suffix in capitals") << QByteArray("Lib.FRAMEWORK") << true;
        QTest::newRow("photos library") << QByteArray("Pics.photoslibrary") << true;
        QTest::newRow("plain folder") << QByteArray("Docs") << false;
        // A plain file with a package suffix is no package; only folders count.
        QTest::newRow("file with a package suffix") << QByteArray("setup.pkg") << false;
        // A link is judged as itself and not by its target folder Tool.app, so it is no package.
        QTest::newRow("link to a package") << QByteArray("Link.app") << false;
        QTest::newRow("suffix alone is no package") << QByteArray(".app") << false;
        QTest::newRow("missing") << QByteArray("Gone.app") << false;
        QTest::newRow("no item") << QByteArray("-") << false;
        QTest::newRow("the root") << QByteArray("/") << false;
    }
    void isBundle()
    {
        QVERIFY(build(root(), {"Tool.app/", "Lib.FRAMEWORK/", "Pics.photoslibrary/", "Docs/", "setup.pkg",
                               "Link.app->Tool.app", ".app/"}));
        QFETCH(QByteArray, rel);
        QFETCH(bool, bundle);
        const FolderItem item = rel == "-" ? FolderItem() : rel == "/" ? FolderItem::fromPathBytes("/") : at(rel);
        QCOMPARE(NRVGlobals::IsBundle(item), bundle);
    }

    // ---- sizes ----

    void sizeOnDisk_data()
    {
        QTest::addColumn<QList<QByteArray>>("tree");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<double>("size");
        // Sizes round up to whole 4096-byte blocks: 1 byte gives 4096, 4096 stays 4096, 4097 gives
        // 8192, and an empty file stays 0.
        QTest::newRow("one byte") << QList<QByteArray>{"f#1"} << QByteArray("f") << 4096.0;
        QTest::newRow("empty file") << QList<QByteArray>{"f"} << QByteArray("f") << 0.0;
        QTest::newRow("exactly 4096") << QList<QByteArray>{"f#4096"} << QByteArray("f") << 4096.0;
        QTest::newRow("4097") << QList<QByteArray>{"f#4097"} << QByteArray("f") << 8192.0;
        QTest::newRow("non-UTF-8 name") << QList<QByteArray>{kBadName + "#5000"} << kBadName << 8192.0;
        // The link is measured itself, not its 100000-byte target, which would give 102400.
        QTest::newRow("link itself") << QList<QByteArray>{"big#100000", "ln->big"} << QByteArray("ln") << 4096.0;
        // A plain folder is not descended into, so its 100-byte file adds nothing.
        QTest::newRow("plain folder") << QList<QByteArray>{"d/f#100"} << QByteArray("d") << 0.0;
        QTest::newRow("fifo") << QList<QByteArray>{"p|"} << QByteArray("p") << 0.0;
        // A package is summed file by file, each rounded on its own: 3 × 4096 = 12288, not one
        // block for 3 bytes.
        QTest::newRow("package of three 1-byte files")
            << QList<QByteArray>{"P.app/a#1", "P.app/b#1", "P.app/Contents/c#1"} << QByteArray("P.app") << 12288.0;
        // The nested bundle is summed too: a#5000 rounds to 8192, the odd-named 1-byte file adds
        // 4096, giving 12288.
        QTest::newRow("nested package and odd name")
            << QList<QByteArray>{"P.app/In.bundle/a#5000", "P.app/" + kBadName + "#1"} << QByteArray("P.app")
            << 12288.0;
        // The outside 5000-byte target counts as 8192, plus 4096 for a, giving 12288.
        QTest::newRow("link to outside file counts its target")
            << QList<QByteArray>{"out#5000", "P.app/ln->../out", "P.app/a#1"} << QByteArray("P.app") << 12288.0;
        // Following the link into lib adds x and y at 4096 each, giving 8192.
        QTest::newRow("link to outside folder adds its files")
            << QList<QByteArray>{"lib/x#1", "lib/y#1", "P.app/ln->../lib"} << QByteArray("P.app") << 8192.0;
        QTest::newRow("broken link counts nothing")
            << QList<QByteArray>{"P.app/ln->nowhere", "P.app/a#1"} << QByteArray("P.app") << 4096.0;
        // Rows from here on check that a link leading back into the package, above it or into a
        // loop is not followed again. Each such row ends with only the real files counted (4096
        // for a single 1-byte file) and the walk does not run forever.
        QTest::newRow("link to the package itself ends")
            << QList<QByteArray>{"P.app/Contents/up->..", "P.app/a#1"} << QByteArray("P.app") << 4096.0;
        QTest::newRow("link to a folder above ends")
            << QList<QByteArray>{"top/P.app/ln->../..", "top/P.app/a#1", "top/other#9000"} << QByteArray("top/P.app")
            << 4096.0;
        // Entering x through the link counts x/f once; x/to_y and y/to_x lead back into ground
        // already walked.
        QTest::newRow("links that point at each other end")
            << QList<QByteArray>{"x/to_y->../y", "y/to_x->../x", "x/f#1", "P.app/ln->../x"} << QByteArray("P.app")
            << 4096.0;
        QTest::newRow("link chain loop counts nothing")
            << QList<QByteArray>{"P.app/l1->l2", "P.app/l2->l1", "P.app/a#1"} << QByteArray("P.app") << 4096.0;
        QTest::newRow("empty package") << QList<QByteArray>{"P.app/"} << QByteArray("P.app") << 0.0;
    }
    void sizeOnDisk()
    {
        QFETCH(QList<QByteArray>, tree);
        QFETCH(QByteArray, item);
        QFETCH(double, size);
        QVERIFY(build(root(), tree));
        QCOMPARE(Globals::GetFileLength_InByte_RoundedTo4K(at(item)), size);
    }

    // ---- error texts ----

    void errorDescriptions_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Codes with no text, such as 0, -34 or any errno not given its own code, give an empty
        // string.
        QTest::newRow("0") << 0 << "";
        QTest::newRow("-34") << -34 << "";
        QTest::newRow("100") << 100 << " - Destination does not exist.";
        QTest::newRow("101") << 101 << " - File not found.";
        QTest::newRow("102") << 102 << " - Access denied.";
        QTest::newRow("103") << 103 << " - Not enough memory.";
        QTest::newRow("104") << 104 << " - File in Use.";
        QTest::newRow("105") << 105 << " - Invalid Name.";
        // Every text begins with " - " so callers can append it straight after other text.
        QTest::newRow("-1429") << -1429 << " - Not enough free space on the Destination Volume.";
        QTest::newRow("-35") << -35 << " - No such volume";
        QTest::newRow("-36") << -36 << " - I/O error";
        QTest::newRow("-37") << -37 << " - Bad filename or volume name (perhaps zero length)";
        QTest::newRow("-39") << -39 << " - End of file";
        QTest::newRow("-42") << -42 << " - Too many files open";
        QTest::newRow("-43") << -43 << " - File not found";
        QTest::newRow("-49") << -49 << " - File already open with write permission";
        QTest::newRow("-54") << -54 << " - Permissions error (on file open)";
        QTest::newRow("-58") << -58 << " - Volume belongs to an external file system";
        QTest::newRow("-108") << -108 << " - Not enough room in heap zone";
        QTest::newRow("-120") << -120 << " - Directory not found";
        QTest::newRow("-199") << -199 << " - Map inconsistent with operation";
        QTest::newRow("other errno") << ErrorCodes::kOtherBase + EEXIST << "";
    }
    void errorDescriptions()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(NRVGlobals::FolderItem_Error_Descriptions(code), text);
    }

    // ---- copy and move ----

    void copyAndMove_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QList<QByteArray>>("tree");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("destination");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<QByteArray>>("present"); // afterwards
        QTest::addColumn<QList<QByteArray>>("absent");
        using L = QList<QByteArray>;
        // Rows give the destination two meanings. If it does not exist, it becomes the new item's
        // path. If it is an existing folder, the source goes inside under its own name, except
        // that a package copied onto an existing folder fills that folder.
        QTest::newRow("file to a new item")
            << "copy" << L{"f=1", "D/"} << QByteArray("f") << QByteArray("D/g") << true << L{"f", "D/g"} << L{"D/f"};
        QTest::newRow("file into a folder keeps its name")
            << "copy" << L{"f=1", "D/"} << QByteArray("f") << QByteArray("D") << true << L{"f", "D/f"} << L{};
        QTest::newRow("folder goes inside the destination")
            << "copy" << L{"S/a", "S/sub/b", "D/"} << QByteArray("S") << QByteArray("D") << true
            << L{"S/sub/b", "D/S/a", "D/S/sub/b"} << L{};
        QTest::newRow("package to a new item is created and filled")
            << "copy" << L{"P.app/Contents/x", "D/"} << QByteArray("P.app") << QByteArray("D/Q.app") << true
            << L{"D/Q.app/Contents/x"} << L{"D/P.app"};
        // The copy fails because the existing b is not replaced. The new a it had written is
        // removed, while the older b stays.
        QTest::newRow("failed copy into an existing folder takes back only what it made")
            << "copy" << L{"P.app/a=1", "P.app/b=2", "D/Q.app/b=old"} << QByteArray("P.app") << QByteArray("D/Q.app")
            << false << L{"D/Q.app/b"} << L{"D/Q.app/a"};
        QTest::newRow("package to an existing folder fills it")
            << "copy" << L{"P.app/x", "D/Q.app/old"} << QByteArray("P.app") << QByteArray("D/Q.app") << true
            << L{"D/Q.app/x", "D/Q.app/old"} << L{};
        QTest::newRow("package inside a folder keeps being one item")
            << "copy" << L{"S/P.app/x", "D/"} << QByteArray("S") << QByteArray("D") << true << L{"D/S/P.app/x"} << L{};
        // The link is copied as a link, so the outside 9000-byte file is not copied.
        QTest::newRow("link inside arrives as a link")
            << "copy" << L{"outside/big#9000", "S/ln->../outside", "D/"} << QByteArray("S") << QByteArray("D") << true
            << L{"D/S/ln"} << L{};
        QTest::newRow("non-UTF-8 names") << "copy" << L{"S/" + kBadName + "=x", "D/"} << QByteArray("S")
                                         << QByteArray("D") << true << L{"D/S/" + kBadName, "S/" + kBadName} << L{};
        // A move leaves the emptied source folder S in place; only its files are gone.
        QTest::newRow("move of a folder with three files")
            << "move" << L{"S/a", "S/b", "S/c", "D/"} << QByteArray("S") << QByteArray("D") << true
            << L{"S", "D/S/a", "D/S/b", "D/S/c"} << L{"S/a", "S/b", "S/c"};
        QTest::newRow("move of a package leaves its emptied folder")
            << "move" << L{"P.app/in/x", "D/"} << QByteArray("P.app") << QByteArray("D/P.app") << true
            << L{"P.app/in", "D/P.app/in/x"} << L{"P.app/in/x"};
        QTest::newRow("move of a non-UTF-8 file") << "move" << L{kBadName + "=x", "D/"} << kBadName << QByteArray("D")
                                                  << true << L{"D/" + kBadName} << L{kBadName};
        // A file named S already stands where the folder must be created, so the copy fails and
        // nothing is written into it.
        QTest::newRow("obstacle where the folder must go") << "copy" << L{"S/a", "D/S=obstacle"} << QByteArray("S")
                                                           << QByteArray("D") << false << L{"S/a"} << L{"D/S/a"};
        // D/S is a link to a folder; the copy must not write through it, so elsewhere stays empty.
        QTest::newRow("link to a folder where the folder must go")
            << "copy" << L{"S/a", "elsewhere/", "D/S->../elsewhere"} << QByteArray("S") << QByteArray("D") << false
            << L{"S/a"} << L{"elsewhere/a"};
        QTest::newRow("existing file is not replaced")
            << "copy" << L{"f=new", "D/f=old"} << QByteArray("f") << QByteArray("D/f") << false << L{"f"} << L{};
        QTest::newRow("missing source") << "copy" << L{"D/"} << QByteArray("nothing") << QByteArray("D") << false << L{}
                                        << L{"D/nothing"};
        // Copying a folder into itself is refused before anything is written.
        QTest::newRow("folder into itself")
            << "copy" << L{"S/a"} << QByteArray("S") << QByteArray("S") << false << L{"S/a"} << L{"S/S"};
        // A FIFO cannot be copied. That one entry fails the whole copy, and the partly built D/S
        // is taken back.
        QTest::newRow("fifo is an item error")
            << "copy" << L{"S/p|", "S/a", "D/"} << QByteArray("S") << QByteArray("D") << false << L{"S/p"} << L{"D/S"};
        // Only "copy" and "move" are modes; any other string fails and changes nothing.
        QTest::newRow("unknown mode") << "duplicate" << L{"f", "D/"} << QByteArray("f") << QByteArray("D") << false
                                      << L{"f"} << L{"D/f"};
    }
    void copyAndMove()
    {
        QFETCH(QString, mode);
        QFETCH(QList<QByteArray>, tree);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, destination);
        QFETCH(bool, result);
        QFETCH(QList<QByteArray>, present);
        QFETCH(QList<QByteArray>, absent);
        QVERIFY(build(root(), tree));
        const FolderItem src = at(source);
        QCOMPARE(NRVGlobals::MoveCopyFileOrFolder(src, at(destination), mode), result);
        // The failure cause is stored on the source item, so a zero code must go with success and
        // only with success.
        QCOMPARE(src.lastErrorCode() == 0, result);
        for (const auto& p : present)
            QVERIFY2(lexists(root() + '/' + p), p.constData());
        for (const auto& p : absent)
            QVERIFY2(!lexists(root() + '/' + p), p.constData());
    }

    // A null FolderItem on either side makes each routine return false.
    void copyAndMoveNeedBothItems()
    {
        QVERIFY(build(root(), {"f"}));
        QVERIFY(!NRVGlobals::CopyFileOrFolder(FolderItem(), at("")));
        QVERIFY(!NRVGlobals::CopyFileOrFolder(at("f"), FolderItem()));
        QVERIFY(!NRVGlobals::MoveFileOrFolder(FolderItem(), at("")));
        QVERIFY(!NRVGlobals::DeleteFileOrFolder(FolderItem()));
    }

    void failedEntryFailsTheFolderAndTheWalkGoesOn_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("copy") << "copy";
        QTest::newRow("move") << "move";
    }
    void failedEntryFailsTheFolderAndTheWalkGoesOn()
    {
        QFETCH(QString, mode);
        QVERIFY(build(root(), {"S/1=a", "S/2=b", "S/3=c", "D/"}));
        QList<QByteArray> tried;
        // Notes the last path component of each copy or move act and fails only S/2 with EIO.
        // Other acts, such as folder creation, pass untouched.
        ScopedHook hook([&](const char* op, const QByteArray& path) {
            if (qstrcmp(op, "copy") != 0 && qstrcmp(op, "move") != 0)
                return 0;
            tried << path.mid(path.lastIndexOf('/') + 1);
            return path.endsWith("/S/2") ? EIO : 0;
        });
        const FolderItem source = at("S");
        QVERIFY(!NRVGlobals::MoveCopyFileOrFolder(source, at("D"), mode));
        QCOMPARE(tried, (QList<QByteArray>{"1", "2", "3"})); // the third file was still taken
        // -36 is the code the error table describes as an I/O error, so EIO from the hook arrives
        // as that code.
        QCOMPARE(source.lastErrorCode(), -36);               // the cause reaches the caller
        // The failed entry is never removed from the source, in either mode.
        QVERIFY(lexists(root() + "/S/2"));
        if (mode == "copy") {
            // A failed copy takes back the folder it made, so a retry finds the disk as it was.
            QVERIFY(!lexists(root() + "/D/S"));
            QVERIFY(lexists(root() + "/S/1") && lexists(root() + "/S/3"));
        } else {
            // Moved files stay where they arrived; nothing is lost.
            QCOMPARE(readFile(root() + "/D/S/1"), QByteArray("a"));
            QCOMPARE(readFile(root() + "/D/S/3"), QByteArray("c"));
            QVERIFY(!lexists(root() + "/S/1"));
        }
    }

    // A stop request is honoured between the entries of a folder: a copy takes back what it made,
    // a move keeps what has arrived and leaves the rest in the source.
    void stopDuringAFolderCopyOrMove_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("copy") << "copy";
        QTest::newRow("move") << "move";
    }
    void stopDuringAFolderCopyOrMove()
    {
        QFETCH(QString, mode);
        QVERIFY(build(root(), {"S/1=a", "S/2=b", "S/3=c", "S/4=d", "D/"}));
        RunningThreadsRegister reg; // outlives its stage
        FileStage stage(&reg);
        int entries = 0;
        // Counts copy and move acts and sends the stop during the second one. The join makes Kill
        // complete before the hook returns, so the routine meets the stop at its next checkpoint.
        ScopedHook hook([&](const char* op, const QByteArray&) {
            if ((qstrcmp(op, "copy") == 0 || qstrcmp(op, "move") == 0) && ++entries == 2)
                std::thread([&stage] { stage.Kill(); }).join(); // a stop from another thread, as the window's
            return 0;
        });
        // MoveCopyFileOrFolder's result is ignored; when stopped, the body does not return at all,
        // which !stage.returned checks.
        stage.body = [&] { NRVGlobals::MoveCopyFileOrFolder(at("S"), at("D"), mode); };
        QVERIFY(stage.Run());
        QVERIFY(stage.waitUntilFinished(5000));
        QVERIFY(!stage.returned);
        // Had the routine gone on after the stop, the count would have reached 3 or 4.
        QCOMPARE(entries, 2); // nothing after the stop
        if (mode == "copy") {
            QVERIFY(!lexists(root() + "/D/S"));
            // All four source files are still present, since a copy never touches its source.
            QCOMPARE(at("S").count(), 4);
        } else {
            QCOMPARE(at("D/S").count() + at("S").count(), 4);
            // Exactly the two entries acted on before the stop arrived; the other two remain in S.
            QCOMPARE(at("D/S").count(), 2);
        }
    }

    // However a stop ends a file routine, every descriptor it opened is closed again: the stop comes at the first
    // checkpoint after the routine's nth act, for every n in turn, until a run ends with no stop.
    void stopLosesNoDescriptor_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("delete") << "delete";
        QTest::newRow("copy") << "copy";
        QTest::newRow("move") << "move";
    }
    void stopLosesNoDescriptor()
    {
        QFETCH(QString, mode);
        // Each round rebuilds the tree and stops the routine one act later: with stopAt = 3 the
        // stop is sent during the third hooked act of any kind. Once stopAt exceeds the number of
        // acts, no stop comes, the body returns and the loop ends.
        for (int stopAt = 1;; ++stopAt) {
            // A bound so that a routine that never finishes fails the test instead of looping
            // forever.
            QVERIFY(stopAt < 200);
            init();
            QVERIFY(build(root(), {"S/1=a", "S/sub/2=b", "S/sub/deeper/3=c", "S/sub/deeper/4=d", "D/"}));
            const int before = openDescriptors();
            bool returned = false;
            {
                RunningThreadsRegister reg; // outlives its stage
                FileStage stage(&reg);
                int acts = 0;
                ScopedHook hook([&](const char*, const QByteArray&) {
                    if (++acts == stopAt)
                        std::thread([&stage] { stage.Kill(); }).join();
                    return 0;
                });
                stage.body = [&] {
                    if (mode == "delete")
                        NRVGlobals::DeleteFileOrFolder(at("S"));
                    else
                        NRVGlobals::MoveCopyFileOrFolder(at("S"), at("D"), mode);
                };
                QVERIFY(stage.Run());
                QVERIFY(stage.waitUntilFinished(5000));
                returned = stage.returned;
            }
            // Runs for every round, including the last unstopped one, so a normal run is checked
            // too.
            QVERIFY2(openDescriptors() == before, qPrintable(QStringLiteral("stopped after act %1").arg(stopAt)));
            if (returned)
                break;
        }
    }

    void copyToAFullVolumeLeavesNoPartialEntry()
    {
        // A 64 KiB volume cannot hold a 500000-byte file; the test is skipped where such a volume
        // cannot be mounted.
        TmpfsMount volume(64 * 1024);
        if (!volume.ok())
            QSKIP(TmpfsMount::skipReason());
        QVERIFY(build(root(), {"P.app/small#10", "P.app/big#500000", "f#500000"}));
        const FolderItem destination = FolderItem::fromPathBytes(volume.path());
        const FolderItem file = at("f");
        QVERIFY(!NRVGlobals::CopyFileOrFolder(file, destination.child("f")));
        // -1429 is the code the error table gives for lack of free space on the destination
        // volume.
        QCOMPARE(file.lastErrorCode(), -1429);
        QVERIFY(!lexists(volume.path() + "/f"));
        const FolderItem package = at("P.app");
        QVERIFY(!NRVGlobals::CopyFileOrFolder(package, destination.child("P.app")));
        QCOMPARE(package.lastErrorCode(), -1429);
        // P.app/small would fit, yet nothing of the package is left behind on the volume.
        QVERIFY(!lexists(volume.path() + "/P.app"));
        // A move that cannot complete keeps the source whole.
        QVERIFY(!NRVGlobals::MoveFileOrFolder(file, destination));
        QCOMPARE(file.length(), 500000);
        QVERIFY(destination.listChildren().isEmpty());
    }

    void moveAcrossVolumesMovesEveryFile()
    {
        // The source lives on another volume, so every file's content must really arrive on the 1
        // MiB volume.
        TmpfsMount volume(1024 * 1024);
        if (!volume.ok())
            QSKIP(TmpfsMount::skipReason());
        QVERIFY(build(root(), {"S/a=1", "S/sub/b=2", "S/ln->a", "S/" + kBadName + "=3"}));
        QVERIFY(NRVGlobals::MoveFileOrFolder(at("S"), FolderItem::fromPathBytes(volume.path())));
        QCOMPARE(readFile(volume.path() + "/S/sub/b"), QByteArray("2"));
        QCOMPARE(readFile(volume.path() + "/S/" + kBadName), QByteArray("3"));
        // The link arrives as a link, not as a copy of a.
        QVERIFY(FolderItem::fromPathBytes(volume.path() + "/S/ln").isAlias());
        QVERIFY(at("S/sub").isFolder());
        // S itself stays, and under it only the emptied sub; a, ln and the odd-named file have all
        // gone.
        QVERIFY(at("S").listChildren().size() == 1); // only the emptied folder "sub" stays
    }

    void copyToAReadOnlyVolumeFails()
    {
        TmpfsMount volume;
        if (!volume.ok())
            QSKIP(TmpfsMount::skipReason());
        QVERIFY(volume.makeReadOnly());
        QVERIFY(build(root(), {"S/a=1"}));
        const FolderItem source = at("S");
        QVERIFY(!NRVGlobals::CopyFileOrFolder(source, FolderItem::fromPathBytes(volume.path())));
        // 102 is the code the error table describes as access denied.
        QCOMPARE(source.lastErrorCode(), 102);
    }

    // ---- delete ----

    void deleteRemovesEverything_data()
    {
        QTest::addColumn<QList<QByteArray>>("tree");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QList<QByteArray>>("kept");
        using L = QList<QByteArray>;
        QTest::newRow("file") << L{"f"} << QByteArray("f") << L{};
        QTest::newRow("nested folders") << L{"T/a/b/c/d", "T/a/e", "T/f"} << QByteArray("T") << L{};
        QTest::newRow("package") << L{"P.app/Contents/MacOS/x"} << QByteArray("P.app") << L{};
        // The link is removed, but the folder it points to and its file are kept.
        QTest::newRow("link to an outside folder removes the link only")
            << L{"outside/keep=1", "T/ln->../outside", "T/x"} << QByteArray("T") << L{"outside/keep"};
        QTest::newRow("a link itself, never its target")
            << L{"outside/keep", "ln->outside"} << QByteArray("ln") << L{"outside/keep"};
        QTest::newRow("broken link") << L{"T/ln->none"} << QByteArray("T") << L{};
        // A non-UTF-8 folder holding a non-UTF-8 file is still removed completely.
        QTest::newRow("non-UTF-8 names") << L{"T/" + kBadName + "/" + kBadName + "#10"} << QByteArray("T") << L{};
        QTest::newRow("fifo") << L{"T/p|"} << QByteArray("T") << L{};
    }
    void deleteRemovesEverything()
    {
        QFETCH(QList<QByteArray>, tree);
        QFETCH(QByteArray, item);
        QFETCH(QList<QByteArray>, kept);
        QVERIFY(build(root(), tree));
        QVERIFY(NRVGlobals::DeleteFileOrFolder(at(item)));
        QVERIFY(!lexists(root() + '/' + item));
        for (const auto& k : kept)
            QVERIFY2(lexists(root() + '/' + k), k.constData());
        // init left xdg-data empty, so any Trash use would have created a child there.
        QVERIFY(at("xdg-data").listChildren().isEmpty()); // nothing went to the Trash
    }

    void deleteOfAStuckChildEndsAndFails()
    {
        // The folder is immutable: its child can be neither removed nor moved to the Trash, and neither can it.
        QVERIFY(build(root(), {"T/stuck=1", "T/other=2"}));
        if (!FsFixtures::setImmutable(root() + "/T", true))
            QSKIP("the immutable flag cannot be set here (chattr +i needs root on a file system that keeps it)");
        const FolderItem item = at("T");
        const bool result = NRVGlobals::DeleteFileOrFolder(item);
        // Clears the flag before any check, because a failing QVERIFY returns at once and would
        // leave a folder that cleanup cannot remove.
        FsFixtures::setImmutable(root() + "/T", false);
        QVERIFY(!result);
        QVERIFY(item.exists());
        // The stuck child ends the delete, with the code the error table describes as access
        // denied.
        QCOMPARE(item.lastErrorCode(), 102);
        QVERIFY(lexists(root() + "/T/stuck"));
    }

    void deleteFallsBackToTheTrash()
    {
        QVERIFY(build(root(), {"T/a", "T/b"}));
        // Removal fails for the folder itself; the Trash takes it.
        ScopedHook hook([](const char* op, const QByteArray& path) {
            // Only direct removal of T itself is refused with EBUSY; its children are removed
            // normally first.
            return (qstrcmp(op, "remove") == 0 && path.endsWith("/T")) ? EBUSY : 0;
        });
        QVERIFY(NRVGlobals::DeleteFileOrFolder(at("T")));
        QVERIFY(!lexists(root() + "/T"));
        // The fallback used the Trash under XDG_DATA_HOME, which init placed under the temporary
        // folder.
        QVERIFY(lexists(root() + "/xdg-data/Trash/files/T"));
    }

    void deleteNeverUsesTheTrashInAFolderOthersCanWrite()
    {
        // The Trash works by path: out of a folder another user may write, it could be led elsewhere.
        QVERIFY(build(root(), {"shared/T/a"}));
        // Mode 01777 makes shared writable by every user, with the sticky bit set.
        QVERIFY(::chmod((root() + "/shared").constData(), 01777) == 0);
        ScopedHook hook([](const char* op, const QByteArray& path) {
            return (qstrcmp(op, "remove") == 0 && path.endsWith("/shared/T")) ? EBUSY : 0;
        });
        const FolderItem item = at("shared/T");
        QVERIFY(!NRVGlobals::DeleteFileOrFolder(item));
        // 104 is the code the error table describes as a file in use, which EBUSY becomes when no
        // fallback is allowed.
        QCOMPARE(item.lastErrorCode(), 104);
        QVERIFY(lexists(root() + "/shared/T"));
        QVERIFY(!lexists(root() + "/xdg-data/Trash/files/T"));
    }

    void deleteOfAChildThatOnlyTheTrashTakesStillFailsWhenItStays()
    {
        QVERIFY(build(root(), {"T/a", "T/b"}));
        ScopedHook hook([](const char* op, const QByteArray& path) {
            const bool child = path.endsWith("/T/a");
            // Child a resists both direct removal and the Trash, while b and T are left alone.
            return (child && (qstrcmp(op, "remove") == 0 || qstrcmp(op, "trash") == 0)) ? EBUSY : 0;
        });
        const FolderItem item = at("T");
        // The child stays, the folder cannot be emptied and goes to the Trash whole: reported as failed.
        QVERIFY(!NRVGlobals::DeleteFileOrFolder(item));
        QCOMPARE(item.lastErrorCode(), 104);
        // The sibling b is removed even though a stays, so the walk went on past the failure.
        QVERIFY(!lexists(root() + "/T/b"));
    }

    void deleteOnAReadOnlyVolumeFails()
    {
        TmpfsMount volume;
        if (!volume.ok())
            QSKIP(TmpfsMount::skipReason());
        // The tree is built before the volume turns read-only, so the delete meets existing
        // entries it cannot remove.
        QVERIFY(build(volume.path(), {"T/a=1"}));
        QVERIFY(volume.makeReadOnly());
        const FolderItem item = FolderItem::fromPathBytes(volume.path() + "/T");
        QVERIFY(!NRVGlobals::DeleteFileOrFolder(item));
        QCOMPARE(item.lastErrorCode(), 102);
        QVERIFY(lexists(volume.path() + "/T/a"));
    }
};

// Runs the tests with a core application only; no GUI is started.
QTEST_GUILESS_MAIN(TestFileServices)
#include "tst_fileservices.moc"
