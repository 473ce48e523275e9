#include "stages/copy/CopyShell.h"

#include "platform/ChildProcess.h"

#include <QFile>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

QMutex g_programsMutex;
QByteArray g_copyProgram; // test seam; empty: the system's cp

QByteArray systemProgram(const QString& name)
{
    // Looked up once: the command runs once per item.
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QByteArray("/bin/") + name.toLatin1() : QFile::encodeName(found);
}

QByteArray copyProgram()
{
    static const QByteArray cp = systemProgram(QStringLiteral("cp"));
    QMutexLocker lock(&g_programsMutex);
    return g_copyProgram.isEmpty() ? cp : g_copyProgram;
}

QString undefinedTypeText()
{
    return QStringLiteral("Exception CopyShell.Run. Type undefined.");
}

// The command's environment: this program's, with LC_ALL=C. Made once, at the first command: setenv is never
// called in this program, whose threads may read the environment at any time.
char* const* childEnvironment()
{
    static const struct Environment {
        std::vector<QByteArray> entries;
        std::vector<char*> pointers;
        Environment()
        {
            for (char** e = environ; e && *e; ++e) {
                if (::strncmp(*e, "LC_ALL=", 7) != 0)
                    entries.emplace_back(*e);
            }
            entries.emplace_back("LC_ALL=C");
            for (QByteArray& entry : entries)
                pointers.push_back(entry.data());
            pointers.push_back(nullptr);
        }
    } environment;
    return environment.pointers.data();
}

// Starts argv[0] with exactly these arguments (see ChildProcess: no shell, no PATH search, the open-files limit
// this program was started with, no signal blocked, SIGPIPE at its default): 0 and the child's id, or the error.
// The child's input and output are /dev/null, its error output goes to errorOutput (or /dev/null), its descriptors 3
// and 4 are the two folders.
int spawn(char* const argv[], int sourceFolder, int destinationFolder, int errorOutput, pid_t* pid)
{
    if (sourceFolder < 0 || destinationFolder < 0)
        return EBADF;
    const int descriptors[] = {ChildProcess::kNullDevice, ChildProcess::kNullDevice,
                               errorOutput >= 0 ? errorOutput : ChildProcess::kNullDevice, sourceFolder,
                               destinationFolder};
    ChildProcess::Start how;
    how.argv = argv;
    how.environment = childEnvironment();
    how.descriptors = descriptors;
    return ChildProcess::start(how, pid);
}

} // namespace

CopyShell::CopyShell() = default;

CopyShell::~CopyShell()
{
    Close();
}

void CopyShell::setProgramsForTesting(const QByteArray& copyProgram, const QByteArray& moveProgram)
{
    Q_UNUSED(moveProgram);
    QMutexLocker lock(&g_programsMutex);
    g_copyProgram = copyProgram;
}

void CopyShell::Run()
{
    Close(); // one command at a time: an earlier one has ended before this one starts
    m_ended = false;
    Result.clear();
    ErrorOutput.clear();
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
    if (Type == CopyMode::kMove) {
        Result = kMoveRefused;
        return;
    }

    if (SourceFileFd >= 0 && DestinationFileFd >= 0) {
        runFileCopy();
        return;
    }
    // The folders: the stage's own, or opened here once.
    struct Owned {
        int fd = -1;
        ~Owned()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } ownSource, ownDestination;
    const auto folderOf = [](const FolderItem& item, Owned& own) {
        own.fd = ::open(item.parent().pathBytes().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return own.fd;
    };
    const int sourceFolder = SourceFolderFd >= 0 ? SourceFolderFd : folderOf(Source, ownSource);
    const int destinationFolder =
        DestinationFolderFd >= 0 ? DestinationFolderFd : folderOf(Destination, ownDestination);
    const QByteArray sourceName = SourceName.isEmpty() ? Source.nameBytes() : SourceName;
    const QByteArray destinationName = DestinationName.isEmpty() ? Destination.nameBytes() : DestinationName;

    // The argument vector as raw bytes: a name that is not UTF-8 reaches the command unchanged.
    QByteArray program = copyProgram();
    QByteArray source = "/proc/self/fd/3/" + sourceName;
    QByteArray destination = "/proc/self/fd/4/" + destinationName;
    char copyOptions[] = "-fpR";
    char noTargetFolder[] = "-T"; // the destination names the new entry, never a folder to go into
    char removeFirst[] = "--remove-destination";
    char endOfOptions[] = "--";
    char* const copyArgv[] = {program.data(), copyOptions,   noTargetFolder,     removeFirst,
                              endOfOptions,   source.data(), destination.data(), nullptr};
    start(copyArgv, sourceFolder, destinationFolder);
}

void CopyShell::start(char* const argv[], int sourceFolder, int destinationFolder)
{
    // The command's error output is kept: a failure then carries the command's own words.
    int messages[2] = {-1, -1};
    if (::pipe2(messages, O_CLOEXEC) != 0)
        messages[0] = messages[1] = -1;
    pid_t pid = 0;
    const int error = spawn(argv, sourceFolder, destinationFolder, messages[1], &pid);
    if (messages[1] >= 0)
        ::close(messages[1]);
    if (error != 0) {
        // A failed exec is reported here, its child already reaped.
        if (messages[0] >= 0)
            ::close(messages[0]);
        Result = QString::number(kCouldNotStart);
        return;
    }
    m_messages = messages[0];
    m_pid = pid;
}

void CopyShell::runFileCopy()
{
    QByteArray program = copyProgram();
    char force[] = "-f";
    char preserveAll[] = "-p";
    QByteArray preserveSome = "--preserve=" + Preserve;
    char endOfOptions[] = "--";
    // Descriptors, not names: /proc/self/fd/3 is the very file the stage verified, /proc/self/fd/4 the file it made.
    char source[] = "/proc/self/fd/3";
    char destination[] = "/proc/self/fd/4";
    char* const argv[] = {program.data(), force,  Preserve.isEmpty() ? preserveAll : preserveSome.data(),
                          endOfOptions,   source, destination,
                          nullptr};
    start(argv, SourceFileFd, DestinationFileFd);
}

QString CopyShell::runToEnd(int type, const FolderItem& source, const FolderItem& destination)
{
    return runToEnd(type, source, destination, Held());
}

QString CopyShell::runToEnd(int type, const FolderItem& source, const FolderItem& destination, const Held& held,
                            QByteArray* errorOutput)
{
    CopyShell shell;
    shell.Type = type;
    shell.Source = source;
    shell.Destination = destination;
    shell.SourceFolderFd = held.sourceFolder;
    shell.SourceName = held.sourceName;
    shell.DestinationFolderFd = held.destinationFolder;
    shell.DestinationName = held.destinationName;
    shell.SourceFileFd = held.sourceFile;
    shell.DestinationFileFd = held.destinationFile;
    shell.Preserve = held.preserve;
    shell.Run();
    shell.waitForResult();
    const QString result = shell.Result;
    shell.Close();
    if (errorOutput)
        *errorOutput = shell.ErrorOutput;
    return result;
}

void CopyShell::reap()
{
    if (m_pid <= 0)
        return;
    readMessages();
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

void CopyShell::readMessages()
{
    if (m_messages < 0)
        return;
    // Read to the end (the command's exit closes it), so that a command with much to say never blocks on a full
    // pipe; only the last line is kept.
    QByteArray all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_messages, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        all.append(buffer, n);
        if (all.size() > 16384)
            all = all.right(4096);
    }
    ::close(m_messages);
    m_messages = -1;
    const QList<QByteArray> lines = all.trimmed().split('\n');
    ErrorOutput = lines.isEmpty() ? QByteArray() : lines.last().trimmed();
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
