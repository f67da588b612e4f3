// The game world's scenery face over its prefab queue, entity manager, transforms, path join
// registry and named databases.
#include "Src/Game/World/GameSceneryWorld.h"

#include "Src/Game/Facilities/FacilityComponentManager.h"
#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "data/database/NamedDatabaseManager.h"
#include "data/prefab/EntityCreateParams.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "simulation/spatial/SpatialDatabase.h"

// Carries out what placement, walls and props ask of the world by passing each call to the prefab
// queue, entity manager, transforms, facilities or spatial database. The managers are borrowed,
// and each is tested for null before it is called, so a world without one drops the request or
// gives a neutral answer. The spatial database and the facilities are not constructor arguments;
// they arrive through setters, and until then pieces count as free of overlaps and facility calls
// do nothing. Both ways of queueing an entity add to one shared counter.
GameSceneryWorld::GameSceneryWorld(Prefabs::PrefabManager* prefabs, Entity::EntityManagerImpl* entities,
                                   TransformManager* transforms, Game::PathsLib::PathJoinPartRegistry* joins,
                                   NamedDatabaseManager* databases)
    : m_prefabs(prefabs), m_entities(entities), m_transforms(transforms), m_joins(joins), m_databases(databases)
{
    // Prop neighbours follow their props through the transforms' subset-5 reports.
    if (m_transforms)
        m_transforms->RequestSubset(5);
}

void GameSceneryWorld::FacilitySetPickedUp(EntityID entity, bool pickedUp)
{
    // Calls that arrive before SetFacilities are dropped, not kept for later.
    if (m_facilities)
        m_facilities->SetPickedUp(entity, pickedUp);
}

void GameSceneryWorld::FacilityMoved(EntityID entity, const fTransformQ& transform)
{
    if (m_facilities)
        m_facilities->MoveFacility(entity, transform);
}

bool GameSceneryWorld::IsFreeOfOverlaps(EntityID entity)
{
    if (!m_spatial)
        return true;
    // Flat rides, track and the park boundary: what a piece may not be committed through.
    constexpr uint16_t kOverlapFilter = Flag_FlatRide | Flag_Track | Flag_ParkBoundary;
    // 148 is 128 + 16 + 4, so three bits are set. A change to any of the flags that alters the sum
    // stops the build here.
    static_assert(kOverlapFilter == 148);
    SpatialPointQuery query(SpatialQuery_Overlap, kOverlapFilter);
    query.entity = entity;
    m_spatial->Query(query);
    // A single hit of the filtered kinds is enough to refuse the piece.
    return query.hits.Count() == 0;
}

bool GameSceneryWorld::PrefabExists(const fStringA& name)
{
    return m_prefabs && m_prefabs->FindPrefab(name, nullptr) != nullptr;
}

void GameSceneryWorld::QueueCreateEntity(const Prefabs::EntityCreateParams& request,
                                         const Game::PlacementLib::SceneryEntityProperties* properties)
{
    if (!m_prefabs)
        return;
    Prefabs::EntityCreateParams queued;
    // Works on a copy, because the property values are attached below and the caller's request is
    // const.
    queued.Assign(request);
    // Null properties leave the copy as Assign made it, which is different from passing both
    // values as false.
    if (properties)
    {
        auto* values = new Prefabs::PropertyValues();
        values->SetBool("PickedUp", properties->pickedUp);
        values->SetBool("IsAccessible", properties->isAccessible);
        queued.propertyValues = values;
    }
    m_prefabs->QueueCreateEntity(queued);
    // Released only after the queue call, which still needs the parameters and their property
    // values whole.
    queued.Release();
    m_queued.fetch_add(1, std::memory_order_relaxed);
}

void GameSceneryWorld::SetLocalTransform(EntityID entity, const fQuaternion& rotation, const fVector3& position)
{
    if (m_transforms)
        m_transforms->SetLocalTransform(entity, fTransformQ{rotation, position});
}

NamedDatabase* GameSceneryWorld::ModularSceneryDatabase()
{
    return m_databases ? m_databases->FindDatabase(fStringA("ModularScenery")) : nullptr;
}

// Queues a wall's variant as a child of the wall and returns its id, or 0 without a prefab
// manager. No position or rotation is filled in, so the defaults of the parameters apply.
EntityID GameSceneryWorld::QueueVariant(const char* prefabName, EntityID wall)
{
    if (!m_prefabs)
        return 0;
    Prefabs::EntityCreateParams request;
    request.prefabName = fStringA(prefabName);
    request.transformParent = wall;
    request.hasTransform = 1;
    const EntityID variant = m_prefabs->QueueCreateEntity(request);
    request.Release();
    m_queued.fetch_add(1, std::memory_order_relaxed);
    return variant;
}

void GameSceneryWorld::DestroyEntity(EntityID entity)
{
    if (m_entities)
        m_entities->DestroyEntity(entity);
}

// The flags are addressed by transform index, so the entity is translated first. An entity without
// a transform is passed over and the bits are not remembered for it.
void GameSceneryWorld::AddSubsetFlags(EntityID entity, uint64_t bits)
{
    if (!m_transforms)
        return;
    const TransformID id = m_transforms->GetTransformIndex(entity);
    if (id != kNoTransform)
        m_transforms->AddSubsetFlags(id, bits);
}

// The counterpart of AddSubsetFlags, with the same lookup and the same silence for an entity
// without a transform.
void GameSceneryWorld::ClearSubsetFlags(EntityID entity, uint64_t bits)
{
    if (!m_transforms)
        return;
    const TransformID id = m_transforms->GetTransformIndex(entity);
    if (id != kNoTransform)
        m_transforms->ClearSubsetFlags(id, bits);
}
