// "VoxelTerrain": one terrain object per entity with the component, the queries across all of a
// world's terrains, queued edits and the three per-frame operations. Owns the cell tables every
// terrain shares. Threading: additions and removals come from the entity manager's processing;
// the frame operations run one task per terrain and finish before the next starts; queries only
// read the grids and the live-terrain map.
#pragma once

#include "render/views/settings/TerrainLodSettings.h"
#include "Src/Game/Terrain/VoxelBox.h"
#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/World/VoxelTerrainObject.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/worlds/WorldVoxelTerrainTasks.h"

#include "render/views/RenderHandleRecords.h"

#include <cstdint>

class PhysicsWorldLookup;
class TransformManager;
struct VoxelSkirtRecord;

namespace Game::Terrain
{
class VoxelTerrainLODFocusComponentManager;
class VoxelTerrainRenderSide;
class VoxelTerrainSceneryQueue;

struct VoxelTerrainRayHit
{
    EntityID entity;
    float distance;
};

struct VoxelTerrainCoarseRayHit
{
    EntityID entity;
    int32_t cell[3];
    float distance;
};

// Finds a loaded "voxelskirt" resource by name for a terrain entity; null when there is none. The
// seam through which the skirt's height source, scenery and (later) the skirt system are reached.
class VoxelSkirtResolver
{
public:
    virtual ~VoxelSkirtResolver() = default;
    virtual const VoxelSkirtRecord* FindSkirt(EntityID terrain, const char* name) = 0;
};

class VoxelTerrainComponentManager final : public ComponentManagerBase, public WorldVoxelTerrainTasks
{
public:
    static constexpr int64_t kSpecSize = 72;

    VoxelTerrainComponentManager();
    ~VoxelTerrainComponentManager() override;

    // Finds the focus and transform managers and the world's messaging, and attaches the
    // headless render side.
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return kSpecSize; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // What Init finds, for worlds and tests alike; any may be null.
    void SetServices(Messaging::Manager* messages, TransformManager* transforms,
                     VoxelTerrainLODFocusComponentManager* focus);
    // Updates also go to the sink (tests); null for none.
    void SetUpdateSink(VoxelTerrainUpdateSink* sink) { m_shared.updateSink = sink; }
    void SetSkirtResolver(VoxelSkirtResolver* resolver) { m_skirts = resolver; }
    // The LOD settings terrains made from now on use (the player's "Graphics"/"Terrain" preset),
    // clamped to 1..5, 2..5 and 4..64; a multiplier that is not a number reads as its default.
    void SetLODSettings(float firstDistanceMultiplier, float intervalMultiplier, int32_t lodTransitionRate);
    // The configurable LOD settings object the manager embeds; a preset loads into it and
    // ApplyLodSettings passes its values on (clamped as above: a malformed key reads as 0).
    TerrainLodSettings& LodSettings() { return m_lodSettings; }
    void ApplyLodSettings();
    // Where the skirt resource's scenery goes (null: none is placed). Not owned.
    void SetSceneryQueue(VoxelTerrainSceneryQueue* queue) { m_scenery = queue; }

    // "Entity already has a voxel terrain" when the entity has one.
    bool AddTerrain(EntityID entity, const VoxelTerrainSpec* spec, fStringA* error);
    VoxelTerrainObject* GetVoxelTerrain(EntityID entity) const;
    // The world's primary terrain entity (0 until worlds name one).
    EntityID PrimaryTerrainEntity() const { return m_primaryTerrain; }
    void SetPrimaryTerrainEntity(EntityID entity) { m_primaryTerrain = entity; }
    // A grid read from a save, consumed by the entity's next AddTerrain (owned; replaces any earlier).
    void StorePendingLoad(EntityID entity, VoxelGrid* grid, uint32_t version);
    uint64_t PendingLoadCount() const { return m_pendingLoads.Size(); }
    template <typename F>
    void ForEachPendingLoad(F&& f) const
    {
        for (const auto& node : m_pendingLoads)
            f(node.key, *node.value.grid);
    }
    uint64_t TerrainCount() const { return m_terrains.Size(); }
    template <typename F>
    void ForEachTerrain(F&& f) const
    {
        for (const auto& node : m_terrains)
            if (node.value)
                f(*node.value);
    }

    // --- queries (metres, the terrain's frame) ---
    bool RayCastAll(const fVector3& origin, const fVector3& direction, float maxDistance, VoxelTerrainRayHit& hit) const;
    bool CoarseRayCastAll(const fVector3& origin, const fVector3& direction, float maxDistance,
                          VoxelTerrainCoarseRayHit& hit) const;
    bool CoarseSphereOutsideAllTerrainsTest(const fVector3& centre, float radius) const;
    VoxelBox GetVoxelRegionOfBox(EntityID entity, const fVector3& boxMin, const fVector3& boxMax, float margin) const;
    void GetWorldBounds(EntityID entity, fVector4& boundsMin, fVector4& boundsMax) const;
    void GetClosestVoxelCoordToWorldPoint(EntityID entity, const fVector3& point, int32_t out[3]) const;
    // The terrain's body into (out of) the physics world that the first entity carries; nothing
    // when the terrain is unknown or the entity carries no physics world.
    void AddTerrainToPhysicsWorld(EntityID physicsWorld, EntityID terrain);
    void RemoveTerrainFromPhysicsWorld(EntityID physicsWorld, EntityID terrain);
    // The world's physics worlds (found by Init; tests may set their own).
    void SetPhysicsWorlds(PhysicsWorldLookup* worlds) { m_physicsWorlds = worlds; }
    // The physics worlds the terrain's body is in.
    uint32_t PhysicsWorldsHolding(const VoxelTerrainObject& terrain) const;

    // --- changes ---
    // Takes over the references of batch and completion (released at once without a terrain).
    void QueueEdit(EntityID entity, TerrainEditRecord* batch, const int32_t offset[3], TerrainEditCompletion* completion);
    void RemoveDecal(EntityID entity, uint64_t key);

    // --- frame ---
    void RunEditTasks() override;
    void RunUpdateTasks() override;
    void RunDecalTasks() override;
    // The focus points of the frame: rotation x offset + position of each focus entity; an entity
    // without a transform sits at the origin.
    void BuildFocusList(fArray<fVector4>& out) const;

    const VoxelCellCornerTable& CornerTable() const { return m_cornerTable; }
    const VoxelMeshTables& MeshTables() const { return m_meshTables; }
    const VoxelTerrainShared& Shared() const { return m_shared; }
    VoxelTerrainShared& Shared() { return m_shared; }
    // Null until one is set: a manager without a render side draws nothing (its meshes' messages
    // find no receiver).
    VoxelTerrainRenderSide* RenderSide() const { return m_render; }
    // Takes ownership; replaces the one set before. Set before any terrain is added (the world's
    // render side sets it when it makes the manager).
    void SetRenderSide(VoxelTerrainRenderSide* renderSide);
    // The terrains as the park bounds look them up.
    ParkTerrainLookup* ParkLookup() { return &m_parkLookup; }

private:
    TerrainLodSettings m_lodSettings;
    enum class FrameStep : uint8_t
    {
        kEdits,
        kUpdates,
        kDecals,
    };
    struct TerrainTask
    {
        VoxelTerrainObject* terrain;
        const VoxelTerrainComponentManager* manager;
        FrameStep step;
    };
    static void RunTerrainTask(void* arg);
    // One task per terrain (live-map order), one batch, one wait.
    void RunFrameStep(FrameStep step);
    VoxelTerrainSkirtPlan PlanSkirt(EntityID entity, const VoxelTerrainSpec& spec, const VoxelGrid* grid,
                                    uint32_t savedVersion, const VoxelSkirtRecord** skirt) const;

    VoxelCellCornerTable m_cornerTable;
    VoxelMeshTables m_meshTables{};  // the process's shared pair
    VoxelTerrainShared m_shared;
    TransformManager* m_transforms = nullptr;
    VoxelTerrainLODFocusComponentManager* m_focus = nullptr;
    VoxelSkirtResolver* m_skirts = nullptr;
    VoxelSkirtResolver* m_ownedSkirts = nullptr;  // the world's resources, made by Init
    VoxelTerrainSceneryQueue* m_scenery = nullptr;
    VoxelTerrainSceneryQueue* m_ownedScenery = nullptr;  // the world's prefab queue, made by Init
    VoxelTerrainRenderSide* m_render = nullptr;
    World* m_world = nullptr;
    PhysicsWorldLookup* m_physicsWorlds = nullptr;
    class ParkLookupAdapter final : public ParkTerrainLookup
    {
    public:
        explicit ParkLookupAdapter(VoxelTerrainComponentManager& owner) : m_owner(owner) {}
        ParkBoundsTerrain* GetVoxelTerrain(EntityID entity) override;

    private:
        VoxelTerrainComponentManager& m_owner;
    };
    ParkLookupAdapter m_parkLookup{*this};
    fHashMap<EntityID, VoxelTerrainObject*> m_terrains;
    struct PendingTerrainLoad
    {
        VoxelGrid* grid;
        uint32_t version;
    };
    fHashMap<EntityID, PendingTerrainLoad> m_pendingLoads;
    RenderHandleRecords m_renderHandles;
    // The render side is the table kind's handler (Init, in a world with a scene-graph backend);
    // otherwise it is told of each terrain directly.
    bool m_renderByTable = false;
    EntityID m_primaryTerrain = 0;
    // Frame task records and arguments: owned, reused, grown when the terrains outnumber them.
    fArray<TaskRecord> m_taskRecords;
    fArray<TerrainTask> m_tasks;
    fArray<fVector4> m_focusPoints;
};
} // namespace Game::Terrain
