#include "platform/TrustedFolders.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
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
};

QTEST_GUILESS_MAIN(TestTrustedFolders)
#include "tst_trustedfolders.moc"
