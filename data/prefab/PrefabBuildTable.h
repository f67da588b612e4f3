// The ids and names of the entities of one creation phase, in tree order: entry 0 is the root
// sentinel (entity 0, no name) whose children are the phase's root entities. Entity paths are
// resolved through it while entities are built. Reset after each phase; used under the manager's
// parameter lock.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

class ComponentManagerBase;

namespace Prefabs
{
class PrefabBuildTable
{
public:
    static constexpr uint32_t kNone = ~0u;
    static constexpr uint32_t kInitialCapacity = 4096;

    struct Entry
    {
        EntityID entity = kNoEntity;
        uint32_t parent = kNone;
        uint32_t outsideParent = kNone;
        uint32_t firstChild = kNone;
        uint32_t endChild = kNone;
    };

    // entityNames: the EntityName component manager, through which names outside the table are found.
    explicit PrefabBuildTable(ComponentManagerBase* entityNames);

    // Appends n blank entries; the index of the first.
    uint32_t Reserve(uint32_t n);
    // The entity and its name (not owned: it points into a prefab or a request).
    void Set(uint32_t index, EntityID entity, const char* name, uint16_t nameLength);
    // Entries [first, end) become the children of index.
    void SetChildren(uint32_t index, uint32_t first, uint32_t end);
    // Back to the root sentinel alone; the storage is kept.
    void Reset();

    uint32_t Count() const { return uint32_t(m_entries.Count()); }
    const Entry& At(uint32_t index) const { return m_entries[index]; }
    const char* Name(uint32_t index) const { return m_names[index]; }
    uint16_t NameLength(uint32_t index) const { return m_nameLengths[index]; }
    // The entry whose entity is being built; paths without a leading separator start there.
    uint32_t current = kNone;
    ComponentManagerBase* EntityNames() const { return m_entityNames; }

private:
    fArray<Entry> m_entries;
    fArray<const char*> m_names;
    fArray<uint16_t> m_nameLengths;
    ComponentManagerBase* m_entityNames;
};
} // namespace Prefabs
