// The world services the track managers use, behind one face: transforms and entity paths,
// request-completion tokens, feature activation, resources and models, the physics ray cast and
// the rail render geometry. A world's adapter answers them in the program; tests give fakes.
#pragma once

#include "render/models/ExtrusionManager.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ComponentManagerBase;

namespace Game::TrackLib
{
class RailCurve;
class TrackMesh;
class TrackModelBones;
class TrackModelSource;
class TrackResourceSource;
struct RailRecord;

// The closest hit of a ray in one collision layer of a physics world.
class TrackRayCaster
{
public:
    virtual bool RayCast(EntityID physicsWorld, const char* layer, const fVector3& from, const fVector3& to,
                         EntityID& hitEntity, fVector3& hitPosition) = 0;

protected:
    ~TrackRayCaster() = default;
};

enum class RailGridKind : uint8_t
{
    None,
    FollowTrack,  // from the far end back along the track, the rail's length plus 20 m
    OwnCurve,
};

// The rail's render geometry: its mesh set from the curve and the track's mesh definition, and
// its height grid while its section is edited.
class RailMeshSetBuilder
{
public:
    // Fills out (empty on entry) with the rail's piece on the track mesh's extrusion manager.
    virtual void BuildMeshSet(EntityID rail, const RailCurve& curve, const TrackMesh* mesh, const fVector4& startColour,
                              const fVector4& endColour, const fStringA& meshGroup, bool capNear, bool capFar,
                              ExtrusionClientPiece& out) = 0;
    virtual void RemoveHeightGrid(EntityID rail) = 0;
    virtual void BuildHeightGrid(EntityID rail, const RailRecord& record, RailGridKind kind) = 0;

protected:
    ~RailMeshSetBuilder() = default;
};

class TrackWorldServices
{
public:
    virtual ~TrackWorldServices() = default;
    // The entity's transform in its track's frame, the frame of the track's join points: what
    // lies between the entity and the track entity, not the track's own placement.
    virtual fTransformQ GetTransformInTrack(EntityID entity, EntityID track) = 0;
    virtual EntityID FindEntityByPath(EntityID from, const char* path) = 0;
    virtual fStringA GetEntityPath(EntityID entity) = 0;
    virtual uint64_t TakeRequestToken() = 0;
    virtual bool HaveRequestsCompleted(uint64_t token) = 0;
    virtual void ActivateFeature(ComponentManagerBase& manager, EntityID entity, uint32_t featureId) = 0;
    virtual const TrackResourceSource& Resources() = 0;
    virtual const TrackModelSource& Models() = 0;
    // Null: no skeletons.
    virtual const TrackModelBones* Bones() = 0;
    // Null: no physics world to cast in.
    virtual TrackRayCaster* RayCaster() = 0;
    // Null: rails are not drawn.
    virtual RailMeshSetBuilder* MeshSets() = 0;
};
} // namespace Game::TrackLib
