#include "stages/checker/UsedLocation.h"

#include "platform/AppServices.h"
#include "platform/FolderItem.h"
#include "platform/Names.h"
#include "platform/Temporaries.h"
#include "platform/TrustedFolders.h"
#include "platform/UniqueFd.h"
#include "stages/sort/DestinationNames.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace UsedLocation {

namespace {

constexpr qint64 kYieldEveryMs = 15;

bool visibleName(QByteArrayView name)
{
    return !name.startsWith('.') && name != QByteArrayView("Icon\r");
}

// The name of the place that the link name in the folder held as dirFd leads to: its chain of links followed from
// dirFd on, "." and ".." taken as the kernel takes them; path names the held folder. Empty: it leads nowhere.
QByteArray placeName(int dirFd, const QByteArray& path, const QByteArray& name)
{
    TrustedFolders::WalkRules rules;
    rules.followLinks = true;
    rules.lastMayBeAny = true;
    rules.openFlags = O_PATH;
    const TrustedFolders::Walked walked = TrustedFolders::walk(
        UniqueFd(::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)), Names::inPath(path), {name}, rules);
    if (walked.failed())
        return {};
    if (!walked.lastName.isEmpty())
        return walked.lastName;
    // It ended on a folder, or on "." or "..": the folder reached.
    return walked.names.isEmpty() ? QByteArray("/") : walked.names.last();
}

// Whether the entry counts: by its name, a link by the name of the place it leads to (a broken one by its own).
bool counts(int dirFd, const QByteArray& path, QByteArrayView name, bool isFolder)
{
    if (isFolder)
        return visibleName(name);
    const QByteArray entry = name.toByteArray();
    struct stat st;
    if (::fstatat(dirFd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false; // gone, or not to be looked at: as a listing that could not look at it
    if (!S_ISLNK(st.st_mode))
        return visibleName(name);
    const QByteArray place = placeName(dirFd, path, entry);
    return visibleName(place.isEmpty() ? name : QByteArrayView(place));
}

} // namespace

Found look(int dirFd, const QByteArray& path, const QByteArray& sourceName, int shownAtMost)
{
    Found found;
    struct Made {
        int folderCount; // INT_MAX for the leftovers folder, which comes last
        int pool;
        QByteArray name;
        quint32 owner = 0;
        bool ownerKnown = false;
        bool operator<(const Made& other) const
        {
            return folderCount != other.folderCount ? folderCount < other.folderCount : pool < other.pool;
        }
    };
    // The first ones in order (at most shownAtMost) and how many, of the euid's and of any other owner.
    struct Firsts {
        std::vector<Made> first;
        int count = 0;
        void add(Made entry, int shownAtMost)
        {
            ++count;
            first.insert(std::upper_bound(first.begin(), first.end(), entry), std::move(entry));
            if (first.size() > size_t(std::max(shownAtMost, 0)))
                first.pop_back();
        }
    };
    Firsts own;
    Firsts others;
    const uid_t euid = ::geteuid();
    QByteArray other;
    QElapsedTimer sinceYield;
    sinceYield.start();
    // Names only, in one read: a folder's kind comes with its name, and only an entry that would be named next is
    // looked at, so a location of many entries costs a read of their names.
    FolderItem::forEachChildKindAt(dirFd, path, [&](QByteArrayView name, bool isFolder) {
        if (sinceYield.elapsed() >= kYieldEveryMs) {
            App::YieldToNextThread();
            sinceYield.restart();
        }
        if (const DestinationNames::MadeFolder made = DestinationNames::madeFolder(sourceName, name);
            isFolder && made.isMade) {
            Made entry{made.pool == 0 ? INT_MAX : made.folderCount, made.pool, name.toByteArray()};
            struct stat st;
            if (::fstatat(dirFd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                entry.owner = quint32(st.st_uid);
                entry.ownerKnown = true;
            } else if (errno == ENOENT) {
                return true; // gone since the read
            }
            if (entry.ownerKnown && entry.owner == euid)
                own.add(std::move(entry), shownAtMost);
            else
                others.add(std::move(entry), shownAtMost);
            return true;
        }
        if ((other.isNull() || name < QByteArrayView(other)) && counts(dirFd, path, name, isFolder))
            other = name.toByteArray();
        return true;
    });
    // Another owner shown tells something only where the volume keeps owners: where what the job makes there is not
    // shown as its own either, all are the split's, as they always were. Where that cannot be found, owners count as
    // kept, and no other user's folder is taken as the split's.
    if (others.count > 0) {
        Temporaries::Keeps keeps;
        if (Temporaries::keepsAt(dirFd, &keeps) == 0 && !keeps.owners) {
            for (Made& entry : others.first)
                own.add(std::move(entry), shownAtMost);
            own.count += others.count - int(others.first.size());
            others = {};
        }
    }
    found.folderCount = own.count;
    for (const Made& made : own.first)
        found.folders.append(Names::fromBytes(made.name));
    found.othersFolderCount = others.count;
    for (const Made& made : others.first)
        found.othersFolders.append({Names::fromBytes(made.name), made.owner, made.ownerKnown});
    found.used = found.folderCount > 0 || found.othersFolderCount > 0 || !other.isNull();
    if (!other.isNull())
        found.other = Names::fromBytes(other);
    return found;
}

} // namespace UsedLocation
