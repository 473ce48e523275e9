#include "stages/checker/EarlierLeftovers.h"

#include "platform/AppServices.h"
#include "platform/EntryOps.h"
#include "platform/Names.h"
#include "platform/PathBytes.h"
#include "stages/listbuilder/WalkFolders.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace EarlierLeftovers {

namespace {
constexpr qint64 kYieldEveryMs = 15;
} // namespace

Found find(int dirFd, const QByteArray& path, int shownAtMost)
{
    Found found;
    struct Frame {
        QByteArray path;
        std::vector<QByteArray> folders; // still to be entered, taken from the last
    };
    std::vector<Frame> frames;
    WalkFolders folders;
    FileInfo top;
    QElapsedTimer sinceYield;
    sinceYield.start();
    // Reads the folder entered last: names its temporaries, keeps its other folders to enter.
    const auto readEntered = [&](const QByteArray& folderPath) {
        Frame frame{folderPath, {}};
        std::vector<QByteArray> temporaries;
        const int fd = folders.fd();
        if (fd >= 0) {
            FolderItem::forEachChildKindAt(fd, folderPath, [&](QByteArrayView name, bool isFolder) {
                if (name.startsWith(EntryOps::kTemporaryPrefix))
                    temporaries.push_back(name.toByteArray());
                else if (isFolder)
                    frame.folders.push_back(name.toByteArray());
                return true;
            });
        }
        std::sort(temporaries.begin(), temporaries.end());
        for (const QByteArray& name : temporaries) {
            if (found.total++ < shownAtMost)
                found.shown.append(Names::fromBytes(PathBytes::join(folderPath, name)));
        }
        std::sort(frame.folders.begin(), frame.folders.end(), std::greater<>());
        frames.push_back(std::move(frame));
        // The check runs on the window's thread: it lets the window draw now and then, not after every folder
        // (a yield per folder made a walk of 17,000 folders take ten times as long).
        if (sinceYield.elapsed() >= kYieldEveryMs) {
            App::YieldToNextThread();
            sinceYield.restart();
        }
    };
    if (folders.enterTopAt(dirFd, path, &top) != 0)
        return found;
    readEntered(path);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.folders.empty()) {
            frames.pop_back();
            folders.leave();
            continue;
        }
        const QByteArray name = std::move(frame.folders.back());
        frame.folders.pop_back();
        const QByteArray folderPath = PathBytes::join(frame.path, name);
        FileInfo info;
        if (folders.enter(name, folderPath, nullptr, &info) != 0)
            continue;
        // Another volume mounted below is no place of the job's temporaries (and may be the whole system's).
        if (info.device != top.device) {
            folders.leave();
            continue;
        }
        readEntered(folderPath);
    }
    return found;
}

} // namespace EarlierLeftovers
