// Join parts: creation, derived copies, the IPathPart answers over the shape element, and the
// stream form.
#include "Src/Game/Paths/JoinPathPart.h"

#include "Src/Game/Paths/PathCurves.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

#include <cmath>

namespace Game::PathsLib
{
namespace
{
// Builds join parts, answers path-part queries for them and moves them to and from a stream. The
// factories, the transformed copy and the loader all fill a fresh part, give it a shape element
// and then call Finalise, which derives centre, ends, bounds, outline points and hulls from that
// element. Clone is the exception: it copies those derived fields as they are, and needs no
// builder for it. Queries about shape are passed on to the element, and a part without one answers
// with shared empty objects. SerialiseAs and Load must agree on field order, bit widths and the
// version that added resource points.
const PathOutline s_noOutline;
// The getters below hand out the addresses of these empties when a part has no element, so the
// pointer they return can be read without a null test.
const fArray<PathEdgeElement> s_noEdges;
const PathPartRenderInfo s_noRender;
const PathPartBounds s_noBounds = PathPartBounds::Empty();

// The high half goes first: 0x0000000100000002 is written as 1 and then 2, and the owner value ~0
// as two words of 0xFFFFFFFF. ReadHighLow depends on this order.
void WriteHighLow(Serialisation::Writer& w, uint64_t v)
{
    w.WriteUInt(uint32_t(v >> 32), 32);
    w.WriteUInt(uint32_t(v), 32);
}

uint64_t ReadHighLow(Serialisation::Reader& r)
{
    // The two reads are separate statements because C++ does not fix the order in which the
    // operands of | are evaluated; in one expression the halves could be swapped.
    const uint32_t high = r.ReadUInt(32);
    const uint32_t low = r.ReadUInt(32);
    // The cast comes before the shift, since shifting a 32-bit value by 32 is undefined.
    return uint64_t(high) << 32 | low;
}
} // namespace

namespace PathEdit
{
// Take five edges where 0 and 2 are end edges. From end 0 to end 1 gives edge 1; from end 1 to end
// 0 wraps and gives edges 3 and 4; from end 0 to itself gives edges 1 to 4, the whole loop but the
// end edge.
fArray<PathEdgeElement> EdgesBetweenEnds(const fArray<PathEdgeElement>& edges, uint64_t a, uint64_t b,
                                         bool allWithoutEnds)
{
    fArray<PathEdgeElement> out;
    const uint64_t n = edges.Count();
    // The edge count n stands for "not found yet", as no edge can have that index.
    uint64_t ia = n, ib = n, end = 0;
    bool anyEnd = false;
    for (uint64_t i = 0; i < n; ++i)
        if (edges[i].closing)
        {
            anyEnd = true;
            if (end == a && ia == n)
                ia = i;
            if (end == b && ib == n)
                ib = i;
            ++end;
        }
    // Without this early return a loop with no end edge would fall through to the defaults below
    // and lose its edge 0.
    if (!anyEnd && allWithoutEnds)
        return edges;
    if (ia == n)
        ia = 0;
    if (ib == n)
        ib = 0;
    if (ia < ib)
    {
        for (uint64_t i = ia + 1; i < ib; ++i)
            out.PushBack(edges[i]);
        return out;
    }
    // Reached when b lies before a or is the same edge: the run goes to the end of the array and
    // continues from its start, so the result stays in loop order.
    for (uint64_t i = ia + 1; i < n; ++i)
        out.PushBack(edges[i]);
    for (uint64_t i = 0; i < ib; ++i)
        out.PushBack(edges[i]);
    return out;
}
} // namespace PathEdit

JoinPathPart::JoinPathPart()
{
    m_centreWidth = fVector1(0.0f);
}

// Copies what stays the same in every derived part. The transform, resource points and grounded
// flag are left out because CreateTransformedCopy works out new ones; callers that keep them must
// copy them separately.
void JoinPathPart::CopyJoinFields(const JoinPathPart& o)
{
    m_pathType = o.m_pathType;
    m_ownerID = o.m_ownerID;
    m_joinType = o.m_joinType;
    m_joinIndex = o.m_joinIndex;
    m_drawExtrusion = o.m_drawExtrusion;
}

fRefHandle<JoinPathPart> JoinPathPart::Create(const fArray<PathEdgeElement>& edges, const Desc& d,
                                              const PathPartBuilder& builder)
{
    fRefHandle<JoinPathPart> p(new JoinPathPart());
    p->m_pathType = d.type;
    p->m_grounded = d.grounded;
    p->m_joinType = d.joinType;
    p->m_joinIndex = d.joinIndex;
    p->m_ownerID = d.ownerID;
    p->m_transform = d.transform;
    p->m_drawExtrusion = d.drawExtrusion;
    p->m_resourcePoints = d.resourcePoints;
    // The subdivision count is asked of the part itself, after the join fields are set, so an
    // answer that depends on them sees their final values.
    p->m_element = ShapePlazaElement::Create(edges, p->GetCurveSubdivisions(), d.type, d.grounded, builder);
    p->Finalise(builder);
    return p;
}

// Recomputes what follows from the element, so it must run again whenever the element is replaced.
// A part without an element gets a zero centre and no ends.
void JoinPathPart::Finalise(const PathPartBuilder& builder)
{
    fVector3 p = m_element ? m_element->GetCentre() : fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    float h = 0.0f;
    // A grounded part takes the ground height; a raised one is only lifted out of the ground. With
    // a centre at 2.0, ground at 3.5 moves either kind to 3.5, while ground at 1.0 moves a
    // grounded part down to 1.0 and leaves a raised one at 2.0. If no height is found the centre
    // stays.
    if (builder.FindGroundHeight(p, h) && (m_grounded || p.Y() < h))
        p = fVector3(p.X(), h, p.Z(), p.W());
    fArray<PathEndRecord> ends;
    if (m_element)
        m_element->GetEnds(ends);
    // Parallel arrays: index i in each of the three describes the same end, and that index is the
    // end number callers use.
    fArray<fVector3> positions, directions;
    fArray<fVector1> widths;
    for (const PathEndRecord& e : ends)
    {
        positions.PushBack(e.position);
        directions.PushBack(e.direction);
        widths.PushBack(e.width);
    }
    InitBase(p, m_grounded, positions, directions, widths);
    if (m_element)
    {
        m_bounds = m_element->Bounds();
        m_outlinePoints = m_element->OutlinePoints();
        // GetCollisionHulls returns this copy and not the element's own list, so it has to be
        // refreshed together with the element.
        m_polylines = *m_element->GetPolylines();
    }
}

fRefHandle<JoinPathPart> JoinPathPart::Clone() const
{
    fRefHandle<JoinPathPart> p(new JoinPathPart());
    p->m_centre = m_centre;
    p->m_centreWidth = m_centreWidth;
    p->m_endCount = m_endCount;
    p->m_grounded = m_grounded;
    p->m_endPositions = m_endPositions;
    p->m_endDirections = m_endDirections;
    p->m_endWidths = m_endWidths;
    p->m_resourcePoints = m_resourcePoints;
    p->CopyJoinFields(*this);
    // The element is cloned too, because SetEndCapMesh changes a part's element in place and must
    // not reach the part copied from.
    p->m_element = m_element ? m_element->Clone() : fRefHandle<ShapePlazaElement>();
    p->m_bounds = m_bounds;
    p->m_polylines = m_polylines;
    p->m_outlinePoints = m_outlinePoints;
    p->m_transform = m_transform;
    return p;
}

// Changes names in the copy's path type and leaves its geometry alone. The material is always
// taken over.
fRefHandle<JoinPathPart> JoinPathPart::CreateWithPathType(const PathType& t, bool withExtrusions) const
{
    fRefHandle<JoinPathPart> p = Clone();
    PathType& mine = p->m_pathType;
    mine.sMaterialName = t.sMaterialName;
    // A support name is replaced only when both types have one, so a part without supports does
    // not gain them and a part with them does not lose them.
    if (!mine.sPathSupportName.IsNull() && !t.sPathSupportName.IsNull())
        mine.sPathSupportName = t.sPathSupportName;
    if (withExtrusions)
    {
        // Extrusion names are replaced only where this part has one already. Unlike the support
        // name, a null name in the new type is taken over and clears it.
        if (!mine.sGroundExtrusionName.IsNull())
            mine.sGroundExtrusionName = t.sGroundExtrusionName;
        if (!mine.sElevatedExtrusionName.IsNull())
            mine.sElevatedExtrusionName = t.sElevatedExtrusionName;
    }
    return p;
}

fRefHandle<JoinPathPart> JoinPathPart::CreateWithClosedEnd(uint64_t end, const PathPartBuilder& builder) const
{
    fRefHandle<JoinPathPart> p(new JoinPathPart());
    p->m_grounded = m_grounded;
    p->CopyJoinFields(*this);
    p->m_transform = m_transform;
    p->m_resourcePoints = m_resourcePoints;
    // The element is told which end to close by the endIndex stored on its edges, which need not
    // equal the part's end number. The edge is therefore found by position, within 0.001 on each
    // axis; if none matches, the number passed in is used.
    uint64_t k = end;
    if (m_element && end < m_endCount)
        for (const PathEdgeElement& e : *m_element->GetEdges())
            if (e.closing && std::fabs(e.endPosition.X() - m_endPositions[end].X()) <= 0.001f &&
                std::fabs(e.endPosition.Y() - m_endPositions[end].Y()) <= 0.001f &&
                std::fabs(e.endPosition.Z() - m_endPositions[end].Z()) <= 0.001f)
                k = e.endIndex;
    p->m_element = m_element ? m_element->CreateWithClosedEnd(k, builder) : fRefHandle<ShapePlazaElement>();
    p->Finalise(builder);
    return p;
}

fRefHandle<JoinPathPart> JoinPathPart::CreateWithReplacedRun(const fArray<PathEdgeElement>& replacement,
                                                             const fArray<PathEdgeElement>& caps, uint64_t s,
                                                             uint64_t e, const PathPartBuilder& builder) const
{
    fRefHandle<JoinPathPart> p = Clone();
    // Replaces the element that Clone just copied; Finalise then overwrites the centre, ends and
    // hulls the clone brought along from the old shape.
    if (m_element)
        p->m_element = m_element->CreateWithReplacedRun(replacement, caps, s, e, builder);
    p->Finalise(builder);
    return p;
}

fArray<PathEdgeElement> JoinPathPart::GetEdgesBetweenEnds(uint64_t a, uint64_t b) const
{
    return m_element ? PathEdit::EdgesBetweenEnds(*m_element->GetEdges(), a, b, true) : fArray<PathEdgeElement>();
}

void JoinPathPart::CreateTransformedCopy(PathPartRef& out, const fTransformQ& from, const fTransformQ& to,
                                         PathPartBuilder& builder, int32_t groundMode) const
{
    fRefHandle<JoinPathPart> p(new JoinPathPart());
    p->CopyJoinFields(*this);
    // Applies the turn from the old frame to the new one on top of the part's own orientation.
    // About a single axis, frames at 30 and 90 degrees turn a part at 45 by 60, to 105. The
    // conjugate serves as the inverse, which holds for unit quaternions.
    p->m_transform.orientation = PathEdit::MultiplyQuaternions(
        PathEdit::MultiplyQuaternions(to.orientation, PathEdit::ConjugateQuaternion(from.orientation)),
        m_transform.orientation);
    p->m_transform.position = PathEdit::CarryPoint(from, to, m_transform.position);
    if (m_element)
    {
        PlazaElementRef moved;
        m_element->CreateTransformedCopy(moved, from, to, builder, groundMode);
        p->m_element = fRefHandle<ShapePlazaElement>(static_cast<ShapePlazaElement*>(moved.Get()));
        // Grounding is read from the moved element and not copied from this part, since the move
        // is made under groundMode and can change it. Finalise uses the flag, so it is set first.
        p->m_grounded = p->m_element->IsGrounded();
    }
    for (const fVector3& r : m_resourcePoints)
        p->m_resourcePoints.PushBack(PathEdit::CarryPoint(from, to, r));
    p->Finalise(builder);
    out = PathPartRef(p.Get());
}

bool JoinPathPart::Contains(const fVector3& point) const
{
    return m_element && m_element->Contains(point);
}

const PathOutline* JoinPathPart::GetContainmentOutline() const
{
    return m_element ? &m_element->Outline() : &s_noOutline;
}

const PathOutline* JoinPathPart::GetCollisionOutline() const
{
    return m_element ? &m_element->CollisionOutline() : &s_noOutline;
}

const PathOutline* JoinPathPart::GetOuterOutline() const
{
    return m_element ? &m_element->InnerOutline() : &s_noOutline;
}

const PathPartBounds* JoinPathPart::GetBounds() const
{
    return m_element ? &m_element->Bounds() : &s_noBounds;
}

const fArray<PathEdgeElement>* JoinPathPart::GetElements() const
{
    return m_element ? m_element->GetEdges() : &s_noEdges;
}

const PathPartRenderInfo* JoinPathPart::GetRenderGeometry() const
{
    return m_element ? m_element->GetRenderInfo() : &s_noRender;
}

void JoinPathPart::SetEndCapMesh(const PathEndCapMesh& mesh)
{
    if (m_element)
        m_element->SetSupports(mesh);
}

// A part without an element is invalid; the change list's commit check refuses it as an invalid
// shape.
bool JoinPathPart::IsValid(const PathPartBuilder&) const
{
    return m_element && m_element->IsGeometryValid();
}

void JoinPathPart::GatherForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const
{
    if (indices.Contains(this))
        return;
    // The index is taken before the push, so it equals the part's position: the third part
    // gathered gets 2. The test above keeps a part reached twice from being listed twice.
    indices.Insert(this, parts.Count());
    parts.PushBack(PathPartRef(const_cast<JoinPathPart*>(this)));
}

void JoinPathPart::Serialise(Serialisation::Writer& writer, const PathPartSaveIndex& indices) const
{
    SerialiseAs(writer, indices, PathType::kCurrentVersion);
}

// Needs an element, which is written first and without a test. Centre, ends, bounds and hulls are
// not written, because Load derives them again.
void JoinPathPart::SerialiseAs(Serialisation::Writer& w, const PathPartSaveIndex& indices, uint32_t version) const
{
    m_element->Save(w, indices, version);
    m_pathType.Save(w, version);
    w.WriteUInt(m_grounded ? 1 : 0, 1);
    WriteHighLow(w, m_ownerID);
    w.WriteUInt(uint32_t(m_joinType), 32);
    WriteHighLow(w, m_joinIndex);
    w.WriteUInt(m_drawExtrusion ? 1 : 0, 1);
    w.WriteTransformQ(m_transform);
    // Streams up to version 15 end here; resource points exist from 16 on. Load makes the same
    // split with version > 15.
    if (version <= 15)
        return;
    w.WriteUInt(uint32_t(m_resourcePoints.Count()), 32);
    for (const fVector3& p : m_resourcePoints)
    {
        w.WriteFloat(p.X());
        w.WriteFloat(p.Y());
        w.WriteFloat(p.Z());
    }
}

PathPartRef JoinPathPart::Load(Serialisation::Reader& r, const std::vector<PathPartRef>&, uint32_t version,
                               const PathPartBuilder& builder)
{
    fRefHandle<JoinPathPart> p(new JoinPathPart());
    p->m_element = ShapePlazaElement::Load(r, version, builder);
    // The element has to come first and be present; without it the rest of the stream is not read
    // and the result is an empty handle.
    if (!p->m_element)
        return {};
    p->m_pathType = PathType::Load(r, version);
    p->m_grounded = r.ReadUInt(1) != 0;
    p->m_ownerID = ReadHighLow(r);
    p->m_joinType = int32_t(r.ReadUInt(32));
    p->m_joinIndex = ReadHighLow(r);
    p->m_drawExtrusion = r.ReadUInt(1) != 0;
    r.ReadTransformQ(p->m_transform);
    if (version > 15)
    {
        const uint32_t count = r.ReadUInt(32);
        // Appended as read: a count beyond the stream ends with the data and gives no part.
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!r.HasMore())
                return {};
            fVector3 v;
            r.ReadVector3(v);
            p->m_resourcePoints.PushBack(v);
        }
    }
    if (r.HasFailed())
        return {};
    // Ride platforms drop the support name the stream gave them, whatever it was.
    if (p->m_joinType == PathJoinPartType_RidePlatform)
        p->m_pathType.sPathSupportName = SymbolHandle();
    // Rebuilds the derived fields against the builder's present ground heights, so a loaded centre
    // can differ in height from the one the part had when saved.
    p->Finalise(builder);
    return PathPartRef(p.Get());
}
} // namespace Game::PathsLib
