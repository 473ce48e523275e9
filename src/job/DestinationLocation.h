#pragma once
#include "job/QLWorkUnitClass.h"

// The job's destination location, reached only through what the record holds of it (see QLWorkUnitClass).
namespace DestinationLocation {

// Resolves the location once, where no stage has done so yet (the checker does it for every job).
void hold(QLWorkUnitClass& job);

enum class State {
    Held,        // the held folder is still there under its name
    Missing,     // nothing was there at the check, and the job has not made it yet
    Unreachable, // the folder that should hold it could not be opened
    Gone,        // the held folder left its name and nothing stands there now (deleted, or renamed away)
    Replaced,    // something else stands at its name: a link, a file, a folder the job did not make
    // A folder with another number stands at its name, on a volume that resolves every entry by its path (bindfs),
    // where the number says nothing and the location is not trusted: the job cannot tell that it is the same folder.
    Untold,
};
State look(const QLWorkUnitClass& job);

// Makes the location that was missing at the check, or is gone since, inside the held parent, as the job's own
// folder (never taking over what someone else put there) with the mode a new folder gets, and holds it; a location
// that is gone is let go first. 0 or the errno.
int make(QLWorkUnitClass& job);

} // namespace DestinationLocation
