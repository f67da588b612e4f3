// Goal group potential fields: fast marching of arrival times outwards from the goal sub-cells over
// every walkable sub-cell of every segment, with an upwind quadratic update; each face the front
// crosses gets the flow direction and velocity towards the goal. Invariant: a known sub-cell's time
// is final and no larger than that of any sub-cell still queued. The march stops once every
// sub-cell holding one of the group's particles (at the hand-out) is known.
#include "Src/Game/Crowd/CrowdSimulation.h"

#include "kestro/src/core/tasks/TaskScheduler.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace Game::Crowd
{
namespace
{
constexpr uint8_t kMarchFar = 2;
constexpr uint8_t kMarchConsidered = 4;
constexpr uint8_t kMarchKnown = 8;
constexpr uint8_t kMarchOccupied = 16;
constexpr uint32_t kMarchYieldPops = 400;

uint8_t MarkKnown(uint8_t state)
{
    return uint8_t((state & ~uint8_t(0x0E)) | kMarchKnown);
}

// Every hand-out rewrites these arrays for every group: four lanes a store, not a string store
// (slow to start on short arrays) or one float at a time.
void FillFloats(float* out, size_t n, float value)
{
    const __m128 lanes = _mm_set1_ps(value);
    const size_t whole = n / 4 * 4;
    for (size_t i = 0; i < whole; i += 4)
        _mm_storeu_ps(out + i, lanes);
    for (size_t i = whole; i < n; ++i)
        out[i] = value;
}
} // namespace

float SolveArrivalTime(float tx, float cx, bool useX, float tz, float cz, bool useZ)
{
    useX = useX && cx > 0.0f;
    useZ = useZ && cz > 0.0f;
    double t;
    if (useX && useZ)
    {
        const double ix = 1.0 / (double(cx) * cx), iz = 1.0 / (double(cz) * cz);
        const double a = ix + iz;
        const double b = -2.0 * (tx * ix + tz * iz);
        const double c = double(tx) * tx * ix + double(tz) * tz * iz - 1.0;
        const double disc = b * b - 4.0 * a * c;
        // Times too far apart for both axes to meet: the front comes along the nearer one alone.
        if (a <= 0.0 || disc < 0.0)
            t = std::min(double(tx) + cx, double(tz) + cz);
        else
            t = (-b + std::sqrt(disc)) / (2.0 * a);
    }
    else if (useX)
        t = double(tx) + cx;
    else if (useZ)
        t = double(tz) + cz;
    else
        return kCrowdFarTime;
    return t < double(kCrowdFarTime) ? float(t) : kCrowdFarTime;
}

void CrowdSimulation::SnapshotParticleCells(CrowdGoalGroup& group)
{
    group.handoutCells.clear();
    for (const CrowdParticleRecord* p : group.particles)
    {
        if (p->segment == kNoSegment || !m_segments.At(p->segment))
            continue;
        const int32_t col = int32_t(std::floor(p->position[0])), row = int32_t(std::floor(p->position[1]));
        if (col < 0 || row < 0 || col >= kPaddedSide || row >= kPaddedSide)
            continue;
        group.handoutCells.push_back({p->segment, GridSegment::Sub(col, row)});
    }
    group.handoutGoalCells.clear();
    group.lock.AcquireShared();
    for (const auto& entry : group.goalCellsByEntity)
        group.handoutGoalCells.insert(group.handoutGoalCells.end(), entry.second.begin(), entry.second.end());
    group.lock.ReleaseShared();
    group.handoutGoalCellsTaken = true;
}

void CrowdSimulation::ComputeGoalGroupField(CrowdGoalGroup& group)
{
    const uint32_t cells = m_totalCellCount;
    group.potential.resize(cells);
    FillFloats(group.potential.data(), cells, kCrowdFarTime);
    group.state.assign(cells, kMarchFar);
    group.queue.Reset(group.potential.data(), cells, group.queueReserve);
    for (uint64_t i = 0; i < m_segments.Count(); ++i)
        if (m_segments.At(i))
            if (GoalGroupSegmentField* f = group.Back(i))
            {
                FillFloats(f->velocityX, kPaddedCount, 0.0f);
                FillFloats(f->velocityZ, kPaddedCount, 0.0f);
            }
    uint32_t total = 0;
    for (const GoalGroupParticleCell& pc : group.handoutCells)
    {
        const GridSegment* s = m_segments.At(pc.segment);
        if (!s || s->cellOffset < 0 || !s->Walkable(pc.subCell))
            continue;
        uint8_t& st = group.state[uint32_t(s->cellOffset) + pc.subCell];
        if (!(st & kMarchOccupied))
        {
            st |= kMarchOccupied;
            ++total;
        }
    }
    MarchGoalGroupField(group, total);
    group.queue.Clear();
}

void CrowdSimulation::MarchGoalGroupField(CrowdGoalGroup& group, uint32_t total)
{
    uint32_t reached = 0;
    const bool live = !group.handoutGoalCellsTaken;
    std::vector<GoalCell> liveCells;
    if (live)
    {
        group.lock.AcquireShared();
        for (const auto& entry : group.goalCellsByEntity)
            liveCells.insert(liveCells.end(), entry.second.begin(), entry.second.end());
        group.lock.ReleaseShared();
    }
    group.handoutGoalCellsTaken = false;
    for (const GoalCell& gc : live ? liveCells : group.handoutGoalCells)
    {
        GridSegment* s = FindSegmentAt(uint32_t(std::min<uint64_t>(gc.cell, kNoCell)), uint32_t(gc.subCell), gc.height);
        if (!s || s->cellOffset < 0)
            continue;
        const uint32_t gi = uint32_t(s->cellOffset) + uint32_t(gc.subCell);
        uint8_t& st = group.state[gi];
        if (s->Walkable(uint32_t(gc.subCell)) && (st & kMarchOccupied) && !(st & kMarchKnown))
            ++reached;
        st = MarkKnown(st);
        group.potential[gi] = 0.0f;
        const uint64_t key = CrowdSearchOpenList::MakeKey(uint32_t(s->cellOffset), uint32_t(gc.subCell));
        if (!group.queue.Queued(key))
            group.queue.Push(key);
    }

    const bool inTask = TaskScheduler::CurrentTaskFiber() != nullptr;
    uint32_t pops = 0;
    uint32_t known = 0;
    while (!group.queue.Empty() && reached < total)
    {
        const uint64_t key = group.queue.Top();
        group.queue.PopMin();
        const uint32_t offset = uint32_t(key >> 32), sub = uint32_t(key);
        GridSegment* s = m_segmentsByOrdinal[offset / kPaddedCount];
        uint8_t& st = group.state[offset + sub];
        if (s->Walkable(sub) && (st & kMarchOccupied) && !(st & kMarchKnown))
            ++reached;
        st = MarkKnown(st);
        ++known;
        RelaxNeighbours(group, *s, sub);
        if (++pops % kMarchYieldPops == 0 && inTask)
            TaskScheduler::Yield();
    }
    group.lastKnown = known;
}

namespace
{
struct MarchNeighbour
{
    GridSegment* segment;
    uint32_t sub;
    uint32_t face;
    bool xFace;
    const GridSegmentLink* link;
};

// The neighbour across an open face of `s` in a direction (through the link where the face is
// linked); false where there is none or it is not walkable.
bool MarchNeighbourOf(const GridSegmentTable& table, GridSegment& s, uint32_t sub, uint32_t d, MarchNeighbour& out)
{
    if (!GridSegment::FaceOf(sub, d, out.face, out.xFace) || !s.FaceOpen(out.face, out.xFace))
        return false;
    out.link = nullptr;
    if (s.FaceLinked(out.face, out.xFace))
    {
        out.link = s.LinkFrom(d, sub);
        out.segment = out.link ? table.At(out.link->targetSegment) : nullptr;
        if (!out.segment || out.segment->cellOffset < 0)
            return false;
        out.sub = out.link->targetSubCell;
    }
    else
    {
        const int32_t dc[4] = {0, 0, 1, -1}, dr[4] = {1, -1, 0, 0};
        out.segment = &s;
        out.sub = GridSegment::Sub(int32_t(sub % kPaddedSide) + dc[d], int32_t(sub / kPaddedSide) + dr[d]);
    }
    return out.segment->Walkable(out.sub);
}
} // namespace

void CrowdSimulation::RelaxNeighbours(CrowdGoalGroup& group, GridSegment& s, uint32_t sub)
{
    for (uint32_t d = 0; d < 4; ++d)
    {
        MarchNeighbour n;
        if (!MarchNeighbourOf(m_segments, s, sub, d, n))
            continue;
        const uint32_t gn = uint32_t(n.segment->cellOffset) + n.sub;
        uint8_t& st = group.state[gn];
        if (!(st & (kMarchFar | kMarchConsidered)))
            continue;
        const float candidate = UpwindUpdate(group, *n.segment, n.sub, group.potential[gn]);
        if (st & kMarchFar)
        {
            st = uint8_t((st & kMarchOccupied) | kMarchConsidered);
            group.potential[gn] = candidate;
            group.queue.Push(CrowdSearchOpenList::MakeKey(uint32_t(n.segment->cellOffset), n.sub));
        }
        else if (group.potential[gn] > candidate)
        {
            group.potential[gn] = candidate;
            group.queue.Decrease(CrowdSearchOpenList::MakeKey(uint32_t(n.segment->cellOffset), n.sub));
        }
    }
}

float CrowdSimulation::UpwindUpdate(CrowdGoalGroup& group, GridSegment& x, uint32_t sub, float current)
{
    // Per axis (0 z by rows, 1 x by columns): the chosen known neighbour, its time, cost and speed.
    bool used[2] = {false, false};
    float time[2] = {0.0f, 0.0f}, cost[2] = {0.0f, 0.0f}, speed[2] = {0.0f, 0.0f};
    MarchNeighbour chosen[2];
    uint32_t chosenDir[2] = {0, 0};
    for (uint32_t d = 0; d < 4; ++d)
    {
        MarchNeighbour n;
        if (!MarchNeighbourOf(m_segments, x, sub, d, n))
            continue;
        const uint32_t gn = uint32_t(n.segment->cellOffset) + n.sub;
        if (!(group.state[gn] & kMarchKnown))
            continue;
        float c, v;
        if (n.link)
        {
            c = n.link->cost;
            v = n.link->speed;
        }
        else
        {
            switch (d)
            {
            case kDirPosRow: c = x.costPosZ[n.face]; v = x.speedPosZ[n.face]; break;
            case kDirNegRow: c = x.costNegZ[n.face]; v = x.speedNegZ[n.face]; break;
            case kDirPosCol: c = x.costPosX[n.face]; v = x.speedPosX[n.face]; break;
            default: c = x.costNegX[n.face]; v = x.speedNegX[n.face]; break;
            }
        }
        const float t = group.potential[gn];
        const uint32_t axis = d >> 1;
        // The + side comes first, so it keeps a tie.
        if (!used[axis] || t + c < time[axis] + cost[axis])
        {
            used[axis] = true;
            time[axis] = t;
            cost[axis] = c;
            speed[axis] = v;
            chosen[axis] = n;
            chosenDir[axis] = d;
        }
    }
    const float t = SolveArrivalTime(time[1], cost[1], used[1], time[0], cost[0], used[0]);
    if (!(used[0] || used[1]) || t > current)
        return t;
    float gx = used[1] ? t - time[1] : 0.0f, gz = used[0] ? t - time[0] : 0.0f;
    const float len = std::sqrt(gx * gx + gz * gz);
    if (len > 0.0f)
    {
        gx /= len;
        gz /= len;
    }
    else
    {
        gx = 0.0f;
        gz = 1.0f;
    }
    const float mag[2] = {std::clamp(std::fabs(gz), 0.0f, 1.0f), std::clamp(std::fabs(gx), 0.0f, 1.0f)};
    GoalGroupSegmentField* f = group.Back(x.index);
    for (uint32_t axis = 0; axis < 2; ++axis)
    {
        if (!used[axis] || !f)
            continue;
        const uint32_t d = chosenDir[axis];
        const float dir = (d & 1u) ? -mag[axis] : mag[axis];
        const float vel = dir * speed[axis];
        const MarchNeighbour& n = chosen[axis];
        float* directions = axis ? f->directionX : f->directionZ;
        float* velocities = axis ? f->velocityX : f->velocityZ;
        directions[n.face] = dir;
        velocities[n.face] = vel;
        if (!n.link)
            continue;
        // The same flow on the target's face, in the target's sense of the step.
        GoalGroupSegmentField* tf = group.Back(n.segment->index);
        uint32_t tface;
        bool txFace;
        if (!tf || !GridSegment::FaceOf(n.link->targetSubCell, n.link->kind, tface, txFace))
            continue;
        const float sign = ((d & 1u) == (n.link->kind & 1u)) ? -1.0f : 1.0f;
        (txFace ? tf->directionX : tf->directionZ)[tface] = sign * dir;
        (txFace ? tf->velocityX : tf->velocityZ)[tface] = sign * vel;
    }
    return t;
}
} // namespace Game::Crowd
