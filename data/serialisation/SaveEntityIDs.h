// Entity references in saves: the save side gives every entity id a save index (1-based, in
// order of first use, 0 = no entity); the load side maps each save index to a new entity id.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"

#include <cstdint>

using EntityID = uint64_t;

namespace Serialisation
{
class Writer;

// The most entities one entity id section may make. A corrupt count is refused before any entity
// exists; real saves stay far below it.
constexpr uint32_t kMaxLoadedEntities = 1u << 22;

class EntityIDTable
{
public:
    uint32_t SaveEntityID(EntityID id);
    uint64_t Count() const { return m_count; }
    // The count, then every entry's save index in ascending order of entity id.
    void Write(Writer& writer) const;

private:
    uint64_t m_count = 0;
    fTreeMap<EntityID, uint32_t> m_indices;
};

class LoadedEntityIDs
{
public:
    // 0 for index 0 and for any index beyond the saved count.
    EntityID LoadEntityID(uint32_t index) const { return index < m_ids.Count() ? m_ids[index] : 0; }
    uint64_t SavedCount() const { return m_ids.Count() ? m_ids.Count() - 1 : 0; }
    fArray<EntityID>& Table() { return m_ids; }

private:
    fArray<EntityID> m_ids;
};

// What the loader needs of the world's entity manager: new ids in increasing order, with the
// manager's lock held between Begin and End.
class EntityIDSource
{
public:
    virtual ~EntityIDSource() = default;
    virtual void BeginCreate() {}
    virtual EntityID CreateEntity() = 0;
    virtual void EndCreate() {}
};
} // namespace Serialisation
