// Game::PathsLib::IPathPart: the one interface through which the network, change lists, the crowd,
// edit operations and scripts see every path part. A published part never changes; parts are
// shared by counted references from any thread.
#pragma once

#include "Src/Game/Paths/PathPartGeometry.h"
#include "Src/Game/Paths/PathType.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/refcount/fRefCounted.h"

#include <cstdint>

struct fTransformQ;

namespace Serialisation
{
class Writer;
}

namespace Game::PathsLib
{
enum PathPartKind : int32_t
{
    PathPartType_SplineSegment = 0,
    PathPartType_Plaza = 1,
    PathPartType_JoinPart = 2,
};

enum PathJoinPartKind : int32_t
{
    PathJoinPartType_None = 0,
    PathJoinPartType_ParkEntrance = 1,
    PathJoinPartType_FacilityJoin = 2,
    PathJoinPartType_RideEntranceBooth = 3,
    PathJoinPartType_RidePlatform = 4,
};

class IPathPart;
class PathPartBuilder;
using PathPartRef = fRefHandle<IPathPart>;
// Save gathering: every part once, in gathering order.
using PathPartSaveIndex = fHashMap<const IPathPart*, uint64_t>;

// Index arguments are end indices counted from 0; operations returning a pointer return data
// inside the part, valid while the part lives. EndPos, EndDir, EndWidth and EndOnGround do not
// check the index: callers test it with IsValidEnd or take it from FindClosestEnd.
class IPathPart : public fRefCounted
{
public:
    virtual uint32_t* GetTypeID(uint32_t& out) const = 0;
    virtual bool QueryClassFlag() const = 0;
    // Null for kinds that cannot be carried (plazas). Points are made relative to the old frame
    // and placed by the new one.
    virtual void CreateTransformedCopy(PathPartRef& out, const fTransformQ& oldFrame, const fTransformQ& newFrame,
                                       PathPartBuilder& builder, int32_t groundingMode) const = 0;
    virtual const PathType* GetPathType() const = 0;
    virtual bool IsGrounded() const = 0;
    virtual const fVector3* Centre() const = 0;
    virtual const fVector1* CentreWidth() const = 0;
    virtual uint64_t NumEnds() const = 0;
    virtual bool IsValidEnd(uint64_t index) const = 0;
    virtual const fVector3* EndPos(uint64_t index) const = 0;
    virtual const fVector3* EndDir(uint64_t index) const = 0;
    virtual const fVector1* EndWidth(uint64_t index) const = 0;
    virtual bool EndOnGround(uint64_t index) const = 0;
    virtual uint64_t FindClosestEnd(const fVector3& position) const = 0;
    virtual uint64_t FindOppositeEnd(uint64_t index) const = 0;
    virtual bool Contains(const fVector3& point) const = 0;
    virtual bool CollidesWithPart(const PathPartRef& other) const = 0;
    virtual bool IntersectsPolygon(const PathOutline& polygon, const PathPartBounds& bounds) const = 0;
    virtual const PathOutline* GetContainmentOutline() const = 0;
    virtual const PathOutline* GetCollisionOutline() const = 0;
    virtual bool ContainsInOuterOutline(const fVector3& point) const = 0;
    virtual const PathOutline* GetOuterOutline() const = 0;
    virtual const PathCollisionHulls* GetCollisionHulls() const = 0;
    virtual const PathPartBounds* GetBounds() const = 0;
    virtual const fArray<PathEdgeElement>* GetElements() const = 0;
    virtual int32_t GetCurveSubdivisions() const = 0;
    virtual int32_t PartType() const = 0;
    virtual void ParentPart(PathPartRef& out) const = 0;
    virtual const PathPartRenderInfo* GetRenderGeometry() const = 0;
    virtual void SetEndCapMesh(const PathEndCapMesh& mesh) = 0;
    virtual bool IsValid(const PathPartBuilder& builder) const = 0;
    virtual void GatherForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const = 0;
    virtual void Serialise(Serialisation::Writer& writer, const PathPartSaveIndex& indices) const = 0;
    // The join kind of a join part (PathJoinPartType_None for every other kind).
    virtual int32_t JoinPartType() const = 0;
    // The owner entity a join part was built for (its join-part group); ~0 (none) for other kinds.
    virtual uint64_t JoinPartOwner() const = 0;

    // The path-part class's type id, taken once from the engine's interface id counter.
    static uint32_t ClassTypeID();

protected:
    ~IPathPart() override = default;
};

// Program-wide tunable subdivision counts of render curves.
struct PathCurveSubdivisionSettings
{
    int32_t standard = 6;
    int32_t ridePlatform = 5;
    int32_t shortPiece = 1;
};
PathCurveSubdivisionSettings& GetPathCurveSubdivisionSettings();
} // namespace Game::PathsLib
