// Path render geometry: outline runs, edge strips, U bookkeeping, post distances, end pieces and
// posts of render groups.
#include "Src/Game/Paths/PathRenderGeometry.h"

#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathEditGeometry.h"
#include "Src/Game/Paths/PathRenderPosts.h"
#include "Src/Game/Paths/PathSystem.h"
#include "kestro/src/core/kestromath/fSpline.h"
#include "render/models/RenderObjectFrame.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace Game::PathsLib
{
namespace
{
// UpdateGroups drives the work: it drops old groups, then builds new ones from the outline of
// their parts. A build splits the outline into runs, samples each run into transforms with a
// running length U, and adds end pieces, edge strips and posts to one client piece. Each group
// keeps a record per part end with its U and post distances, and a group built later reads its
// neighbours' records to carry on from them. Results can therefore depend on build order, and the
// part map must point only at groups that were really built.
constexpr float kEdgeJoinTolerance = 0.001f;
constexpr float kEdgeStripMaxTurnDegrees = 20.0f;
constexpr float kEdgeUPeriod = 20.0f;
// At a length scale of 1, 16 units of U make one unit of V.
constexpr float kEdgeUScale = 0.0625f;
constexpr uint32_t kEdgeLengthSamples = 16;
// The visibility class of a built group's piece.
constexpr uint32_t kPieceVisibilityClass = 131;
// The path writes opaque white into every sample.
constexpr uint32_t kPathSampleColour = 0xFFFFFFFFu;

// Dropping Y keeps the direction level; a vertical or zero vector gives the fallback.
fVector3 FlatNormalised(const fVector3& v, const fVector3& fallback)
{
    return fSafeNormalise(PathEditMath::V3(v.X(), 0.0f, v.Z()), fallback);
}

fTransform RenderGeometryIdentity()
{
    return fTransform{fVector3(1, 0, 0, 0), fVector3(0, 1, 0, 0), fVector3(0, 0, 1, 0), fVector3(0, 0, 0, 1)};
}

bool IsRidePlatform(const IPathPart& p)
{
    return p.PartType() == PathPartType_JoinPart && p.JoinPartType() == PathJoinPartType_RidePlatform;
}

// Curve k + 1 continues curve k's strip: it starts within 0.001 of k's end in each axis and turns
// by at most 20 degrees there.
bool ContinuesStrip(const fBezierCurve& a, const fBezierCurve& b)
{
    for (int i = 0; i < 3; ++i)
        if (std::fabs(b.P[0][i] - a.P[3][i]) > kEdgeJoinTolerance)
            return false;
    // Three times the last and first control legs are the cubic's end derivatives. A leg of zero
    // length becomes the zero vector, so the dot is 0, the angle 90 degrees, and a new strip
    // begins.
    const fVector3 t0 = fSafeNormalise(fVector3((a.P[3].m - a.P[2].m) * fLane::Splat(3.0f)), fVector3(fLane::Zero()));
    const fVector3 t1 = fSafeNormalise(fVector3((b.P[1].m - b.P[0].m) * fLane::Splat(3.0f)), fVector3(fLane::Zero()));
    float dot = fLane::Dot3(t0.m, t1.m);
    // Rounding can push the dot just past 1, where acos gives NaN and the comparison would split a
    // straight edge.
    dot = std::fmax(-1.0f, std::fmin(1.0f, dot));
    return std::acos(dot) * (180.0f / 3.14159265f) <= kEdgeStripMaxTurnDegrees;
}

fSpline SplineOf(const std::vector<fBezierCurve>& curves)
{
    fArray<fBezierCurve> pieces;
    for (const fBezierCurve& c : curves)
        pieces.PushBack(c);
    fSpline spline(pieces);
    spline.BuildLengthTable(RenderGeometryIdentity(), kEdgeLengthSamples);
    return spline;
}

// Straight distance between ends 0 and 1, so the part needs at least two ends.
float ChordLength(const IPathPart& p)
{
    return std::sqrt(fLane::LengthSq3(p.EndPos(1)->m - p.EndPos(0)->m));
}
} // namespace

// The samples of one group build, shared by its runs.
struct PathRenderGeometry::Built
{
    // transforms and u run in step: the same index is the same sample.
    std::vector<ExtrusionTransform> transforms;
    std::vector<float> u;
    std::vector<uint64_t> stripLast;  // index of each strip's last sample
};

// The path system's manager takes the default level-of-detail table.
PathRenderGeometry::PathRenderGeometry(PathSystem& system)
    : m_system(system), m_manager(new ExtrusionManager(RenderObjectFrame::ClientExtrusionDesc(nullptr, nullptr, 0)))
{
}

PathRenderGeometry::~PathRenderGeometry()
{
    // Pieces are cleared while the manager that made their blocks still exists.
    for (auto& [group, data] : m_groups)
        for (ExtrusionClientPiece& piece : data.pieces)
            piece.Clear();
    m_groups.clear();
    m_parts.clear();
    m_meshes.clear();
}

uint64_t PathRenderGeometry::PieceCount() const
{
    uint64_t n = 0;
    for (const auto& [group, data] : m_groups)
        n += data.pieces.size();
    return n;
}

uint64_t PathRenderGeometry::DrawnMeshEntryCount() const
{
    // Pieces can share a mesh entry; the set counts such an entry once.
    std::set<const ExtrusionMeshEntry*> drawn;
    for (const auto& [group, data] : m_groups)
        for (const ExtrusionClientPiece& piece : data.pieces)
            for (const ExtrusionMeshInstances::Entry& entry : piece.piece->Entries())
                drawn.insert(entry.meshEntry.Get());
    return drawn.size();
}

uint64_t PathRenderGeometry::SampleCount(uint8_t pointMode) const
{
    uint64_t n = 0;
    for (const auto& [group, data] : m_groups)
        for (const ExtrusionClientPiece& piece : data.pieces)
            n += piece.Samples(pointMode);
    return n;
}

void PathRenderGeometry::UpdateGroups(const PathRenderGroupArray& build, const PathRenderGroupArray& remove,
                                      PathChangeList* list, bool commitCheck, bool passList)
{
    // A list that can neither be committed nor previewed changes nothing here: the old groups stay
    // as well.
    if (commitCheck && list && !list->CanCommit() && !m_system.Geometry().IsPreviewDrawable(*list))
        return;
    // Removal goes first, so new groups do not carry on from records about to vanish, and a part
    // moving between groups ends up mapped to the new one.
    for (const PathRenderGroupRef& g : remove)
        if (g)
            RemoveGroup(*g);
    // Without passList the builds look up connections with no change list.
    for (const PathRenderGroupRef& g : build)
        if (g)
            BuildGroup(g, passList ? list : nullptr);
}

void PathRenderGeometry::RemoveGroup(const PathRenderGroup& group)
{
    for (const PathPartRef& p : group.parts)
    {
        auto it = m_parts.find(p.Get());
        // A part may already belong to another group, whose mapping must survive.
        if (it != m_parts.end() && it->second == &group)
            m_parts.erase(it);
    }
    // A group that produced no geometry has no entry, and then there is nothing more to drop.
    auto it = m_groups.find(&group);
    if (it == m_groups.end())
        return;
    for (ExtrusionClientPiece& piece : it->second.pieces)
        piece.Clear();
    // The entry holds a reference to the group, possibly the last one, so the group is not read
    // after this.
    m_groups.erase(it);
}

const PathGroupRenderData* PathRenderGeometry::DataOf(const PathRenderGroup* group) const
{
    auto it = m_groups.find(group);
    return it == m_groups.end() ? nullptr : &it->second;
}

const PathGroupRenderData* PathRenderGeometry::DataOfPart(const IPathPart* part) const
{
    auto it = m_parts.find(part);
    return it == m_parts.end() ? nullptr : DataOf(it->second);
}

bool PathRenderGeometry::GetExtrusionData(const IPathPart& part, PathExtrusionData& out) const
{
    const PathRenderServices* services = m_system.Geometry().Services();
    const PathType* type = part.GetPathType();
    if (!services || !type)
        return false;
    // A join that the services do not draw as a path gets no edge geometry from here.
    if (part.PartType() == PathPartType_JoinPart && !services->DrawsAsPath(part))
        return false;
    // Ground and elevated versions have separate names; an empty name means there is nothing to
    // draw.
    const char* name = part.IsGrounded() ? type->sGroundExtrusionName.GetText() : type->sElevatedExtrusionName.GetText();
    if (!name || !*name)
        return false;
    return services->FindExtrusionData(name, out);
}

const PathMeshEntry& PathRenderGeometry::AcquireMesh(const std::string& name, uint8_t flag)
{
    // The cache key is the name alone, so flag matters only on the first request for a name.
    auto it = m_meshes.find(name);
    if (it != m_meshes.end())
        return it->second;
    // The entry is made before the lookup, so a name without a model is remembered as an empty
    // entry and not looked up again.
    PathMeshEntry& entry = m_meshes[name];
    const PathRenderServices* services = m_system.Geometry().Services();
    float scale = 0.0f;
    const void* model = nullptr;
    if (services && !name.empty() && services->FindExtrusionMesh(name.c_str(), scale, model) && model)
    {
        m_manager->SetMaterialContext(services->MaterialResources());
        entry.mesh = m_manager->AcquireMeshEntry(model, flag);
        // A zero scale would flatten V to 0 along the whole strip, so it becomes 1.
        entry.lengthScale = scale == 0.0f ? 1.0f : scale;
    }
    return entry;
}

bool PathRenderGeometry::NeighbourNeedsEndPiece(const PathExtrusionData& data, const PathPartRef& neighbour,
                                                const PathChangeList* list) const
{
    if (!neighbour)
        return true;
    // A neighbour counts when it is committed or when the list is about to add it.
    const bool present = m_system.IsCommitted(neighbour.Get()) || (list && list->AddedParts().Contains(neighbour.Get()));
    PathExtrusionData other;
    if (!present || !GetExtrusionData(*neighbour, other))
        return true;
    // Two parts with the same edge name run into each other and need no end piece between them.
    return other.edgeNameId != data.edgeNameId;
}

bool PathRenderGeometry::InGroup(const PathRenderGroup& group, const IPathPart* part) const
{
    for (const PathPartRef& p : group.parts)
        if (p.Get() == part)
            return true;
    return false;
}

// Side e of a part runs from end e to end e + 1, so the walk goes round the group one side at a
// time. For two segments A and B with A's end 1 joined to B's end 0, the first run covers side 0
// of A and of B and exits at B's end 1. The second covers side 1 of B and of A and exits at A's
// end 0, where the outline began.
std::vector<PathRenderGeometry::Run> PathRenderGeometry::WalkOutline(const PathRenderGroup& group,
                                                                   const PathChangeList* list, PathPartRef& start,
                                                                   uint64_t& startEnd) const
{
    std::vector<Run> runs;
    const PathPartRef& first = group.parts.front();
    const PathPartRef& last = group.parts.back();
    // A dead end is the preferred place to start: the last part is taken if it has one end and the
    // first does not.
    start = first->NumEnds() == 1 && last->NumEnds() != 1 && last != first ? last : first;
    startEnd = 0;
    auto linkOf = [&](const PathPartRef& p, uint64_t end, PathPartRef& out, uint64_t& outEnd) {
        return p->IsValidEnd(end) && m_system.GetConnectedPart(p, end, out, outEnd, list) && out;
    };
    if (start->NumEnds() != 0)
    {
        // Looks for an end that leads out of the group; if every end stays inside, the walk starts
        // at end 0.
        for (uint64_t e = 0; e < start->NumEnds(); ++e)
        {
            PathPartRef n;
            uint64_t ne = 0;
            if (!linkOf(start, e, n, ne) || !InGroup(group, n.Get()))
            {
                startEnd = e;
                break;
            }
        }
    }
    // Two segments of two ends each give a bound of 6.
    uint64_t ends = 0;
    for (const PathPartRef& p : group.parts)
        ends += p->NumEnds() + 1;
    std::set<std::pair<const IPathPart*, uint64_t>> started;
    PathPartRef part = start;
    uint64_t end = startEnd;
    // Each run begins where the last one stopped, and the outline is complete when a starting
    // place comes up again.
    while (started.insert({part.Get(), end}).second)
    {
        Run run;
        run.entryPart = part;
        run.entryEnd = end;
        PathPartRef a = part;
        uint64_t e = end;
        // A walk visits each (part, end) of the group at most once; the bound only guards
        // against a malformed connection map.
        for (uint64_t steps = 0; steps <= ends; ++steps)
        {
            if (const fArray<PathEdgeElement>* elements = a->GetElements())
                for (const PathEdgeElement& el : *elements)
                    if (el.endIndex == e && !el.closing && el.edge)
                    {
                        run.curves.push_back(PathEdit::BezierOf(el));
                        // At least 1, because the sampling divides by this number.
                        run.samples.push_back(uint32_t(std::max<int32_t>(a->GetCurveSubdivisions(), 1)));
                    }
            const uint64_t n = a->NumEnds();
            const uint64_t next = n == 0 || e + 1 >= n ? 0 : e + 1;
            PathPartRef b;
            uint64_t f = 0;
            // An open end, or a link to a part outside the group, ends the run here.
            if (!a->IsValidEnd(next) || !linkOf(a, next, b, f) || !InGroup(group, b.Get()))
            {
                run.exitPart = a;
                run.exitEnd = next;
                break;
            }
            // The walk is back at its starting end. The exit is one end further on, or end 0 past
            // the last.
            if (b == start && f == startEnd)
            {
                run.exitPart = b;
                run.exitEnd = b->NumEnds() == 0 || f + 1 >= b->NumEnds() ? 0 : f + 1;
                break;
            }
            a = b;
            e = f;
            // Kept up to date so that the run has an exit even when the step bound ends the loop.
            run.exitPart = a;
            run.exitEnd = e;
        }
        part = run.exitPart;
        end = run.exitEnd;
        runs.push_back(std::move(run));
    }
    // A dead end closes its outline at its single end.
    if (!runs.empty() && ((runs.size() == 1 && first->NumEnds() == 1) || last->NumEnds() == 1))
    {
        // The last part has priority when both parts are dead ends.
        if (last->NumEnds() == 1)
            runs[0].exitPart = last;
        else if (first->NumEnds() == 1)
            runs[0].exitPart = first;
        runs[0].exitEnd = 0;
    }
    return runs;
}

// connected says that a part is linked at this end; found says also that its group has been built
// and holds records for it. A linked part can still be waiting for its build.
PathRenderGeometry::Neighbour PathRenderGeometry::FindNeighbour(const PathPartRef& part, uint64_t end,
                                                               const PathChangeList* list)
{
    Neighbour n;
    if (!part || !part->IsValidEnd(end) || !m_system.GetConnectedPart(part, end, n.part, n.end, list) || !n.part)
        return n;
    n.connected = true;
    auto it = m_parts.find(n.part.Get());
    if (it == m_parts.end())
        return n;
    // The map can still name a part that is no longer in the network, and its records must not be
    // used.
    if (!m_system.IsCommitted(n.part.Get()) && !(list && list->AddedParts().Contains(n.part.Get())))
        return n;
    auto data = m_groups.find(it->second);
    n.found = data != m_groups.end() && data->second.ends.count(n.part.Get()) != 0;
    return n;
}

std::vector<PathEndRenderRecord>& PathRenderGeometry::EndTable(PathGroupRenderData& data, const IPathPart& part)
{
    std::vector<PathEndRenderRecord>& table = data.ends[&part];
    // A part without ends still gets row 0. The table is sized only while empty, so pointers to
    // its rows stay good through later calls.
    if (table.empty())
        table.resize(std::max<uint64_t>(part.NumEnds(), 1));
    return table;
}

PathEndRenderRecord* PathRenderGeometry::EndRecord(PathGroupRenderData& data, const IPathPart& part, uint64_t end)
{
    std::vector<PathEndRenderRecord>& table = EndTable(data, part);
    return end < table.size() ? &table[end] : nullptr;
}

void PathRenderGeometry::Ground(fVector3& p, bool grounded, bool wantNormal, fVector3& up) const
{
    // Set first, so up is valid on every path out.
    up = PathEditMath::V3(0.0f, 1.0f, 0.0f);
    const PathPartBuilder& builder = m_system.Builder();
    if (!builder.HasTerrain())
        return;
    fVector4 ground;
    if (builder.TerrainServices()->FindGroundInVerticalLocality(
            builder.TerrainEntity(), p, fVector4(kPathGroundSearchHalfRange, 0.0f, 0.0f, 0.0f), ground))
    {
        const float h = ground.X();
        // With ground at 3, a grounded point at 5 drops to 3, while an elevated one stays at 5 and
        // is raised only from below, such as from 2.
        if (grounded || p.Y() < h)
            p = PathEditMath::V3(p.X(), h, p.Z());
    }
    const PathRenderServices* services = m_system.Geometry().Services();
    fVector3 gradient;
    // Asked for after the point has moved, so it belongs to the height in use.
    if (grounded && wantNormal && services && services->FindTerrainGradient(builder.TerrainEntity(), p, gradient))
        up = fSafeNormalise(PathEditMath::V3(gradient.X(), gradient.Y(), gradient.Z()), PathEditMath::V3(0.0f, 1.0f, 0.0f));
}

ExtrusionTransform PathRenderGeometry::MakeTransform(const fVector3& p, const fVector3& up,
                                                             const fVector3& forward) const
{
    // If up and forward are parallel their cross product vanishes, and +Z is used as the side.
    const fVector3 side = fSafeNormalise(fVector3(fLane::Cross3(up.m, forward.m)), PathEditMath::V3(0.0f, 0.0f, 1.0f));
    // The middle axis is worked out again from the other two, so forward is kept exactly and up
    // only suggests the tilt. forward must have unit length.
    fRotation rotation{side, fVector3(fLane::Cross3(forward.m, side.m)), forward};
    fTransformQ tq;
    fQuaternion::FromRotation(tq.orientation, rotation);
    tq.position = PathEditMath::V3(p.X(), p.Y(), p.Z());
    fTransform t;
    fTransform::FromTransformQ(tq, t);
    return ExtrusionTransform::FromTransform(t);
}

void PathRenderGeometry::SampleEdgeStrips(const Run& run, bool grounded, Built& built)
{
    const uint64_t curves = run.curves.size();
    uint64_t k = 0;
    while (k < curves)
    {
        // Extends the strip for as long as each curve continues the one before it; a gap or sharp
        // corner ends it.
        uint64_t endCurve = k + 1;
        while (endCurve < curves && ContinuesStrip(run.curves[endCurve - 1], run.curves[endCurve]))
            ++endCurve;
        fVector3 previous;
        bool first = true;
        // The run's U starts at 0 and runs on across its strips.
        float u = k == 0 ? 0.0f : built.u.back();
        for (uint64_t c = k; c < endCurve; ++c)
        {
            const fBezierCurve& curve = run.curves[c];
            const uint32_t n = run.samples[c];
            // Later curves of a strip skip j = 0, which is the point the previous curve ended on.
            // Two curves of 4 samples give 5 + 4 = 9 samples.
            for (uint32_t j = (c == k ? 0u : 1u); j <= n; ++j)
            {
                const float t = float(j) / float(n);
                fVector4 raw = curve.Position(t);
                fVector3 p = PathEditMath::V3(raw.X(), raw.Y(), raw.Z());
                fVector3 up;
                Ground(p, grounded, grounded, up);
                const fVector4 tangent = curve.Tangent(t);
                // The direction is levelled, so strip samples do not pitch with the slope of the
                // curve.
                const fVector3 forward = FlatNormalised(PathEditMath::V3(tangent.X(), tangent.Y(), tangent.Z()),
                                                        PathEditMath::V3(1.0f, 0.0f, 0.0f));
                // The distance is measured after grounding, so U follows the edge as drawn. The
                // first sample of a strip adds nothing, so both samples at a corner share one U.
                if (!first)
                    u += std::sqrt(fLane::LengthSq3(p.m - previous.m));
                first = false;
                previous = p;
                built.u.push_back(u);
                built.transforms.push_back(MakeTransform(p, up, forward));
            }
        }
        built.stripLast.push_back(built.transforms.size() - 1);
        k = endCurve;
    }
}

// Returns the smallest distances from any item placed so far to the start and to the end of the
// edge. On a length of 10, fractions 0.2 and 0.7 give 2 and 3 when the first result is passed into
// the second call.
std::pair<float, float> PathRenderGeometry::PlaceOnEdge(const fSpline& spline, float fraction, bool followSlope,
                                                        bool grounded, std::vector<ExtrusionTransform>& out,
                                                        float clearance0, float clearance1) const
{
    const fVector4 raw = spline.GetPosition(fVector1(fraction));
    fVector3 p = PathEditMath::V3(raw.X(), raw.Y(), raw.Z());
    fVector3 up;
    // The terrain normal matters only when the piece is to follow the slope; otherwise it stands
    // upright.
    Ground(p, grounded, grounded && followSlope, up);
    const fVector4 tangent = spline.GetTangent(fVector1(fraction));
    const fVector3 t3 = PathEditMath::V3(tangent.X(), tangent.Y(), tangent.Z());
    const fVector3 forward = followSlope ? fSafeNormalise(t3, PathEditMath::V3(1.0f, 0.0f, 0.0f))
                                         : FlatNormalised(t3, PathEditMath::V3(1.0f, 0.0f, 0.0f));
    out.push_back(MakeTransform(p, up, forward));
    const float length = spline.Length();
    return {std::fmin(clearance0, fraction * length), std::fmin(clearance1, (1.0f - fraction) * length)};
}

// One strip of one sample per piece, placed once per sample.
void PathRenderGeometry::BindPieces(ExtrusionClientPiece& piece, const std::string& mesh,
                                    const std::vector<ExtrusionTransform>& transforms)
{
    // With nothing to place, no block is created and no mesh is looked up.
    if (transforms.empty())
        return;
    std::vector<ExtrusionSample> samples;
    for (uint64_t i = 0; i < transforms.size(); ++i)
        samples.push_back({i, 0.0f, 0.0f, 0.0f, kPathSampleColour});
    ExtrusionRef<ExtrusionTransformBlock> block = m_manager->CreateTransformBlock(transforms.data(), transforms.size());
    const uint64_t count = samples.size();
    piece.transforms.push_back(block);
    // All the samples form a single run. The flag and the last argument are 1 for placed pieces,
    // while the edge strips use 0.
    piece.Add(AcquireMesh(mesh, 1).mesh.Get(), m_manager->CreateFilledBlock(block.Get(), samples.data(), &count, 1), 1);
}

void PathRenderGeometry::BuildGroup(const PathRenderGroupRef& groupRef, const PathChangeList* list)
{
    if (!groupRef || groupRef->parts.empty())
        return;
    const PathRenderGroup& group = *groupRef;
    const PathPartRef& first = group.parts.front();
    // The first part decides grounding and edge data for the whole group, so the parts are
    // expected to agree.
    const bool grounded = first->IsGrounded();
    PathExtrusionData data;
    if (!GetExtrusionData(*first, data))
        return;
    // Taken as a copy, so it does not depend on the cache while other meshes are acquired below.
    const PathMeshEntry edgeMesh = AcquireMesh(data.edgeMesh, 0);
    const bool postsWanted = !data.postMesh.empty();
    const bool endsWanted = !data.endMesh.empty();

    PathPartRef start;
    uint64_t startEnd = 0;
    std::vector<Run> runs = WalkOutline(group, list, start, startEnd);
    bool anyCurve = false;
    for (const Run& r : runs)
        anyCurve = anyCurve || !r.curves.empty();
    // Leaves before any entry is made, so a group without curves appears in neither map.
    if (!anyCurve)
        return;

    PathGroupRenderData& rd = m_groups[&group];
    // The map key is a plain pointer; this reference keeps the group behind it alive.
    rd.group = groupRef;
    ExtrusionClientPiece& piece = rd.pieces.emplace_back();
    piece.piece = m_manager->CreateMeshInstances();
    piece.piece->visibilityClass = kPieceVisibilityClass;

    Built built;
    bool needsPosts = false;
    for (uint64_t r = 0; r < runs.size(); ++r)
    {
        Run& run = runs[r];
        // The arrays are shared by all runs, so this marks where the samples of this run begin.
        const uint64_t firstSample = built.u.size();
        SampleEdgeStrips(run, grounded, built);
        if (built.u.size() == firstSample)
        {
            // A run without curves still carries its ends' records.
            EndTable(rd, *run.entryPart);
            EndTable(rd, *run.exitPart);
            continue;
        }

        // U bookkeeping: continue the neighbour's U (modulo 20) at the entry, or meet the exit
        // neighbour's U when nothing is connected at the entry.
        const Neighbour in = FindNeighbour(run.entryPart, run.entryEnd, list);
        float startU = 0.0f, carriedPost = 0.0f;
        // found guarantees that the part, its group and its end table exist, so the lookups with
        // [] add nothing.
        if (in.found)
        {
            std::vector<PathEndRenderRecord>& table = m_groups[m_parts[in.part.Get()]].ends[in.part.Get()];
            const uint64_t n = std::max<uint64_t>(in.part->NumEnds(), 1);
            const uint64_t at = in.end == 0 ? n - 1 : in.end - 1;
            if (at < table.size())
            {
                // Only the remainder is carried, which keeps U small along a long chain: 47
                // carries on as 7.
                startU = std::fmod(table[at].u[1], kEdgeUPeriod);
                carriedPost = table[at].post[1];
            }
        }
        for (uint64_t i = firstSample; i < built.u.size(); ++i)
            built.u[i] += startU;
        const Neighbour out = FindNeighbour(run.exitPart, run.exitEnd, list);
        bool exitFound = false;
        float exitPost = 0.0f;
        if (out.found)
        {
            std::vector<PathEndRenderRecord>& table = m_groups[m_parts[out.part.Get()]].ends[out.part.Get()];
            if (out.end < table.size())
            {
                exitFound = true;
                exitPost = table[out.end].post[0];
                // With an open entry the run is free to slide, so its end is matched to the
                // neighbour. For a last U of 33 and a neighbour at 5, d is 5 + 20 - 13 = 12, and
                // 33 + 12 = 45 is 5 modulo 20.
                if (run.exitPart->NumEnds() >= 2 && !in.connected)
                {
                    const float d = table[out.end].u[0] + kEdgeUPeriod - std::fmod(built.u.back(), kEdgeUPeriod);
                    if (std::fabs(d) >= 0.001f)
                        for (uint64_t i = firstSample; i < built.u.size(); ++i)
                            built.u[i] += d;
                }
            }
        }
        const float firstU = built.u[firstSample], lastU = built.u.back();
        // Written for groups built later: slot 0 holds the value at an entry, slot 1 the value at
        // an exit.
        if (PathEndRenderRecord* rec = EndRecord(rd, *run.entryPart, run.entryEnd))
            rec->u[0] = firstU;
        if (PathEndRenderRecord* rec = EndRecord(rd, *run.exitPart, run.exitEnd))
            rec->u[1] = lastU;

        // Post distances carried along the run.
        if (postsWanted)
        {
            // e is the run's length, as U grows by distance. With nothing connected the run starts
            // at 0, and a length of 10 gives w = 0 and endValue = 10. With an open entry and an
            // exit neighbour at 4, w is 14 and endValue stays 4.
            const float e = lastU - firstU;
            const float c = carriedPost;
            const float v = exitFound ? exitPost : c + e;
            const float w = in.connected ? std::fmin(c, v + e) : (exitFound ? v + e : c);
            const float endValue = std::fmin(v, w + e);
            if (PathEndRenderRecord* rec = EndRecord(rd, *run.entryPart, run.entryEnd))
                rec->post[0] = w;
            if (PathEndRenderRecord* rec = EndRecord(rd, *run.exitPart, run.exitEnd))
                rec->post[1] = endValue;
            const float s = data.postSpacing;
            // The smaller carried distance plus half the run: w = 3, endValue = 13 and e = 10 give
            // 8, so a spacing of 6 calls for posts.
            const float gap = std::fmin(w, endValue) + e * 0.5f;
            // On a platform one run that needs posts is enough. On a chain a dead end calls for
            // them too, but three or more runs rule them out.
            if (IsRidePlatform(*start))
                needsPosts = needsPosts || start->NumEnds() == 0 || s < gap;
            else if (start->PartType() == PathPartType_SplineSegment && group.parts.size() > 1)
                needsPosts = (group.parts.front()->NumEnds() == 1 || group.parts.back()->NumEnds() == 1 || s < gap ||
                              needsPosts) &&
                             runs.size() < 3;
        }

        // End pieces where the edge stops: at a free end or a neighbour with another edge.
        if (endsWanted && run.entryPart->NumEnds() > 0)
        {
            // Each end is judged separately, so a run can get no end piece, one or two.
            const bool atEntry = !in.connected || NeighbourNeedsEndPiece(data, in.part, list);
            const bool atExit = !out.connected || NeighbourNeedsEndPiece(data, out.part, list);
            if (atEntry || atExit)
            {
                const fSpline spline = SplineOf(run.curves);
                std::vector<ExtrusionTransform> pieces;
                // Fraction 0 is the entry and 1 the exit. The returned clearances are not needed
                // for end pieces, so FLT_MAX is passed in.
                if (atEntry)
                    PlaceOnEdge(spline, 0.0f, data.followSlope, grounded, pieces, FLT_MAX, FLT_MAX);
                if (atExit)
                    PlaceOnEdge(spline, 1.0f, data.followSlope, grounded, pieces, FLT_MAX, FLT_MAX);
                BindPieces(piece, data.endMesh, pieces);
            }
        }
    }

    // The edge strips: one transform block and one instance block for the whole group.
    if (!built.transforms.empty())
    {
        // One run per strip: V is the strip's U scaled, ParamB its fraction along the strip.
        std::vector<ExtrusionSample> samples;
        std::vector<uint64_t> runs;
        uint64_t begin = 0;
        for (uint64_t last : built.stripLast)
        {
            // Last indices 4 and 8 give run lengths 5 and 4.
            runs.push_back(last - begin + 1);
            for (uint64_t i = begin; i <= last; ++i)
            {
                // A strip of one sample gets 1 instead of dividing 0 by 0; five samples get 0,
                // 0.25, 0.5, 0.75 and 1.
                const float fraction = last == begin ? 1.0f : float(i - begin) / float(last - begin);
                // U of 32 at a length scale of 1 becomes V = 2.
                samples.push_back({i, built.u[i] * edgeMesh.lengthScale * kEdgeUScale, 0.0f, fraction, kPathSampleColour});
            }
            begin = last + 1;
        }
        ExtrusionRef<ExtrusionTransformBlock> block =
            m_manager->CreateTransformBlock(built.transforms.data(), built.transforms.size());
        piece.transforms.push_back(block);
        piece.Add(edgeMesh.mesh.Get(), m_manager->CreateFilledBlock(block.Get(), samples.data(), runs.data(), runs.size()),
                  0);
    }

    if (postsWanted && needsPosts)
    {
        std::vector<ExtrusionTransform> posts;
        // A chain of segments spaces posts along its whole length, any other start part along each
        // of its own runs.
        if (start->PartType() == PathPartType_SplineSegment)
            PlaceChainPosts(group, runs, data, grounded, rd, posts);
        else
            PlacePartPosts(start, runs, data, grounded, rd, posts);
        BindPieces(piece, data.postMesh, posts);
    }

    // Done last, so the parts are mapped only once the records are complete; the early returns
    // above leave them unmapped.
    for (const PathPartRef& p : group.parts)
        m_parts[p.Get()] = &group;
}

void PathRenderGeometry::PlaceChainPosts(const PathRenderGroup& group, const std::vector<Run>& runs,
                                         const PathExtrusionData& data, bool grounded, PathGroupRenderData& rd,
                                         std::vector<ExtrusionTransform>& out)
{
    // A dead end at either end of the chain gets its post at the start of its fourth element.
    std::vector<PathPartRef> chainEnds{group.parts.front()};
    // A chain of one part is listed once, so its dead end does not get two posts.
    if (group.parts.size() > 1)
        chainEnds.push_back(group.parts.back());
    for (const PathPartRef& p : chainEnds)
    {
        if (p->NumEnds() != 1)
            continue;
        const fArray<PathEdgeElement>* elements = p->GetElements();
        // A dead end with fewer than four elements has no place for this post.
        if (!elements || elements->Count() < 4)
            continue;
        const PathEdgeElement& el = (*elements)[3];
        fVector3 at = PathEditMath::V3(el.controlPoints[0].X(), el.controlPoints[0].Y(), el.controlPoints[0].Z());
        fVector3 up;
        Ground(at, grounded, grounded && data.followSlope, up);
        // The cubic's derivative at its start, where the post stands.
        const fVector3 tangent(fVector3((el.controlPoints[1].m - el.controlPoints[0].m) * fLane::Splat(3.0f)));
        const fVector3 t3 = PathEditMath::V3(tangent.X(), tangent.Y(), tangent.Z());
        const fVector3 forward = data.followSlope ? fSafeNormalise(t3, PathEditMath::V3(1.0f, 0.0f, 0.0f))
                                                  : FlatNormalised(t3, PathEditMath::V3(1.0f, 0.0f, 0.0f));
        out.push_back(MakeTransform(at, up, forward));
    }

    std::vector<const IPathPart*> spans;
    std::vector<float> starts;
    float length = 0.0f;
    // Only two-ended parts carry spaced posts. Chords of 10 and 6 give starts 0 and 10 and a
    // length of 16.
    for (const PathPartRef& p : group.parts)
        if (p->NumEnds() == 2)
        {
            spans.push_back(p.Get());
            starts.push_back(length);
            length += ChordLength(*p);
        }
    if (spans.empty() || runs.empty())
        return;
    PathEndRenderRecord* entry = EndRecord(rd, *runs[0].entryPart, runs[0].entryEnd);
    PathEndRenderRecord* exit = EndRecord(rd, *runs[0].exitPart, runs[0].exitEnd);
    // A missing record counts as distance 0.
    float o = entry ? entry->post[0] : 0.0f;
    float u = exit ? exit->post[1] : 0.0f;
    // The second run comes back along the other side, so its exit lies at the chain's start and
    // its entry at the far end. The smaller distance of the two sides is used for both.
    if (runs.size() == 2)
    {
        if (const PathEndRenderRecord* back = EndRecord(rd, *runs[1].exitPart, runs[1].exitEnd))
            o = std::fmin(o, back->post[1]);
        if (const PathEndRenderRecord* other = EndRecord(rd, *runs[1].entryPart, runs[1].entryEnd))
            u = std::fmin(u, other->post[0]);
    }
    const std::vector<float> distances = PathEdit::ChainPostDistances(data.postSpacing, o, u, length);
    for (float d : distances)
    {
        uint64_t i = 0;
        // A distance right on a boundary belongs to the later part: with starts 0 and 10, both 10
        // and 12 fall in the second.
        while (i + 1 < spans.size() && d >= starts[i + 1])
            ++i;
        const IPathPart& part = *spans[i];
        const float span = ChordLength(part);
        // Distance 12 in a span of 6 that starts at 10 gives 1/3. A span without length gives 0,
        // and clamping keeps the post on its part.
        const float k = span > 0.0f ? std::fmax(0.0f, std::fmin(1.0f, (d - starts[i]) / span)) : 0.0f;
        const PathEdgeElement* sides[2] = {nullptr, nullptr};
        if (const fArray<PathEdgeElement>* elements = part.GetElements())
            for (const PathEdgeElement& el : *elements)
                if (!el.closing && el.endIndex < 2 && !sides[el.endIndex])
                    sides[el.endIndex] = &el;
        // Side 1 runs from end 1 back to end 0, so its fraction is mirrored: 0.25 on one side
        // pairs with 0.75 on the other, and the posts face each other.
        for (int s = 0; s < 2; ++s)
            if (sides[s])
                PlaceOnEdge(SplineOf({PathEdit::BezierOf(*sides[s])}), s == 0 ? k : 1.0f - k, data.followSlope, grounded, out,
                            FLT_MAX, FLT_MAX);
    }
    // The records now give the distance to the nearest post actually placed. With a length of 16
    // and posts at 4 and 12, both become 4.
    if (!distances.empty())
    {
        if (entry)
            entry->post[0] = distances.front();
        if (exit)
            exit->post[1] = length - distances.back();
    }
}

void PathRenderGeometry::PlacePartPosts(const PathPartRef& start, const std::vector<Run>& runs,
                                        const PathExtrusionData& data, bool grounded, PathGroupRenderData& rd,
                                        std::vector<ExtrusionTransform>& out)
{
    for (uint64_t i = 0; i < start->NumEnds(); ++i)
    {
        const Run* run = nullptr;
        // Each end uses the run that enters the part there; a run without curves has no edge to
        // stand posts on.
        for (const Run& r : runs)
            if (r.entryPart == start && r.entryEnd == i && !r.curves.empty())
                run = &r;
        if (!run)
            continue;
        const fSpline spline = SplineOf(run->curves);
        const float h = spline.Length();
        PathEndRenderRecord* here = EndRecord(rd, *start, i);
        PathEndRenderRecord* next = EndRecord(rd, *run->exitPart, run->exitEnd);
        const float carriedHere = here ? here->post[0] : 0.0f;
        const float carriedNext = next ? next->post[1] : 0.0f;
        float clearance0 = FLT_MAX, clearance1 = FLT_MAX;
        const std::vector<float> fractions = PathEdit::PartPostFractions(data.postSpacing, carriedHere, carriedNext, h);
        // The clearances pass through each call, so after the loop they hold the minimum over all
        // posts of this run.
        for (float f : fractions)
            std::tie(clearance0, clearance1) =
                PlaceOnEdge(spline, f, data.followSlope, grounded, out, clearance0, clearance1);
        // Without a post the clearances are still FLT_MAX, so the carried distances are left as
        // they were.
        if (!fractions.empty())
        {
            if (here)
                here->post[0] = clearance0;
            if (next)
                next->post[1] = clearance1;
        }
    }
}
} // namespace Game::PathsLib
