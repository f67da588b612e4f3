// Grid layout, cell filling and the neighbour rule d^2 <= NeighbourDistanceSq and
// dot(forward, normalise(own - other)) > -0.5.
#include "simulation/boids/BoidGridSearch.h"

#include <algorithm>
#include <cmath>

using namespace fLane;

namespace BoidGridSearch
{
namespace
{
// Sorts a flock's boids into a uniform grid of cells over its box and finds one boid's neighbours
// from it. Rebuild comes first in a frame: it has LayOut choose the cells when there are none or
// the neighbour distance changed, then counting-sorts the boids that have a transform. Moved keeps
// the sorted copy of the positions current during the step, and FindNeighbours measures against
// that copy. The shared state is flock.Grid; results are appended as entity ids to
// flock.Neighbours, which the caller has to clear.
bool FinitePositive(float v) { return std::isfinite(v) && v > 0.0f; }

void Consider(BoidFlockData& flock, uint32_t self, uint32_t other, const fVector4* positions, const fVector4* forwards)
{
    if (other == self)
        return;
    const __m128 d = positions[self].m - positions[other].m;
    const float dd = LengthSq3(d);
    // Written as a negated <= so that a NaN distance is rejected as well.
    if (!(dd <= flock.NeighbourDistanceSq))
        return;
    // Two boids at the same point have no direction between them. Using the boid's own forward
    // gives a dot product of 1, so such a pair counts as neighbours.
    const __m128 dir = dd > 0.0f ? d * Splat(1.0f / std::sqrt(dd)) : forwards[self].m;
    if (Dot3(forwards[self], dir) > -0.5f)
        flock.Neighbours.PushBack(flock.Boids[other].Entity);
}

// Clamping puts a boid outside the box into the nearest edge cell. It never moves two positions
// further apart, so near boids still land in the same or adjacent cells.
uint32_t CellAxis(float p, float extent, float size, float maxIndex)
{
    return uint32_t(std::clamp((extent + p) / size, 0.0f, maxIndex));
}
} // namespace

void LayOut(BoidFlockData& flock)
{
    BoidGrid& g = flock.Grid;
    // Reset before the checks, so an early return leaves the flock without cells and searches fall
    // back to the full scan.
    g.CellCount = 0;
    g.CellStart.Clear();
    g.RadiusSq = flock.NeighbourDistanceSq;
    const float sx = 2.0f * flock.Extents.X(), sy = 2.0f * flock.Extents.Y(), sz = 2.0f * flock.Extents.Z();
    if (!FinitePositive(sx) || !FinitePositive(sy) || !FinitePositive(sz) || flock.GridCellTarget == 0 ||
        !(std::isfinite(flock.NeighbourDistanceSq) && flock.NeighbourDistanceSq >= 0.0f))
        return;
    const float volume = sx * sy * sz / float(flock.GridCellTarget);
    // The edge is the cube root of the volume per target cell, but at least the neighbour
    // distance, so that a 3x3x3 block covers the search radius. A box 16 wide on each axis with a
    // target of 64 gives edge 4 and 4 cells per axis; a neighbour distance of 5 raises the edge to
    // 5 and leaves 3.
    const float edge = std::max(std::exp2(std::log2(volume) / 3.0f), std::sqrt(flock.NeighbourDistanceSq));
    if (!FinitePositive(edge))
        return;
    const float cx = std::max(std::floor(sx / edge), 1.0f), cy = std::max(std::floor(sy / edge), 1.0f),
                cz = std::max(std::floor(sz / edge), 1.0f);
    if (double(cx) * double(cy) * double(cz) > double(kMaxCells))
        return;
    g.Origin = flock.Extents;
    g.CellsX = uint64_t(cx);
    g.CellsY = uint64_t(cy);
    g.CellsZ = uint64_t(cz);
    g.CellsXY = g.CellsX * g.CellsY;
    g.CellCount = g.CellsXY * g.CellsZ;
    g.CellSize = fVector3(sx / cx, sy / cy, sz / cz);
    g.MaxCellIndex = fVector3(cx - 1.0f, cy - 1.0f, cz - 1.0f);
    g.CellStart.Resize(g.CellCount + 1);
}

void Rebuild(BoidFlockData& flock, const fVector4* positions, const uint8_t* present)
{
    BoidGrid& g = flock.Grid;
    if (!flock.UseGrid)
        return;
    if (g.CellCount == 0 || !(std::fabs(g.RadiusSq - flock.NeighbourDistanceSq) < 0.001f))
        LayOut(flock);
    if (g.CellCount == 0)
        return;
    const uint32_t n = uint32_t(flock.Boids.Count());
    g.CellOf.Resize(n);
    g.SlotOf.Resize(n);
    uint32_t* start = g.CellStart.begin();
    std::fill(start, start + g.CellCount + 1, 0u);
    uint32_t placed = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        g.CellOf[i] = kNone;
        g.SlotOf[i] = kNone;
        if (!present[i])
            continue;
        const fVector4& p = positions[i];
        const uint64_t cell = CellAxis(p.X(), g.Origin.X(), g.CellSize.X(), g.MaxCellIndex.X()) +
                              CellAxis(p.Y(), g.Origin.Y(), g.CellSize.Y(), g.MaxCellIndex.Y()) * g.CellsX +
                              CellAxis(p.Z(), g.Origin.Z(), g.CellSize.Z(), g.MaxCellIndex.Z()) * g.CellsXY;
        g.CellOf[i] = uint32_t(cell);
        ++start[cell + 1];
        ++placed;
    }
    // Counts were stored one place up, so the running sum makes start[c] the first slot of cell c:
    // counts 2, 0, 3 become 0, 2, 2, 5.
    for (uint64_t c = 0; c < g.CellCount; ++c)
        start[c + 1] += start[c];
    g.Order.Resize(placed);
    g.OrderPositions.Resize(placed);
    // Scatter in boid order; start[c] walks to the end of cell c and is put back afterwards.
    for (uint32_t i = 0; i < n; ++i)
    {
        if (g.CellOf[i] == kNone)
            continue;
        const uint32_t at = start[g.CellOf[i]]++;
        g.SlotOf[i] = at;
        g.Order[at] = i;
        g.OrderPositions[at] = positions[i];
    }
    // After the scatter those starts read 2, 2, 5, 5; moving them up one place restores 0, 2, 2,
    // 5.
    for (uint64_t c = g.CellCount; c > 0; --c)
        start[c] = start[c - 1];
    start[0] = 0;
}

void Moved(BoidFlockData& flock, uint32_t boid, const fVector4& position)
{
    BoidGrid& g = flock.Grid;
    if (g.CellCount != 0 && boid < g.SlotOf.Count() && g.SlotOf[boid] != kNone)
        g.OrderPositions[g.SlotOf[boid]] = position;
}

void FindNeighbours(BoidFlockData& flock, uint32_t self, const fVector4* positions, const fVector4* forwards,
                    const uint8_t* present)
{
    const BoidGrid& g = flock.Grid;
    const uint64_t n = flock.Boids.Count();
    if (!flock.UseGrid || g.CellCount == 0 || g.CellOf.Count() != n || g.CellOf[self] == kNone)
    {
        for (uint32_t i = 0; i < n; ++i)
            if (present[i])
                Consider(flock, self, i, positions, forwards);
        return;
    }
    const uint64_t cell = g.CellOf[self];
    // Undoes the cell numbering of Rebuild: with 4 cells along x and 16 per layer, cell 27 is x 3,
    // y 2, z 1.
    const int64_t x = int64_t(cell % g.CellsX), y = int64_t((cell / g.CellsX) % g.CellsY), z = int64_t(cell / g.CellsXY);
    const uint64_t x0 = uint64_t(std::max<int64_t>(x - 1, 0)), x1 = uint64_t(std::min<int64_t>(x + 1, int64_t(g.CellsX) - 1));
    const __m128 own = positions[self].m;
    const float radiusSq = flock.NeighbourDistanceSq;
    // The three cells of a row along x are adjacent in the sorted order: one run per row.
    for (int64_t cz = std::max<int64_t>(z - 1, 0); cz <= std::min<int64_t>(z + 1, int64_t(g.CellsZ) - 1); ++cz)
        for (int64_t cy = std::max<int64_t>(y - 1, 0); cy <= std::min<int64_t>(y + 1, int64_t(g.CellsY) - 1); ++cy)
        {
            const uint64_t row = uint64_t(cy) * g.CellsX + uint64_t(cz) * g.CellsXY;
            const uint32_t end = g.CellStart[row + x1 + 1];
            for (uint32_t k = g.CellStart[row + x0]; k < end; ++k)
            {
                const __m128 d = own - g.OrderPositions[k].m;
                const float dd = LengthSq3(d);
                if (!(dd <= radiusSq))
                    continue;
                const uint32_t other = g.Order[k];
                // The boid finds itself at distance 0, so it has to be dropped here.
                if (other == self)
                    continue;
                const __m128 dir = dd > 0.0f ? d * Splat(1.0f / std::sqrt(dd)) : forwards[self].m;
                if (Dot3(forwards[self], dir) > -0.5f)
                    flock.Neighbours.PushBack(flock.Boids[other].Entity);
            }
        }
}
} // namespace BoidGridSearch
