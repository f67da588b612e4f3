// The crowd object: construction and destruction, particles and their maps, the goal group queues,
// the grid lookups and the segments laid on it.
#include "Src/Game/Crowd/CrowdSimulation.h"

#include "Src/Game/Crowd/CrowdFields.h"
#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/Crowd/FastRandomState.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/tasks/TaskCounterWait.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>
#include <cmath>

namespace Game::Crowd
{
const uint32_t CrowdSimulation::kServiceTypeId = fTakeWorldServiceTypeId();

namespace
{
// Half the sum of the two start-up height constants (0.8 and 3.19).
constexpr float kSegmentHeightTolerance = 1.995f;

} // namespace

CrowdSimulation::CrowdSimulation()
{
    // The scheduler's threads, less the main and render ones when there are more than two.
    uint32_t threads = TaskScheduler::Get() ? TaskScheduler::ThreadCount() : 1;
    consumerCount = threads > 2 ? threads - 2 : threads;
    if (consumerCount == 0)
        consumerCount = 1;
}

CrowdSimulation::~CrowdSimulation()
{
    // Consumers and the route-graph task read goal groups and segments: let them end first.
    WaitForTaskCounterAnywhere(consumerCounter);
    WaitForTaskCounterAnywhere(navGraphTaskCounter);
    DisconnectPathGeometryReceiver();
    if (pathReceiver)
        pathReceiver->Release();
    delete groupChannel;
    delete[] groupChannelItems;
    for (CrowdGoalGroup* g : goalGroups)
        g->Release();
    for (auto& entry : pendingGoalGroupAdds)
        entry.second->Release();
    for (auto& entry : goalGroupsById)
        entry.second->Release();
    m_segments.DeleteAll();
}

void CrowdSimulation::SetUp(const CrowdLinks& links)
{
    m_links = links;
}

void CrowdSimulation::WaitForConsumers()
{
    WaitForTaskCounterAnywhere(consumerCounter);
}

void CrowdSimulation::WaitForRouteGraph()
{
    FinishNavGraphTask();
}

// --- particles -----------------------------------------------------------------------------------

CrowdParticleRecord* CrowdSimulation::LookupParticle(EntityID particle, bool& found)
{
    auto it = gridParticles.find(particle);
    if (it != gridParticles.end())
    {
        found = true;
        return &it->second;
    }
    it = newParticles.find(particle);
    if (it != newParticles.end())
    {
        found = true;
        return &it->second;
    }
    found = false;
    it = offGridParticles.find(particle);
    return it == offGridParticles.end() ? nullptr : &it->second;
}

CrowdParticleRecord* CrowdSimulation::FindParticle(EntityID particle, bool& free)
{
    auto it = gridParticles.find(particle);
    if (it != gridParticles.end())
    {
        free = heldParticles.count(particle) == 0;
        return &it->second;
    }
    it = newParticles.find(particle);
    if (it != newParticles.end())
    {
        free = true;
        return &it->second;
    }
    free = false;
    it = offGridParticles.find(particle);
    return it == offGridParticles.end() ? nullptr : &it->second;
}

void CrowdSimulation::PostOrphaned(EntityID particle)
{
    m_counters.orphans.fetch_add(1, std::memory_order_relaxed);
    if (!m_links.messaging)
        return;
    if (auto* msg = CrowdParticleOrphanedMessage::Create(*m_links.messaging, particle))
        m_links.messaging->Post(msg);
}

void CrowdSimulation::AddCrowdParticleEntity(EntityID particle)
{
    CrowdParticleRecord r;
    r.entity = particle;
    r.baseSpeed = r.speed = 1.0f + -0.15f + fRandomFloat(m_speedRandom) * 0.3f;
    TransformManager* tm = m_links.transforms;
    fTransformQ world{};
    if (tm)
    {
        r.transformIndex = tm->GetTransformIndex(particle);
        world = tm->GetWorldTransform(particle);
    }
    CrowdCellHit hit;
    GridSegment* s = nullptr;
    if (CrowdGrid::CellAt(world.position.X(), world.position.Z(), hit))
        s = FindSegmentAt(hit.cell, hit.subCell, world.position.Y());
    if (s && s->Walkable(hit.subCell))
    {
        if (tm && s->entity)
            tm->SetParent(particle, s->entity, true);
        r.segment = s->index;
        r.position[0] = hit.subX;
        r.position[1] = hit.subZ;
        newParticles[particle] = r;
        return;
    }
    offGridParticles[particle] = r;
    PostOrphaned(particle);
}

void CrowdSimulation::HoldParticle(EntityID particle)
{
    heldParticles.insert(particle);
    if (m_links.transforms)
        m_links.transforms->ClearParent(particle, true);
}

void CrowdSimulation::RemoveParticle(EntityID particle)
{
    newParticles.erase(particle);
    auto it = gridParticles.find(particle);
    if (it != gridParticles.end())
        DetachParticle(it->second);
    auto off = offGridParticles.find(particle);
    if (off != offGridParticles.end())
    {
        // An off-grid record can still sit on a goal group's list: take it off before it goes.
        if (off->second.goalGroupId != -1)
            if (CrowdGoalGroup* g = GetGoalGroup(off->second.goalGroupId))
            {
                g->RemoveParticle(&off->second);
                g->Release();
            }
        offGridParticles.erase(off);
    }
    // A goal queued for the particle goes with it.
    pendingParticleGoals.erase(particle);
}

void CrowdSimulation::DetachParticle(CrowdParticleRecord& record)
{
    const EntityID e = record.entity;
    if (m_links.goalManager)
        m_links.goalManager->SetParticleGoal(e, 0);
    if (record.goalGroupId != -1)
    {
        if (CrowdGoalGroup* g = GetGoalGroup(record.goalGroupId))
        {
            g->RemoveParticle(&record);
            g->Release();
        }
        record.goalGroupId = -1;
    }
    record.segment = kNoSegment;
    offGridParticles[e] = record;
    pendingParticleGoals.erase(e);
    gridParticles.erase(e);
}

void CrowdSimulation::CommitParticleChanges()
{
    for (EntityID e : std::set<EntityID>(heldParticles))
        RemoveParticle(e);
    heldParticles.clear();
    for (auto& entry : newParticles)
        gridParticles[entry.first] = entry.second;
    newParticles.clear();
}

void CrowdSimulation::ReattachParticle(EntityID particle, const fTransformQ& transform)
{
    bool free = false;
    CrowdParticleRecord* r = FindParticle(particle, free);
    if (!r || !free)
        return;
    CrowdCellHit hit;
    GridSegment* s = nullptr;
    if (CrowdGrid::CellAt(transform.position.X(), transform.position.Z(), hit))
        s = FindSegmentAt(hit.cell, hit.subCell, transform.position.Y());
    TransformManager* tm = m_links.transforms;
    if (s)
    {
        if (tm && s->entity)
            tm->SetParent(particle, s->entity, true);
        r->position[0] = hit.subX;
        r->position[1] = hit.subZ;
        r->segment = s->index;
    }
    else if (tm)
        tm->ClearParent(particle, true);
}

float CrowdSimulation::GetParticleDensity(EntityID particle)
{
    bool found = false;
    CrowdParticleRecord* r = LookupParticle(particle, found);
    if (!r || r->segment >= m_segments.Count())
        return 0.0f;
    GridSegment* s = m_segments.At(r->segment);
    if (!s)
        return 0.0f;
    const uint32_t sub = GridSegment::Sub(int32_t(r->position[0]), int32_t(r->position[1]));
    const float scale = tuning.maxDensity * 3.25f;
    return std::clamp(s->density[sub], 0.0f, scale) / scale;
}

fVector3 CrowdSimulation::GetParticlePosition(EntityID particle)
{
    auto it = gridParticles.find(particle);
    if (it != gridParticles.end())
        return fVector3(it->second.position[0] - 1.0f, it->second.height, it->second.position[1] - 1.0f);
    return GetEntityPosition(particle);
}

fVector3 CrowdSimulation::GetEntityPosition(EntityID entity)
{
    if (!m_links.transforms)
        return fVector3(0.0f, 0.0f, 0.0f);
    return m_links.transforms->GetWorldTransform(entity).position;
}

bool CrowdSimulation::GetParticleWorldPosition(EntityID particle, fVector3& out)
{
    auto it = gridParticles.find(particle);
    GridSegment* s = it == gridParticles.end() ? nullptr : m_segments.At(it->second.segment);
    if (!s)
    {
        out = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
        return false;
    }
    const CrowdParticleRecord& r = it->second;
    out = fVector3(s->origin[0] + r.position[0] - 1.0f, s->origin[1] + r.height, s->origin[2] + r.position[1] - 1.0f);
    return true;
}

void CrowdSimulation::GetParticleVelocity(EntityID particle, float out[2])
{
    bool found = false;
    const CrowdParticleRecord* r = LookupParticle(particle, found);
    out[0] = r ? r->velocity[0] : 0.0f;
    out[1] = r ? r->velocity[1] : 0.0f;
}

uint32_t CrowdSimulation::GetParticleAvoiding(EntityID particle)
{
    bool found = false;
    const CrowdParticleRecord* r = LookupParticle(particle, found);
    return r ? r->avoiding : 0u;
}

const float* CrowdSimulation::GetParticleAvoidance(EntityID particle)
{
    static const float kNoAvoidance[2] = {0.0f, 0.0f};
    bool found = false;
    const CrowdParticleRecord* r = LookupParticle(particle, found);
    return r ? r->avoidance : kNoAvoidance;
}

void CrowdSimulation::SetParticleSplatWeight(EntityID particle, float weight)
{
    bool free = false;
    if (CrowdParticleRecord* r = FindParticle(particle, free))
        r->splatWeight = weight;
}

void CrowdSimulation::SetParticleRadius(EntityID particle, float radius)
{
    bool free = false;
    if (CrowdParticleRecord* r = FindParticle(particle, free))
        r->radius = radius;
}

void CrowdSimulation::SetParticlePaused(EntityID particle, bool stop)
{
    bool free = false;
    if (CrowdParticleRecord* r = FindParticle(particle, free))
        r->speed = stop ? 0.0f : r->baseSpeed;
}

int32_t CrowdSimulation::GetParticleGoalGroup(EntityID particle)
{
    bool found = false;
    const CrowdParticleRecord* r = LookupParticle(particle, found);
    return r ? r->goalGroupId : -1;
}

uint8_t CrowdSimulation::GetParticleDetailLevel(EntityID particle)
{
    bool found = false;
    const CrowdParticleRecord* r = LookupParticle(particle, found);
    if (!found || !r || r->segment == kNoSegment)
        return 0;
    const GridSegment* s = m_segments.At(r->segment);
    return s ? s->detailLevel : 0;
}

void CrowdSimulation::GetParticleMotion(EntityID particle, fVector3& position, float velocity[2], uint32_t& avoiding,
                                        float avoidance[2], uint8_t& detail)
{
    // The maps in LookupParticle's order; only a grid particle has a grid position, the others
    // stand where their entity is.
    bool found = true;
    const CrowdParticleRecord* r = nullptr;
    auto it = gridParticles.find(particle);
    if (it != gridParticles.end())
    {
        r = &it->second;
        position = fVector3(r->position[0] - 1.0f, r->height, r->position[1] - 1.0f);
    }
    else
    {
        position = GetEntityPosition(particle);
        auto fresh = newParticles.find(particle);
        if (fresh != newParticles.end())
            r = &fresh->second;
        else
        {
            found = false;
            auto off = offGridParticles.find(particle);
            r = off == offGridParticles.end() ? nullptr : &off->second;
        }
    }
    velocity[0] = r ? r->velocity[0] : 0.0f;
    velocity[1] = r ? r->velocity[1] : 0.0f;
    avoiding = r ? r->avoiding : 0u;
    avoidance[0] = r ? r->avoidance[0] : 0.0f;
    avoidance[1] = r ? r->avoidance[1] : 0.0f;
    const GridSegment* s = found && r && r->segment != kNoSegment ? m_segments.At(r->segment) : nullptr;
    detail = s ? s->detailLevel : 0;
}

bool CrowdSimulation::GetHeightAt(const fTransformQ& at, fVector3& out)
{
    CrowdCellHit hit;
    if (!CrowdGrid::CellAt(at.position.X(), at.position.Z(), hit))
        return false;
    const GridSegment* s = FindSegmentAt(hit.cell, hit.subCell, at.position.Y());
    if (!s)
        return false;
    const float y = s->origin[1] + s->SampleHeight(hit.subX, hit.subZ);
    out = fVector3(y, y, y, y);
    return true;
}

// --- goal groups ---------------------------------------------------------------------------------

void CrowdSimulation::QueueGoalGroupAdd(int32_t id, CrowdGoalGroup* group)
{
    group->AddRef();
    pendingGoalGroupAdds.emplace_back(id, group);
}

void CrowdSimulation::QueueGoalGroupRemoval(int32_t id)
{
    pendingGoalGroupRemovals.push_back(id);
}

CrowdGoalGroup* CrowdSimulation::GetGoalGroup(int32_t id)
{
    auto it = goalGroupsById.find(id);
    if (it != goalGroupsById.end())
    {
        it->second->AddRef();
        return it->second;
    }
    for (auto& entry : pendingGoalGroupAdds)
        if (entry.first == id)
        {
            entry.second->AddRef();
            return entry.second;
        }
    return nullptr;
}

void CrowdSimulation::QueueParticleGoal(EntityID particle, int32_t goalGroupId)
{
    pendingParticleGoals[particle] = goalGroupId;
}

// --- grid ----------------------------------------------------------------------------------------

GridSegment* CrowdSimulation::FindSegmentAt(uint32_t cell, uint32_t subCell, float height) const
{
    if (cell >= kGridCellCount || subCell >= kPaddedCount)
        return nullptr;
    for (uint64_t index : m_grid.SegmentsOf(cell))
    {
        GridSegment* s = m_segments.At(index);
        float h;
        if (s && s->FirstSample(subCell, h) && std::fabs(s->origin[1] + h - height) <= kSegmentHeightTolerance)
            return s;
    }
    return nullptr;
}

bool CrowdSimulation::NeighbourSubCell(const GridSegment& s, uint32_t sub, uint32_t direction,
                                       GridSegment*& outSegment, uint32_t& outSub) const
{
    const int32_t col = int32_t(sub % kPaddedSide), row = int32_t(sub / kPaddedSide);
    const int32_t dc[4] = {0, 0, 1, -1}, dr[4] = {1, -1, 0, 0};
    const int32_t nc = col + dc[direction], nr = row + dr[direction];
    if (nc < 0 || nr < 0 || nc >= kPaddedSide || nr >= kPaddedSide)
        return false;
    const uint32_t n = GridSegment::Sub(nc, nr);
    if (s.blocked[n] & 1u)
        if (const GridSegmentLink* link = s.LinkFrom(direction, sub))
            if (GridSegment* t = m_segments.At(link->targetSegment))
            {
                outSegment = t;
                outSub = link->targetSubCell;
                return true;
            }
    outSegment = m_segments.At(s.index);
    outSub = n;
    return true;
}

void CrowdSimulation::NumberSegmentCells()
{
    // The numbering moves only with the segments. Every frame runs this, on whichever worker holds
    // the update, and consumers read the offsets and the ordinal list: what stays the same is not
    // written again, so those lines stay shared between the cores.
    uint32_t total = 0;
    size_t ordinal = 0;
    bool moved = false;
    for (uint64_t i = 0; i < m_segments.Count(); ++i)
        if (GridSegment* s = m_segments.At(i))
        {
            if (s->cellOffset != int32_t(total))
            {
                s->cellOffset = int32_t(total);
                moved = true;
            }
            if (ordinal == m_segmentsByOrdinal.size())
            {
                m_segmentsByOrdinal.push_back(s);
                moved = true;
            }
            else if (m_segmentsByOrdinal[ordinal] != s)
            {
                m_segmentsByOrdinal[ordinal] = s;
                moved = true;
            }
            ++ordinal;
            total += uint32_t(s->width * s->height);
        }
    if (ordinal != m_segmentsByOrdinal.size())
    {
        m_segmentsByOrdinal.resize(ordinal);
        moved = true;
    }
    // A new segment starts unnumbered (-1), so any change of the set shows as a move.
    if (moved)
    {
        segmentsByCellOffset.clear();
        for (GridSegment* s : m_segmentsByOrdinal)
            segmentsByCellOffset[s->cellOffset] = s;
    }
    m_totalCellCount = total;
}

uint64_t CrowdSimulation::AddGridSegment(uint32_t cell, float groundHeight, EntityID entity, uint32_t coverMask)
{
    if (cell >= kGridCellCount)
        return kNoSegment;
    float x, z;
    CrowdGrid::CellCorner(cell, x, z);
    auto* s = new GridSegment(cell, entity, x, groundHeight, z);
    s->heightSamples = segmentHeightSamples;
    for (int32_t row = 1; row <= kSubCellsPerSide; ++row)
        for (int32_t col = 1; col <= kSubCellsPerSide; ++col)
            if (coverMask >> ((col - 1) + 4 * (row - 1)) & 1u)
                s->SetCovered(col, row, true);
    // Laid by hand: the caller holds its one use, so the collection of unused segments keeps it.
    s->useCount = 1;
    const uint64_t index = m_segments.Add(s);
    if (m_links.transforms && entity)
        s->transformIndex = m_links.transforms->GetTransformIndex(entity);
    m_grid.AddSegment(cell, index);
    s->ClearFlowFields();
    for (CrowdGoalGroup* g : goalGroups)
        g->AddSegmentLayers(index);
    SegmentLayoutChanged();
    changedSegments.insert(index);
    return index;
}

bool CrowdSimulation::LinkSegments(uint64_t ia, uint64_t ib)
{
    GridSegment* a = m_segments.At(ia);
    GridSegment* b = m_segments.At(ib);
    if (!a || !b)
        return false;
    const int32_t ac = int32_t(a->cell % kGridCellsPerSide), ar = int32_t(a->cell / kGridCellsPerSide);
    const int32_t bc = int32_t(b->cell % kGridCellsPerSide), br = int32_t(b->cell / kGridCellsPerSide);
    // Direction from a to b.
    uint32_t dir;
    if (bc == ac + 1 && br == ar)
        dir = kDirPosCol;
    else if (bc == ac - 1 && br == ar)
        dir = kDirNegCol;
    else if (br == ar + 1 && bc == ac)
        dir = kDirPosRow;
    else if (br == ar - 1 && bc == ac)
        dir = kDirNegRow;
    else
        return false;
    const uint32_t back = dir ^ 1u;
    for (int32_t k = 1; k <= kSubCellsPerSide; ++k)
    {
        int32_t col = k, row = k, tcol = k, trow = k;
        switch (dir)
        {
        case kDirPosCol: col = 4; tcol = 1; break;
        case kDirNegCol: col = 1; tcol = 4; break;
        case kDirPosRow: row = 4; trow = 1; break;
        default: row = 1; trow = 4; break;
        }
        const uint32_t from = GridSegment::Sub(col, row), to = GridSegment::Sub(tcol, trow);
        if (!a->Walkable(from) || !b->Walkable(to))
            continue;
        // The kind names the side of the target the step enters: the opposite of its direction.
        a->links[dir].Set(from, GridSegmentLink{uint8_t(back), to, ib, 0.0f, 0.0f});
        b->links[back].Set(to, GridSegmentLink{uint8_t(dir), from, ia, 0.0f, 0.0f});
        // An edge sub-cell always has a face towards the neighbour; initialised for the optimisers
        // that cannot see it.
        uint32_t face = 0;
        bool xFace = false;
        GridSegment::FaceOf(from, dir, face, xFace);
        (xFace ? a->linkedX : a->linkedZ).Set(face);
        (xFace ? a->openX : a->openZ).Set(face);
        GridSegment::FaceOf(to, back, face, xFace);
        (xFace ? b->linkedX : b->linkedZ).Set(face);
        (xFace ? b->openX : b->openZ).Set(face);
        a->StepsChanged();
        b->StepsChanged();
    }
    return true;
}

void CrowdSimulation::SetSubCellCovered(uint64_t segment, int32_t col, int32_t row, bool covered)
{
    if (GridSegment* s = m_segments.At(segment))
    {
        s->SetCovered(col, row, covered);
        changedSegments.insert(segment);
    }
}

void CrowdSimulation::RemoveGridSegment(uint64_t index)
{
    GridSegment* s = m_segments.At(index);
    if (!s)
        return;
    // Links of other segments towards this one go first.
    for (const GridSegmentLinkMap& map : s->links)
        map.ForEach([&](uint32_t, const GridSegmentLink& link) {
            GridSegment* t = m_segments.At(link.targetSegment);
            const uint32_t back = link.kind;
            const GridSegmentLink* towards = t ? t->links[back].Find(link.targetSubCell) : nullptr;
            if (!towards || towards->targetSegment != index)
                return;
            uint32_t face = 0;
            bool xFace = false;
            GridSegment::FaceOf(link.targetSubCell, back, face, xFace);
            (xFace ? t->linkedX : t->linkedZ).Clear(face);
            (xFace ? t->openX : t->openZ).Clear(face);
            t->links[back].Erase(link.targetSubCell);
            t->StepsChanged();
        });
    for (CrowdGoalGroup* g : goalGroups)
        g->RemoveSegmentLayers(index);
    SegmentLayoutChanged();
    m_grid.RemoveSegment(s->cell, index);
    if (m_links.entities && s->entity)
        m_links.entities->DestroySegmentEntity(s->entity);
    delete m_segments.Remove(index);
    changedSegments.insert(index);
}

// --- discs ---------------------------------------------------------------------------------------

void CrowdSimulation::SetObstacle(const fVector3& centre, float radius, bool add)
{
    // Obstacles shape nothing yet: the cells under the disc are only walked.
    (void)add;
    CrowdWalkDiscSamples(centre.X(), centre.Z(), radius, [](float x, float z) { (void)CrowdGrid::CellIndexAt(x, z); });
}

void CrowdSimulation::SetDiscomfort(const fVector3& centre, float radius, float strength, bool add)
{
    AddDiscomfortDisc(centre, radius, strength, add);
}

// --- standing points -----------------------------------------------------------------------------

fTransformQ RandomCrowdPointNear(EntityID entity, CrowdSimulation& crowd, TransformManager& transforms)
{
    fTransformQ out = transforms.GetWorldTransform(entity);
    const float u1 = crowd.DrawRandom();
    crowd.DrawRandom();
    const float u3 = crowd.DrawRandom();
    const float y = out.position.Y();
    out.position = fVector3(out.position.X() + (2.0f * u1 - 1.0f), y - 2.0f, out.position.Z() + (2.0f * u3 - 1.0f),
                            out.position.W());
    fVector3 ground;
    out.position[1] = crowd.GetHeightAt(out, ground) ? ground.Y() : y;
    return out;
}
} // namespace Game::Crowd
