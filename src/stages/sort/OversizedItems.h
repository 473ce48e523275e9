#pragma once
#include <vector>

// How many items are larger than the maximum size of one destination folder, and the largest size.
struct OversizedItems {
    int count = 0;
    double largest = 0;
};

// An item of exactly maxBytes is not over.
OversizedItems findOversizedItems(const std::vector<double>& sizes, double maxBytes);
