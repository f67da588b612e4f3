// The terrain manager: adding and removing terrains, the queries over all of them and the frame
// operations that run one task per terrain.
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"

#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelTerrainQueries.h"
#include "Src/Game/Terrain/World/VoxelTerrainHeightSource.h"
#include "Src/Game/Terrain/World/VoxelTerrainLODFocusComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainLifetimeRecord.h"
#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainScenery.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/resource/VoxelSkirtResourceType.h"
#include "kestro/src/core/streaming/AssetPackageProvider.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/PhysicsWorldRecorder.h"
#include "kestro/src/core/worlds/World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace Game::Terrain
{
namespace
{
// Owns the voxel terrains, one per entity, and keeps the render side, physics worlds and scenery
// in step with them. Init finds the services; AddTerrain then obtains a render handle, claims a
// grid left by StorePendingLoad, plans the skirt and builds the terrain object. Queries look up
// one terrain or walk over all, and an entry is null while its terrain is being built. The frame
// steps share RunFrameStep, which runs one task per terrain and waits for the batch. Shutdown
// drops the terrains before it lets go of the services.
const float kNoiseSourceParameters[10] = {0.0f, 1024.0f, 1000.0f, 0.75f, 1536.0f, 64.0f, 4000.0f, 0.75f, 2048.0f, 256.0f};

// Converting a float outside the int32 range is undefined, so both ends are caught first and NaN
// becomes 0. The upper bound is the largest float below 2 to the power of 31. In the default
// rounding mode halves go to the even number: 2.5 gives 2 and 3.5 gives 4.
int32_t SaturatingRound(float v)
{
    if (!(v == v))
        return 0;
    const float r = std::nearbyint(v);
    if (r >= 2147483520.0f)
        return INT32_MAX;
    if (r <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(r);
}

// rotation x v for a unit quaternion (lanes x, y, z, w).
fVector4 RotateByQuaternion(const fQuaternion& q, float vx, float vy, float vz)
{
    // Uses t = 2 (q x v) and v + w t + q x t, which avoids building a matrix. A quarter turn about
    // y, (0, 0.7071, 0, 0.7071), takes (1, 0, 0) to t = (0, 0, -1.414) and so to (0, 0, -1).
    const float qx = q.X(), qy = q.Y(), qz = q.Z(), qw = q.W();
    const float tx = 2.0f * (qy * vz - qz * vy), ty = 2.0f * (qz * vx - qx * vz), tz = 2.0f * (qx * vy - qy * vx);
    return fVector4(vx + qw * tx + (qy * tz - qz * ty), vy + qw * ty + (qz * tx - qx * tz),
                    vz + qw * tz + (qx * ty - qy * tx), 0.0f);
}

// A square skirt whose edge in voxels the skirt's tiles can halve down to their smallest size and
// whose distances the table covers: a power of two from 128 to 8192.
bool SkirtEdgeIsUsable(uint64_t width, float cellSize, double& edge)
{
    // The negated test also turns away a NaN cell size.
    if (width == 0 || !(cellSize > 0.0f) || !std::isfinite(cellSize))
        return false;
    // Rounds up before the test, so 1023 cells of 0.5 give 511.5 and pass as 512, while 1025 cells
    // of 1 fail. Callers may use edge only when the result is true.
    edge = std::ceil(double(width) * double(cellSize));
    if (edge < 128.0 || edge > 8192.0)
        return false;
    const uint64_t e = uint64_t(edge);
    // A power of two has a single bit set, so clearing the lowest one leaves 0.
    return (e & (e - 1)) == 0;
}

// The world's skirts: "voxelskirt" resources found where the terrain entity's models are.
class WorldSkirtResolver final : public VoxelSkirtResolver
{
public:
    explicit WorldSkirtResolver(World* world) : m_world(world) {}
    const VoxelSkirtRecord* FindSkirt(EntityID terrain, const char* name) override
    {
        return static_cast<const VoxelSkirtRecord*>(
            m_world->FindEntityResourceData(terrain, VoxelSkirtResourceType::Get(), name));
    }

private:
    World* m_world;
};
} // namespace

VoxelTerrainComponentManager::VoxelTerrainComponentManager() : ComponentManagerBase(fStringA("VoxelTerrain"))
{
    VoxelCellCornerTable::Build(m_cornerTable);
    // One build for the process: a manager per world (or per loaded file) costs no table build.
    m_meshTables = VoxelMeshTables::Shared();
    // The shared block points at members of this manager, so the manager must stay at its address
    // while terrains use it.
    m_shared.cornerTable = &m_cornerTable;
    m_shared.meshTables = &m_meshTables;
}

VoxelTerrainComponentManager::~VoxelTerrainComponentManager()
{
    // Runs first because removing the terrains still needs the render side, which is deleted
    // below.
    Shutdown();
    delete m_ownedScenery;
    delete m_ownedSkirts;
    delete m_render;
}

void VoxelTerrainComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    auto* focus = set ? static_cast<VoxelTerrainLODFocusComponentManager*>(
                            FindComponentManagerByName(*set, "VoxelTerrainLODFocus"))
                      : nullptr;
    // The focus manager is ours only when the game supplied it (else the name holds a stand-in).
    if (focus && focus->GetSpecSize() != int64_t(sizeof(VoxelTerrainLODFocusSpec)))
        focus = nullptr;
    auto* transforms = set ? static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform")) : nullptr;
    m_world = world;
    if (m_render)
        m_render->SetWorld(world);
    SetServices(world ? world->GetMessageManager() : nullptr, transforms, focus);
    if (WorldSceneGraph* sceneGraph = world ? world->GetSceneGraph() : nullptr)
    {
        // In a world the render side is the terrain kind's handler: the apply step makes and
        // destroys the render objects, and nothing of the render side runs on this thread.
        const bool newTable = sceneGraph->Table() && sceneGraph->Table() != m_renderHandles.Table();
        SceneGraphComponentHandler* handler =
            newTable && sceneGraph->Backend() && m_render ? m_render->CreateTableHandler() : nullptr;
        m_renderHandles.Attach(sceneGraph->Table(), sceneGraph->Backend(), "terrain", handler);
        // False when no handler was made; AddTerrain then feeds the render side directly.
        if (newTable)
            m_renderByTable = handler != nullptr;
    }
    // The cast is checked: if the manager of that name does not offer the lookup, the pointer is
    // null and the physics calls below do nothing.
    m_physicsWorlds = set ? dynamic_cast<PhysicsWorldLookup*>(FindComponentManagerByName(*set, "PhysicsWorld")) : nullptr;
    // The queue is created once and owned here; m_scenery is the pointer used from then on.
    if (world && world->GetPrefabManager() && !m_ownedScenery)
    {
        m_ownedScenery = new PrefabSceneryQueue(world->GetPrefabManager());
        m_scenery = m_ownedScenery;
    }
    // A resolver that is already set takes precedence over the world's own.
    if (world && !m_skirts)
    {
        m_ownedSkirts = new WorldSkirtResolver(world);
        m_skirts = m_ownedSkirts;
    }
}

// Takes ownership of the new render side and deletes the old one. Passing the current one again
// must do nothing, or it would be deleted while in use.
void VoxelTerrainComponentManager::SetRenderSide(VoxelTerrainRenderSide* renderSide)
{
    if (!renderSide || renderSide == m_render)
        return;
    if (m_render)
        m_render->Detach();
    delete m_render;
    m_render = renderSide;
    // The table's handler went with the old render side: the new one is fed directly.
    m_renderByTable = false;
    m_render->SetWorld(m_world);
    if (m_shared.messages)
        m_render->Attach(m_shared.messages);
}

void VoxelTerrainComponentManager::SetServices(Messaging::Manager* messages, TransformManager* transforms,
                                               VoxelTerrainLODFocusComponentManager* focus)
{
    // Compares with the old message manager, so m_shared.messages may be overwritten only after
    // this block.
    if (m_shared.messages != messages && m_render)
    {
        m_render->Detach();
        m_render->Attach(messages);
    }
    m_shared.messages = messages;
    m_transforms = transforms;
    m_focus = focus;
}

void VoxelTerrainComponentManager::Shutdown()
{
    // Loaded grids that no AddTerrain claimed still belong to this manager.
    for (auto& node : m_pendingLoads)
        delete node.value.grid;
    m_pendingLoads.Clear();
    for (auto& node : m_terrains)
    {
        // The render handle is read from the terrain, so both removals come before the delete.
        if (node.value)
        {
            if (m_render)
                m_render->RemoveTerrain(node.value->RenderHandle());
            m_renderHandles.Remove(uint32_t(node.value->RenderHandle()));
        }
        delete node.value;
    }
    m_terrains.Clear();
    // The removals above may be applied after the render side has gone with this manager: the
    // kind's handler (the backend's) no longer reaches it.
    if (m_render)
        m_render->UnlinkTableHandler();
    m_renderByTable = false;
    // The physics worlds shut down with the same set and drop their records themselves.
    m_physicsWorlds = nullptr;
    if (m_render)
    {
        m_render->Detach();
        m_render->SetWorld(nullptr);
    }
    // Cleared last, after the steps above that use the world and the messages.
    m_world = nullptr;
    m_shared.messages = nullptr;
}

bool VoxelTerrainComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    // Stops at the first row that fails; terrains added by earlier rows stay.
    for (const auto& row : batch)
        if (!AddTerrain(row.entity, static_cast<const VoxelTerrainSpec*>(row.spec), error))
            return false;
    return true;
}

void VoxelTerrainComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID entity : entities)
    {
        VoxelTerrainObject** found = m_terrains.Find(entity);
        if (!found)
            continue;
        if (*found)
        {
            // A terrain of the table goes with the apply step of its removal record.
            if (m_render && !m_renderByTable)
                m_render->RemoveTerrain((*found)->RenderHandle());
            m_renderHandles.Remove(uint32_t((*found)->RenderHandle()));
            // The physics worlds drop the body while the terrain that supplies it still exists.
            if (m_physicsWorlds && (*found)->Body())
                m_physicsWorlds->ForgetBody((*found)->Body());
        }
        delete *found;
        m_terrains.Erase(entity);
    }
}

// Chooses the height source for the skirt. A plan without a source means no skirt, which covers an
// unknown kind, a resource that is not found or not loaded, and an unusable size. The caller must
// delete the source, and skirt is set only when a resource is used.
VoxelTerrainSkirtPlan VoxelTerrainComponentManager::PlanSkirt(EntityID entity, const VoxelTerrainSpec& spec,
                                                              const VoxelGrid* grid, uint32_t savedVersion,
                                                              const VoxelSkirtRecord** skirt) const
{
    VoxelTerrainSkirtPlan plan;
    *skirt = nullptr;
    if (spec.heightSource == 1)
    {
        // The generated skirt needs no resource: it has fixed parameters and an edge of 8192, the
        // largest size SkirtEdgeIsUsable accepts.
        plan.source = new VoxelTerrainNoiseHeightSource(kNoiseSourceParameters);
        plan.settings = VoxelTerrainSkirtSettings{1, 1, 8192.0f, -1024.0f, 1024.0f, 1.0f};
        return plan;
    }
    if (spec.heightSource != 2 || !m_skirts || !spec.skirtResourceName)
        return plan;
    const VoxelSkirtRecord* r = m_skirts->FindSkirt(entity, spec.skirtResourceName);
    double edge = 0.0;
    // Only square skirts are taken. The size check comes last because it reads the record's cell
    // size and fills edge.
    if (!r || !r->Loaded() || r->width != r->depth || !SkirtEdgeIsUsable(r->width, r->cellSize, edge))
        return plan;
    // The grid's half extent in metres decides where the colour ramp starts (and A for old saves).
    const VoxelGridDesc desc = VoxelTerrainObject::GridDescOf(spec.gridSize);
    // A saved grid brings its own bounds and voxel size; a new terrain takes them from the
    // description that its grid size selects.
    VoxelBox b;
    if (grid)
        b = grid->Bounds();
    else
        for (int a = 0; a < 3; ++a)
        {
            const int32_t n = int32_t((a == 0 ? desc.nx : a == 1 ? desc.ny : desc.nz) * desc.blockEdge);
            b.min[a] = -n / 2;
            b.max[a] = n / 2;
        }
    const float voxel = grid ? grid->VoxelSize() : desc.voxelSize;
    // The upper bound is exclusive, so the last sample is at max - 1. Bounds from -128 to 128 with
    // a voxel size of 1 give (127 + 128) / 2 = 127.5, and halfExtent becomes 129.5.
    const float halfWidth = float((b.max[0] - 1) - b.min[0]) * voxel * 0.5f;
    const float halfDepth = float((b.max[2] - 1) - b.min[2]) * voxel * 0.5f;
    const float halfExtent = std::max(halfWidth, halfDepth) + 2.0f;
    // Grids saved before version 4 take the ramp start and length computed here and not the ones
    // in the spec. Without a saved grid the version does not matter.
    const bool oldSave = grid && savedVersion < 4;
    const float a = oldSave ? halfExtent : spec.heightSourceParameterA;
    const float len = oldSave ? VoxelTerrainSkirtHeightSource::kColourRampLength : spec.heightSourceParameterB;
    // The field points straight at the record's height and colour data, so the record has to stay
    // loaded while the field is read.
    const VoxelSkirtHeightField field{r->width, r->depth, r->cellSize, reinterpret_cast<const float*>(r->heights),
                                      reinterpret_cast<const uint8_t*>(r->colours)};
    plan.source = new VoxelTerrainSkirtHeightSource(field, a, len, halfExtent);
    plan.settings = VoxelTerrainSkirtSettings{1, 1, float(edge), -1024.0f, 1024.0f, 1.0f};
    *skirt = r;
    return plan;
}

void VoxelTerrainComponentManager::SetLODSettings(float firstDistanceMultiplier, float intervalMultiplier,
                                                  int32_t lodTransitionRate)
{
    // A rate of 0 or a multiplier below 1 would leave the terrain at its coarsest levels.
    auto clamp = [](float v, float lo, float hi, float fallback) { return v != v ? fallback : v < lo ? lo : v > hi ? hi : v; };
    // NaN fails each comparison, so it is tested first and replaced by the fallback. The
    // multipliers end up within 1 to 5 and 2 to 5, and the rate within 4 to 64: a rate of 0
    // becomes 4.
    m_shared.firstDistanceMultiplier = clamp(firstDistanceMultiplier, 1.0f, 5.0f, 1.0f);
    m_shared.intervalMultiplier = clamp(intervalMultiplier, 2.0f, 5.0f, 2.0f);
    m_shared.lodTransitionRate = lodTransitionRate < 4 ? 4 : lodTransitionRate > 64 ? 64 : lodTransitionRate;
}

void VoxelTerrainComponentManager::ApplyLodSettings()
{
    const uint32_t rate = m_lodSettings.lodTransitionRate;
    // The setting is unsigned, so it is capped before the cast. Otherwise 4294967295 would turn
    // into -1 and be raised to 4, not held at 64.
    SetLODSettings(m_lodSettings.firstDistanceMultiplier, m_lodSettings.intervalMultiplier,
                   rate > 64 ? 64 : int32_t(rate));
}

bool VoxelTerrainComponentManager::AddTerrain(EntityID entity, const VoxelTerrainSpec* spec, fStringA* error)
{
    // Reserves the entry with a null terrain, so a duplicate is refused before anything is
    // created. The node is filled at the end, so m_terrains must not change in between.
    auto inserted = m_terrains.Insert(entity, nullptr);
    if (!inserted.inserted)
    {
        if (error)
            *error = fStringA("Entity already has a voxel terrain");
        return false;
    }
    // A null spec means default values; the static object outlives the references to it.
    static const VoxelTerrainSpec kEmptySpec{};
    const VoxelTerrainSpec& s = spec ? *spec : kEmptySpec;
    int32_t handle;
    // With a table handler the terrain travels as a record in the handle's payload and the render
    // side is not called here. Otherwise it is added directly under the new handle.
    if (m_renderByTable)
    {
        uint32_t h = 0;
        void* record = m_renderHandles.AddWithPayload(entity, sizeof(VoxelTerrainLifetimeRecord),
                                                      alignof(VoxelTerrainLifetimeRecord), h);
        // Without payload memory no record is written, but the handle is still used.
        if (record)
        {
            auto* provider = m_world ? static_cast<Resource::AssetPackageProvider*>(m_world->FindComponentManager("AssetPackageProvider"))
                                     : nullptr;
            ::new (record) VoxelTerrainLifetimeRecord(VoxelTerrainLifetimeRecord::Make(
                entity, s, provider ? provider->FindForEntity(entity) : nullptr, m_world ? m_world->GetResourceContext() : nullptr));
        }
        handle = int32_t(h);
    }
    else
    {
        handle = int32_t(m_renderHandles.Add(entity));
        if (m_render)
            m_render->AddTerrain(handle, entity, s);
    }

    // An entity without a transform is placed at the origin, unrotated.
    fTransformQ body{};
    body.orientation = fQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
    body.position = fVector3(0.0f, 0.0f, 0.0f);
    if (m_transforms && m_transforms->FindSlot(entity) != kNoTransform)
        body = m_transforms->GetWorldTransform(entity);

    VoxelGrid* saved = nullptr;
    uint32_t version = 5;
    // A loaded grid waits here until its entity gets the component. Ownership passes from the
    // pending entry to the new terrain, and erasing the entry keeps the grid from being claimed or
    // deleted twice.
    if (PendingTerrainLoad* pending = m_pendingLoads.Find(entity))
    {
        saved = pending->grid;
        version = pending->version;
        m_pendingLoads.Erase(entity);
    }
    const VoxelSkirtRecord* skirt = nullptr;
    VoxelTerrainSkirtPlan plan = PlanSkirt(entity, s, saved, version, &skirt);
    // Tells the scenery step whether the terrain is new or came from a save.
    const bool newTerrain = saved == nullptr;
    auto* terrain = new VoxelTerrainObject(m_shared, s, saved, entity, handle, body, plan);
    // Scenery needs the skirt record, the source that gives the heights and the finished grid, so
    // it comes after the terrain is built and before the source is deleted.
    if (skirt && plan.source && m_scenery && terrain->Grid())
        PlaceSkirtScenery(*skirt, *plan.source, *terrain->Grid(), entity, newTerrain, *m_scenery);
    // The source only serves the build.
    delete plan.source;
    inserted.node->value = terrain;
    return true;
}

ParkBoundsTerrain* VoxelTerrainComponentManager::ParkLookupAdapter::GetVoxelTerrain(EntityID entity)
{
    return m_owner.GetVoxelTerrain(entity);
}

VoxelTerrainObject* VoxelTerrainComponentManager::GetVoxelTerrain(EntityID entity) const
{
    // Null both for an unknown entity and for one whose terrain is still being built.
    VoxelTerrainObject* const* found = m_terrains.Find(entity);
    return found ? *found : nullptr;
}

void VoxelTerrainComponentManager::StorePendingLoad(EntityID entity, VoxelGrid* grid, uint32_t version)
{
    // Takes ownership of the grid. A second load for the same entity replaces the first, whose
    // grid is deleted.
    PendingTerrainLoad& slot = m_pendingLoads[entity];
    delete slot.grid;
    slot = PendingTerrainLoad{grid, version};
}

bool VoxelTerrainComponentManager::RayCastAll(const fVector3& origin, const fVector3& direction, float maxDistance,
                                              VoxelTerrainRayHit& hit) const
{
    // Each hit shortens the ray for the terrains that follow, so the nearest one wins whatever the
    // order. With a limit of 100 and a first hit at 40, the next terrain is searched only up to
    // 40. Without a hit the output is untouched.
    float limit = maxDistance;
    bool any = false;
    ForEachTerrain([&](const VoxelTerrainObject& t) {
        float d;
        if (t.Grid() && VoxelTerrain::RayCast(d, *t.Grid(), *m_meshTables.regular, origin, direction, limit))
        {
            hit = VoxelTerrainRayHit{t.Entity(), d};
            limit = d;
            any = true;
        }
    });
    return any;
}

bool VoxelTerrainComponentManager::CoarseRayCastAll(const fVector3& origin, const fVector3& direction,
                                                    float maxDistance, VoxelTerrainCoarseRayHit& hit) const
{
    // Narrows the limit in the same way as RayCastAll, but on the grid's coarse cells, and also
    // reports the voxel.
    float limit = maxDistance;
    bool any = false;
    ForEachTerrain([&](const VoxelTerrainObject& t) {
        VoxelCoarseHit h;
        if (t.Grid() && t.Grid()->CoarseRayCast(origin, direction, limit, h))
        {
            hit = VoxelTerrainCoarseRayHit{t.Entity(), {h.voxel[0], h.voxel[1], h.voxel[2]}, h.distance};
            limit = h.distance;
            any = true;
        }
    });
    return any;
}

bool VoxelTerrainComponentManager::CoarseSphereOutsideAllTerrainsTest(const fVector3& centre, float radius) const
{
    bool outside = true;
    ForEachTerrain([&](const VoxelTerrainObject& t) {
        int32_t shapeClass;
        // One terrain with a class other than -1 settles the answer, and later ones then skip the
        // test. With no terrains, or where the grid's test returns false, the sphere counts as
        // outside.
        if (outside && t.Grid() && t.Grid()->CoarseSphereTest(centre, radius, shapeClass) && shapeClass != -1)
            outside = false;
    });
    return outside;
}

VoxelBox VoxelTerrainComponentManager::GetVoxelRegionOfBox(EntityID entity, const fVector3& boxMin,
                                                           const fVector3& boxMax, float margin) const
{
    const VoxelTerrainObject* t = GetVoxelTerrain(entity);
    if (!t || !t->Grid())
        return VoxelBox::Empty();
    // The margin is given in voxels: 2 voxels of 0.5 widen the box by 1 on each side.
    const float grow = margin * t->Grid()->VoxelSize();
    return t->Grid()->WorldBoxToVoxelBox(fVector3(boxMin.X() - grow, boxMin.Y() - grow, boxMin.Z() - grow),
                                         fVector3(boxMax.X() + grow, boxMax.Y() + grow, boxMax.Z() + grow));
}

void VoxelTerrainComponentManager::GetWorldBounds(EntityID entity, fVector4& boundsMin, fVector4& boundsMax) const
{
    const VoxelTerrainObject* t = GetVoxelTerrain(entity);
    if (!t || !t->Grid())
    {
        // An inverted box marks missing bounds; joined with another box by minimum and maximum, it
        // leaves that box unchanged.
        boundsMin = fVector4(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX);
        boundsMax = fVector4(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
        return;
    }
    const VoxelBox& b = t->Grid()->Bounds();
    const float v = t->Grid()->VoxelSize();
    boundsMin = fVector4(float(b.min[0]) * v, float(b.min[1]) * v, float(b.min[2]) * v, 0.0f);
    // The upper bound is exclusive, so the box ends at the last sample: 128 with a voxel size of
    // 0.5 gives 63.5.
    boundsMax = fVector4(float(b.max[0] - 1) * v, float(b.max[1] - 1) * v, float(b.max[2] - 1) * v, 0.0f);
}

void VoxelTerrainComponentManager::GetClosestVoxelCoordToWorldPoint(EntityID entity, const fVector3& point,
                                                                    int32_t out[3]) const
{
    const VoxelTerrainObject* t = GetVoxelTerrain(entity);
    // The output is (0, 0, 0) when there is no grid. Otherwise it is the nearest voxel, not
    // limited to the grid's bounds.
    out[0] = out[1] = out[2] = 0;
    if (!t || !t->Grid())
        return;
    const float v = t->Grid()->VoxelSize();
    for (int a = 0; a < 3; ++a)
        out[a] = SaturatingRound(point[a] / v);
}

void VoxelTerrainComponentManager::AddTerrainToPhysicsWorld(EntityID physicsWorld, EntityID terrain)
{
    VoxelTerrainObject* t = GetVoxelTerrain(terrain);
    // Does nothing unless the terrain exists, has a body and a physics lookup was found.
    if (t && t->Body() && m_physicsWorlds)
        m_physicsWorlds->AddBody(physicsWorld, t->Body());
}

uint32_t VoxelTerrainComponentManager::PhysicsWorldsHolding(const VoxelTerrainObject& terrain) const
{
    return m_physicsWorlds && terrain.Body() ? m_physicsWorlds->WorldsHolding(terrain.Body()) : 0;
}

void VoxelTerrainComponentManager::RemoveTerrainFromPhysicsWorld(EntityID physicsWorld, EntityID terrain)
{
    VoxelTerrainObject* t = GetVoxelTerrain(terrain);
    if (t && t->Body() && m_physicsWorlds)
        m_physicsWorlds->RemoveBody(physicsWorld, t->Body());
}

// The caller gives up its references to batch and completion in either case. They are handed to
// the terrain, or released here when there is no terrain or no batch.
void VoxelTerrainComponentManager::QueueEdit(EntityID entity, TerrainEditRecord* batch, const int32_t offset[3],
                                             TerrainEditCompletion* completion)
{
    VoxelTerrainObject* t = GetVoxelTerrain(entity);
    if (t && batch)
    {
        t->QueueEdit(batch, offset, completion);
        return;
    }
    if (batch)
        batch->Release();
    if (completion)
        completion->Release();
}

void VoxelTerrainComponentManager::RemoveDecal(EntityID entity, uint64_t key)
{
    if (VoxelTerrainObject* t = GetVoxelTerrain(entity))
        t->RemoveDecal(key);
}

void VoxelTerrainComponentManager::BuildFocusList(fArray<fVector4>& out) const
{
    // Refilled from the start on each call; without a focus manager the list stays empty.
    out.Resize(0);
    if (!m_focus)
        return;
    for (const VoxelTerrainLODFocusComponentManager::Entry& e : m_focus->Entries())
    {
        fTransformQ w{};
        w.orientation = fQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
        w.position = fVector3(0.0f, 0.0f, 0.0f);
        if (m_transforms && m_transforms->FindSlot(e.entity) != kNoTransform)
            w = m_transforms->GetWorldTransform(e.entity);
        // The offset is given in the entity's own frame, so it is rotated before the position is
        // added. An entity without a transform uses its offset as the world position.
        const fVector4 r = RotateByQuaternion(w.orientation, e.offset[0], e.offset[1], e.offset[2]);
        out.PushBack(fVector4(r.X() + w.position.X(), r.Y() + w.position.Y(), r.Z() + w.position.Z(), 0.0f));
    }
}

// May run on a worker thread. It touches its own terrain and only reads the focus list, which all
// update tasks share.
void VoxelTerrainComponentManager::RunTerrainTask(void* arg)
{
    const TerrainTask& task = *static_cast<const TerrainTask*>(arg);
    switch (task.step)
    {
    case FrameStep::kEdits:
        task.terrain->ApplyPendingEdits();
        break;
    case FrameStep::kUpdates:
        task.terrain->UpdateMeshes(task.manager->m_focusPoints.Data(), uint32_t(task.manager->m_focusPoints.Count()));
        break;
    case FrameStep::kDecals:
        task.terrain->RunDecals();
        break;
    }
}

void VoxelTerrainComponentManager::RunFrameStep(FrameStep step)
{
    // Counts only finished terrains, since the arrays and the batch must match the entries filled
    // below.
    uint32_t count = 0;
    for (const auto& node : m_terrains)
        count += node.value ? 1 : 0;
    if (count == 0)
        return;
    // The arrays only grow, so they can be longer than count. They are resized before any record
    // is filled, as each record keeps a pointer into m_tasks that a later resize could invalidate.
    if (m_tasks.Count() < count)
    {
        m_tasks.Resize(count);
        m_taskRecords.Resize(count);
    }
    // Indexed by the step's value, so the order must follow FrameStep.
    static const char* const kNames[] = {"VoxelTerrainComponentManager::RunEditTasks",
                                         "VoxelTerrainComponentManager::RunUpdateTasks",
                                         "VoxelTerrainComponentManager::RunDecalTasks"};
    uint32_t i = 0;
    for (const auto& node : m_terrains)
        if (node.value)
        {
            m_tasks[i] = TerrainTask{node.value, this, step};
            m_taskRecords[i] = TaskRecord{};
            m_taskRecords[i].function = &RunTerrainTask;
            m_taskRecords[i].userData = &m_tasks[i];
            m_taskRecords[i].name = kNames[uint32_t(step)];
            ++i;
        }
    if (TaskScheduler::Get())
    {
        // Waits for the batch, because the records point into members that the next step fills
        // again.
        TaskScheduler::RunBatchAndWait(m_taskRecords.Data(), count);
        return;
    }
    // Without a scheduler the same tasks run one after another on the calling thread.
    for (uint32_t k = 0; k < count; ++k)
        RunTerrainTask(&m_tasks[k]);
}

void VoxelTerrainComponentManager::RunEditTasks()
{
    RunFrameStep(FrameStep::kEdits);
}

void VoxelTerrainComponentManager::RunUpdateTasks()
{
    if (m_terrains.Size() == 0)
        return;
    // Built once on the calling thread before the tasks start, because they all read it.
    BuildFocusList(m_focusPoints);
    RunFrameStep(FrameStep::kUpdates);
}

void VoxelTerrainComponentManager::RunDecalTasks()
{
    RunFrameStep(FrameStep::kDecals);
}
} // namespace Game::Terrain
