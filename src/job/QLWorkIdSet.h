#pragma once
#include <QtGlobal>
#include <vector>

// A set of item IDs (1 and up) in one flat table, so a million items cost no allocation per number.
// Negative numbers and 0 are never stored (0 marks a free slot).
class QLWorkIdSet {
public:
    void clear()
    {
        m_slots.clear();
        m_size = 0;
    }

    void reserve(size_t count)
    {
        size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        if (capacity > m_slots.size())
            rehash(capacity);
    }

    size_t size() const { return m_size; }

    bool contains(qint32 id) const
    {
        if (id < 1 || m_slots.empty())
            return false;
        for (size_t i = slotOf(id);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == id)
                return true;
            if (m_slots[i] == 0)
                return false;
        }
    }

    // False when the number was there already (or is below 1).
    bool insert(qint32 id)
    {
        if (id < 1)
            return false;
        if ((m_size + 1) * 2 > m_slots.size())
            rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        for (size_t i = slotOf(id);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == id)
                return false;
            if (m_slots[i] == 0) {
                m_slots[i] = id;
                ++m_size;
                return true;
            }
        }
    }

private:
    size_t slotOf(qint32 id) const
    {
        // Mixes the bits so that numbers set by hand in a row spread like random ones.
        quint64 h = static_cast<quint32>(id);
        h ^= h >> 16;
        h *= 0x45d9f3bULL;
        h ^= h >> 16;
        h *= 0x45d9f3bULL;
        h ^= h >> 16;
        return static_cast<size_t>(h) & (m_slots.size() - 1);
    }

    void rehash(size_t capacity)
    {
        std::vector<qint32> old;
        old.swap(m_slots);
        m_slots.assign(capacity, 0);
        m_size = 0;
        for (qint32 id : old) {
            if (id != 0)
                insert(id);
        }
    }

    std::vector<qint32> m_slots;
    size_t m_size = 0;
};
