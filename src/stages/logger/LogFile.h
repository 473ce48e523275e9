#pragma once
#include "job/QLWorkItemClass.h"
#include "platform/FolderItem.h"
#include "platform/HeldFolders.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeFacts.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// The split job's log file: its lines, its name and where it is written. Only the logger uses it.
namespace LogFile {

// The item's place in the source: its folders and its name joined by ":" (":name" directly in the source).
QString pathText(const QLWorkItemClass& item);
// One line: the template ("---     %1     copied to Folder:     %2") filled with the path text and the
// destination folder's name.
QString line(const QString& lineTemplate, const QLWorkItemClass& item);
// Natural order over the whole line, compared without building padded keys; equal lines keep their order.
void sortLines(QStringList& lines);
// The lines joined by LF, no line end after the last.
QString joinLines(const QStringList& lines);

// "2007-03-14 09-05-30 Photos LogFile": the date, the time and the source folder's name, every ":" as "-".
QString baseName(const QDateTime& localTime, const QString& sourceFolderName);
// base + ".txt" for number 0, else base + " " + number + ".txt".
QString candidateName(const QString& base, int number);

// A new file made under the first free name in the held folder (whose item is folder), open for reading and
// writing; never replaces or opens anything that was there.
struct NewFile {
    FolderItem file; // null when no file was made
    UniqueFd fd;
    int errorCode = 0;   // the program's file error code when nothing could be made
    bool noName = false; // the folder gives no item for a candidate name
};
NewFile createUnderFreeName(int folderFd, const FolderItem& folder, const QString& base,
                            const std::function<void()>& yield);

// Writes all of text to fd and flushes it; 0 or the program's error code.
int writeAll(int fd, const QByteArray& text);
// Closes the writer (another descriptor of the file may stay open); 0 or the program's error code.
int closeWriter(UniqueFd writer);

// Copies the open log file into a held folder under name, or the first free name with " 1", " 2", ... before
// ".txt" when that is taken: nothing already there is ever opened or overwritten, and the folder is reached only
// by its descriptor. volume: what the folder's volume keeps (a copy asks no mode or owner of a volume that
// keeps none).
bool copyInto(int logFd, const QString& name, HeldFolders& held, HeldFolders::Ref folder,
              const std::function<void()>& yield, const VolumeFacts& volume = {});

} // namespace LogFile
