#include "stages/sort/UnassignedRanks.h"

// Builds the tree in linear time: each position adds its 1, then passes its subtotal up to the
// parent i + (i & -i). m_topBit becomes the largest power of two not above the count, which is
// where nth's binary lifting starts.
UnassignedRanks::UnassignedRanks(std::int64_t count)
    : m_count(count < 0 ? 0 : count), m_remaining(m_count), m_tree(static_cast<std::size_t>(m_count) + 1, 0),
      m_present(static_cast<std::size_t>(m_count), 1)
{
    // Linear build: every rank present.
    for (std::int64_t i = 1; i <= m_count; ++i) {
        m_tree[static_cast<std::size_t>(i)] += 1;
        const std::int64_t parent = i + (i & -i);
        if (parent <= m_count)
            m_tree[static_cast<std::size_t>(parent)] += m_tree[static_cast<std::size_t>(i)];
    }
    m_topBit = 1;
    while (m_topBit * 2 <= m_count)
        m_topBit *= 2;
}

void UnassignedRanks::remove(std::int64_t rank)
{
    // Ranks out of range or already removed are ignored, so m_remaining stays an exact count.
    if (rank < 0 || rank >= m_count || !m_present[static_cast<std::size_t>(rank)])
        return;
    m_present[static_cast<std::size_t>(rank)] = 0;
    --m_remaining;
    // Rank r lives at 1-based position r + 1; every node covering that position loses one.
    for (std::int64_t i = rank + 1; i <= m_count; i += i & -i)
        m_tree[static_cast<std::size_t>(i)] -= 1;
}

std::int64_t UnassignedRanks::countBefore(std::int64_t rank) const
{
    if (rank > m_count)
        rank = m_count;
    std::int64_t sum = 0;
    // Sums the 1-based positions 1..rank, which are 0-based ranks 0..rank-1; a negative rank gives
    // 0.
    for (std::int64_t i = rank; i > 0; i -= i & -i)
        sum += m_tree[static_cast<std::size_t>(i)];
    return sum;
}

std::int64_t UnassignedRanks::nth(std::int64_t index) const
{
    if (index < 0 || index >= m_remaining)
        return -1;
    // Binary lifting: the largest position whose prefix count is <= index is the rank before the answer.
    std::int64_t pos = 0;
    std::int64_t left = index + 1;
    for (std::int64_t step = m_topBit; step > 0; step /= 2) {
        const std::int64_t next = pos + step;
        // Takes the step only while the prefix stays below the wanted count. Example with ranks 0,
        // 2, 3 waiting out of 4 and index 1: step 4 is refused (3 is not below 2), step 2 is taken
        // (1, left 1), step 1 is refused, and rank 2 is returned.
        if (next <= m_count && m_tree[static_cast<std::size_t>(next)] < left) {
            pos = next;
            left -= m_tree[static_cast<std::size_t>(next)];
        }
    }
    return pos; // 1-based position pos + 1 is 0-based rank pos
}

std::int64_t UnassignedRanks::nextFrom(std::int64_t rank) const
{
    if (rank < 0)
        rank = 0;
    if (rank >= m_count)
        return -1;
    if (m_present[static_cast<std::size_t>(rank)])
        return rank;
    // The waiting ranks before an absent rank number countBefore(rank), so the next waiting one
    // has exactly that index; nth gives -1 when none is left.
    return nth(countBefore(rank));
}
