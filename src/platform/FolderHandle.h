#pragma once
#include "platform/HeldFolders.h"

#include <QByteArray>
#include <memory>

// One folder held open, with the identity it had when it was opened; closed when the last owner lets go. Shared
// by the stages a job passes through, so a folder resolved once is reached by descriptor from then on.
class FolderHandle {
public:
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // Takes over fd (a folder's descriptor); null when fd is not an open folder.
    static std::shared_ptr<FolderHandle> adopt(int fd);
    // The folder at path, every link on the way followed (the one place where a path is resolved); null on
    // failure with the errno in *error.
    static std::shared_ptr<FolderHandle> openPath(const QByteArray& path, int* error = nullptr);
    // The folder name inside dirfd, never through a link; null on failure with the errno in *error.
    static std::shared_ptr<FolderHandle> openAt(int dirfd, const QByteArray& name, int* error = nullptr);

    int fd() const { return m_fd; }
    FolderId id() const { return m_id; }
    // The path the folder has now, as the system tells it through the descriptor; empty where it cannot.
    QByteArray currentPath() const;

    // Whether name inside this folder is, right now, the folder of the given identity (never through a link).
    bool holdsAs(const QByteArray& name, const FolderId& id) const;

private:
    FolderHandle(int fd, FolderId id) : m_fd(fd), m_id(id) {}
    int m_fd = -1;
    FolderId m_id;
};

// A place chosen for a job's destination, resolved once: the folder that holds its name, that name, and the
// folder itself where it existed then. A link the user chose is resolved here; nothing resolves the path again.
struct HeldLocation {
    std::shared_ptr<FolderHandle> parent; // null when the folder that should hold the name could not be opened
    QByteArray name;                      // the name inside parent ("." for the root of the file system)
    std::shared_ptr<FolderHandle> held;   // null when nothing usable was there
    int error = 0;                        // why held is null (ENOENT: nothing there)

    static HeldLocation resolve(const QByteArray& path);
};
