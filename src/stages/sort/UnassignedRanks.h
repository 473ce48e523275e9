#pragma once
#include <cstdint>
#include <vector>

// The ranks of a walk that are still waiting for a folder, with O(log n) removal, counting and
// "k-th waiting rank" queries (a Fenwick tree), so repeated passes over a long list never step
// over entries that are already placed.
class UnassignedRanks {
public:
    explicit UnassignedRanks(std::int64_t count);

    std::int64_t size() const { return m_count; }
    std::int64_t remaining() const { return m_remaining; }
    bool contains(std::int64_t rank) const { return m_present[static_cast<std::size_t>(rank)] != 0; }
    void remove(std::int64_t rank);

    // Number of waiting ranks in [0, rank).
    std::int64_t countBefore(std::int64_t rank) const;
    // The waiting rank with the given 0-based index in rank order, or -1 when there are fewer.
    std::int64_t nth(std::int64_t index) const;
    // The first waiting rank at or after `rank`, or -1.
    std::int64_t nextFrom(std::int64_t rank) const;

private:
    std::int64_t m_count;
    std::int64_t m_remaining;
    std::int64_t m_topBit = 0;
    std::vector<std::int64_t> m_tree; // 1-based Fenwick tree of presence counts
    std::vector<std::uint8_t> m_present;
};
