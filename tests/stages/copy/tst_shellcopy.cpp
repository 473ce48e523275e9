// The shell copy command: one cp per item (a move runs no command), run as a program with an argument list and no
// shell, so a name arrives byte for byte and is never read as shell syntax; its result is the exit status as text.
#include "support/CopyRun.h"

#include "stages/copy/CopyShell.h"

#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace CopyRun;
using FsFixtures::lexists;
using FsFixtures::readFile;

namespace {
struct ProgramReset {
    ~ProgramReset() { CopyShell::setProgramsForTesting({}, {}); }
};

} // namespace

class TestShellCopy : public QObject {
    Q_OBJECT

private slots:
    // A locale of the user's own: commands must not see it (their environment is made once, at the first one).
    void initTestCase() { qputenv("LC_ALL", "de_DE.UTF-8"); }
    void namesArriveAsTheyAre_data();
    void namesArriveAsTheyAre();
    void nothingRunsWithout_data();
    void nothingRunsWithout();
    void failingCommandGivesItsStatus_data();
    void failingCommandGivesItsStatus();
    void resultEmptyWhileRunning();
    void commandStartsClean_data();
    void commandStartsClean();
    void commandGetsTheFoldersAsDescriptors_data();
    void commandGetsTheFoldersAsDescriptors();
};

void TestShellCopy::namesArriveAsTheyAre_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("name");

    const QList<QPair<const char*, QByteArray>> names{
        {"blank", "a b"},
        {"quotes", "'\"'"},
        {"command substitution", "$(touch pwned)"},
        {"backtick", "`touch pwned`"},
        {"semicolon", ";touch pwned"},
        {"ampersand", "&touch pwned&"},
        {"pipe", "|touch pwned"},
        {"star", "*"},
        {"newline", "\ntouch pwned\n"},
        {"carriage return", "Icon\r"},
        {"leading dash", "-R"},
        {"double dash", "--"},
        {"not UTF-8", "\x80\xc3(\xff"},
        {"backslash", "a\\b"},
    };
    for (const auto& [label, name] : names)
        QTest::newRow(QByteArray("cp: ").append(label).constData()) << 1 << name;
}

void TestShellCopy::namesArriveAsTheyAre()
{
    QFETCH(int, type);
    QFETCH(QByteArray, name);

    Tree t;
    QVERIFY(t.build({"from/", "to/", "cwd/"}));
    const QByteArray source = t.path("from/" + name);
    QVERIFY(FsFixtures::writeFile(source, name));
    const QByteArray destination = t.path("to/" + name + name);
    const QString oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromUtf8(t.path("cwd"))));
    const QString result =
        CopyShell::runToEnd(type, FolderItem::fromPathBytes(source), FolderItem::fromPathBytes(destination));
    QDir::setCurrent(oldCwd);

    QCOMPARE(result, QString("0"));
    QCOMPARE(readFile(destination), name);
    QCOMPARE(FolderItem::fromPathBytes(t.path("to")).count(), 1);
    QCOMPARE(FolderItem::fromPathBytes(t.path("cwd")).count(), 0); // no "pwned" made by a shell
    QCOMPARE(lexists(source), type == 1);
}

void TestShellCopy::nothingRunsWithout_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("source");
    QTest::addColumn<bool>("destination");
    QTest::addColumn<QString>("result");

    QTest::newRow("no source") << 1 << false << true << "No Source.";
    QTest::newRow("no destination") << 2 << true << false << "No Destination.";
    QTest::newRow("neither") << 1 << false << false << "No Source.";
    QTest::newRow("undefined type") << 3 << true << true << "Exception CopyShell.Run. Type undefined.";
    QTest::newRow("type 0") << 0 << true << true << "Exception CopyShell.Run. Type undefined.";
    // mv copies and removes by path where a rename is refused: a move is never given to it.
    QTest::newRow("move") << 2 << true << true << QString(CopyShell::kMoveRefused);
}

void TestShellCopy::nothingRunsWithout()
{
    QFETCH(int, type);
    QFETCH(bool, source);
    QFETCH(bool, destination);
    QFETCH(QString, result);

    Tree t;
    QVERIFY(t.build({"f=x"}));
    CopyShell shell;
    shell.Type = type;
    if (source)
        shell.Source = t.item("f");
    if (destination)
        shell.Destination = t.item("g");
    shell.Run();
    QCOMPARE(shell.Result, result); // set at once, before any wait
    shell.waitForResult();
    QCOMPARE(shell.Result, result);
    QVERIFY(!lexists(t.path("g")));
    QCOMPARE(readFile(t.path("f")), QByteArray("x"));
}

void TestShellCopy::failingCommandGivesItsStatus_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("program"); // empty: the system's own
    QTest::addColumn<QByteArray>("sourceName");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QByteArray>("said"); // how the last line of its error output ends, in the C locale

    QTest::newRow("cp of a missing source")
        << 1 << QByteArray() << QByteArray("missing") << "1"
        << QByteArray(": cannot stat '/proc/self/fd/3/missing': No such file or directory");
    QTest::newRow("program that cannot start") << 1 << QByteArray("/nonexistent/cp") << QByteArray("f")
                                               << QString::number(CopyShell::kCouldNotStart) << QByteArray();
    QTest::newRow("program that is not executable") << 1 << QByteArray("/etc/hostname") << QByteArray("f")
                                                    << QString::number(CopyShell::kCouldNotStart) << QByteArray();
    QTest::newRow("a status of its own") << 1 << QByteArray("/bin/false") << QByteArray("f") << "1" << QByteArray();
}

void TestShellCopy::failingCommandGivesItsStatus()
{
    QFETCH(int, type);
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, sourceName);
    QFETCH(QString, result);
    QFETCH(QByteArray, said);

    ProgramReset reset;
    CopyShell::setProgramsForTesting(program, program);
    Tree t;
    QVERIFY(t.build({"f=x"}));
    QByteArray output = "not set";
    QCOMPARE(CopyShell::runToEnd(type, t.item(sourceName), t.item("g"), {}, &output), result);
    QVERIFY2(said.isEmpty() ? output.isEmpty() : output.endsWith(said), output.constData());
    QVERIFY(!lexists(t.path("g")));
}

void TestShellCopy::resultEmptyWhileRunning()
{
    // A command that takes its time: the result stays empty until it has ended, then holds its status.
    ProgramReset reset;
    Tree t;
    QVERIFY(t.build({"f=x"}));
    const QByteArray slow = t.path("slow.sh");
    QVERIFY(FsFixtures::writeFile(slow, "#!/bin/sh\nsleep 0.5\nexit 3\n"));
    QVERIFY(::chmod(slow.constData(), 0755) == 0);
    CopyShell::setProgramsForTesting(slow, slow);

    CopyShell shell;
    shell.Type = 1;
    shell.Source = t.item("f");
    shell.Destination = t.item("g");
    shell.Run();
    QVERIFY(shell.Result.isEmpty());
    shell.waitForResult();
    QCOMPARE(shell.Result, QString("3"));
    shell.Close();
}

void TestShellCopy::commandStartsClean_data()
{
    // Each script runs while this program ignores SIGPIPE and its thread blocks SIGTERM, with this program's own
    // input a line waiting to be read and its output captured: the command must not inherit either, and nothing
    // it reads or writes touches this program.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("reapedElsewhere"); // SIGCHLD ignored: the system reaps the child, its status is lost
    QTest::addColumn<QString>("result");

    QTest::newRow("ended by a signal") << QByteArray("kill -KILL $$\nexit 5") << false
                                       << QString::number(CopyShell::kEndedBySignal);
    QTest::newRow("SIGPIPE at its default")
        << QByteArray("kill -PIPE $$\nexit 5") << false << QString::number(CopyShell::kEndedBySignal);
    QTest::newRow("no signal blocked") << QByteArray("kill -TERM $$\nexit 5") << false
                                       << QString::number(CopyShell::kEndedBySignal);
    QTest::newRow("input is empty") << QByteArray("read line && exit 4\nexit 0") << false << "0";
    QTest::newRow("output goes nowhere") << QByteArray("echo out\necho err >&2\nexit 0") << false << "0";
    QTest::newRow("status lost is no success") << QByteArray("exit 0") << true << "1";
}

void TestShellCopy::commandStartsClean()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, reapedElsewhere);
    QFETCH(QString, result);

    ProgramReset reset;
    Tree t;
    QVERIFY(t.build({"f=x"}));
    const QByteArray program = t.path("command.sh");
    QVERIFY(FsFixtures::writeFile(program, "#!/bin/sh\n" + script + "\n"));
    QVERIFY(::chmod(program.constData(), 0755) == 0);
    CopyShell::setProgramsForTesting(program, program);

    const QByteArray captured = t.path("captured");
    const int capture = ::open(captured.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(capture >= 0);
    std::fflush(stdout);
    std::fflush(stderr);
    int input[2];
    QVERIFY(::pipe2(input, O_CLOEXEC) == 0);
    QVERIFY(::write(input[1], "line\n", 5) == 5);
    const int oldIn = ::dup(0), oldOut = ::dup(1), oldErr = ::dup(2);
    ::dup2(input[0], 0);
    ::close(input[0]);
    ::dup2(capture, 1);
    ::dup2(capture, 2);
    ::close(capture);
    struct sigaction ignore {
    }, oldPipe{}, oldChild{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &oldPipe);
    if (reapedElsewhere)
        ::sigaction(SIGCHLD, &ignore, &oldChild);
    sigset_t term, oldMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &oldMask);

    const QString got = CopyShell::runToEnd(1, t.item("f"), t.item("g"));

    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    if (reapedElsewhere)
        ::sigaction(SIGCHLD, &oldChild, nullptr);
    ::sigaction(SIGPIPE, &oldPipe, nullptr);
    ::dup2(oldIn, 0);
    ::dup2(oldOut, 1);
    ::dup2(oldErr, 2);
    ::close(input[1]);
    ::close(oldIn);
    ::close(oldOut);
    ::close(oldErr);

    QCOMPARE(got, result);
    QCOMPARE(readFile(captured), QByteArray());
}

void TestShellCopy::commandGetsTheFoldersAsDescriptors_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("arguments");
    QTest::newRow("cp") << 1 << QByteArray("-fpR -T --remove-destination -- /proc/self/fd/3/f /proc/self/fd/4/.tmp");
}

void TestShellCopy::commandGetsTheFoldersAsDescriptors()
{
    // The command reaches both folders only through the descriptors it is given, and its messages need no
    // locale: LC_ALL=C whatever this program's environment says.
    QFETCH(int, type);
    QFETCH(QByteArray, arguments);

    ProgramReset reset;
    Tree t;
    QVERIFY(t.build({"from/f=x", "to/"}));
    const QByteArray seen = t.path("seen");
    const QByteArray program = t.path("command.sh");
    QVERIFY(FsFixtures::writeFile(program, "#!/bin/sh\n{ echo \"$*\"; readlink /proc/self/fd/3; readlink "
                                           "/proc/self/fd/4; env | grep -c '^LC_ALL='; echo \"$LC_ALL\"; } > " +
                                               seen + "\n"));
    QVERIFY(::chmod(program.constData(), 0755) == 0);
    CopyShell::setProgramsForTesting(program, program);
    const int from = ::open(t.path("from").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int to = ::open(t.path("to").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(from >= 0 && to >= 0);

    CopyShell shell;
    shell.Type = type;
    shell.Source = t.item("from/f");
    shell.Destination = t.item("to/f");
    shell.SourceFolderFd = from;
    shell.SourceName = "f";
    shell.DestinationFolderFd = to;
    shell.DestinationName = ".tmp";
    shell.Run();
    shell.waitForResult();
    ::close(from);
    ::close(to);

    QCOMPARE(shell.Result, QString("0"));
    QCOMPARE(readFile(seen), arguments + '\n' + t.path("from") + '\n' + t.path("to") + "\n1\nC\n");
}

QTEST_GUILESS_MAIN(TestShellCopy)
#include "tst_shellcopy.moc"
