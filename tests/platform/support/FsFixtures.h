#pragma once
// Small file-system fixtures for tests: a tree builder on raw byte paths and tmpfs mounts that make
// real failures (full or read-only volumes) where permission bits cannot, since tests run as root.
#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FsFixtures {

// Writes a file of `size` bytes (or the given content) at a raw byte path; parents must exist.
inline bool writeFile(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), content.size()) == content.size();
    return ::close(fd) == 0 && ok;
}
inline bool writeFile(const QByteArray& path, qint64 size)
{
    return writeFile(path, QByteArray(size, 'x'));
}

inline QByteArray readFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

inline bool lexists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Builds a tree below root from lines (paths relative to root, raw bytes):
//   "dir/"            a folder
//   "file"            an empty file;  "file#123" a file of 123 bytes;  "file=text" a file holding "text"
//   "link->target"    a symbolic link (target taken as written)
//   "pipe|"           a FIFO
// Parents are made as needed. Answers false on the first failure.
inline bool build(const QByteArray& root, const QList<QByteArray>& lines)
{
    for (const QByteArray& line : lines) {
        QByteArray rel = line, target, content;
        qint64 size = -1;
        enum { File, Folder, Link, Fifo } kind = File;
        if (const qsizetype arrow = line.indexOf("->"); arrow > 0) {
            kind = Link;
            rel = line.left(arrow);
            target = line.mid(arrow + 2);
        } else if (line.endsWith('/')) {
            kind = Folder;
            rel = line.chopped(1);
        } else if (line.endsWith('|')) {
            kind = Fifo;
            rel = line.chopped(1);
        } else if (const qsizetype eq = line.indexOf('='); eq > 0) {
            rel = line.left(eq);
            content = line.mid(eq + 1);
        } else if (const qsizetype hash = line.lastIndexOf('#'); hash > 0) {
            rel = line.left(hash);
            size = line.mid(hash + 1).toLongLong();
        }
        const QByteArray path = root + '/' + rel;
        // Make the parents.
        for (qsizetype i = root.size() + 1; i < path.size(); ++i) {
            if (path[i] == '/') {
                const QByteArray p = path.left(i);
                if (::mkdir(p.constData(), 0755) != 0 && errno != EEXIST)
                    return false;
            }
        }
        bool ok = true;
        switch (kind) {
        case Folder:
            ok = ::mkdir(path.constData(), 0755) == 0 || errno == EEXIST;
            break;
        case Link:
            ok = ::symlink(target.constData(), path.constData()) == 0;
            break;
        case Fifo:
            ok = ::mkfifo(path.constData(), 0644) == 0;
            break;
        case File:
            ok = size >= 0 ? writeFile(path, size) : writeFile(path, content);
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// A tmpfs volume mounted for the test's lifetime. ok() is false where mounting is not allowed: QSKIP then.
class TmpfsMount {
public:
    explicit TmpfsMount(qint64 sizeBytes = 64 * 1024)
    {
        m_path = m_holder.path().toUtf8() + "/volume";
        ::mkdir(m_path.constData(), 0755);
        const QByteArray options = "size=" + QByteArray::number(sizeBytes);
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool ok() const { return m_mounted; }
    QByteArray path() const { return m_path; }
    // Remounts read-only (after filling it).
    bool makeReadOnly()
    {
        return m_mounted && ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    static const char* skipReason() { return "mounting a tmpfs is not allowed here (needs root and mount rights)"; }

private:
    QTemporaryDir m_holder;
    QByteArray m_path;
    bool m_mounted = false;
};

} // namespace FsFixtures
