// The crowd on 5,000 linked grid segments (80,000 walkable sub-cells) with 5,000 particles walking
// to 20 goal groups:
// - one goal group's potential field by fast marching, against the plain loop that relaxes every
//   sub-cell with the same upwind update until no time changes (times cross-checked at the
//   group's particles, within 5%: the relaxation's fixed point lies a little below the march);
// - the density, velocity and discomfort splats with the speeds and costs of every face, against
//   a loop per sub-cell that gathers the particles of its segment and of the segments beside it
//   (densities cross-checked); both sides compute the faces with the same code;
// - the whole crowd frame with one and with eight workers, against DetourCrowd (librecast) moving
//   the same agents to the same goals over a navigation mesh that Recast builds from the same
//   ground, reported: the crowd marches each goal group's field again whenever it hands the group
//   out, and hands every group out each main part, so the field pair above carries the target.
#include "common/PairedRatio.h"

#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/startup/MessageTypeRegistry.h"
#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/Recast.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Game::Crowd;

namespace
{
// Builds one flat test ground with goals and particles and times the crowd code on it against
// plainer loops or Detour. BenchCrowd sets up the ground and leaves one finished frame behind;
// FieldPair and SplatPair then work directly on its segments and groups, timing both sides first
// and comparing their results afterwards. FramePair instead drives whole frames, with DetourPeer
// holding the same starts and goals in a Detour crowd. FramePairs wraps that in a task scheduler
// with the wanted number of workers, brought up and shut down for each run.
constexpr int32_t kCols = 100, kRows = 50;  // cells
// The block's first cell in the world grid; a cell's number is column + kGridCellsPerSide * row.
// The block spans 400 by 200 units, as a cell is 4 units wide.
constexpr int32_t kCol0 = 75, kRow0 = 100;
constexpr uint32_t kParticles = 5000;
constexpr uint32_t kGroups = 20;
constexpr float kStep = 0.033f;

// The message types for the messaging manager. The records are declared first so that they outlive
// the registry filled from them, and the types are numbered only after the table is registered.
struct CrowdBenchTypes
{
    MessageTypeInfo records[kMessageTypeCount];
    MessageTypeRegistry registry;
    CrowdBenchTypes()
    {
        fCopyMessageTypeTable(records);
        fRegisterMessageTypeTable(registry, records, false);
        registry.NumberTypes();
    }
};

// The crowd with everything it needs around it. Members are built in order: messaging takes
// types.registry, so types must stand above it.
struct BenchCrowd
{
    CrowdBenchTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    TransformManager transforms;
    // Held by pointer so that the destructor can end the crowd while messaging, transforms and
    // goals still exist, and empty the queues after it.
    std::unique_ptr<CrowdSimulation> crowd = std::make_unique<CrowdSimulation>();
    CrowdGoalComponentManager goals;
    EntityID next = 1;
    float x0 = 0, z0 = 0;
    std::vector<fVector3> goalPoints;
    std::vector<fVector3> starts;

    EntityID Entity(float x, float y, float z)
    {
        TransformSpec spec;
        spec.position = fVector3(x, y, z);
        transforms.AddComponentToEntity(next, spec, nullptr);
        return next++;
    }

    BenchCrowd()
    {
        messaging.Init();
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &messaging;
        transforms.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
        CrowdLinks links;
        links.messaging = &messaging;
        links.transforms = &transforms;
        links.goalManager = &goals;
        crowd->SetUp(links);
        goals.SetServices(&messaging, &transforms, crowd.get());
        // Segment handles by block position, row * 100 + column, so that the second pass can find
        // neighbours once all segments exist.
        std::vector<uint64_t> seg(size_t(kCols * kRows));
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t c = 0; c < kCols; ++c)
            {
                const uint32_t cell = uint32_t(kCol0 + c + kGridCellsPerSide * (kRow0 + r));
                float x, z;
                CrowdGrid::CellCorner(cell, x, z);
                seg[size_t(r * kCols + c)] = crowd->AddGridSegment(cell, 0.0f, Entity(x, 0.0f, z));
            }
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t c = 0; c < kCols; ++c)
            {
                // Each pair is linked once, from its lower column or row: 99 * 50 links along the
                // rows and 100 * 49 across them, 9,850 in all.
                if (c + 1 < kCols)
                    crowd->LinkSegments(seg[size_t(r * kCols + c)], seg[size_t(r * kCols + c + 1)]);
                if (r + 1 < kRows)
                    crowd->LinkSegments(seg[size_t(r * kCols + c)], seg[size_t((r + 1) * kCols + c)]);
            }
        CrowdGrid::CellCorner(uint32_t(kCol0 + kGridCellsPerSide * kRow0), x0, z0);
        std::vector<EntityID> goalEntities;
        for (uint32_t g = 0; g < kGroups; ++g)
        {
            // Five goals across and four down: group 0 lies at 10.5, 20.5 from the corner and
            // group 19 at 390.5, 170.5, so all are inside the block.
            const float gx = x0 + 10.5f + float(g % 5) * 95.0f, gz = z0 + 20.5f + float(g / 5) * 50.0f;
            goalPoints.push_back(fVector3(gx, 0.0f, gz));
            CrowdGoalSpec spec;
            const EntityID e = Entity(gx, 0.0f, gz);
            goals.AddGoal(e, spec);
            goalEntities.push_back(e);
        }
        for (uint32_t i = 0; i < kParticles; ++i)
        {
            // Fixed arithmetic instead of random numbers, so each run has the same crowd. Offsets
            // run from 0.5 to 399.49 and from 0.5 to 199.49; particle 1 starts at 79.69, 52.79.
            // The largest product, 4999 * 104729, still fits 32 bits.
            const float px = x0 + 0.5f + float((i * 7919u) % 39900u) / 100.0f;
            const float pz = z0 + 0.5f + float((i * 104729u) % 19900u) / 100.0f;
            starts.push_back(fVector3(px, 0.0f, pz));
            const EntityID p = Entity(px, 0.0f, pz);
            crowd->AddCrowdParticleEntity(p);
            crowd->SetParticleRadius(p, 0.15f);
            goals.SetParticleGoal(p, goalEntities[i % kGroups]);
        }
        // The pairs read goal groups, particle records and face costs, so one frame is run here to
        // have them filled.
        Frame();
        crowd->WaitForConsumers();
    }
    ~BenchCrowd()
    {
        // Consumers have to finish with the crowd's data before it is destroyed. Messages left by
        // the teardown are dropped last.
        crowd->WaitForConsumers();
        crowd.reset();
        DropMessages();
    }
    // Nothing here reads the queues. Swapping makes what was written the read buffer, which is
    // then released; otherwise messages would pile up frame after frame.
    void DropMessages()
    {
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
    }
    // The wait is part of the frame, so its measured time includes the work the crowd hands to its
    // consumers.
    void Frame()
    {
        crowd->SetFrameStep(kStep, 1.0f);
        crowd->Update();
        crowd->WaitForConsumers();
        DropMessages();
    }
};

// The plain loop: sweep every sub-cell, relaxing it from the neighbours whose times are below its
// own, until a sweep changes nothing.
void RelaxEverySubCell(const CrowdSimulation& crowd, const CrowdGoalGroup& group, std::vector<float>& time)
{
    const GridSegmentTable& table = crowd.GetSegments();
    // Every sub-cell starts unreached and the group's goal sub-cells at 0; times only fall from
    // there, spreading outwards over the sweeps.
    time.assign(crowd.TotalCellCount(), kCrowdFarTime);
    for (const auto& entry : group.goalCellsByEntity)
        for (const GoalCell& gc : entry.second)
            if (GridSegment* s = crowd.FindSegmentAt(uint32_t(gc.cell), uint32_t(gc.subCell), gc.height))
                time[uint32_t(s->cellOffset) + uint32_t(gc.subCell)] = 0.0f;
    // Directions 0 and 1 step to the next and previous row, 2 and 3 to the next and previous
    // column. The cost arrays below use the same order, and d >> 1 gives the axis: 0 for z, 1 for
    // x.
    const int32_t dc[4] = {0, 0, 1, -1}, dr[4] = {1, -1, 0, 0};
    for (bool changed = true; changed;)
    {
        changed = false;
        for (uint64_t i = 0; i < table.Count(); ++i)
        {
            GridSegment* s = table.At(i);
            if (!s)
                continue;
            for (uint32_t sub = 0; sub < kPaddedCount; ++sub)
            {
                if (!s->Walkable(sub))
                    continue;
                const uint32_t gi = uint32_t(s->cellOffset) + sub;
                if (time[gi] == 0.0f)
                    continue;
                bool used[2] = {false, false};
                float t[2] = {0, 0}, c[2] = {0, 0};
                for (uint32_t d = 0; d < 4; ++d)
                {
                    uint32_t face;
                    bool xFace;
                    if (!GridSegment::FaceOf(sub, d, face, xFace) || !s->FaceOpen(face, xFace))
                        continue;
                    const GridSegment* n = s;
                    uint32_t nsub;
                    float cost;
                    // A linked face leads into another segment: the link names the segment, the
                    // sub-cell there and the cost. Otherwise the neighbour is in this segment and
                    // the face's own cost counts.
                    if (s->FaceLinked(face, xFace))
                    {
                        const GridSegmentLink* link = s->LinkFrom(d, sub);
                        if (!link)
                            continue;
                        n = table.At(link->targetSegment);
                        nsub = link->targetSubCell;
                        cost = link->cost;
                    }
                    else
                    {
                        // Sub-cells are numbered six to a row: sub 7 is column 1, row 1, and
                        // direction 2 leads to column 2, row 1, which is sub 8.
                        nsub = GridSegment::Sub(int32_t(sub % 6) + dc[d], int32_t(sub / 6) + dr[d]);
                        const float* costs[4] = {s->costPosZ, s->costNegZ, s->costPosX, s->costNegX};
                        cost = costs[d][face];
                    }
                    if (!n || !n->Walkable(nsub))
                        continue;
                    // Only neighbours that are ahead of the sub-cell are upwind of it.
                    const float tn = time[uint32_t(n->cellOffset) + nsub];
                    if (tn >= kCrowdFarTime || tn >= time[gi])
                        continue;
                    const uint32_t axis = d >> 1;
                    // The neighbour with the smaller sum of time and cost wins its axis: 4 + 1
                    // beats 3 + 2.5, although 3 is the earlier time.
                    if (!used[axis] || tn + cost < t[axis] + c[axis])
                    {
                        used[axis] = true;
                        t[axis] = tn;
                        c[axis] = cost;
                    }
                }
                if (!used[0] && !used[1])
                    continue;
                const float cand = SolveArrivalTime(t[1], c[1], used[1], t[0], c[0], used[0]);
                // A time must fall by about one part in ten million to count as a change. Without
                // the margin, rounding could keep the sweeps going.
                if (cand < time[gi] * (1.0f - 1e-7f))
                {
                    time[gi] = cand;
                    changed = true;
                }
            }
        }
    }
}

void FieldPair(BenchCrowd& b)
{
    CrowdGoalGroup& group = *b.crowd->GoalGroups()[0];
    std::vector<float> plain;
    const bool ran = Bench::Pair(
        "One goal group's field over 80000 sub-cells (250 particles) vs relaxing every sub-cell until no time changes",
        5.0, [&] { return Bench::Time([&] { b.crowd->ComputeGoalGroupField(group); }); },
        [&] { return Bench::Time([&] { RelaxEverySubCell(*b.crowd, group, plain); }); });
    // When the pair was not run, plain is empty and there is nothing to compare.
    if (!ran)
        return;
    double worst = 0.0;
    for (const GoalGroupParticleCell& pc : group.handoutCells)
    {
        const GridSegment* s = b.crowd->GetSegments().At(pc.segment);
        const uint32_t gi = uint32_t(s->cellOffset) + pc.subCell;
        const double a = group.potential[gi], p = plain[gi];
        // Relative for times above 1 and absolute below, so tiny times near a goal do not inflate
        // the result: 10.3 against 10 gives 0.03, and 0.52 against 0.5 gives 0.02.
        const double rel = std::fabs(a - p) / std::max(1.0, p);
        if (rel > worst && std::getenv("CROWD_BENCH_DEBUG"))
            fprintf(stderr, "cell %u: march %g plain %g\n", gi, a, p);
        worst = std::max(worst, rel);
    }
    // The relaxation settles at a fixed point of the same update that lies up to a few per cent
    // below the march's times (which finalise each sub-cell once, in order); the tests compare the
    // march with a brute-force march of the same order exactly.
    Bench::Check(worst < 5e-2, "field times at the particles (worst relative difference " + std::to_string(worst) + ")");
}

// A loop per sub-cell: every particle of the segment and of the four beside it is asked whether
// its splat lands there.
void GatherSplats(CrowdSimulation& crowd, const std::vector<std::vector<const CrowdParticleRecord*>>& bySegment,
                  const std::vector<std::vector<uint64_t>>& around)
{
    GridSegmentTable& table = const_cast<GridSegmentTable&>(crowd.GetSegments());
    const float exponent = crowd.Tuning().densityExponent;
    // Offsets of the four sub-cells a splat covers, in the order of the weights in w: base, next
    // column, diagonal, next row.
    const int32_t ox[4] = {0, 1, 1, 0}, oz[4] = {0, 0, 1, 1};
    for (uint64_t i = 0; i < table.Count(); ++i)
        if (GridSegment* s = table.At(i))
            s->ClearFlowFields();
    for (uint64_t i = 0; i < table.Count(); ++i)
    {
        GridSegment* s = table.At(i);
        if (!s)
            continue;
        for (uint32_t sub = 0; sub < kPaddedCount; ++sub)
        {
            if (!s->Walkable(sub))
                continue;
            for (uint64_t from : around[i])
                for (const CrowdParticleRecord* p : bySegment[from])
                {
                    GridSegment* ps = table.At(from);
                    const int32_t cx = int32_t(std::floor(p->position[0])), cz = int32_t(std::floor(p->position[1]));
                    int32_t bx, bz;
                    float w[4];
                    CrowdSplatWeights(p->position[0], p->position[1], exponent, bx, bz, w);
                    for (int k = 0; k < 4; ++k)
                    {
                        if (w[k] == 0.0f)
                            continue;
                        // Target of this weight. It is taken to lie at most one step per axis from
                        // the particle's own sub-cell, since each axis is walked with a single
                        // NeighbourSubCell call.
                        const int32_t tx = bx + ox[k], tz = bz + oz[k];
                        GridSegment* seg = ps;
                        uint32_t at = GridSegment::Sub(cx, cz);
                        bool ok = true;
                        // Walked from the particle's sub-cell, column first and row second; the
                        // first step's segment and sub-cell feed the second, which handles
                        // diagonals across segment borders. If a step fails, this weight is
                        // dropped.
                        if (tx != cx)
                            ok = crowd.NeighbourSubCell(*seg, at, tx > cx ? kDirPosCol : kDirNegCol, seg, at);
                        if (ok && tz != cz)
                            ok = crowd.NeighbourSubCell(*seg, at, tz > cz ? kDirPosRow : kDirNegRow, seg, at);
                        if (!ok || seg != s || at != sub)
                            continue;
                        // Marked as every writer of the fields marks them, or the next clear
                        // would leave them for zeros.
                        const float amount = w[k] * p->splatWeight;
                        s->flowFieldsWritten = true;
                        s->density[sub] += amount;
                        s->velocitySum[sub][0] += amount * p->velocity[0];
                        s->velocitySum[sub][1] += amount * p->velocity[1];
                    }
                }
            // The discomfort beside each particle of this segment.
            for (const CrowdParticleRecord* p : bySegment[i])
            {
                // The same particle splats again, 0.2 units further along x, and here into its own
                // segment only.
                int32_t bx, bz;
                float w[4];
                CrowdSplatWeights(p->position[0] + 0.2f, p->position[1], exponent, bx, bz, w);
                // The range tests are needed beside the index: column 6 of row 0 would have number
                // 6, the same as column 0 of row 1, so a splat past the edge would otherwise be
                // counted in the wrong sub-cell.
                for (int k = 0; k < 4; ++k)
                    if (GridSegment::Sub(bx + ox[k], bz + oz[k]) == sub && bx + ox[k] >= 0 && bx + ox[k] < 6 &&
                        bz + oz[k] >= 0 && bz + oz[k] < 6)
                    {
                        s->flowFieldsWritten = true;
                        s->dynamicDiscomfort[sub] += w[k] * p->splatWeight * 0.5f;
                    }
            }
        }
    }
    // Speeds and costs are given the whole table, so they follow only when each segment has its
    // sums. SplatOurs makes the same two calls.
    for (uint64_t i = 0; i < table.Count(); ++i)
        if (GridSegment* s = table.At(i))
        {
            s->AverageVelocities();
            s->ComputeSpeedAndCost(table, crowd.Tuning());
        }
}

// Clears and finishes as GatherSplats does, so the two timings differ only in how the splats are
// made.
void SplatOurs(CrowdSimulation& crowd)
{
    GridSegmentTable& table = const_cast<GridSegmentTable&>(crowd.GetSegments());
    for (uint64_t i = 0; i < table.Count(); ++i)
        if (GridSegment* s = table.At(i))
            s->ClearFlowFields();
    crowd.SplatParticles(kStep);
    for (uint64_t i = 0; i < table.Count(); ++i)
        if (GridSegment* s = table.At(i))
        {
            s->AverageVelocities();
            s->ComputeSpeedAndCost(table, crowd.Tuning());
        }
}

// Folds the densities and one set of face costs into a single number. The weight k + 1 makes it
// depend on place: a density of 0.5 in sub-cell 3 adds 2, in sub-cell 4 it adds 2.5. The remainder
// keeps the face index inside its array.
double DensityDigest(const CrowdSimulation& crowd)
{
    double sum = 0.0;
    const GridSegmentTable& table = crowd.GetSegments();
    for (uint64_t i = 0; i < table.Count(); ++i)
        if (const GridSegment* s = table.At(i))
            for (uint32_t k = 0; k < kPaddedCount; ++k)
                sum += double(s->density[k]) * double(k + 1) + double(s->costPosX[k % kFaceCount]);
    return sum;
}

void SplatPair(BenchCrowd& b)
{
    CrowdSimulation& crowd = *b.crowd;
    const GridSegmentTable& table = crowd.GetSegments();
    std::vector<std::vector<const CrowdParticleRecord*>> bySegment(table.Count());
    // Sorted by segment before timing, so the gathering loop is not charged for it. Particles
    // whose segment index lies outside the table are left out.
    for (const CrowdGoalGroup* g : crowd.GoalGroups())
        for (const CrowdParticleRecord* p : g->particles)
            if (p->segment < table.Count())
                bySegment[p->segment].push_back(p);
    // The segments a particle's splat can reach: the 3 by 3 block of linked segments around it.
    auto linked = [&](uint64_t i, std::vector<uint64_t>& out) {
        // A segment is added only once, or its particles would be counted twice.
        for (const GridSegmentLinkMap& map : table.At(i)->links)
            map.ForEach([&](uint32_t, const GridSegmentLink& link) {
                if (std::find(out.begin(), out.end(), link.targetSegment) == out.end())
                    out.push_back(link.targetSegment);
            });
    };
    std::vector<std::vector<uint64_t>> around(table.Count());
    for (uint64_t i = 0; i < table.Count(); ++i)
        if (table.At(i))
        {
            around[i].push_back(i);
            linked(i, around[i]);
            // A copy, since linked appends to around[i] and would upset a loop over it. The second
            // round brings in the diagonal segments, which no single link reaches.
            const std::vector<uint64_t> first = around[i];
            for (uint64_t n : first)
                linked(n, around[i]);
        }
    double ours = 0, peer = 0;
    const bool ran = Bench::Pair("Splats, speeds and costs of 5000 particles on 5000 segments vs gathering per sub-cell",
                                 3.0, [&] { return Bench::Time([&] { SplatOurs(crowd); }); },
                                 [&] { return Bench::Time([&] { GatherSplats(crowd, bySegment, around); }); });
    if (!ran)
        return;
    // Both sides write into the same segments, so each is run once more and digested before the
    // other overwrites it.
    SplatOurs(crowd);
    ours = DensityDigest(crowd);
    GatherSplats(crowd, bySegment, around);
    peer = DensityDigest(crowd);
    // The two sides can add the same amounts in different orders, so a relative 1e-6 is allowed
    // for rounding.
    Bench::Check(std::fabs(ours - peer) <= 1e-6 * std::fabs(ours), "splat densities and costs");
}

// DetourCrowd on a navigation mesh that Recast builds from the same ground (the block of cells,
// one flat rectangle), with the same agents and goals as the crowd's. The mesh is built once,
// before any timing, as the crowd's segments are.
struct DetourPeer
{
    // Allocated with the object and freed in its destructor, so an early return from the
    // constructor still gives all three back.
    dtNavMesh* mesh = dtAllocNavMesh();
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    dtCrowd* crowd = dtAllocCrowd();
    bool ok = false;
    int polygons = 0;

    // Recast's usual steps over the ground's two triangles; false when a step fails.
    bool BuildMeshData(const BenchCrowd& b, unsigned char*& data, int& size)
    {
        const float w = float(kCols * 4), d = float(kRows * 4);
        const float verts[12] = {b.x0, 0.0f, b.z0, b.x0, 0.0f, b.z0 + d, b.x0 + w, 0.0f, b.z0 + d, b.x0 + w, 0.0f, b.z0};
        // Both triangles are wound so that their normals point up; Recast would not mark them
        // walkable otherwise.
        const int tris[6] = {0, 1, 2, 0, 2, 3};
        rcConfig cfg{};
        cfg.cs = 0.5f;
        cfg.ch = 0.2f;
        cfg.walkableSlopeAngle = 45.0f;
        // Recast takes these in voxels: a height of 2 becomes 10 steps of 0.2, a climb of 0.5
        // rounds down to 2 steps, and the radius of 0.15 rounds up to 1 cell of 0.5.
        cfg.walkableHeight = int(std::ceil(2.0f / cfg.ch));
        cfg.walkableClimb = int(std::floor(0.5f / cfg.ch));
        cfg.walkableRadius = int(std::ceil(0.15f / cfg.cs));
        cfg.maxEdgeLen = int(12.0f / cfg.cs);
        cfg.maxSimplificationError = 1.3f;
        cfg.minRegionArea = 8 * 8;
        cfg.mergeRegionArea = 20 * 20;
        cfg.maxVertsPerPoly = 6;
        cfg.detailSampleDist = 6.0f * cfg.cs;
        cfg.detailSampleMaxError = 1.0f * cfg.ch;
        rcCalcBounds(verts, 4, cfg.bmin, cfg.bmax);
        // The ground is flat, so its bounds have no height; one unit is added below and above.
        cfg.bmin[1] -= 1.0f;
        cfg.bmax[1] += 1.0f;
        rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
        rcContext ctx(false);
        rcHeightfield* hf = rcAllocHeightfield();
        rcCompactHeightfield* chf = rcAllocCompactHeightfield();
        rcContourSet* cset = rcAllocContourSet();
        rcPolyMesh* pmesh = rcAllocPolyMesh();
        rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
        unsigned char areas[2] = {0, 0};
        // built carries the outcome from stage to stage, so that a failure skips the rest but
        // still reaches the frees at the end.
        bool built = rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
        if (built)
        {
            rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, 4, tris, 2, areas);
            built = rcRasterizeTriangles(&ctx, verts, 4, tris, areas, 2, *hf, cfg.walkableClimb);
        }
        if (built)
        {
            rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
            rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
            rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
            // The order is fixed, as later calls work on what earlier ones left, and the chain
            // stops at the first failure.
            built = rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf) &&
                    rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) && rcBuildDistanceField(&ctx, *chf) &&
                    rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea) &&
                    rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset) &&
                    rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh) &&
                    rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh);
        }
        if (built)
        {
            // Detour's default filter passes only polygons with at least one flag set, so each one
            // gets flag 1.
            std::vector<unsigned short> flags(size_t(pmesh->npolys), 1);
            dtNavMeshCreateParams params{};
            params.verts = pmesh->verts;
            params.vertCount = pmesh->nverts;
            params.polys = pmesh->polys;
            params.polyAreas = pmesh->areas;
            params.polyFlags = flags.data();
            params.polyCount = pmesh->npolys;
            params.nvp = pmesh->nvp;
            params.detailMeshes = dmesh->meshes;
            params.detailVerts = dmesh->verts;
            params.detailVertsCount = dmesh->nverts;
            params.detailTris = dmesh->tris;
            params.detailTriCount = dmesh->ntris;
            params.walkableHeight = 2.0f;
            params.walkableRadius = 0.15f;
            params.walkableClimb = 0.5f;
            rcVcopy(params.bmin, pmesh->bmin);
            rcVcopy(params.bmax, pmesh->bmax);
            params.cs = cfg.cs;
            params.ch = cfg.ch;
            params.buildBvTree = true;
            polygons = pmesh->npolys;
            built = dtCreateNavMeshData(&params, &data, &size);
        }
        rcFreePolyMeshDetail(dmesh);
        rcFreePolyMesh(pmesh);
        rcFreeContourSet(cset);
        rcFreeCompactHeightfield(chf);
        rcFreeHeightField(hf);
        return built;
    }

    DetourPeer(const BenchCrowd& b)
    {
        unsigned char* data = nullptr;
        int size = 0;
        if (!BuildMeshData(b, data, size))
            return;
        // DT_TILE_FREE_DATA hands the data to the mesh, which frees it together with itself.
        if (dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA)))
            return;
        if (dtStatusFailed(query->init(mesh, 4096)))
            return;
        if (!crowd->init(int(kParticles), 0.5f, mesh))
            return;
        dtQueryFilter filter;
        const float ext[3] = {2.0f, 2.0f, 2.0f};
        std::vector<dtPolyRef> goalRefs;
        std::vector<std::array<float, 3>> goalPos;
        for (const fVector3& g : b.goalPoints)
        {
            float pos[3] = {g.X(), 0.0f, g.Z()}, nearest[3];
            dtPolyRef ref = 0;
            // Goals are snapped to the mesh, looking up to 2 units each way; a ref of 0 means that
            // no polygon was found.
            query->findNearestPoly(pos, ext, &filter, &ref, nearest);
            goalRefs.push_back(ref);
            goalPos.push_back({nearest[0], nearest[1], nearest[2]});
        }
        // The radius is that of the crowd's particles; the ranges come to 1.8 for collision and
        // 4.5 for path optimisation.
        dtCrowdAgentParams ap{};
        ap.radius = 0.15f;
        ap.height = 2.0f;
        ap.maxAcceleration = 8.0f;
        ap.maxSpeed = 1.2f;
        ap.collisionQueryRange = ap.radius * 12.0f;
        ap.pathOptimizationRange = ap.radius * 30.0f;
        ap.separationWeight = 2.0f;
        ap.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                         DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        ap.obstacleAvoidanceType = 0;
        int added = 0;
        for (uint32_t i = 0; i < kParticles; ++i)
        {
            const float pos[3] = {b.starts[i].X(), 0.0f, b.starts[i].Z()};
            const int id = crowd->addAgent(pos, &ap);
            if (id < 0)
                continue;
            ++added;
            crowd->requestMoveTarget(id, goalRefs[i % kGroups], goalPos[i % kGroups].data());
        }
        // A missing agent or goal would make this side's frame cheaper, so either one fails the
        // peer.
        ok = added == int(kParticles) &&
             std::find(goalRefs.begin(), goalRefs.end(), dtPolyRef(0)) == goalRefs.end();
    }
    // The crowd and the query use the mesh, so the mesh goes last.
    ~DetourPeer()
    {
        dtFreeCrowd(crowd);
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
    void Frame() { crowd->update(kStep, nullptr); }
};

void FramePair(uint32_t workers)
{
    {
        BenchCrowd b;
        b.crowd->SetConsumerCount(workers);
        DetourPeer peer(b);
        Bench::Check(peer.ok, "DetourCrowd navigation mesh and agents");
        // Warm both: the paths are planned over the first frames.
        for (int i = 0; i < 30; ++i)
        {
            b.Frame();
            peer.Frame();
        }
        // Per group: the sub-cells its last march made known, and the fields kept rather than marched.
        std::vector<double> oursMs, peerMs;
        // The counters also ran during set-up and warm-up, so the report subtracts these starting
        // values.
        const uint64_t keptBefore = b.crowd->Counters().fieldsKept.load();
        const uint64_t framesBefore = b.crowd->Counters().mainParts.load();
        uint64_t knownSum = 0, groupsSum = 0;
        // Reported with any number of workers: the frame's cost is the marches the crowd's design
        // runs every main part, and the target sits on the march against plain relaxation.
        Bench::Pair("Crowd frame of 5000 particles, 20 goal groups, " + std::to_string(workers) + " worker(s) on " +
                        std::to_string(Bench::UsableCores()) +
                        " cores vs DetourCrowd update on a Recast mesh of the same ground (" +
                        std::to_string(peer.polygons) + " polygons)",
                    0.0,
                    [&] {
                        const double t = Bench::WallTime([&] { b.Frame(); });
                        oursMs.push_back(t * 1e3);
                        for (const CrowdGoalGroup* g : b.crowd->GoalGroups())
                        {
                            knownSum += g->lastKnown;
                            ++groupsSum;
                        }
                        return t;
                    },
                    [&] {
                        const double t = Bench::WallTime([&] { peer.Frame(); });
                        peerMs.push_back(t * 1e3);
                        return t;
                    });
        // Sorts its own copy; an even count gives the upper of the two middle values, so 1, 2, 3,
        // 4 gives 3.
        auto median = [](std::vector<double> v) {
            if (v.empty())
                return 0.0;
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const uint64_t frames = b.crowd->Counters().mainParts.load() - framesBefore;
        if (!oursMs.empty())
            printf("  per frame: crowd %.1f ms, DetourCrowd %.1f ms (medians); per goal group %.0f sub-cells marched, "
                   "%.2f of %u fields kept a frame\n",
                   median(oursMs), median(peerMs), groupsSum ? double(knownSum) / double(groupsSum) : 0.0,
                   frames ? double(b.crowd->Counters().fieldsKept.load() - keptBefore) / double(frames) : 0.0, kGroups);
        uint32_t onGrid = uint32_t(b.crowd->GridParticles().size());
        Bench::Check(onGrid + uint32_t(b.crowd->OffGridParticles().size()) > 0, "crowd particles");
    }
}

// The crowd updates on a task fiber of the main thread, as the game world's crowd task does, so its
// waits for the consumers park the fiber instead of spinning the thread beside the workers.
// DetourCrowd's update runs on the same fiber.
void FramePairs(uint32_t workers)
{
    TaskScheduler::Init(workers);
    TaskScheduler::SetAffinityMask(0);
    // The record and workers live on this stack, which holds because RunAffinityThread returns
    // only after the task has stopped it.
    TaskRecord record;
    record.name = "Bench::CrowdFrame";
    record.flags = kTaskAffinityMain | 0x10000000u;
    record.userData = &workers;
    record.function = [](void* p) {
        FramePair(*static_cast<uint32_t*>(p));
        // Without this the main thread would stay in RunAffinityThread for ever.
        TaskScheduler::StopAffinityThread(kTaskAffinityMain);
    };
    TaskScheduler::Schedule(&record, nullptr);
    TaskScheduler::RunAffinityThread(kTaskAffinityMain);
    TaskScheduler::Shutdown();
}
} // namespace

// One crowd serves both pairs. The field pair goes first, on the face costs of the set-up frame,
// since the splat pair rewrites them.
KESTRO_BENCH_GROUP(CrowdFields)
{
    BenchCrowd b;
    FieldPair(b);
    SplatPair(b);
}

// Each call builds its own scheduler, crowd and mesh, so the run with eight workers does not start
// from positions the other left.
KESTRO_BENCH_GROUP(CrowdFrame)
{
    FramePairs(1);
    FramePairs(8);
}
