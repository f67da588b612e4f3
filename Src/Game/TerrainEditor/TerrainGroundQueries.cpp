// Ground finders and flat-ground tests. The finders rebuild the triangles of the surface cells on
// the vertical line and keep the upward-facing one nearest the point's height; the flat tests only
// look at where the surface crosses the lattice edges of a small region.
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"

#include "Src/Game/Terrain/VoxelCellPolygoniser.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainGroundWalks.h"
#include "kestro/src/core/kestromath/fShapes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

namespace Game::Terrain
{
namespace GroundWalk
{
Terrain Find(const VoxelTerrainComponentManager& terrains, EntityID entity)
{
    const VoxelTerrainObject* t = terrains.GetVoxelTerrain(entity);
    Terrain out;
    if (t && t->Grid() && terrains.MeshTables().regular)
    {
        out.grid = t->Grid();
        out.regular = terrains.MeshTables().regular;
    }
    return out;
}
} // namespace GroundWalk

namespace
{
using GroundWalk::Edge;

// The ground-on-a-triangle rule shared by the two finders: the best delta is the signed height
// from the point to the nearest upward-facing triangle the vertical line passes through; the first
// of equal candidates stays.
struct GroundOnTriangles
{
    float px, py, pz;
    float best = FLT_MAX;
    bool anyThrough = false;

    // Returns true when the delta was replaced.
    bool Triangle(const fVector4& a, const fVector4& b, const fVector4& c)
    {
        const float abx = b.X() - a.X(), abz = b.Z() - a.Z(), acx = c.X() - a.X(), acz = c.Z() - a.Z();
        const float ny = abz * acx - abx * acz;
        if (!(ny > GroundWalk::kEpsilon))
            return false;
        const float dax = a.X() - px, daz = a.Z() - pz, dbx = b.X() - px, dbz = b.Z() - pz, dcx = c.X() - px,
                    dcz = c.Z() - pz;
        const float wa = dcx * dbz - dbx * dcz, wb = dax * dcz - dcx * daz, wc = dbx * daz - dax * dbz;
        if (!(wa >= 0.0f && wb >= 0.0f && wc >= 0.0f))
            return false;
        anyThrough = true;
        const float h = (wa * a.Y() + wb * b.Y() + wc * c.Y()) / (wa + wb + wc);
        const float delta = h - py;
        if (std::fabs(delta) < std::fabs(best))
        {
            best = delta;
            return true;
        }
        return false;
    }
};

// The triangles of a cell of size 1 from its eight corner samples (corner 4·dx + 2·dy + dz), fed
// to the rule in metres. Each vertex lies where the samples of its edge interpolate to zero, the
// place the cell polygoniser gives it at this size, so the corners already read are all it needs.
class GroundCellTriangles
{
public:
    GroundCellTriangles(const VoxelCellCaseTable& regular, float size) : m_table(regular), m_size(size) {}

    // Calls onReplaced after every replacement of the best delta.
    template <typename OnReplaced>
    void Cell(const int32_t origin[3], uint32_t caseBits, const VoxelSample corner[8], GroundOnTriangles& rule,
              OnReplaced&& onReplaced)
    {
        const VoxelCellCase& cs = m_table.Case(caseBits & 255u);
        if (cs.vertexCount > VoxelCellPolygoniser::kMaxVertices)
            return;
        for (uint64_t i = 0; i < cs.vertexCount; ++i)
        {
            const VoxelRegularEdge& e = kVoxelRegularEdgeTable[cs.edgeIds[i]];
            const uint32_t axis = e.code & 15u;  // 0 z, 1 y, 2 x
            const uint32_t c0 = (uint32_t(e.dx) << 2) | (uint32_t(e.dy) << 1) | uint32_t(e.dz);
            const uint32_t c1 = c0 | (1u << axis);
            const float fa = std::fabs(float(corner[c0]) / 127.0f), fb = std::fabs(float(corner[c1]) / 127.0f);
            const float t = fa + fb > 0.0f ? fa / (fa + fb) : 0.0f;
            float at[3];
            for (int k = 0; k < 3; ++k)
            {
                const uint32_t bit = 4u >> k;  // x is corner bit 4, y bit 2, z bit 1
                const float a = float(origin[k] + ((c0 & bit) ? 1 : 0)), b = float(origin[k] + ((c1 & bit) ? 1 : 0));
                at[k] = (a * (1.0f - t) + b * t) * m_size;
            }
            for (int k = 0; k < 3; ++k)
                m_world[i][k] = at[k];
        }
        for (uint64_t t = 0; t + 2 < cs.indexCount; t += 3)
            if (rule.Triangle(Vertex(cs.indices[t]), Vertex(cs.indices[t + 1]), Vertex(cs.indices[t + 2])))
                onReplaced();
    }

private:
    fVector4 Vertex(uint32_t i) const { return fVector4(m_world[i][0], m_world[i][1], m_world[i][2], 1.0f); }

    const VoxelCellCaseTable& m_table;
    float m_size;
    // Plain floats: the query makes one of these per call, and only the vertices a cell sets are read.
    float m_world[VoxelCellPolygoniser::kMaxVertices][3];
};

bool GroundIsSolid(VoxelSample s) { return s <= 0; }

// The size-2 nodes of a whole-grid view that meet the box [lo, hi) (inside the view's covered
// box), each with its min corner. Per block the walk goes straight down to the deepest node that
// holds the whole box, then level by level below it with every node of a level asked for before
// the first is read, so the misses of a level overlap. Absent nodes hold no leaves and are skipped.
struct GroundPairNode
{
    const VoxelOctreeNode* node;
    int32_t origin[3];
};

class GroundPairNodes
{
public:
    // The box is at most 2 x kMaxY x 2 voxels: at most 2 x (kMaxY / 2 + 1) x 2 size-2 nodes.
    static constexpr int32_t kMaxY = 64;
    static constexpr uint32_t kCapacity = 2 * (kMaxY / 2 + 1) * 2;

    uint32_t Collect(const VoxelGrid& grid, const VoxelGridView& view, const int32_t lo[3], const int32_t hi[3])
    {
        m_count = 0;
        // A whole-grid view of a grid with a current cell table: the walk starts at the nodes of
        // edge 16 over the cells that meet the box, four levels below 256-voxel roots, and goes
        // down from all of them level by level together.
        if (VoxelOctreeNode* const* cells = grid.Cells())
        {
            const VoxelBox& bounds = grid.Bounds();
            uint32_t c0[3], c1[3];
            for (int a = 0; a < 3; ++a)
            {
                c0[a] = uint32_t(lo[a] - bounds.min[a]) >> VoxelGrid::kCellShift;
                c1[a] = uint32_t(hi[a] - 1 - bounds.min[a]) >> VoxelGrid::kCellShift;
            }
            GroundPairNode levels[2][kCapacity];
            GroundPairNode* cur = levels[0];
            GroundPairNode* next = levels[1];
            uint32_t count = 0;
            for (uint32_t cz = c0[2]; cz <= c1[2]; ++cz)
                for (uint32_t cy = c0[1]; cy <= c1[1]; ++cy)
                    for (uint32_t cx = c0[0]; cx <= c1[0]; ++cx)
                        if (const VoxelOctreeNode* cell = cells[grid.CellIndex(cx, cy, cz)])
                        {
                            VoxelPrefetchNode(cell);
                            cur[count++] = GroundPairNode{cell,
                                                          {bounds.min[0] + int32_t(cx << VoxelGrid::kCellShift),
                                                           bounds.min[1] + int32_t(cy << VoxelGrid::kCellShift),
                                                           bounds.min[2] + int32_t(cz << VoxelGrid::kCellShift)}};
                        }
            Descend(cur, next, count, VoxelGrid::kCellShift, lo, hi);
            return m_count;
        }
        uint32_t b0[3], b1[3];
        for (int a = 0; a < 3; ++a)
        {
            b0[a] = uint32_t(lo[a] - view.boxMin[a]) >> view.blockShift;
            b1[a] = uint32_t(hi[a] - 1 - view.boxMin[a]) >> view.blockShift;
        }
        for (uint32_t bz = b0[2]; bz <= b1[2]; ++bz)
            for (uint32_t by = b0[1]; by <= b1[1]; ++by)
                for (uint32_t bx = b0[0]; bx <= b1[0]; ++bx)
                {
                    const uint32_t index = bx * uint32_t(view.strides[0]) + by * uint32_t(view.strides[1]) +
                                           bz * uint32_t(view.strides[2]);
                    if (const VoxelOctreeNode* block = view.blocks[index])
                    {
                        const int32_t origin[3] = {view.boxMin[0] + int32_t(bx << view.blockShift),
                                                   view.boxMin[1] + int32_t(by << view.blockShift),
                                                   view.boxMin[2] + int32_t(bz << view.blockShift)};
                        InBlock(block, origin, view.blockShift, lo, hi);
                    }
                }
        return m_count;
    }
    const GroundPairNode& operator[](uint32_t i) const { return m_pairs[i]; }

private:
    void InBlock(const VoxelOctreeNode* node, const int32_t blockOrigin[3], uint32_t blockShift, const int32_t lo[3],
                 const int32_t hi[3])
    {
        if (blockShift < 1)
            return;
        const int32_t edge = int32_t(1u << blockShift);
        int32_t o[3] = {blockOrigin[0], blockOrigin[1], blockOrigin[2]};
        uint32_t l0[3], l1[3];
        for (int a = 0; a < 3; ++a)
        {
            l0[a] = uint32_t(std::max(lo[a], o[a]) - o[a]);
            l1[a] = uint32_t(std::min(hi[a], o[a] + edge) - 1 - o[a]);
        }
        // Down to the deepest node holding the whole box: its children at half size 2^k split it.
        uint32_t k = blockShift - 1;
        while (k > 0)
        {
            const uint32_t oct = VoxelOctantAt(l0[0], l0[1], l0[2], k);
            if (oct != VoxelOctantAt(l1[0], l1[1], l1[2], k))
                break;
            node = node->child[oct];
            if (!node)
                return;
            VoxelChildOrigin(o, oct, int32_t(1u << k), o);
            --k;
        }
        // Level by level below it.
        GroundPairNode levels[2][kCapacity];
        levels[0][0] = GroundPairNode{node, {o[0], o[1], o[2]}};
        Descend(levels[0], levels[1], 1, k + 1, lo, hi);
    }

    // From nodes of edge 2^shift (cur, count of them) down to the size-2 nodes that meet the box,
    // every node of a level asked for before the first is read; appends those to the list.
    uint32_t Descend(GroundPairNode* cur, GroundPairNode* next, uint32_t count, uint32_t shift, const int32_t lo[3],
                     const int32_t hi[3])
    {
        for (uint32_t k = shift - 1; k > 0 && count > 0; --k)
        {
            const int32_t h = int32_t(1u << k);
            uint32_t made = 0;
            for (uint32_t i = 0; i < count; ++i)
                for (uint32_t meets = VoxelOctantsMeetingBox(cur[i].origin, h, lo, hi); meets; meets &= meets - 1)
                {
                    const uint32_t oct = uint32_t(__builtin_ctz(meets));
                    const VoxelOctreeNode* child = cur[i].node->child[oct];
                    if (!child)
                        continue;
                    int32_t c[3];
                    VoxelChildOrigin(cur[i].origin, oct, h, c);
                    VoxelPrefetchNode(child);
                    next[made++] = GroundPairNode{child, {c[0], c[1], c[2]}};
                }
            std::swap(cur, next);
            count = made;
        }
        for (uint32_t i = 0; i < count; ++i)
            m_pairs[m_count++] = cur[i];
        return count;
    }

    GroundPairNode m_pairs[kCapacity];
    uint32_t m_count = 0;
};

// Per axis max(a, lo) … min(b, hi) of half-open boxes.
VoxelBox GroundClip(const int32_t lo[3], const int32_t hi[3], const VoxelBox& bounds)
{
    VoxelBox b;
    for (int k = 0; k < 3; ++k)
    {
        b.min[k] = lo[k] > bounds.min[k] ? lo[k] : bounds.min[k];
        b.max[k] = hi[k] < bounds.max[k] ? hi[k] : bounds.max[k];
    }
    return b;
}

// The shared rule of the three flat-ground tests over the closed voxel range: every surface
// crossing the filter passes is within the tolerance of the height and none is an overhang.
template <typename Filter>
GroundTestResult GroundFlatRule(const VoxelTerrainComponentManager& terrains, EntityID entity, const VoxelBox& range,
                                float groundHeight, float tolerance, Filter&& filter)
{
    const GroundWalk::Terrain t = GroundWalk::Find(terrains, entity);
    if (!t.grid)
        return Failed_NoGround;
    const VoxelBox& bounds = t.grid->Bounds();
    const int32_t lo[3] = {GroundWalk::Add(range.min[0], -1), GroundWalk::Add(range.min[1], -1),
                           GroundWalk::Add(range.min[2], -1)};
    const int32_t hi[3] = {GroundWalk::Add(range.max[0], 1), GroundWalk::Add(range.max[1], 1),
                           GroundWalk::Add(range.max[2], 1)};
    const VoxelBox query = GroundClip(lo, hi, bounds);
    if (query.IsEmpty() || GroundWalk::ClosedEmpty(range))
        return Failed_NoGround;
    for (int k = 0; k < 3; ++k)
        if (range.min[k] < query.min[k] || range.max[k] > query.max[k])
            return Failed_NoGround;
    const float size = t.grid->VoxelSize();
    bool crossing = false, tooFar = false, overhang = false;
    const GroundWalk::EdgeRegionView region(*t.grid, range);
    // A crossing too far or an overhang decides the answer: the edges after it are not looked at.
    region.ForEachSurfaceEdge([&](const Edge& e) {
        if (!filter(e))
            return true;
        VoxelSample s0, s1;
        region.Samples(e, s0, s1);
        crossing = true;
        if (std::fabs(GroundWalk::CrossingHeight(e, s0, s1, size) - groundHeight) > tolerance)
            tooFar = true;
        if (e.axis == 1 && e.kind == 1)
            overhang = true;
        return !tooFar && !overhang;
    });
    if (!crossing)
        return Failed_NoGround;
    return tooFar || overhang ? Failed_GroundNotOk : GroundOk;
}

// The edge's midpoint in metres.
fVector3 GroundEdgeMidpoint(const Edge& e, float size)
{
    int32_t end[3];
    GroundWalk::EdgeEnd(e, end);
    return fVector3(float(e.start[0] + end[0]) * 0.5f * size, float(e.start[1] + end[1]) * 0.5f * size,
                    float(e.start[2] + end[2]) * 0.5f * size, 0.0f);
}

// floor((lo − margin) / size) … ceil((hi + margin) / size) per axis.
VoxelBox GroundMarginRange(const fVector3& lo, const fVector3& hi, float margin, float size)
{
    VoxelBox r;
    for (int k = 0; k < 3; ++k)
    {
        r.min[k] = GroundWalk::Floor((lo[k] - margin) / size);
        r.max[k] = GroundWalk::Ceil((hi[k] + margin) / size);
    }
    return r;
}

float GroundVoxelSizeOf(const VoxelTerrainComponentManager& terrains, EntityID entity)
{
    const GroundWalk::Terrain t = GroundWalk::Find(terrains, entity);
    return t.grid ? t.grid->VoxelSize() : 1.0f;
}
} // namespace

void ColumnMask::Clear()
{
    const uint64_t n = WordCount();
    for (uint64_t i = 0; i < n; ++i)
        bits[i] = 0;
}

bool ColumnMask::ContainsAll(const ColumnMask& other) const
{
    const uint64_t n = WordCount();
    for (uint64_t i = 0; i < n; ++i)
        if ((other.bits[i] & ~bits[i]) != 0)
            return false;
    return true;
}

bool TerrainGroundQueries::FindGroundInVerticalLocality(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                        const fVector4& position, const fVector4& range,
                                                        fVector4& outGround)
{
    const GroundWalk::Terrain t = GroundWalk::Find(terrains, terrain);
    if (!t.grid)
        return false;
    const float size = t.grid->VoxelSize(), r = range.X();
    const float below[3] = {position.X(), position.Y() - r, position.Z()};
    const float above[3] = {position.X(), position.Y() + r, position.Z()};
    int32_t lo[3], hi[3], qlo[3], qhi[3];
    for (int k = 0; k < 3; ++k)
    {
        lo[k] = GroundWalk::Floor(below[k] / size);
        hi[k] = GroundWalk::Add(GroundWalk::Floor(above[k] / size), 1);
        qlo[k] = GroundWalk::Add(lo[k], -1);
        qhi[k] = GroundWalk::Add(hi[k], 1);
    }
    const VoxelBox query = GroundClip(qlo, qhi, t.grid->Bounds());
    if (query.IsEmpty())
        return false;
    const VoxelBox cells = GroundClip(lo, hi, query);
    if (cells.IsEmpty())
        return false;

    // A view of the whole grid costs nothing to open: its block table is the grid's.
    const VoxelReadView view(*t.grid, t.grid->Bounds());
    GroundCellTriangles triangles(*t.regular, size);
    GroundOnTriangles rule{position.X(), position.Y(), position.Z()};
    bool found = false;
    // The surface cells of the region are those whose eight corner voxels are stored and differ
    // in sign (the cell walk's rule). The region is one cell across in x and z, so the leaves of
    // its four corner columns are found from the size-2 nodes that hold them, a chunk of layers at
    // a time, instead of walking tuples.
    constexpr int32_t kChunkCells = GroundPairNodes::kMaxY - 1;
    GroundPairNodes pairs;
    for (int32_t z = cells.min[2]; z < cells.max[2]; ++z)
        for (int32_t x = cells.min[0]; x < cells.max[0]; ++x)
            for (int64_t from = cells.min[1]; from < cells.max[1]; from += kChunkCells)
            {
                const int32_t y0 = int32_t(from);
                const int32_t n = int32_t(std::min<int64_t>(kChunkCells, cells.max[1] - from));
                VoxelSample samples[4][kChunkCells + 1];
                uint64_t stored[4] = {0, 0, 0, 0};
                // The corner voxels that lie in the grid: voxels outside it have no leaf.
                const int32_t lo[3] = {x, y0, z};
                const int32_t hi[3] = {std::min(x + 2, query.max[0]), std::min(y0 + n + 1, query.max[1]),
                                       std::min(z + 2, query.max[2])};
                const uint32_t count = pairs.Collect(*t.grid, view, lo, hi);
                // Leaves live apart from their nodes: find them all first and fetch them together,
                // so their cache misses overlap instead of following one another. Only the
                // corners of cells whose eight corners are all stored are read.
                const VoxelLeafCell* leaves[4][kChunkCells + 1];
                for (uint32_t k = 0; k < count; ++k)
                {
                    const GroundPairNode& pn = pairs[k];
                    for (uint32_t in = VoxelOctantsMeetingBox(pn.origin, 1, lo, hi); in; in &= in - 1)
                    {
                        const uint32_t oct = uint32_t(__builtin_ctz(in));
                        const int32_t vx = pn.origin[0] + int32_t((oct >> 2) & 1u), vy = pn.origin[1] + int32_t((oct >> 1) & 1u),
                                      vz = pn.origin[2] + int32_t(oct & 1u);
                        const VoxelLeafCell* leaf = pn.node->leaf[oct];
                        if (!leaf)
                            continue;
                        __builtin_prefetch(leaf);
                        const int c = ((vx - x) << 1) | (vz - z);
                        const int32_t i = vy - y0;
                        leaves[c][i] = leaf;
                        stored[c] |= uint64_t(1) << i;
                    }
                }
                const uint64_t all = stored[0] & stored[1] & stored[2] & stored[3];
                const uint64_t complete = all & (all >> 1);  // bit i: cell i has both its layers
                const uint64_t needed = complete | (complete << 1);
                for (int c = 0; c < 4; ++c)
                    for (uint64_t bits = stored[c] & needed; bits; bits &= bits - 1)
                    {
                        const int i = __builtin_ctzll(bits);
                        samples[c][i] = leaves[c][i]->sample;
                    }
                for (int32_t i = 0; i < n; ++i)
                {
                    const uint64_t pair = uint64_t(3) << i;
                    if ((stored[0] & stored[1] & stored[2] & stored[3] & pair) != pair)
                        continue;
                    // Corner (dx, dz) of the lower layer is bit 4·dx + dz, of the upper 4·dx + 2 + dz.
                    VoxelSample corner[8];
                    uint32_t caseBits = 0;
                    for (int c = 0; c < 4; ++c)
                    {
                        const uint32_t low = (uint32_t(c >> 1) << 2) | uint32_t(c & 1);
                        corner[low] = samples[c][i];
                        corner[low | 2] = samples[c][i + 1];
                        caseBits |= (GroundIsSolid(corner[low]) ? 0u : 1u << low) | (GroundIsSolid(corner[low | 2]) ? 0u : 4u << low);
                    }
                    if (caseBits == 0 || caseBits == 255)
                        continue;
                    const int32_t origin[3] = {x, y0 + i, z};
                    triangles.Cell(origin, caseBits, corner, rule, [&] {
                        if (std::fabs(rule.best) <= r)
                            found = true;
                    });
                }
            }
    if (found)
        outGround = fVector4(position.Y() + rule.best, position.Y(), position.Y(), position.Y());
    return found;
}

bool TerrainGroundQueries::FindGroundInCellColumn(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                  const fVector4& position, fVector4& outGround)
{
    const GroundWalk::Terrain t = GroundWalk::Find(terrains, terrain);
    if (!t.grid)
        return false;
    const float size = t.grid->VoxelSize();
    const int32_t v[3] = {GroundWalk::Floor(position.X() / size), GroundWalk::Floor(position.Y() / size),
                          GroundWalk::Floor(position.Z() / size)};
    const int32_t lo[3] = {v[0], GroundWalk::Add(v[1], -1), v[2]};
    const int32_t hi[3] = {GroundWalk::Add(v[0], 2), GroundWalk::Add(v[1], 3), GroundWalk::Add(v[2], 2)};
    const VoxelBox query = GroundClip(lo, hi, t.grid->Bounds());
    if (query.IsEmpty())
        return false;
    const VoxelReadView view(*t.grid, query);

    // Four layers y = v.y − 1 … v.y + 2 of the corners (x, z) = (0, 0), (0, 1), (1, 0), (1, 1).
    VoxelSample samples[4][4];
    bool read[4][4];
    for (int layer = 0; layer < 4; ++layer)
        for (int c = 0; c < 4; ++c)
        {
            const int64_t p64[3] = {int64_t(v[0]) + (c >> 1), int64_t(v[1]) - 1 + layer, int64_t(v[2]) + (c & 1)};
            bool inside = true;
            for (int k = 0; k < 3; ++k)
                inside &= p64[k] >= query.min[k] && p64[k] < query.max[k];
            read[layer][c] = inside;
            if (inside)
            {
                const int32_t p[3] = {int32_t(p64[0]), int32_t(p64[1]), int32_t(p64[2])};
                samples[layer][c] = view.ReadValue(p);
            }
        }

    GroundCellTriangles triangles(*t.regular, size);
    GroundOnTriangles rule{position.X(), position.Y(), position.Z()};
    // Corner (x, z) of the lower layer is bit 4x + z, of the upper layer bit 4x + 2 + z.
    const uint32_t lowerBit[4] = {0, 1, 4, 5};
    for (int cell = 0; cell < 3; ++cell)
    {
        uint32_t caseBits = 0;
        bool complete = true;
        for (int c = 0; c < 4; ++c)
        {
            complete &= read[cell][c] && read[cell + 1][c];
            if (!complete)
                break;
            if (!GroundIsSolid(samples[cell][c]))
                caseBits |= 1u << lowerBit[c];
            if (!GroundIsSolid(samples[cell + 1][c]))
                caseBits |= 1u << (lowerBit[c] + 2);
        }
        if (!complete || caseBits == 0 || caseBits == 255)
            continue;
        const int32_t origin[3] = {v[0], int32_t(int64_t(v[1]) - 1 + cell), v[2]};
        VoxelSample corner[8];
        for (int c = 0; c < 4; ++c)
        {
            corner[lowerBit[c]] = samples[cell][c];
            corner[lowerBit[c] + 2] = samples[cell + 1][c];
        }
        triangles.Cell(origin, caseBits, corner, rule, [] {});
    }
    if (rule.anyThrough)
        outGround = fVector4(position.Y() + rule.best, position.Y(), position.Y(), position.Y());
    return rule.anyThrough;
}

bool TerrainGroundQueries::FindFlatGroundNearPoint(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                   const fVector4& point, const fVector4& tolerance,
                                                   fVector4& outGround)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    outGround = fVector4(nan, nan, nan, nan);
    const GroundWalk::Terrain t = GroundWalk::Find(terrains, terrain);
    if (!t.grid)
        return false;
    int32_t v[3];
    terrains.GetClosestVoxelCoordToWorldPoint(terrain, fVector3(point.X(), point.Y(), point.Z(), 0.0f), v);
    const int32_t reach[3] = {2, 3, 2};
    int32_t lo[3], hi[3];
    VoxelBox edges;
    for (int k = 0; k < 3; ++k)
    {
        lo[k] = GroundWalk::Add(v[k], -reach[k]);
        hi[k] = GroundWalk::Add(v[k], reach[k]);
        edges.min[k] = GroundWalk::Add(v[k], -(reach[k] - 1));
        edges.max[k] = GroundWalk::Add(v[k], reach[k] - 1);
    }
    const VoxelBox query = GroundClip(lo, hi, t.grid->Bounds());
    if (query.IsEmpty() || GroundWalk::ClosedEmpty(edges))
        return false;
    for (int k = 0; k < 3; ++k)
        if (edges.min[k] < query.min[k] || edges.max[k] > query.max[k])
            return false;

    const float size = t.grid->VoxelSize();
    float lowest = FLT_MAX, highest = -FLT_MAX;
    bool crossing = false, overhang = false;
    const GroundWalk::EdgeRegionView region(*t.grid, edges);
    region.ForEachSurfaceEdge([&](const Edge& e) {
        VoxelSample s0, s1;
        region.Samples(e, s0, s1);
        const float h = GroundWalk::CrossingHeight(e, s0, s1, size);
        lowest = h < lowest ? h : lowest;
        highest = h > highest ? h : highest;
        crossing = true;
        if (e.axis == 1 && e.kind == 1)
            overhang = true;
        return !overhang;  // an overhang fails the search whatever else the region holds
    });
    if (!crossing || overhang)
        return false;
    const float mid = (lowest + highest) * 0.5f;
    if (!(mid >= point.Y() - size && mid <= point.Y() + size) || !(highest - lowest <= 2.0f * tolerance.X()))
        return false;
    outGround = fVector4(mid, FLT_MAX, FLT_MAX, FLT_MAX);
    return true;
}

GroundTestResult TerrainGroundQueries::TestAABBForFlatGround(const VoxelTerrainComponentManager& terrains,
                                                             EntityID terrain, const fAABB& box,
                                                             const fVector4& groundHeight, const fVector4& tolerance)
{
    const float size = GroundVoxelSizeOf(terrains, terrain);
    const VoxelBox range = GroundMarginRange(box.min, box.max, 0.0f, size);
    return GroundFlatRule(terrains, terrain, range, groundHeight.X(), tolerance.X(), [](const Edge&) { return true; });
}

GroundTestResult TerrainGroundQueries::TestSphereForFlatGround(const VoxelTerrainComponentManager& terrains,
                                                               EntityID terrain, const fSphere& sphere,
                                                               const fVector4& groundHeight,
                                                               const fVector4& tolerance)
{
    const float size = GroundVoxelSizeOf(terrains, terrain);
    const float reach = sphere.radius + 2.6f * size;
    const VoxelBox range = GroundMarginRange(sphere.centre, sphere.centre, reach, size);
    const float reach2 = reach * reach;
    return GroundFlatRule(terrains, terrain, range, groundHeight.X(), tolerance.X(), [&](const Edge& e) {
        const fVector3 m = GroundEdgeMidpoint(e, size);
        const float dx = m.X() - sphere.centre.X(), dy = m.Y() - sphere.centre.Y(), dz = m.Z() - sphere.centre.Z();
        return dx * dx + dy * dy + dz * dz <= reach2;
    });
}

GroundTestResult TerrainGroundQueries::TestCapsuleForFlatGround(const VoxelTerrainComponentManager& terrains,
                                                                EntityID terrain, const fCapsule& capsule,
                                                                const fVector4& groundHeight,
                                                                const fVector4& tolerance)
{
    const float size = GroundVoxelSizeOf(terrains, terrain);
    const fVector3 lo(std::fmin(capsule.start.X(), capsule.end.X()), std::fmin(capsule.start.Y(), capsule.end.Y()),
                      std::fmin(capsule.start.Z(), capsule.end.Z()), 0.0f);
    const fVector3 hi(std::fmax(capsule.start.X(), capsule.end.X()), std::fmax(capsule.start.Y(), capsule.end.Y()),
                      std::fmax(capsule.start.Z(), capsule.end.Z()), 0.0f);
    const VoxelBox range = GroundMarginRange(lo, hi, capsule.radius + 2.6f * size, size);
    return GroundFlatRule(terrains, terrain, range, groundHeight.X(), tolerance.X(), [&](const Edge& e) {
        return fSphere::IntersectsCapsule(fSphere{GroundEdgeMidpoint(e, size), 2.6f * size}, capsule);
    });
}
} // namespace Game::Terrain
