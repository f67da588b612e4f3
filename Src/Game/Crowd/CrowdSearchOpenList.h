// The open list of the crowd's searches: an indexed binary min-heap of cell keys ordered by a cost
// array the search owns. A key is {low 32 bits: the cell inside its segment; high 32 bits: the
// segment's first index in the cost array}; its cost index is the 32-bit sum of the halves.
// Invariant: every queued key k at heap position i has position[k] = i, and cost(heap[i]) is not
// above the costs at 2i and 2i + 1. Equal costs never swap; the left child wins a tie. Each slot
// holds its key's cost beside it (read when the key is pushed or decreased), so the sifts compare
// without reaching into the cost array.
#pragma once

#include <cstdint>
#include <vector>

namespace Game::Crowd
{
class CrowdSearchOpenList
{
public:
    static uint32_t CostIndex(uint64_t key) { return uint32_t(key) + uint32_t(key >> 32); }
    static uint64_t MakeKey(uint32_t offset, uint32_t cell) { return (uint64_t(offset) << 32) | cell; }

    // The cost array and the number of cost indices (positions are kept per cost index).
    void Reset(const float* costs, uint32_t costCount, uint32_t reserve);
    // Cuts the heap back to its first slot and forgets every position.
    void Clear();

    uint32_t Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    uint64_t Top() const { return m_heap[1]; }
    // Heap position of a key, 0 when it is not queued.
    uint32_t PositionOf(uint64_t key) const { return m_position[CostIndex(key)]; }
    bool Queued(uint64_t key) const { return PositionOf(key) != 0; }

    // The caller has written the key's cost.
    void Push(uint64_t key);
    // The caller has lowered a queued key's cost.
    void Decrease(uint64_t key) { SiftUp(PositionOf(key)); }
    // Removes the key at position 1 (read it with Top first); needs at least one key.
    void PopMin();

    void SiftUp(uint32_t i);
    void SiftDown();
    // Tests: the heap array from position 1 and whether the invariant holds.
    const uint64_t* HeapData() const { return m_heap.data(); }
    bool CheckInvariant() const;

private:
    float Cost(uint64_t key) const { return m_costs[CostIndex(key)]; }
    void Place(uint32_t i, uint64_t key, float cost)
    {
        m_heap[i] = key;
        m_slotCost[i] = cost;
        m_position[CostIndex(key)] = i;
    }

    const float* m_costs = nullptr;
    std::vector<uint64_t> m_heap = std::vector<uint64_t>(1, 0);
    std::vector<float> m_slotCost = std::vector<float>(1, 0.0f);
    std::vector<uint32_t> m_position;
    uint32_t m_count = 0;
};
} // namespace Game::Crowd
