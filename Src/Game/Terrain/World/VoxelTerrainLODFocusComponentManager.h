// "VoxelTerrainLODFocus": the entities (cameras, the player's view) around which terrains keep their
// finest level of detail, each with a local offset, in the order they were added. Changed only by
// the entity manager's component processing; read by the terrain manager's update step.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>

namespace Game::Terrain
{
struct VoxelTerrainLODFocusSpec
{
    float offset[3];
};
static_assert(sizeof(VoxelTerrainLODFocusSpec) == 12, "the focus specification is a vector3 offset");

class VoxelTerrainLODFocusComponentManager final : public ComponentManagerBase
{
public:
    struct Entry
    {
        EntityID entity;
        float offset[3];
    };

    VoxelTerrainLODFocusComponentManager();
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Shutdown() override { m_entries.Clear(); }
    int64_t GetSpecSize() const override { return int64_t(sizeof(VoxelTerrainLODFocusSpec)); }
    // Fails (without an error text) at an entity that already has a focus; earlier entries stay.
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    const fArray<Entry>& Entries() const { return m_entries; }

private:
    fArray<Entry> m_entries;
};
} // namespace Game::Terrain
