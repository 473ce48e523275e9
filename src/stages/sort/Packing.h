#pragma once
#include "job/JobCodes.h"

#include <functional>
#include <vector>

// Packing the items of a split job into numbered destination folders (pools).
// Works on the items' sizes in list order; the item objects are never reordered.

struct PackingLimits {
    int maxBehave = 0; // MaxLimits bits
    double maxBytes = 0;
    double maxItems = 0;

    bool sizeLimit() const { return (maxBehave & MaxLimits::kSize) != 0; }
    bool itemLimit() const { return (maxBehave & MaxLimits::kItems) != 0; }
    bool bothLimits() const { return sizeLimit() && itemLimit(); }
};

struct PackingResult {
    std::vector<int> pools; // per item in list order: 1..N, PoolNumber::kLeftovers, or kUnassigned (not placed)
    int folderCount = 1;    // N
    bool stopped = false;   // a stop request ended the packing early
};

// Called once per item or entry visited; false asks the packing to stop at once.
using PackingCheckpoint = std::function<bool()>;

// Items in list order fill one folder after the other.
PackingResult packAlphabetically(const std::vector<double>& sizes, const PackingLimits& limits,
                                 const PackingCheckpoint& checkpoint = {});

// Largest first, one folder per pass; with both limits the first passes deal the items over the planned
// number of folders. Ties of equal size: the later item in the list is visited first (stable ascending sort).
// Needs the size limit. When a pass cannot place anything (impossible limits), the packing stops and leaves
// the remaining items at 0 rather than loop.
PackingResult packMinimizing(const std::vector<double>& sizes, const PackingLimits& limits,
                             const PackingCheckpoint& checkpoint = {});
