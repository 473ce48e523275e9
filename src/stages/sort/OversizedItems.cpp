/*
 * Scans the sizes once for the largest and once for how many are strictly over maxBytes; an empty
 * list leaves both at zero.
 */
#include "stages/sort/OversizedItems.h"

#include <algorithm>

OversizedItems findOversizedItems(const std::vector<double>& sizes, double maxBytes)
{
    OversizedItems found;
    if (sizes.empty())
        return found;
    found.largest = *std::max_element(sizes.begin(), sizes.end());
    found.count = static_cast<int>(
        std::count_if(sizes.begin(), sizes.end(), [maxBytes](double size) { return size > maxBytes; }));
    return found;
}
