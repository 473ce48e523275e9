#pragma once
#include <cerrno>
#include <optional>
#include <sys/resource.h>

// One count of the folder descriptors that every table of held folders keeps open (the copy stage's folders, the
// list builder's walk, the tree copies and removals, the log folder), measured against the process's open-files
// limit. Room is kept beside it for what the job opens besides folders: the files being copied or hashed, the
// pipes and descriptors handed to cp, the log file and Qt's own. A table over its share (tableOver) closes its least
// recently used folders; one that meets EMFILE or ENFILE all the same closes some and tries again.
// Thread-safe: tables on different threads share it.
namespace DescriptorBudget {

// Descriptors kept free of folders for everything else.
constexpr int kKeptFree = 32;
// Below this many folders a job cannot keep its location and a source and destination chain open.
constexpr int kMinimumFolders = 16;
// Never more than this many folders open at once, however high the limit: enough to hold every folder of most jobs,
// which on volumes that number their entries anew (FAT, exFAT) spares finding them again by name.
constexpr int kMostFolders = 16384;
// What a table keeps open however full the budget: the folders it works in and the way to them.
constexpr int kTableFloor = 4;

struct Measure {
    int limit = 0; // the soft RLIMIT_NOFILE
    // Descriptors the program keeps besides the tables' folders, open when measured: its standard ones, the log
    // folder, Qt's (its event loops, the display's connection). Not those of Qt's pooled threads, which Qt starts
    // and lets go by itself (an idle one keeps its event loop's wake-up descriptor 30 s): they are Qt's own, in the
    // room kept free, so the verdict does not depend on when the job is started.
    int others = 0;
    int folders = 0; // what the tables may hold together
    bool enough() const { return folders >= kMinimumFolders; }
    // The least open-files limit that would have been enough.
    int limitNeeded() const { return others + kKeptFree + kMinimumFolders; }
};

// Raises the soft open-files limit to the hard one where it is lower, at a program's start: the folders a job holds
// open are what keeps them told apart on volumes that number their entries anew. 0 or errno.
int raiseLimit();
// The soft open-files limit the program was started with, as the first raiseLimit() found it; none before that.
// Every program this one starts gets it back (ChildProcess): select() fails on a descriptor above 1023, and some
// programs close every descriptor up to the limit, which is why systems keep the soft limit low.
std::optional<rlim_t> startLimit();

// Measures now (at the start of a job; the limit may have been changed since the last time) and sets the budget.
Measure measure();
// The folders the tables may hold together (measured once when first asked, then by measure()).
int folders();

// Counted by every table as it opens or closes a folder descriptor.
void opened();
void closed();
int held();
// True while the tables together hold more than the budget.
bool over();
// True while a table that holds `open` folders is to close some it does not use. No table takes more than half the
// budget, so another one (a folder item's copy beside the copy stage's folders, a walk on another job's thread)
// always finds room; past the budget, each table gives back down to a few as it works. A table closes only its
// own descriptors, on its own thread.
bool tableOver(int open);

// Test seam: the tables share this many folders whatever the open-files limit (measure() keeps it); 0 or less goes
// back to measuring.
void setFoldersForTesting(int folders);

// The errors that say the process or the system has no descriptor left.
inline bool exhausted(int err)
{
    return err == EMFILE || err == ENFILE;
}

} // namespace DescriptorBudget
