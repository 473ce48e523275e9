#include "stages/checker/EarlierLeftovers.h"

#include "job/Leftovers.h"
#include "platform/AppServices.h"
#include "platform/Names.h"
#include "platform/PathBytes.h"
#include "platform/Temporaries.h"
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
        std::vector<Leftovers::Found> temporaries;
        const int fd = folders.fd();
        if (fd >= 0) {
            std::vector<std::pair<QByteArray, bool>> children; // name, is a folder
            Leftovers::Ties ties;
            FolderItem::forEachChildKindAt(fd, folderPath, [&](QByteArrayView name, bool isFolder) {
                if (isFolder || Temporaries::kindOf(name))
                    children.emplace_back(name.toByteArray(), isFolder);
                Leftovers::addTie(ties, name);
                return true;
            });
            // The reservations a job ended outright left at items' names, beside the temporaries tied to them: read
            // again, only where there are such temporaries.
            if (!ties.isEmpty())
                FolderItem::forEachChildKindAt(fd, folderPath, [&](QByteArrayView name, bool) {
                    Leftovers::Found entry;
                    if (Leftovers::lookReserved(fd, name.toByteArray(), ties, &entry) == Leftovers::Look::Left)
                        temporaries.push_back(std::move(entry));
                    return true;
                });
            for (const auto& [name, isFolder] : children) {
                // A leftover is named, never entered; what a running job uses, or an empty folder, holds nothing
                // to look for.
                Leftovers::Found entry;
                const bool looked = Temporaries::kindOf(name) || (isFolder && Leftovers::mayBeMarked(name));
                switch (looked ? Leftovers::look(fd, name, true, false, &entry) : Leftovers::Look::None) {
                case Leftovers::Look::Left:
                    temporaries.push_back(std::move(entry));
                    break;
                case Leftovers::Look::None:
                    if (isFolder)
                        frame.folders.push_back(name);
                    break;
                case Leftovers::Look::InUse:
                case Leftovers::Look::Removed:
                case Leftovers::Look::Empty:
                    break;
                }
            }
        }
        std::sort(temporaries.begin(), temporaries.end(),
                  [](const Leftovers::Found& a, const Leftovers::Found& b) { return a.name < b.name; });
        for (const Leftovers::Found& entry : temporaries) {
            if (found.total++ < shownAtMost)
                found.shown.append(Leftovers::named(Names::fromBytes(PathBytes::join(folderPath, entry.name)), entry));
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
