// Building, editing, refining and tearing down one terrain.
#include "Src/Game/Terrain/World/VoxelTerrainObject.h"

#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/World/VoxelTerrainDecals.h"
#include "Src/Game/Terrain/World/VoxelTerrainFills.h"
#include "Src/Game/Terrain/World/VoxelTerrainHeightSource.h"
#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainRenderRecorder.h"
#include "simulation/spatial/SpatialVolumeChangedMessage.h"

#include <algorithm>
#include <cmath>

namespace Game::Terrain
{
namespace
{
// position + offset without wrapping, and whether it lies inside the box.
bool OffsetPoint(int32_t x, int32_t y, int32_t z, const int32_t offset[3], const VoxelBox& box, int32_t out[3])
{
    const int64_t q[3] = {int64_t(x) + offset[0], int64_t(y) + offset[1], int64_t(z) + offset[2]};
    for (int a = 0; a < 3; ++a)
    {
        if (q[a] < box.min[a] || q[a] >= box.max[a])
            return false;
        out[a] = int32_t(q[a]);
    }
    return true;
}
uint64_t CountStoredLeaves(const VoxelOctreeNode* node)
{
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
        if (node->child[i])
            n += node->size == 2 ? 1 : CountStoredLeaves(node->child[i]);
    return n;
}

void SummariseLOD(const VoxelLODNode* node, const VoxelTerrainRenderRecorder& render, int32_t handle,
                  VoxelTerrainObject::Summary& out)
{
    if (node->IsSplit())
    {
        for (const VoxelLODNode* c : node->children)
            if (c)
                SummariseLOD(c, render, handle, out);
        return;
    }
    ++out.lodLeaves;
    const int64_t ids[2] = {node->surfaceId, node->transitionId};
    for (int k = 0; k < 2; ++k)
    {
        uint64_t v = 0, i = 0;
        if (ids[k] > 0 && render.Counts(handle, uint64_t(ids[k]), v, i))
        {
            ++out.meshes[k];
            out.vertices[k] += v;
            out.triangles[k] += i / 3;
        }
    }
}
} // namespace

VoxelTerrainObject::Summary VoxelTerrainObject::Summarise(const VoxelTerrainRenderRecorder& render) const
{
    Summary s;
    if (!m_grid)
        return s;
    for (uint32_t b = 0; b < m_grid->BlockCount(); ++b)
        if (const VoxelOctreeNode* root = m_grid->Blocks()[b])
            s.storedLeaves += CountStoredLeaves(root);
    s.settled = m_lod->Settled();
    for (uint32_t r = 0; r < m_lod->RootCount(); ++r)
        if (const VoxelLODNode* root = m_lod->Root(r))
            SummariseLOD(root, render, m_renderHandle, s);
    s.decals = m_decals ? m_decals->DecalCount() : 0;
    return s;
}

VoxelGridDesc VoxelTerrainObject::GridDescOf(int32_t gridSize)
{
    switch (gridSize)
    {
    case 0:
        return VoxelGridDesc{1, 1, 1, 256, 1.0f};
    case 2:
        return VoxelGridDesc{4, 1, 4, 256, 1.0f};
    case 3:
        return VoxelGridDesc{4, 1, 4, 512, 1.0f};
    default:
        return VoxelGridDesc{2, 1, 2, 256, 1.0f};
    }
}

uint32_t VoxelTerrainObject::LevelCountOf(const VoxelGrid& grid)
{
    const VoxelBox& b = grid.Bounds();
    int64_t extent = 0;
    for (int a = 0; a < 3; ++a)
        extent = std::max<int64_t>(extent, int64_t(b.max[a]) - b.min[a]);
    const uint64_t chunks = extent > 0 ? uint64_t(extent + 15) / 16 : 0;
    uint32_t bits = 0;
    for (uint64_t v = chunks; v; v >>= 1)
        ++bits;
    return std::max(bits, 9u);
}

VoxelTerrainObject::VoxelTerrainObject(const VoxelTerrainShared& shared, const VoxelTerrainSpec& spec, VoxelGrid* saved,
                                       EntityID entity, int32_t renderHandle, const fTransformQ& bodyTransform,
                                       const VoxelTerrainSkirtPlan& skirt)
    : m_shared(&shared), m_entity(entity), m_renderHandle(renderHandle),
      m_defaultAttributes(TerrainDefaultAttributes()), m_skirtSettings(skirt.settings)
{
    m_grid = saved ? saved : VoxelGrid::Create(GridDescOf(spec.gridSize), shared.cornerTable);
    if (!m_grid)
        return;
    // The fills run before any listener is registered: the LOD tree is built over the filled grid.
    if (!saved)
        Fill(spec, skirt.source);

    m_meshes = new VoxelTerrainMeshManager(renderHandle, shared.messages, m_grid, shared.meshTables, shared.updateSink);
    const float chunk = 16.0f * m_grid->VoxelSize();
    const float r = chunk * float(M_SQRT2);
    m_distances = new VoxelLODDistanceTable(r * shared.firstDistanceMultiplier, r * shared.intervalMultiplier, chunk,
                                            LevelCountOf(*m_grid));
    m_lod = new VoxelLODTree(m_grid, m_meshes, m_distances);
    m_decals = new VoxelTerrainDecals(m_grid, m_lod);
    m_grid->AddListener(this);
    m_lod->AddListener(this);

    m_body.grid = m_grid;
    m_body.transform = bodyTransform;
}

void VoxelTerrainObject::Fill(const VoxelTerrainSpec& spec, const VoxelTerrainHeightSource* source)
{
    switch (spec.initialFill)
    {
    case 0:
        TerrainFillFlat(*m_grid);
        break;
    case 1:
        TerrainFillFlat(*m_grid);
        TerrainFillNoiseBand(*m_grid, m_defaultAttributes);
        break;
    case 2:
        TerrainImportHeightMap(*m_grid, spec.heightMapName, m_defaultAttributes);
        break;
    case 3:
        // Without a height source there is nothing to sample: the grid stays empty.
        if (source)
            TerrainFillFromHeightSource(*m_grid, *source, m_defaultAttributes);
        break;
    default:
        break;
    }
}

VoxelTerrainObject::~VoxelTerrainObject()
{
    if (m_lod)
        m_lod->RemoveListener(this);
    if (m_grid)
        m_grid->RemoveListener(this);
    delete m_decals;
    // The tree gives its mesh ids back to the manager before either goes.
    delete m_lod;
    delete m_distances;
    delete m_meshes;
    delete m_grid;
    for (PendingEdit& e : m_pendingEdits)
    {
        e.batch->Release();
        if (e.completion)
            e.completion->Release();
    }
}

void VoxelTerrainObject::SetDecals(VoxelTerrainDecalSink* decals)
{
    m_regionLock.Lock();
    delete m_decals;
    m_decals = decals;
    m_regionLock.Unlock();
}

void VoxelTerrainObject::QueueEdit(TerrainEditRecord* batch, const int32_t offset[3], TerrainEditCompletion* completion)
{
    m_pendingEdits.PushBack(PendingEdit{batch, {offset[0], offset[1], offset[2]}, completion});
}

void VoxelTerrainObject::ApplyPendingEdits()
{
    for (PendingEdit& e : m_pendingEdits)
    {
        const TerrainEditRecord& batch = *e.batch;
        if (m_grid && (!batch.sampleEdits.IsEmpty() || !batch.attributeEdits.IsEmpty()))
        {
            VoxelBox region = batch.region;
            for (int a = 0; a < 3; ++a)
            {
                region.min[a] = int32_t(std::clamp<int64_t>(int64_t(region.min[a]) + e.offset[a], INT32_MIN, INT32_MAX));
                region.max[a] = int32_t(std::clamp<int64_t>(int64_t(region.max[a]) + e.offset[a], INT32_MIN, INT32_MAX));
            }
            VoxelEditView edit(*m_grid, region, m_defaultAttributes);
            // Writes outside the batch's region or the grid would walk past the view's blocks: they
            // are dropped.
            const VoxelBox covered = VoxelBox::Intersect(region, m_grid->Bounds());
            int32_t p[3];
            for (const VoxelSampleEdit& s : batch.sampleEdits)
                if (OffsetPoint(s.x, s.y, s.z, e.offset, covered, p))
                    edit.WriteSample(p, s.value);
            for (const VoxelAttributeEdit& s : batch.attributeEdits)
                if (OffsetPoint(s.x, s.y, s.z, e.offset, covered, p))
                    edit.WriteCellAttributes(p, VoxelAttributeA(s.attributes), VoxelAttributeB(s.attributes));
        }
        e.batch->Release();
        if (e.completion)
        {
            e.completion->MarkApplied();
            e.completion->Release();
        }
    }
    m_pendingEdits.Resize(0);
}

void VoxelTerrainObject::UpdateMeshes(const fVector4* focus, uint32_t focusCount)
{
    if (!m_lod)
        return;
    m_lod->Update(focus, focusCount, uint32_t(std::max(m_shared->lodTransitionRate, 0)));
    // The skirt's border strips and the skirt's own requests join here once a skirt is attached.
    m_meshes->ExtractAndPost();
}

void VoxelTerrainObject::RunDecals()
{
    m_regionLock.Lock();
    for (const ChangedRegion& c : m_changedRegions)
        m_decals->MarkRegion(c.region, c.surface, c.transition);
    m_changedRegions.Resize(0);
    m_decals->Update();
    m_regionLock.Unlock();
}

void VoxelTerrainObject::RemoveDecal(uint64_t key)
{
    m_regionLock.Lock();
    m_decals->RemoveDecal(int64_t(key));
    m_regionLock.Unlock();
}

void VoxelTerrainObject::OnRegionChanged(const VoxelBox& box, uint32_t flags)
{
    m_lod->MarkRegionChanged(box);
    if (!(flags & kVoxelChangedSamples))
        return;
    const float v = m_grid->VoxelSize();
    SpatialChangeAccumulator change;
    change.kind = 1;
    change.boundsMin = fVector4(float(box.min[0]) * v, float(box.min[1]) * v, float(box.min[2]) * v, 0.0f);
    change.boundsMax = fVector4(float(box.max[0]) * v - v, float(box.max[1]) * v - v, float(box.max[2]) * v - v, 0.0f);
    if (SpatialVolumeChangedMessage::Post(m_shared->messages, change))
        ++m_postedVolumeChanges;
    m_body.collectorCalls[0].fetch_add(1, std::memory_order_relaxed);
    m_body.collectorCalls[1].fetch_add(1, std::memory_order_relaxed);
}

void VoxelTerrainObject::OnLODMeshChanged(const VoxelBox& box, bool surface, bool transition)
{
    m_regionLock.Lock();
    m_changedRegions.PushBack(ChangedRegion{box, uint8_t(surface), uint8_t(transition)});
    m_regionLock.Unlock();
}
} // namespace Game::Terrain
