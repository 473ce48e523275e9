/*
 * Two ways of giving each item size a folder number, both working on the sizes in list order and
 * writing the result per item. packAlphabetically fills folders in list order. packMinimizing
 * ranks items largest first and makes one pass per folder over the ranks still waiting, kept in an
 * UnassignedRanks. With both limits it plans a folder count first and spreads the largest items
 * over that many folders. Both call the optional checkpoint after each step and return early with
 * stopped set, leaving unvisited items at kUnassigned.
 */
#include "stages/sort/Packing.h"

#include "stages/sort/UnassignedRanks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace {
bool goOn(const PackingCheckpoint& checkpoint)
{
    // An empty checkpoint means never stop.
    return !checkpoint || checkpoint();
}
} // namespace

PackingResult packAlphabetically(const std::vector<double>& sizes, const PackingLimits& limits,
                                 const PackingCheckpoint& checkpoint)
{
    PackingResult result;
    result.pools.assign(sizes.size(), PoolNumber::kUnassigned);
    int pool = 1;
    double room = limits.maxBytes;
    double count = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const double size = sizes[i];
        // Only with the size limit can an item be too big for any folder; it goes to the leftovers
        // without using room or count.
        if (limits.sizeLimit() && size > limits.maxBytes) {
            result.pools[i] = PoolNumber::kLeftovers;
        } else {
            // Opens the next folder when the item does not fit the remaining room or the current
            // folder is full. Example with maxBytes 10 and sizes 6, 5, 3: 6 leaves room 4, 5 does
            // not fit and opens folder 2, and 3 joins it with room 5 left.
            if ((limits.sizeLimit() && size > room) || (limits.itemLimit() && count >= limits.maxItems)) {
                ++pool;
                room = limits.maxBytes;
                count = 0;
            }
            room -= size;
            count += 1;
            result.pools[i] = pool;
        }
        if (!goOn(checkpoint)) {
            result.stopped = true;
            break;
        }
    }
    // The last folder opened, so an empty list still reports one folder.
    result.folderCount = pool;
    return result;
}

namespace {

// The items by size, largest first (rank 0): the reverse of a stable ascending sort, so that among equal sizes
// the later item comes first.
struct Ranks {
    std::vector<std::int64_t> itemOfRank;
    std::vector<double> sizeOfRank; // never grows along the ranks
};

Ranks rankBySize(const std::vector<double>& sizes)
{
    std::vector<std::int64_t> ascending(sizes.size());
    std::iota(ascending.begin(), ascending.end(), std::int64_t{0});
    // Stable, so equal sizes keep list order here; reversing then puts the later item first.
    std::stable_sort(ascending.begin(), ascending.end(),
                     [&sizes](std::int64_t a, std::int64_t b) { return sizes[a] < sizes[b]; });
    Ranks ranks;
    ranks.itemOfRank.assign(ascending.rbegin(), ascending.rend());
    ranks.sizeOfRank.resize(sizes.size());
    for (std::size_t k = 0; k < sizes.size(); ++k)
        ranks.sizeOfRank[k] = sizes[ranks.itemOfRank[k]];
    return ranks;
}

// With both limits: the folders the unassigned items need at the least, by count and by bytes.
std::int64_t plannedFolders(const std::vector<double>& sizes, const std::vector<int>& pools,
                            const PackingLimits& limits)
{
    double unassigned = 0;
    double bytes = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (pools[i] == PoolNumber::kUnassigned) {
            unassigned += 1;
            bytes += sizes[i];
        }
    }
    // Example: 7 items at 3 per folder need 2.33, and 25 bytes at 10 per folder need 2.5, so 3
    // folders are planned. A zero limit gives a non-finite quotient and no plan.
    const double want = std::ceil(std::max(unassigned / limits.maxItems, bytes / limits.maxBytes));
    // Every waiting item fits a folder alone, so more folders than items are never planned.
    return std::isfinite(want) ? static_cast<std::int64_t>(std::clamp(want, 0.0, unassigned)) : 0;
}

} // namespace

PackingResult packMinimizing(const std::vector<double>& sizes, const PackingLimits& limits,
                             const PackingCheckpoint& checkpoint)
{
    PackingResult result;
    const auto n = static_cast<std::int64_t>(sizes.size());
    result.pools.assign(sizes.size(), PoolNumber::kUnassigned);
    const Ranks ranks = rankBySize(sizes);
    const std::vector<std::int64_t>& itemOfRank = ranks.itemOfRank;
    const std::vector<double>& sizeOfRank = ranks.sizeOfRank;

    UnassignedRanks waiting(n);

    for (std::int64_t k = 0; k < n; ++k) {
        // Items over maxBytes go to the leftovers before any pass and are removed from the waiting
        // ranks.
        if (sizeOfRank[k] > limits.maxBytes) {
            result.pools[itemOfRank[k]] = PoolNumber::kLeftovers;
            waiting.remove(k);
        }
        if (!goOn(checkpoint)) {
            result.stopped = true;
            return result;
        }
    }

    const std::int64_t planned = limits.bothLimits() ? plannedFolders(sizes, result.pools, limits) : 0;

    // The first rank whose size fits the room.
    auto firstFitting = [&sizeOfRank](double room) {
        return std::partition_point(sizeOfRank.begin(), sizeOfRank.end(),
                                    [room](double size) { return !(size <= room); }) -
               sizeOfRank.begin();
    };

    std::int64_t pool = 0;
    for (;;) {
        double count = 0;
        double room = limits.maxBytes;
        ++pool;
        // The first planned - 1 passes spread; later passes simply take the largest items that
        // fit.
        const bool spreading = limits.bothLimits() && pool < planned;
        std::int64_t after = 0; // ranks before this one are behind the walk
        bool tookAny = false;
        for (;;) {
            if (limits.itemLimit() && count >= limits.maxItems)
                break;
            std::int64_t start;
            // After the first take, the start is moved past planned - pool waiting items. Example
            // with planned 3: pass 1 takes the largest item, then skips the next two, so they stay
            // for folders 2 and 3.
            if (spreading && tookAny) // let at least planned - pool waiting items pass first
                start = waiting.nth(waiting.countBefore(after) + (planned - pool));
            else
                start = waiting.nextFrom(after);
            if (start < 0)
                break;
            // The largest waiting item that is at or past start and fits the room; -1 ends the
            // pass.
            const std::int64_t rank = waiting.nextFrom(std::max<std::int64_t>(start, firstFitting(room)));
            if (rank < 0)
                break;
            room -= sizeOfRank[rank];
            count += 1;
            result.pools[itemOfRank[rank]] = static_cast<int>(pool);
            waiting.remove(rank);
            // Later takes in this pass only look further down the ranks, at items no larger than
            // this one.
            after = rank + 1;
            tookAny = true;
            if (!goOn(checkpoint)) {
                result.stopped = true;
                result.folderCount = static_cast<int>(pool);
                return result;
            }
        }
        // A pass that placed nothing would repeat forever, so the remaining items stay unassigned.
        if (waiting.remaining() == 0 || !tookAny)
            break;
    }
    result.folderCount = static_cast<int>(pool);
    return result;
}
