// Surface and transition extraction of one chunk region. Invariant: a vertex is made once per
// distinct cell edge of the call (the caches key it by lattice position and edge code), and only
// then placed, so the costly bisection, gradients and attribute reads run once per vertex.
// Scratch lives in the caller's frame for chunks up to 16^3 cells; larger regions borrow a heap block.
#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelMeshOutput.h"
#include "Src/Game/Terrain/VoxelSurfaceCells.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cmath>
#include <cstring>

namespace Game::Terrain
{
namespace
{
constexpr uint16_t kNoVertex = 65535;
constexpr uint32_t kMaxRegionSteps = 255;

// Room for the scratch of a 16^3 chunk: its lattice cache and one packed vertex per cell edge.
constexpr size_t kChunkCacheEntries = 17 * 17 * 17 * 3;
constexpr size_t kChunkEdges = 3 * 16 * 17 * 17;
constexpr size_t kStackScratchBytes = (kChunkCacheEntries * 2 + 15) / 16 * 16 + kChunkEdges * 4;

// Scratch of one call: the frame's buffer when it is large enough, else a heap block.
class ExtractionScratch
{
public:
    ExtractionScratch(unsigned char* frame, size_t frameBytes, size_t cacheEntries, size_t packedEntries)
    {
        m_cacheBytes = (cacheEntries * 2 + 15) / 16 * 16;
        const size_t bytes = m_cacheBytes + packedEntries * 4;
        m_base = bytes <= frameBytes ? frame : static_cast<unsigned char*>(MemAllocAligned(16, bytes));
        m_owned = m_base != frame;
    }
    ~ExtractionScratch()
    {
        if (m_owned)
            MemFree(m_base);
    }
    ExtractionScratch(const ExtractionScratch&) = delete;
    ExtractionScratch& operator=(const ExtractionScratch&) = delete;
    bool Valid() const { return m_base != nullptr; }
    uint16_t* Cache() const { return reinterpret_cast<uint16_t*>(m_base); }
    VoxelPackedVertex* Packed() const { return reinterpret_cast<VoxelPackedVertex*>(m_base + m_cacheBytes); }

private:
    unsigned char* m_base = nullptr;
    size_t m_cacheBytes = 0;
    bool m_owned = false;
};

// What both consumers share: the packed list, the output's indices and the overflow guard.
struct MeshSink
{
    VoxelMeshOutput* out;
    VoxelPackedVertex* packed;
    uint64_t packedCount;
    uint64_t packedCapacity;
    uint64_t base;  // the output's vertex count when the call started
    bool overflow;

    // The cache slot's vertex, made when absent; false when the vertex cannot be numbered.
    bool Vertex(uint16_t& slot, const VoxelPackedVertex& v, uint16_t& local)
    {
        if (slot == kNoVertex)
        {
            if (packedCount >= packedCapacity || base + packedCount >= kNoVertex)
                return false;
            packed[packedCount] = v;
            slot = uint16_t(base + packedCount++);
        }
        local = slot;
        return true;
    }
    bool RoomForIndices(uint64_t n) const { return out->indices && out->indexCount + n <= out->indexCapacity; }
};

class SurfaceCellConsumer final : public VoxelRecordConsumer<VoxelCellRecord>
{
public:
    SurfaceCellConsumer(const VoxelCellCaseTable& table, const VoxelBox& region, uint32_t a, const uint32_t n[3],
                        uint16_t* cache, size_t cacheEntries, MeshSink& sink)
        : m_table(table), m_region(region), m_a(a), m_shift(uint32_t(__builtin_ctz(a))), m_cache(cache),
          m_cacheEntries(cacheEntries), m_sink(sink)
    {
        for (int k = 0; k < 3; ++k)
            m_n[k] = n[k];
    }

    uint32_t Consume(const VoxelCellRecord* records, uint32_t count, uint32_t) override
    {
        // Most chunks have no surface: the vertex cache is cleared when the first cells come.
        if (m_cacheEntries)
        {
            std::memset(m_cache, 0xFF, m_cacheEntries * 2);
            m_cacheEntries = 0;
        }
        for (uint32_t r = 0; r < count && !m_sink.overflow; ++r)
            Cell(records[r]);
        return 0;
    }

private:
    void Cell(const VoxelCellRecord& rec)
    {
        const uint32_t k = rec.caseBits;
        if (k == 0 || k == 255)
            return;
        uint32_t c[3];
        for (int i = 0; i < 3; ++i)
        {
            const int64_t d = int64_t(rec.min[i]) - m_region.min[i];
            // Cell sizes are powers of two: mask and shift in place of % and /.
            if (d < 0 || (d & (int64_t(m_a) - 1)) != 0 || uint64_t(d >> m_shift) >= m_n[i])
                return;
            c[i] = uint32_t(d >> m_shift);
        }
        const VoxelCellCase& cs = m_table.cases[k];
        uint16_t local[24];
        const uint64_t sx = 3, sy = 3 * uint64_t(m_n[0] + 1), sz = sy * (m_n[1] + 1);
        for (uint64_t j = 0; j < cs.vertexCount; ++j)
        {
            const VoxelRegularEdge& e = kVoxelRegularEdgeTable[cs.edgeIds[j]];
            const uint32_t x = c[0] + e.dx, y = c[1] + e.dy, z = c[2] + e.dz;
            uint16_t& slot = m_cache[sx * x + sy * y + sz * z + (e.code & 15u)];
            if (!m_sink.Vertex(slot, VoxelPackedVertex{uint8_t(x), uint8_t(y), uint8_t(z), e.code}, local[j]))
            {
                m_sink.overflow = true;
                return;
            }
        }
        if (!m_sink.RoomForIndices(cs.indexCount))
        {
            m_sink.overflow = true;
            return;
        }
        VoxelMeshOutput& out = *m_sink.out;
        for (uint64_t i = 0; i < cs.indexCount; ++i)
            out.indices[out.indexCount++] = local[cs.indices[i]];
    }

    const VoxelCellCaseTable& m_table;
    const VoxelBox& m_region;
    uint32_t m_a;
    uint32_t m_shift;  // log2 of m_a
    uint32_t m_n[3];
    uint16_t* m_cache;
    size_t m_cacheEntries;  // entries still to clear; 0 once cleared
    MeshSink& m_sink;
};

// The sixteen vertex-carrying transition edges (ids 4 to 19), in half cells of the face's in-plane
// axes (p, q).
struct TransitionEdge
{
    uint8_t p, q;
    uint8_t alongP;  // 1 along p, 0 along q
    uint8_t length;
};
const TransitionEdge kTransitionEdges[16] = {
    {0, 0, 0, 2}, {0, 0, 1, 2}, {0, 2, 1, 2}, {2, 0, 0, 2}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 1, 0, 1},
    {1, 0, 0, 1}, {1, 0, 1, 1}, {2, 0, 0, 1}, {1, 1, 0, 1}, {1, 1, 1, 1}, {0, 2, 1, 1}, {2, 1, 0, 1}, {1, 2, 1, 1},
};

class TransitionCellConsumer final : public VoxelRecordConsumer<VoxelTransitionCellRecord>
{
public:
    TransitionCellConsumer(const VoxelCellCaseTable& table, const VoxelBox& region, uint32_t a, uint32_t m,
                           uint16_t* cache, MeshSink& sink)
        : m_table(table), m_region(region), m_half(a / 2), m_halfShift(uint32_t(__builtin_ctz(a / 2))), m_m(m),
          m_cache(cache), m_sink(sink)
    {
    }

    // The y faces' in-plane axes (x, z) turn the other way round their normal than the x and z
    // faces' do, so -y winds like +x.
    bool flip = false;

    uint32_t Consume(const VoxelTransitionCellRecord* records, uint32_t count, uint32_t) override
    {
        for (uint32_t r = 0; r < count && !m_sink.overflow; ++r)
            Cell(records[r]);
        return 0;
    }

private:
    void Cell(const VoxelTransitionCellRecord& rec)
    {
        const uint32_t k = rec.caseBits;
        if (k == 0 || k == 511 || rec.face.axis > 2)
            return;
        const int pi = VoxelFaceRecord::WidthAxis(rec.face.axis), qi = VoxelFaceRecord::HeightAxis(rec.face.axis);
        uint32_t h[3];
        for (int i = 0; i < 3; ++i)
        {
            const int64_t d = int64_t(rec.face.origin[i]) - m_region.min[i];
            if (d < 0 || (d & (int64_t(m_half) - 1)) != 0 || uint64_t(d >> m_halfShift) > 2 * uint64_t(m_m))
                return;
            h[i] = uint32_t(d >> m_halfShift);
        }
        if (h[pi] + 2 > 2 * m_m || h[qi] + 2 > 2 * m_m)
            return;
        const VoxelCellCase& cs = m_table.cases[k];
        uint16_t local[24];
        const uint64_t row = 6 * (2 * uint64_t(m_m) + 1);
        for (uint64_t j = 0; j < cs.vertexCount; ++j)
        {
            const TransitionEdge& e = kTransitionEdges[cs.edgeIds[j] - 4];
            uint32_t v[3] = {h[0], h[1], h[2]};
            v[pi] += e.p;
            v[qi] += e.q;
            const uint32_t axisCode = uint32_t(2 - (e.alongP ? pi : qi));
            uint16_t& slot = m_cache[6 * uint64_t(v[pi]) + row * v[qi] + axisCode + 3u * (e.length - 1u)];
            const VoxelPackedVertex pv{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(16u * e.length + axisCode)};
            if (!m_sink.Vertex(slot, pv, local[j]))
            {
                m_sink.overflow = true;
                return;
            }
        }
        if (!m_sink.RoomForIndices(cs.indexCount))
        {
            m_sink.overflow = true;
            return;
        }
        VoxelMeshOutput& out = *m_sink.out;
        for (uint64_t i = 0; i + 2 < cs.indexCount; i += 3)
        {
            out.indices[out.indexCount++] = local[cs.indices[i]];
            out.indices[out.indexCount++] = local[cs.indices[i + (flip ? 2 : 1)]];
            out.indices[out.indexCount++] = local[cs.indices[i + (flip ? 1 : 2)]];
        }
    }

    const VoxelCellCaseTable& m_table;
    const VoxelBox& m_region;
    uint32_t m_half;
    uint32_t m_halfShift;  // log2 of m_half
    uint32_t m_m;
    uint16_t* m_cache;
    MeshSink& m_sink;
};

bool CellCounts(const VoxelBox& region, uint32_t a, uint32_t limit, uint32_t n[3])
{
    if (a == 0 || (a & (a - 1)) != 0 || region.IsEmpty())
        return false;
    for (int k = 0; k < 3; ++k)
    {
        const int64_t ext = int64_t(region.max[k]) - region.min[k];
        if (ext % a != 0 || ext / a > limit)
            return false;
        n[k] = uint32_t(ext / a);
    }
    return true;
}

// Commits a call's vertices (placed by place()), or takes back its indices when anything did not fit.
template <typename Place>
void FinishCall(VoxelMeshOutput& out, MeshSink& sink, uint64_t startIndexCount, Place&& place)
{
    if (sink.overflow || out.vertexCount + sink.packedCount > out.capacity)
    {
        out.indexCount = startIndexCount;
        return;
    }
    if (sink.packedCount == 0)
        return;
    place();
    out.vertexCount += sink.packedCount;
}

uint8_t PackUnitByte(float c)
{
    const float v = std::nearbyint((c < 1.0f ? c : 1.0f) * 127.0f + 127.0f);
    return uint8_t(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
}

uint8_t MixAttributeByte(uint32_t a, uint32_t b, int byte, float t)
{
    const float fa = float((a >> (8 * byte)) & 0xFFu) / 255.0f, fb = float((b >> (8 * byte)) & 0xFFu) / 255.0f;
    const float v = std::nearbyint((fb * t + fa * (1.0f - t)) * 255.0f);
    return uint8_t(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
}

uint32_t AttributeB(const VoxelGridView& view, const int32_t p[3])
{
    uint16_t a;
    int32_t b;
    return view.ReadCellAttributes(p, a, b) ? uint32_t(b) : 0xFFFFFFFFu;
}
} // namespace

namespace
{
// Places the packed vertices: crossing(start, end, hit) finds where the surface cuts a vertex's
// lattice edge, as VoxelGridView::FindEdgeCrossing does, and gradient(p, b) is the view's
// SampleGradient(p), storing AttributeB(view, p) in b when b is not null.
template <typename Crossing, typename Gradient>
void PlaceVertices(VoxelMeshOutput& out, const VoxelGridView& view, const VoxelBox& region,
                   const VoxelPackedVertex* packed, uint64_t count, uint32_t s, Crossing&& crossing,
                   Gradient&& gradient)
{
    if (out.format != kVoxelMeshPositions && out.format != kVoxelMeshNormals && out.format != kVoxelMeshNormalsAndAttributes)
        return;
    const float size = view.voxelSize;
    for (uint64_t i = 0; i < count; ++i)
    {
        const VoxelPackedVertex& v = packed[i];
        const int axis = 2 - int(v.code & 15u);
        int32_t start[3] = {region.min[0] + int32_t(s * v.x), region.min[1] + int32_t(s * v.y),
                            region.min[2] + int32_t(s * v.z)};
        int32_t end[3] = {start[0], start[1], start[2]};
        end[axis] += int32_t(s * (v.code >> 4));
        for (int k = 0; k < 3; ++k)
        {
            const int32_t lo = view.region.min[k], hi = view.region.max[k] - 1;
            start[k] = start[k] < lo ? lo : (start[k] > hi ? hi : start[k]);
            end[k] = end[k] < lo ? lo : (end[k] > hi ? hi : end[k]);
        }
        VoxelEdgeHit hit;
        float t = 0.5f;
        const int32_t* pa = start;
        const int32_t* pb = end;
        if (crossing(start, end, hit))
        {
            t = hit.t;
            pa = hit.a;
            pb = hit.b;
        }
        float* pos = out.positions + 3 * (out.vertexCount + i);
        for (int k = 0; k < 3; ++k)
            pos[k] = (float(pa[k]) * (1.0f - t) + float(pb[k]) * t) * size;
        if (out.format == kVoxelMeshPositions)
            continue;
        const bool attributes = out.format == kVoxelMeshNormalsAndAttributes;
        uint32_t ba = 0, bb = 0;
        const fVector3 ga = gradient(pa, attributes ? &ba : nullptr), gb = gradient(pb, attributes ? &bb : nullptr);
        const float n[3] = {ga.X() * (1.0f - t) + gb.X() * t, ga.Y() * (1.0f - t) + gb.Y() * t,
                            ga.Z() * (1.0f - t) + gb.Z() * t};
        out.normals[out.vertexCount + i] = uint32_t(PackUnitByte(n[2])) | uint32_t(PackUnitByte(n[1])) << 8 |
                                   uint32_t(PackUnitByte(n[0])) << 16 | uint32_t(PackUnitByte(0.0f)) << 24;
        if (!attributes)
            continue;
        uint32_t mixed = 0;
        for (int byte = 0; byte < 4; ++byte)
            mixed |= uint32_t(MixAttributeByte(ba, bb, byte, t)) << (8 * byte);
        out.attributes[out.vertexCount + i] = mixed;
    }
}

// VoxelGridView::FindEdgeCrossing for neighbouring voxels that the dense copy holds (no bisection
// step to take there); anything else goes to the view.
bool DenseEdgeCrossing(const VoxelDenseSurface& dense, const VoxelGridView& view, const int32_t s[3], const int32_t e[3],
                       VoxelEdgeHit& hit)
{
    bool apart = false;
    for (int k = 0; k < 3; ++k)
        apart |= int64_t(s[k]) + 1 < e[k];
    VoxelSample vs, ve;
    if (apart || !dense.StoredSample(s, vs) || !dense.StoredSample(e, ve))
        return view.FindEdgeCrossing(s, e, hit);
    if ((vs <= 0) == (ve <= 0))
        return false;
    hit.Set(s, e, vs, ve);
    return true;
}
} // namespace

void VoxelMeshOutput::FinishVertices(const VoxelGridView& view, const VoxelBox& region, const VoxelPackedVertex* packed,
                                     uint64_t count, uint32_t s)
{
    PlaceVertices(*this, view, region, packed, count, s,
                  [&](const int32_t a[3], const int32_t b[3], VoxelEdgeHit& hit) { return view.FindEdgeCrossing(a, b, hit); },
                  [&](const int32_t p[3], uint32_t* b) { return view.SampleGradient(p, b); });
}

void VoxelGrid::ExtractSurface(const VoxelMeshTables& tables, VoxelMeshOutput& out, const VoxelBox& region, uint32_t a) const
{
    uint32_t n[3];
    if (!tables.regular || !CellCounts(region, a, kMaxRegionSteps, n) || !m_bounds.ContainsBox(region))
        return;
    const uint64_t cacheEntries = uint64_t(n[0] + 1) * (n[1] + 1) * (n[2] + 1) * 3;
    const uint64_t edges = uint64_t(n[0]) * (n[1] + 1) * (n[2] + 1) + uint64_t(n[0] + 1) * n[1] * (n[2] + 1) +
                           uint64_t(n[0] + 1) * (n[1] + 1) * n[2];
    alignas(16) unsigned char frame[kStackScratchBytes];
    ExtractionScratch scratch(frame, sizeof(frame), size_t(cacheEntries), size_t(edges));
    if (!scratch.Valid())
        return;

    VoxelReadView view(*this, VoxelBox::Intersect(region.Grown(int32_t(a) + 1), m_bounds));
    if (a > 1)
        view.ReadSparsely();
    MeshSink sink{&out, scratch.Packed(), 0, edges, out.vertexCount, false};
    const uint64_t startIndexCount = out.indexCount;
    SurfaceCellConsumer consumer(*tables.regular, region, a, n, scratch.Cache(), size_t(cacheEntries), sink);
    // Chunks at cell size 1 find their surface cells from a dense copy of their leaves, in the
    // walk's own order, and place their vertices from the copied samples (a surface cell's corners
    // are all stored); everything else walks the octrees and reads through the view.
    VoxelDenseSurface dense;
    const bool denseCells = a == 1 && VoxelDenseExtractionEnabled() && dense.Gather(view, region);
    if (denseCells)
        dense.Deliver(consumer);
    else
        view.CollectBlocksInRegion(consumer, region, a);
    FinishCall(out, sink, startIndexCount, [&] {
        if (!denseCells)
        {
            out.FinishVertices(view, region, sink.packed, sink.packedCount, a);
            return;
        }
        PlaceVertices(out, view, region, sink.packed, sink.packedCount, a,
                      [&](const int32_t s[3], const int32_t e[3], VoxelEdgeHit& hit) {
                          return DenseEdgeCrossing(dense, view, s, e, hit);
                      },
                      [&](const int32_t p[3], uint32_t* b) {
                          if (b)
                              *b = AttributeB(view, p);
                          return dense.Gradient(p);
                      });
    });
}

void VoxelGrid::ExtractTransition(const VoxelMeshTables& tables, VoxelMeshOutput& out, const VoxelBox& region, uint32_t a,
                                  uint8_t faceMask) const
{
    uint32_t n[3];
    if (!tables.transition || a < 2 || !CellCounts(region, a, kMaxRegionSteps / 2, n) || !m_bounds.ContainsBox(region))
        return;
    const uint32_t m = n[0] > n[1] ? (n[0] > n[2] ? n[0] : n[2]) : (n[1] > n[2] ? n[1] : n[2]);
    uint64_t budget = 0, indexBudget = 0;
    tables.TransitionBudget(n[0], n[1], n[2], faceMask, budget, indexBudget);
    const uint64_t cacheEntries = (2 * uint64_t(m) + 1) * (2 * uint64_t(m) + 1) * 6;
    alignas(16) unsigned char frame[kStackScratchBytes];
    ExtractionScratch scratch(frame, sizeof(frame), size_t(cacheEntries), size_t(budget));
    if (!scratch.Valid())
        return;

    VoxelReadView view(*this, VoxelBox::Intersect(region.Grown(int32_t(a) + 1), m_bounds));
    view.ReadSparsely();
    MeshSink sink{&out, scratch.Packed(), 0, budget, out.vertexCount, false};
    const uint64_t startIndexCount = out.indexCount;
    VoxelFaceRecord faces[6];
    VoxelFaceRecord::Faces(region, faces);
    static constexpr bool kFlip[6] = {false, true, false, true, false, true};
    for (int f = 0; f < 6 && !sink.overflow; ++f)
    {
        if (!((faceMask >> f) & 1u))
            continue;
        std::memset(scratch.Cache(), 0xFF, size_t(cacheEntries) * 2);
        TransitionCellConsumer consumer(*tables.transition, region, a, m, scratch.Cache(), sink);
        consumer.flip = kFlip[f];
        view.CollectTransitionCells(consumer, faces[f], a);
    }
    FinishCall(out, sink, startIndexCount, [&] { out.FinishVertices(view, region, sink.packed, sink.packedCount, a / 2); });
}
} // namespace Game::Terrain
