// Insertion-ordered part sets and connection entries.
#include "Src/Game/Paths/PathPartSet.h"

namespace Game::PathsLib
{
bool PathPartSet::Insert(const PathPartRef& part)
{
    if (!part || m_index.count(part.Get()))
        return false;
    // The size before the push is the slot the part is about to get, so the index entry is made
    // first.
    m_index.emplace(part.Get(), m_parts.size());
    m_parts.push_back(part);
    return true;
}

bool PathPartSet::Erase(const IPathPart* part)
{
    auto it = m_index.find(part);
    if (it == m_index.end())
        return false;
    const size_t slot = it->second;
    m_index.erase(it);
    // With A, B, C, D, erasing B puts D in slot 1 and leaves A, D, C. The last member skips this
    // step, because the m_index write would put back the entry just erased.
    if (slot + 1 != m_parts.size())
    {
        m_parts[slot] = std::move(m_parts.back());
        m_index[m_parts[slot].Get()] = slot;
    }
    m_parts.pop_back();
    return true;
}

void PathPartSet::Clear()
{
    m_parts.clear();
    m_index.clear();
}

PathConnectionEntry& PathConnectionsEnsure(PathConnectionMap& map, const PathPartRef& part)
{
    auto it = map.find(part.Get());
    if (it != map.end())
        return it->second;
    // An existing entry is returned unresized; making a new one needs a non-null part.
    PathConnectionEntry& e = map[part.Get()];
    e.part = part;
    e.ends.resize(part->NumEnds());
    return e;
}
} // namespace Game::PathsLib
