// "AutoMergeWall": each wall entity shows one of nine prefab variants, chosen by what meets its
// left (negative x) and right (positive x) end: nothing (0), a wall going to the back (1) or to
// the front (2); variant index = negative state + 3 x positive state. The variant is a child
// entity made from its prefab on the wall; a change of index destroys the old one first.
// Removing the component destroys the wall's variant.
#pragma once

#include "Src/Game/Placement/ComponentRecordTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <vector>

namespace Game::SceneryLib
{
class PropNeighbourComponentManager;

struct AutoMergeWallEntry
{
    uint8_t negativeSide;
    uint8_t positiveSide;
    const char* prefabName;
};

// The compiled specification: an array {entries, count}.
struct AutoMergeWallSpec
{
    const AutoMergeWallEntry* entries;
    uint64_t count;
};

// Making and destroying variant entities: a prefab queued with the wall as its transform parent
// and an identity local transform, and queued destruction.
class WallVariantWorld
{
public:
    virtual EntityID QueueVariant(const char* prefabName, EntityID wall) = 0;
    virtual void DestroyEntity(EntityID entity) = 0;

protected:
    ~WallVariantWorld() = default;
};

struct AutoMergeWallRecord
{
    const char* variants[9];
    EntityID variantEntity;
    uint8_t variantIndex;
};

class AutoMergeWallComponentManager final : public ComponentManagerBase
{
public:
    static constexpr const char* kName = "AutoMergeWall";
    static constexpr uint8_t kNoVariant = 0xFF;
    static constexpr float kTolerance = 0.01f;

    AutoMergeWallComponentManager();
    ~AutoMergeWallComponentManager() override;

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void SetServices(WallVariantWorld* world, PropNeighbourComponentManager* neighbours)
    {
        m_world = world;
        m_neighbours = neighbours;
    }
    int64_t GetSpecSize() const override { return sizeof(AutoMergeWallSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Re-evaluates the wall's two ends from its neighbours; an entity without the component is
    // skipped.
    void UpdateWall(EntityID entity, const std::vector<EntityID>& neighbours);
    void SetVariant(EntityID entity, uint8_t negativeSide, uint8_t positiveSide);

    const AutoMergeWallRecord* Find(EntityID entity) const;
    uint32_t Count() const { return m_rows.Count(); }

private:
    Game::PlacementLib::ComponentRecordTable<AutoMergeWallRecord> m_rows;
    // The prefab names the specifications hand over, kept for the rows' lifetime.
    std::vector<fStringA> m_names;
    WallVariantWorld* m_world = nullptr;
    PropNeighbourComponentManager* m_neighbours = nullptr;
};
} // namespace Game::SceneryLib
