// Particle movement along the goal groups' flow fields: sub-steps of at most one sub-cell, moves
// kept to walkable sub-cells or carried across links, the wall nudge, then the pairwise separation.
// Invariant: a particle's position stays in [1, 4.99] of its segment, on a walkable sub-cell
// unless its ground was taken away (the next orphan check finds it).
#include "Src/Game/Crowd/CrowdSimulation.h"

#include "Src/Game/Crowd/FastRandomState.h"
#include "kestro/src/core/entity/TransformManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace Game::Crowd
{
bool CrowdSimulation::CrossLink(const GridSegmentLink& link, CrowdParticleRecord& p, float qx, float qz, bool xAxis)
{
    GridSegment* target = m_segments.At(link.targetSegment);
    if (!target || !target->Walkable(link.targetSubCell))
        return false;
    const float fx = std::clamp(qx - std::floor(qx), 0.0f, 0.999f);
    const float fz = std::clamp(qz - std::floor(qz), 0.0f, 0.999f);
    const float tcol = float(link.targetSubCell % kPaddedSide), trow = float(link.targetSubCell / kPaddedSide);
    if (xAxis)
    {
        p.position[0] = fx + tcol;
        p.position[1] = fz + trow;
    }
    else
        p.position[1] = fz + trow;
    if (link.targetSegment != p.segment)
    {
        p.segment = link.targetSegment;
        if (m_links.transforms && target->entity)
            m_links.transforms->SetParent(p.entity, target->entity, false);
    }
    return true;
}

void CrowdSimulation::StepGoalGroupParticles(CrowdGoalGroup& group, float t)
{
    const bool cellKeys = !audioCellKeys.empty();
    for (CrowdParticleRecord* p : group.particles)
    {
        if (p->segment == kNoSegment || heldParticles.count(p->entity))
            continue;
        auto pending = pendingParticleGoals.find(p->entity);
        if (pending != pendingParticleGoals.end() && pending->second == -1)
            continue;
        float consumed = 0.0f;
        bool linked = false;
        int guard = 0;
        while (consumed < t && guard++ < 64)
        {
            GridSegment* s = m_segments.At(p->segment);
            if (!s)
                break;
            const GoalGroupSegmentField* f = group.Front(p->segment);
            const float px = p->position[0], pz = p->position[1];
            const int32_t c = int32_t(std::floor(px)), r = int32_t(std::floor(pz));
            const float fx = std::clamp(px - float(c), 0.0f, 1.0f), fz = std::clamp(pz - float(r), 0.0f, 1.0f);
            const uint32_t right = GridSegment::XFace(c, r), left = GridSegment::XFace(c - 1, r);
            const uint32_t above = GridSegment::ZFace(c, r), below = GridSegment::ZFace(c, r - 1);
            auto flowOn = [&](const float* v, const fBitArray& open, uint32_t face) {
                return f && face < kFaceCount && open.Test(face) ? v[face] : 0.0f;
            };
            const float vr = flowOn(f ? f->velocityX : nullptr, s->openX, right);
            const float vl = flowOn(f ? f->velocityX : nullptr, s->openX, left);
            const float va = flowOn(f ? f->velocityZ : nullptr, s->openZ, above);
            const float vb = flowOn(f ? f->velocityZ : nullptr, s->openZ, below);
            const float flowX = vl + fx * (vr - vl), flowZ = vb + fz * (va - vb);
            p->height = s->SampleHeight(px, pz);
            p->velocity[0] = p->baseSpeed * flowX;
            p->velocity[1] = p->baseSpeed * flowZ;
            const float remaining = t - consumed;
            float dx = p->speed * flowX * remaining, dz = p->speed * flowZ * remaining;
            const float d2 = dx * dx + dz * dz;
            if (d2 > 1.0f)
            {
                dx /= d2;
                dz /= d2;
                consumed = std::min(t, consumed + remaining / d2);
            }
            else
                consumed = t;

            // x, then z from the (possibly new) column.
            for (int axis = 0; axis < 2; ++axis)
            {
                GridSegment* cur = m_segments.At(p->segment);
                const float move = axis == 0 ? dx : dz;
                if (move == 0.0f)
                    continue;
                const int32_t col = int32_t(std::floor(p->position[0])), row = int32_t(std::floor(p->position[1]));
                const float q = p->position[axis] + move;
                const int32_t tc = axis == 0 ? int32_t(std::floor(q)) : col;
                const int32_t tr = axis == 0 ? row : int32_t(std::floor(q));
                if (tc < 0 || tr < 0 || tc >= kPaddedSide || tr >= kPaddedSide)
                    continue;
                const uint32_t target = GridSegment::Sub(tc, tr);
                const bool otherCell = axis == 0 ? tc != col : tr != row;
                if (otherCell && (cur->blocked[target] & 1u))
                {
                    const uint32_t dir = axis == 0 ? (move > 0.0f ? kDirPosCol : kDirNegCol)
                                                   : (move > 0.0f ? kDirPosRow : kDirNegRow);
                    if (const GridSegmentLink* link = cur->LinkFrom(dir, GridSegment::Sub(col, row)))
                    {
                        const GridSegmentLink copy = *link;
                        const float qx = axis == 0 ? q : p->position[0], qz = axis == 0 ? p->position[1] : q;
                        if (CrossLink(copy, *p, qx, qz, axis == 0))
                            linked = true;
                        continue;
                    }
                }
                if (cur->Walkable(target))
                    p->position[axis] = q;
            }
            if (linked)
            {
                GridSegment* now = m_segments.At(p->segment);
                const float h = now->SampleHeight(p->position[0], p->position[1]);
                if (m_links.transforms)
                    m_links.transforms->SetLocalPosition(
                        p->entity, fVector3((p->position[0] - 1.0f) * kSubCellSize, h, (p->position[1] - 1.0f) * kSubCellSize));
                linked = false;
            }
            p->position[0] = std::clamp(p->position[0], 1.0f, 4.99f);
            p->position[1] = std::clamp(p->position[1], 1.0f, 4.99f);
            if (wallPushing && t > 0.0f)
                PushFromWalls(*p, *m_segments.At(p->segment));
        }
        if (cellKeys && std::find(audioCellKeys.begin(), audioCellKeys.end(), p->segment) != audioCellKeys.end())
            particlesByCell[p->segment].push_back(p->entity);
    }
}

void CrowdSimulation::PushFromWalls(CrowdParticleRecord& p, GridSegment& s)
{
    const float m = std::min(p.radius * 1.5f, 1.0f);
    const uint32_t sub = GridSegment::Sub(int32_t(std::floor(p.position[0])), int32_t(std::floor(p.position[1])));
    auto blockedTowards = [&](uint32_t d) {
        GridSegment* ns;
        uint32_t n;
        return !NeighbourSubCell(s, sub, d, ns, n) || !ns->Walkable(n);
    };
    auto approach = [](float& v, float target) { v += (target - v) * 0.05f; };
    float& x = p.position[0];
    float& z = p.position[1];
    if (blockedTowards(kDirPosRow))
        approach(z, std::floor(z) + std::max(0.0f, std::min(z - std::floor(z), 1.0f - m)));
    if (blockedTowards(kDirNegRow))
        approach(z, std::floor(z) + std::max(m, std::min(z - std::floor(z), 1.0f)));
    if (blockedTowards(kDirPosCol))
        approach(x, std::floor(x) + std::max(0.0f, std::min(x - std::floor(x), 1.0f - m)));
    if (blockedTowards(kDirNegCol))
        approach(x, std::floor(x) + std::max(m, std::min(x - std::floor(x), 1.0f)));
}

namespace
{
// A particle taking part in the separation: its segment and its world position, recomputed for
// every pair it is in.
struct SeparationPlaced
{
    GridSegment* s;
    float wx, wy, wz;
};

// The separation's ordered pairs (i, j), i in order and for each i the j in order, but only those
// that can overlap: a particle stays inside the sub-cell it starts the separation in (every push
// clamps it there), so two whose sub-cells lie further apart than the pair's reach can never
// touch, and their pair, which would change nothing, is left out. A pair pushes only within both
// the sum of its radii and the sum of its radii scaled by the density under each (`scaled`, fixed
// while the sub-cells and densities are), so the smaller of the two is its reach, and a pair whose
// reach is nothing (both scaled to nothing in a packed crowd) is left out too. The pairs walked keep
// the all-pairs order, so the pushes and their draws come out the same. False (nothing walked)
// where the radii give no bound.
template <typename Pair>
bool WalkSeparationPairsByCells(const std::vector<CrowdParticleRecord*>& all, const std::vector<SeparationPlaced>& placed,
                                const std::vector<float>& scaled, Pair&& pair)
{
    // The pair test squares the radii's sum, so a negative radius reaches as far as its size.
    float largest = 0.0f, largestScaled = 0.0f;
    for (size_t i = 0; i < all.size(); ++i)
    {
        largest = std::max(largest, std::fabs(all[i]->radius));
        largestScaled = std::max(largestScaled, std::fabs(scaled[i]));
    }
    constexpr float kSeparationReachLimit = 64.0f;
    if (!(2.0f * largest < kSeparationReachLimit))
        return false;
    // Each particle's sub-cell by the whole metres of its corner, [k, k + 2) holding the cell:
    // two particles can touch only where those differ by at most their reach plus one. The
    // entries carry what the bound reads, so the scan never goes back to the records.
    constexpr int64_t kRowSpan = int64_t(1) << 32;
    struct Entry
    {
        int64_t key;
        uint32_t index;
        float cornerX, cornerZ, radius, scaled;
        bool operator<(const Entry& o) const { return key != o.key ? key < o.key : index < o.index; }
    };
    const size_t n = all.size();
    std::vector<Entry> cells;
    cells.reserve(n);
    std::vector<Entry> self(n);
    std::vector<uint8_t> finite(n, 0);
    for (size_t i = 0; i < n; ++i)
    {
        const float cx = placed[i].s->origin[0] + std::floor(all[i]->position[0]);
        const float cz = placed[i].s->origin[2] + std::floor(all[i]->position[1]);
        // A position that is not finite never overlaps anything; far out, the metres of a float
        // are too coarse for the bound, and every pair is walked.
        if (!std::isfinite(cx) || !std::isfinite(cz))
            continue;
        constexpr float kSeparationCellLimit = 1e6f;
        if (!(std::fabs(cx) < kSeparationCellLimit && std::fabs(cz) < kSeparationCellLimit))
            return false;
        finite[i] = 1;
        self[i] = Entry{int64_t(std::floor(cz)) * kRowSpan + (int64_t(std::floor(cx)) + kRowSpan / 2), uint32_t(i), cx,
                        cz, all[i]->radius, scaled[i]};
        cells.push_back(self[i]);
    }
    std::sort(cells.begin(), cells.end());
    // A particle scaled to nothing reaches only those that are not: its scan passes over the rest.
    std::vector<Entry> reaching;
    for (const Entry& e : cells)
        if (e.scaled != 0.0f)
            reaching.push_back(e);
    // The j of each i come out in order through a bit per particle (a sort past that size).
    constexpr size_t kSeparationBitLimit = size_t(1) << 16;
    const bool bits = n <= kSeparationBitLimit;
    std::vector<uint64_t> marked(bits ? (n + 63) / 64 : 0);
    std::vector<uint32_t> near;
    for (size_t i = 0; i < n; ++i)
    {
        if (!finite[i])
            continue;
        const Entry& me = self[i];
        const float ri = me.radius, si = me.scaled;
        const std::vector<Entry>& list = si == 0.0f ? reaching : cells;
        // A radius that is no number fails every pair's test (and gives the scan no reach).
        if (list.empty() || std::isnan(si))
            continue;
        const int64_t reach = int64_t(std::ceil(std::fabs(si) + largestScaled)) + 1;
        near.clear();
        size_t lowWord = marked.size(), highWord = 0;
        for (int64_t dz = -reach; dz <= reach; ++dz)
        {
            const int64_t low = me.key + dz * kRowSpan - reach, high = me.key + dz * kRowSpan + reach;
            for (auto c = std::lower_bound(list.begin(), list.end(), Entry{low, 0, 0.0f, 0.0f, 0.0f, 0.0f});
                 c != list.end() && c->key <= high; ++c)
            {
                const uint32_t j = c->index;
                // The nearest points of the two unit sub-cells, against the pair's reach (with a
                // margin for the rounding of the corners). The corners are finite here, so a plain
                // comparison serves for the larger.
                const float ax = std::fabs(c->cornerX - me.cornerX) - 1.0f, az = std::fabs(c->cornerZ - me.cornerZ) - 1.0f;
                const float gx = ax > 0.0f ? ax : 0.0f, gz = az > 0.0f ? az : 0.0f;
                const float r = std::min(std::fabs(ri + c->radius), std::fabs(si + c->scaled));
                if (j == i || r == 0.0f || !(gx * gx + gz * gz < r * r + 1e-3f))
                    continue;
                if (bits)
                {
                    marked[j >> 6] |= uint64_t(1) << (j & 63);
                    lowWord = std::min(lowWord, size_t(j >> 6));
                    highWord = std::max(highWord, size_t(j >> 6));
                }
                else
                    near.push_back(j);
            }
        }
        if (bits)
            for (size_t w = lowWord; w <= highWord && w < marked.size(); ++w)
            {
                for (uint64_t m = marked[w]; m; m &= m - 1)
                    pair(i, w * 64 + size_t(__builtin_ctzll(m)));
                marked[w] = 0;
            }
        else
        {
            std::sort(near.begin(), near.end());
            for (uint32_t j : near)
                pair(i, j);
        }
    }
    return true;
}
} // namespace

void CrowdSimulation::SeparateParticles()
{
    if (!separation || rateScale >= 5.0f)
        return;
    // Only particles on segments near the camera take part; the others are skipped in every pair,
    // so the pairs are walked over the takers alone (in the same order).
    std::vector<CrowdParticleRecord*> all;
    std::vector<SeparationPlaced> placed;
    for (CrowdGoalGroup* g : goalGroups)
        for (CrowdParticleRecord* p : g->particles)
        {
            p->avoiding = 0;
            GridSegment* s = m_segments.At(p->segment);
            if (s && s->detailLevel == 0)
            {
                all.push_back(p);
                placed.push_back({s, 0.0f, 0.0f, 0.0f});
            }
        }
    const float e = 3.25f * tuning.maxDensity;
    auto world = [&](size_t i) {
        SeparationPlaced& w = placed[i];
        w.wx = w.s->origin[0] + all[i]->position[0];
        w.wy = w.s->origin[1];
        w.wz = w.s->origin[2] + all[i]->position[1];
    };
    // One ordered pair (i, j): pushes the two apart when they overlap. A pair that does not
    // overlap changes nothing and draws nothing.
    auto scaledRadius = [&](const CrowdParticleRecord& p, const GridSegment& s) {
        const uint32_t sub = GridSegment::Sub(int32_t(std::floor(p.position[0])), int32_t(std::floor(p.position[1])));
        return p.radius * (1.0f - std::min(std::max(s.density[sub], 0.0f), e) / e);
    };
    auto pair = [&](size_t i, size_t j) {
        CrowdParticleRecord& a = *all[i];
        CrowdParticleRecord& b = *all[j];
        world(i);
        world(j);
        const float wx = placed[j].wx - placed[i].wx, wy = placed[j].wy - placed[i].wy,
                    wz = placed[j].wz - placed[i].wz;
        const float d = wx * wx + wy * wy + wz * wz;
        const float rr = a.radius + b.radius;
        if (!(d > 0.0f && d < rr * rr))
            return;
        const float ra = scaledRadius(a, *placed[i].s), rb = scaledRadius(b, *placed[j].s);
        if (!(d < (ra + rb) * (ra + rb)))
            return;
        const float len = std::sqrt(d);
        float nx = wx / len, ny = wy / len, nz = wz / len;
        const float share = ra / (ra + rb);
        const float cx = placed[i].wx + share * wx, cy = placed[i].wy + share * wy, cz = placed[i].wz + share * wz;
        float px, py, pz;
        if (std::fabs(nx) >= std::fabs(ny) && std::fabs(nx) >= std::fabs(nz))
        {
            px = -nz;
            py = 0.0f;
            pz = nx;
        }
        else if (std::fabs(ny) >= std::fabs(nz))
        {
            px = ny;
            py = -nx;
            pz = 0.0f;
        }
        else
        {
            px = 0.0f;
            py = nz;
            pz = -ny;
        }
        const float pl = std::sqrt(px * px + py * py + pz * pz);
        if (pl > 0.0f)
        {
            nx += 0.01f * px / pl;
            ny += 0.01f * py / pl;
            nz += 0.01f * pz / pl;
        }
        else
            nz += 0.01f;
        const float ax = cx - ra * nx, az = cz - ra * nz;
        const float bx = cx + rb * nx, bz = cz + rb * nz;
        (void)cy;
        (void)ny;
        if (a.velocity[0] * b.velocity[0] + a.velocity[1] * b.velocity[1] < 0.0f)
        {
            const float mx = (ax + bx) * 0.5f, mz = (az + bz) * 0.5f;
            a.avoidance[0] = ax - mx;
            a.avoidance[1] = az - mz;
            b.avoidance[0] = bx - mx;
            b.avoidance[1] = bz - mz;
            a.avoiding = 1;
            b.avoiding = 1;
        }
        float margin[8];
        for (float& mgn : margin)
            mgn = 0.0001f + 0.0009f * DrawRandom();
        auto place = [](CrowdParticleRecord& p, const GridSegment& s, float x, float z, const float* lo,
                        const float* hi) {
            const float fx = std::floor(p.position[0]), fz = std::floor(p.position[1]);
            p.position[0] = std::clamp(x - s.origin[0], fx + lo[0], fx + 1.0f - hi[0]);
            p.position[1] = std::clamp(z - s.origin[2], fz + lo[1], fz + 1.0f - hi[1]);
        };
        place(a, *placed[i].s, ax, az, &margin[0], &margin[4]);
        place(b, *placed[j].s, bx, bz, &margin[2], &margin[6]);
    };
    std::vector<float> scaled;
    if (separationByCells)
    {
        scaled.resize(all.size());
        // A scaled radius that is no number (a density or tuning that is none) pushes nothing, so
        // the full one bounds it as well as any.
        for (size_t i = 0; i < all.size(); ++i)
        {
            scaled[i] = scaledRadius(*all[i], *placed[i].s);
            if (!(std::fabs(scaled[i]) <= std::fabs(all[i]->radius)))
                scaled[i] = all[i]->radius;
        }
    }
    if (!separationByCells || !WalkSeparationPairsByCells(all, placed, scaled, pair))
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = 0; j < all.size(); ++j)
                if (i != j)
                    pair(i, j);
}
} // namespace Game::Crowd
