// Plazas: completion from elements and edges, validity, saving and loading.
#include "Src/Game/Paths/PathPlaza.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathPlazaFill.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

#include <cmath>

namespace Game::PathsLib
{
namespace
{
// A quarter turn in XZ that keeps the length: (0, 0, 1) becomes (-1, 0, 0) and (1, 0, 0) becomes
// (0, 0, 1).
fVector3 PlazaSide(const fVector3& v)
{
    return fVector3(-v.Z(), v.Y(), v.X(), 0.0f);
}

fVector3 PlazaOffset(const fVector3& p, const fVector3& d, float s)
{
    return fVector3(p.m + d.m * fLane::Splat(s));
}

void AppendMesh(PathSurfaceMesh& to, const PathSurfaceMesh& from)
{
    // Read before the positions are appended. With 4 vertices already in the target, source
    // indices 0, 1, 2 become 4, 5, 6; a later count would include the new vertices and shift them
    // too far.
    const uint64_t base = to.VertexCount();
    for (float f : from.positions)
        to.positions.PushBack(f);
    for (uint32_t n : from.normals)
        to.normals.PushBack(n);
    for (uint16_t i : from.indices)
        to.indices.PushBack(uint16_t(base + i));
}
} // namespace

PathPlaza::PathPlaza()
{
    m_centreWidth = fVector1(0.0f);
}

// Elements, edges, path type and grounded flag must be in place before this runs. It rebuilds the
// render info from the elements, so an end-cap mesh has to be set afterwards.
void PathPlaza::Complete(const PathPartBuilder& builder)
{
    // No elements: the centre stays at zero (never the mean of nothing); such a plaza is invalid.
    m_centre = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    if (!m_elements.IsEmpty())
    {
        __m128 sum = fLane::Zero();
        for (const PlazaElementRef& e : m_elements)
            sum = sum + e->GetCentre().m;
        m_centre = fVector3(fLane::WithW(sum * fLane::Splat(1.0f / float(m_elements.Count())), 0.0f));
    }
    fArray<fVector3> positions, directions;
    fArray<fVector1> widths;
    // Ends are numbered by the order of closing edges in the loop: the second closing edge becomes
    // end 1, whatever number of side edges lies between.
    for (const PathEdgeElement& e : m_edges)
        if (e.closing)
        {
            positions.PushBack(e.endPosition);
            directions.PushBack(e.endDirection);
            widths.PushBack(e.endWidth);
        }
    InitBase(m_centre, m_grounded, positions, directions, widths);
    MergeRenderInfo();
    // The outlines come before the hulls, which are built from m_outline. The hull builder
    // appends, so m_polylines is emptied first and a repeated call does not double the hulls.
    BuildOutlines(builder);
    m_polylines.Clear();
    PathEdit::BuildOutlineHullsAndBounds(m_outline, m_centre, m_bounds, m_polylines, m_outlinePoints);
}

void PathPlaza::MergeRenderInfo()
{
    m_renderInfo.Clear();
    for (const PlazaElementRef& e : m_elements)
    {
        const PathPartRenderInfo* r = e->GetRenderInfo();
        if (!r)
            continue;
        AppendMesh(m_renderInfo.groups[0], r->groups[0]);
        // A raised plaza gets each element's walking surface a second time in group 1; a grounded
        // one leaves that group empty.
        if (!m_grounded)
            AppendMesh(m_renderInfo.groups[1], r->groups[0]);
    }
}

void PathPlaza::BuildOutlines(const PathPartBuilder& builder)
{
    m_outline.Clear();
    m_collisionOutline.Clear();
    m_innerOutline.Clear();
    const SymbolHandle& name = m_grounded ? m_pathType.sGroundExtrusionName : m_pathType.sElevatedExtrusionName;
    const bool extrusion = !name.IsNull();
    float w = 0.0f;
    // A named extrusion whose data is not available leaves the plaza without outlines.
    if (extrusion && !builder.FindExtrusionWidth(name, w))
        return;
    const uint64_t n = m_edges.Count();
    // The edges form a closed loop, so the edge before the first one is the last.
    bool previousWasEnd = n && m_edges[n - 1].closing;
    for (const PathEdgeElement& edge : m_edges)
    {
        const PathEdgeCurve curve = PathEdit::CurveOf(edge);
        const fVector3 p0(curve.p[0].X(), curve.p[0].Y(), curve.p[0].Z(), 0.0f);
        const fVector3 p1(curve.p[3].X(), curve.p[3].Y(), curve.p[3].Z(), 0.0f);
        // A crossing is straight and needs one step; side curves use the plaza's subdivision count
        // of 6.
        PathEdit::SampleEdgeCurve(curve, edge.closing ? 1 : GetCurveSubdivisions(), true, false, m_outline);
        if (edge.closing)
        {
            const fVector3& d = edge.endDirection;
            // The collision outline draws both corners of an open end back against the end's
            // direction.
            m_collisionOutline.PushBack(PlazaOffset(p0, d, -kPathEndPullBack));
            m_collisionOutline.PushBack(PlazaOffset(p1, d, -kPathEndPullBack));
            if (extrusion)
            {
                // The corners move in opposite directions along the crossing. With direction (0,
                // 0, 1) and w = 0.2, p0 shifts by -0.2 in x and p1 by +0.2.
                m_innerOutline.PushBack(PlazaOffset(p0, PlazaSide(d), w));
                m_innerOutline.PushBack(PlazaOffset(p1, PlazaSide(d), -w));
            }
        }
        else
        {
            const float h = std::sqrt(fLane::LengthSq3(p1.m - p0.m));
            // A side edge with almost no chord adds nothing to the collision and inner outlines,
            // though m_outline has already taken it. The chord length h also goes into InsetCurve.
            if (h > 0.0001f)
            {
                PathEdit::SampleEdgeCurve(curve, GetCurveSubdivisions(), !previousWasEnd, false, m_collisionOutline);
                if (extrusion)
                    PathEdit::SampleEdgeCurve(PathEdit::InsetCurve(curve, w, h), GetCurveSubdivisions(), !previousWasEnd,
                                              false, m_innerOutline);
            }
        }
        previousWasEnd = edge.closing != 0;
    }
    // Without an extrusion there is no inset, so GetOuterOutline, which returns this member, gives
    // the plain outline.
    if (!extrusion)
        m_innerOutline = m_outline;
}

fArray<PathEdgeElement> PathPlaza::GetEdgesBetweenEnds(uint64_t a, uint64_t b) const
{
    return PathEdit::EdgesBetweenEnds(m_edges, a, b, false);
}

bool PathPlaza::IsValid(const PathPartBuilder&) const
{
    for (uint64_t i = 0; i < m_endCount; ++i)
        for (uint64_t j = i + 1; j < m_endCount; ++j)
        {
            const fVector3& c = m_endPositions[i];
            const fVector3& e = m_endPositions[j];
            const float dx = c.X() - e.X(), dz = c.Z() - e.Z();
            const float s = std::sqrt(dx * dx + dz * dz);
            // Two ends must lie at least 1/300 apart in XZ and rise no more than 0.58 per unit of
            // distance: 2 apart, they may differ by 1.16 in height.
            if (s < 1.0f / 300.0f || std::fabs(c.Y() - e.Y()) > 0.58f * s)
                return false;
            auto line = [this](uint64_t k, float sign) {
                // Gives one corner of end k, half its width to the side of its centre. Signs +1
                // and -1 give the whole crossing line, and the lines of two ends may touch but not
                // cross.
                return PlazaOffset(m_endPositions[k], PlazaSide(m_endDirections[k]), sign * m_endWidths[k].X() / 2.0f);
            };
            if (PathEdit::SegmentsCrossXZ(line(i, 1.0f), line(i, -1.0f), line(j, 1.0f), line(j, -1.0f)))
                return false;
        }
    return m_outlinePoints.Count() > 2;
}

void PathPlaza::SetEndCapMesh(const PathEndCapMesh& mesh)
{
    SetSupportGroup(m_renderInfo, mesh);
}

void PathPlaza::GatherForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const
{
    if (indices.Contains(this))
        return;
    // Parts that the elements refer to are gathered before the plaza, because Load can only
    // resolve parts already read.
    for (const PlazaElementRef& e : m_elements)
        e->CollectForSave(parts, indices);
    // The count before the push is the index the plaza is about to take in parts.
    indices.Insert(this, parts.Count());
    parts.PushBack(PathPartRef(const_cast<PathPlaza*>(this)));
}

void PathPlaza::Serialise(Serialisation::Writer& writer, const PathPartSaveIndex& indices) const
{
    SerialiseAs(writer, indices, PathType::kCurrentVersion);
}

void PathPlaza::SerialiseAs(Serialisation::Writer& w, const PathPartSaveIndex& indices, uint32_t version) const
{
    w.WriteUInt(uint32_t(m_elements.Count()), 32);
    for (const PlazaElementRef& e : m_elements)
    {
        // The kind goes before each element so that Load knows which reader to call. The edges are
        // not written; Load rebuilds them.
        w.WriteUInt(e->GetElementKind(), 32);
        e->Save(w, indices, version);
    }
}

PathPartRef PathPlaza::Load(Serialisation::Reader& r, const std::vector<PathPartRef>& partsSoFar, uint32_t version,
                            const PathPartBuilder& builder)
{
    fRefHandle<PathPlaza> p(new PathPlaza());
    const uint32_t count = r.ReadUInt(32);
    fArray<PathPartRef> absorbed;
    bool haveShape = false;
    // Elements are appended as read; the stream running out inside them gives no plaza.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!r.HasMore())
            return {};
        const uint32_t kind = r.ReadUInt(32);
        if (kind == PlazaElementKind_Shape)
        {
            fRefHandle<ShapePlazaElement> shape = ShapePlazaElement::Load(r, version, builder);
            if (!shape)
                return {};
            // The first shape element decides the type and grounded flag; later ones are only
            // added as elements.
            if (!haveShape)
            {
                p->m_pathType = shape->Type();
                p->m_grounded = shape->IsGrounded();
                haveShape = true;
            }
            p->m_elements.PushBack(PlazaElementRef(shape.Get()));
        }
        else if (kind == PlazaElementKind_Part)
        {
            fRefHandle<PartPlazaElement> part = PartPlazaElement::Load(r, partsSoFar);
            // A null element with the stream still good is an entry to skip, while a failed stream
            // rejects the whole plaza. The failure test therefore comes before the null test.
            if (r.HasFailed())
                return {};
            if (part)
            {
                absorbed.PushBack(part->Part());
                p->m_elements.PushBack(PlazaElementRef(part.Get()));
            }
        }
    }
    if (r.HasFailed())
        return {};
    // The edge loop is rebuilt from the absorbed parts in stream order, and must exist before
    // Complete, which takes the ends and outlines from it.
    p->m_edges = PathEdit::BuildPlazaEdgeElements(absorbed, true, nullptr);
    p->Complete(builder);
    return PathPartRef(p.Get());
}
} // namespace Game::PathsLib
