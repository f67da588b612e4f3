// The build table of a creation phase and entity paths resolved through it.
#include "data/prefab/PrefabBuildTable.h"

#include "data/prefab/EntityNameComponentManager.h"
#include "data/prefab/EntityPathText.h"
#include "data/prefab/PrefabImage.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"

#include <cstring>

namespace Prefabs
{

// Entries, names and name lengths are three parallel arrays that grow together and share one
// index. Reset leaves the sentinel at index 0 before any caller can reserve.
PrefabBuildTable::PrefabBuildTable(EntityNameComponentManager* entityNames, Entity::EntityManagerImpl* entityManager)
    : m_entityNames(entityNames), m_entityManager(entityManager)
{
    m_entries.Reserve(kInitialCapacity);
    m_names.Reserve(kInitialCapacity);
    m_nameLengths.Reserve(kInitialCapacity);
    Reset();
}

uint32_t PrefabBuildTable::Reserve(uint32_t n)
{
    const uint32_t first = Count();
    // The sum is taken in 64 bits so that it cannot wrap. With capacity 4096, 4000 entries and n =
    // 5000, 9000 are needed and doubling gives 8192, so the capacity becomes 9000.
    const uint64_t needed = uint64_t(first) + n;
    if (needed > m_entries.Capacity())
    {
        // Doubling alone may still fall short of a large phase.
        const uint64_t grown = 2 * m_entries.Capacity() > needed ? 2 * m_entries.Capacity() : needed;
        m_entries.Reserve(grown);
        m_names.Reserve(grown);
        m_nameLengths.Reserve(grown);
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        m_entries.PushBack(Entry{});
        m_names.PushBack(nullptr);
        m_nameLengths.PushBack(0);
    }
    return first;
}

void PrefabBuildTable::Set(uint32_t index, EntityID entity, const char* name, uint32_t nameLength)
{
    m_entries[index].entity = entity;
    m_names[index] = name;
    m_nameLengths[index] = nameLength;
}

void PrefabBuildTable::SetChildren(uint32_t index, uint32_t first, uint32_t end)
{
    m_entries[index].firstChild = first;
    m_entries[index].endChild = end;
    for (uint32_t c = first; c < end; ++c)
        m_entries[c].parent = index;
}

// Siblings must be contiguous because a parent keeps just a range, so all n slots are reserved
// before a child recurses. If the table holds 2 entries and index 1 has children A and B, these
// get 2 and 3, and A's own child gets 4.
void PrefabBuildTable::Register(uint32_t index, EntityID entity, const Kestro::PrefabRes::CompiledPrefabNode* node,
                                const char* name)
{
    Set(index, entity, name, name ? uint32_t(std::strlen(name)) : 0);
    const uint32_t n = node->childCount;
    if (n == 0)
        return;
    const uint32_t first = Reserve(n);
    SetChildren(index, first, first + n);
    for (uint32_t i = 0; i < n; ++i)
        Register(first + i, m_entityManager->CreateEntity(), node->children[i], node->childNames[i]);
}

EntityID PrefabBuildTable::ResolvePath(const char* path)
{
    if (!path)
        return kNoEntity;
    const char* p = path;
    // Without a current entry a relative path starts at the sentinel, like one with a leading
    // separator.
    uint32_t entry = current == kNone ? 0 : current;
    if (IsEntityPathSeparator(*p))
    {
        entry = 0;
        ++p;
    }
    while (*p)
    {
        int stepLength = 0;
        const EntityPathStep step = NextEntityPathStep(p, &stepLength);
        if (step == EntityPathStep::Invalid)
            return kNoEntity;
        if (step == EntityPathStep::Up)
        {
            const Entry& e = m_entries[entry];
            if (e.outsideParent != kNone)
            {
                // Out of the phase's entities: from the outside parent in the world.
                const EntityID outside = m_entries[e.outsideParent].entity;
                if (p[2] == 0)
                    return outside;
                // The two dots and the separator after them are skipped; the rest is looked up by
                // name from the outside entity.
                return m_entityNames ? m_entityNames->FindEntityByPath(outside, p + 3) : kNoEntity;
            }
            if (e.parent != kNone)
                entry = e.parent;
        }
        if (step != EntityPathStep::Name)
        {
            p += stepLength;
            continue;
        }
        const Entry& e = m_entries[entry];
        uint32_t match = kNone;
        for (uint32_t c = e.firstChild; c != kNone && c < e.endChild; ++c)
        {
            const uint32_t length = m_nameLengths[c];
            const char* name = m_names[c];
            // Equal characters alone would accept a prefix: for entry Arm and path Armor/Hand the
            // first 3 match, but p[3] is 'o', not the end of a component.
            if (name && std::strncmp(name, p, length) == 0 && EndsEntityPathComponent(p[length]))
            {
                match = c;
                break;
            }
        }
        if (match == kNone)
        {
            // A miss directly below the sentinel falls back to the world's entities; a miss under
            // another entry ends the search.
            if (entry == 0 && m_entityNames)
                return m_entityNames->FindEntityByPath(kNoEntity, p);
            return kNoEntity;
        }
        entry = match;
        p += m_nameLengths[match];
    }
    // An empty path comes straight here and gives the entity of the starting entry.
    return m_entries[entry].entity;
}

void PrefabBuildTable::Reset()
{
    m_entries.Clear();
    m_names.Clear();
    m_nameLengths.Clear();
    Reserve(1);
    current = kNone;
}
} // namespace Prefabs
