// The ids and names of the entities of one creation phase, in tree order: entry 0 is the root
// sentinel (entity 0, no name) whose children are the phase's root entities. Entity paths are
// resolved through it while entities are built, before any of them has its name component.
// Reset after each phase; used under the prefab manager's parameter lock.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

class EntityNameComponentManager;

namespace Entity
{
class EntityManagerImpl;
}

namespace Kestro::PrefabRes
{
struct CompiledPrefabNode;
}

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

    // entityNames answers paths that leave the phase's entities (may be null); entityManager gives
    // the ids of child nodes.
    PrefabBuildTable(EntityNameComponentManager* entityNames, Entity::EntityManagerImpl* entityManager);
    virtual ~PrefabBuildTable() = default;

    // Appends n blank entries, growing the arrays to at least count + n; the index of the first.
    uint32_t Reserve(uint32_t n);
    // The entity and its name (not owned: it points into a prefab or a request).
    void Set(uint32_t index, EntityID entity, const char* name, uint32_t nameLength);
    // Entries [first, end) become the children of index.
    void SetChildren(uint32_t index, uint32_t first, uint32_t end);
    // Sets the entry and gives the node's whole subtree entries and new ids, depth first, so every
    // id of the tree is known before any entity is built. Under the entity manager's lock.
    void Register(uint32_t index, EntityID entity, const Kestro::PrefabRes::CompiledPrefabNode* node, const char* name);
    // Separators '/' and '\'; relative paths start at the current entry. 0 when nothing matches.
    virtual EntityID ResolvePath(const char* path);
    // Back to the root sentinel alone; the storage is kept.
    void Reset();

    uint32_t Count() const { return uint32_t(m_entries.Count()); }
    uint64_t Capacity() const { return m_entries.Capacity(); }
    Entry& At(uint32_t index) { return m_entries[index]; }
    const char* Name(uint32_t index) const { return m_names[index]; }
    uint32_t NameLength(uint32_t index) const { return m_nameLengths[index]; }
    // The entry whose entity is being built.
    uint32_t current = kNone;
    EntityNameComponentManager* EntityNames() const { return m_entityNames; }

private:
    fArray<Entry> m_entries;
    fArray<const char*> m_names;
    fArray<uint32_t> m_nameLengths;
    EntityNameComponentManager* m_entityNames;
    Entity::EntityManagerImpl* m_entityManager;
};
} // namespace Prefabs
