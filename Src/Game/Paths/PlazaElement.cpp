// Shape elements (outline loops with their built geometry, openings and closings) and part
// elements. Invariant after Build: every edge's end index is the number of the end it belongs to,
// and the stored-edge keys use the same numbering.
#include "Src/Game/Paths/PlazaElement.h"

#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathOutlineFan.h"
#include "Src/Game/Paths/PathSurfaceMeshes.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/startup/TypeIdCounter.h"

#include <cmath>

namespace Game::PathsLib
{
namespace
{
// Taken during static initialisation: another static initialiser that calls ClassTypeID() before
// this one has run gets 0.
const uint32_t s_plazaElementTypeId = g_interfaceIdCounter.Take();

// A quarter turn about Y for horizontal directions: (1, 0, 0) gives (0, 0, 1) and (0, 0, 1) gives
// (-1, 0, 0). Y passes through unchanged, so a sloped direction does not come out perpendicular.
fVector3 SideOf(const fVector3& v)
{
    return fVector3(-v.Z(), v.Y(), v.X(), 0.0f);
}

// Drops the control point's fourth component, so that w stays 0 in the sums and lengths taken from
// it.
fVector3 Pt(const fVector4& p)
{
    return fVector3(p.X(), p.Y(), p.Z(), 0.0f);
}

fVector3 Offset(const fVector3& p, const fVector3& d, float s)
{
    return fVector3(p.m + d.m * fLane::Splat(s));
}

// Compares axis by axis, not by distance: with a tolerance of 0.01, points 0.009 apart on all
// three axes still match. The w component is ignored.
bool NearEach(const fVector4& a, const fVector4& b, float tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// On false, `out` may hold the edges read so far, so the caller has to drop the element it was
// filling.
bool ReadEdges(Serialisation::Reader& r, fArray<PathEdgeElement>& out)
{
    const uint32_t count = r.ReadUInt(32);
    // Appended as read: a count larger than the stream holds ends with the data.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!r.HasMore())
            return false;
        PathEdgeElement e{};
        PathEdit::LoadEdge(r, e);
        if (r.HasFailed())
            return false;
        out.PushBack(e);
    }
    return !r.HasFailed();
}
} // namespace

uint32_t PlazaElement::ClassTypeID()
{
    return s_plazaElementTypeId;
}

uint32_t* PlazaElement::GetTypeID(uint32_t& out) const
{
    out = ClassTypeID();
    return &out;
}

// The inputs are set before Build, which derives everything else from them: outlines, centre, end
// numbers, hulls, bounds and render geometry.
fRefHandle<ShapePlazaElement> ShapePlazaElement::Create(const fArray<PathEdgeElement>& edges, int32_t subdivisions,
                                                        const PathType& type, bool grounded,
                                                        const PathPartBuilder& builder)
{
    fRefHandle<ShapePlazaElement> e(new ShapePlazaElement());
    e->m_edges = edges;
    e->m_subdivisions = subdivisions;
    e->m_pathType = type;
    e->m_grounded = grounded;
    e->Build(builder);
    return e;
}

// Copies the built results along with the inputs, so no builder is needed and nothing is
// recomputed. A field added to the element has to be added here too, or clones lose it.
fRefHandle<ShapePlazaElement> ShapePlazaElement::Clone() const
{
    fRefHandle<ShapePlazaElement> e(new ShapePlazaElement());
    e->m_subdivisions = m_subdivisions;
    e->m_centre = m_centre;
    e->m_outline = m_outline;
    e->m_edges = m_edges;
    e->m_bounds = m_bounds;
    e->m_polylines = m_polylines;
    e->m_renderInfo = m_renderInfo;
    e->m_collisionOutline = m_collisionOutline;
    e->m_outlinePoints = m_outlinePoints;
    e->m_innerOutline = m_innerOutline;
    e->m_storedEdges = m_storedEdges;
    e->m_pathType = m_pathType;
    e->m_grounded = m_grounded;
    return e;
}

// Order matters: the centre is the mean of the outline, the hulls take that centre, and the ends
// are renumbered before the render geometry is given the edges. Call it after any change to the
// edges, stored edges, subdivisions, path type or grounded flag.
void ShapePlazaElement::Build(const PathPartBuilder& builder)
{
    PathOutline buildOutline;
    BuildOutlines(builder, buildOutline);
    // An element without outline points keeps its centre at zero (no mean of nothing).
    m_centre = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    if (!m_outline.IsEmpty())
    {
        // A mean of the sampled points, not of the area: a finely subdivided stretch pulls the
        // centre towards itself.
        __m128 sum = fLane::Zero();
        for (const fVector3& p : m_outline)
            sum = sum + p.m;
        m_centre = fVector3(fLane::WithW(sum * fLane::Splat(1.0f / float(m_outline.Count())), 0.0f));
    }
    RenumberEnds();
    m_polylines.Clear();
    PathEdit::BuildOutlineHullsAndBounds(buildOutline, m_centre, m_bounds, m_polylines, m_outlinePoints);
    PathEdit::BuildPathPartRenderGeometry(m_outline, m_edges, m_grounded, fVector4(0.0f, 1.0f, 0.0f, 0.0f),
                                          m_subdivisions, m_pathType, m_renderInfo, true);
}

// Walks the edge loop once and fills four outlines: m_outline with the full samples, buildOutline
// with coarse ones for the hulls, m_collisionOutline with the ends pulled back, and m_innerOutline
// moved in by the extrusion's width. Directions at an end run from its p0 corner to its p1 corner
// along SideOf(d).
void ShapePlazaElement::BuildOutlines(const PathPartBuilder& builder, PathOutline& buildOutline)
{
    buildOutline.Clear();
    m_outline.Clear();
    m_collisionOutline.Clear();
    m_innerOutline.Clear();
    const SymbolHandle& name = m_grounded ? m_pathType.sGroundExtrusionName : m_pathType.sElevatedExtrusionName;
    const bool extrusion = !name.IsNull();
    float w = 0.0f;
    // A named extrusion of unknown width counts as width 0: the inner outline is still built point
    // by point, but without an inset.
    if (extrusion && !builder.FindExtrusionWidth(name, w))
        w = 0.0f;
    const uint64_t n = m_edges.Count();
    // The edges form a closed loop, so the edge before the first is the last one.
    bool previousWasEnd = n && m_edges[n - 1].closing;
    bool postponed = false;
    fVector3 postponedDir(0.0f, 0.0f, 0.0f, 0.0f);
    for (uint64_t i = 0; i < n; ++i)
    {
        const PathEdgeElement& edge = m_edges[i];
        const PathEdgeCurve curve = PathEdit::CurveOf(edge);
        const fVector3 p0 = Pt(curve.p[0]), p1 = Pt(curve.p[3]);
        if (edge.closing)
        {
            const fVector3& d = edge.endDirection;
            PathEdit::SampleEdgeCurve(curve, 1, false, true, m_outline);
            PathEdit::SampleEdgeCurve(curve, 1, false, true, m_outline);
            // The point already in the list is the end's first corner, left there by the preceding
            // edge. When the end is edge 0 that point does not exist yet; its direction is kept
            // and the move is made after the loop.
            if (!buildOutline.IsEmpty())
                buildOutline.Back() = Offset(buildOutline.Back(), d, -kPathEndPullBack);
            else if (!postponed)
            {
                postponed = true;
                postponedDir = d;
            }
            // The end's second corner, computed from its position and width and not from the
            // curve. With direction (1, 0, 0) and width 4 it lies at z + 2 - kPathEdgeInset and x
            // - kPathEndPullBack from the end position.
            const fVector3 corner =
                Offset(Offset(edge.endPosition, SideOf(d), edge.endWidth.X() / 2.0f - kPathEdgeInset), d, -kPathEndPullBack);
            buildOutline.PushBack(corner);
            m_collisionOutline.PushBack(Offset(p0, d, -kPathEndPullBack));
            m_collisionOutline.PushBack(Offset(p1, d, -kPathEndPullBack));
            if (extrusion)
            {
                // Opposite signs bring both corners towards the middle of the end: for direction
                // (1, 0, 0), p0 moves to z + w and p1 to z - w.
                m_innerOutline.PushBack(Offset(p0, SideOf(d), w));
                m_innerOutline.PushBack(Offset(p1, SideOf(d), -w));
            }
        }
        else
        {
            PathEdit::SampleEdgeCurve(curve, m_subdivisions, false, true, m_outline);
            PathEdit::SampleEdgeCurve(curve, 1, false, true, buildOutline);
            const float h = std::sqrt(fLane::LengthSq3(p1.m - p0.m));
            // An edge whose two end points coincide adds nothing to the collision and inner
            // outlines; h is also the length handed to InsetCurve, which therefore never gets a
            // zero.
            if (h > 0.0001f)
            {
                // After an end, the shared corner is already in the list, pulled back, from that
                // end's p1; the flag tells the sampler which case it has.
                PathEdit::SampleEdgeCurve(curve, m_subdivisions, !previousWasEnd, false, m_collisionOutline);
                if (extrusion)
                    PathEdit::SampleEdgeCurve(PathEdit::InsetCurve(curve, w, h), m_subdivisions, !previousWasEnd, false,
                                              m_innerOutline);
            }
        }
        previousWasEnd = edge.closing != 0;
    }
    // The pull-back of the first end's right corner, whose point is the loop's last.
    if (postponed && !buildOutline.IsEmpty())
        buildOutline.Back() = Offset(buildOutline.Back(), postponedDir, -kPathEndPullBack);
    // Without an extrusion there is no border to keep clear of, so the inner outline is the full
    // one.
    if (!extrusion)
        m_innerOutline = m_outline;
}

// Numbers the ends 0, 1, 2... in array order and gives the edges after an end that end's number.
// Edges before the first end belong to the last one, across the wrap. Example: plain, end 2,
// plain, end 0, plain becomes 1, 0, 0, 1, 1, and the stored runs move from key 2 to 0 and from key
// 0 to 1.
void ShapePlazaElement::RenumberEnds()
{
    const uint64_t n = m_edges.Count();
    uint64_t first = n;
    for (uint64_t i = 0; i < n; ++i)
        if (m_edges[i].closing)
        {
            first = i;
            break;
        }
    // With no end left there is nothing a stored run could reopen, so the runs go too.
    if (first == n)
    {
        for (PathEdgeElement& e : m_edges)
            e.endIndex = 0;
        m_storedEdges.clear();
        return;
    }
    StoredEdges renumbered;
    uint64_t next = 0;
    uint64_t current = 0;
    for (uint64_t i = first; i < n; ++i)
    {
        PathEdgeElement& e = m_edges[i];
        if (e.closing)
        {
            // Looked up under the old number, so this must come before endIndex is overwritten
            // below. Runs whose key no end carries are not copied and so disappear.
            auto it = m_storedEdges.find(e.endIndex);
            if (it != m_storedEdges.end())
                renumbered[next] = it->second;
            current = next++;
        }
        e.endIndex = current;
    }
    // `current` is now the last end's number.
    for (uint64_t i = 0; i < first; ++i)
        m_edges[i].endIndex = current;
    m_storedEdges = std::move(renumbered);
}

// Appends in array order, which after Build is also the numbering order: the first record added is
// end 0. `out` is not cleared.
void ShapePlazaElement::GetEnds(fArray<PathEndRecord>& out) const
{
    for (const PathEdgeElement& e : m_edges)
        if (e.closing)
            out.PushBack({e.endPosition, e.endDirection, e.endWidth, e.endOnGround != 0});
}

void ShapePlazaElement::SetSupports(const PathEndCapMesh& mesh)
{
    SetSupportGroup(m_renderInfo, mesh);
}

bool ShapePlazaElement::Contains(const fVector3& point) const
{
    // A cheap reject before the outline test, with 0.01 of slack on each axis, height included.
    // The negated form also turns away a NaN coordinate.
    for (int i = 0; i < 3; ++i)
        if (!(point[i] >= m_bounds.min[i] - 0.01f && point[i] <= m_bounds.max[i] + 0.01f))
            return false;
    return PathEdit::PointInOutlineWide(point, m_outline);
}

// Only the edges and stored runs are carried over; the geometry is built afresh at the new place.
// The stored keys stay as they are, and Build matches them to the end indices of the carried
// edges.
void ShapePlazaElement::CreateTransformedCopy(PlazaElementRef& out, const fTransformQ& from, const fTransformQ& to,
                                              const PathPartBuilder& builder, int32_t groundMode) const
{
    fRefHandle<ShapePlazaElement> e(new ShapePlazaElement());
    bool anyEnd = false, anyOnGround = false;
    for (const PathEdgeElement& edge : m_edges)
    {
        e->m_edges.PushBack(PathEdit::CarryEdge(edge, from, to, builder, groundMode));
        if (edge.closing)
        {
            anyEnd = true;
            // Read from the carried edge, not the source edge, as the ground state may differ at
            // the new place.
            anyOnGround = anyOnGround || e->m_edges.Back().endOnGround;
        }
    }
    for (const auto& [key, run] : m_storedEdges)
    {
        fArray<PathEdgeElement>& carried = e->m_storedEdges[key];
        for (const PathEdgeElement& edge : run)
            carried.PushBack(PathEdit::CarryEdge(edge, from, to, builder, groundMode));
    }
    // With ends, one end on the ground is enough to ground the element. Without ends, groundMode 1
    // forces grounded and 2 forces elevated; otherwise the carried centre decides. A centre 0.8
    // above the ground counts as grounded, 1.0 above does not, and one below the ground does.
    if (anyEnd)
        e->m_grounded = anyOnGround;
    else
    {
        const fVector3 c = PathEdit::CarryPoint(from, to, m_centre);
        float h = 0.0f;
        const bool search = builder.FindGroundHeight(c, h) && c.Y() - h < 1.0f;
        e->m_grounded = groundMode == 1 ? true : groundMode == 2 ? false : search;
    }
    e->m_subdivisions = m_subdivisions;
    e->m_pathType = m_pathType;
    e->Build(builder);
    out = PlazaElementRef(e.Get());
}

// Replaces edges s to e, both included, by `replacement` and keeps what was taken out as a stored
// run, from which CreateWithClosedEnd can restore it. When e < s the range runs across the end of
// the array. An index out of range returns this same element, not a copy.
fRefHandle<ShapePlazaElement> ShapePlazaElement::CreateWithReplacedRun(const fArray<PathEdgeElement>& replacement,
                                                                       const fArray<PathEdgeElement>& caps, uint64_t s,
                                                                       uint64_t e, const PathPartBuilder& builder) const
{
    const uint64_t n = m_edges.Count();
    fRefHandle<ShapePlazaElement> out(new ShapePlazaElement());
    if (s >= n || e >= n)
        return fRefHandle<ShapePlazaElement>(const_cast<ShapePlazaElement*>(this));
    // The new end's provisional number is one past the highest among the replacement's end edges:
    // 3 if that is 2, and 0 if it has none. It must differ from the numbers of the ends that stay,
    // since Build finds stored runs by it.
    uint64_t k = 0;
    bool any = false;
    for (const PathEdgeElement& r : replacement)
        if (r.closing && (!any || r.endIndex + 1 > k))
        {
            k = r.endIndex + 1;
            any = true;
        }
    fArray<PathEdgeElement> run = replacement;
    for (PathEdgeElement& r : run)
        r.endIndex = k;
    fArray<PathEdgeElement>& edges = out->m_edges;
    // The stored run in loop order: the first cap, the edges strictly between s and e, the second
    // cap. Edges s and e themselves go into neither list; the caps stand for them.
    fArray<PathEdgeElement> removed;
    if (!caps.IsEmpty())
        removed.PushBack(caps[0]);
    // Across the wrap, with n = 6, s = 4 and e = 1: the new loop is 2, 3, replacement, and the
    // removed edges are 5, 0. The array now starts at another edge, but the order round the loop
    // is kept.
    if (e < s)
    {
        for (uint64_t i = e + 1; i < s; ++i)
            edges.PushBack(m_edges[i]);
        for (const PathEdgeElement& r : run)
            edges.PushBack(r);
        for (uint64_t i = s + 1; i < n; ++i)
            removed.PushBack(m_edges[i]);
        for (uint64_t i = 0; i < e; ++i)
            removed.PushBack(m_edges[i]);
    }
    else
    {
        // Without the wrap, with n = 6, s = 1 and e = 4: the new loop is 0, replacement, 5, and
        // the removed edges are 2, 3. With s equal to e only that edge goes, and the stored run is
        // just the caps.
        for (uint64_t i = 0; i < s; ++i)
            edges.PushBack(m_edges[i]);
        for (const PathEdgeElement& r : run)
            edges.PushBack(r);
        if (e > s)
            for (uint64_t i = s + 1; i < e; ++i)
                removed.PushBack(m_edges[i]);
        for (uint64_t i = (e > s ? e : s) + 1; i < n; ++i)
            edges.PushBack(m_edges[i]);
    }
    if (caps.Count() > 1)
        removed.PushBack(caps[1]);
    out->m_subdivisions = m_subdivisions;
    out->m_pathType = m_pathType;
    out->m_grounded = m_grounded;
    // Taken over under the old numbers, which the kept edges still carry. Build renumbers both
    // together and drops the runs of ends that were cut out.
    out->m_storedEdges = m_storedEdges;
    out->m_storedEdges[k] = removed;
    out->Build(builder);
    return out;
}

// Undoes an opening: end k is replaced by its stored run. Returns this same element when k has no
// end or no stored edges, so a caller can tell by the pointer that nothing changed.
fRefHandle<ShapePlazaElement> ShapePlazaElement::CreateWithClosedEnd(uint64_t k, const PathPartBuilder& builder) const
{
    fRefHandle<ShapePlazaElement> self(const_cast<ShapePlazaElement*>(this));
    auto stored = m_storedEdges.find(k);
    if (stored == m_storedEdges.end() || stored->second.IsEmpty())
        return self;
    const uint64_t n = m_edges.Count();
    uint64_t at = n;
    for (uint64_t i = 0; i < n; ++i)
        if (m_edges[i].closing && m_edges[i].endIndex == k)
        {
            at = i;
            break;
        }
    if (at == n)
        return self;
    const fArray<PathEdgeElement>& run = stored->second;
    // An end edge at either end of the array has its neighbour across the wrap: only the end edge
    // is replaced then.
    const bool inner = at > 0 && at + 1 < n;
    // The number of the end that the preceding edge belongs to, across the wrap if need be. The
    // restored edges join that end's group.
    const uint64_t d = inner ? m_edges[at - 1].endIndex : (at > 0 ? m_edges[at - 1].endIndex : m_edges[n - 1].endIndex);
    // Opening an end can split an edge into a remainder, the end and another remainder. If the run
    // starts where the previous edge starts and stops where the next one stops, it covers all
    // three, and leaving the neighbours in would double that stretch.
    const bool three = inner && NearEach(m_edges[at - 1].controlPoints[0], run[0].controlPoints[0], 0.01f) &&
                       NearEach(m_edges[at + 1].controlPoints[3], run.Back().controlPoints[3], 0.01f);
    const uint64_t from = three ? at - 1 : at;
    const uint64_t to = three ? at + 1 : at;
    fRefHandle<ShapePlazaElement> out(new ShapePlazaElement());
    for (uint64_t i = 0; i < n; ++i)
    {
        // The run goes in once, at the first replaced position, and the replaced edges are then
        // skipped.
        if (i == from)
            for (PathEdgeElement r : run)
            {
                r.endIndex = d;
                out->m_edges.PushBack(r);
            }
        if (i >= from && i <= to)
            continue;
        PathEdgeElement e = m_edges[i];
        // Closes the gap in the numbering. With k = 2 and d = 1, end 3 becomes 2, and the edges
        // that followed end 2 join end 1. With k = 0, d is the last end and nothing moves; Build
        // then renumbers from 0.
        if (e.endIndex > d)
            --e.endIndex;
        out->m_edges.PushBack(e);
    }
    // Shifted by the same rule as the edges, so that Build still finds each remaining run under
    // its end's number.
    for (const auto& [key, edges] : m_storedEdges)
        if (key != k)
            out->m_storedEdges[key > d ? key - 1 : key] = edges;
    out->m_subdivisions = m_subdivisions;
    out->m_pathType = m_pathType;
    out->m_grounded = m_grounded;
    out->Build(builder);
    return out;
}

// Writes only the inputs of Build; Load derives the geometry again. The field order and the
// version test must match Load's.
void ShapePlazaElement::Save(Serialisation::Writer& w, const PathPartSaveIndex&, uint32_t version) const
{
    w.WriteUInt(uint32_t(m_edges.Count()), 32);
    for (const PathEdgeElement& e : m_edges)
        PathEdit::SaveEdge(w, e);
    w.WriteUInt(uint32_t(m_storedEdges.size()), 32);
    for (const auto& [key, run] : m_storedEdges)
    {
        w.WriteUInt(uint32_t(key), 32);
        w.WriteUInt(uint32_t(run.Count()), 32);
        for (const PathEdgeElement& e : run)
            PathEdit::SaveEdge(w, e);
    }
    w.WriteUInt(uint32_t(m_subdivisions), 32);
    m_pathType.Save(w, version);
    if (version > 13)
        w.WriteUInt(m_grounded ? 1 : 0, 1);
}

// Gives null as soon as a check fails, so a half-read element never reaches the caller.
fRefHandle<ShapePlazaElement> ShapePlazaElement::Load(Serialisation::Reader& r, uint32_t version,
                                                      const PathPartBuilder& builder)
{
    fRefHandle<ShapePlazaElement> e(new ShapePlazaElement());
    if (!ReadEdges(r, e->m_edges))
        return {};
    const uint32_t entries = r.ReadUInt(32);
    // As in ReadEdges, the loop stops when the data runs out, whatever the count says. A repeated
    // key keeps the later run.
    for (uint32_t i = 0; i < entries; ++i)
    {
        if (!r.HasMore())
            return {};
        const uint32_t key = r.ReadUInt(32);
        fArray<PathEdgeElement> run;
        if (!ReadEdges(r, run))
            return {};
        e->m_storedEdges[key] = std::move(run);
    }
    const uint32_t subdivisions = r.ReadUInt(32);
    // Tested while still unsigned, so a negative value is refused too: -1 reads as 4294967295.
    if (subdivisions > uint32_t(kPlazaMaxSubdivisions))
        return {};
    e->m_subdivisions = int32_t(subdivisions);
    e->m_pathType = PathType::Load(r, version);
    // Version 13 holds no grounded flag; such elements load as elevated.
    e->m_grounded = version > 13 ? r.ReadUInt(1) != 0 : false;
    if (r.HasFailed())
        return {};
    e->Build(builder);
    return e;
}

// The one place that sets m_part, and it refuses null: the other methods use the part without
// checking it.
fRefHandle<PartPlazaElement> PartPlazaElement::Create(PathPartRef part)
{
    if (!part)
        return {};
    fRefHandle<PartPlazaElement> e(new PartPlazaElement());
    e->m_part = std::move(part);
    return e;
}

fRefHandle<PartPlazaElement> PartPlazaElement::Load(Serialisation::Reader& r, const std::vector<PathPartRef>& partsSoFar)
{
    const uint32_t index = r.ReadUInt(32);
    // Only parts read earlier can be named, so the held part has to come before its plaza in the
    // save.
    if (r.HasFailed() || index >= partsSoFar.size())
        return {};
    return Create(partsSoFar[index]);
}

void PartPlazaElement::CreateTransformedCopy(PlazaElementRef& out, const fTransformQ& from, const fTransformQ& to,
                                             const PathPartBuilder& builder, int32_t groundMode) const
{
    PathPartRef moved;
    // The part works on a copy of the builder, so the caller's stays untouched. If no moved part
    // results, `out` becomes null.
    PathPartBuilder b = builder;
    m_part->CreateTransformedCopy(moved, from, to, b, groundMode);
    out = PlazaElementRef(Create(std::move(moved)).Get());
}

// The ends come in the part's own numbering, and the part must supply position, direction and
// width for every index below NumEnds().
void PartPlazaElement::GetEnds(fArray<PathEndRecord>& out) const
{
    for (uint64_t i = 0; i < m_part->NumEnds(); ++i)
        out.PushBack({*m_part->EndPos(i), *m_part->EndDir(i), *m_part->EndWidth(i), m_part->EndOnGround(i)});
}

void PartPlazaElement::CollectForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const
{
    // A part that is already indexed, for instance because it is committed in its own right, is
    // not gathered a second time.
    if (!indices.Contains(m_part.Get()))
        m_part->GatherForSave(parts, indices);
}

void PartPlazaElement::Save(Serialisation::Writer& w, const PathPartSaveIndex& indices, uint32_t) const
{
    // Needs CollectForSave to have run first: a part without an index is written as 0, which is
    // also the index of the first part.
    const uint64_t* index = indices.Find(m_part.Get());
    w.WriteUInt(index ? uint32_t(*index) : 0u, 32);
}
} // namespace Game::PathsLib
