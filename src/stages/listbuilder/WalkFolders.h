#pragma once
#include "platform/FolderItem.h"
#include "platform/HeldFolders.h"

#include <QByteArray>
#include <vector>

// The folders on a walk's way down, each held by descriptor: every folder is entered from its parent's
// descriptor and never through a link, so a folder renamed or swapped for a link after it was listed cannot lead
// the walk elsewhere. A walk's tops (a source folder, a resolved link's target) are opened by their path once.
// The open folders count against the one descriptor budget (DescriptorBudget) however deep the walk goes: past it,
// or when an open meets EMFILE or ENFILE, folders nearest the top are closed; one closed on the way is opened again
// from its parent when it is needed and must still be the same folder.
class WalkFolders {
public:
    WalkFolders() = default;
    ~WalkFolders() { clear(); }
    WalkFolders(const WalkFolders&) = delete;
    WalkFolders& operator=(const WalkFolders&) = delete;

    // Each answers 0 or the errno; found receives the folder's fstat, expected (when given) must match it.
    int enterTop(const QByteArray& path, const FileInfo* expected = nullptr, FileInfo* found = nullptr);
    // A top already held elsewhere (dirFd itself), opened anew for reading.
    int enterTopAt(int dirFd, const QByteArray& path, FileInfo* found = nullptr);
    int enter(QByteArrayView name, const QByteArray& path, const FileInfo* expected = nullptr,
              FileInfo* found = nullptr);
    void leave();
    void clear();

    // The folder entered last, open (again where it had been closed); -1 with *error set when it cannot be.
    int fd(int* error = nullptr);
    bool isEmpty() const { return m_levels.empty(); }

private:
    struct Level {
        int fd = -1;
        QByteArray name; // a top: its path
        QByteArray path; // for the seam and texts
        FolderId id;
        bool top = false;
    };
    int pushTop(int fd, const QByteArray& path, const FileInfo& info, FileInfo* found);
    int reopen(size_t index);
    void limitOpen(size_t keep);
    bool freeOne(size_t keep);
    int openCounted(int dirFd, QByteArrayView name, const QByteArray& path, const FileInfo* expected, FileInfo* info,
                    size_t keep);

    std::vector<Level> m_levels;
    int m_open = 0;
};
