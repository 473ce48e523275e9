#include "stages/copy/CopyShell.h"

#include <QFile>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <utility>

extern char** environ;

namespace {

QMutex g_programsMutex;
QByteArray g_copyProgram; // test seam; empty: the system's cp
QByteArray g_moveProgram;

QByteArray systemProgram(const QString& name)
{
    // Looked up once: the command runs once per item.
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QByteArray("/bin/") + name.toLatin1() : QFile::encodeName(found);
}

QByteArray programFor(int type)
{
    static const QByteArray cp = systemProgram(QStringLiteral("cp"));
    static const QByteArray mv = systemProgram(QStringLiteral("mv"));
    QMutexLocker lock(&g_programsMutex);
    if (type == CopyMode::kCopy)
        return g_copyProgram.isEmpty() ? cp : g_copyProgram;
    return g_moveProgram.isEmpty() ? mv : g_moveProgram;
}

QString undefinedTypeText()
{
    return QStringLiteral("Exception CopyShell.Run. Type undefined.");
}

// Starts argv[0] with exactly these arguments (execve, no shell, no PATH search): 0 and the child's id, or the
// error. The child's input and output are /dev/null; it starts with no blocked signal and SIGPIPE at its default,
// whatever this program's threads block or ignore.
int spawn(char* const argv[], pid_t* pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int error = ::posix_spawn_file_actions_init(&actions); error != 0)
        return error;
    if (int error = ::posix_spawnattr_init(&attributes); error != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    int error = 0;
    static const char nullDevice[] = "/dev/null";
    for (const auto& [fd, openFlags] : {std::pair{0, O_RDONLY}, std::pair{1, O_WRONLY}, std::pair{2, O_WRONLY}}) {
        if (error == 0)
            error = ::posix_spawn_file_actions_addopen(&actions, fd, nullDevice, openFlags, 0);
    }
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_USEVFORK
    flags |= POSIX_SPAWN_USEVFORK; // glibc before 2.24; later ones always share memory until the exec
#endif
    if (error == 0)
        error = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0)
        error = ::posix_spawnattr_setsigdefault(&attributes, &pipe);
    if (error == 0)
        error = ::posix_spawnattr_setflags(&attributes, flags);
    if (error == 0)
        error = ::posix_spawn(pid, argv[0], &actions, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return error;
}

} // namespace

CopyShell::CopyShell() = default;

CopyShell::~CopyShell()
{
    Close();
}

void CopyShell::setProgramsForTesting(const QByteArray& copyProgram, const QByteArray& moveProgram)
{
    QMutexLocker lock(&g_programsMutex);
    g_copyProgram = copyProgram;
    g_moveProgram = moveProgram;
}

void CopyShell::Run()
{
    Close(); // one command at a time: an earlier one has ended before this one starts
    m_ended = false;
    Result.clear();
    if (Source.isNull()) {
        Result = QStringLiteral("No Source.");
        return;
    }
    if (Destination.isNull()) {
        Result = QStringLiteral("No Destination.");
        return;
    }
    if (Type != CopyMode::kCopy && Type != CopyMode::kMove) {
        // A programming error ends this item with an error; the program goes on.
        Result = undefinedTypeText();
        return;
    }

    // The argument vector as raw bytes: a name that is not UTF-8 reaches the command unchanged.
    QByteArray program = programFor(Type);
    QByteArray source = Source.pathBytes();
    QByteArray destination = Destination.pathBytes();
    char copyOptions[] = "-fpR";
    char moveOptions[] = "-f";
    char endOfOptions[] = "--";
    char* const argv[] = {program.data(),     Type == CopyMode::kCopy ? copyOptions : moveOptions,
                          endOfOptions,       source.data(),
                          destination.data(), nullptr};
    pid_t pid = 0;
    if (spawn(argv, &pid) != 0) {
        // glibc reports a failed exec here and has already reaped that child.
        Result = QString::number(kCouldNotStart);
        return;
    }
    m_pid = pid;
}

QString CopyShell::runToEnd(int type, const FolderItem& source, const FolderItem& destination)
{
    CopyShell shell;
    shell.Type = type;
    shell.Source = source;
    shell.Destination = destination;
    shell.Run();
    shell.waitForResult();
    const QString result = shell.Result;
    shell.Close();
    return result;
}

void CopyShell::reap()
{
    if (m_pid <= 0)
        return;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(m_pid, &status, 0); // returns as soon as the command ends
    } while (got < 0 && errno == EINTR);
    // Without a status (another part of the program reaped the child) the command has ended all the same; its
    // outcome is unknown and counts as a failure.
    m_status = got == m_pid ? status : -1;
    m_pid = 0;
    m_ended = true;
}

void CopyShell::waitForResult()
{
    if (!Result.isEmpty())
        return;
    reap();
    Finish();
}

void CopyShell::Finish()
{
    if (!m_ended || m_pid != 0)
        return;
    if (m_status == -1)
        Result = QString::number(kStatusLost);
    else if (WIFSIGNALED(m_status))
        Result = QString::number(kEndedBySignal);
    else if (WIFEXITED(m_status))
        Result = QString::number(WEXITSTATUS(m_status));
    else
        Result = QString::number(kStatusLost);
}

void CopyShell::Close()
{
    reap(); // a copy is never cut off half-way, and no process is left behind unreaped
}
