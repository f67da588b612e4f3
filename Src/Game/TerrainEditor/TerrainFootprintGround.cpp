// The footprint ground test: rasterise the footprint into a mask of lattice columns, find each
// column's single ground crossing, and compare neighbouring covered columns against the slope.
// Scratch (heights, masks, edge records) sits in a fixed stack buffer; footprints too large for it
// take one heap block for the call, so a large part never overflows a task fiber's stack.
#include "Src/Game/Terrain/VoxelColumnSpans.h"
#include "Src/Game/Terrain/VoxelDenseBox.h"
#include "Src/Game/Terrain/VoxelSort.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"
#include "Src/Game/TerrainEditor/TerrainGroundWalks.h"
#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/memory/fMemory.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Game::Terrain
{
namespace
{
// A polygon edge that crosses row lines: filled row by row over its band.
struct FootprintActiveEdge
{
    float sx, sz;  // start (the end with the smaller z), grid coordinates
    float slope;   // dx / dz
    float xloF, xhiF;  // xlo and xhi as floats
    int64_t xlo, xhi;
    int64_t first, last;
};

struct FootprintRect
{
    int64_t row0, row1, col0, col1;
};

// The active list entry: an edge and its x extent over the current row band.
struct FootprintSpan
{
    int64_t left, right;
};

// floor (up false) or ceil (up true) of v clamped to ±4e18, NaN as 0. By truncation and a step,
// not std::floor: on x86-64 without SSE4.1 that is a library call, and the fill takes four a row.
// (A float beyond ±4e18 is a whole number; past 2^24 every float is, so the truncation is then
// exact.)
template <bool up>
inline int64_t FootprintRound(float v)
{
    const double d = double(v);
    if (d != d)
        return 0;
    if (d > 4e18 || d < -4e18)
        return d > 0 ? int64_t(4e18) : int64_t(-4e18);
    const int64_t i = int64_t(d);
    return up ? i + int64_t(d > double(i)) : i - int64_t(d < double(i));
}
inline int64_t FootprintFloor(float v) { return FootprintRound<false>(v); }
inline int64_t FootprintCeil(float v) { return FootprintRound<true>(v); }

// fmin and fmax (a NaN argument gives the other), inline: the library calls were a good part of
// the fill's time.
inline float FootprintMin(float a, float b) { return a != a ? b : (b != b ? a : (b < a ? b : a)); }
inline float FootprintMax(float a, float b) { return a != a ? b : (b != b ? a : (b > a ? b : a)); }

void FootprintFillRow(ColumnMask& mask, int64_t row, int64_t c0, int64_t c1, bool& any)
{
    if (row < 0 || row >= int64_t(mask.height))
        return;
    c0 = c0 < 0 ? 0 : c0;
    c1 = c1 > int64_t(mask.width) - 1 ? int64_t(mask.width) - 1 : c1;
    if (c0 > c1)
        return;
    any = true;
    // Bits row·width + c0 … row·width + c1, a word at a time.
    const uint64_t b0 = uint64_t(row) * mask.width + uint64_t(c0), b1 = uint64_t(row) * mask.width + uint64_t(c1);
    for (uint64_t w = b0 >> 5; w <= b1 >> 5; ++w)
    {
        const uint32_t lo = w == (b0 >> 5) ? uint32_t(b0 & 31) : 0u, hi = w == (b1 >> 5) ? uint32_t(b1 & 31) : 31u;
        mask.bits[w] |= uint32_t((uint64_t(2) << hi) - (uint64_t(1) << lo));
    }
}

// The x extent of an edge over rows r − 1 … r + 1, widened to whole columns.
FootprintSpan FootprintBandSpan(const FootprintActiveEdge& e, int64_t r)
{
    const float a = (float(r - 1) - e.sz) * e.slope, b = (float(r + 1) - e.sz) * e.slope;
    const float lo = e.sx + FootprintMin(a, b), hi = e.sx + FootprintMax(a, b);
    return FootprintSpan{FootprintFloor(FootprintMax(lo, e.xloF)), FootprintCeil(FootprintMin(hi, e.xhiF))};
}

// Grid coordinates of the corner array of either point type.
template <typename Point>
struct FootprintCorners
{
    const Point* points;
    uint32_t count;
    float minX, minZ, stepX, stepZ;

    void Grid(uint32_t i, float& gx, float& gz) const
    {
        const Point& p = points[i % count];
        gx = (p.X() - minX) / stepX;
        gz = (p.Z() - minZ) / stepZ;
    }
};

// between() is called once the edges are set up, before the rows are filled, for a caller that has
// other work to start meanwhile.
template <typename Point, typename Between>
bool FootprintRasterise(const FootprintCorners<Point>& corners, ColumnMask& mask, void* scratch, Between&& between)
{
    mask.Clear();
    const uint32_t n = corners.count;
    if (n == 0 || mask.width == 0 || mask.height == 0)
        return false;
    const int64_t H = mask.height;
    auto* edges = static_cast<FootprintActiveEdge*>(scratch);
    auto* rects = reinterpret_cast<FootprintRect*>(edges + n);
    uint32_t edgeCount = 0, rectCount = 0;
    // Corners k … k + 3 of edge k's neighbourhood, each worked out once.
    float gx[4], gz[4];
    for (uint32_t c = 0; c < 3; ++c)
        corners.Grid(c, gx[c], gz[c]);
    for (uint32_t k = 0; k < n; ++k)
    {
        corners.Grid(k + 3, gx[(k + 3) & 3], gz[(k + 3) & 3]);
        const float ax = gx[(k + 1) & 3], az = gz[(k + 1) & 3], bx = gx[(k + 2) & 3], bz = gz[(k + 2) & 3];
        // S is the end with the smaller z (the second end on a tie); N is E's other neighbour.
        const bool firstIsStart = az < bz;
        const float sx = firstIsStart ? ax : bx, sz = firstIsStart ? az : bz;
        const float ex = firstIsStart ? bx : ax, ez = firstIsStart ? bz : az;
        const float nz = gz[(firstIsStart ? k + 3 : k) & 3];
        const int64_t xlo = FootprintFloor(FootprintMin(sx, ex)), xhi = FootprintCeil(FootprintMax(sx, ex));
        const int64_t zs = FootprintFloor(sz), zf = FootprintFloor(ez), zc = FootprintCeil(ez);
        if (zs < zf)
        {
            const float slope = (ex - sx) / (ez - sz);
            const bool goesOn = FootprintFloor(nz) >= zf;
            const int64_t last = goesOn ? zf - 1 : zc;
            if (last >= 0 && zs <= H - 1)
                edges[edgeCount++] = FootprintActiveEdge{sx, sz, slope, float(xlo), float(xhi), xlo, xhi,
                                                         zs > 0 ? zs : 0, last < H - 1 ? last : H - 1};
            if (goesOn && zc >= 0 && last <= H - 1)
            {
                const float a = (float(last) - sz) * slope, b = (float(zc) - sz) * slope;
                rects[rectCount++] = FootprintRect{last > 0 ? last : 0, zc < H - 1 ? zc : H - 1,
                                                   FootprintFloor(FootprintMax(sx + FootprintMin(a, b), float(xlo))),
                                                   FootprintCeil(FootprintMin(sx + FootprintMax(a, b), float(xhi)))};
            }
        }
        else if (zc >= 0 && zs <= H - 1)
            rects[rectCount++] = FootprintRect{zs > 0 ? zs : 0, zc < H - 1 ? zc : H - 1, xlo, xhi};
    }

    bool any = false;
    between();
    if (edgeCount)
    {
        detail::VoxelQuickSort(edges, int64_t(edgeCount),
                               [](const FootprintActiveEdge& a, const FootprintActiveEdge& b) { return a.first < b.first; });
        // The active list reuses the rectangles' tail of the scratch: one span per edge.
        auto* spans = reinterpret_cast<FootprintSpan*>(rects + n);
        uint32_t* active = reinterpret_cast<uint32_t*>(spans + n);
        uint32_t activeCount = 0, next = 0;
        int64_t lastRow = 0;
        for (uint32_t i = 0; i < edgeCount; ++i)
            lastRow = edges[i].last > lastRow ? edges[i].last : lastRow;
        for (int64_t r = edges[0].first; r <= lastRow; ++r)
        {
            while (next < edgeCount && edges[next].first == r)
                active[activeCount++] = next++;
            for (uint32_t i = 0; i < activeCount; ++i)
                spans[i] = FootprintBandSpan(edges[active[i]], r);
            // Sort the active edges (with their spans) by left end.
            for (uint32_t i = 1; i < activeCount; ++i)
            {
                const FootprintSpan s = spans[i];
                const uint32_t a = active[i];
                uint32_t j = i;
                for (; j > 0 && s.left < spans[j - 1].left; --j)
                {
                    spans[j] = spans[j - 1];
                    active[j] = active[j - 1];
                }
                spans[j] = s;
                active[j] = a;
            }
            uint32_t i = 0;
            for (; i + 1 < activeCount; i += 2)
                FootprintFillRow(mask, r, spans[i].left, spans[i].right > spans[i + 1].right ? spans[i].right : spans[i + 1].right,
                        any);
            // A band with an odd count (a footprint that does not close cleanly): the unpaired edge
            // fills its own extent.
            if (i < activeCount)
                FootprintFillRow(mask, r, spans[i].left, spans[i].right, any);
            uint32_t kept = 0;
            for (uint32_t k = 0; k < activeCount; ++k)
                if (edges[active[k]].last != r)
                    active[kept++] = active[k];
            activeCount = kept;
        }
    }
    for (uint32_t i = 0; i < rectCount; ++i)
        for (int64_t r = rects[i].row0; r <= rects[i].row1; ++r)
            FootprintFillRow(mask, r, rects[i].col0, rects[i].col1, any);
    return any;
}

uint64_t FootprintRasteriseBytes(uint32_t n)
{
    return uint64_t(n) * (sizeof(FootprintActiveEdge) + sizeof(FootprintRect) + sizeof(FootprintSpan) + sizeof(uint32_t));
}

bool FootprintSpanBox(const VoxelGrid& grid, const VoxelBox& r, VoxelBox& box);
GroundTestResult FootprintSlopes(const VoxelTerrainComponentManager& terrains, EntityID terrain, const VoxelBox& r,
                                 const ColumnMask& coverage, const fVector4& maxSlope, float* heights, ColumnMask& valid,
                                 ColumnMask& bad, VoxelColumnSpans* begun);

// 16-byte aligned pieces of one scratch block.
uint64_t FootprintAlignUp16(uint64_t v) { return (v + 15) & ~uint64_t(15); }

template <typename Point>
GroundTestResult FootprintTest(const VoxelTerrainComponentManager& terrains, EntityID terrain, const Point* corners,
                               uint32_t count, const fVector4& maxSlope)
{
    if (count == 0 || !corners)
        return Failed_NoGround;
    float lo[4] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, hi[4] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k)
        {
            lo[k] = corners[i][k] < lo[k] ? corners[i][k] : lo[k];
            hi[k] = corners[i][k] > hi[k] ? corners[i][k] : hi[k];
        }
    const GroundWalk::Terrain t = GroundWalk::Find(terrains, terrain);
    if (!t.grid)
        return Failed_NoGround;
    const float size = t.grid->VoxelSize();
    VoxelBox r;
    for (int k = 0; k < 3; ++k)
    {
        r.min[k] = GroundWalk::Add(GroundWalk::Floor(lo[k] / size), -1);
        r.max[k] = GroundWalk::Add(GroundWalk::Ceil(hi[k] / size), 2);
    }
    const uint64_t W = uint64_t(int64_t(r.max[0]) - r.min[0]), H = uint64_t(int64_t(r.max[2]) - r.min[2]);
    const VoxelBox& bounds = t.grid->Bounds();
    // A vertical search range that misses the grid meets no ground.
    if (int64_t(r.max[1]) + 1 <= bounds.min[1] || int64_t(r.min[1]) - 2 >= bounds.max[1])
        return Failed_NoGround;
    // A footprint wider than the grid (plus the margins) reaches outside it, where there is no
    // ground. Answering here keeps the scratch bounded by the grid for footprints read from saves.
    if (W > uint64_t(int64_t(bounds.max[0]) - bounds.min[0]) + 4 || H > uint64_t(int64_t(bounds.max[2]) - bounds.min[2]) + 4)
        return Failed_NoGround;

    const uint64_t words = ColumnMask::WordCount(uint32_t(W), uint32_t(H));
    const uint64_t heightBytes = FootprintAlignUp16(W * H * sizeof(float)), maskBytes = FootprintAlignUp16(words * sizeof(uint32_t));
    const uint64_t total = heightBytes + 3 * maskBytes + FootprintAlignUp16(FootprintRasteriseBytes(count));
    alignas(16) unsigned char stackScratch[TerrainGroundQueries::kFootprintStackScratchBytes];
    unsigned char* heap = nullptr;
    unsigned char* scratch = stackScratch;
    if (total > sizeof(stackScratch))
    {
        heap = static_cast<unsigned char*>(MemAllocAligned(16, size_t(total)));
        if (!heap)
            return Failed_NoGround;
        scratch = heap;
    }
    float* heights = reinterpret_cast<float*>(scratch);
    ColumnMask coverage{uint32_t(W), uint32_t(H), reinterpret_cast<uint32_t*>(scratch + heightBytes)};
    ColumnMask valid{uint32_t(W), uint32_t(H), reinterpret_cast<uint32_t*>(scratch + heightBytes + maskBytes)};
    ColumnMask bad{uint32_t(W), uint32_t(H), reinterpret_cast<uint32_t*>(scratch + heightBytes + 2 * maskBytes)};
    void* rasterScratch = scratch + heightBytes + 3 * maskBytes;

    // The column walk over the range starts now: the cell table's entries are asked for, and once
    // the footprint's edges are set up the walk reads them and asks for their nodes, which arrive
    // while the rows are filled.
    VoxelColumnSpans spans;
    VoxelBox spanBox;
    const bool begun = FootprintSpanBox(*t.grid, r, spanBox) && spans.Begin(*t.grid, spanBox);
    // Column i of the grid sits at grid coordinate i exactly: world / size − r.min.
    const FootprintCorners<Point> grid{corners, count, float(r.min[0]) * size, float(r.min[2]) * size, size, size};
    FootprintRasterise(grid, coverage, rasterScratch, [&] {
        if (begun)
            spans.AskForCellNodes();
    });
    const GroundTestResult result =
        FootprintSlopes(terrains, terrain, r, coverage, maxSlope, heights, valid, bad, begun ? &spans : nullptr);
    if (heap)
        MemFree(heap);
    return result;
}
} // namespace

uint64_t TerrainGroundQueries::RasteriseScratchBytes(uint32_t cornerCount) { return FootprintRasteriseBytes(cornerCount); }

bool TerrainGroundQueries::RasteriseFootprint(const fVector4* corners, uint32_t cornerCount, const fVector4& gridMin,
                                              const fVector4& gridMax, ColumnMask& coverage, void* scratch)
{
    const float w = coverage.width > 1 ? float(coverage.width - 1) : 1.0f;
    const float h = coverage.height > 1 ? float(coverage.height - 1) : 1.0f;
    const FootprintCorners<fVector4> grid{corners, cornerCount, gridMin.X(), gridMin.Z(), (gridMax.X() - gridMin.X()) / w,
                                          (gridMax.Z() - gridMin.Z()) / h};
    return FootprintRasterise(grid, coverage, scratch, [] {});
}

namespace
{
// |s| / 127 of every sample s (by its byte), as GroundWalk::CrossingHeight works it out.
constexpr auto kFootprintAbsSample = [] {
    struct Table
    {
        float v[256];
        constexpr float operator[](uint32_t i) const { return v[i]; }
    } t{};
    for (int32_t i = 0; i < 256; ++i)
    {
        const float q = float(int8_t(uint8_t(i))) / 127.0f;
        t.v[i] = q < 0.0f ? -q : q;
    }
    return t;
}();

// Masks at most this wide are read a row at a time.
constexpr uint32_t kFootprintRowWidth = 32;

// Bit i of row j of a mask at most kFootprintRowWidth wide.
uint32_t FootprintRow(const ColumnMask& m, uint32_t j)
{
    const uint64_t b = uint64_t(j) * m.width, w = b >> 5;
    uint64_t v = m.bits[w];
    if (((b & 31) + m.width) > 32)
        v |= uint64_t(m.bits[w + 1]) << 32;
    return uint32_t((v >> (b & 31)) & ((uint64_t(1) << m.width) - 1));
}

// Sets bits at, at + 1, … of a mask where `bits` has them (a run of up to 32 within the mask).
inline void FootprintOrBits(ColumnMask& m, uint64_t at, uint32_t bits)
{
    const uint64_t v = uint64_t(bits) << (at & 31);
    m.bits[at >> 5] |= uint32_t(v);
    if (v >> 32)
        m.bits[(at >> 5) + 1] |= uint32_t(v >> 32);
}

// The edge starts that the column walk of range r looks at: closed edges, clipped to the query
// region around r and the grid; a recorded edge starts inside the query region and ends inside the
// grid, so the last starts are x1, y1, z1. False when there are none.
struct FootprintWalkRange
{
    VoxelBox edges;
    int32_t x1, y1, z1;
};
bool FootprintRangeOf(const VoxelBox& bounds, const VoxelBox& r, FootprintWalkRange& out)
{
    VoxelBox query{{GroundWalk::Add(r.min[0], -1), GroundWalk::Add(r.min[1], -2), GroundWalk::Add(r.min[2], -1)},
                   {r.max[0], GroundWalk::Add(r.max[1], 1), r.max[2]}};
    query = VoxelBox::Intersect(query, bounds);
    if (query.IsEmpty())
        return false;
    VoxelBox& edges = out.edges;
    edges = VoxelBox{{r.min[0], GroundWalk::Add(r.min[1], -1), r.min[2]},
                     {GroundWalk::Add(r.max[0], -1), r.max[1], GroundWalk::Add(r.max[2], -1)}};
    for (int k = 0; k < 3; ++k)
    {
        edges.min[k] = edges.min[k] > query.min[k] ? edges.min[k] : query.min[k];
        edges.max[k] = edges.max[k] < query.max[k] ? edges.max[k] : query.max[k];
    }
    if (GroundWalk::ClosedEmpty(edges))
        return false;
    out.x1 = std::min(edges.max[0], query.max[0] - 1);
    out.z1 = std::min(edges.max[2], query.max[2] - 1);
    out.y1 = std::min({edges.max[1], query.max[1] - 1, bounds.max[1] - 2});
    return true;
}

// The column heights of range r. With `only`, the columns it covers are walked first and the
// others only as far as needed to tell whether any crossing exists (their heights and bits stay
// unset, and no height is set to NaN): what the slope test reads comes out the same.
bool FootprintColumnHeights(const VoxelTerrainComponentManager& terrains, EntityID terrain, const VoxelBox& r, float* heights,
                       ColumnMask& valid, ColumnMask& bad, const ColumnMask* only)
{
    valid.Clear();
    bad.Clear();
    const GroundWalk::Terrain t = GroundWalk::Find(terrains, terrain);
    if (!t.grid)
        return false;
    const VoxelBox& bounds = t.grid->Bounds();
    FootprintWalkRange range;
    if (!FootprintRangeOf(bounds, r, range))
        return false;
    const VoxelBox& edges = range.edges;
    const int32_t x1 = range.x1, y1 = range.y1, z1 = range.z1;
    const VoxelReadView view(*t.grid, bounds);
    const float size = t.grid->VoxelSize();
    bool any = false;
    // The columns of the first walk: with a coverage mask only its covered columns' box (the
    // uncovered walk, which runs only when no covered column meets the ground, reads what lies
    // outside the copy through the view).
    int32_t cx0 = edges.min[0], cx1 = x1, cz0 = edges.min[2], cz1 = z1;
    if (only)
    {
        int64_t i0 = INT64_MAX, i1 = -1, j0 = INT64_MAX, j1 = -1;
        if (only->width <= kFootprintRowWidth)
        {
            uint32_t all = 0;
            for (uint32_t j = 0; j < only->height; ++j)
                if (const uint32_t row = FootprintRow(*only, j))
                {
                    all |= row;
                    j0 = std::min<int64_t>(j0, j);
                    j1 = j;
                }
            if (all)
            {
                i0 = __builtin_ctz(all);
                i1 = 31 - __builtin_clz(all);
            }
        }
        else
            for (uint32_t j = 0; j < only->height; ++j)
                for (uint32_t i = 0; i < only->width; ++i)
                    if (only->Test(i, j))
                    {
                        i0 = std::min<int64_t>(i0, i);
                        i1 = std::max<int64_t>(i1, i);
                        j0 = std::min<int64_t>(j0, j);
                        j1 = std::max<int64_t>(j1, j);
                    }
        if (i1 >= 0)
        {
            cx0 = int32_t(std::max<int64_t>(cx0, r.min[0] + i0));
            cx1 = int32_t(std::min<int64_t>(cx1, r.min[0] + i1));
            cz0 = int32_t(std::max<int64_t>(cz0, r.min[2] + j0));
            cz1 = int32_t(std::min<int64_t>(cz1, r.min[2] + j1));
        }
    }
    // Every voxel those columns' walk may read, copied in one pass over the nodes when it is small
    // enough; larger ranges read voxel by voxel.
    VoxelDenseBox dense;
    const VoxelBox reads{{cx0, edges.min[1], cz0},
                         {GroundWalk::Add(cx1, 1), GroundWalk::Add(std::max(y1, edges.min[1]), 2), GroundWalk::Add(cz1, 1)}};
    // With a mask only its covered columns are copied: the uncovered walk reads through the view.
    bool copied = false;
    uint32_t columns[VoxelDenseBox::kMaxExtent];  // with a mask: the copied columns per row z − cz0
    if (cx0 <= cx1 && cz0 <= cz1)
    {
        if (!only)
            copied = dense.Gather(view, reads);
        else if (cx1 - cx0 < VoxelDenseBox::kMaxExtent && cz1 - cz0 < VoxelDenseBox::kMaxExtent)
        {
            const bool rows = only->width <= kFootprintRowWidth && cx0 >= r.min[0];
            for (int32_t z = cz0; z <= cz1; ++z)
            {
                uint32_t row = 0;
                const int64_t j = int64_t(z) - r.min[2];
                if (j >= 0 && j < int64_t(only->height) && rows)
                    row = FootprintRow(*only, uint32_t(j)) >> (cx0 - r.min[0]);
                else if (j >= 0 && j < int64_t(only->height))
                    for (int32_t x = cx0; x <= cx1; ++x)
                    {
                        const int64_t i = int64_t(x) - r.min[0];
                        if (i >= 0 && i < int64_t(only->width) && only->Test(uint32_t(i), uint32_t(j)))
                            row |= 1u << (x - cx0);
                    }
                columns[z - cz0] = row & uint32_t((uint64_t(1) << (cx1 - cx0 + 1)) - 1);
            }
            copied = dense.GatherColumns(*t.grid, view, reads, columns);
        }
    }
    auto read = [&](const int32_t p[3]) {
        return copied && !only && dense.Contains(p) ? dense.Value(p) : view.ReadValue(p);
    };
    // Rows of up to 64 columns are read layer by layer along x: neighbouring reads then stay in
    // the view's cached nodes. Each column keeps the sample below the current layer.
    constexpr int32_t kRowChunk = 64;
    // From the copy whole rows at a time: a column crosses the surface between layers y and y + 1
    // where their outside bits differ (a voxel reads above zero exactly when its bit is set).
    auto walkCopy = [&](bool covered) {
        const int32_t* m = dense.Min();
        for (int32_t z = cz0; z <= cz1; ++z)
        {
            const int64_t j = int64_t(z) - r.min[2];
            if (j < 0 || j >= int64_t(valid.height))
                continue;
            uint32_t active = 0;
            if (only && covered)
                active = columns[z - cz0];  // the copy's own columns (m[0] is cx0)
            else
                for (int32_t x = cx0; x <= cx1; ++x)
                {
                    const int64_t i = int64_t(x) - r.min[0];
                    if (i >= 0 && i < int64_t(valid.width) && (!only || only->Test(uint32_t(i), uint32_t(j)) == covered))
                        active |= 1u << (x - m[0]);
                }
            if (!active)
                continue;
            const int32_t zz = z - m[2];
            uint32_t seen = 0, isBad = 0;
            // Row j of the heights, from the copy's first column.
            float* row = heights + uint64_t(j) * valid.width + (int64_t(m[0]) - r.min[0]);
            int32_t yy = edges.min[1] - m[1];
            uint32_t below = dense.OutsideRow(yy, zz), belowStored = dense.StoredRow(yy, zz);
            for (int32_t y = edges.min[1]; y <= y1; ++y, ++yy)
            {
                const uint32_t above = dense.OutsideRow(yy + 1, zz), aboveStored = dense.StoredRow(yy + 1, zz);
                uint32_t cross = (below ^ above) & active;
                // Kind 1 (empty below, solid above) or a second crossing makes the column bad.
                isBad |= cross & (below | seen);
                seen |= cross;
                if (cross)
                {
                    // GroundWalk::CrossingHeight of the vertical edge (y, y + 1), its two samples' |s|
                    // / 127 from the table.
                    const VoxelSample* lowRow = dense.ValueRow(yy, zz);
                    const VoxelSample* highRow = dense.ValueRow(yy + 1, zz);
                    for (; cross; cross &= cross - 1)
                    {
                        const int32_t k = __builtin_ctz(cross);
                        // A voxel without a leaf reads its fill, |s| = 127, on the side its bit gives.
                        const float a = ((belowStored >> k) & 1u) ? kFootprintAbsSample[uint8_t(lowRow[k])] : 1.0f;
                        const float b = ((aboveStored >> k) & 1u) ? kFootprintAbsSample[uint8_t(highRow[k])] : 1.0f;
                        row[k] = GroundWalk::CrossingBetween(float(y), float(y + 1), a, b, size);
                    }
                }
                below = above;
                belowStored = aboveStored;
            }
            if (!seen)
                continue;
            any = true;
            if (!covered)
                return;  // the uncovered columns only tell whether any crossing exists
            // The copy's first column is a column of the range (cx0 >= r.min[0]).
            const uint64_t at = uint64_t(j) * valid.width + uint64_t(int64_t(m[0]) - r.min[0]);
            FootprintOrBits(valid, at, seen);
            FootprintOrBits(bad, at, isBad);
        }
    };
    auto walk = [&](bool covered) {
        // The copy holds every column of the first walk (covered ones, or all without a mask).
        if (copied && (covered || !only))
        {
            walkCopy(covered);
            return;
        }
        for (int32_t z = edges.min[2]; z <= z1; ++z)
            for (int64_t from = edges.min[0]; from <= x1; from += kRowChunk)
            {
                const int32_t xa = int32_t(from), n = int32_t(std::min<int64_t>(kRowChunk, int64_t(x1) - from + 1));
                const int64_t j = int64_t(z) - r.min[2];
                if (j < 0 || j >= int64_t(valid.height))
                    continue;
                uint64_t active = 0, seen = 0, isBad = 0;
                for (int32_t k = 0; k < n; ++k)
                {
                    const int64_t i = int64_t(xa) + k - r.min[0];
                    if (i >= 0 && i < int64_t(valid.width) && (!only || only->Test(uint32_t(i), uint32_t(j)) == covered))
                        active |= uint64_t(1) << k;
                }
                if (!active)
                    continue;
                VoxelSample below[kRowChunk];
                int32_t p[3] = {0, edges.min[1], z};
                for (int32_t k = 0; k < n; ++k)
                    if ((active >> k) & 1u)
                    {
                        p[0] = xa + k;
                        below[k] = read(p);
                    }
                for (int32_t y = edges.min[1]; y <= y1; ++y)
                {
                    p[1] = y + 1;
                    for (int32_t k = 0; k < n; ++k)
                    {
                        if (!((active >> k) & 1u))
                            continue;
                        p[0] = xa + k;
                        const VoxelSample above = read(p);
                        if ((below[k] > 0) != (above > 0))
                        {
                            const uint64_t bit = uint64_t(1) << k;
                            const GroundWalk::Edge e{{p[0], y, z}, 1, uint8_t(below[k] > 0 ? 1 : 2)};
                            if (e.kind == 1 || (seen & bit))
                                isBad |= bit;
                            seen |= bit;
                            const int64_t i = int64_t(p[0]) - r.min[0];
                            heights[uint64_t(j) * valid.width + uint64_t(i)] = GroundWalk::CrossingHeight(e, below[k], above, size);
                        }
                        below[k] = above;
                    }
                }
                if (!seen)
                    continue;
                any = true;
                if (!covered)
                    return;  // the uncovered columns only tell whether any crossing exists
                for (int32_t k = 0; k < n; ++k)
                    if ((seen >> k) & 1u)
                    {
                        const uint32_t i = uint32_t(int64_t(xa) + k - r.min[0]);
                        valid.Set(i, uint32_t(j));
                        if ((isBad >> k) & 1u)
                            bad.Set(i, uint32_t(j));
                    }
            }
    };
    walk(true);
    if (only && !any)
        walk(false);
    const uint64_t words = valid.WordCount();
    for (uint64_t w = 0; w < words; ++w)
        valid.bits[w] &= ~bad.bits[w];
    // The slope test reads only covered columns, and only once it has found every one of them
    // valid: with a mask the other heights stay as they were.
    if (only)
        return any;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t j = 0; j < valid.height; ++j)
    {
        float* row = heights + uint64_t(j) * valid.width;
        if (valid.width <= kFootprintRowWidth)
        {
            const uint32_t unset = ~FootprintRow(valid, j) & uint32_t((uint64_t(1) << valid.width) - 1);
            for (uint32_t bits = unset; bits; bits &= bits - 1)
                row[__builtin_ctz(bits)] = nan;
        }
        else
            for (uint32_t i = 0; i < valid.width; ++i)
                if (!valid.Test(i, j))
                    row[i] = nan;
    }
    return any;
}

// The box whose column spans the covered heights of range r read: every voxel the column walk of
// FootprintColumnHeights may read on the columns of its range. False when the range is empty.
bool FootprintSpanBox(const VoxelGrid& grid, const VoxelBox& r, VoxelBox& box)
{
    FootprintWalkRange range;
    if (!FootprintRangeOf(grid.Bounds(), r, range))
        return false;
    const VoxelBox& edges = range.edges;
    box = VoxelBox{{edges.min[0], edges.min[1], edges.min[2]},
                   {GroundWalk::Add(range.x1, 1), GroundWalk::Add(std::max(range.y1, edges.min[1]), 2), GroundWalk::Add(range.z1, 1)}};
    return !box.IsEmpty();
}

// The covered columns' heights of FootprintColumnHeights (with the coverage `only`) from their
// spans, begun on FootprintSpanBox: a column crosses the surface between layers l and l + 1 where
// its outside bits differ. False when the spans cannot be had or no covered column meets the
// ground; the general walk then answers (it also looks at the uncovered columns).
bool FootprintCoveredHeights(const VoxelGrid& grid, const VoxelBox& r, const ColumnMask& only, VoxelColumnSpans& spans,
                             float* heights, ColumnMask& valid, ColumnMask& bad)
{
    FootprintWalkRange range;
    if (only.width > kFootprintRowWidth || !FootprintRangeOf(grid.Bounds(), r, range))
        return false;
    const VoxelBox& edges = range.edges;
    const int32_t y1 = range.y1;
    const int32_t* m = spans.Min();
    const int32_t* n = spans.Extent();
    // The spans' columns start at the range's first column: offset m[0] − r.min[0] in the mask.
    uint32_t columns[VoxelColumnSpans::kMaxColumns];
    const uint32_t inBox = uint32_t((uint64_t(1) << n[0]) - 1);
    for (int32_t z = 0; z < n[2]; ++z)
        columns[z] = (FootprintRow(only, uint32_t(m[2] + z - r.min[2])) >> (m[0] - r.min[0])) & inBox;
    if (!spans.Finish(columns))
        return false;
    // Crossings start on layers 0 … y1 − min y.
    const uint32_t starts = y1 >= edges.min[1] ? uint32_t((uint64_t(2) << (y1 - edges.min[1])) - 1) : 0u;
    const float size = grid.VoxelSize();
    bool any = false;
    // The crossings' heights are worked out four at a time once every column is known.
    constexpr uint32_t kMostCrossings = uint32_t(VoxelColumnSpans::kMaxColumns * VoxelColumnSpans::kMaxColumns) + 3;
    alignas(16) float lows[kMostCrossings], highs[kMostCrossings];
    alignas(16) int32_t layers[kMostCrossings];
    float* out[kMostCrossings];
    uint32_t crossings = 0;
    for (int32_t zz = 0; zz < n[2]; ++zz)
    {
        const uint64_t j = uint64_t(m[2] + zz - r.min[2]);
        float* row = heights + j * valid.width + uint64_t(m[0] - r.min[0]);
        uint32_t seen = 0, isBad = 0;
        for (uint32_t bits = columns[zz]; bits; bits &= bits - 1)
        {
            const int32_t k = __builtin_ctz(bits);
            const uint32_t o = spans.Outside(k, zz);
            const uint32_t cross = (o ^ (o >> 1)) & starts;
            if (!cross)
                continue;
            seen |= 1u << k;
            // Empty below and solid above (bit l of o under crossing l), or a second crossing.
            isBad |= uint32_t((cross & o) != 0 || (cross & (cross - 1)) != 0) << k;
            // The highest crossing's height, as the layer walk leaves it: GroundWalk::CrossingHeight
            // of the vertical edge (y, y + 1), its two samples' |s| / 127 from the table (a fill's
            // 127 gives 1, as an absent leaf's does).
            const int32_t l = 31 - __builtin_clz(cross);
            const VoxelSample* s = spans.Samples(k, zz);
            lows[crossings] = kFootprintAbsSample[uint8_t(s[l])];
            highs[crossings] = kFootprintAbsSample[uint8_t(s[l + 1])];
            layers[crossings] = edges.min[1] + l;
            out[crossings++] = row + k;
        }
        if (!seen)
            continue;
        any = true;
        const uint64_t at = j * valid.width + uint64_t(m[0] - r.min[0]);
        FootprintOrBits(valid, at, seen);
        FootprintOrBits(bad, at, isBad);
    }
    if (!any)
        return false;
    // GroundWalk::CrossingBetween lane by lane (the same operations in the same order).
    for (uint32_t i = crossings; i % 4 != 0; ++i)
    {
        lows[i] = lows[i - 1];
        highs[i] = highs[i - 1];
        layers[i] = layers[i - 1];
        out[i] = out[i - 1];
    }
    const __m128 one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(size);
    for (uint32_t i = 0; i < crossings; i += 4)
    {
        const __m128 a = _mm_load_ps(lows + i), b = _mm_load_ps(highs + i);
        const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(layers + i));
        const __m128 y0 = _mm_cvtepi32_ps(y), y1 = _mm_cvtepi32_ps(_mm_add_epi32(y, _mm_set1_epi32(1)));
        const __m128 t = _mm_div_ps(a, _mm_add_ps(a, b));
        alignas(16) float h[4];
        _mm_store_ps(h, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(y0, _mm_sub_ps(one, t)), _mm_mul_ps(y1, t)), scale));
        *out[i] = h[0];
        *out[i + 1] = h[1];
        *out[i + 2] = h[2];
        *out[i + 3] = h[3];
    }
    const uint64_t words = valid.WordCount();
    for (uint64_t w = 0; w < words; ++w)
        valid.bits[w] &= ~bad.bits[w];
    return true;
}
} // namespace

bool TerrainGroundQueries::FindColumnGroundHeights(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                   const VoxelBox& r, float* heights, ColumnMask& valid,
                                                   ColumnMask& bad)
{
    return FootprintColumnHeights(terrains, terrain, r, heights, valid, bad, nullptr);
}

namespace
{
GroundTestResult FootprintSlopes(const VoxelTerrainComponentManager& terrains, EntityID terrain, const VoxelBox& r,
                                 const ColumnMask& coverage, const fVector4& maxSlope, float* heights, ColumnMask& valid,
                                 ColumnMask& bad, VoxelColumnSpans* begun)
{
    const GroundWalk::Terrain t = GroundWalk::Find(terrains, terrain);
    if (!t.grid)
        return Failed_NoGround;
    valid.Clear();
    bad.Clear();
    const bool spanned = begun && FootprintCoveredHeights(*t.grid, r, coverage, *begun, heights, valid, bad);
    if (!spanned && !FootprintColumnHeights(terrains, terrain, r, heights, valid, bad, &coverage))
        return Failed_NoGround;
    if (!valid.ContainsAll(coverage))
        return Failed_GroundNotOk;
    const float straight = fTan(fVector1(maxSlope.X())).X() * t.grid->VoxelSize();
    const float diagonal = straight * std::sqrt(2.0f);
    const uint32_t W = coverage.width, H = coverage.height;
    if (W <= kFootprintRowWidth)
    {
        // Every pair of covered neighbours (along x, along z and both diagonals) once, row by row.
        if (W < 2 || H < 2)
            return GroundOk;
        uint64_t row = FootprintRow(coverage, 0);
        for (uint32_t j = 0; j < H; ++j)
        {
            const uint64_t next = j + 1 < H ? FootprintRow(coverage, j + 1) : 0;
            const float* h0 = heights + uint64_t(j) * W;
            const float* h1 = h0 + W;
            for (uint64_t bits = row; bits; bits &= bits - 1)
            {
                const uint32_t i = uint32_t(__builtin_ctzll(bits));
                const float h = h0[i];
                if (((row >> (i + 1)) & 1u) && std::fabs(h - h0[i + 1]) > straight)
                    return Failed_GroundNotOk;
                if (((next >> i) & 1u) && std::fabs(h - h1[i]) > straight)
                    return Failed_GroundNotOk;
                if (((next >> (i + 1)) & 1u) && std::fabs(h - h1[i + 1]) > diagonal)
                    return Failed_GroundNotOk;
                if (i > 0 && ((next >> (i - 1)) & 1u) && std::fabs(h - h1[i - 1]) > diagonal)
                    return Failed_GroundNotOk;
            }
            row = next;
        }
        return GroundOk;
    }
    auto steep = [&](uint32_t i0, uint32_t j0, uint32_t i1, uint32_t j1, float limit) {
        if (!coverage.Test(i0, j0) || !coverage.Test(i1, j1))
            return false;
        return std::fabs(heights[uint64_t(j0) * W + i0] - heights[uint64_t(j1) * W + i1]) > limit;
    };
    for (uint32_t row = 0; row + 1 < H; ++row)
        for (uint32_t i = 0; i + 1 < W; ++i)
        {
            bool tooSteep = steep(i, row, i, row + 1, straight) || steep(i, row, i + 1, row, straight);
            if (row == H - 2)
                tooSteep = tooSteep || steep(i, row + 1, i + 1, row + 1, straight);
            if (i == W - 2)
                tooSteep = tooSteep || steep(i + 1, row, i + 1, row + 1, straight);
            tooSteep = tooSteep || steep(i, row, i + 1, row + 1, diagonal) || steep(i, row + 1, i + 1, row, diagonal);
            if (tooSteep)
                return Failed_GroundNotOk;
        }
    return GroundOk;
}

// The slope test with spans of its own, begun and walked here (off the frames of the callers that
// begin theirs early).
[[gnu::noinline]] GroundTestResult FootprintSlopesOwnSpans(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                           const VoxelBox& r, const ColumnMask& coverage,
                                                           const fVector4& maxSlope, float* heights, ColumnMask& valid,
                                                           ColumnMask& bad)
{
    const GroundWalk::Terrain t = GroundWalk::Find(terrains, terrain);
    VoxelColumnSpans spans;
    VoxelBox box;
    const bool begun = t.grid && FootprintSpanBox(*t.grid, r, box) && spans.Begin(*t.grid, box);
    return FootprintSlopes(terrains, terrain, r, coverage, maxSlope, heights, valid, bad, begun ? &spans : nullptr);
}
} // namespace

GroundTestResult TerrainGroundQueries::TestColumnSlopes(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                        const VoxelBox& r, const ColumnMask& coverage,
                                                        const fVector4& maxSlope, float* heights, ColumnMask& valid,
                                                        ColumnMask& bad)
{
    return FootprintSlopesOwnSpans(terrains, terrain, r, coverage, maxSlope, heights, valid, bad);
}

GroundTestResult TerrainGroundQueries::TestFootprintGround(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                           const fVector4* corners, uint32_t cornerCount,
                                                           const fVector4& maxSlope)
{
    return FootprintTest(terrains, terrain, corners, cornerCount, maxSlope);
}

GroundTestResult TerrainGroundQueries::TestFootprintGround(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                                           const fVector3* corners, uint32_t cornerCount,
                                                           const fVector4& maxSlope)
{
    return FootprintTest(terrains, terrain, corners, cornerCount, maxSlope);
}
} // namespace Game::Terrain
