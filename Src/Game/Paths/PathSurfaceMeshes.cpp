// Walking surface, underside, fascia and end caps of path parts.
#include "Src/Game/Paths/PathSurfaceMeshes.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathSystem.h"
#include "render/trees/triangulation/Triangulator.h"

#include <cmath>

namespace Game::PathsLib::PathEdit
{
namespace
{
// std::tan takes radians, hence the factor from degrees. The fascia's lower row stands further
// from the edge than its upper row by half the slope's tangent, and at a slope of zero the two
// offsets are equal.
const float kFasciaLowerOffset = kPathFasciaOffset + 0.5f * std::tan(kPathFasciaSlopeDegrees * 0.017453292f);

fVector3 Lifted(const fVector3& p, float dy)
{
    return fVector3(p.X(), p.Y() + dy, p.Z(), 0.0f);
}

// Each vertex is three position floats and one packed normal, pushed together so that both arrays
// describe the same vertices. Callers read VertexCount before their first push and count their
// indices from it.
void PushVertex(PathSurfaceMesh& mesh, const fVector3& p, uint32_t normal)
{
    mesh.positions.PushBack(p.X());
    mesh.positions.PushBack(p.Y());
    mesh.positions.PushBack(p.Z());
    mesh.normals.PushBack(normal);
}

void PushCapVertex(PathEndCapMesh& mesh, const fVector3& p, uint32_t value)
{
    mesh.positions.PushBack(p.X());
    mesh.positions.PushBack(p.Y());
    mesh.positions.PushBack(p.Z());
    mesh.values.PushBack(value);
}

// Drops the height before normalising, so the sideways move stays level on a slope. A vertical or
// zero-length tangent gives the zero vector, which leaves that end of the edge where it was.
fVector3 FlatUnit(__m128 v)
{
    return fSafeNormalise(fVector3(fLaneValue(v).f[0], 0.0f, fLaneValue(v).f[2], 0.0f), fVector3(0.0f, 0.0f, 0.0f, 0.0f));
}

// One side edge moved sideways by the offset (both ends to the same side), sampled into its run.
void EmitOffsetEdgeCurve(const PathEdgeElement& e, float offset, int32_t steps, bool withStart, PathOutline& run)
{
    const fVector3 p0(e.controlPoints[0].m), p1(e.controlPoints[1].m);
    const fVector3 p2(e.controlPoints[2].m), p3(e.controlPoints[3].m);
    const float chord = std::sqrt(fLane::LengthSq3(p0.m - p3.m));
    // Written as a negated comparison so that a NaN chord returns too. The handle scale below
    // divides by the chord.
    if (!(chord > 0.0001f))
        return;
    const fVector3 u = FlatUnit(p1.m - p0.m);
    // This tangent points back along the edge while u points forward, so the two perpendiculars
    // are built with opposite signs. For an edge along +X, u is (1,0,0) and v is (-1,0,0), and
    // both ends move by (0,0,-offset).
    const fVector3 v = FlatUnit(p2.m - p3.m);
    const fVector3 a(p0.m + fVector3(u.Z(), 0.0f, -u.X(), 0.0f).m * fLane::Splat(offset));
    const fVector3 b(p3.m + fVector3(-v.Z(), 0.0f, v.X(), 0.0f).m * fLane::Splat(offset));
    // The handles are scaled by the ratio of new to old end distance, which keeps the curve's
    // shape when the offset shortens or lengthens it: ends 4 apart that come to lie 3 apart give
    // handles of 0.75 length.
    const float h = std::sqrt(fLane::LengthSq3(a.m - b.m)) / chord;
    const fVector3 h1(a.m + (p1.m - p0.m) * fLane::Splat(h));
    const fVector3 h2(b.m + (p2.m - p3.m) * fLane::Splat(h));
    PathEdgeCurve c;
    c.p[0] = fVector4(a.X(), a.Y(), a.Z(), 1.0f);
    // Only X and Z of the inner control points follow the scaled handles. Their heights stay those
    // of the original edge, so the offset curve climbs as the edge does.
    c.p[1] = fVector4(h1.X(), p1.Y(), h1.Z(), 1.0f);
    c.p[2] = fVector4(h2.X(), p2.Y(), h2.Z(), 1.0f);
    c.p[3] = fVector4(b.X(), b.Y(), b.Z(), 1.0f);
    SampleEdgeCurve(c, steps, withStart, true, run);
}

// Only simple outlines of sane, finite points reach the constrained triangulation (loaded and
// damaged edge loops can cross themselves); anything else is fanned.
bool IsSimpleOutline(const PathOutline& points)
{
    const uint64_t n = points.Count();
    // The comparisons are negated as a whole, so NaN and infinite coordinates fail as well as very
    // large ones.
    for (const fVector3& p : points)
        if (!(std::fabs(p.X()) < 1.0e6f && std::fabs(p.Y()) < 1.0e6f && std::fabs(p.Z()) < 1.0e6f))
            return false;
    for (uint64_t i = 0; i < n; ++i)
    {
        const fVector3& a0 = points[i];
        const fVector3& a1 = points[(i + 1) % n];
        // Two successive points at one place in plan make a segment without length there, even if
        // their heights differ. The modulo includes the pair of last and first point.
        if (a0.X() == a1.X() && a0.Z() == a1.Z())
            return false;
        // Neighbouring segments share a point and would count as crossing, so the partner starts
        // two further on. Segment 0 and the last one are neighbours too and are skipped below.
        // With four points only the pairs 0-2 and 1-3 are tested.
        for (uint64_t k = i + 2; k < n; ++k)
        {
            if (i == 0 && k == n - 1)
                continue;
            if (SegmentsCrossXZ(a0, a1, points[k], points[(k + 1) % n]))
                return false;
        }
    }
    return true;
}

void FanSurface(const PathOutline& outline, const fVector4& up, bool grounded, PathSurfaceMesh& top,
                PathSurfaceMesh& underside)
{
    FanTriangulateOutline(outline, up, grounded, top, underside);
}
} // namespace

// Walks the element ring once, starting behind the crossing of end 0, and appends the sampled side
// edges to runs added at the back of the groups. Groups already in the array are left alone, as
// run indices are counted from the first new one.
fArray<PathOutline>& GroupEdgeElements(fArray<PathOutline>& groups, const fArray<PathEdgeElement>& elements,
                                       float offset, int32_t subdivisions)
{
    const uint64_t n = elements.Count();
    uint64_t crossings = 0;
    uint64_t s = 0;
    for (uint64_t i = 0; i < n; ++i)
        if (elements[i].closing)
        {
            ++crossings;
            if (elements[i].endIndex == 0)
                s = i;
        }
    const uint64_t first = groups.Count();
    // Without crossings there is still one run, for the closed loop. An empty element array
    // therefore yields one empty run, not none.
    for (uint64_t i = 0; i < (crossings ? crossings : 1); ++i)
        groups.EmplaceBack();
    if (n == 0)
        return groups;
    // Round half to even, as the sample count is a float setting elsewhere.
    const int32_t steps = int32_t(std::nearbyint(float(subdivisions)));
    // True when the walk starts behind a crossing, so the first edge emits its start point. In a
    // closed loop it is false and stays so: each edge leaves its start to the edge before it, and
    // no point is doubled.
    bool previousWasCrossing = elements[s].closing != 0;
    // Counting from 1 to n visits the starting element last. With six elements and s = 2 the order
    // is 3, 4, 5, 0, 1, 2.
    for (uint64_t k = 1; k <= n; ++k)
    {
        const PathEdgeElement& e = elements[(s + k) % n];
        if (e.closing)
        {
            previousWasCrossing = true;
            continue;
        }
        // A run index past the crossings (a damaged element array) falls into the last run.
        const uint64_t run = first + std::min<uint64_t>(e.endIndex, groups.Count() - first - 1);
        EmitOffsetEdgeCurve(e, offset, steps, previousWasCrossing, groups[run]);
        previousWasCrossing = false;
    }
    return groups;
}

// Appends the cap below the lip first, then the quads between the two rows. Both rows come from
// the same elements with the same subdivisions, so point k of one belongs to point k of the other.
void BuildElevatedEdgeMesh(const fArray<PathEdgeElement>& elements, const fVector4& up, int32_t subdivisions,
                           PathSurfaceMesh& fascia)
{
    fArray<PathOutline> row0, row1;
    GroupEdgeElements(row0, elements, -kPathFasciaOffset, subdivisions);
    // With no slope both rows have the same plan, and the first is copied. This has to happen
    // before the rows are moved to their heights, or the second would be shifted twice.
    if (kPathFasciaSlopeDegrees > 0.0f)
        GroupEdgeElements(row1, elements, -kFasciaLowerOffset, subdivisions);
    else
        row1 = row0;
    for (PathOutline& g : row0)
        for (fVector3& p : g)
            p = Lifted(p, kPathUndersideDepth);
    for (PathOutline& g : row1)
        for (fVector3& p : g)
            p = Lifted(p, kPathFasciaLowerRow);

    // A ring without crossings is closed, so its last point is joined to its first. Runs between
    // crossings stay open, since a face there would stand across the path's end.
    bool closedLoop = true;
    for (const PathEdgeElement& e : elements)
        if (e.closing)
            closedLoop = false;

    // Underside cap under the lip: a fan over every row-0 point around their mean.
    const uint32_t down = PackPathNormal(fVector4(fLane::Zero() - up.m));
    const uint64_t capBase = fascia.VertexCount();
    __m128 sum = fLane::Zero();
    uint64_t count = 0;
    for (const PathOutline& g : row0)
        for (const fVector3& p : g)
        {
            PushVertex(fascia, p, down);
            sum = sum + p.m;
            ++count;
        }
    // Guards the division for the mean when no edge gave a point.
    if (count)
    {
        PushVertex(fascia, fVector3(sum * fLane::Splat(1.0f / float(count))), down);
        const uint64_t mean = capBase + count;
        // The points of all runs form one ring, so triangles also span from the end of one run to
        // the start of the next. Four points from base 0 put the mean at 4 and give (4,3,0),
        // (4,0,1), (4,1,2), (4,2,3).
        for (uint64_t k = 0; k < count; ++k)
        {
            fascia.indices.PushBack(uint16_t(mean));
            fascia.indices.PushBack(uint16_t(capBase + (k == 0 ? count - 1 : k - 1)));
            fascia.indices.PushBack(uint16_t(capBase + k));
        }
    }

    for (uint64_t g = 0; g < row0.Count(); ++g)
    {
        const PathOutline& a = row0[g];
        const PathOutline& b = row1[g];
        // The shorter row sets the limit, so neither is read past its end. A run with fewer than
        // two points has no face to build.
        const uint64_t n = std::min(a.Count(), b.Count());
        if (n < 2)
            continue;
        for (uint64_t k = closedLoop ? 0 : 1; k < n; ++k)
        {
            const uint64_t prev = k == 0 ? n - 1 : k - 1;
            // The normal comes from the direction down the fascia crossed with the direction along
            // it. Coinciding points give no direction, and +X is used then.
            const fVector3 normal = fSafeNormalise(fVector3(fLane::Cross3(b[prev].m - a[prev].m, a[k].m - a[prev].m)),
                                                   fVector3(1.0f, 0.0f, 0.0f, 0.0f));
            const uint32_t packed = PackPathNormal(fVector4(normal.m));
            // Each quad has four vertices of its own, because neighbouring faces carry different
            // flat normals.
            const uint64_t base = fascia.VertexCount();
            PushVertex(fascia, a[prev], packed);
            PushVertex(fascia, a[k], packed);
            PushVertex(fascia, b[prev], packed);
            PushVertex(fascia, b[k], packed);
            const uint16_t q[6] = {0, 1, 2, 1, 3, 2};
            for (uint16_t i : q)
                fascia.indices.PushBack(uint16_t(base + i));
        }
    }
}

// Appends to the meshes only after the triangulation has succeeded, so a false return leaves them
// as they were.
bool TriangulateSurface(const PathOutline& outline, const fVector4& up, bool grounded, PathSurfaceMesh& top,
                        PathSurfaceMesh& underside)
{
    PathOutline points = outline;
    RemoveCollinearPoints(points);
    const uint64_t n = points.Count();
    // The upper limit also bounds the crossing test, which compares nearly every pair of segments:
    // about 8 million pairs at 4096 points.
    if (n < 3 || n > 4096 || !IsSimpleOutline(points))
        return false;
    TriangulationInput input;
    for (uint64_t i = 0; i < n; ++i)
    {
        input.points.PushBack(fVector4(points[i].X(), points[i].Y(), points[i].Z(), 0.0f));
        // Each point is tied to the one before it, and the first to the last, which closes the
        // boundary. Four points give (3,0), (0,1), (1,2), (2,3).
        input.constraints.PushBack({i == 0 ? n - 1 : i - 1, i});
    }
    TriangulationOptions options;
    options.orient = true;
    options.removeOutside = true;
    // The triangulator gets the world's vertical here. The part's own up vector is used only for
    // the packed normals.
    options.up = fVector4(0.0f, 1.0f, 0.0f, 0.0f);
    // The result belongs to this function and is deleted at the end on success and refusal alike,
    // so no return may be added in between.
    TriangulationResult* result = Triangulate(input, options);
    const bool ok = result->success && !result->indices.IsEmpty();
    if (ok)
    {
        const uint32_t upPacked = PackPathNormal(up);
        const uint64_t base = top.VertexCount();
        for (const fVector4& v : result->vertices)
            PushVertex(top, Lifted(fVector3(v.m), kPathSurfaceLift), upPacked);
        for (uint64_t i : result->indices)
            top.indices.PushBack(uint16_t(base + i));
        if (!grounded)
        {
            const uint32_t downPacked = PackPathNormal(fVector4(fLane::Zero() - up.m));
            const uint64_t ubase = underside.VertexCount();
            for (const fVector4& v : result->vertices)
                PushVertex(underside, Lifted(fVector3(v.m), kPathUndersideDepth), downPacked);
            // The underside uses the same triangles with their corners reversed, (a,b,c) becoming
            // (c,b,a), so that they face down.
            for (uint64_t t = 0; t + 2 < result->indices.Count(); t += 3)
            {
                underside.indices.PushBack(uint16_t(ubase + result->indices[t + 2]));
                underside.indices.PushBack(uint16_t(ubase + result->indices[t + 1]));
                underside.indices.PushBack(uint16_t(ubase + result->indices[t]));
            }
        }
    }
    delete result;
    return ok;
}

void BuildSurfaceMeshes(const PathOutline& outline, const fArray<PathEdgeElement>& elements, bool grounded,
                        const fVector4& up, int32_t subdivisions, const PathType& type, PathSurfaceMesh& top,
                        PathSurfaceMesh& underside, PathSurfaceMesh& fascia, bool triangulate)
{
    top.Clear();
    underside.Clear();
    fascia.Clear();
    if (!triangulate || !TriangulateSurface(outline, up, grounded, top, underside))
    {
        // The fan starts from empty meshes whichever way the triangulation ended. The fascia does
        // not depend on that choice and is built from the edge elements afterwards.
        top.Clear();
        underside.Clear();
        FanSurface(outline, up, grounded, top, underside);
    }
    if (!grounded && !type.bQueue)
        BuildElevatedEdgeMesh(elements, up, subdivisions, fascia);
}

void BuildPathPartRenderGeometry(const PathOutline& outline, const fArray<PathEdgeElement>& elements, bool grounded,
                                 const fVector4& up, int32_t subdivisions, const PathType& type,
                                 PathPartRenderInfo& info, bool triangulate)
{
    BuildSurfaceMeshes(outline, elements, grounded, up, subdivisions, type, info.groups[0], info.groups[1],
                       info.groups[2], triangulate);
}

void BuildEndCapMesh(const PathPartRef& part, const PathSystem& system, PathEndCapMesh& out,
                     const PathChangeList* list)
{
    // Reset before the early return, so a null or grounded part leaves an empty mesh and not an
    // earlier one.
    out = PathEndCapMesh();
    if (!part || part->IsGrounded())
        return;
    const bool queue = part->GetPathType() && part->GetPathType()->bQueue;
    for (uint64_t i = 0; i < part->NumEnds(); ++i)
    {
        PathPartRef other;
        uint64_t otherEnd = 0;
        // The list is passed on so that the ends are judged as the edit would leave them. An end
        // whose neighbour the list removes gets its cap.
        bool capped = !system.GetConnectedPart(part, i, other, otherEnd, list) || !other;
        if (!capped && other->PartType() == PathPartType_JoinPart)
        {
            const JoinPathPart* join = dynamic_cast<const JoinPathPart*>(other.Get());
            capped = join && !join->DrawsExtrusion();
        }
        if (!capped)
            continue;
        const fVector3 p = *part->EndPos(i);
        const fVector3 t = *part->EndDir(i);
        // Half the end's width less the inset, measured from the centre to each side.
        const float s = 0.5f * part->EndWidth(i)->X() - kPathEdgeInset;
        const fVector3 e(-t.Z(), t.Y(), t.X(), 0.0f);
        const fVector3 left(p.m + e.m * fLane::Splat(s));
        const fVector3 right(p.m - e.m * fLane::Splat(s));
        const uint32_t value = PackPathNormal(fVector4(t.X(), t.Y(), t.Z(), 0.0f));
        // Positions are stored as three floats per vertex, so the division gives the index of this
        // cap's first vertex.
        const uint64_t base = out.positions.Count() / 3;
        PushCapVertex(out, Lifted(left, kPathSurfaceLift), value);
        PushCapVertex(out, Lifted(right, kPathSurfaceLift), value);
        PushCapVertex(out, Lifted(left, kPathUndersideDepth), value);
        PushCapVertex(out, Lifted(right, kPathUndersideDepth), value);
        // The first two triangles close the slab between surface and underside, the last two the
        // fascia below it. They use vertices 4 to 7, which are pushed only when the part is not a
        // queue, so triCount must follow that branch.
        uint16_t tris[12] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};
        uint32_t triCount = 2;
        if (!queue)
        {
            // Subtracting from the left side and adding to the right moves both towards the
            // centre, which matches the negative offsets of the fascia rows. With s = 2 and an
            // offset of 0.25 the corners lie 1.75 from the centre.
            PushCapVertex(out, Lifted(fVector3(left.m - e.m * fLane::Splat(kPathFasciaOffset)), kPathUndersideDepth), value);
            PushCapVertex(out, Lifted(fVector3(right.m + e.m * fLane::Splat(kPathFasciaOffset)), kPathUndersideDepth), value);
            PushCapVertex(out, Lifted(fVector3(left.m - e.m * fLane::Splat(kFasciaLowerOffset)), kPathFasciaLowerRow), value);
            PushCapVertex(out, Lifted(fVector3(right.m + e.m * fLane::Splat(kFasciaLowerOffset)), kPathFasciaLowerRow), value);
            triCount = 4;
        }
        for (uint32_t k = 0; k < triCount * 3; ++k)
            out.indices.PushBack(uint16_t(base + tris[k]));
    }
}
} // namespace Game::PathsLib::PathEdit
