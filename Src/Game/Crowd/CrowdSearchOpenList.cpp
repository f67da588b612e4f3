// Indexed binary heap of the crowd's searches.
#include "Src/Game/Crowd/CrowdSearchOpenList.h"

namespace Game::Crowd
{
void CrowdSearchOpenList::Reset(const float* costs, uint32_t costCount, uint32_t reserve)
{
    // A position is non-zero only while its key is queued (Place, PopMin and Clear keep it so):
    // over the same indices, forgetting the queued keys forgets every position.
    if (m_position.size() == costCount)
        Clear();
    else
        m_position.assign(costCount, 0);
    m_costs = costs;
    m_count = 0;
    if (m_heap.size() < uint64_t(reserve) + 1)
    {
        m_heap.resize(uint64_t(reserve) + 1);
        m_slotCost.resize(m_heap.size());
    }
}

void CrowdSearchOpenList::Clear()
{
    for (uint32_t i = 1; i <= m_count; ++i)
        m_position[CostIndex(m_heap[i])] = 0;
    m_count = 0;
}

void CrowdSearchOpenList::Push(uint64_t key)
{
    ++m_count;
    if (m_count >= m_heap.size())
    {
        m_heap.resize(2 * m_heap.size() + 1);
        m_slotCost.resize(m_heap.size());
    }
    Place(m_count, key, Cost(key));
    SiftUp(m_count);
}

// The key at i moves up past every parent whose cost is above its own (the caller may have lowered
// it: it is read afresh); the parents it passes move down one level.
void CrowdSearchOpenList::SiftUp(uint32_t i)
{
    const uint64_t key = m_heap[i];
    const float cost = Cost(key);
    while (i > 1)
    {
        const uint32_t p = i / 2;
        if (!(m_slotCost[p] > cost))
            break;
        Place(i, m_heap[p], m_slotCost[p]);
        i = p;
    }
    Place(i, key, cost);
}

// The key at 1 moves down past every smaller child (the smaller of two, the left on a tie).
void CrowdSearchOpenList::SiftDown()
{
    const uint64_t key = m_heap[1];
    const float cost = m_slotCost[1];
    uint32_t i = 1, c = 2;
    while (c <= m_count)
    {
        if (c < m_count && m_slotCost[c] > m_slotCost[c + 1])
            ++c;
        if (cost <= m_slotCost[c])
            break;
        Place(i, m_heap[c], m_slotCost[c]);
        i = c;
        c = 2 * i;
    }
    Place(i, key, cost);
}

void CrowdSearchOpenList::PopMin()
{
    const uint64_t top = m_heap[1];
    const float topCost = m_slotCost[1];
    const uint64_t last = m_heap[m_count];
    Place(1, last, m_slotCost[m_count]);
    Place(m_count, top, topCost);
    --m_count;
    SiftDown();
    m_position[CostIndex(top)] = 0;
    m_heap[m_count + 1] = 0xFFFFFFFFu;
}

bool CrowdSearchOpenList::CheckInvariant() const
{
    for (uint32_t i = 1; i <= m_count; ++i)
    {
        if (m_position[CostIndex(m_heap[i])] != i)
            return false;
        for (uint32_t c = 2 * i; c <= 2 * i + 1 && c <= m_count; ++c)
            if (Cost(m_heap[i]) > Cost(m_heap[c]))
                return false;
    }
    return true;
}
} // namespace Game::Crowd
