// The path-section intake: 'pgum' batches become pending sections, the oldest of which is prepared
// (cells rasterised, segments requested) and completed once its segment entities exist; and the
// route graph's rebuild and queries over the committed parts.
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "kestro/src/core/tasks/TaskCounterWait.h"

#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/Paths/PathGeometryUpdateMessage.h"
#include "Src/Game/Paths/PathSystem.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace Game::Crowd
{
using PathsLib::IPathPart;
using PathsLib::PathPartRef;

namespace
{
constexpr float kUncoveredDiscomfort = 0.15f;

uint32_t BaseSample(uint32_t sub)
{
    return 24u * (sub / kPaddedSide) + 2u * (sub % kPaddedSide);
}

// The padded sub-cell next to `sub` in a direction inside one segment; false off its 6 by 6.
bool StepInside(uint32_t sub, uint32_t d, uint32_t& out)
{
    int32_t col = int32_t(sub % kPaddedSide), row = int32_t(sub / kPaddedSide);
    const int32_t dc[4] = {0, 0, 1, -1}, dr[4] = {1, -1, 0, 0};
    col += dc[d];
    row += dr[d];
    if (col < 0 || row < 0 || col >= kPaddedSide || row >= kPaddedSide)
        return false;
    out = GridSegment::Sub(col, row);
    return true;
}

void SetSample(GridSegment& s, uint32_t index, float worldHeight)
{
    if (index >= s.heights.size())
        return;
    s.heights[index] = worldHeight - s.origin[1];
    s.heightValid.Set(index);
}

bool FiniteBox(const PathsLib::PathPartBounds& b)
{
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(b.min[i]) || !std::isfinite(b.max[i]))
            return false;
    return true;
}

// The lattice points min + 4 k (k >= 0, up to max + one cell) of one axis that lie in [lo, hi):
// the first and the count. Worked in double from the first point inside, so a box far beyond the
// grid costs no more than one across it.
bool LatticeRange(double min, double max, double lo, double hi, double& first, int64_t& count)
{
    const double end = std::min(max + kCellSize, hi);
    first = min;
    if (min < lo)
    {
        const double r = std::fmod(min - lo, double(kCellSize));
        first = lo + (r < 0.0 ? r + kCellSize : r);
    }
    if (!(first <= end))
        return false;
    count = int64_t(std::floor((end - first) / kCellSize)) + 1;
    // The point on the upper bound itself is outside.
    if (first + double(kCellSize) * double(count - 1) >= hi)
        --count;
    return count > 0;
}

// The part's containment outline extent on x and z, widened by a cell: no lattice point further
// out can take a covered sub-cell. False for no outline or a point that is not finite.
bool OutlineExtent(const IPathPart& part, double lo[2], double hi[2])
{
    const PathsLib::PathOutline* outline = part.GetContainmentOutline();
    if (!outline || outline->Count() == 0)
        return false;
    lo[0] = lo[1] = 1e300;
    hi[0] = hi[1] = -1e300;
    for (uint64_t i = 0; i < outline->Count(); ++i)
    {
        const fVector3& p = (*outline)[i];
        if (!std::isfinite(p.X()) || !std::isfinite(p.Z()))
            return false;
        lo[0] = std::min(lo[0], double(p.X()) - kCellSize);
        hi[0] = std::max(hi[0], double(p.X()) + kCellSize);
        lo[1] = std::min(lo[1], double(p.Z()) - kCellSize);
        hi[1] = std::max(hi[1], double(p.Z()) + kCellSize);
    }
    return true;
}

// The parts of a map keyed by address, sorted by NavPartOrder.
template <typename Map, typename PartOf>
std::vector<PathPartRef> InPartOrder(const Map& map, PartOf partOf)
{
    std::vector<PathPartRef> parts;
    parts.reserve(map.size());
    for (const auto& entry : map)
        if (PathPartRef p = partOf(entry))
            parts.push_back(std::move(p));
    std::sort(parts.begin(), parts.end(),
              [](const PathPartRef& a, const PathPartRef& b) { return NavPartOrder()(a.Get(), b.Get()); });
    return parts;
}

void YieldToScheduler()
{
    if (TaskScheduler::CurrentTaskFiber())
        TaskScheduler::Yield();
}
} // namespace

// --- receiver ------------------------------------------------------------------------------------

void CrowdSimulation::ConnectPathGeometryReceiver()
{
    if (pathReceiverConnected || !m_links.messaging)
        return;
    if (!pathReceiver)
        pathReceiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnPathGeometryMessages(b); });
    if (const MessageTypeInfo* type = m_links.messaging->FindType(PathsLib::PathGeometryUpdateMessage::kCode))
    {
        m_links.messaging->GetQueue(type->typeIndex).AddReceiver(&pathReceiver, Messaging::ReceiverKind::Any);
        pathReceiverConnected = true;
    }
}

void CrowdSimulation::DisconnectPathGeometryReceiver()
{
    if (pathReceiverConnected)
        if (const MessageTypeInfo* type = m_links.messaging->FindType(PathsLib::PathGeometryUpdateMessage::kCode))
            m_links.messaging->GetQueue(type->typeIndex).RemoveReceiver(&pathReceiver);
    pathReceiverConnected = false;
}

void CrowdSimulation::OnPathGeometryMessages(const Messaging::MessageBatch& batch)
{
    std::vector<const PathsLib::PathGeometryUpdatePayload*> payloads;
    for (uint64_t i = 0; i < batch.Count(); ++i)
        if (batch[i] && batch[i]->code == PathsLib::PathGeometryUpdateMessage::kCode)
            payloads.push_back(static_cast<const PathsLib::PathGeometryUpdateMessage*>(batch[i])->payload.Get());
    TakePathGeometryPayloads(payloads);
}

void CrowdSimulation::TakePathGeometryPayloads(const std::vector<const PathsLib::PathGeometryUpdatePayload*>& payloads)
{
    // One batch can hold several commits' payloads (a script commits more than once in a frame):
    // a part laid by one and dropped by a later one is dropped, so each part enters the section
    // once, with the last thing the batch did to it, at the place it first came in.
    std::vector<PendingSectionPart> parts;
    std::map<const IPathPart*, size_t> slotOf;
    auto take = [&](const PathPartRef& part, uint8_t added) {
        if (!part || !IsCrowdWalkablePart(*part))
            return;
        const auto [slot, isNew] = slotOf.emplace(part.Get(), parts.size());
        if (isNew)
            parts.push_back(PendingSectionPart{part, added});
        else
            parts[slot->second].added = added;
    };
    for (const PathsLib::PathGeometryUpdatePayload* payload : payloads)
    {
        // A preview's record is for the renderers only.
        if (!payload || payload->preview)
            continue;
        // Both sets are keyed by address, which differs from run to run: they are taken in part
        // order, so a section's segments are made, numbered and marched over in the same order.
        for (const PathPartRef& p : InPartOrder(payload->dropped, [](const auto& entry) { return entry.second; }))
            take(p, 0);
        for (const PathPartRef& p : InPartOrder(payload->states, [](const auto& entry) { return entry.second.first; }))
            take(p, 1);
    }
    if (parts.empty())
        return;
    std::lock_guard<std::recursive_mutex> guard(sectionLock);
    static std::atomic<uint64_t> s_localTokens{1};
    const uint64_t token =
        m_links.entities ? m_links.entities->TakeRequestToken() : s_localTokens.fetch_add(1, std::memory_order_relaxed);
    pendingSections.push_back(PendingPathSection{token, 0});
    for (PendingSectionPart& part : parts)
        pendingSectionParts.emplace(token, std::move(part));
}

bool CrowdSimulation::ArePathSectionsPending() const
{
    std::lock_guard<std::recursive_mutex> guard(sectionLock);
    return !pendingSections.empty();
}

uint64_t CrowdSimulation::PendingSectionCount() const
{
    std::lock_guard<std::recursive_mutex> guard(sectionLock);
    return pendingSections.size();
}

// --- sections ------------------------------------------------------------------------------------

void CrowdSimulation::ProcessPendingPathSection()
{
    // Consumers of the last hand-out read segments and layers: an inactive world waits for them.
    if (VoxelTerrainEntity() == 0 || consumerCounter.Get() != 0)
        return;
    std::lock_guard<std::recursive_mutex> guard(sectionLock);
    if (pendingSections.empty())
        return;
    PendingPathSection& section = pendingSections.front();
    const uint64_t token = section.token;
    if (!section.prepared)
    {
        PrepareSection(token);
        section.prepared = 1;
    }
    if (m_links.entities && !m_links.entities->HaveRequestsCompleted(token))
        return;
    CompleteSection(token);
    newSegmentsBySection.erase(token);
    pendingSectionParts.erase(token);
    replacedPartCells.erase(token);
    pendingSections.erase(pendingSections.begin());
    ++m_pathCounters.sectionsCompleted;
}

void CrowdSimulation::PrepareSection(uint64_t token)
{
    auto range = pendingSectionParts.equal_range(token);
    for (auto it = range.first; it != range.second; ++it)
    {
        if (!it->second.added)
            continue;
        const PathPartRef& part = it->second.part;
        PartCellList& list = partCells[part.Get()];
        // A part laid already gives its old cells back when the section completes.
        if (!list.cells.empty())
            replacedPartCells[token].push_back(std::move(list));
        list = PartCellList{};
        list.part = part;
        const PathsLib::PathPartBounds* bounds = part->GetBounds();
        // A damaged box (not finite) takes no cells; a huge one walks only the grid, and only the
        // lattice points near the part's own outline.
        double lo[2] = {kGridLowerCorner, kGridLowerCorner};
        double hi[2] = {kGridLowerCorner + kGridExtent, kGridLowerCorner + kGridExtent};
        double olo[2], ohi[2];
        if (OutlineExtent(*part, olo, ohi))
            for (int i = 0; i < 2; ++i)
            {
                lo[i] = std::max(lo[i], olo[i]);
                hi[i] = std::min(hi[i], ohi[i]);
            }
        double fx, fz;
        int64_t nx, nz;
        if (bounds && FiniteBox(*bounds) && LatticeRange(bounds->min.X(), bounds->max.X(), lo[0], hi[0], fx, nx) &&
            LatticeRange(bounds->min.Z(), bounds->max.Z(), lo[1], hi[1], fz, nz))
        {
            std::set<uint32_t> visited;
            for (int64_t kx = 0; kx < nx; ++kx)
                for (int64_t kz = 0; kz < nz; ++kz)
                {
                    const float x = float(fx + double(kCellSize) * double(kx));
                    const float z = float(fz + double(kCellSize) * double(kz));
                    const uint32_t cell = CrowdGrid::CellIndexAt(x, z);
                    if (cell != kNoCell && visited.insert(cell).second)
                        RasterisePart(*part, cell, list.cells);
                }
        }
        AssignSegments(token, list.cells);
        for (const PartCell& pc : list.cells)
            if (GridSegment* s = m_segments.At(pc.segment))
                ++s->useCount;
    }
}

void CrowdSimulation::RemovePartCells(PartCellList& list)
{
    for (const PartCell& pc : list.cells)
    {
        GridSegment* s = m_segments.At(pc.segment);
        if (!s)
            continue;
        --s->useCount;
        const int8_t before = s->coverage[pc.subCell];
        s->coverage[pc.subCell] = int8_t(before - 1);
        s->StepsChanged();
        changedSegments.insert(pc.segment);
        if (before > 0 && before - 1 <= 0)
        {
            for (const PartCellSample& sample : pc.samples)
                if (pc.firstSample + sample.offset < s->heights.size())
                    s->heightValid.Clear(pc.firstSample + sample.offset);
            for (uint32_t d = 0; d < 4; ++d)
            {
                GridSegment* t = nullptr;
                uint32_t n = 0;
                if (NeighbourSubCell(*s, pc.subCell, d, t, n) && t)
                    t->staticDiscomfort[n] += kUncoveredDiscomfort;
            }
        }
    }
    if (list.part)
        UnlinkPartFaces(list.cells, *list.part);
}

void CrowdSimulation::CarrySeamHeights(const PartCell& pc)
{
    GridSegment* S = m_segments.At(pc.segment);
    if (!S)
        return;
    const uint32_t s = pc.subCell;
    for (uint32_t d = 0; d < 4; ++d)
    {
        uint32_t p;
        if (!StepInside(s, d, p) || !(S->blocked[p] & 1u))
            continue;
        const GridSegmentLink* link = S->LinkFrom(d, s);
        GridSegment* T = link ? m_segments.At(link->targetSegment) : nullptr;
        if (!T || T == S)
            continue;
        const uint32_t n = link->targetSubCell, k = link->kind;
        uint32_t b;
        if (!StepInside(n, k, b))
            continue;
        for (const PartCellSample& sample : pc.samples)
        {
            SetSample(*T, BaseSample(b) + sample.offset, sample.height);
            const uint32_t from = BaseSample(n) + sample.offset;
            if (from < T->heights.size())
                SetSample(*S, BaseSample(p) + sample.offset, T->heights[from] + T->origin[1]);
        }
        for (uint32_t i = 0; i < 4; ++i)
        {
            if (i == k || i == d)
                continue;
            uint32_t e;
            if (!StepInside(p, i, e))
                continue;
            const GridSegmentLink* side = T->LinkFrom(i, n);
            GridSegment* U = side ? m_segments.At(side->targetSegment) : nullptr;
            if (!U || U == T)
                continue;
            const uint32_t m = side->targetSubCell;
            uint32_t f1, f;
            if (!StepInside(m, side->kind, f1) || !StepInside(f1, k, f))
                continue;
            for (const PartCellSample& sample : pc.samples)
            {
                SetSample(*U, BaseSample(f) + sample.offset, sample.height);
                const uint32_t from = BaseSample(m) + sample.offset;
                if (from < U->heights.size())
                    SetSample(*S, BaseSample(e) + sample.offset, U->heights[from] + U->origin[1]);
            }
        }
    }
}

void CrowdSimulation::CompleteSection(uint64_t token)
{
    auto range = pendingSectionParts.equal_range(token);
    std::set<const IPathPart*> added;
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.added)
            added.insert(it->second.part.Get());
    // 1. Removals, the old cells of re-laid parts among them.
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second.added || added.count(it->second.part.Get()))
            continue;
        auto cells = partCells.find(it->second.part.Get());
        if (cells == partCells.end())
            continue;
        RemovePartCells(cells->second);
        partCells.erase(cells);
    }
    auto replaced = replacedPartCells.find(token);
    if (replaced != replacedPartCells.end())
        for (PartCellList& list : replaced->second)
            RemovePartCells(list);
    // 2. The new segments join their cells.
    auto created = newSegmentsBySection.find(token);
    if (created != newSegmentsBySection.end())
        for (const NewSegmentEntry& e : created->second)
            if (GridSegment* s = m_segments.At(e.segment))
            {
                s->transformIndex =
                    m_links.transforms && s->entity ? m_links.transforms->GetTransformIndex(s->entity) : 0xFFFFFFFFu;
                const uint32_t cell = CrowdGrid::CellIndexAt(e.position[0], e.position[2]);
                m_grid.AddSegment(cell == kNoCell ? uint32_t(e.cell) : cell, e.segment);
            }
    // 3. Additions: coverage and faces, heights, then the seams between segments.
    std::vector<PartCellList*> lists;
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.added)
        {
            auto cells = partCells.find(it->second.part.Get());
            if (cells != partCells.end())
                lists.push_back(&cells->second);
        }
    for (PartCellList* list : lists)
    {
        for (const PartCell& pc : list->cells)
            if (GridSegment* s = m_segments.At(pc.segment))
            {
                s->coverage[pc.subCell] = int8_t(s->coverage[pc.subCell] + 1);
                s->StepsChanged();
                changedSegments.insert(pc.segment);
            }
        LinkPartFaces(list->cells, *list->part);
    }
    for (PartCellList* list : lists)
        for (const PartCell& pc : list->cells)
            if (GridSegment* s = m_segments.At(pc.segment))
                for (const PartCellSample& sample : pc.samples)
                    SetSample(*s, pc.firstSample + sample.offset, sample.height);
    for (PartCellList* list : lists)
        for (const PartCell& pc : list->cells)
            CarrySeamHeights(pc);
    // A removal closes faces that overlapping parts still open, and a part laid before its
    // neighbour's segment existed could not link across its end: every laid part opens its faces
    // again, so the surface is the same whatever order the sections came in.
    for (auto& entry : partCells)
        if (entry.second.part && !added.count(entry.first))
            LinkPartFaces(entry.second.cells, *entry.second.part);
    // 4.
    RemoveSegmentsWithoutParts();
}

// --- route graph ---------------------------------------------------------------------------------

void CrowdSimulation::SetPathSystem(EntityID system)
{
    PathsLib::PathSystem* resolved = m_links.entities ? m_links.entities->FindPathSystem(system) : nullptr;
    SetPathSystemDirect(system, resolved);
}

void CrowdSimulation::SetPathSystemDirect(EntityID entity, PathsLib::PathSystem* system)
{
    pathSystemEntity.store(entity, std::memory_order_release);
    pathSystem = system;
}

void CrowdSimulation::RebuildNavGraph()
{
    if (BuildNavGraphBack())
        PublishNavGraphBack();
}

bool CrowdSimulation::BuildNavGraphBack()
{
    if (!pathSystem)
        return false;
    navGraphBack->Build(navConnections, navGoals, &YieldToScheduler);
    return true;
}

void CrowdSimulation::PublishNavGraphBack()
{
    navGraphLock.AcquireExclusive();
    std::swap(navGraph, navGraphBack);
    navGraphLock.ReleaseExclusive();
}

void CrowdSimulation::FinishNavGraphTask()
{
    if (!navGraphTaskInFlight)
        return;
    WaitForTaskCounterAnywhere(navGraphTaskCounter);
    navGraphTaskInFlight = 0;
    if (navGraphTaskBuilt)
        PublishNavGraphBack();
    navGraphTaskBuilt = false;
}

void CrowdSimulation::CopyPathConnections()
{
    navConnections.clear();
    navConnectionParts.clear();
    navGoals.clear();
    navGoalParts.clear();
    if (!pathSystem)
        return;
    for (const auto& entry : pathSystem->Connections())
    {
        if (!entry.second.part)
            continue;
        navConnectionParts.push_back(entry.second.part);
        std::vector<PathPartRef>& ends = navConnections[entry.first];
        for (const PathPartRef& p : entry.second.ends)
            if (p)
                ends.push_back(p);
    }
    // The goals' parts are found here, in the frame, through the spatial database: the rebuild
    // runs beside the frames, while the frame moves the database's entries.
    for (CrowdGoalGroup* g : goalGroups)
    {
        int32_t id = -1;
        for (const auto& entry : goalGroupsById)
            if (entry.second == g)
            {
                id = entry.first;
                break;
            }
        g->lock.AcquireShared();
        for (const auto& cells : g->goalCellsByEntity)
            for (const GoalCell& gc : cells.second)
            {
                if (gc.cell >= kGridCellCount)
                    continue;
                float x, z;
                CrowdGrid::SubCellCentre(uint32_t(gc.cell), gc.subCell % kPaddedSide, gc.subCell / kPaddedSide, x, z);
                PathPartRef part;
                uint64_t end = 0;
                if (pathSystem->FindPart(fVector3(x, gc.height, z), part, end, nullptr) && part &&
                    navConnections.count(part.Get()))
                {
                    navGoals.emplace(part.Get(), id);
                    navGoalParts.push_back(part);
                }
            }
        g->lock.ReleaseShared();
    }
}

void CrowdSimulation::NavGraphTaskBody(void* data)
{
    // Built beside the frames, published by the frame that waits for it: routes change at a frame
    // the frame count decides, never at the moment the task happens to end.
    auto* crowd = static_cast<CrowdSimulation*>(data);
    crowd->navGraphTaskBuilt = crowd->BuildNavGraphBack();
}

uint32_t CrowdSimulation::FindRoute(EntityID goal, const fVector3& from, std::vector<fVector3>* waypoints, float* cost)
{
    navGraphLock.AcquireShared();
    uint32_t result = kNavRouteNone;
    const int32_t id = m_links.goalManager ? m_links.goalManager->GoalGroupOf(goal) : -1;
    if (id != -1)
    {
        const fTransformQ* local = m_links.transforms ? m_links.transforms->GetLocalTransform(goal) : nullptr;
        const fVector3 target = local ? local->position : fVector3(0.0f, 0.0f, 0.0f);
        PathPartRef part;
        uint64_t end = 0;
        if (!pathSystem || !pathSystem->FindPart(from, part, end, nullptr) || !part)
            result = kNavRouteNoStart;
        else
        {
            float c = 0.0f;
            result = navGraph->SearchRoute(part.Get(), target, id, c, waypoints, nullptr);
            if (cost && result == kNavRouteFound)
                *cost = c;
        }
    }
    navGraphLock.ReleaseShared();
    return result;
}
} // namespace Game::Crowd
