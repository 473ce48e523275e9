#pragma once
#include "job/JobCodes.h"
#include "platform/FolderItem.h"

#include <QString>
#include <sys/types.h>

// Copies one item by one outside command, run as a program with an argument list and no shell: a name is
// never read as shell syntax, and its raw bytes reach the command unchanged (names need not be UTF-8). Result stays
// empty while the command runs; afterwards it holds the exit status as decimal text ("0" = success), or a text when
// no command could be run. One command per instance.
// The command cannot be re-routed by renamed folders or planted links:
// - a regular file is copied from descriptor to descriptor, `cp -f --preserve=LIST -- /proc/self/fd/3
//   /proc/self/fd/4`: the stage gives the file it opened and verified and the new file it made, so cp is never given
//   a name at all; LIST names what the volume can keep (mode, ownership, timestamps, xattr: cp fails where an
//   extended attribute it was asked to keep is refused), -p where none is given;
// - without descriptors from the stage (`cp -fpR -T --remove-destination`), the two parent folders are opened here,
//   once each. The stage never copies this way: cp gives the links it makes their owner and times by lchown and
//   utimensat, which a FUSE server may take to what a link names (sftp's setstat follows links); links and folders
//   go through EntryOps, which asks that of no volume that was not seen to keep it.
// A move is never run: mv copies by path, and removes by path, wherever a rename is refused (another mount of the
// same volume among them), and cannot be told not to. The copy stage moves by its own routine; Type kMove gives
// kMoveRefused and runs nothing.
// The command is started by ChildProcess (a vfork: no copy of a large program's memory; the open-files limit this
// program was started with) with its input and output on /dev/null, its error output kept, LC_ALL=C (its messages in
// the system's own words; no locale files to load) and waited for by waitpid.
class CopyShell {
public:
    CopyShell();
    ~CopyShell(); // waits for a command still running: its process is never left behind
    CopyShell(const CopyShell&) = delete;
    CopyShell& operator=(const CopyShell&) = delete;

    FolderItem Source;      // the file or package to copy or move
    FolderItem Destination; // the item's own destination path (not its parent folder)
    // Where the stage holds them: the folders (open descriptors) and the names inside them. The destination name
    // may differ from Destination's (a temporary name that the stage renames afterwards).
    int SourceFolderFd = -1;
    QByteArray SourceName;
    int DestinationFolderFd = -1;
    QByteArray DestinationName;
    // A copy of one regular file: the source file opened (O_PATH is enough) and the destination file made by the
    // stage; the command gets these and no name.
    int SourceFileFd = -1;
    int DestinationFileFd = -1;
    QByteArray Preserve;    // cp's --preserve list, what the volume can keep; empty: -p
    QString Result;         // empty while running, then kSucceeded, the exit status, or a text
    QByteArray ErrorOutput; // the last line the command wrote to its error output, once it has ended
    int Type = 0;           // CopyMode::kCopy or CopyMode::kMove

    // Starts the command and returns at once. Without a source or destination, or with an undefined type, Result
    // is set at once and nothing runs. A program that cannot be started gives a non-zero Result.
    void Run();
    // Blocks until the command has ended and Result is set; returns at once when the process ends (no polling).
    void waitForResult();
    // The command has ended: fills Result with its exit status (the file manager needs no refresh here). Does
    // nothing while the command still runs: a result is only ever read from an ended command.
    void Finish();
    // Lets go of the process; a command still running is waited for first.
    void Close();

    // The folders the command works in, as the stage holds them (see the properties above).
    struct Held {
        int sourceFolder = -1;
        QByteArray sourceName;
        int destinationFolder = -1;
        QByteArray destinationName;
        int sourceFile = -1; // a file copy from descriptor to descriptor (see the properties)
        int destinationFile = -1;
        QByteArray preserve;
    };
    // The whole life of one command: made, run, waited for, closed. Answers its Result.
    static QString runToEnd(int type, const FolderItem& source, const FolderItem& destination);
    // With errorOutput, the last line of the command's error output is given there.
    static QString runToEnd(int type, const FolderItem& source, const FolderItem& destination, const Held& held,
                            QByteArray* errorOutput = nullptr);

    // Result of a command that succeeded.
    static constexpr QLatin1StringView kSucceeded{"0"};
    // Result of a move, which no command is given.
    static constexpr QLatin1StringView kMoveRefused{"Moves are not handed to a command."};
    // Exit status given when the program could not be started, and when it ended by a signal.
    static constexpr int kCouldNotStart = 127;
    static constexpr int kEndedBySignal = 128;
    // Exit status given when the command's own status was lost: a plain failure.
    static constexpr int kStatusLost = 1;

    // Test seam: the program run for copies (empty = the system's cp); moveProgram is never run.
    static void setProgramsForTesting(const QByteArray& copyProgram, const QByteArray& moveProgram);

private:
    void runFileCopy();
    void start(char* const argv[], int sourceFolder, int destinationFolder);
    void reap();         // blocks until the running command has ended and keeps its status
    void readMessages(); // reads the command's error output to its end; the last line goes to ErrorOutput

    pid_t m_pid = 0;      // the running command, 0 when none runs
    bool m_ended = false; // a command ran and ended; m_status holds how
    int m_status = 0;     // as waitpid gave it; -1 when its status was lost
    int m_messages = -1;  // the reading end of the command's error output while it runs
};
