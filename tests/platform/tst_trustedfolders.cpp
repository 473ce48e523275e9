#include "platform/TrustedFolders.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// The folder judged with the given account files in place of /etc/passwd and /etc/group. They are mounted over the
// real ones in a mount namespace of a thread of its own, which nothing else sees and which goes with the thread.
// Empty when that cannot be done here; else "trusted" or the reason for refusing the folder.
QString judgedWith(const QByteArray& folder, const QString& passwd, const QString& group)
{
    QString result;
    std::thread judge([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(QFile::encodeName(passwd).constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(QFile::encodeName(group).constData(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
            return;
        const TrustedFolders::Folder held = TrustedFolders::open(folder, false);
        result = held ? QStringLiteral("trusted") : held.reason;
    });
    judge.join();
    return result;
}

// Sets the access ACL of the open entry, or the default ACL of the folder at path, given as text
// ("u::rwx,u:4242:rwx,..."); 0 or errno.
int setAcl(int fd, const QByteArray& path, const QByteArray& text, acl_type_t type)
{
    acl_t acl = ::acl_from_text(text.constData());
    if (!acl)
        return errno;
    int err = 0;
    if ((type == ACL_TYPE_ACCESS ? ::acl_set_fd(fd, acl) : ::acl_set_file(path.constData(), type, acl)) != 0)
        err = errno;
    ::acl_free(acl);
    return err;
}

// "trusted", or the reason the rule gives for the entry at path, held open; the rule's errno goes to err.
QString verdictOn(const QByteArray& path, bool folder, int& err)
{
    err = 0;
    if (folder) {
        const TrustedFolders::Folder held = TrustedFolders::open(path, false);
        err = held.err;
        return held ? QStringLiteral("trusted") : held.reason;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st;
    QString reason = QStringLiteral("fstat failed");
    if (::fstat(fd, &st) == 0)
        reason = TrustedFolders::untrustedReason(fd, st, &err);
    ::close(fd);
    return reason.isEmpty() ? QStringLiteral("trusted") : reason;
}

// A volume that keeps no ACLs (ramfs answers EOPNOTSUPP), mounted for one test.
class RamfsMount {
public:
    explicit RamfsMount(const QByteArray& path) : m_path(path)
    {
        m_mounted =
            ::mkdir(path.constData(), 0755) == 0 && ::mount("ramfs", path.constData(), "ramfs", 0, "mode=0755") == 0;
    }
    ~RamfsMount()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_path;
    bool m_mounted = false;
};
} // namespace

class TestTrustedFolders : public QObject {
    Q_OBJECT
private slots:
    // A folder that root's group may write is root's own only while no other account is in that group.
    void groupWriteNeedsAGroupOfTheOwnerAlone_data()
    {
        QTest::addColumn<QByteArray>("passwd");
        QTest::addColumn<QByteArray>("group");
        QTest::addColumn<QString>("judged");
        const QByteArray root = "root:x:0:0:root:/root:/bin/sh\n";
        const QByteArray other = "other:x:4242:4242::/nonexistent:/usr/sbin/nologin\n";
        const QString refused = "writable by other users of its group (gid 0)";
        QTest::newRow("the owner alone") << root + other << QByteArray("root:x:0:\nother:x:4242:\n") << "trusted";
        QTest::newRow("the owner listed too")
            << root + other << QByteArray("root:x:0:root\nother:x:4242:\n") << "trusted";
        QTest::newRow("another member listed")
            << root + other << QByteArray("root:x:0:other\nother:x:4242:\n") << refused;
        QTest::newRow("another account's primary group")
            << root + "member:x:4243:0::/nonexistent:/usr/sbin/nologin\n" + other
            << QByteArray("root:x:0:\nother:x:4242:\n") << refused;
    }

    void groupWriteNeedsAGroupOfTheOwnerAlone()
    {
        QFETCH(QByteArray, passwd);
        QFETCH(QByteArray, group);
        QFETCH(QString, judged);
        if (::geteuid() != 0)
            QSKIP("needs root: the folder must be root's, in root's group");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto write = [&](const QString& name, const QByteArray& content) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        };
        write("passwd", passwd);
        write("group", group);
        const QByteArray folder = QFile::encodeName(dir.filePath("shared"));
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        QCOMPARE(::chown(folder.constData(), 0, 0), 0);
        QCOMPARE(::chmod(folder.constData(), 0770), 0);
        const QString result = judgedWith(folder, dir.filePath("passwd"), dir.filePath("group"));
        if (result.isEmpty())
            QSKIP("a mount namespace with the account files mounted over cannot be made here");
        QCOMPARE(result, judged);
    }

    // Under an ACL the mode's group bits are only the mask: each entry's write right after the mask decides. Named
    // users other than the owner and root, and groups with members other than the owner, make the entry untrusted;
    // the default ACL is passed on to entries made later and is not judged here.
    void accessAclDecidesWhoMayWrite_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<gid_t>("group"); // the entry's owning group
        QTest::addColumn<QByteArray>("access");
        QTest::addColumn<QByteArray>("defaults"); // a folder's default ACL
        QTest::addColumn<QString>("judged");
        const QString namedUser = "writable by another user through its access control list (uid 4242)";
        const QString owningGroup = "writable by other users of its group (gid 4242)";
        QTest::newRow("folder, a named user writes")
            << true << gid_t(0) << QByteArray("u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x") << QByteArray() << namedUser;
        QTest::newRow("file, a named user writes")
            << false << gid_t(0) << QByteArray("u::rw-,u:4242:rw-,g::r--,m::rw-,o::r--") << QByteArray() << namedUser;
        QTest::newRow("a named group writes")
            << true << gid_t(0) << QByteArray("u::rwx,g::r-x,g:4243:rwx,m::rwx,o::r-x") << QByteArray()
            << "writable by other users of a group through its access control list (gid 4243)";
        QTest::newRow("the owning group writes through its entry")
            << true << gid_t(4242) << QByteArray("u::rwx,u:0:r-x,g::rwx,m::rwx,o::r-x") << QByteArray() << owningGroup;
        QTest::newRow("root named") << true << gid_t(0) << QByteArray("u::rwx,u:0:rwx,g::r-x,m::rwx,o::r-x")
                                    << QByteArray() << "trusted";
        QTest::newRow("a named user masked to r-x")
            << true << gid_t(0) << QByteArray("u::rwx,u:4242:rwx,g::r-x,m::r-x,o::r-x") << QByteArray() << "trusted";
        QTest::newRow("the owning group masked to r-x")
            << true << gid_t(4242) << QByteArray("u::rwx,g::rwx,m::r-x,o::r-x") << QByteArray() << "trusted";
        QTest::newRow("a mask alone") << true << gid_t(4242) << QByteArray("u::rwx,g::r-x,m::rwx,o::r-x")
                                      << QByteArray() << "trusted";
        QTest::newRow("others may only read")
            << true << gid_t(0) << QByteArray("u::rwx,u:4242:r-x,g::r-x,m::r-x,o::r--") << QByteArray() << "trusted";
        QTest::newRow("a default ACL alone")
            << true << gid_t(0) << QByteArray() << QByteArray("u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x") << "trusted";
    }

    void accessAclDecidesWhoMayWrite()
    {
        QFETCH(bool, folder);
        QFETCH(gid_t, group);
        QFETCH(QByteArray, access);
        QFETCH(QByteArray, defaults);
        QFETCH(QString, judged);
        if (::geteuid() != 0)
            QSKIP("needs root: the entry must be root's");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray path = QFile::encodeName(dir.filePath("entry"));
        const int fd = folder ? (::mkdir(path.constData(), 0755) == 0
                                     ? ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                     : -1)
                              : ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        const int chowned = ::fchown(fd, 0, group);
        const int accessErr = access.isEmpty() ? 0 : setAcl(fd, path, access, ACL_TYPE_ACCESS);
        const int defaultErr = defaults.isEmpty() ? 0 : setAcl(fd, path, defaults, ACL_TYPE_DEFAULT);
        ::close(fd);
        QCOMPARE(chowned, 0);
        if (accessErr == EOPNOTSUPP || defaultErr == EOPNOTSUPP)
            QSKIP("the temporary folder's volume keeps no ACLs");
        QCOMPARE(accessErr, 0);
        QCOMPARE(defaultErr, 0);
        int err = -1;
        QCOMPARE(verdictOn(path, folder, err), judged);
        QCOMPARE(err, 0); // refused for who may write, not for a call that failed
    }

    // Where the volume keeps no ACLs, the mode's bits are judged as ever.
    void modeDecidesWithoutAcls_data()
    {
        QTest::addColumn<mode_t>("mode");
        QTest::addColumn<QString>("judged");
        QTest::newRow("the group may write") << mode_t(0775) << "writable by other users of its group (gid 4242)";
        QTest::newRow("the group may read") << mode_t(0755) << "trusted";
    }

    void modeDecidesWithoutAcls()
    {
        QFETCH(mode_t, mode);
        QFETCH(QString, judged);
        if (::geteuid() != 0)
            QSKIP("needs root: mounting, and the folder must be root's");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray top = QFile::encodeName(dir.filePath("ramfs"));
        RamfsMount volume(top);
        if (!volume.mounted())
            QSKIP("mounting a ramfs is not allowed here");
        const QByteArray path = top + "/folder";
        QCOMPARE(::mkdir(path.constData(), 0700), 0);
        QCOMPARE(::chown(path.constData(), 0, 4242), 0);
        QCOMPARE(::chmod(path.constData(), mode), 0);
        const acl_t acl = ::acl_get_file(path.constData(), ACL_TYPE_ACCESS);
        const int aclErr = errno;
        if (acl)
            ::acl_free(acl);
        QVERIFY(!acl && aclErr == EOPNOTSUPP);
        int err = -1;
        QCOMPARE(verdictOn(path, true, err), judged);
        QCOMPARE(err, 0);
    }
};

QTEST_GUILESS_MAIN(TestTrustedFolders)
#include "tst_trustedfolders.moc"
