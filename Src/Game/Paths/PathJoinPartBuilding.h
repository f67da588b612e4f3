// The join parts of owners' join shapes: finding an owner's committed part for a shape, the path
// type a join takes, building (or moving) the part of one shape at the owner's transform, and the
// committed removal of an owner's parts when its join component goes. Main game thread.
#pragma once

#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "Src/Game/Paths/PathType.h"
#include "kestro/src/core/kestromath/fRotation.h"

namespace Game::PathsLib
{
class PathSystem;
struct PathEdgeCurve;

// What building join parts reads of the resources: the path type data named by a shape, and the
// Bezier pieces of a guide spline in an entity's asset package (in the owner's frame).
class PathJoinResources
{
public:
    // False unless both the "pathresource" and the "pathtype" it names resolve.
    virtual bool FindJoinPathType(const fStringA& name, PathType& out) const = 0;
    // False when no spline resource of that name is found.
    virtual bool FindGuideSpline(EntityID resourceEntity, const fStringA& name,
                                 std::vector<PathEdgeCurve>& pieces) const = 0;

protected:
    ~PathJoinResources() = default;
};

// The flags a guide spline's name gives its elements (suffixes "_FON", "_EXN", "_EXF").
void GuideSplineFlags(const fStringA& name, uint8_t& endSite, uint8_t& edge);

// Ready edge elements of a kind-2 shape record are nine vectors each: the four control points,
// the end position, the end direction, (end width, end on ground, end index, -) and
// (closing, end site, edge, -), then one spare vector.
inline constexpr uint64_t kReadyElementVectors = 9;

// Among the owner's committed join parts (group order), the first built from the shape index.
PathPartRef FindJoinPartByShapeIndex(const PathJoinPartRegistry& registry, EntityID owner, uint64_t shapeIndex);
// The path type of a join: resolved by name, else the default of its kind (queue for ride
// platforms, standard for the others).
PathType GetJoinPathType(const PathJoinResources* resources, const fStringA& name, int32_t joinKind);
// The join part of one shape at `current`: the owner's committed part for the shape moved from
// `previous` when there is one, else built from the shape (guide splines, ready elements, or ends
// and outline).
PathPartRef BuildJoinPart(const PathJoinPartRegistry& registry, const PathJoinResources* resources,
                          const ShapeRecord& shape, uint64_t shapeIndex, EntityID resourceEntity, EntityID owner,
                          const fTransformQ& current, const fTransformQ& previous, const PathSystem& system);
// The owner's committed join parts removed and committed at once (outside the undo machinery):
// the primary system's revision goes up by one. Nothing when the owner has no shapes, there is no
// primary system or it has no terrain.
bool RemoveCommittedJoinParts(PathJoinPartRegistry& registry, PathSystem* primary, EntityID owner);
} // namespace Game::PathsLib
