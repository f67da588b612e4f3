// Building the join parts of owners' join shapes.
#include "Src/Game/Paths/PathJoinPartBuilding.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathEditGeometry.h"
#include "Src/Game/Paths/PathSystem.h"

#include <cstring>

namespace Game::PathsLib
{
using namespace PathEditMath;

namespace
{
// Carries a shape's vectors from its own frame to the owner's place: points take the translation
// too, directions go through TransformDirection.
struct Placement
{
    fTransform t;
    fVector3 PointOf(const fVector3& p) const
    {
        return Point(t.TransformPoint(fVector3(p.X(), p.Y(), p.Z(), 1.0f)));
    }
    fVector3 DirectionOf(const fVector3& d) const { return Point(t.TransformDirection(Point(d))); }
};

// Grounded when ground lies within reach below and the point less than 1 above it.
bool GroundTest(const PathPartBuilder& builder, const fVector3& p)
{
    float h = 0.0f;
    // The height difference is signed, so a point beneath the ground passes as well. With ground
    // at 5, a point at 5.5 is grounded and one at 6 is not, since exactly 1 fails.
    return builder.HasTerrain() && builder.FindGroundHeight(p, h) && p.Y() - h < 1.0f;
}

fVector4 AsControlPoint(const fVector3& p)
{
    return fVector4(p.X(), p.Y(), p.Z(), 1.0f);
}
} // namespace

// The markers are searched for anywhere in the name and tested in this order, so a name holding
// both "_FON" and "_EXN" counts as "_FON". "Side_EXF" sets both flags; a name with none of the
// markers leaves both at 0.
void GuideSplineFlags(const fStringA& name, uint8_t& endSite, uint8_t& edge)
{
    const char* text = name.CStr() ? name.CStr() : "";
    endSite = edge = 0;
    if (std::strstr(text, "_FON"))
        edge = 1;
    else if (std::strstr(text, "_EXN"))
        endSite = 1;
    else if (std::strstr(text, "_EXF"))
        endSite = edge = 1;
}

// Parts of the group that are not a JoinPathPart are passed over by the dynamic_cast. No match
// gives an empty reference, which BuildJoinPart takes as the sign to build afresh.
PathPartRef FindJoinPartByShapeIndex(const PathJoinPartRegistry& registry, EntityID owner, uint64_t shapeIndex)
{
    for (const PathPartRef& p : registry.GetJoinPartsFromGroupID(owner))
        if (const auto* join = dynamic_cast<const JoinPathPart*>(p.Get()); join && join->JoinIndex() == shapeIndex)
            return p;
    return PathPartRef();
}

PathType GetJoinPathType(const PathJoinResources* resources, const fStringA& name, int32_t joinKind)
{
    PathType resolved;
    // The looked-up type is used only when the lookup succeeds, so whatever a failed lookup wrote
    // into it is dropped and the default of the kind is returned.
    if (resources && name.CStr() && name.CStr()[0] && resources->FindJoinPathType(name, resolved))
        return resolved;
    return joinKind == PathJoinPartType_RidePlatform ? PathType::QueueDefaults() : PathType::StandardDefaults();
}

PathPartRef BuildJoinPart(const PathJoinPartRegistry& registry, const PathJoinResources* resources,
                          const ShapeRecord& shape, uint64_t shapeIndex, EntityID resourceEntity, EntityID owner,
                          const fTransformQ& current, const fTransformQ& previous, const PathSystem& system)
{
    PathPartBuilder builder = system.Builder();
    // A committed part wins over the shape record: it is carried from the previous to the current
    // transform and nothing of the record is read on this path.
    if (const PathPartRef existing = FindJoinPartByShapeIndex(registry, owner, shapeIndex))
    {
        PathPartRef moved;
        existing->CreateTransformedCopy(moved, previous, current, builder, 0);
        return moved;
    }
    Placement place;
    fTransform::FromTransformQ(current, place.t);

    JoinPathPart::Desc d;
    d.type = GetJoinPathType(resources, shape.typeName, shape.joinKind);
    // A first estimate from the owner's own position. The branches below replace it when their
    // elements, ends or outline tell more.
    d.grounded = GroundTest(builder, Point(current.position));
    d.joinType = shape.joinKind;
    d.joinIndex = shapeIndex;
    d.ownerID = owner;
    d.transform = current;
    d.drawExtrusion = shape.drawAsPath;
    for (const fVector3& p : shape.snapPoints)
        d.resourcePoints.PushBack(place.PointOf(p));

    // Sources are tried in a fixed order: guide splines, ready elements, then ends and outline. A
    // shape with spline names stops here even if none of them resolves, and Create then gets an
    // empty element array.
    if (!shape.splineNames.IsEmpty())
    {
        fArray<PathEdgeElement> elements;
        bool allAtZero = true;
        for (const fStringA& name : shape.splineNames)
        {
            std::vector<PathEdgeCurve> pieces;
            if (!resources || !resources->FindGuideSpline(resourceEntity, name, pieces))
                continue;
            uint8_t endSite = 0, edge = 0;
            GuideSplineFlags(name, endSite, edge);
            // Measured before placement, in the owner's frame. A spline starting at height 0.05
            // keeps the estimate from the owner's position; one starting at 3 makes the part's
            // grounding depend on the placed start of the first element instead.
            if (!pieces.empty() && std::fabs(pieces.front().p[0].Y()) > 0.1f)
                allAtZero = false;
            for (const PathEdgeCurve& c : pieces)
            {
                PathEdgeElement e{};
                for (int k = 0; k < 4; ++k)
                    e.controlPoints[k] = AsControlPoint(place.PointOf(Point(c.p[k])));
                e.endSite = endSite;
                e.edge = edge;
                elements.PushBack(e);
            }
        }
        if (!allAtZero && !elements.IsEmpty())
            d.grounded = GroundTest(builder, Point(elements[0].controlPoints[0]));
        return PathPartRef(JoinPathPart::Create(elements, d, builder).Get());
    }
    if (!shape.elementPoints.IsEmpty())
    {
        fArray<PathEdgeElement> elements;
        bool anyEnd = false, allEndsGrounded = true;
        const fArray<fVector3>& v = shape.elementPoints;
        // The bound admits only whole groups of nine. With 20 vectors, elements are read at 0 and
        // 9, and the last two vectors are ignored.
        for (uint64_t at = 0; at + kReadyElementVectors <= v.Count(); at += kReadyElementVectors)
        {
            PathEdgeElement e{};
            for (int k = 0; k < 4; ++k)
                e.controlPoints[k] = AsControlPoint(place.PointOf(v[at + uint64_t(k)]));
            e.endPosition = place.PointOf(v[at + 4]);
            e.endDirection = place.DirectionOf(v[at + 5]);
            e.endWidth = fVector1(v[at + 6].X());
            // Raising negatives to 0 comes before the cast because converting a negative float to
            // an unsigned integer is undefined. Fractions are cut off, so 2.7 becomes 2.
            e.endIndex = uint64_t(std::max(0.0f, v[at + 6].Z()));
            e.closing = v[at + 7].X() != 0.0f;
            e.endSite = v[at + 7].Y() != 0.0f;
            e.edge = v[at + 7].Z() != 0.0f;
            if (e.closing)
            {
                fVector3 snapped;
                // The ground state is found afresh at the placed end, so the record's stored value
                // in v[at + 6].Y() is not read. The snapped point is dropped: the end keeps its
                // own height.
                e.endOnGround = builder.SnapToGround(e.endPosition, snapped);
                anyEnd = true;
                allEndsGrounded = allEndsGrounded && e.endOnGround;
            }
            elements.PushBack(e);
        }
        // Closing elements decide together, and a single one off the ground makes the whole part
        // ungrounded. Without any, the first control point is tested.
        if (anyEnd)
            d.grounded = allEndsGrounded;
        else if (!elements.IsEmpty())
            d.grounded = GroundTest(builder, Point(elements[0].controlPoints[0]));
        return PathPartRef(JoinPathPart::Create(elements, d, builder).Get());
    }
    fArray<PathEndRecord> ends;
    bool allGrounded = true;
    // The positions set the number of ends. With three positions and two widths, the third end
    // gets width 0; a missing direction becomes the zero vector.
    for (uint64_t i = 0; i < shape.endPositions.Count(); ++i)
    {
        PathEndRecord r{};
        r.position = place.PointOf(shape.endPositions[i]);
        r.direction = i < shape.endDirections.Count() ? place.DirectionOf(shape.endDirections[i]) : V3(0, 0, 0);
        r.width = i < shape.endWidths.Count() ? shape.endWidths[i] : fVector1(0.0f);
        fVector3 snapped;
        r.onGround = builder.SnapToGround(r.position, snapped);
        allGrounded = allGrounded && r.onGround;
        ends.PushBack(r);
    }
    PathOutline outline;
    for (const fVector3& p : shape.outline)
        outline.PushBack(place.PointOf(p));
    // Ends come first, then the first outline point. With neither, the estimate from the owner's
    // position stands.
    if (!ends.IsEmpty())
        d.grounded = allGrounded;
    else if (!outline.IsEmpty())
    {
        fVector3 snapped;
        d.grounded = builder.SnapToGround(outline[0], snapped);
    }
    return PathPartRef(JoinPathPart::CreateFromEnds(ends, outline, d, builder).Get());
}

bool RemoveCommittedJoinParts(PathJoinPartRegistry& registry, PathSystem* primary, EntityID owner)
{
    const fArray<ShapeRecord>* shapes = registry.JoinShapes(owner);
    if (!shapes || shapes->IsEmpty() || !primary || primary->Builder().TerrainEntity() == 0)
        return false;
    PathChangeListRef list = primary->CreateChangeList();
    for (const PathPartRef& p : registry.GetJoinPartsFromGroupID(owner))
    {
        list->RemovePathPart(p);
        // The registry hears of each part by a direct call here, not by way of the 'pjcc' message
        // that the component manager listens for.
        registry.OnJoinPartChangeCommitted(owner, p, false);
    }
    // An ineffective list returns before anything is applied, so the revision does not move.
    if (!list->ChangesAnything())
        return false;
    primary->PrepareChanges(*list, false);
    primary->ApplyChanges(list->AddedParts(), list->RemovedParts(), nullptr, list.Get(), false);
    primary->AddRevision(1);
    return true;
}
} // namespace Game::PathsLib
