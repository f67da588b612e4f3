// Skirt meshes: a tile's 32x32 lattice cut away over the voxel terrain and stitched along its +x
// and +z edges to the neighbours' resolutions, and the border meshes that zip a grid side's
// profile to the skirt samples just outside it. Read-only on the skirt: any number of tasks may
// extract at once while no LOD update runs. Null data slots hold nothing (no vertex).
#include "Src/Game/Terrain/VoxelGridBorderStrips.h"
#include "Src/Game/Terrain/VoxelScratchMeshPool.h"
#include "Src/Game/Terrain/VoxelTerrainSkirt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Game::Terrain
{
namespace
{
constexpr int8_t kExtractOffsets[9][2] = {{0, 0}, {-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
constexpr uint8_t kExtractEntryAt[3][3] = {{1, 2, 3}, {4, 0, 5}, {6, 7, 8}};
constexpr uint32_t kN = SkirtHeightTile::kSamples;

// v rounded down to a multiple of step (step not 0): v less its remainder taken towards minus
// infinity, with one division.
int32_t FloorTo(int32_t v, int32_t step)
{
    int64_t m = int64_t(v) % step;
    if (m != 0 && (m < 0) != (step < 0))
        m += step;
    return int32_t(int64_t(v) - m);
}

int32_t Mid(int32_t lo, int32_t hi)
{
    return lo + ((hi - lo) >> 1);
}

bool InXZ(const VoxelBox& b, int32_t x, int32_t z)
{
    return x >= b.min[0] && x < b.max[0] && z >= b.min[2] && z < b.max[2];
}

// The data leaf under node (with box) that holds (x, z); null when a slot on the way is empty.
const SkirtDataNode* DataLeafAt(const SkirtDataNode* node, VoxelBox box, int32_t x, int32_t z, VoxelBox& leafBox)
{
    while (node && node->kind == kSkirtInternal)
    {
        const int32_t q = 2 * (x >= Mid(box.min[0], box.max[0])) + (z >= Mid(box.min[2], box.max[2]));
        node = static_cast<const SkirtDataInternal*>(node)->children[q];
        box = VoxelBox::Quadrant(box, q);
    }
    leafBox = box;
    return node;
}

// The height tile under an entry that holds (x, z), or null (a link, an empty slot, outside).
const SkirtHeightTile* TileAt(const SkirtExtractionEntry& e, int32_t x, int32_t z, VoxelBox& tileBox)
{
    if (!e.data || !InXZ(e.box, x, z))
        return nullptr;
    const SkirtDataNode* leaf = DataLeafAt(e.data, e.box, x, z, tileBox);
    return leaf && leaf->kind == kSkirtHeightTile ? static_cast<const SkirtHeightTile*>(leaf) : nullptr;
}

// The height tiles the last lookups found, per neighbourhood entry, with the entry each came from:
// a vertex's normal reads about twenty heights, nearly all in one or two tiles, and the vertices of
// a lattice or a line share their tiles. A point inside a found tile's box goes down the same path
// from the same entry (the quadrant boxes partition their parent), so the tile answers it without
// the descent. Lives on the extracting task's stack.
struct SkirtTileCache
{
    struct Slot
    {
        const SkirtDataNode* data = nullptr;
        VoxelBox entryBox;
        VoxelBox tileBox;
        const SkirtHeightTile* tile = nullptr;
    };
    Slot slots[9];

    // TileAt(nb[entry], x, z, tileBox).
    const SkirtHeightTile* Find(const SkirtExtractionEntry nb[9], uint32_t entry, int32_t x, int32_t z, VoxelBox& tileBox)
    {
        const SkirtExtractionEntry& e = nb[entry];
        Slot& s = slots[entry];
        if (s.tile && s.data == e.data && InXZ(s.tileBox, x, z) && std::memcmp(&s.entryBox, &e.box, sizeof(VoxelBox)) == 0)
        {
            tileBox = s.tileBox;
            return s.tile;
        }
        const SkirtHeightTile* t = TileAt(e, x, z, tileBox);
        if (t)
        {
            s.data = e.data;
            s.entryBox = e.box;
            s.tileBox = tileBox;
            s.tile = t;
        }
        return t;
    }
};

// The sample index of the snapped point (xs, zs) in the tile.
uint32_t SampleIndex(const SkirtHeightTile* t, const VoxelBox& box, int32_t xs, int32_t zs)
{
    const uint32_t i = uint32_t(xs - box.min[0]) / t->step;
    const uint32_t j = uint32_t(zs - box.min[2]) / t->step;
    return (j < kN ? j : kN - 1) * kN + (i < kN ? i : kN - 1);
}

// The mesh tile of an entry that holds (x, z), with its data node and box.
bool MeshTileAt(const SkirtExtractionEntry& e, int32_t x, int32_t z, SkirtExtractionEntry& out)
{
    if (!e.lod || !InXZ(e.box, x, z))
        return false;
    out = e;
    while (out.lod->IsInternal())
    {
        const int32_t q = 2 * (x >= Mid(out.box.min[0], out.box.max[0])) + (z >= Mid(out.box.min[2], out.box.max[2]));
        out.lod = static_cast<const SkirtLODInternal*>(out.lod)->children[q];
        out.data = out.data && out.data->kind == kSkirtInternal ? static_cast<SkirtDataInternal*>(out.data)->children[q]
                                                                : nullptr;
        out.box = VoxelBox::Quadrant(out.box, q);
    }
    return true;
}

bool IsLinkAt(const SkirtExtractionEntry& e, int32_t x, int32_t z)
{
    SkirtExtractionEntry tile;
    if (!MeshTileAt(e, x, z, tile) || !tile.data)
        return false;
    VoxelBox b;
    const SkirtDataNode* leaf = DataLeafAt(tile.data, tile.box, x, z, b);
    return leaf && leaf->kind == kSkirtVoxelLink;
}

// The height at (x, z) over the triangles of the snapped samples around it; NaN where one is missing.
float SkirtInterpolatedHeight(SkirtTileCache& cache, const SkirtExtractionEntry nb[9], int32_t x, int32_t z)
{
    constexpr float kNaN = __builtin_nanf("");
    auto find = [&](int32_t px, int32_t pz, int32_t& step, float& h, int32_t& sx, int32_t& sz) {
        const VoxelBox& b = nb[0].box;
        const int dx = px < b.min[0] ? 0 : (px >= b.max[0] ? 2 : 1);
        const int dz = pz < b.min[2] ? 0 : (pz >= b.max[2] ? 2 : 1);
        VoxelBox tb;
        const SkirtHeightTile* t = cache.Find(nb, kExtractEntryAt[dx][dz], px, pz, tb);
        if (!t || t->step == 0)
            return false;
        step = int32_t(t->step);
        sx = FloorTo(px, step);
        sz = FloorTo(pz, step);
        h = t->heights[SampleIndex(t, tb, sx, sz)];
        return true;
    };
    int32_t s0, s1, s2, s3, x0, z0, x1, z1, x2, z2, x3, z3;
    float h00, h10, h01, h11;
    if (!find(x, z, s0, h00, x0, z0))
        return kNaN;
    if (!find(x0 + s0, z0, s1, h10, x1, z1) || !find(x0, z0 + s0, s2, h01, x2, z2))
        return kNaN;
    const int32_t m = std::max(s0, std::max(s1, s2));
    if (!find(x0 + m, z0 + m, s3, h11, x3, z3))
        return kNaN;
    // Barycentric over a triangle of snapped corners, inclusive of its edges.
    auto inTriangle = [&](double ax, double az, double bx, double bz, double cx, double cz, float ha, float hb,
                          float hc, float& out) {
        const double d = (bz - cz) * (ax - cx) + (cx - bx) * (az - cz);
        if (d == 0.0)
            return false;
        const double wa = ((bz - cz) * (x - cx) + (cx - bx) * (z - cz)) / d;
        const double wb = ((cz - az) * (x - cx) + (ax - cx) * (z - cz)) / d;
        const double wc = 1.0 - wa - wb;
        if (wa < 0.0 || wb < 0.0 || wc < 0.0)
            return false;
        out = float(wa * ha + wb * hb + wc * hc);
        return true;
    };
    float h;
    if (inTriangle(x0, z0, x3, z3, x2, z2, h00, h11, h01, h))
        return h;
    if (inTriangle(x0, z0, x1, z1, x3, z3, h00, h10, h11, h))
        return h;
    return kNaN;
}

// Differences of the heights c voxels apart on each axis, in metres per voxel step; a missing side
// counts 0.
// The heights the normals of one extraction read: through the tile cache, and on a tile's lattice
// (and the ring of points around it) each once, where a lattice height is read by its own point's
// normal and by its four neighbours' (two along a stitched line). A height is a pure function of the neighbourhood and the
// point, so a kept one is what a new read would give; while a lattice is set, every read is of
// the one neighbourhood it was set for. Lives on the extracting task's stack.
struct SkirtHeightReader
{
    static constexpr uint32_t kRing = kN + 2;
    SkirtTileCache tiles;
    int32_t latticeMin[2] = {0, 0};
    int32_t latticeStep = 0;  // 0: no lattice
    float heights[kRing * kRing];
    bool known[kRing * kRing];

    void SetLattice(int32_t x0, int32_t z0, int32_t step)
    {
        latticeMin[0] = x0;
        latticeMin[1] = z0;
        latticeStep = step;
        std::memset(known, 0, sizeof(known));
    }
    float Height(const SkirtExtractionEntry nb[9], int32_t x, int32_t z)
    {
        if (latticeStep > 0)
        {
            // Lattice index + 1: the ring one step outside the lattice is index 0 and kRing - 1.
            const int64_t dx = int64_t(x) - latticeMin[0] + latticeStep, dz = int64_t(z) - latticeMin[1] + latticeStep;
            if (dx >= 0 && dz >= 0 && dx % latticeStep == 0 && dz % latticeStep == 0 && dx / latticeStep < kRing &&
                dz / latticeStep < kRing)
            {
                const uint32_t k = uint32_t(dz / latticeStep) * kRing + uint32_t(dx / latticeStep);
                if (!known[k])
                {
                    heights[k] = SkirtInterpolatedHeight(tiles, nb, x, z);
                    known[k] = true;
                }
                return heights[k];
            }
        }
        return SkirtInterpolatedHeight(tiles, nb, x, z);
    }
};

void SkirtHeightGradient(SkirtHeightReader& reader, const SkirtExtractionEntry nb[9], int32_t x, int32_t z, int32_t c,
                         float& gx, float& gz)
{
    const float h = reader.Height(nb, x, z);
    auto finite = [](float d) { return std::isfinite(d) ? d : 0.0f; };
    gx = (finite(h - reader.Height(nb, x - c, z)) + finite(reader.Height(nb, x + c, z) - h)) / 2.0f;
    gz = (finite(h - reader.Height(nb, x, z - c)) + finite(reader.Height(nb, x, z + c) - h)) / 2.0f;
}

// The unit normal of the height field at (x, z) from differences c voxels apart.
fVector3 SkirtSurfaceNormal(SkirtHeightReader& reader, const SkirtExtractionEntry nb[9], float inverseScale, int32_t x,
                            int32_t z, int32_t c)
{
    float gx, gz;
    SkirtHeightGradient(reader, nb, x, z, c, gx, gz);
    const float k = inverseScale * (1.0f / float(c));
    const float nx = -gx * k;
    const float nz = -gz * k;
    const float len = std::sqrt(nx * nx + 1.0f + nz * nz);
    return fVector3(nx / len, 1.0f / len, nz / len);
}

struct SkirtVertex
{
    float position[3];
    uint32_t normal;
    int32_t attribute;
    float along;  // metres along the row being zipped
};

uint32_t PackSkirtNormal(const fVector3& n)
{
    return PackBorderNormal(n[0], n[1], n[2], -1.0f);
}

// The vertex of the height sample under (x, z) in the entry, snapped to its tile's step, with the
// normal at distance c; false over a link or an empty slot.
bool SampleVertex(const VoxelTerrainSkirt& skirt, SkirtHeightReader& reader, const SkirtExtractionEntry nb[9], int32_t x,
                  int32_t z, int32_t c, SkirtVertex& v)
{
    VoxelBox tb;
    const SkirtHeightTile* t = reader.tiles.Find(nb, 0, x, z, tb);
    if (!t || t->step == 0)
        return false;
    const int32_t xs = FloorTo(x, int32_t(t->step));
    const int32_t zs = FloorTo(z, int32_t(t->step));
    const uint32_t k = SampleIndex(t, tb, xs, zs);
    const float scale = skirt.Scale();
    v.position[0] = float(xs) * scale;
    v.position[1] = t->heights[k];
    v.position[2] = float(zs) * scale;
    v.normal = PackSkirtNormal(SkirtSurfaceNormal(reader, nb, 1.0f / scale, xs, zs, c));
    v.attribute = t->attributes[k];
    v.along = 0.0f;
    return true;
}

void AppendVertices(VoxelScratchMesh& mesh, const SkirtVertex* v, uint32_t count)
{
    VoxelScratchPosition* p = mesh.AppendVertices(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        p[i] = {v[i].position[0], v[i].position[1], v[i].position[2]};
        if (mesh.flags & VoxelScratchMesh::kNormals)
            mesh.normals.PushBack(v[i].normal);
        if (mesh.flags & VoxelScratchMesh::kAttributes)
            mesh.attributes.PushBack(uint32_t(v[i].attribute));
    }
}

void Triangle(VoxelScratchMesh& mesh, uint32_t a, uint32_t b, uint32_t c)
{
    mesh.indices.PushBack(uint16_t(a));
    mesh.indices.PushBack(uint16_t(b));
    mesh.indices.PushBack(uint16_t(c));
}

// Zips rows A (mesh indices a0..) and B along their shared axis.
void Zip(VoxelScratchMesh& mesh, uint32_t a0, const fArray<SkirtVertex>& a, uint32_t b0, const fArray<SkirtVertex>& b,
         bool winding)
{
    const uint32_t p = uint32_t(a.Count()) - 1;
    const uint32_t q = uint32_t(b.Count()) - 1;
    uint32_t i = 0;
    uint32_t j = 0;
    bool aRun = p > 0 && (q == 0 || a[0].along <= b[0].along);
    while (i < p || j < q)
    {
        if (aRun)
        {
            uint32_t k = i + 1;
            while (k < p && (j == q || a[k].along <= b[j].along))
                ++k;
            for (uint32_t e = i; e < k; ++e)
                winding ? Triangle(mesh, b0 + j, a0 + e + 1, a0 + e) : Triangle(mesh, b0 + j, a0 + e, a0 + e + 1);
            i = k;
        }
        else
        {
            uint32_t k = j + 1;
            while (k < q && (i == p || b[k].along <= a[i].along))
                ++k;
            for (uint32_t e = j; e < k; ++e)
                winding ? Triangle(mesh, a0 + i, b0 + e, b0 + e + 1) : Triangle(mesh, a0 + i, b0 + e + 1, b0 + e);
            j = k;
        }
        // A run ends at the other row's next position or at its own row's end, and a run that
        // reaches its end with the other row used up ends the loop: runs strictly alternate.
        aRun = !aRun;
    }
}

bool RoomFor(const VoxelScratchMesh& mesh, uint64_t vertices)
{
    return mesh.VertexCount() + vertices <= 65536;
}
} // namespace

namespace
{
struct SkirtLineWalk
{
    const VoxelTerrainSkirt* skirt;
    VoxelFaceRecord line;
    bool snapUp;
    bool alongX;  // a line of fixed z
    fArray<SkirtVertex>* out;

    void RootEntries(uint32_t col, uint32_t row, SkirtExtractionEntry e[9]) const
    {
        for (uint32_t k = 0; k < 9; ++k)
        {
            const int64_t c = int64_t(col) + kExtractOffsets[k][0];
            const int64_t r = int64_t(row) + kExtractOffsets[k][1];
            e[k].box = skirt->RootBox(c, r);
            const bool inside = c >= 0 && r >= 0 && c < int64_t(skirt->Cols()) && r < int64_t(skirt->Rows());
            e[k].lod = inside ? skirt->LODRoot(uint32_t(c + int64_t(skirt->Cols()) * r)) : nullptr;
            e[k].data = inside ? skirt->DataRoot(uint32_t(c + int64_t(skirt->Cols()) * r)) : nullptr;
        }
    }

    void Walk(const SkirtExtractionEntry nb[9], SkirtHeightReader& reader) const
    {
        if (!nb[0].lod || !VoxelFaceRecord::TouchesBox(nb[0].box, line))
            return;
        if (nb[0].lod->IsInternal())
        {
            for (uint32_t q = 0; q < 4; ++q)
            {
                SkirtExtractionEntry child[9];
                ChildEntries(*skirt, nb, q, child);
                Walk(child, reader);
            }
            return;
        }
        const SkirtMeshTile* tile = static_cast<const SkirtMeshTile*>(nb[0].lod);
        const int32_t s = tile->scale;
        const VoxelBox& L = nb[0].box;
        // Neighbouring vertices of the line share the heights between them.
        reader.SetLattice(L.min[0], L.min[2], s);
        const int acrossAxis = alongX ? 2 : 0;
        const int alongAxis = alongX ? 0 : 2;
        const int32_t fixed = line.origin[acrossAxis];
        int64_t across = int64_t(fixed) + (snapUp ? s - 1 : 0);
        if (across > L.max[acrossAxis] - 1)
            across = L.max[acrossAxis] - 1;
        const int32_t a = FloorTo(int32_t(across), s);
        const int32_t start = line.origin[alongAxis];
        const int64_t length = alongX ? line.width : line.height;
        const int32_t p0 = FloorTo(std::max(L.min[alongAxis], start), s);
        const int32_t p1 = FloorTo(int32_t(std::min<int64_t>(start + length + s - 2, L.max[alongAxis] - 1)), s);
        for (int64_t p = p0; p <= p1; p += s)
        {
            const int32_t x = alongX ? int32_t(p) : a;
            const int32_t z = alongX ? a : int32_t(p);
            SkirtVertex v;
            if (!SampleVertex(*skirt, reader, nb, x, z, s, v))
                continue;
            v.along = alongX ? v.position[0] : v.position[2];
            out->PushBack(v);
        }
    }

    static void ChildEntries(const VoxelTerrainSkirt& skirt, const SkirtExtractionEntry parent[9], uint32_t q,
                             SkirtExtractionEntry out[9])
    {
        for (uint32_t e = 0; e < 9; ++e)
        {
            const uint8_t* pair = skirt.NeighbourEntry(q, e);
            const SkirtExtractionEntry& p = parent[pair[0]];
            if (p.lod && p.lod->IsInternal())
            {
                const uint32_t k = pair[1];
                out[e].lod = static_cast<const SkirtLODInternal*>(p.lod)->children[k];
                out[e].data = p.data && p.data->kind == kSkirtInternal ? static_cast<SkirtDataInternal*>(p.data)->children[k]
                                                                       : nullptr;
                out[e].box = VoxelBox::Quadrant(p.box, int32_t(k));
            }
            else
                out[e] = p;
        }
    }

    void Run() const
    {
        const uint32_t cols = skirt->Cols();
        const uint32_t rows = skirt->Rows();
        const int64_t edge = skirt->RootEdge();
        if (edge == 0 || cols == 0 || rows == 0)
            return;
        const VoxelBox& b = skirt->Bounds();
        const int64_t x0 = line.origin[0];
        const int64_t z0 = line.origin[2];
        const int64_t x1 = alongX ? x0 + line.width - 1 : x0;
        const int64_t z1 = alongX ? z0 : z0 + line.height - 1;
        const int64_t c0 = std::max<int64_t>(0, (x0 - b.min[0]) / edge);
        const int64_t c1 = std::min<int64_t>(int64_t(cols) - 1, (x1 - b.min[0]) / edge);
        const int64_t r0 = std::max<int64_t>(0, (z0 - b.min[2]) / edge);
        const int64_t r1 = std::min<int64_t>(int64_t(rows) - 1, (z1 - b.min[2]) / edge);
        SkirtHeightReader reader;
        for (int64_t row = r0; row <= r1; ++row)
            for (int64_t col = c0; col <= c1; ++col)
            {
                SkirtExtractionEntry nb[9];
                RootEntries(uint32_t(col), uint32_t(row), nb);
                Walk(nb, reader);
            }
    }
};

// A line one voxel thick through the skirt's height range.
VoxelFaceRecord SkirtLine(bool alongX, int32_t x, int32_t z, int32_t length, int32_t minY, int32_t maxY)
{
    if (alongX)
        return VoxelFaceRecord{{x, minY, z}, length, maxY - minY, 0};
    return VoxelFaceRecord{{x, minY, z}, maxY - minY, length, 2};
}
} // namespace

void VoxelTerrainSkirt::ExtractTile(VoxelScratchMesh& mesh, const VoxelBox& box, int32_t step) const
{
    if (m_rootCount == 0 || m_rootEdge == 0 || box.IsEmpty() || step <= 0)
        return;
    const int32_t cx = Mid(box.min[0], box.max[0]);
    const int32_t cz = Mid(box.min[2], box.max[2]);
    if (!InXZ(m_bounds, cx, cz))
        return;
    const uint32_t col = uint32_t((int64_t(cx) - m_bounds.min[0]) / m_rootEdge);
    const uint32_t row = uint32_t((int64_t(cz) - m_bounds.min[2]) / m_rootEdge);
    SkirtLineWalk walk{this, {}, false, true, nullptr};
    SkirtExtractionEntry nb[9];
    walk.RootEntries(col, row, nb);
    if (!nb[0].lod)
        return;
    while (nb[0].lod->IsInternal())
    {
        const int32_t q = 2 * (cx >= Mid(nb[0].box.min[0], nb[0].box.max[0])) + (cz >= Mid(nb[0].box.min[2], nb[0].box.max[2]));
        SkirtExtractionEntry child[9];
        SkirtLineWalk::ChildEntries(*this, nb, uint32_t(q), child);
        std::memcpy(static_cast<void*>(nb), child, sizeof(nb));
    }

    const VoxelBox T = nb[0].box;
    const int32_t s = step;
    const float inverseScale = 1.0f / m_scale;
    SkirtVertex lattice[kN][kN];
    bool valid[kN][kN];
    int16_t number[kN][kN];
    SkirtHeightReader reader;
    reader.SetLattice(T.min[0], T.min[2], s);
    for (uint32_t j = 0; j < kN; ++j)
        for (uint32_t i = 0; i < kN; ++i)
        {
            valid[j][i] = false;
            number[j][i] = -1;
            const int32_t x = T.min[0] + int32_t(i) * s;
            const int32_t z = T.min[2] + int32_t(j) * s;
            if (!SampleVertex(*this, reader, nb, x, z, s, lattice[j][i]))
                continue;
            valid[j][i] = true;
        }
    // A cell is used when its four corners are valid; fn sees it with its corners in the order
    // o (i, j), t (i+1, j), u (i, j+1), v (i+1, j+1).
    auto forEachUsedCell = [&](auto&& fn) {
        for (uint32_t j = 0; j + 1 < kN; ++j)
            for (uint32_t i = 0; i + 1 < kN; ++i)
                if (valid[j][i] && valid[j][i + 1] && valid[j + 1][i] && valid[j + 1][i + 1])
                {
                    const uint32_t corners[4][2] = {{i, j}, {i + 1, j}, {i, j + 1}, {i + 1, j + 1}};
                    fn(corners);
                }
    };
    // Numbers in cell order; the second walk appends each vertex when its number comes up, so
    // the mesh holds them in number order without a second copy of the lattice.
    uint32_t count = 0;
    forEachUsedCell([&](const uint32_t (&corners)[4][2]) {
        for (const auto& c : corners)
            if (number[c[1]][c[0]] < 0)
                number[c[1]][c[0]] = int16_t(count++);
    });
    if (!RoomFor(mesh, count))
        return;
    const uint32_t base = uint32_t(mesh.VertexCount());
    uint32_t appended = 0;
    forEachUsedCell([&](const uint32_t (&corners)[4][2]) {
        uint32_t at[4];
        for (int k = 0; k < 4; ++k)
        {
            const uint32_t* c = corners[k];
            if (uint32_t(number[c[1]][c[0]]) == appended)
            {
                AppendVertices(mesh, &lattice[c[1]][c[0]], 1);
                ++appended;
            }
            at[k] = base + uint32_t(number[c[1]][c[0]]);
        }
        Triangle(mesh, at[0], at[2], at[1]);
        Triangle(mesh, at[1], at[2], at[3]);
    });

    // Edges: row A one voxel back inside the tile, row B on the edge line (the neighbours' first
    // samples, at their own scales).
    struct Stitch
    {
        bool emitted = false;
        uint32_t lastA = 0;
        uint32_t lastB = 0;
    };
    auto stitch = [&](bool alongX) {
        Stitch r;
        const int32_t length = alongX ? T.max[0] - T.min[0] : T.max[2] - T.min[2];
        // A row holds at most a vertex per voxel of the line and one more per tile it crosses:
        // one block each, not a reallocation every few vertices.
        fArray<SkirtVertex> a, b;
        a.Reserve(uint64_t(length) + 2);
        b.Reserve(uint64_t(length) + 2);
        SkirtLineWalk wa{this,
                         alongX ? SkirtLine(true, T.min[0], T.max[2] - 1, length, m_minY, m_maxY)
                                : SkirtLine(false, T.max[0] - 1, T.min[2], length, m_minY, m_maxY),
                         false, alongX, &a};
        SkirtLineWalk wb{this,
                         alongX ? SkirtLine(true, T.min[0], T.max[2], length, m_minY, m_maxY)
                                : SkirtLine(false, T.max[0], T.min[2], length, m_minY, m_maxY),
                         true, alongX, &b};
        wa.Run();
        wb.Run();
        if (a.IsEmpty() || b.IsEmpty() || (a.Count() == 1 && b.Count() == 1) || !RoomFor(mesh, a.Count() + b.Count()))
            return r;
        const uint32_t a0 = uint32_t(mesh.VertexCount());
        AppendVertices(mesh, a.Data(), uint32_t(a.Count()));
        const uint32_t b0 = uint32_t(mesh.VertexCount());
        AppendVertices(mesh, b.Data(), uint32_t(b.Count()));
        Zip(mesh, a0, a, b0, b, alongX);
        r.emitted = true;
        r.lastA = b0 - 1;
        r.lastB = uint32_t(mesh.VertexCount()) - 1;
        return r;
    };
    const Stitch sx = stitch(false);
    const Stitch sz = stitch(true);

    const SkirtExtractionEntry& C = nb[8];
    if (!C.lod)
        return;
    const bool xCond = sx.emitted && C.lod != nb[7].lod;
    const bool zCond = sz.emitted && C.lod != nb[5].lod;
    if (!(xCond || zCond))
        return;
    if (IsLinkAt(nb[7], T.max[0], T.max[2] - 1) || IsLinkAt(nb[5], T.max[0] - 1, T.max[2]))
        return;
    SkirtExtractionEntry ct;
    if (!MeshTileAt(C, T.max[0], T.max[2], ct))
        return;
    VoxelBox tb;
    const SkirtHeightTile* t = TileAt(ct, T.max[0], T.max[2], tb);
    if (!t || t->step == 0 || !RoomFor(mesh, 1))
        return;
    const int32_t xs = FloorTo(T.max[0], int32_t(t->step));
    const int32_t zs = FloorTo(T.max[2], int32_t(t->step));
    const uint32_t k = SampleIndex(t, tb, xs, zs);
    SkirtVertex corner;
    corner.position[0] = float(T.max[0]) * m_scale;
    corner.position[1] = t->heights[k];
    corner.position[2] = float(T.max[2]) * m_scale;
    corner.normal = PackSkirtNormal(
        SkirtSurfaceNormal(reader, nb, inverseScale, T.max[0], T.max[2], static_cast<const SkirtMeshTile*>(ct.lod)->scale));
    corner.attribute = t->attributes[k];
    corner.along = 0.0f;
    const uint32_t ci = uint32_t(mesh.VertexCount());
    AppendVertices(mesh, &corner, 1);
    if (xCond)
        Triangle(mesh, sx.lastB, sx.lastA, ci);
    if (zCond)
        Triangle(mesh, sz.lastA, sz.lastB, ci);
}

void VoxelTerrainSkirt::ExtractBorder(VoxelScratchMesh& mesh, const VoxelGridBorderStrips& strips, uint32_t side) const
{
    side &= 3;
    const fArray<VoxelBorderProfilePoint>& profile = strips.Profile(side);
    if (profile.IsEmpty())
        return;
    const VoxelFaceRecord& F = strips.Face(side);
    const bool alongX = (side & 1u) != 0;
    fArray<SkirtVertex> skirtRow;
    SkirtLineWalk walk{this, {}, side >= 2, alongX, &skirtRow};
    if (alongX)
        walk.line = SkirtLine(true, F.origin[0] - 1, side == 1 ? F.origin[2] - 1 : F.origin[2] + 1, F.width + 2,
                              m_minY, m_maxY);
    else
        walk.line = SkirtLine(false, side == 0 ? F.origin[0] - 1 : F.origin[0] + 1, F.origin[2] - 1, F.height + 2,
                              m_minY, m_maxY);
    walk.Run();

    fArray<SkirtVertex> profileRow;
    const float across = float(alongX ? F.origin[2] : F.origin[0]) * m_scale;
    for (const VoxelBorderProfilePoint& p : profile)
    {
        SkirtVertex v;
        v.position[0] = alongX ? p.along : across;
        v.position[1] = p.height;
        v.position[2] = alongX ? across : p.along;
        v.normal = p.normal;
        v.attribute = 0;
        v.along = p.along;
        profileRow.PushBack(v);
    }
    if (!RoomFor(mesh, profileRow.Count() + skirtRow.Count()))
        return;
    const uint32_t a0 = uint32_t(mesh.VertexCount());
    AppendVertices(mesh, profileRow.Data(), uint32_t(profileRow.Count()));
    const uint32_t b0 = uint32_t(mesh.VertexCount());
    AppendVertices(mesh, skirtRow.Data(), uint32_t(skirtRow.Count()));
    if (!skirtRow.IsEmpty())
        Zip(mesh, a0, profileRow, b0, skirtRow, side == 0 || side == 3);
}
} // namespace Game::Terrain
