// Building, editing, refining and tearing down one terrain.
#include "Src/Game/Terrain/World/VoxelTerrainObject.h"

#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelGridBorderStrips.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelTerrainQueries.h"
#include "Src/Game/Terrain/VoxelTerrainSkirt.h"
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/World/VoxelTerrainDecals.h"
#include "Src/Game/Terrain/World/VoxelTerrainFills.h"
#include "Src/Game/Terrain/World/VoxelTerrainHeightSource.h"
#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainRenderSide.h"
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

// Levels of a skirt of this root edge: halved down to 32 voxels.
uint32_t SkirtLevelCount(uint32_t rootEdge)
{
    uint32_t levels = 1;
    for (uint32_t e = rootEdge; e > 32; e >>= 1)
        ++levels;
    return levels;
}

int32_t WholeVoxels(float v)
{
    return v >= -2147483520.0f && v <= 2147483520.0f ? int32_t(v) : 0;
}

// size is the node's own: a child is half its parent's size, so the walk reads the nodes' pointer
// arrays only, never the size field past them (the leaf count touches every size-2 node).
uint64_t CountStoredLeaves(const VoxelOctreeNode* node, uint32_t size)
{
    uint64_t n = 0;
    if (size == 2)
    {
        for (const VoxelLeafCell* leaf : node->leaf)
            n += leaf != nullptr;
        return n;
    }
    for (const VoxelOctreeNode* c : node->child)
        __builtin_prefetch(c);
    for (const VoxelOctreeNode* c : node->child)
        if (c)
            n += CountStoredLeaves(c, size >> 1);
    return n;
}

void SummariseLOD(const VoxelLODNode* node, const VoxelTerrainRenderCounts& render, int32_t handle,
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

VoxelTerrainObject::Summary VoxelTerrainObject::Summarise(const VoxelTerrainRenderCounts& render) const
{
    Summary s;
    if (!m_grid)
        return s;
    for (uint32_t b = 0; b < m_grid->BlockCount(); ++b)
        if (const VoxelOctreeNode* root = m_grid->Blocks()[b])
            s.storedLeaves += CountStoredLeaves(root, root->size);
    s.settled = m_lod->Settled();
    for (uint32_t r = 0; r < m_lod->RootCount(); ++r)
        if (const VoxelLODNode* root = m_lod->Root(r))
            SummariseLOD(root, render, m_renderHandle, s);
    const VoxelTerrainKindTotals skirt = render.Totals(m_renderHandle, kVoxelTerrainMeshSkirt);
    s.meshes[2] = skirt.meshes;
    s.vertices[2] = skirt.vertices;
    s.triangles[2] = skirt.triangles;
    s.decals = m_decals ? m_decals->DecalCount() : 0;
    s.decalMeshes = m_decals ? m_decals->BuiltMeshes() : 0;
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

SkirtDesc VoxelTerrainObject::SkirtDescOf(const VoxelTerrainSkirtSettings& settings)
{
    const float size = settings.size;
    const uint32_t edge = size >= 0.0f && size <= 4294967040.0f ? uint32_t(size) : 0u;
    return SkirtDesc{uint32_t(std::max(settings.tilesX, 0)), uint32_t(std::max(settings.tilesZ, 0)), edge,
                     WholeVoxels(settings.minHeight), WholeVoxels(settings.maxHeight), settings.scale};
}

VoxelTerrainObject::VoxelTerrainObject(const VoxelTerrainShared& shared, const VoxelTerrainSpec& spec, VoxelGrid* saved,
                                       EntityID entity, int32_t renderHandle, const fTransformQ& bodyTransform,
                                       const VoxelTerrainSkirtPlan& skirt)
    : m_shared(&shared), m_entity(entity), m_renderHandle(renderHandle),
      m_defaultAttributes(TerrainDefaultAttributes()), m_skirtSettings(skirt.settings)
{
    m_grid = saved ? saved : VoxelGrid::Create(GridDescOf(spec.gridSize), shared.cornerTable);
    if (!m_grid)
    {
        // Without a grid there is nothing to draw decals on; the park bounds still add and remove
        // theirs by key.
        m_decals = new VoxelTerrainDecalRecorder();
        return;
    }
    // The fills run before any listener is registered: the LOD tree is built over the filled grid.
    if (!saved)
        Fill(spec, skirt.source);

    m_meshes = new VoxelTerrainMeshManager(renderHandle, shared.messages, m_grid, shared.meshTables, shared.updateSink);
    // The skirt shares the distance table: it gets as many levels as the larger of the two trees.
    const SkirtDesc skirtDesc = SkirtDescOf(skirt.settings);
    const bool withSkirt = VoxelTerrainSkirt::DescriptionFits(skirtDesc, m_grid->Bounds());
    const uint32_t levels = std::max(LevelCountOf(*m_grid), withSkirt ? SkirtLevelCount(skirtDesc.rootEdge) : 0u);
    const float chunk = 16.0f * m_grid->VoxelSize();
    const float r = chunk * float(M_SQRT2);
    m_distances = new VoxelLODDistanceTable(r * shared.firstDistanceMultiplier, r * shared.intervalMultiplier, chunk,
                                            levels);
    m_lod = new VoxelLODTree(m_grid, m_meshes, m_distances);
    m_decals = new VoxelTerrainDecals(m_grid, m_lod, renderHandle, shared.messages, shared.meshTables, shared.decalSink);
    m_grid->AddListener(this);
    m_lod->AddListener(this);
    if (withSkirt)
    {
        // The strips register with the tree themselves; the skirt links the grid's region to them,
        // adds the tiles along the grid, fills the rest and samples the source (still alive here).
        m_strips = new VoxelGridBorderStrips(m_grid, m_lod);
        m_skirt = new VoxelTerrainSkirt(skirtDesc, m_meshes, m_distances);
        m_skirt->AttachVoxelRegion(m_strips);
        m_skirt->AddBorderTiles(m_strips);
        m_skirt->FillEmptyQuadrants();
        if (skirt.source)
        {
            VoxelTerrainSkirtSampling sampling(*skirt.source);
            m_skirt->SampleHeights(sampling);
        }
        m_meshes->SetSkirt(m_skirt);
    }

    fTransform placement;
    fTransform::FromTransformQ(bodyTransform, placement);
    m_body = new VoxelTerrainBody(placement, new VoxelTerrainShape(m_grid, m_shared->meshTables ? m_shared->meshTables->regular : nullptr));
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
    if (m_skirt)
    {
        m_skirt->DetachVoxelRegion(m_strips);
        m_meshes->SetSkirt(nullptr);
    }
    // The strips leave the tree, the skirt gives its mesh ids back to the manager.
    delete m_strips;
    delete m_skirt;
    delete m_decals;
    // The tree gives its mesh ids back to the manager before either goes.
    delete m_lod;
    delete m_distances;
    delete m_meshes;
    delete m_body;  // its shape reads the grid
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
    // The sides follow the leaves just refined; the skirt refines around the same focus and asks
    // for its tiles and the border meshes of the sides that changed.
    if (m_strips)
        for (uint32_t side = 0; side < 4; ++side)
            m_strips->UpdateSide(side);
    if (m_skirt)
        m_skirt->UpdateLOD(focus, focusCount);
    m_meshes->ExtractAndPost();
}

void VoxelTerrainObject::RunDecals()
{
    if (!m_decals)
        return;
    m_regionLock.Lock();
    for (const ChangedRegion& c : m_changedRegions)
        m_decals->MarkRegion(c.region, c.surface, c.transition);
    m_changedRegions.Resize(0);
    m_decals->Update();
    m_regionLock.Unlock();
}

void VoxelTerrainObject::RemoveDecal(uint64_t key)
{
    if (!m_decals)
        return;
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
    if (m_body)
    {
        m_body->Collect(0);
        m_body->Collect(1);
    }
}

void VoxelTerrainObject::OnLODMeshChanged(const VoxelBox& box, bool surface, bool transition)
{
    m_regionLock.Lock();
    m_changedRegions.PushBack(ChangedRegion{box, uint8_t(surface), uint8_t(transition)});
    m_regionLock.Unlock();
}
bool VoxelTerrainObject::SmoothIsoGradient(const float point[3], float gradient[3])
{
    if (!m_grid)
        return false;
    const fVector4 g = VoxelTerrain::GetSmoothIsoGradientAt(*m_grid, fVector3(point[0], point[1], point[2], 0.0f));
    gradient[0] = g.X();
    gradient[1] = g.Y();
    gradient[2] = g.Z();
    return true;
}
} // namespace Game::Terrain
