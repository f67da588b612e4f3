// Indexed binary heap of the crowd's searches.
#include "Src/Game/Crowd/CrowdSearchOpenList.h"

namespace Game::Crowd
{
void CrowdSearchOpenList::Reset(const float* costs, uint32_t costCount, uint32_t reserve)
{
    m_costs = costs;
    m_count = 0;
    if (m_heap.size() < uint64_t(reserve) + 1)
        m_heap.resize(uint64_t(reserve) + 1);
    m_position.assign(costCount, 0);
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
        m_heap.resize(2 * m_heap.size() + 1);
    Place(m_count, key);
    SiftUp(m_count);
}

void CrowdSearchOpenList::SiftUp(uint32_t i)
{
    while (i > 1)
    {
        const uint32_t p = i / 2;
        if (!(Cost(m_heap[p]) > Cost(m_heap[i])))
            return;
        const uint64_t a = m_heap[p], b = m_heap[i];
        Place(p, b);
        Place(i, a);
        i = p;
    }
}

void CrowdSearchOpenList::SiftDown()
{
    uint32_t i = 1, c = 2;
    while (c <= m_count)
    {
        if (c < m_count && Cost(m_heap[c]) > Cost(m_heap[c + 1]))
            ++c;
        if (Cost(m_heap[i]) <= Cost(m_heap[c]))
            return;
        const uint64_t a = m_heap[i], b = m_heap[c];
        Place(i, b);
        Place(c, a);
        i = c;
        c = 2 * i;
    }
}

void CrowdSearchOpenList::PopMin()
{
    const uint64_t top = m_heap[1];
    const uint64_t last = m_heap[m_count];
    Place(1, last);
    Place(m_count, top);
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
