// The skirt's data quadtree: root tiles, links over the grid's area, fine tiles along its border,
// coarse tiles elsewhere, height sampling and release. Runs on the thread that creates or destroys
// the terrain; afterwards only the heights change.
#include "Src/Game/Terrain/VoxelTerrainSkirt.h"

#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridBorderStrips.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"

#include <algorithm>
#include <cstring>
#include <new>

// Keeps two quadtrees per root tile: a data tree of internal nodes, height tiles and links to
// voxel regions, and a LOD tree that starts as a single mesh leaf. The data tree is filled in a
// fixed order: AttachVoxelRegion links the quadrants inside a grid, AddBorderTiles puts fine tiles
// around it, FillEmptyQuadrants covers what is left, and SampleHeights fills the tiles that exist
// by then. The order matters because a step leaves tiles made earlier in place. Nodes come from
// per-type pools, and a failed allocation leaves a null slot that the walks skip.
KESTRO_LOG_CHANNEL(g_logTerrainSkirt, "Terrain");

namespace Game::Terrain
{
namespace
{
constexpr size_t kSkirtBlocksPerChunk = 128;

size_t SkirtChunkBytes(size_t blockSize)
{
    // Blocks are rounded up to 16 bytes before counting: a 40-byte node takes 48, so 128 of them
    // need 6144 bytes plus the header.
    return fLockFreePool::kChunkHeaderBytes + kSkirtBlocksPerChunk * ((blockSize + 15) & ~size_t(15));
}

template <typename T>
T* NewArrayOfNulls(uint32_t n)
{
    // Zero entries and a failed allocation both give null, so the caller handles them alike. The
    // memory is zeroed but no constructor runs, which suits the pointer arrays made here.
    if (n == 0)
        return nullptr;
    T* a = static_cast<T*>(MemAllocAligned(16, size_t(n) * sizeof(T)));
    if (a)
        std::memset(static_cast<void*>(a), 0, size_t(n) * sizeof(T));
    return a;
}

bool InsideInXZ(const VoxelBox& q, const VoxelBox& g)
{
    // Height is ignored, and shared edges count as inside because the boxes are half-open.
    return q.min[0] >= g.min[0] && q.max[0] <= g.max[0] && q.min[2] >= g.min[2] && q.max[2] <= g.max[2];
}

SkirtDataInternal* AsInternal(SkirtDataNode* n)
{
    // Null for an empty slot, a height tile or a link, so callers can test the slot and descend in
    // one step.
    return n && n->kind == kSkirtInternal ? static_cast<SkirtDataInternal*>(n) : nullptr;
}

// A zeroed block of the pool, or null when the pool cannot grow.
template <typename T>
T* PopZeroed(fLockFreePool& pool)
{
    void* block = pool.Pop();
    return block ? new (block) T{} : nullptr;
}

int64_t TruncDiv(int64_t a, int64_t b)
{
    // Rounds toward zero, so -1 / 128 is 0 and not -1.
    return a / b;
}
} // namespace

SkirtBorderSource::SkirtBorderSource(VoxelGridBorderStrips* s, VoxelTerrainSkirtRequests* m) : strips(s), meshes(m)
{
    // The source enters the strips' list here and leaves it in the destructor, so the strips must
    // outlive it.
    if (strips)
        strips->Sources().PushBack(this);
    for (uint32_t side = 0; side < 4; ++side)
    {
        // -1 stands for no mesh, which is what all four sides get when there is no mesh owner.
        // Every side starts dirty.
        borderMeshIds[side] = meshes ? meshes->NewSkirtMeshId() : -1;
        sideDirty[side] = 1;
    }
}

SkirtBorderSource::~SkirtBorderSource()
{
    for (int64_t id : borderMeshIds)
        if (meshes && id != -1)
            meshes->ReleaseSkirtMesh(id);
    if (strips)
    {
        fArray<SkirtBorderSource*>& list = strips->Sources();
        // Iterates by reference so that &s is the element's place in the list, which Erase needs.
        // The loop must stop after erasing because the elements have shifted.
        for (SkirtBorderSource*& s : list)
            if (s == this)
            {
                list.Erase(&s, &s + 1);
                break;
            }
    }
}

VoxelTerrainSkirt::VoxelTerrainSkirt(const SkirtDesc& desc, VoxelTerrainSkirtRequests* meshes,
                                     const VoxelLODDistanceTable* distances, fParentAllocator* parent)
    : m_cols(desc.cols),
      m_rows(desc.rows),
      m_rootEdge(desc.rootEdge),
      m_rootCount(desc.rootEdge ? desc.cols * desc.rows : 0),
      m_levelCount(1),
      m_minY(desc.minY),
      m_maxY(desc.maxY),
      m_scale(desc.scale),
      m_internalPool(parent ? parent : &fDefaultParentAllocator(), sizeof(SkirtDataInternal),
                     SkirtChunkBytes(sizeof(SkirtDataInternal))),
      m_tilePool(parent ? parent : &fDefaultParentAllocator(), sizeof(SkirtHeightTile),
                 SkirtChunkBytes(sizeof(SkirtHeightTile))),
      m_linkPool(parent ? parent : &fDefaultParentAllocator(), sizeof(SkirtVoxelLink),
                 SkirtChunkBytes(sizeof(SkirtVoxelLink))),
      m_lodInternalPool(parent ? parent : &fDefaultParentAllocator(), sizeof(SkirtLODInternal),
                        SkirtChunkBytes(sizeof(SkirtLODInternal))),
      m_lodLeafPool(parent ? parent : &fDefaultParentAllocator(), sizeof(SkirtMeshTile),
                    SkirtChunkBytes(sizeof(SkirtMeshTile))),
      m_meshes(meshes),
      m_distances(distances)
{
    // Counts the halvings down to a 32-voxel edge, plus one: 128 passes 128 and 64 and gives 3
    // levels. The root scale below is then 1 << 2 = 4, which is 128 / 32.
    for (uint32_t e = m_rootEdge; e > 32; e >>= 1)
        ++m_levelCount;
    // The skirt is centred on the origin: 3 columns of 128 voxels give hx = 192 and an X range of
    // -192 to 192. The product is taken in 64 bits and clamped afterwards so it cannot wrap.
    const int64_t hx = (int64_t(m_rootEdge) * m_cols) >> 1;
    const int64_t hz = (int64_t(m_rootEdge) * m_rows) >> 1;
    auto clamp32 = [](int64_t v) { return int32_t(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v)); };
    m_bounds = VoxelBox::Make(clamp32(-hx), m_minY, clamp32(-hz), clamp32(hx), m_maxY, clamp32(hz));

    m_dataRoots = NewArrayOfNulls<SkirtDataNode*>(m_rootCount);
    m_lodRoots = NewArrayOfNulls<SkirtLODNode*>(m_rootCount);
    // One missing array drops both, and the zero root count then turns the loops over roots into
    // no-ops. A description without roots also ends up here, since its arrays are null from the
    // start.
    if (!m_dataRoots || !m_lodRoots)
    {
        MemFree(m_dataRoots);
        MemFree(m_lodRoots);
        m_dataRoots = nullptr;
        m_lodRoots = nullptr;
        m_rootCount = 0;
    }
    const int32_t rootScale = int32_t(1u << (m_levelCount - 1));
    for (uint32_t row = 0; row < m_rows && m_rootCount; ++row)
        for (uint32_t col = 0; col < m_cols; ++col)
        {
            const uint32_t i = col + m_cols * row;
            // May stay null when the pool cannot grow; later walks reach roots through AsInternal
            // or a null check.
            m_dataRoots[i] = NewDataInternal(m_rootEdge);
            if (SkirtMeshTile* leaf = NewMeshTile(RootBox(col, row), rootScale))
            {
                // The whole root begins as one coarse leaf, marked changed and dirty because no
                // mesh has been built for it.
                leaf->flags = kSkirtChanged | kSkirtMeshDirty;
                leaf->meshId = m_meshes ? m_meshes->NewSkirtMeshId() : -1;
                m_lodRoots[i] = leaf;
            }
        }
    BuildNeighbourTable();
}

VoxelTerrainSkirt::~VoxelTerrainSkirt()
{
    // The trees go first: links point at border sources and mesh leaves hold ids of m_meshes, so
    // both must still exist. The pools give up their chunks last, once no node is in use.
    Release();
    while (!m_borderSources.IsEmpty())
    {
        // Deleting a source removes it from its strips' list, so strips still attached must be
        // alive at this point.
        delete m_borderSources.Back();
        m_borderSources.Erase(m_borderSources.end() - 1, m_borderSources.end());
    }
    MemFree(m_dataRoots);
    MemFree(m_lodRoots);
    m_internalPool.ReleaseChunks();
    m_tilePool.ReleaseChunks();
    m_linkPool.ReleaseChunks();
    m_lodInternalPool.ReleaseChunks();
    m_lodLeafPool.ReleaseChunks();
}

bool VoxelTerrainSkirt::DescriptionFits(const SkirtDesc& desc, const VoxelBox& g)
{
    const uint32_t e = desc.rootEdge;
    // e & (e - 1) clears the lowest set bit: 128 & 127 is 0, while 192 & 191 is 128 and fails. An
    // edge of at least 128 lets a root be halved to the 64-voxel border tiles.
    const bool powerOfTwo = e >= 128 && (e & (e - 1)) == 0;
    const int64_t hx = (int64_t(e) * desc.cols) >> 1;
    const int64_t hz = (int64_t(e) * desc.rows) >> 1;
    const bool contains = g.min[0] >= -hx && g.max[0] <= hx && g.min[2] >= -hz && g.max[2] <= hz;
    // The product is widened to 64 bits so that large column and row counts cannot wrap below the
    // limit of 1048576 roots.
    const bool sane = desc.cols > 0 && desc.rows > 0 && uint64_t(desc.cols) * desc.rows <= (1u << 20) &&
                      desc.minY < desc.maxY && desc.scale > 0.0f;
    if (powerOfTwo && contains && sane)
        return true;
    fLogWarn(g_logTerrainSkirt, "Terrain",
             "Skirt {%u, %u, %u, %d, %d, %g} refused: it needs a root edge that is a power of two of at least 128 and "
             "an area holding the grid [%d, %d) x [%d, %d); the terrain runs without skirt and border strips",
             desc.cols, desc.rows, desc.rootEdge, desc.minY, desc.maxY, double(desc.scale), g.min[0], g.max[0],
             g.min[2], g.max[2]);
    return false;
}

VoxelBox VoxelTerrainSkirt::RootBox(int64_t col, int64_t row) const
{
    // Tile positions are computed in 64 bits. With bounds starting at -192 and an edge of 128,
    // column 1 covers -64 to 64.
    const int64_t e = m_rootEdge;
    return VoxelBox::Make(int32_t(m_bounds.min[0] + col * e), m_minY, int32_t(m_bounds.min[2] + row * e),
                          int32_t(m_bounds.min[0] + (col + 1) * e), m_maxY, int32_t(m_bounds.min[2] + (row + 1) * e));
}

SkirtDataInternal* VoxelTerrainSkirt::NewDataInternal(uint32_t size)
{
    SkirtDataInternal* n = PopZeroed<SkirtDataInternal>(m_internalPool);
    if (n)
    {
        // The block arrives zeroed, so the four children are already null and linkCount is 0.
        n->kind = kSkirtInternal;
        n->size = size;
    }
    return n;
}

SkirtHeightTile* VoxelTerrainSkirt::NewHeightTile(uint32_t step)
{
    SkirtHeightTile* t = PopZeroed<SkirtHeightTile>(m_tilePool);
    if (t)
    {
        t->kind = kSkirtHeightTile;
        t->step = step;
    }
    return t;
}

SkirtMeshTile* VoxelTerrainSkirt::NewMeshTile(const VoxelBox& box, int32_t scale)
{
    SkirtMeshTile* t = PopZeroed<SkirtMeshTile>(m_lodLeafPool);
    if (t)
    {
        t->kind = 1;
        t->box = box;
        t->meshId = -1;
        t->scale = scale;
    }
    return t;
}

void VoxelTerrainSkirt::FreeData(SkirtDataNode* node)
{
    if (!node)
        return;
    switch (node->kind)
    {
    case kSkirtInternal:
        // Children are freed before their parent, because a pushed block may be reused and its
        // child pointers lost.
        for (SkirtDataNode* c : static_cast<SkirtDataInternal*>(node)->children)
            FreeData(c);
        m_internalPool.Push(node);
        break;
    case kSkirtHeightTile:
        m_tilePool.Push(node);
        break;
    default:
        // Only the link itself goes back; its source belongs to m_borderSources.
        m_linkPool.Push(node);
        break;
    }
}

void VoxelTerrainSkirt::FreeLOD(SkirtLODNode* node)
{
    if (!node)
        return;
    if (node->IsInternal())
    {
        for (SkirtLODNode* c : static_cast<SkirtLODInternal*>(node)->children)
            FreeLOD(c);
        m_lodInternalPool.Push(node);
        return;
    }
    SkirtMeshTile* leaf = static_cast<SkirtMeshTile*>(node);
    if (m_meshes && leaf->meshId != -1)
        m_meshes->ReleaseSkirtMesh(leaf->meshId);
    // These writes must come before Push, after which the block belongs to the pool.
    leaf->flags |= kSkirtMeshDirty;
    leaf->meshId = -1;
    m_lodLeafPool.Push(node);
}

void VoxelTerrainSkirt::Release()
{
    for (uint32_t i = 0; i < m_rootCount; ++i)
    {
        FreeData(m_dataRoots[i]);
        // Clearing the slots makes a second Release harmless.
        m_dataRoots[i] = nullptr;
        FreeLOD(m_lodRoots[i]);
        m_lodRoots[i] = nullptr;
    }
}

void VoxelTerrainSkirt::RootRange(const VoxelBox& g, uint32_t& c0, uint32_t& c1, uint32_t& r0, uint32_t& r1) const
{
    // Roots whose tiles hold the grid; none when the grid reaches outside the skirt.
    c0 = r0 = 1;
    // First above last is the empty range, so callers' loops run zero times.
    c1 = r1 = 0;
    if (m_rootCount == 0 || g.IsEmpty() || g.min[0] < m_bounds.min[0] || g.max[0] > m_bounds.max[0] ||
        g.min[2] < m_bounds.min[2] || g.max[2] > m_bounds.max[2])
        return;
    c0 = uint32_t((int64_t(g.min[0]) - m_bounds.min[0]) / m_rootEdge);
    // The grid's max is exclusive, hence the - 1. With bounds from -192, edge 128 and a grid from
    // -64 to 64, c0 is 128 / 128 = 1 and c1 is 255 / 128 = 1; without it c1 would be 2. The check
    // above keeps the numerators from going negative, so truncation equals flooring.
    c1 = uint32_t((int64_t(g.max[0]) - 1 - m_bounds.min[0]) / m_rootEdge);
    r0 = uint32_t((int64_t(g.min[2]) - m_bounds.min[2]) / m_rootEdge);
    r1 = uint32_t((int64_t(g.max[2]) - 1 - m_bounds.min[2]) / m_rootEdge);
}

void VoxelTerrainSkirt::LinkRegion(SkirtDataInternal* node, const VoxelBox& box, const VoxelBox& g,
                                   SkirtBorderSource* source)
{
    // Counts the linked regions that reach into this node; UnlinkRegion takes the same path to
    // lower it.
    ++node->linkCount;
    for (int32_t q = 0; q < 4; ++q)
    {
        const VoxelBox qb = VoxelBox::Quadrant(box, q);
        if (!qb.Overlaps(g))
            continue;
        SkirtDataNode*& slot = node->children[q];
        // A quadrant wholly inside becomes one link and is not split further. For a 128 root at 0
        // and a grid from 0 to 96 on both axes, the first 64-voxel quadrant is a link and the
        // other three are split into 32-voxel ones. A height tile or internal node already in the
        // slot is kept.
        if (InsideInXZ(qb, g))
        {
            if (!slot)
            {
                if (SkirtVoxelLink* link = PopZeroed<SkirtVoxelLink>(m_linkPool))
                {
                    link->kind = kSkirtVoxelLink;
                    link->source = source;
                    slot = link;
                }
            }
            else if (slot->kind == kSkirtVoxelLink)
                static_cast<SkirtVoxelLink*>(slot)->source = source;
            continue;
        }
        // The size check stops the halving before it could make a node of size 0.
        if (!slot && node->size > 1)
            slot = NewDataInternal(node->size / 2);
        // Internal nodes a previous link left behind are linked again; tiles stay as they are.
        if (SkirtDataInternal* child = AsInternal(slot))
            LinkRegion(child, qb, g, source);
    }
}

void VoxelTerrainSkirt::UnlinkRegion(SkirtDataInternal* node, const VoxelBox& box, const VoxelBox& g)
{
    if (node->linkCount)
        --node->linkCount;
    for (int32_t q = 0; q < 4; ++q)
    {
        const VoxelBox qb = VoxelBox::Quadrant(box, q);
        if (!qb.Overlaps(g))
            continue;
        SkirtDataNode*& slot = node->children[q];
        if (InsideInXZ(qb, g))
        {
            // Only links are removed. Internal nodes stay, so a later attach can link through them
            // again.
            if (slot && slot->kind == kSkirtVoxelLink)
            {
                m_linkPool.Push(slot);
                slot = nullptr;
            }
        }
        else if (SkirtDataInternal* child = AsInternal(slot))
            UnlinkRegion(child, qb, g);
    }
}

void VoxelTerrainSkirt::AttachVoxelRegion(VoxelGridBorderStrips* strips)
{
    SkirtBorderSource* source = new SkirtBorderSource(strips, m_meshes);
    // Owned by m_borderSources from here on, even when RootRange yields no root and nothing is
    // linked.
    m_borderSources.PushBack(source);
    const VoxelBox& g = strips->Grid()->Bounds();
    uint32_t c0, c1, r0, r1;
    RootRange(g, c0, c1, r0, r1);
    for (uint32_t row = r0; row <= r1 && row < m_rows; ++row)
        for (uint32_t col = c0; col <= c1 && col < m_cols; ++col)
            if (SkirtDataInternal* root = AsInternal(m_dataRoots[col + m_cols * row]))
                LinkRegion(root, RootBox(col, row), g, source);
}

void VoxelTerrainSkirt::DetachVoxelRegion(VoxelGridBorderStrips* strips)
{
    for (SkirtBorderSource*& s : m_borderSources)
    {
        if (s->strips != strips)
            continue;
        // Copied because s refers to the array slot, which Erase overwrites. The links are removed
        // before the source is deleted so that none is left pointing at it.
        SkirtBorderSource* source = s;
        const VoxelBox& g = strips->Grid()->Bounds();
        uint32_t c0, c1, r0, r1;
        RootRange(g, c0, c1, r0, r1);
        for (uint32_t row = r0; row <= r1 && row < m_rows; ++row)
            for (uint32_t col = c0; col <= c1 && col < m_cols; ++col)
                if (SkirtDataInternal* root = AsInternal(m_dataRoots[col + m_cols * row]))
                    UnlinkRegion(root, RootBox(col, row), g);
        m_borderSources.Erase(&s, &s + 1);
        delete source;
        // The array has changed under the loop, so it must not go on.
        return;
    }
}

void VoxelTerrainSkirt::AddBorderTilesBelow(SkirtDataInternal* node, const VoxelBox& box, const VoxelBox& grown)
{
    for (int32_t q = 0; q < 4; ++q)
    {
        const VoxelBox qb = VoxelBox::Quadrant(box, q);
        if (!qb.Overlaps(grown))
            continue;
        SkirtDataNode*& slot = node->children[q];
        if (!slot)
        {
            // Border tiles have a 64-voxel edge, so they hang below nodes of 128 and get step 128
            // / 64 = 2.
            if (node->size / 2 == 64)
            {
                slot = NewHeightTile(node->size / 64);
                continue;
            }
            // Halving that would pass 64 without meeting it (an edge that is no power of two)
            // makes nothing.
            if (node->size / 2 < 64)
                continue;
            slot = NewDataInternal(node->size / 2);
        }
        if (SkirtDataInternal* child = AsInternal(slot))
            AddBorderTilesBelow(child, qb, grown);
    }
}

void VoxelTerrainSkirt::AddBorderTiles(const VoxelGridBorderStrips* strips)
{
    if (m_rootCount == 0)
        return;
    const VoxelBox& g = strips->Grid()->Bounds();
    // Growing by one voxel catches quadrants that merely touch the grid's edge and would not
    // overlap the grid itself.
    const VoxelBox grown = g.Grown(1);
    const int64_t e = m_rootEdge;
    // The range covers the grown box and may take in neighbouring roots: with bounds from -192,
    // edge 128 and a grid from -64 to 64, c0 is 127 / 128 = 0 and c1 is 256 / 128 = 2. Clamping
    // keeps it on the skirt when the grid reaches its rim.
    const int64_t c0 = std::max<int64_t>(0, TruncDiv(int64_t(g.min[0]) - 1 - m_bounds.min[0], e));
    const int64_t c1 = std::min<int64_t>(int64_t(m_cols) - 1, TruncDiv(int64_t(g.max[0]) - m_bounds.min[0], e));
    const int64_t r0 = std::max<int64_t>(0, TruncDiv(int64_t(g.min[2]) - 1 - m_bounds.min[2], e));
    const int64_t r1 = std::min<int64_t>(int64_t(m_rows) - 1, TruncDiv(int64_t(g.max[2]) - m_bounds.min[2], e));
    for (int64_t row = r0; row <= r1; ++row)
        for (int64_t col = c0; col <= c1; ++col)
            if (SkirtDataInternal* root = AsInternal(m_dataRoots[col + m_cols * row]))
                AddBorderTilesBelow(root, RootBox(col, row), grown);
}

void VoxelTerrainSkirt::FillBelow(SkirtDataInternal* node, const VoxelBox& box)
{
    for (int32_t q = 0; q < 4; ++q)
    {
        SkirtDataNode*& slot = node->children[q];
        if (!slot)
        {
            // The tile covers a quadrant of size / 2 voxels in 32 steps: a 256 node gives step 4
            // over 128 voxels. Below 64 the step would be 0, so those slots stay empty.
            if (node->size >= 64)
                slot = NewHeightTile(node->size / 64);
        }
        else if (SkirtDataInternal* child = AsInternal(slot))
            FillBelow(child, VoxelBox::Quadrant(box, q));
    }
}

void VoxelTerrainSkirt::FillEmptyQuadrants()
{
    for (uint32_t row = 0; row < m_rows && m_rootCount; ++row)
        for (uint32_t col = 0; col < m_cols; ++col)
            if (SkirtDataInternal* root = AsInternal(m_dataRoots[col + m_cols * row]))
                FillBelow(root, RootBox(col, row));
}

void VoxelTerrainSkirt::SampleBelow(SkirtDataNode* node, const VoxelBox& box, TerrainHeightSource& source)
{
    if (!node)
        return;
    if (SkirtDataInternal* in = AsInternal(node))
    {
        for (int32_t q = 0; q < 4; ++q)
            SampleBelow(in->children[q], VoxelBox::Quadrant(box, q), source);
        return;
    }
    // Links carry no heights of their own and are passed over.
    if (node->kind != kSkirtHeightTile)
        return;
    SkirtHeightTile* tile = static_cast<SkirtHeightTile*>(node);
    const float s = m_scale;
    const float t = float(tile->step);
    for (uint32_t i = 0; i < SkirtHeightTile::kSamples; ++i)
        for (uint32_t j = 0; j < SkirtHeightTile::kSamples; ++j)
        {
            const uint32_t k = SkirtHeightTile::kSamples * i + j;
            // j runs along X and i along Z, with X varying fastest in the arrays. For a box
            // starting at -192, step 2 and scale 0.5, j = 3 samples x = -96 + 3 = -93.
            source.Sample(float(box.min[0]) * s + float(j) * t * s, float(box.min[2]) * s + float(i) * t * s,
                          tile->heights[k], tile->attributes[k]);
        }
}

void VoxelTerrainSkirt::SampleHeights(TerrainHeightSource& source)
{
    // Existing samples are overwritten in place, so this can be repeated without rebuilding the
    // tree.
    for (uint32_t row = 0; row < m_rows && m_rootCount; ++row)
        for (uint32_t col = 0; col < m_cols; ++col)
            SampleBelow(m_dataRoots[col + m_cols * row], RootBox(col, row), source);
}
} // namespace Game::Terrain
