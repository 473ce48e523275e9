#include "job/Globals_Files.h"

#include "job/RegisteredThread.h"
#include "platform/PathBytes.h"
#include "platform/Temporaries.h"

#include <QSet>

#include <cmath>

namespace Globals {

namespace {

using Identity = QPair<quint64, quint64>; // device, inode

struct Pending {
    QByteArray path;
    QList<Identity> ancestors; // the folders above it in this walk, itself included
    bool outside = false;      // reached through a link or inside a temporary entry: nothing in it is named
};

double packageSize(const FolderItem& package, QList<QByteArray>* temporaries)
{
    const FileInfo rootInfo = package.info();
    const QByteArray rootReal = PathBytes::real(package.pathBytes());
    QSet<Identity> reachedByLink; // a folder reached through links is walked once
    QList<Pending> stack;
    stack.append({package.pathBytes(), {Identity(rootInfo.device, rootInfo.inode)}, false});
    double total = 0;
    while (!stack.isEmpty()) {
        RegisteredThread::checkpointHere();
        const Pending folder = stack.takeLast();
        const QList<FolderItem::Entry> entries = FolderItem::fromPathBytes(folder.path).listChildren();
        for (const auto& entry : entries) {
            FileInfo info = entry.info;
            QByteArray path = entry.pathBytes;
            bool throughLink = false;
            bool temporary = false;
            if (temporaries && !folder.outside && Temporaries::kindOf(entry.nameBytes)) {
                temporaries->append(entry.pathBytes);
                temporary = true;
            }
            if (info.isAlias()) {
                // Counted by its target; broken links and loops count nothing.
                const FolderItem target = entry.item().resolve(&info);
                if (target.isNull())
                    continue;
                path = target.pathBytes();
                throughLink = true;
            }
            if (info.isFolder()) {
                const Identity id(info.device, info.inode);
                if (folder.ancestors.contains(id))
                    continue;
                if (throughLink) {
                    const QByteArray real = PathBytes::real(path);
                    // A folder holding the package would bring the whole package (and more) in again.
                    if (real.isEmpty() || PathBytes::liesWithin(rootReal, real))
                        continue;
                    if (reachedByLink.contains(id))
                        continue;
                    reachedByLink.insert(id);
                }
                Pending next{path, folder.ancestors, folder.outside || throughLink || temporary};
                next.ancestors.append(id);
                stack.append(std::move(next));
            } else {
                total += double(info.sizeOnDisk());
            }
        }
    }
    return total;
}

} // namespace

double GetFileLength_InByte_RoundedTo4K(const FolderItem& item, QList<QByteArray>* temporaries)
{
    if (item.isNull())
        return 0;
    const double total =
        item.isPackage() ? packageSize(item, temporaries) : double(item.length() + item.resourceForkLength());
    return std::ceil(total / 4096.0) * 4096.0;
}

} // namespace Globals
