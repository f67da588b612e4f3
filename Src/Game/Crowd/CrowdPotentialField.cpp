// Goal group potential fields: fast marching of arrival times outwards from the goal sub-cells over
// every walkable sub-cell of every segment, with an upwind quadratic update; each face the front
// crosses gets the flow direction and velocity towards the goal. Invariant: a known sub-cell's time
// is final and no larger than that of any sub-cell still queued. The march stops once every
// sub-cell holding one of the group's particles (at the hand-out) is known, and a group whose
// inputs did not change since its last march keeps its field (FieldIsCurrent).
#include "Src/Game/Crowd/CrowdSimulation.h"

#include "kestro/src/core/tasks/TaskScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
// (slow to start on short arrays) or one float at a time. The value is hidden from the optimiser,
// which would turn a fill with zero back into a string store.
void FillFloats(float* out, size_t n, float value)
{
    __m128 lanes = _mm_set1_ps(value);
    __asm__("" : "+x"(lanes));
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

namespace
{
// The step from a sub-cell of `s` in a direction: across an open face to the walkable sub-cell
// beside it, or through the face's link into another segment.
void MarchStepOf(const GridSegmentTable& table, const GridSegment& s, uint32_t sub, uint32_t d, MarchCell& cell)
{
    cell.to[d] = kNoMarchCell;
    cell.cost[d] = 0.0f;
    cell.speed[d] = 0.0f;
    cell.kind[d] = kNotLinked;
    uint32_t face;
    bool xFace;
    if (!GridSegment::FaceOf(sub, d, face, xFace) || !s.FaceOpen(face, xFace))
        return;
    if (s.FaceLinked(face, xFace))
    {
        const GridSegmentLink* link = s.LinkFrom(d, sub);
        const GridSegment* t = link ? table.At(link->targetSegment) : nullptr;
        if (!t || t->cellOffset < 0 || !t->Walkable(link->targetSubCell))
            return;
        cell.to[d] = uint32_t(t->cellOffset) + link->targetSubCell;
        cell.cost[d] = link->cost;
        cell.speed[d] = link->speed;
        cell.kind[d] = link->kind;
        return;
    }
    const int32_t dc[4] = {0, 0, 1, -1}, dr[4] = {1, -1, 0, 0};
    const uint32_t to = GridSegment::Sub(int32_t(sub % kPaddedSide) + dc[d], int32_t(sub / kPaddedSide) + dr[d]);
    if (!s.Walkable(to))
        return;
    const float* costs[4] = {s.costPosZ, s.costNegZ, s.costPosX, s.costNegX};
    const float* speeds[4] = {s.speedPosZ, s.speedNegZ, s.speedPosX, s.speedNegX};
    cell.to[d] = uint32_t(s.cellOffset) + to;
    cell.cost[d] = costs[d][face];
    cell.speed[d] = speeds[d][face];
}

void SegmentMarchSteps(const GridSegmentTable& table, const GridSegment& s, MarchCell* out)
{
    for (uint32_t sub = 0; sub < kPaddedCount; ++sub)
        for (uint32_t d = 0; d < 4; ++d)
            MarchStepOf(table, s, sub, d, out[sub]);
}

// The steps of `out` exist and lead where MarchStepOf would lead them now (the segment's shape and
// its link targets' stood since they were built): each takes its face's or link's cost and speed
// as MarchStepOf does. Returns whether any value's bits changed.
bool RefreshStepCosts(const GridSegment& s, MarchCell* out)
{
    const float* costs[4] = {s.costPosZ, s.costNegZ, s.costPosX, s.costNegX};
    const float* speeds[4] = {s.speedPosZ, s.speedNegZ, s.speedPosX, s.speedNegX};
    bool changed = false;
    for (uint32_t sub = 0; sub < kPaddedCount; ++sub)
    {
        MarchCell& cell = out[sub];
        for (uint32_t d = 0; d < 4; ++d)
        {
            if (cell.to[d] == kNoMarchCell)
                continue;
            uint32_t face = 0;
            bool xFace = false;
            GridSegment::FaceOf(sub, d, face, xFace);
            float cost = costs[d][face], speed = speeds[d][face];
            if (cell.kind[d] != kNotLinked)
            {
                const GridSegmentLink* link = s.LinkFrom(d, sub);
                cost = link->cost;
                speed = link->speed;
            }
            if (std::memcmp(&cost, &cell.cost[d], sizeof cost) != 0 ||
                std::memcmp(&speed, &cell.speed[d], sizeof speed) != 0)
            {
                cell.cost[d] = cost;
                cell.speed[d] = speed;
                changed = true;
            }
        }
    }
    return changed;
}
} // namespace

namespace
{
// The latest shape revision among what a segment's steps read: its own and its links' targets'
// (their walkability; their numbering is the layout's, their costs never read).
uint64_t MarchShapeRevision(const GridSegmentTable& table, const GridSegment& s)
{
    uint64_t revision = s.shapeRevision;
    for (const GridSegmentLinkMap& map : s.links)
        map.ForEach([&](uint32_t, const GridSegmentLink& link) {
            if (const GridSegment* t = table.At(link.targetSegment))
                revision = std::max(revision, t->shapeRevision);
        });
    return revision;
}
} // namespace

void CrowdSimulation::BuildMarchSteps()
{
    ++m_marchStepBuild;
    // The costs' marks of the frame become revisions first.
    for (GridSegment* s : m_segmentsByOrdinal)
        if (s->stepsDirty)
            s->CostsChanged();
    const uint64_t now = GridSegment::LastStepsRevision();
    // Another layout numbers the cells anew: every segment counts as changed.
    const bool sameLayout = m_lastStepsLayout == m_segmentLayout && m_marchSteps.size() == m_totalCellCount &&
                            m_stepsBuiltAt.size() == m_segmentsByOrdinal.size();
    m_lastStepsLayout = m_segmentLayout;
    m_marchSteps.resize(m_totalCellCount);
    m_stepsChangedAt.resize(m_segmentsByOrdinal.size(), m_marchStepBuild);
    m_stepsBuiltAt.resize(m_segmentsByOrdinal.size());
    m_shapeBuiltAt.resize(m_segmentsByOrdinal.size());
    MarchCell fresh[kPaddedCount];
    for (size_t o = 0; o < m_segmentsByOrdinal.size(); ++o)
    {
        const GridSegment& s = *m_segmentsByOrdinal[o];
        const bool sameShape = sameLayout && MarchShapeRevision(m_segments, s) <= m_shapeBuiltAt[o];
        if (sameShape && s.stepsRevision <= m_stepsBuiltAt[o])
            continue;
        m_stepsBuiltAt[o] = now;
        MarchCell* out = &m_marchSteps[size_t(s.cellOffset)];
        // The crowd's own frames change costs alone, most of them on the few segments it walks.
        if (sameShape)
        {
            if (RefreshStepCosts(s, out))
                m_stepsChangedAt[o] = m_marchStepBuild;
            continue;
        }
        m_shapeBuiltAt[o] = now;
        SegmentMarchSteps(m_segments, s, fresh);
        if (!sameLayout || std::memcmp(out, fresh, sizeof fresh) != 0)
        {
            std::memcpy(out, fresh, sizeof fresh);
            m_stepsChangedAt[o] = m_marchStepBuild;
        }
    }
}

std::vector<MarchCell> CrowdSimulation::FullMarchSteps() const
{
    std::vector<MarchCell> steps(m_totalCellCount);
    for (const GridSegment* s : m_segmentsByOrdinal)
        SegmentMarchSteps(m_segments, *s, &steps[size_t(s->cellOffset)]);
    return steps;
}

void CrowdSimulation::ResolveFieldInputs(CrowdGoalGroup& group)
{
    std::vector<GoalCell> liveCells;
    if (!group.handoutGoalCellsTaken)
    {
        group.lock.AcquireShared();
        for (const auto& entry : group.goalCellsByEntity)
            liveCells.insert(liveCells.end(), entry.second.begin(), entry.second.end());
        group.lock.ReleaseShared();
    }
    group.seeds.clear();
    for (const GoalCell& gc : group.handoutGoalCellsTaken ? group.handoutGoalCells : liveCells)
    {
        const GridSegment* s =
            FindSegmentAt(uint32_t(std::min<uint64_t>(gc.cell, kNoCell)), uint32_t(gc.subCell), gc.height);
        if (s && s->cellOffset >= 0)
            group.seeds.push_back(uint32_t(s->cellOffset) + uint32_t(gc.subCell));
    }
    group.occupied.clear();
    for (const GoalGroupParticleCell& pc : group.handoutCells)
    {
        const GridSegment* s = m_segments.At(pc.segment);
        if (s && s->cellOffset >= 0 && s->Walkable(pc.subCell))
            group.occupied.push_back(uint32_t(s->cellOffset) + pc.subCell);
    }
    std::sort(group.occupied.begin(), group.occupied.end());
    group.occupied.erase(std::unique(group.occupied.begin(), group.occupied.end()), group.occupied.end());
}

// A field reads, and is kept only while none of these changed since it was marched:
// - the goal sub-cells it was seeded from (goal cells resolved by FindSegmentAt, so goal moves and
//   the segments' heights): `seeds`, compared in order at every hand-out;
// - the walkable sub-cells under its particles (particle moves, goal changes, coverage): `occupied`,
//   compared at every hand-out;
// - the segment layout (segments added or removed, so the numbering and the field layers):
//   SegmentLayoutChanged from AddGridSegment, RemoveGridSegment and the path coverage's segments;
// - every march step of the segments it touched (faces opened or closed, links, walkability of the
//   sub-cells they lead to, face and link costs and speeds, so the particles' splats, discomfort
//   and the tuning): BuildMarchSteps stamps a segment whose steps differ from the last build's.
// The march reads nothing else (it walks the steps, never the segments), so a kept field is the
// field a new march would produce, bit for bit.
bool CrowdSimulation::FieldIsCurrent(const CrowdGoalGroup& group) const
{
    if (!group.fieldValid || group.fieldLayout != m_segmentLayout || group.fieldSeeds != group.seeds ||
        group.fieldOccupied != group.occupied)
        return false;
    for (uint32_t o : group.touched)
        if (o >= m_stepsChangedAt.size() || m_stepsChangedAt[o] > group.fieldBuild)
            return false;
    return true;
}

void CrowdSimulation::ComputeGoalGroupField(CrowdGoalGroup& group)
{
    // A direct computation (no hand-out) reads the segments and goals as they are now.
    if (!group.handoutGoalCellsTaken)
    {
        BuildMarchSteps();
        ResolveFieldInputs(group);
    }
    group.handoutGoalCellsTaken = false;
    const uint32_t cells = m_totalCellCount;
    // Every cell starts far. A march moves off that state only the cells of the segments it touched
    // (by ordinal) and the occupied marks it set, so while the cell count stays, those alone are put
    // back; any other count fills the arrays whole.
    if (group.potential.size() == cells && group.state.size() == cells)
    {
        for (uint32_t o : group.touched)
            if (size_t(o + 1) * kPaddedCount <= cells)
            {
                FillFloats(&group.potential[size_t(o) * kPaddedCount], kPaddedCount, kCrowdFarTime);
                std::memset(&group.state[size_t(o) * kPaddedCount], kMarchFar, kPaddedCount);
            }
        for (uint32_t g : group.fieldOccupied)
            if (g < cells)
                group.state[g] = kMarchFar;
    }
    else
    {
        group.potential.resize(cells);
        FillFloats(group.potential.data(), cells, kCrowdFarTime);
        group.state.assign(cells, kMarchFar);
    }
    group.queue.Reset(group.potential.data(), cells, group.queueReserve);
    // Directions are cleared with the velocities, so a field depends on its inputs alone. The layers
    // this table's last march wrote are the only ones that hold anything (a segment's layers are
    // made zero, and one removed since has none).
    for (uint64_t i : group.backWritten)
        if (m_segments.At(i))
            if (GoalGroupSegmentField* f = group.Back(i))
            {
                FillFloats(f->velocityX, kPaddedCount, 0.0f);
                FillFloats(f->velocityZ, kPaddedCount, 0.0f);
                FillFloats(f->directionX, kFaceCount, 0.0f);
                FillFloats(f->directionZ, kFaceCount, 0.0f);
            }
    group.backWritten.clear();
    for (uint32_t g : group.occupied)
        group.state[g] |= kMarchOccupied;
    group.backByOrdinal.resize(m_segmentsByOrdinal.size());
    for (size_t o = 0; o < m_segmentsByOrdinal.size(); ++o)
        group.backByOrdinal[o] = group.Back(m_segmentsByOrdinal[o]->index);
    group.touchedMark.assign(m_segmentsByOrdinal.size(), 0);
    group.touched.clear();
    MarchGoalGroupField(group, uint32_t(group.occupied.size()));
    group.queue.Clear();
    // The flows go only to the layers of touched segments (a step's target is known, so touched).
    for (uint32_t o : group.touched)
        group.backWritten.push_back(m_segmentsByOrdinal[o]->index);
    group.fieldSeeds = group.seeds;
    group.fieldOccupied = group.occupied;
    group.fieldBuild = m_marchStepBuild;
    group.fieldLayout = m_segmentLayout;
    group.fieldValid = true;
    group.swapPending = true;
}

namespace
{
void TouchSegment(CrowdGoalGroup& group, uint32_t cell)
{
    const uint32_t o = cell / kPaddedCount;
    if (!group.touchedMark[o])
    {
        group.touchedMark[o] = 1;
        group.touched.push_back(o);
    }
}
} // namespace

void CrowdSimulation::MarchGoalGroupField(CrowdGoalGroup& group, uint32_t total)
{
    // Keys are global cells (offset 0): the heap orders by the potential alone.
    uint32_t reached = 0;
    for (uint32_t gi : group.seeds)
    {
        uint8_t& st = group.state[gi];
        // Only walkable sub-cells are occupied.
        if ((st & kMarchOccupied) && !(st & kMarchKnown))
            ++reached;
        st = MarkKnown(st);
        group.potential[gi] = 0.0f;
        TouchSegment(group, gi);
        if (!group.queue.Queued(gi))
            group.queue.Push(gi);
    }

    const bool inTask = TaskScheduler::CurrentTaskFiber() != nullptr;
    uint32_t pops = 0;
    uint32_t known = 0;
    while (!group.queue.Empty() && reached < total)
    {
        const uint32_t gi = uint32_t(group.queue.Top());
        group.queue.PopMin();
        uint8_t& st = group.state[gi];
        if ((st & kMarchOccupied) && !(st & kMarchKnown))
            ++reached;
        st = MarkKnown(st);
        ++known;
        RelaxNeighbours(group, gi);
        if (++pops % kMarchYieldPops == 0 && inTask)
            TaskScheduler::Yield();
    }
    group.lastKnown = known;
}

void CrowdSimulation::RelaxNeighbours(CrowdGoalGroup& group, uint32_t cell)
{
    const MarchCell& steps = m_marchSteps[cell];
    // Each neighbour's update reads its own steps line, seldom in the cache over a large grid:
    // the four loads are started together rather than one after another.
    for (uint32_t d = 0; d < 4; ++d)
        if (steps.to[d] != kNoMarchCell)
            __builtin_prefetch(&m_marchSteps[steps.to[d]]);
    for (uint32_t d = 0; d < 4; ++d)
    {
        const uint32_t gn = steps.to[d];
        if (gn == kNoMarchCell)
            continue;
        uint8_t& st = group.state[gn];
        if (!(st & (kMarchFar | kMarchConsidered)))
            continue;
        const float candidate = UpwindUpdate(group, gn, group.potential[gn]);
        if (st & kMarchFar)
        {
            // The front reaches the sub-cells beside this one when it is popped: their steps are
            // fetched now, a front's width ahead of their first update.
            const MarchCell& ahead = m_marchSteps[gn];
            for (uint32_t k = 0; k < 4; ++k)
                if (ahead.to[k] != kNoMarchCell)
                    __builtin_prefetch(&m_marchSteps[ahead.to[k]]);
            st = uint8_t((st & kMarchOccupied) | kMarchConsidered);
            group.potential[gn] = candidate;
            TouchSegment(group, gn);
            group.queue.Push(gn);
        }
        else if (group.potential[gn] > candidate)
        {
            group.potential[gn] = candidate;
            group.queue.Decrease(gn);
        }
    }
}

float CrowdSimulation::UpwindUpdate(CrowdGoalGroup& group, uint32_t cell, float current)
{
    // Per axis (0 z by rows, 1 x by columns): the chosen known neighbour's direction, time and cost.
    const MarchCell& steps = m_marchSteps[cell];
    bool used[2] = {false, false};
    float time[2] = {0.0f, 0.0f}, cost[2] = {0.0f, 0.0f};
    uint32_t chosenDir[2] = {0, 0};
    for (uint32_t d = 0; d < 4; ++d)
    {
        const uint32_t to = steps.to[d];
        if (to == kNoMarchCell || !(group.state[to] & kMarchKnown))
            continue;
        const float t = group.potential[to];
        const uint32_t axis = d >> 1;
        // The + side comes first, so it keeps a tie.
        if (!used[axis] || t + steps.cost[d] < time[axis] + cost[axis])
        {
            used[axis] = true;
            time[axis] = t;
            cost[axis] = steps.cost[d];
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
    const uint32_t sub = cell % kPaddedCount;
    GoalGroupSegmentField* f = group.backByOrdinal[cell / kPaddedCount];
    for (uint32_t axis = 0; axis < 2; ++axis)
    {
        if (!used[axis] || !f)
            continue;
        const uint32_t d = chosenDir[axis];
        const float dir = (d & 1u) ? -mag[axis] : mag[axis];
        const float vel = dir * steps.speed[d];
        // The step exists, so the face does.
        uint32_t face = 0;
        bool xFace = false;
        GridSegment::FaceOf(sub, d, face, xFace);
        float* directions = axis ? f->directionX : f->directionZ;
        float* velocities = axis ? f->velocityX : f->velocityZ;
        directions[face] = dir;
        velocities[face] = vel;
        const uint32_t kind = steps.kind[d];
        if (kind == kNotLinked)
            continue;
        // The same flow on the target's face, in the target's sense of the step.
        const uint32_t to = steps.to[d];
        GoalGroupSegmentField* tf = group.backByOrdinal[to / kPaddedCount];
        uint32_t tface;
        bool txFace;
        if (!tf || !GridSegment::FaceOf(to % kPaddedCount, kind, tface, txFace))
            continue;
        const float sign = ((d & 1u) == (kind & 1u)) ? -1.0f : 1.0f;
        (txFace ? tf->directionX : tf->directionZ)[tface] = sign * dir;
        (txFace ? tf->velocityX : tf->velocityZ)[tface] = sign * vel;
    }
    return t;
}
} // namespace Game::Crowd
