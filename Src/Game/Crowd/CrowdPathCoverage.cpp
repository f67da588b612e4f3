// Path part coverage of the crowd grid: which sub-cells a part covers and at what heights, the
// segments they fall on, the faces opened and linked inside a part and across its ends, and the
// collection of segments no part uses. Runs only in the crowd's main part or the intake, with no
// consumer reading segments.
#include "Src/Game/Crowd/CrowdSimulation.h"

#include "Src/Game/Paths/PathPartBuilder.h"
#include "Src/Game/Crowd/CrowdGoalComponentManager.h"

#include <algorithm>
#include <cmath>

namespace Game::Crowd
{
using PathsLib::IPathPart;

namespace
{
// Two heights are one level below this difference (half of 0.8 + 3.19).
constexpr float kLevelTolerance = 1.995f;
// The most a grounded part's rise widens its ground search (a damaged box reaches no further).
constexpr float kMaxGroundReach = 64.0f;
// The part of an end's width that particles may step across.
constexpr float kEndMargin = 0.88f;
// Sample offsets of a sub-cell's four height samples, in the order (0, 1), (1, 1), (0, 0), (1, 0).
constexpr uint32_t kSampleOffsets[4] = {12, 13, 0, 1};
constexpr int32_t kSampleI[4] = {0, 1, 0, 1};
constexpr int32_t kSampleJ[4] = {1, 1, 0, 0};

bool PositiveDirection(uint32_t d)
{
    return d == kDirPosRow || d == kDirPosCol;
}

float Cross2(float ax, float az, float bx, float bz)
{
    return ax * bz - az * bx;
}

// Segment (a, b) meets (c, d) in x, z (touching included, running along it not).
bool StepsCross(float ax, float az, float bx, float bz, float cx, float cz, float dx, float dz)
{
    const float d1 = Cross2(dx - cx, dz - cz, ax - cx, az - cz);
    const float d2 = Cross2(dx - cx, dz - cz, bx - cx, bz - cz);
    // A step along the end line does not cross it.
    if (d1 == 0.0f && d2 == 0.0f)
        return false;
    const float d3 = Cross2(bx - ax, bz - az, cx - ax, cz - az);
    const float d4 = Cross2(bx - ax, bz - az, dx - ax, dz - az);
    return ((d1 <= 0.0f && d2 >= 0.0f) || (d1 >= 0.0f && d2 <= 0.0f)) &&
           ((d3 <= 0.0f && d4 >= 0.0f) || (d3 >= 0.0f && d4 <= 0.0f));
}

// The step between two sub-cell centres crosses one of the part's end lines.
bool StepCrossesEnd(const IPathPart& part, float ax, float az, float bx, float bz)
{
    for (uint64_t i = 0; i < part.NumEnds(); ++i)
    {
        if (!part.IsValidEnd(i))
            continue;
        const fVector3& p = *part.EndPos(i);
        const fVector3& dir = *part.EndDir(i);
        const float len = std::sqrt(dir.X() * dir.X() + dir.Z() * dir.Z());
        const float half = 0.5f * (part.EndWidth(i)->X() - kEndMargin);
        if (!(len > 0.0f) || !(half > 0.0f))
            continue;
        const float ux = -dir.Z() / len * half, uz = dir.X() / len * half;
        if (StepsCross(ax, az, bx, bz, p.X() - ux, p.Z() - uz, p.X() + ux, p.Z() + uz))
            return true;
    }
    return false;
}

struct CellKey
{
    uint64_t cell;
    uint32_t sub;
    bool operator<(const CellKey& o) const { return cell != o.cell ? cell < o.cell : sub < o.sub; }
};

std::map<CellKey, size_t> IndexCells(const std::vector<PartCell>& cells)
{
    std::map<CellKey, size_t> index;
    for (size_t i = 0; i < cells.size(); ++i)
        index.emplace(CellKey{cells[i].cell, cells[i].subCell}, i);
    return index;
}

void SubCellCentreOf(uint64_t cell, uint32_t sub, float& x, float& z)
{
    CrowdGrid::SubCellCentre(uint32_t(cell), int32_t(sub % kPaddedSide), int32_t(sub / kPaddedSide), x, z);
}

void SetFace(GridSegment& s, uint32_t sub, uint32_t d, bool open)
{
    uint32_t face;
    bool xFace;
    if (GridSegment::FaceOf(sub, d, face, xFace))
    {
        (xFace ? s.openX : s.openZ).Assign(face, open);
        s.StepsChanged();
    }
}
} // namespace

float CrowdSimulation::PartHeightAt(const IPathPart& part, float x, float z) const
{
    float estimate;
    if (part.NumEnds() == 2)
    {
        const fVector3& e0 = *part.EndPos(0);
        const fVector3& e1 = *part.EndPos(1);
        const float dx = e1.X() - e0.X(), dz = e1.Z() - e0.Z();
        const float span = std::sqrt(dx * dx + dz * dz);
        // Ends one above the other have no horizontal run: the part stands at end 0's height.
        const float t = span > 0.0f ? std::fabs(((x - e0.X()) * dx + (z - e0.Z()) * dz) / span) / span : 0.0f;
        estimate = e0.Y() + t * (e1.Y() - e0.Y()) + 0.001f;
    }
    else
        estimate = part.Centre()->Y() + 0.001f;
    const EntityID terrain = VoxelTerrainEntity();
    if (part.IsGrounded() && m_links.terrain && terrain)
    {
        // A grounded part lies on the ground wherever it reaches: the search spans the part's own
        // rise (a plaza on a slope lies metres below its centre at its low edge) and 3 m beyond.
        float reach = 3.0f;
        if (const PathsLib::PathPartBounds* b = part.GetBounds();
            b && std::isfinite(b->min.Y()) && std::isfinite(b->max.Y()))
            reach += std::min(std::max(std::fabs(estimate - b->min.Y()), std::fabs(b->max.Y() - estimate)), kMaxGroundReach);
        fVector4 ground(estimate, estimate, estimate, estimate);
        if (m_links.terrain->FindGroundInVerticalLocality(terrain, fVector3(x, estimate, z),
                                                          fVector4(reach, reach, reach, reach), ground))
            return ground.X();
    }
    return estimate;
}

void CrowdSimulation::RasterisePart(const IPathPart& part, uint32_t cell, std::vector<PartCell>& out) const
{
    if (cell >= kGridCellCount)
        return;
    const float y = part.Centre()->Y();
    static const float kNudge[5][2] = {{0, 0}, {0.01f, 0.01f}, {0.01f, -0.01f}, {-0.01f, 0.01f}, {-0.01f, -0.01f}};
    float cornerX, cornerZ;
    CrowdGrid::CellCorner(cell, cornerX, cornerZ);
    for (int32_t row = 1; row <= kSubCellsPerSide; ++row)
        for (int32_t col = 1; col <= kSubCellsPerSide; ++col)
        {
            float cx, cz;
            CrowdGrid::SubCellCentre(cell, col, row, cx, cz);
            bool covered = false;
            for (const auto& n : kNudge)
                if (part.Contains(fVector3(cx + n[0], y, cz + n[1])))
                {
                    covered = true;
                    break;
                }
            if (!covered)
                continue;
            PartCell pc;
            pc.cell = cell;
            pc.subCell = GridSegment::Sub(col, row);
            if (segmentHeightSamples == 2)
            {
                pc.firstSample = uint32_t(24 * row + 2 * col);
                for (int k = 0; k < 4; ++k)
                {
                    const float px = (2.0f * float(col) + float(kSampleI[k]) + 0.5f) / 2.0f;
                    const float pz = (2.0f * float(row) + float(kSampleJ[k]) + 0.5f) / 2.0f;
                    const float wx = cornerX + px - 1.0f, wz = cornerZ + pz - 1.0f;
                    pc.samples.push_back({kSampleOffsets[k], PartHeightAt(part, wx, wz)});
                }
            }
            else
            {
                pc.firstSample = pc.subCell;
                pc.samples.push_back({0, PartHeightAt(part, cx, cz)});
            }
            out.push_back(std::move(pc));
        }
}

uint64_t CrowdSimulation::FindSegmentNear(uint32_t cell, float height) const
{
    for (const auto& section : newSegmentsBySection)
        for (const NewSegmentEntry& e : section.second)
            if (e.cell == cell && std::fabs(e.position[1] - height) < kLevelTolerance)
                return e.segment;
    for (uint64_t index : m_grid.SegmentsOf(cell))
        if (const GridSegment* s = m_segments.At(index))
            if (std::fabs(s->origin[1] - height) < kLevelTolerance)
                return index;
    return kNoSegment;
}

uint64_t CrowdSimulation::CreateGridSegment(uint32_t cell, const float position[3], uint64_t token, bool sameLevel)
{
    for (const auto& section : newSegmentsBySection)
        for (const NewSegmentEntry& e : section.second)
            if (e.cell == cell && (!sameLevel || std::fabs(e.position[1] - position[1]) < kLevelTolerance))
                return e.segment;
    const EntityID entity = m_links.entities ? m_links.entities->QueueSegmentEntity(position, token) : 0;
    auto* s = new GridSegment(cell, entity, position[0], position[1], position[2]);
    s->heightSamples = segmentHeightSamples;
    s->width = int32_t(paddedCellSide[0]);
    s->height = int32_t(paddedCellSide[1]);
    const uint64_t index = m_segments.Add(s);
    s->ClearFlowFields();
    for (CrowdGoalGroup* g : goalGroups)
        g->AddSegmentLayers(index);
    SegmentLayoutChanged();
    NewSegmentEntry entry;
    entry.cell = cell;
    entry.segment = index;
    std::copy(position, position + 3, entry.position);
    newSegmentsBySection[token].push_back(entry);
    ++m_pathCounters.segmentsCreated;
    return index;
}

void CrowdSimulation::AssignSegments(uint64_t token, std::vector<PartCell>& cells)
{
    bool secondLevel = false;
    for (PartCell& pc : cells)
    {
        const float h = pc.samples.empty() ? 0.0f : pc.samples[0].height;
        const uint32_t cell = uint32_t(pc.cell);
        float bestDiff = kLevelTolerance;
        uint64_t best = kNoSegment;
        auto consider = [&](uint64_t segment, float level) {
            const float diff = std::fabs(level - h);
            if (!(diff < kLevelTolerance))
                secondLevel = true;
            else if (best == kNoSegment || diff < bestDiff)
            {
                best = segment;
                bestDiff = diff;
            }
        };
        const std::vector<uint64_t>& list = m_grid.SegmentsOf(cell);
        if (list.empty())
        {
            for (const auto& section : newSegmentsBySection)
                for (const NewSegmentEntry& e : section.second)
                    if (e.cell == cell)
                        consider(e.segment, e.position[1]);
        }
        else
            for (uint64_t index : list)
                if (const GridSegment* s = m_segments.At(index))
                {
                    const bool valid = pc.firstSample < s->heights.size() && s->heightValid.Test(pc.firstSample);
                    consider(index, s->origin[1] + (valid ? s->heights[pc.firstSample] : 0.0f));
                }
        pc.segment = best;
    }
    for (PartCell& pc : cells)
    {
        if (pc.segment != kNoSegment)
            continue;
        const uint32_t cell = uint32_t(pc.cell);
        float position[3];
        CrowdGrid::CellCorner(cell, position[0], position[2]);
        position[1] = pc.samples.empty() ? 0.0f : pc.samples[0].height;
        const std::vector<uint64_t>& list = m_grid.SegmentsOf(cell);
        if (secondLevel)
            pc.segment = CreateGridSegment(cell, position, token, true);
        else if (!list.empty())
            pc.segment = list.front();
        else
            pc.segment = CreateGridSegment(cell, position, token, false);
    }
}

void CrowdSimulation::LinkFace(uint64_t ia, uint32_t subA, uint64_t ib, uint32_t subB, uint32_t direction)
{
    GridSegment* a = m_segments.At(ia);
    GridSegment* b = m_segments.At(ib);
    if (!a || !b || a == b)
        return;
    const uint32_t back = direction ^ 1u;
    uint32_t faceA, faceB;
    bool xA, xB;
    if (!GridSegment::FaceOf(subA, direction, faceA, xA) || !GridSegment::FaceOf(subB, back, faceB, xB))
        return;
    (xA ? a->openX : a->openZ).Set(faceA);
    (xB ? b->openX : b->openZ).Set(faceB);
    a->StepsChanged();
    b->StepsChanged();
    if (a->FaceLinked(faceA, xA) && b->FaceLinked(faceB, xB))
        return;
    (xA ? a->linkedX : a->linkedZ).Set(faceA);
    (xB ? b->linkedX : b->linkedZ).Set(faceB);
    // The kind names the side of the target the step enters.
    a->links[direction].Set(subA, GridSegmentLink{uint8_t(back), subB, ib, 0.0f, 0.0f});
    b->links[back].Set(subB, GridSegmentLink{uint8_t(direction), subA, ia, 0.0f, 0.0f});
}

void CrowdSimulation::UnlinkFace(uint64_t ia, uint32_t subA, uint32_t direction)
{
    GridSegment* a = m_segments.At(ia);
    if (!a)
        return;
    uint32_t face;
    bool xFace;
    if (!GridSegment::FaceOf(subA, direction, face, xFace))
        return;
    if (const GridSegmentLink* link = a->links[direction].Find(subA))
    {
        const uint32_t back = direction ^ 1u;
        if (GridSegment* b = m_segments.At(link->targetSegment))
        {
            const GridSegmentLink* towards = b->links[back].Find(link->targetSubCell);
            if (towards && towards->targetSegment == ia && towards->targetSubCell == subA)
            {
                uint32_t faceB;
                bool xB;
                if (GridSegment::FaceOf(link->targetSubCell, back, faceB, xB))
                {
                    (xB ? b->linkedX : b->linkedZ).Clear(faceB);
                    (xB ? b->openX : b->openZ).Clear(faceB);
                }
                b->links[back].Erase(link->targetSubCell);
                b->StepsChanged();
            }
        }
        a->links[direction].Erase(subA);
    }
    (xFace ? a->linkedX : a->linkedZ).Clear(face);
    (xFace ? a->openX : a->openZ).Clear(face);
    a->StepsChanged();
}

namespace
{
// How a step from one of a part's sub-cells meets its neighbour.
enum class PartStep
{
    Inside,      // the neighbour is the part's too, in the same segment (positive directions only)
    AcrossCell,  // the neighbour is the part's too, in another cell's segment (positive directions only)
    AcrossEnd,   // the neighbour is not the part's, and the step crosses one of the part's ends
};

// f(entry, its segment, direction, neighbour cell, neighbour sub-cell, the part's neighbour entry
// or null, how the step meets it) for every step of the part's sub-cells that opens or links a face.
template <typename F>
void ForEachPartStep(const std::vector<PartCell>& cells, const IPathPart& part, const GridSegmentTable& table, F&& f)
{
    const std::map<CellKey, size_t> index = IndexCells(cells);
    for (const PartCell& e : cells)
    {
        GridSegment* s = table.At(e.segment);
        if (!s)
            continue;
        const int32_t cc = int32_t(e.cell % kGridCellsPerSide), cr = int32_t(e.cell / kGridCellsPerSide);
        const int32_t col = int32_t(e.subCell % kPaddedSide), row = int32_t(e.subCell / kPaddedSide);
        for (uint32_t d = 0; d < 4; ++d)
        {
            uint32_t ncell, nsub;
            if (!CrowdGrid::StepSubCell(d, cc, cr, col, row, ncell, nsub))
                continue;
            auto n = index.find(CellKey{ncell, nsub});
            if (n != index.end())
            {
                const PartCell& other = cells[n->second];
                // The entry on the other side takes the negative directions.
                if (!PositiveDirection(d))
                    continue;
                if (other.segment == e.segment)
                    f(e, *s, d, ncell, nsub, &other, PartStep::Inside);
                else if (ncell != e.cell)
                    f(e, *s, d, ncell, nsub, &other, PartStep::AcrossCell);
                continue;
            }
            float ax, az, bx, bz;
            SubCellCentreOf(e.cell, e.subCell, ax, az);
            SubCellCentreOf(ncell, nsub, bx, bz);
            if (StepCrossesEnd(part, ax, az, bx, bz))
                f(e, *s, d, ncell, nsub, nullptr, PartStep::AcrossEnd);
        }
    }
}
} // namespace

void CrowdSimulation::LinkPartFaces(const std::vector<PartCell>& cells, const IPathPart& part)
{
    ForEachPartStep(cells, part, m_segments,
                    [&](const PartCell& e, GridSegment& s, uint32_t d, uint32_t ncell, uint32_t nsub,
                        const PartCell* other, PartStep step) {
                        if (step == PartStep::AcrossCell)
                            LinkFace(e.segment, e.subCell, other->segment, nsub, d);
                        else if (step == PartStep::Inside || ncell == e.cell)
                            SetFace(s, e.subCell, d, true);
                        else
                        {
                            // Across an end into another cell: the segment there at this level, if any.
                            const uint64_t t =
                                FindSegmentNear(ncell, e.samples.empty() ? 0.0f : e.samples[0].height);
                            if (t != kNoSegment)
                                LinkFace(e.segment, e.subCell, t, nsub, d);
                        }
                    });
}

void CrowdSimulation::UnlinkPartFaces(const std::vector<PartCell>& cells, const IPathPart& part)
{
    ForEachPartStep(cells, part, m_segments,
                    [&](const PartCell& e, GridSegment& s, uint32_t d, uint32_t ncell, uint32_t, const PartCell*,
                        PartStep step) {
                        if (step == PartStep::Inside || (step == PartStep::AcrossEnd && ncell == e.cell))
                            SetFace(s, e.subCell, d, false);
                        else
                            UnlinkFace(e.segment, e.subCell, d);
                    });
}

void CrowdSimulation::RemoveSegmentsWithoutParts()
{
    std::vector<uint64_t> unused;
    for (uint64_t i = 0; i < m_segments.Count(); ++i)
        if (const GridSegment* s = m_segments.At(i))
            if (s->useCount <= 0)
                unused.push_back(i);
    std::vector<EntityID> orphans;
    for (uint64_t index : unused)
    {
        for (auto& entry : gridParticles)
            if (entry.second.segment == index)
                orphans.push_back(entry.first);
        // A particle added this frame holds the index too: the commit would put it on a freed
        // segment, so it goes off the grid with the others.
        for (auto it = newParticles.begin(); it != newParticles.end();)
            if (it->second.segment == index)
            {
                CrowdParticleRecord record = it->second;
                record.segment = kNoSegment;
                offGridParticles[it->first] = record;
                PostOrphaned(it->first);
                it = newParticles.erase(it);
            }
            else
                ++it;
        RemoveGridSegment(index);
        ++m_pathCounters.segmentsRemoved;
    }
    for (EntityID e : orphans)
    {
        auto it = gridParticles.find(e);
        if (it == gridParticles.end())
            continue;
        PostOrphaned(e);
        DetachParticle(it->second);
    }
}
} // namespace Game::Crowd
