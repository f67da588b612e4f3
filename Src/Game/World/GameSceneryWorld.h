// The game world's face towards placement and scenery: prefabs and the creation queue, the
// transform manager, the path join registry and the "ModularScenery" database for the part data;
// variant entities for the walls; the transform subset flags for prop neighbours; placed
// facilities' doorways through the "Facility" manager. Physics and placement sounds are not built
// yet: their calls are counted (and the probes find nothing), so the walls keep their no-join
// variant.
#pragma once

#include "Src/Game/Scenery/AutoMergeWallComponentManager.h"
#include "Src/Game/Scenery/ModularSceneryWorld.h"
#include "Src/Game/Scenery/PropNeighbourComponentManager.h"

#include <atomic>

class NamedDatabaseManager;
namespace Game::Facilities
{
class FacilityComponentManager;
}
class SpatialDatabase;
class TransformManager;
namespace Prefabs
{
class PrefabManager;
}
namespace Entity
{
class EntityManagerImpl;
}

class GameSceneryWorld final : public Game::PlacementLib::ModularSceneryWorld,
                               public Game::SceneryLib::WallVariantWorld,
                               public Game::SceneryLib::PropTransformFlags,
                               public Game::SceneryLib::PropProbeWorld
{
public:
    GameSceneryWorld(Prefabs::PrefabManager* prefabs, Entity::EntityManagerImpl* entities, TransformManager* transforms,
                     Game::PathsLib::PathJoinPartRegistry* joins, NamedDatabaseManager* databases);

    bool PrefabExists(const fStringA& name) override;
    void QueueCreateEntity(const Prefabs::EntityCreateParams& request, const Game::PlacementLib::SceneryEntityProperties* properties) override;
    void SetLocalTransform(EntityID entity, const fQuaternion& rotation, const fVector3& position) override;
    void SoundPlaced(EntityID, bool, const fVector3&) override { ++m_sounds; }
    void SoundMoved(EntityID, bool, const fVector3&) override { ++m_sounds; }
    void SoundRemoved(EntityID, const fVector3&) override { ++m_sounds; }
    void SetSkeletonSwitches(EntityID, bool) override { ++m_physicsCalls; }
    void SetStaticObjectInWorld(EntityID, bool) override { ++m_physicsCalls; }
    // True when the spatial database finds nothing of the overlap filter against the entity's own
    // shapes (also without a database).
    bool IsFreeOfOverlaps(EntityID entity) override;
    // The world's "SpatialDatabase" (not owned; null: nothing overlaps).
    void SetSpatialDatabase(const SpatialDatabase* spatial) { m_spatial = spatial; }
    Game::PathsLib::PathJoinPartRegistry* JoinParts() override { return m_joins; }
    // Placed facilities announce their doorways through the world's "Facility" manager.
    void SetFacilities(Game::Facilities::FacilityComponentManager* facilities) { m_facilities = facilities; }
    void FacilitySetPickedUp(EntityID entity, bool pickedUp) override;
    void FacilityMoved(EntityID entity, const fTransformQ& transform) override;
    NamedDatabase* ModularSceneryDatabase() override;

    EntityID QueueVariant(const char* prefabName, EntityID wall) override;
    void DestroyEntity(EntityID entity) override;

    void AddSubsetFlags(EntityID entity, uint64_t bits) override;
    void ClearSubsetFlags(EntityID entity, uint64_t bits) override;

    void RunProbes(EntityID, Game::SceneryLib::PropProbeItem*, uint32_t) override {}
    void RunProbe(EntityID, Game::SceneryLib::PropProbeItem&) override {}
    const void* StaticObjectOf(EntityID) override { return nullptr; }

    uint32_t QueuedEntities() const { return m_queued.load(std::memory_order_relaxed); }

private:
    Prefabs::PrefabManager* m_prefabs;
    Entity::EntityManagerImpl* m_entities;
    TransformManager* m_transforms;
    Game::PathsLib::PathJoinPartRegistry* m_joins;
    NamedDatabaseManager* m_databases;
    const SpatialDatabase* m_spatial = nullptr;
    std::atomic<uint32_t> m_queued{0};
    std::atomic<uint32_t> m_sounds{0};
    std::atomic<uint32_t> m_physicsCalls{0};
    Game::Facilities::FacilityComponentManager* m_facilities = nullptr;
};
