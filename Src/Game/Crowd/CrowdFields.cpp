// The particles' splats into the segments' density, velocity and discomfort fields, and the static
// discomfort discs.
#include "Src/Game/Crowd/CrowdFields.h"

#include "Src/Game/Crowd/CrowdSimulation.h"

#include <algorithm>
#include <cmath>

namespace Game::Crowd
{
// Spreads what crowds and discs contribute over the sub-cells of the segments. The weight helper
// splits a point, given in padded sub-cell units, over the four sub-cells whose centres surround
// it. The particle pass uses it twice for each particle: once for density and velocity, which may
// spill into linked segments, and once for discomfort, which stays in the particle's segment.
// Static discs skip the weights and add or subtract a fixed value wherever a sub-cell's box
// touches the disc.
void CrowdSplatWeights(float px, float pz, float exponent, int32_t& baseX, int32_t& baseZ, float w[4])
{
    // Centres lie at half units, so the base is the last centre at or before the point: px = 2.75
    // gives bx = 2, dx = 0.25 and wx = 0.75.
    const float bx = std::floor(px - 0.5f), bz = std::floor(pz - 0.5f);
    const float dx = std::clamp(px - (bx + 0.5f), 0.0f, 1.0f), dz = std::clamp(pz - (bz + 0.5f), 0.0f, 1.0f);
    const float wx = std::clamp(1.0f - dx, 0.0f, 1.0f), wz = std::clamp(1.0f - dz, 0.0f, 1.0f);
    auto weight = [&](float a, float b) {
        const float m = std::min(a, b);
        // The smaller axis share counts, not the product. Zero skips the power because an exponent
        // of 0 would turn it into 1.
        return m > 0.0f ? std::pow(m, exponent) : 0.0f;
    };
    baseX = int32_t(bx);
    baseZ = int32_t(bz);
    w[0] = weight(wx, wz);
    w[1] = weight(dx, wz);
    w[2] = weight(dx, dz);
    w[3] = weight(wx, dz);
}

namespace
{
// The splat's four sub-cells (base, +x, +x+z, +z) relative to base, as column and row offsets.
const int32_t g_splatOffsetX[4] = {0, 1, 1, 0};
const int32_t g_splatOffsetZ[4] = {0, 0, 1, 1};
} // namespace

void CrowdSimulation::SplatParticles(float t)
{
    const float exponent = tuning.densityExponent;
    for (CrowdGoalGroup* group : goalGroups)
        for (CrowdParticleRecord* p : group->particles)
        {
            GridSegment* s = m_segments.At(p->segment);
            if (!s)
                continue;
            const int32_t cx = int32_t(std::floor(p->position[0])), cz = int32_t(std::floor(p->position[1]));
            int32_t bx, bz;
            float w[4];
            CrowdSplatWeights(p->position[0], p->position[1], exponent, bx, bz, w);
            // Density and velocity, following links where a step leaves the segment.
            for (int k = 0; k < 4; ++k)
            {
                // The base is the particle's own sub-cell or the one before it, so one step per
                // axis is enough. At x = 4.75 the own column is 4 and the second target is column
                // 5, past the interior.
                const int32_t tx = bx + g_splatOffsetX[k], tz = bz + g_splatOffsetZ[k];
                if (w[k] == 0.0f)
                    continue;
                GridSegment* seg = s;
                uint32_t sub = GridSegment::Sub(cx, cz);
                bool ok = true;
                if (tx != cx)
                    ok = NeighbourSubCell(*seg, sub, tx > cx ? kDirPosCol : kDirNegCol, seg, sub);
                // A diagonal target takes its row step from wherever the column step ended, which
                // may already be another segment.
                if (ok && tz != cz)
                    ok = NeighbourSubCell(*seg, sub, tz > cz ? kDirPosRow : kDirNegRow, seg, sub);
                if (!ok || !seg->Walkable(sub))
                    continue;
                const float amount = w[k] * p->splatWeight;
                seg->flowFieldsWritten = true;
                seg->density[sub] += amount;
                // Weighted by the same amount as the density, so the sum divided by the density is
                // the mean velocity.
                seg->velocitySum[sub][0] += amount * p->velocity[0];
                seg->velocitySum[sub][1] += amount * p->velocity[1];
            }
            // Discomfort just beside the particle (no look-ahead frames), inside its own segment.
            const float lookAheadFrames = 0.0f;
            const float ox = lookAheadFrames * rateScale * t * p->velocity[0];
            const float oz = lookAheadFrames * rateScale * t * p->velocity[1];
            const float len = std::sqrt(ox * ox + oz * oz);
            float sx = 0.2f, sz = 0.0f;
            if (len > 0.0f)
            {
                sx = -oz / len * 0.2f;
                sz = ox / len * 0.2f;
            }
            int32_t dbx, dbz;
            float dw[4];
            CrowdSplatWeights(p->position[0] + ox + sx, p->position[1] + oz + sz, exponent, dbx, dbz, dw);
            s->flowFieldsWritten = true;
            for (int k = 0; k < 4; ++k)
            {
                const int32_t tx = dbx + g_splatOffsetX[k], tz = dbz + g_splatOffsetZ[k];
                // Border sub-cells 0 and 5 still take their share here; anything beyond them would
                // index outside the padded block and is dropped.
                if (tx < 0 || tz < 0 || tx >= kPaddedSide || tz >= kPaddedSide)
                    continue;
                s->dynamicDiscomfort[GridSegment::Sub(tx, tz)] += dw[k] * p->splatWeight * 0.5f;
            }
        }
}

void CrowdSimulation::AddDiscomfortDisc(const fVector3& centre, float r, float v, bool add)
{
    const float cx = centre.X(), cy = centre.Y(), cz = centre.Z();
    const float r2 = r * r;
    CrowdWalkDiscSamples(cx, cz, r, [&](float x, float z) {
        CrowdCellHit hit;
        if (!CrowdGrid::CellAt(x, z, hit))
            return;
        GridSegment* s = FindSegmentAt(hit.cell, hit.subCell, cy);
        if (!s)
            return;
        for (int32_t row = 1; row <= kSubCellsPerSide; ++row)
            for (int32_t col = 1; col <= kSubCellsPerSide; ++col)
            {
                float bx, bz;
                CrowdGrid::SubCellCentre(s->cell, col, row, bx, bz);
                // Distances run from the disc's centre to the sub-cell's box, half a metre to each
                // side and 2 m up and down. With r = 1, a sub-cell centred 1 m away along x is 0.5
                // away and counts; one at 2 m is 1.5 away and does not.
                const float dx = std::max(std::fabs(cx - bx) - 0.5f, 0.0f);
                const float dy = std::max(std::fabs(cy - s->origin[1]) - 2.0f, 0.0f);
                const float dz = std::max(std::fabs(cz - bz) - 0.5f, 0.0f);
                // Taking a disc back needs the same centre, radius and value as adding it, or a
                // remainder stays in the field.
                if (dx * dx + dy * dy + dz * dz <= r2)
                    s->staticDiscomfort[GridSegment::Sub(col, row)] += add ? v : -v;
            }
    });
}
} // namespace Game::Crowd
