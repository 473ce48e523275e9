// What an item keeps of its source besides its bytes: ACLs and extended attributes arrive exactly as they are, by the
// command and by the program's own routine alike, and a move never goes at the cost of one; a link or special file gets
// its owner, mode and times without another local user being able to turn them onto someone else's entry, and never
// through a link onto what it names (an sftp server follows links); and a volume that cannot hold special files gets
// none.
#include "support/CopyRun.h"

#include "fixtures/ChildRun.h"
#include "fixtures/VolumeMount.h"
#include "platform/VolumeNumbering.h"
#include "stages/copy/CopyShell.h"

#include <QStandardPaths>
#include <QtTest>

#include <optional>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace CopyRun;
using FsFixtures::lexists;
using FsFixtures::VolumeKind;
using FsFixtures::VolumeMount;

Q_DECLARE_METATYPE(VolumeKind)

namespace {

constexpr uid_t kOther = 4242;
constexpr gid_t kAdmins = 4243;
constexpr const char* kAccess = "system.posix_acl_access";
constexpr const char* kDefault = "system.posix_acl_default";

struct SeamReset {
    ~SeamReset()
    {
        CopyShell::setProgramsForTesting({}, {});
        FolderItem::setFaultHook(nullptr);
    }
};

// An ACL in the kernel's form: a version, then (tag, permissions, id) per entry, in the order of their tags.
struct AclEntry {
    quint16 tag;
    quint16 perm;
    quint32 id = 0xffffffff;
};
enum : quint16 { kUserObj = 0x01, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOtherEntry = 0x20 };

QByteArray acl(const QList<AclEntry>& entries)
{
    QByteArray bytes;
    const auto append = [&bytes](quint64 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(char((value >> (8 * i)) & 0xff));
    };
    append(2, 4);
    for (const AclEntry& e : entries) {
        append(e.tag, 2);
        append(e.perm, 2);
        append(e.id, 4);
    }
    return bytes;
}

// Readable by the named group only: group::---, group:admins:rw-, so that ls shows 0660.
const QByteArray kAdminsOnly = acl({{kUserObj, 6}, {kGroupObj, 0}, {kGroup, 6, kAdmins}, {kMask, 6}, {kOtherEntry, 0}});
// What new entries below a folder get: the admins group may read and write.
const QByteArray kAdminsInherit =
    acl({{kUserObj, 7}, {kGroupObj, 5}, {kGroup, 7, kAdmins}, {kMask, 7}, {kOtherEntry, 0}});

// The entry's ACL of that kind, empty where it has none.
QByteArray aclOf(const QByteArray& path, const char* name)
{
    QByteArray value(1024, 0);
    const ssize_t n = ::lgetxattr(path.constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

bool setAcl(const QByteArray& path, const char* name, const QByteArray& value)
{
    return ::lsetxattr(path.constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

// cap_net_raw=ep, as setcap writes it.
const QByteArray kNetRaw = QByteArray::fromBase64("AQAAAgAgAAAAAAAAAAAAAAAAAAA=");
// A value larger than a 1 KiB block holds: the ext4 test volume refuses it, the temporary folder's keeps it.
const QByteArray kLarge(2000, 'v');

// Every extended attribute of the entry (ACLs and capabilities among them), one "name=hex value" line each, sorted.
QByteArray xattrsOf(const QByteArray& path)
{
    QByteArray names(4096, 0);
    const ssize_t n = ::llistxattr(path.constData(), names.data(), size_t(names.size()));
    QList<QByteArray> lines;
    for (const QByteArray& name : names.left(qMax<ssize_t>(n, 0)).split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value(1 << 16, 0);
        const ssize_t v = ::lgetxattr(path.constData(), name.constData(), value.data(), size_t(value.size()));
        lines.append(name + '=' + value.left(qMax<ssize_t>(v, 0)).toHex());
    }
    std::sort(lines.begin(), lines.end());
    return lines.join('\n');
}

bool setXattr(const QByteArray& path, const char* name, const QByteArray& value)
{
    return ::lsetxattr(path.constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

// The other user's shell commands: run as that user where setpriv can switch to it.
void runAsOther(const QByteArray& commands)
{
    static const bool canSwitch = !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
    QByteArray quoted = commands;
    quoted.replace('\'', "'\\''");
    const QByteArray line = canSwitch ? "setpriv --reuid=" + QByteArray::number(kOther) +
                                            " --regid=" + QByteArray::number(kOther) + " --clear-groups -- sh -c '" +
                                            quoted + "'"
                                      : "sh -c '" + quoted + "'";
    ChildRun::runShell(line);
}

// Owner, group, mode, modification and change times of path and of every entry below it (not below skip), by path.
void statesBelow(const QByteArray& path, const QByteArray& skip, QMap<QByteArray, QByteArray>& out)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return;
    const auto time = [](const struct timespec& t) {
        return QByteArray::number(qint64(t.tv_sec) * 1000000000 + t.tv_nsec);
    };
    out.insert(path, QByteArray::number(st.st_uid) + ':' + QByteArray::number(st.st_gid) + ' ' +
                         QByteArray::number(st.st_mode, 8) + ' ' + time(st.st_mtim) + ' ' + time(st.st_ctim));
    if (!S_ISDIR(st.st_mode) || path == skip)
        return;
    DIR* dir = ::opendir(path.constData());
    while (dir) {
        const dirent* e = ::readdir(dir);
        if (!e)
            break;
        if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
            statesBelow(path + '/' + e->d_name, skip, out);
    }
    if (dir)
        ::closedir(dir);
}

} // namespace

class TestCopyAttributes : public QObject {
    Q_OBJECT

private slots:
    // Each test stands for a job: what was learned of device numbers goes, as at a job's start, since an earlier
    // test's volume may have left its number to a volume of another kind.
    void init() { VolumeNumbering::forget(); }
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("owners and other users' entries need a job that runs as root");
    }

    void aclsArriveAsTheyAre_data();
    void aclsArriveAsTheyAre();
    void xattrsArriveOnEveryRoute_data();
    void xattrsArriveOnEveryRoute();
    void xattrsTheDestinationRefuses_data();
    void xattrsTheDestinationRefuses();
    void everyJobSaysWhatItsVolumeCannotKeep();
    void madeEntriesNeverLendTheirAttributes_data();
    void madeEntriesNeverLendTheirAttributes();
    void specialsRefusedWhereTheVolumeCannotHoldThem_data();
    void specialsRefusedWhereTheVolumeCannotHoldThem();
    void linksOnSshfsChangeNothingTheyName_data();
    void linksOnSshfsChangeNothingTheyName();
};

// Into a folder whose default ACL every new entry inherits: each copy ends with its source's ACLs, none included.
void TestCopyAttributes::aclsArriveAsTheyAre_data()
{
    QTest::addColumn<bool>("byCommand"); // false: cp fails, and the program's own routine copies
    QTest::newRow("cp from descriptors") << true;
    QTest::newRow("own routine") << false;
}

void TestCopyAttributes::aclsArriveAsTheyAre()
{
    QFETCH(bool, byCommand);
    SeamReset reset;
    Tree t;
    QVERIFY(t.build({"S/admins=a", "S/plain=p", "S/dir/inner=i", "S/dir/own=o", "D/"}));
    QVERIFY(::chmod(t.path("S/admins").constData(), 0660) == 0);
    if (!setAcl(t.path("S/admins"), kAccess, kAdminsOnly))
        QSKIP("the temporary folder's volume keeps no ACLs");
    QVERIFY(setAcl(t.path("S/dir"), kAccess, kAdminsInherit));
    QVERIFY(setAcl(t.path("S/dir"), kDefault, kAdminsInherit));
    QVERIFY(setAcl(t.path("S/dir/own"), kAccess, kAdminsOnly));
    QVERIFY(setAcl(t.path("D"), kDefault, kAdminsInherit));
    if (!byCommand)
        CopyShell::setProgramsForTesting(QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("false"))),
                                         {});

    auto wu = job(0, t.item("S"), t.item("D"), 1);
    QList<std::shared_ptr<QLWorkItemClass>> items;
    for (const QByteArray name : {"admins", "plain", "dir"})
        items.append(addItem(*wu, t.item("S/" + name), {"Out"}, name));
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    for (const auto& item : items)
        QCOMPARE(item->ErrorMessage, QString());

    for (const QByteArray rel : {"admins", "plain", "dir", "dir/inner", "dir/own"}) {
        const QByteArray from = t.path("S/" + rel), to = t.path("D/Out/" + rel);
        QVERIFY2(aclOf(to, kAccess) == aclOf(from, kAccess), rel.constData());
        QVERIFY2(aclOf(to, kDefault) == aclOf(from, kDefault), rel.constData());
        QCOMPARE(lstatOf(to).st_mode, lstatOf(from).st_mode);
    }
    // The folder made for the source folder has its ACLs (none), not those it inherited from D.
    QVERIFY(aclOf(t.path("D/Out"), kAccess) == aclOf(t.path("S"), kAccess));
    QVERIFY(aclOf(t.path("D/Out"), kDefault) == aclOf(t.path("S"), kDefault));
}

// user.* attributes on files and folders, a capability on one file and an ACL on another: every copy and every move
// ends with exactly its source's, and so does the folder made for the source folder.
void TestCopyAttributes::xattrsArriveOnEveryRoute_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("byCommand"); // false: cp fails, and the program's own routine copies
    QTest::addColumn<bool>("otherVolume");
    QTest::newRow("copy by cp") << 1 << true << false;
    QTest::newRow("copy by own routine") << 1 << false << false;
    QTest::newRow("move within the volume") << 2 << true << false;
    QTest::newRow("copy onto an ext4 volume") << 1 << true << true;
    QTest::newRow("move onto an ext4 volume") << 2 << true << true;
}

void TestCopyAttributes::xattrsArriveOnEveryRoute()
{
    QFETCH(int, mode);
    QFETCH(bool, byCommand);
    QFETCH(bool, otherVolume);
    SeamReset reset;
    std::optional<VolumeMount> volume;
    if (otherVolume) {
        volume.emplace(VolumeKind::Ext4);
        if (!volume->ok())
            QSKIP(volume->skipReason().constData());
    }
    Tree t;
    QVERIFY(t.build({"S/file=f", "S/acl=a", "S/dir/inner=i", "D/"}));
    if (!setXattr(t.path("S"), "user.folder", "top"))
        QSKIP("the temporary folder's volume keeps no user attributes");
    QVERIFY(setXattr(t.path("S/file"), "user.origin", "lab"));
    QVERIFY(setXattr(t.path("S/file"), "security.capability", kNetRaw));
    QVERIFY(::chmod(t.path("S/acl").constData(), 0660) == 0);
    QVERIFY(setAcl(t.path("S/acl"), kAccess, kAdminsOnly));
    QVERIFY(setXattr(t.path("S/dir"), "user.dir", "d"));
    QVERIFY(setXattr(t.path("S/dir/inner"), "user.inner", QByteArray(300, 'i')));
    const QList<QByteArray> rels{"file", "acl", "dir", "dir/inner"};
    QMap<QByteArray, QByteArray> expected;
    for (const QByteArray& rel : rels)
        expected.insert(rel, xattrsOf(t.path("S/" + rel)));
    const QByteArray top = xattrsOf(t.path("S"));
    if (!byCommand)
        CopyShell::setProgramsForTesting(QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("false"))),
                                         {});

    const QByteArray destination = otherVolume ? volume->path() + "/D" : t.path("D");
    QVERIFY(!otherVolume || ::mkdir(destination.constData(), 0755) == 0);
    auto wu = job(0, t.item("S"), FolderItem::fromPathBytes(destination), mode);
    QList<std::shared_ptr<QLWorkItemClass>> items;
    for (const QByteArray name : {"file", "acl", "dir"})
        items.append(addItem(*wu, t.item("S/" + name), {"Out"}, name));
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    for (const auto& item : items)
        QCOMPARE(item->ErrorMessage, QString());
    for (const QByteArray& rel : rels)
        QVERIFY2(xattrsOf(destination + "/Out/" + rel) == expected.value(rel), rel.constData());
    QCOMPARE(xattrsOf(destination + "/Out"), top);
    QCOMPARE(wu->Log_Notes, QStringList());
}

// Onto exFAT, which keeps none, the job's note names them and the items arrive; where the volume refuses one for a
// single entry (a value beyond the ext4 volume's 1 KiB blocks), a copy arrives without it and the note names it, and
// a move fails and keeps its source whole.
void TestCopyAttributes::xattrsTheDestinationRefuses_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("item"); // "file" (with user.big on ext4), or "dir" holding it
    QTest::addColumn<QString>("error");   // the item's
    QTest::addColumn<QString>("note");    // the job's, %1 standing for the destination folder
    const QString none = QStringLiteral("The Destination volume cannot keep these attributes of the items: owners, "
                                        "permissions, ACLs, extended attributes.");
    const QString withoutBig = QStringLiteral("\"%1/Out/file\" arrived without these extended attributes, which the "
                                              "Destination volume refused: user.big (No space left on device).");
    const QString moveRefused = QStringLiteral("The Destination volume refused the extended attribute user.big (No "
                                               "space left on device); the source was kept.");
    QTest::newRow("exFAT, copy") << VolumeKind::Exfat << 1 << QByteArray("file") << QString() << none;
    QTest::newRow("exFAT, move") << VolumeKind::Exfat << 2 << QByteArray("file") << QString() << none;
    QTest::newRow("ext4, one too large, copy")
        << VolumeKind::Ext4 << 1 << QByteArray("file") << QString() << withoutBig;
    QTest::newRow("ext4, one too large, move")
        << VolumeKind::Ext4 << 2 << QByteArray("file") << moveRefused << QString();
    QTest::newRow("ext4, one too large in a folder, move")
        << VolumeKind::Ext4 << 2 << QByteArray("dir") << moveRefused << QString();
}

void TestCopyAttributes::xattrsTheDestinationRefuses()
{
    QFETCH(VolumeKind, kind);
    QFETCH(int, mode);
    QFETCH(QByteArray, item);
    QFETCH(QString, error);
    QFETCH(QString, note);
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    Tree t;
    QVERIFY(t.build({"S/file=f", "S/dir/file=f"}));
    for (const QByteArray rel : {"S/file", "S/dir/file"}) {
        if (!setXattr(t.path(rel), "user.origin", "lab"))
            QSKIP("the temporary folder's volume keeps no user attributes");
        if (kind == VolumeKind::Ext4)
            QVERIFY(setXattr(t.path(rel), "user.big", kLarge));
    }
    const QByteArray source = t.path("S/" + item);
    const QByteArray sourceFile = item == "dir" ? source + "/file" : source;
    const QByteArray before = xattrsOf(sourceFile);
    const QByteArray destination = volume.path() + "/D";
    QVERIFY(::mkdir(destination.constData(), 0755) == 0);

    auto wu = job(0, t.item("S"), FolderItem::fromPathBytes(destination), mode);
    auto entry = addItem(*wu, t.item("S/" + item), {"Out"}, item);
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QCOMPARE(entry->ErrorMessage, error);
    if (!note.isEmpty())
        QVERIFY2(wu->Log_Notes.contains(QString(note).replace(QStringLiteral("%1"), QString::fromUtf8(destination))),
                 qPrintable(wu->Log_Notes.join('\n')));
    if (error.isEmpty()) {
        const QByteArray arrived = destination + "/Out/" + item;
        QCOMPARE(FsFixtures::readFile(arrived), QByteArray("f"));
        // What the volume keeps has arrived.
        QCOMPARE(xattrsOf(arrived),
                 kind == VolumeKind::Ext4 ? QByteArray("user.origin=" + QByteArray("lab").toHex()) : QByteArray());
        QCOMPARE(lexists(source), mode == 1);
    } else {
        // The source stays whole, and nothing of the item arrived.
        QCOMPARE(xattrsOf(sourceFile), before);
        QCOMPARE(FsFixtures::readFile(sourceFile), QByteArray("f"));
        QVERIFY(!lexists(destination + "/Out/" + item));
    }
}

// The volume notes are each job's own: a second job of the same window onto the same stick says them again.
void TestCopyAttributes::everyJobSaysWhatItsVolumeCannotKeep()
{
    VolumeMount volume(VolumeKind::Exfat);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    Tree t;
    QVERIFY(t.build({"S/a=a", "S/b=b"}));
    const QString cannotKeep = QStringLiteral("The Destination volume cannot keep these attributes of the items: "
                                              "owners, permissions, ACLs, extended attributes.");
    Rig rig;
    for (const QByteArray name : {"a", "b"}) {
        const QByteArray destination = volume.path() + "/D" + name;
        QVERIFY(::mkdir(destination.constData(), 0755) == 0);
        auto wu = job(0, t.item("S"), FolderItem::fromPathBytes(destination), 1);
        addItem(*wu, t.item("S/" + name), {"Out"}, name);
        QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
        QVERIFY2(wu->Log_Notes.contains(cannotKeep), qPrintable(name + ": " + wu->Log_Notes.join('\n')));
    }
}

// A link or FIFO of the other user's goes into a folder that user made first, next to root's private file. Once the
// entry is made, before it gets its attributes, the other user renames root's file onto every temporary entry it
// can reach (links and FIFOs): root's file keeps its owner and mode whatever happens.
void TestCopyAttributes::madeEntriesNeverLendTheirAttributes_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("FIFO") << QByteArray("fifo");
    QTest::newRow("link") << QByteArray("link");
}

void TestCopyAttributes::madeEntriesNeverLendTheirAttributes()
{
    QFETCH(QByteArray, kind);
    SeamReset reset;
    Tree t;
    QVERIFY(t.build({"A/sub/secret=root only", "B/sub/", "D/"}));
    QVERIFY(::chmod(t.root.constData(), 0755) == 0);
    QVERIFY(::chmod(t.path("A/sub/secret").constData(), 0600) == 0);
    QVERIFY(::chmod(t.path("D").constData(), 01777) == 0);
    const QByteArray theirs = t.path("B/sub/" + kind);
    QVERIFY(kind == "fifo" ? ::mkfifo(theirs.constData(), 0666) == 0 : ::symlink("anywhere", theirs.constData()) == 0);
    QVERIFY(::lchown(theirs.constData(), kOther, kOther) == 0);
    runAsOther("mkdir " + t.path("D/sub") + " && chmod 777 " + t.path("D/sub"));

    const QByteArray sub = t.path("D/sub");
    bool attacked = false;
    FolderItem::setFaultHook([&](const char* operation, const QByteArray& path) {
        if (qstrcmp(operation, "attributes") == 0 && path.endsWith("/" + kind)) {
            attacked = true;
            runAsOther("cd " + sub +
                       " && for e in .quillet-* .quillet-*/*; do if [ -L \"$e\" ] || [ -p \"$e\" ]; then "
                       "mv -f secret \"$e\"; fi; done");
        }
        return 0;
    });
    auto wu = job(1, t.item("A"), t.item("D"), 1);
    wu->uSourceFolder.append(t.item("B"));
    auto secret = addItem(*wu, t.item("A/sub/secret"), {"sub"}, "secret");
    auto entry = addItem(*wu, t.item("B/sub/" + kind), {"sub"}, kind);
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QVERIFY(attacked);
    QCOMPARE(secret->ErrorMessage, QString());

    // Root's copy, wherever the other user moved it: still root's and private.
    int files = 0;
    const QDir folder(QString::fromUtf8(sub));
    for (const QString& name :
         folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const struct stat st = lstatOf(sub + '/' + bytesOf(name));
        if (!S_ISREG(st.st_mode))
            continue;
        ++files;
        QCOMPARE(st.st_uid, 0u);
        QCOMPARE(st.st_mode & 07777, 0600u);
    }
    QCOMPARE(files, 1);
    // The other user's entry, where it arrived, is theirs.
    if (entry->ErrorMessage.isEmpty()) {
        const struct stat st = lstatOf(sub + '/' + kind);
        QCOMPARE(st.st_mode & S_IFMT, lstatOf(theirs).st_mode & S_IFMT);
        QCOMPARE(st.st_uid, kOther);
    }
    for (const QString& name : listing(t.path("D")))
        QVERIFY2(!name.contains(QLatin1String(".quillet-")), qPrintable(name));
}

// A FIFO, alone or inside a folder, copied or moved onto exFAT or FAT: the item fails with the reason and leaves
// nothing of its name there (never a plain file in the FIFO's place), and its source stays.
void TestCopyAttributes::specialsRefusedWhereTheVolumeCannotHoldThem_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("item");
    for (const VolumeKind kind : {VolumeKind::Exfat, VolumeKind::Fat}) {
        const QByteArray volume = VolumeMount::kindName(kind);
        QTest::newRow((volume + ": FIFO copied").constData()) << kind << 1 << QByteArray("fifo");
        QTest::newRow((volume + ": folder with a FIFO moved").constData()) << kind << 2 << QByteArray("dir");
    }
}

void TestCopyAttributes::specialsRefusedWhereTheVolumeCannotHoldThem()
{
    QFETCH(VolumeKind, kind);
    QFETCH(int, mode);
    QFETCH(QByteArray, item);
    VolumeMount volume(kind);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    Tree t;
    QVERIFY(t.build({"S/dir/a=1"}));
    QVERIFY(::mkfifo(t.path("S/fifo").constData(), 0644) == 0 && ::mkfifo(t.path("S/dir/p").constData(), 0644) == 0);
    const QByteArray destination = volume.path() + "/D";
    QVERIFY(::mkdir(destination.constData(), 0755) == 0);

    auto wu = job(0, t.item("S"), FolderItem::fromPathBytes(destination), mode);
    auto entry = addItem(*wu, t.item("S/" + item), {"Out"}, item);
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QCOMPARE(entry->ErrorMessage, QString("This volume cannot hold FIFOs, sockets or devices."));
    QCOMPARE(listing(destination + "/Out"), QStringList());
    QVERIFY(S_ISFIFO(lstatOf(t.path(item == "fifo" ? "S/fifo" : "S/dir/p")).st_mode));
    QVERIFY(lexists(t.path("S/dir/a")));
}

// Another user's link copied onto sshfs, which keeps no link's owner or times (the sftp server's setstat follows the
// link to what it names, from wherever the link is while it is given them): the link arrives with its target as it
// is, and nothing on the server changes, neither what it names nor anything else outside the folder it goes into.
// Each target exists and is a third user's: a file beside the link, the folders above it up to the top of what the
// server serves, and a file in a folder only root may enter; or nothing. sshfs's default reads no target that is
// absolute or goes up through "..", no_contain_symlinks reads them all.
void TestCopyAttributes::linksOnSshfsChangeNothingTheyName_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QByteArray>("target"); // "/secret": the absolute path of the root-only file on the server
    for (const QByteArray& options : {QByteArray(), QByteArray("no_contain_symlinks")}) {
        const QByteArray mount = options.isEmpty() ? "sshfs" : "sshfs " + options;
        for (const char* target : {"a", "..", "../..", "../../../..", "/secret", "missing"})
            QTest::newRow((mount + ", to " + target).constData()) << options << QByteArray(target);
    }
}

void TestCopyAttributes::linksOnSshfsChangeNothingTheyName()
{
    QFETCH(QByteArray, options);
    QFETCH(QByteArray, target);
    VolumeMount volume(VolumeKind::Sshfs, 64 * 1024 * 1024, false, {}, 0, options);
    if (!volume.ok())
        QSKIP(volume.skipReason().constData());
    constexpr uid_t kThird = 4244;
    constexpr time_t kLinkTime = 1234567890;
    constexpr time_t kTargetTime = 1111111110;
    // On the server: served/outer/mid/location, the Destination; served/private/secret, root's alone.
    const QByteArray served = volume.backingPath();
    const QByteArray location = served + "/outer/mid/location";
    QVERIFY(FsFixtures::build(served, {"outer/mid/location/a=theirs", "private/secret=root only"}));
    const QByteArray secret = served + "/private/secret";
    QVERIFY(::chmod((served + "/private").constData(), 0700) == 0 && ::chmod(secret.constData(), 0600) == 0);
    const struct timespec targetTimes[2] = {{kTargetTime, 0}, {kTargetTime, 0}};
    for (const QByteArray& path :
         {served, served + "/outer", served + "/outer/mid", location, location + "/a", secret}) {
        QVERIFY(::lchown(path.constData(), kThird, kThird) == 0);
        QVERIFY(::utimensat(AT_FDCWD, path.constData(), targetTimes, AT_SYMLINK_NOFOLLOW) == 0);
    }
    const QByteArray text = target == "/secret" ? secret : target;
    Tree t;
    QVERIFY(t.build({"S/"}));
    const QByteArray link = t.path("S/link");
    const struct timespec linkTimes[2] = {{kLinkTime, 0}, {kLinkTime, 0}};
    QVERIFY(::symlink(text.constData(), link.constData()) == 0 && ::lchown(link.constData(), kOther, kOther) == 0 &&
            ::utimensat(AT_FDCWD, link.constData(), linkTimes, AT_SYMLINK_NOFOLLOW) == 0);
    // Everything the server holds, and the folder it serves from; of the Destination only its owner and mode, since
    // what arrives there gives it new times.
    const QByteArray holder = served.left(served.lastIndexOf('/'));
    QMap<QByteArray, QByteArray> before;
    statesBelow(holder, volume.path(), before);
    before.remove(volume.path());

    auto wu = job(1, t.item("S"), FolderItem::fromPathBytes(volume.path() + "/outer/mid/location"), 1);
    auto entry = addItem(*wu, t.item("S/link"), {}, "link");
    Rig rig;
    QCOMPARE(run(rig.stage, rig.owner, wu), QString("CopyDone"));
    QCOMPARE(entry->ErrorMessage, QString());
    const QByteArray arrived = location + "/link";
    QVERIFY(S_ISLNK(lstatOf(arrived).st_mode));
    QCOMPARE(linkTarget(arrived), text);

    QMap<QByteArray, QByteArray> after;
    statesBelow(holder, volume.path(), after);
    after.remove(volume.path());
    after.remove(arrived);
    for (QMap<QByteArray, QByteArray>* states : {&before, &after})
        (*states)[location] = states->value(location).left(
            states->value(location).lastIndexOf(' ', states->value(location).lastIndexOf(' ') - 1));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(),
                 (it.key() + ": " + it.value() + " became " + after.value(it.key(), "nothing")).constData());
    QCOMPARE(after.keys(), before.keys());
    // The job's log says so.
    QVERIFY2(wu->Log_Notes.join('\n').contains(QLatin1String("owners of links, modification times of links")),
             qPrintable(wu->Log_Notes.join('\n')));
}

QTEST_GUILESS_MAIN(TestCopyAttributes)
#include "tst_copyattributes.moc"
