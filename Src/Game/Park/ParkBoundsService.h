// The park's bounds: one box per world set by the game scripts, made felt by six boundary
// entities around it (from the prefab "ParkBoundaryBox"), four decal strips on the park's voxel
// terrain while the boundary is shown, and the box readers such as the park theming take.
// Every member is guarded by one fiber mutex: decal changes wait on the terrain's region-list
// lock (another fiber mutex) while holding it, so a waiter must park its fiber, never its thread,
// and the holder may resume on another thread. Lock order: bounds lock, then region-list lock.
#pragma once

#include "Src/Game/Park/ParkTerrainDecals.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>

namespace Entity
{
class EntityManagerImpl;
}
namespace Prefabs
{
class PrefabManager;
}

// Where boundary entities come from and go to. The world's form queues creations on its prefab
// manager and destructions on its entity manager; both happen in those managers' processing.
class ParkBoundaryEntities
{
public:
    virtual ~ParkBoundaryEntities() = default;
    // position and half size as given; rotation as Euler angles (yaw, pitch, roll).
    virtual EntityID Create(const fVector3& position, const fVector3& rotation, const fVector3& halfSize) = 0;
    virtual void Destroy(EntityID entity) = 0;
};

class PrefabParkBoundaryEntities final : public ParkBoundaryEntities
{
public:
    static constexpr const char* kPrefab = "ParkBoundaryBox";
    PrefabParkBoundaryEntities(Prefabs::PrefabManager* prefabs, Entity::EntityManagerImpl* entities)
        : m_prefabs(prefabs), m_entities(entities)
    {
    }
    EntityID Create(const fVector3& position, const fVector3& rotation, const fVector3& halfSize) override;
    void Destroy(EntityID entity) override;

private:
    Prefabs::PrefabManager* m_prefabs;
    Entity::EntityManagerImpl* m_entities;
};

// The boundary strips' shader parameters: centre x, centre z, half size x, half size z, written
// into each decal material pass's effect copy.
class ParkBoundsDecalParameters final : public fMaterialParameterBinder
{
public:
    static constexpr const char* kParameter = "pBoundaryPosHalfSizeXZ";
    ParkBoundsDecalParameters(float centreX, float centreZ, float halfX, float halfZ) : m_values{centreX, centreZ, halfX, halfZ} {}
    void Apply(f3dxEffect* effect) override;
    // The effect has the parameter and uses it.
    bool Supports(f3dxEffect* effect) override;
    const float* Values() const { return m_values; }

private:
    float m_values[4];
};

class ParkBoundsService final : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kDisableOption = "-disableparkboundary";
    static constexpr const char* kDecalMaterial = "ParkBounds";
    // Thickness of the walls and slabs around the box.
    static constexpr float kBoundaryThickness = 400.0f;
    static constexpr int64_t kNoDecal = -1;

    enum Strip : uint32_t
    {
        kWest,
        kSouth,
        kEast,
        kNorth,
        kStripCount
    };

    struct Box
    {
        fVector3 position;
        fVector3 halfSize;
    };

    ParkBoundsService() = default;
    // Removes the strips; the boundary entities go with the world.
    ~ParkBoundsService() override;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // disabled: the command line asks for no boundary; showBoundary: the interface option. The
    // entity source is owned by the service; the terrain lookup is not (null: no terrain yet).
    void Init(bool disabled, bool showBoundary, ParkBoundaryEntities* entities, ParkTerrainLookup* terrains);

    // Replaces the box; the boundary entities go at once and come back at the next Update, and
    // shown strips are redrawn. Non-finite values are taken as they come: the box is the scripts'.
    // A finite box wider than the theming grid's cell limit is refused (false, one log line) and
    // the old box stays.
    bool SetBox(const fVector3& position, const fVector3& halfSize);
    // False when no box is set.
    bool GetBox(Box& out);
    bool IsDisabled() const { return m_disabled; }
    void SetShowBoundary(bool show);
    void SetTerrainEntity(EntityID entity);
    // The frame task "GameWorld::RunFrameTasks_ParkBoundary".
    void Update();

    // Under the lock (tests and readers that want one consistent view).
    bool IsShowingBoundary();
    uint32_t BoundaryEntityCount();
    bool HasDecalRecord();
    void DecalKeys(int64_t out[kStripCount]);
    fTaskMutex& Lock() { return m_lock; }

private:
    struct DecalRecord
    {
        ParkTerrainLookup* terrains;
        EntityID terrainEntity;
        int64_t keys[kStripCount];
    };

    void DestroyEntitiesLocked();
    void CreateEntitiesLocked();
    void CreateDecalRecordLocked();
    void DeleteDecalRecordLocked();
    void DrawDecalsLocked();
    void RemoveDecalsLocked();

    bool m_disabled = false;
    bool m_showBoundary = true;
    ParkBoundaryEntities* m_entitySource = nullptr;  // owned
    fArray<EntityID> m_entities;
    Box* m_box = nullptr;
    DecalRecord* m_decals = nullptr;
    ParkTerrainLookup* m_terrains = nullptr;
    EntityID m_terrainEntity = kNoEntity;
    fTaskMutex m_lock;
};
